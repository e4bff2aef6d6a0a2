// Windows: creation and destruction, stale handles, fields, classes, places and z-order.
#include "tests/user_fixture.h"

#include "platform/user/user.h"

namespace usertest {
namespace {

// Checks windows from creation to destruction, through the calls a program makes and through what
// the headless backend is told. Windows mostly come from the fixture's Popup and Child; their
// messages land in a log that Got and Count filter by window and message, and that can still be
// read after the window is gone. Creation fills the log as well, so tests about later messages
// clear it first. Two parameterised suites repeat a test for each way of refusing creation, and
// with and without native windows.
class WindowTest : public UserTest {};

TEST_F(WindowTest, CreationSendsItsMessagesInOrder) {
  HWND w = Popup(0, 0, 40, 30);
  std::vector<UINT> got;
  // Got picks out these five messages alone, so others sent in between do not disturb the
  // comparison.
  for (const Entry& e : Got(w, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW})) got.push_back(e.message);
  EXPECT_EQ(got, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
  // This popup has no border or caption, so its client size is the full 40 by 30, with the width
  // in the low word.
  EXPECT_EQ(Got(w, {WM_SIZE})[0].lParam, MAKELPARAM(40, 30));
  DestroyWindow(w);
}

// Each message has its own way to say no: 0 from WM_NCCREATE, -1 from WM_CREATE. The name becomes
// the end of the test's name.
struct RefusalCase {
  const char* name;
  UINT message;
  LRESULT answer;
};

class CreationRefusalTest : public UserTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CreationRefusalTest, FailsAndLeavesNothing) {
  const RefusalCase& c = GetParam();
  // An empty optional leaves the message to its usual handling, so creation runs normally up to
  // the one message that refuses.
  answer = [&c](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == c.message) return c.answer;
    return std::nullopt;
  };
  EXPECT_EQ(Popup(0, 0, 10, 10), 0);
  // Creation returned no handle to filter by; 0 here stands for every window. The half-made window
  // must still get its one WM_NCDESTROY.
  EXPECT_EQ(Count(0, WM_NCDESTROY), 1);
  EXPECT_EQ(GetActiveWindow(), 0);
}

INSTANTIATE_TEST_SUITE_P(Creation, CreationRefusalTest,
                         ::testing::Values(RefusalCase{"NcCreateZero", WM_NCCREATE, 0},
                                           RefusalCase{"CreateMinusOne", WM_CREATE, -1}),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST_F(WindowTest, DestroyGoesTopDownThenNcDestroyBottomUp) {
  HWND top = Popup(0, 0, 100, 100);
  HWND child = Child(top, 0, 0, 50, 50);
  HWND grandchild = Child(child, 0, 0, 10, 10);
  log.clear();
  EXPECT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> got;
  for (const Entry& e : Got(0, {WM_DESTROY, WM_NCDESTROY})) got.emplace_back(e.hwnd, e.message);
  EXPECT_EQ(got, (std::vector<std::pair<HWND, UINT>>{{top, WM_DESTROY},
                                                     {child, WM_DESTROY},
                                                     {grandchild, WM_DESTROY},
                                                     {grandchild, WM_NCDESTROY},
                                                     {child, WM_NCDESTROY},
                                                     {top, WM_NCDESTROY}}));
}

TEST_F(WindowTest, StaleHandlesAreRefused) {
  HWND w = Popup(0, 0, 10, 10);
  // The child is never destroyed by name. It goes with its parent, and its handle must be just as
  // dead.
  HWND c = Child(w, 0, 0, 5, 5, 9);
  DestroyWindow(w);
  log.clear();
  for (HWND h : {w, c}) {
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_FALSE(MoveWindow(h, 0, 0, 1, 1, TRUE));
    EXPECT_EQ(GetWindowLong(h, GWL_STYLE), 0);
    EXPECT_EQ(GetWindowWord(h, GWW_ID), 0);
    EXPECT_EQ(GetDC(h), 0);
    EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 0);
    EXPECT_EQ(GetParent(h), 0);
    EXPECT_EQ(SetFocus(h), 0);
  }
  EXPECT_FALSE(DestroyWindow(0));
  EXPECT_FALSE(DestroyWindow(0xFFFF));
  // The log was cleared after the destruction, so an entry here would mean that one of the refused
  // calls had still sent a message.
  EXPECT_TRUE(log.empty());
  // A handle of another kind is no window either.
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_FALSE(IsWindow(brush));
  EXPECT_FALSE(DestroyWindow(brush));
  DeleteObject(brush);
}

TEST_F(WindowTest, WordsAndLongsOfAWindow) {
  HWND owner = Popup(0, 0, 100, 100, WS_POPUP | WS_VISIBLE | WS_CAPTION);
  HWND popup = Popup(10, 10, 50, 50, WS_POPUP, WS_EX_TOPMOST, owner);
  HWND child = Child(owner, 0, 0, 20, 20, 123);
  EXPECT_EQ(GetWindowWord(child, GWW_HINSTANCE), Instance());
  EXPECT_EQ(GetWindowWord(child, GWW_HWNDPARENT), owner);
  // The same index gives the parent of a child window and the owner of a popup.
  EXPECT_EQ(GetWindowWord(popup, GWW_HWNDPARENT), owner);
  EXPECT_EQ(GetWindowWord(child, GWW_ID), 123);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(owner, GWL_STYLE)), WS_POPUP | WS_VISIBLE | WS_CAPTION);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(popup, GWL_STYLE)) & WS_VISIBLE, 0u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(popup, GWL_EXSTYLE)), static_cast<DWORD>(WS_EX_TOPMOST));
  // Extra bytes: the class asked for 6.
  EXPECT_EQ(SetWindowWord(child, 4, 0xBEEF), 0);
  EXPECT_EQ(GetWindowWord(child, 4), 0xBEEF);
  EXPECT_EQ(SetWindowLong(child, 0, 0x12345678), 0);
  EXPECT_EQ(GetWindowLong(child, 0), 0x12345678);
  // The long is stored low word first: 0x5678 at offset 0 and 0x1234 at offset 2.
  EXPECT_EQ(GetWindowWord(child, 2), 0x1234);
  EXPECT_EQ(SetWindowLong(child, 4, 1), 0); // would run past the end
  // The long at 4 would need bytes 4 to 7. Its return of 0 could also be an old value, so only the
  // unchanged word proves that nothing was written.
  EXPECT_EQ(GetWindowWord(child, 4), 0xBEEF);
  EXPECT_EQ(GetWindowWord(child, 6), 0);
  DestroyWindow(owner);
}

// The 77 shows that this procedure ran. All other messages must go on to DefWindowProc, or the
// window would lose its standard behaviour.
LRESULT CALLBACK Replacement(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER) return 77;
  return DefWindowProc(w, m, wp, lp);
}

TEST_F(WindowTest, ProceduresTravelAsTokens) {
  HWND w = Popup(0, 0, 10, 10);
  // The LONG is a token for the procedure and not an address to cast and call. WndProcFromLong and
  // LongFromWndProc translate between the two.
  LONG original = GetWindowLong(w, GWL_WNDPROC);
  EXPECT_EQ(plat::WndProcFromLong(original), &UserTest::Probe);
  EXPECT_EQ(SetWindowLong(w, GWL_WNDPROC, plat::LongFromWndProc(Replacement)), original);
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 77);
  EXPECT_EQ(SetWindowLong(w, GWL_WNDPROC, 0x1234), 0); // no procedure: refused
  // The refused token must leave the replacement in place, neither clearing the procedure nor
  // restoring the first one.
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 77);
  SetWindowLong(w, GWL_WNDPROC, original);
  DestroyWindow(w);
}

TEST_F(WindowTest, TextIsCutToTheBuffer) {
  HWND w = Popup(0, 0, 10, 10);
  SetWindowText(w, "Hello");
  // Filling the buffer with x makes sure that the closing zero comes from the call. Four bytes
  // hold "Hel" and the zero, and the returned 3 leaves the zero out.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(GetWindowText(w, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "Hel");
  EXPECT_EQ(GetWindowTextLength(w), 5);
  DestroyWindow(w);
}

TEST_F(WindowTest, ClassesMatchWithoutCaseAndRefuseDuplicates) {
  WNDCLASS wc{};
  wc.lpfnWndProc = Probe;
  wc.hInstance = Instance();
  wc.lpszClassName = "PROBE";
  EXPECT_EQ(RegisterClass(&wc), 0); // "Probe" exists for this instance
  // A class is known by its name together with its instance, so the same name under another
  // instance is no duplicate.
  wc.hInstance = 0;
  EXPECT_NE(RegisterClass(&wc), 0); // another instance may have its own
  HWND w = CreateWindowEx(0, "pRoBe", "", WS_POPUP, 0, 0, 10, 10, 0, 0, Instance(), nullptr);
  ASSERT_NE(w, 0);
  EXPECT_EQ(Count(w, WM_NCCREATE), 1);                // the instance's own class came first
  EXPECT_FALSE(UnregisterClass("Probe", Instance())); // a window still uses it
  // The class is held only as long as a window of it exists; the same UnregisterClass call
  // succeeds once this one is gone.
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClass("probe", Instance()));
  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, Instance(), nullptr), 0);
  WNDCLASS info{};
  EXPECT_TRUE(GetClassInfo(Instance(), "probedbl", &info));
  EXPECT_EQ(info.style, CS_DBLCLKS);
}

TEST_F(WindowTest, ChildPlacesAreRelativeToTheParentsClientArea) {
  HWND top = Popup(100, 50, 200, 150, WS_POPUP | WS_VISIBLE | WS_CAPTION); // border 1, caption 20
  HWND child = Child(top, 10, 5, 30, 20);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 100 + 1 + 10);
  EXPECT_EQ(r.top, 50 + 21 + 5);
  GetClientRect(top, &r);
  // The frame takes 1 pixel on each side, so 200 - 2 = 198, and the caption 20 more in height, so
  // 150 - 2 - 20 = 128.
  EXPECT_EQ(r.right, 198);
  EXPECT_EQ(r.bottom, 128);
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 111);
  EXPECT_EQ(p.y, 76);
  // The parent's client area starts at 101, 71 on the screen, so 111, 76 turns back into the 10, 5
  // the child was created with.
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 5);
  EXPECT_EQ(WindowFromPoint(POINT{115, 80}), child);
  // This point is on the parent's caption, above its client area, so no child can be there.
  EXPECT_EQ(WindowFromPoint(POINT{105, 60}), top);
  EXPECT_TRUE(IsChild(top, child));
  EXPECT_FALSE(IsChild(child, top));
  MoveWindow(top, 0, 0, 200, 150, FALSE);
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 11); // children move with their parent
  DestroyWindow(top);
}

TEST_F(WindowTest, TopmostWindowsStayAboveOthers) {
  HWND topmost = Popup(0, 0, 100, 100, WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST);
  HWND later = Popup(0, 0, 100, 100);
  // Activation and z-order part ways here: the later window becomes active though it stays below
  // the topmost one.
  EXPECT_EQ(GetActiveWindow(), later);
  EXPECT_EQ(WindowFromPoint(POINT{50, 50}), topmost);
  EXPECT_EQ(GetWindow(later, GW_HWNDFIRST), topmost);
  // A window owned by a topmost one is above it, as owned windows are.
  HWND owned = Popup(10, 10, 20, 20, WS_POPUP | WS_VISIBLE, 0, topmost);
  // The point lies inside all three windows, and the owned one wins although it does not have
  // WS_EX_TOPMOST itself.
  EXPECT_EQ(WindowFromPoint(POINT{15, 15}), owned);
  DestroyWindow(topmost);
  DestroyWindow(later);
}

TEST_F(WindowTest, WindowRelations) {
  HWND top = Popup(0, 0, 100, 100);
  HWND first = Child(top, 0, 0, 10, 10, 1);
  HWND second = Child(top, 20, 0, 10, 10, 2);
  // A new child goes behind its siblings, so the first one made stays at the front. Top-level
  // windows do the opposite and open in front.
  EXPECT_EQ(GetWindow(top, GW_CHILD), first); // creation order
  EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
  EXPECT_EQ(GetWindow(second, GW_HWNDPREV), first);
  EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), 0);
  EXPECT_EQ(GetParent(second), top);
  EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), top);
  DestroyWindow(top);
}

TEST_F(WindowTest, ShowWindowReportsWhatWasBefore) {
  HWND w = Popup(0, 0, 10, 10, WS_POPUP);
  // The result is the former visibility and not success: FALSE here means that the window was
  // hidden until now.
  EXPECT_FALSE(ShowWindow(w, SW_SHOWNORMAL));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_TRUE(ShowWindow(w, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(GetActiveWindow(), 0); // hiding the active window gives the activation away
  HWND c = Child(w, 0, 0, 5, 5);
  EXPECT_FALSE(IsWindowVisible(c)); // its parent is hidden
  // The result tells whether the window was disabled before, so it is FALSE for a fresh child and
  // TRUE on the second call.
  EXPECT_FALSE(EnableWindow(c, FALSE));
  EXPECT_TRUE(EnableWindow(c, TRUE));
  DestroyWindow(w);
}

} // namespace
} // namespace usertest

namespace usertest {
namespace {

TEST_F(WindowTest, TheBackendHearsOfTopLevelWindowsAndTheirPictures) {
  HWND w = CreateWindowEx(0, "ProbeWhite", "One", WS_POPUP | WS_CAPTION, 10, 20, 100, 80, 0, 0, Instance(), nullptr);
  // This is a reference to the backend's own map, so the checks below see each change without
  // fetching it again.
  const auto& tops = backend().TopLevels();
  ASSERT_TRUE(tops.count(w));
  // The backend learns of the window at creation, before it is first shown.
  EXPECT_FALSE(tops.at(w).visible);
  EXPECT_TRUE(tops.at(w).hasCaption);
  ShowWindow(w, SW_SHOW);
  EXPECT_TRUE(tops.at(w).visible);
  SetWindowText(w, "Two");
  EXPECT_EQ(tops.at(w).title, "Two");
  MoveWindow(w, 30, 40, 100, 80, FALSE);
  // The rectangle holds edges, not a size: 30 + 100 = 130 and 40 + 80 = 120.
  EXPECT_EQ(tops.at(w).rect, (plat::Rect{30, 40, 130, 120}));
  BlackAfterAScreen(w, 5, 6, 7, 8);
  session().Screen();
  ASSERT_TRUE(backend().TopLevelPresents().count(w));
  // Only the changed part is presented, in window coordinates: 5 + 1 = 6 and 6 + 21 = 27, then 7
  // wide and 8 high.
  EXPECT_EQ(backend().TopLevelPresents().at(w), (std::vector<plat::Rect>{{6, 27, 13, 35}})); // client at 1, 21
  HWND child = Child(w, 0, 0, 10, 10);
  EXPECT_FALSE(backend().TopLevels().count(child));
  DestroyWindow(w);
  EXPECT_FALSE(backend().TopLevels().count(w));
}

// The native-windows role is asked for: a screen without it shows every window in the composed
// screen and is given nothing of them (no pictures, no drags, no stand-in for another program's
// active window); the screen itself hears of every top-level either way.
class NativeRoleTest : public UserTest, public ::testing::WithParamInterface<bool> {
protected:
  plat::test::Options PlatformOptions() override {
    plat::test::Options o;
    o.nativeWindows = GetParam();
    return o;
  }
};

TEST_P(NativeRoleTest, WindowsReachTheDisplayOnlyWhereItHasThem) {
  const bool native = GetParam();
  backend().SetActiveNativeWindow(0x5000042);
  EXPECT_EQ(GetActiveWindow() != 0, native);
  HWND w = CreateWindowEx(0, "ProbeWhite", "One", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 20, 100, 80, 0, 0, Instance(),
                          nullptr);
  ASSERT_TRUE(backend().TopLevels().count(w));
  EXPECT_TRUE(backend().TopLevels().at(w).visible);
  BlackAfterAScreen(w, 5, 6, 7, 8);
  // The client area starts at 11, 41 on the screen, so the black part begins at 16, 47. The pixel
  // just left of it must still be white.
  EXPECT_EQ(session().Pixel(16, 47), 0u); // client at 1, 21: composed either way
  EXPECT_EQ(session().Pixel(15, 47), 0xFFFFFFu);
  EXPECT_EQ(backend().TopLevelPresents().count(w), native ? 1u : 0u);
  // This is the command a caption press leads to, sent directly, so the role alone decides whether
  // a drag is recorded.
  SendMessage(w, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, MAKELPARAM(50, 25));
  EXPECT_EQ(backend().Drags().size(), native ? 1u : 0u);
  DestroyWindow(w);
  EXPECT_FALSE(backend().TopLevels().count(w));
}

INSTANTIATE_TEST_SUITE_P(Roles, NativeRoleTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
  return std::string(i.param ? "NativeWindows" : "ScreenAlone");
});

TEST_F(WindowTest, TheWindowManagerMovesTopLevelWindows) {
  HWND w = Popup(10, 10, 100, 100);
  HWND child = Child(w, 5, 5, 10, 10);
  // Creation sends a WM_MOVE too, which would spoil the count of one below.
  log.clear();
  plat::Event e;
  e.type = plat::Event::Type::Moved;
  e.window = w;
  e.x = 200;
  e.y = 150;
  Inject(e);
  Drain();
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.top, 150);
  GetWindowRect(child, &r);
  // The display names only the top-level window, and the child has to follow: 200 + 5 = 205.
  EXPECT_EQ(r.left, 205);
  ASSERT_EQ(Count(w, WM_MOVE), 1);
  EXPECT_EQ(Got(w, {WM_MOVE})[0].lParam, MAKELPARAM(200, 150));
  DestroyWindow(w);
}

} // namespace
} // namespace usertest
