// Input: the mouse-moved flag, keys and system keys, buttons and double clicks, the cursor.
#include "tests/user_fixture.h"

namespace usertest {
namespace {

// Device events injected into the headless backend are followed to the messages they become. The
// usual pattern is to create a window, drain, clear the log, inject events, drain again and
// compare the log; the first drain and the clear matter, because showing a window brings messages
// of its own. Tables drive the keyboard, double-click and cursor-clamping cases. The clock is
// moved by Advance, so the double-click limit can be hit to the millisecond.
class InputTest : public UserTest {};

// The words are signed: under capture a point left of or above the window has negative
// coordinates.
POINT At(LPARAM l) { return POINT{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))}; }

TEST_F(InputTest, ManyMovesGiveOneMessageAtTheLastPlace) {
  HWND w = Popup(0, 0, 640, 480);
  Drain();
  log.clear();
  // Nothing is read between the moves, so they merge; only the last place, 5 * 10 and 5 * 7, is
  // reported.
  for (int i = 1; i <= 5; ++i) MotionEvent(10 * i, 7 * i);
  Drain();
  std::vector<Entry> moves = Got(w, {WM_SETCURSOR, WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].message, WM_SETCURSOR);
  EXPECT_EQ(LOWORD(moves[0].lParam), HTCLIENT);
  EXPECT_EQ(moves[1].message, WM_MOUSEMOVE);
  EXPECT_EQ(At(moves[1].lParam).x, 50);
  EXPECT_EQ(At(moves[1].lParam).y, 35);
  DestroyWindow(w);
}

TEST_F(InputTest, AWindowShownUnderAStillCursorGetsOneMove) {
  HWND under = Popup(300, 200, 100, 100, WS_POPUP); // the cursor starts at 320, 240
  HWND aside = Popup(0, 0, 50, 50, WS_POPUP);
  Drain();
  ShowWindow(aside, SW_SHOW);
  Drain();
  EXPECT_EQ(Count(aside, WM_MOUSEMOVE), 0);
  ShowWindow(under, SW_SHOW);
  Drain();
  Drain();
  std::vector<Entry> moves = Got(under, {WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 1u);
  // 320 - 300 and 240 - 200: without a frame the client area starts at the window's corner.
  EXPECT_EQ(At(moves[0].lParam).x, 20);
  EXPECT_EQ(At(moves[0].lParam).y, 40);
  DestroyWindow(under);
  DestroyWindow(aside);
}

TEST_F(InputTest, MoveBeforeAButtonComesFirstAtTheButtonsPlace) {
  HWND w = Popup(0, 0, 640, 480);
  Drain();
  log.clear();
  MotionEvent(100, 100);
  // The press keeps the two moves apart: without it they would merge into one at 200, 200.
  ButtonEvent(1, true, 100, 100);
  MotionEvent(200, 200);
  Drain();
  std::vector<Entry> got = Got(w, {WM_MOUSEMOVE, WM_LBUTTONDOWN});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, WM_MOUSEMOVE);
  EXPECT_EQ(At(got[0].lParam).x, 100);
  EXPECT_EQ(got[1].message, WM_LBUTTONDOWN);
  EXPECT_EQ(got[1].wParam, MK_LBUTTON);
  EXPECT_EQ(got[2].message, WM_MOUSEMOVE);
  EXPECT_EQ(At(got[2].lParam).x, 200);
  DestroyWindow(w);
}

struct KeyCase {
  const char* name;
  std::vector<std::pair<BYTE, bool>> keys;
  std::vector<UINT> messages;
  bool altBit; // bit 29 on the last key-down
};

// UserTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class KeyTest : public UserTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, KeysReachTheFocusAsKeysOrSystemKeys) {
  const KeyCase& c = GetParam();
  HWND w = Popup(0, 0, 50, 50);
  Drain();
  ASSERT_EQ(GetFocus(), w);
  log.clear();
  for (auto [vk, down] : c.keys) KeyEvent(vk, down);
  MSG m;
  std::vector<UINT> got;
  LPARAM lastDown = 0;
  // Messages are read but neither translated nor dispatched: no WM_CHAR joins the list, and
  // default handling of Alt or F10 does not interfere.
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    got.push_back(m.message);
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) lastDown = m.lParam;
    if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) {
      EXPECT_TRUE(static_cast<DWORD>(m.lParam) & (1u << 31)) << "up bit";
      EXPECT_TRUE(static_cast<DWORD>(m.lParam) & (1u << 30)) << "was-down bit";
    }
  }
  EXPECT_EQ(got, c.messages);
  // Bit 29 means Alt is held, not that the key is a system key: F10 arrives as WM_SYSKEYDOWN with
  // the bit clear.
  EXPECT_EQ((static_cast<DWORD>(lastDown) >> 29) & 1, c.altBit ? 1u : 0u);
  EXPECT_EQ(LOWORD(lastDown), 1); // repeat count
  DestroyWindow(w);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(KeyCase{"Plain", {{'X', true}, {'X', false}}, {WM_KEYDOWN, WM_KEYUP}, false},
                      KeyCase{"AltX",
                              {{VK_MENU, true}, {'X', true}, {'X', false}, {VK_MENU, false}},
                              {WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSKEYUP},
                              true},
                      KeyCase{"F10", {{VK_F10, true}, {VK_F10, false}}, {WM_SYSKEYDOWN, WM_SYSKEYUP}, false},
                      KeyCase{"ShiftX", {{VK_SHIFT, true}, {'X', true}}, {WM_KEYDOWN, WM_KEYDOWN}, false}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST_F(InputTest, KeyStateFollowsTheMessagesReadAndAsyncStateTheDevice) {
  HWND w = Popup(0, 0, 50, 50);
  Drain();
  KeyEvent(VK_SHIFT, true);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)); // takes the event in without reading it
  // The high bit makes the value negative while the key is down. The device already has shift
  // down, but GetKeyState changes only once the message is removed from the queue.
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  Drain();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  KeyEvent(VK_SHIFT, false);
  KeyEvent(VK_CAPITAL, true);
  KeyEvent(VK_CAPITAL, false);
  Drain();
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1); // toggled on
  DestroyWindow(w);
}

struct ClickCase {
  const char* name;
  const char* cls;
  int milliseconds; // between the two presses
  int dx;           // where the second one is
  UINT second;
};

class DoubleClickTest : public UserTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(DoubleClickTest, SecondPress) {
  const ClickCase& c = GetParam();
  HWND w = Popup(0, 0, 200, 200, WS_POPUP | WS_VISIBLE, 0, 0, c.cls);
  Drain();
  ButtonEvent(1, true, 50, 50);
  ButtonEvent(1, false, 50, 50);
  Drain();
  session().Advance(static_cast<std::uint32_t>(c.milliseconds));
  log.clear();
  ButtonEvent(1, true, 50 + c.dx, 50);
  ButtonEvent(1, false, 50 + c.dx, 50);
  Drain();
  std::vector<Entry> got = Got(w, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONUP});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, c.second);
  EXPECT_EQ(got[1].message, WM_LBUTTONUP);
  DestroyWindow(w);
}

// Both limits are inclusive: 500 ms and 2 pixels still make a double click, 501 ms or 3 pixels do
// not. A class without CS_DBLCLKS gets a plain second press even when it is quick and in place.
INSTANTIATE_TEST_SUITE_P(Clicks, DoubleClickTest,
                         ::testing::Values(ClickCase{"Quick", "ProbeDbl", 200, 0, WM_LBUTTONDBLCLK},
                                           ClickCase{"JustInTime", "ProbeDbl", 500, 2, WM_LBUTTONDBLCLK},
                                           ClickCase{"TooSlow", "ProbeDbl", 501, 0, WM_LBUTTONDOWN},
                                           ClickCase{"TooFar", "ProbeDbl", 100, 3, WM_LBUTTONDOWN},
                                           ClickCase{"ClassWithout", "Probe", 100, 0, WM_LBUTTONDOWN}),
                         [](const ::testing::TestParamInfo<ClickCase>& i) { return std::string(i.param.name); });

TEST_F(InputTest, DisabledWindowsGetNoInput) {
  // It covers the whole screen, so the click lands on it and nowhere else.
  HWND w = Popup(0, 0, 640, 480);
  Drain();
  EnableWindow(w, FALSE);
  EXPECT_EQ(GetFocus(), 0);
  log.clear();
  ButtonEvent(1, true, 10, 10);
  ButtonEvent(1, false, 10, 10);
  KeyEvent('A', true);
  MotionEvent(30, 30);
  Drain();
  EXPECT_TRUE(Got(w, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_SYSKEYDOWN, WM_MOUSEMOVE}).empty());
  DestroyWindow(w);
}

TEST_F(InputTest, ADisabledChildLetsItsParentHaveTheClick) {
  HWND parent = Popup(0, 0, 200, 200);
  HWND child = Child(parent, 10, 10, 50, 50);
  EnableWindow(child, FALSE);
  Drain();
  log.clear();
  ButtonEvent(1, true, 20, 20);
  Drain();
  EXPECT_EQ(Count(child, WM_LBUTTONDOWN), 0);
  ASSERT_EQ(Count(parent, WM_LBUTTONDOWN), 1);
  // In the parent's client coordinates; measured from the child it would be 10.
  EXPECT_EQ(At(Got(parent, {WM_LBUTTONDOWN})[0].lParam).x, 20);
  DestroyWindow(parent);
}

TEST_F(InputTest, AClickActivatesAnInactiveWindowFirst) {
  HWND a = Popup(0, 0, 100, 100);
  HWND b = Popup(200, 0, 100, 100);
  // Showing b last made it the active one, so a is activated again to give the click something to
  // change.
  SetActiveWindow(a);
  Drain();
  log.clear();
  ButtonEvent(1, true, 250, 50);
  Drain();
  EXPECT_EQ(GetActiveWindow(), b);
  std::vector<Entry> got = Got(b, {WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].message, WM_MOUSEACTIVATE);
  EXPECT_EQ(got[1].message, WM_ACTIVATE);
  EXPECT_EQ(got[1].wParam, WA_CLICKACTIVE);
  EXPECT_EQ(got[2].message, WM_SETCURSOR);
  EXPECT_EQ(got[3].message, WM_LBUTTONDOWN);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(InputTest, CaptureTakesButtonsOverOtherWindows) {
  HWND a = Popup(0, 0, 100, 100);
  HWND b = Popup(200, 0, 100, 100);
  Drain();
  EXPECT_EQ(SetCapture(a), 0);
  log.clear();
  // The point lies over b, but capture sends the press to a, whose client origin is 0, 0; hence x
  // is 250, well outside its width of 100.
  ButtonEvent(3, true, 250, 50);
  Drain();
  ASSERT_EQ(Count(a, WM_RBUTTONDOWN), 1);
  EXPECT_EQ(At(Got(a, {WM_RBUTTONDOWN})[0].lParam).x, 250);
  EXPECT_EQ(Count(b, WM_RBUTTONDOWN), 0);
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), 0);
  DestroyWindow(a);
  DestroyWindow(b);
}

struct CursorCase {
  short x, y, wantX, wantY;
};

class CursorTest : public UserTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorTest, SetCursorPosStaysOnTheScreenAndShowsAtOnce) {
  const CursorCase& c = GetParam();
  SetCursorPos(c.x, c.y);
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, c.wantX);
  EXPECT_EQ(p.y, c.wantY);
  // The backend is asked too, because the move must reach the device at once and not wait for a
  // message loop.
  EXPECT_EQ(backend().PointerX(), c.wantX);
  EXPECT_EQ(backend().PointerY(), c.wantY);
}

// The last valid place on the 640 by 480 screen is 639, 479. Each axis is clamped on its own: 700,
// 10 becomes 639, 10.
INSTANTIATE_TEST_SUITE_P(Edges, CursorTest,
                         ::testing::Values(CursorCase{100, 200, 100, 200}, CursorCase{-5, -1, 0, 0},
                                           CursorCase{640, 480, 639, 479}, CursorCase{700, 10, 639, 10},
                                           CursorCase{639, 479, 639, 479}));

TEST_F(InputTest, SetCursorPosMovesTheMouseForTheWindowUnderIt) {
  HWND w = Popup(0, 0, 640, 480);
  Drain();
  log.clear();
  // No device event is injected: the call alone must produce the move.
  SetCursorPos(5, 6);
  Drain();
  std::vector<Entry> moves = Got(w, {WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(At(moves[0].lParam).x, 5);
  EXPECT_EQ(At(moves[0].lParam).y, 6);
  DestroyWindow(w);
}

TEST_F(InputTest, SetCursorNoneHidesIt) {
  SetCursor(LoadCursor(0, IDC_ARROW));
  EXPECT_TRUE(backend().CursorVisible());
  SetCursor(0);
  EXPECT_FALSE(backend().CursorVisible());
  // A cursor shape is set again first, so that only the display count can hide it: visible at 0,
  // hidden at -1.
  SetCursor(LoadCursor(0, IDC_ARROW));
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_FALSE(backend().CursorVisible());
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_TRUE(backend().CursorVisible());
}

} // namespace
} // namespace usertest
