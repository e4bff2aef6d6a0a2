// The system menu and the system keys: Alt+F4, greyed items, the menu itself, switching windows.
#include "tests/user_fixture.h"

namespace usertest {
namespace {

// Feeds the window system synthetic keys, clicks and display events, then judges the outcome by
// the logged messages, by whether the window still exists and by what the headless backend lists
// as visible. Tests that count messages read the log after Drain, and several clear it first so
// that creation does not count. Tests that need the menu open hand their steps to Pump and copy
// what they see into locals from inside a step, because the menu is gone again by the time the
// expectations run.
constexpr DWORD kFramed = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;

class SysMenuTest : public UserTest {
protected:
  // F4 goes down while Alt is still held, which makes it a WM_SYSKEYDOWN. Drain then lets the
  // messages run their course, so the active window may already be destroyed on return.
  void AltF4() {
    KeyEvent(VK_MENU, true);
    KeyEvent(VK_F4, true);
    KeyEvent(VK_F4, false);
    KeyEvent(VK_MENU, false);
    Drain();
  }
  // An open menu is a top-level window of its own, so one framed window with its menu up counts as
  // 2. Hidden windows are listed by the backend too, but add 0.
  int VisibleTopLevels() {
    int n = 0;
    for (auto& [h, info] : backend().TopLevels()) n += info.visible;
    return n;
  }
};

TEST_F(SysMenuTest, AltF4ClosesThroughScCloseAndWmClose) {
  HWND w = Popup(0, 0, 100, 100, kFramed);
  Drain();
  log.clear();
  AltF4();
  std::vector<UINT> got;
  // The Alt key arrives as a WM_SYSKEYDOWN of its own before F4 does. Only F4's is kept, or the
  // list would start with an extra entry.
  for (const Entry& e : Got(w, {WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}))
    if (e.message != WM_SYSKEYDOWN || e.wParam == VK_F4) got.push_back(e.message);
  EXPECT_EQ(got, (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
  EXPECT_EQ(Got(w, {WM_SYSCOMMAND})[0].wParam, SC_CLOSE);
  EXPECT_FALSE(IsWindow(w));
}

// The same bits are passed to EnableMenuItem and expected back unchanged from GetMenuState.
struct CloseState {
  UINT flags;
  bool closes;
};

class CloseItemTest : public SysMenuTest, public ::testing::WithParamInterface<CloseState> {};

TEST_P(CloseItemTest, AltF4FollowsTheCloseItem) {
  HWND w = Popup(0, 0, 100, 100, kFramed);
  HMENU menu = GetSystemMenu(w, FALSE);
  ASSERT_NE(menu, 0);
  EXPECT_EQ(GetSystemMenu(w, FALSE), menu); // made once
  // The return value is the state before the call, so MF_ENABLED shows that a fresh menu starts
  // with Close enabled.
  EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | GetParam().flags), MF_ENABLED);
  EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), GetParam().flags);
  AltF4();
  EXPECT_EQ(IsWindow(w) == FALSE, GetParam().closes);
  // The MF_ENABLED row ends here, its window being gone. The other rows go on to show that
  // resetting the menu makes the same keys work again.
  if (IsWindow(w)) {
    EXPECT_EQ(Count(w, WM_CLOSE), 0);
    EXPECT_EQ(GetSystemMenu(w, TRUE), 0); // the standard menu, Close enabled, comes back
    AltF4();
    EXPECT_FALSE(IsWindow(w));
  }
}

// Greyed and disabled are separate bits, and either one alone must be enough to stop Alt+F4.
INSTANTIATE_TEST_SUITE_P(States, CloseItemTest,
                         ::testing::Values(CloseState{MF_ENABLED, true}, CloseState{MF_GRAYED, false},
                                           CloseState{MF_DISABLED, false}, CloseState{MF_GRAYED | MF_DISABLED, false}));

TEST_F(SysMenuTest, MenuItemCallsRefuseWhatIsNotThere) {
  HWND w = Popup(0, 0, 100, 100, kFramed);
  HMENU menu = GetSystemMenu(w, FALSE);
  // A missing item gives -1 because 0 is already taken: it is MF_ENABLED, a valid former state.
  EXPECT_EQ(EnableMenuItem(menu, 0x1234, MF_GRAYED), -1);
  EXPECT_EQ(GetMenuState(menu, 0x1234, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(EnableMenuItem(w, SC_CLOSE, MF_GRAYED), -1); // a window is no menu
  EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_ENABLED), MF_GRAYED);
  DestroyWindow(w);
  EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_GRAYED), -1); // it went with its window
}

TEST_F(SysMenuTest, AltSpaceOpensTheMenuAndEnterChoosesAnItem) {
  HWND w = Popup(50, 50, 200, 100, kFramed);
  int shown = 0;
  // The first step opens the menu, the second counts the windows and chooses, and the last
  // argument tells Pump what to wait for.
  bool closed = platform().Pump({[](plat::test::Session& s) {
                                   s.Key(VK_MENU, true);
                                   s.Key(VK_SPACE, true);
                                   s.Key(VK_SPACE, false);
                                   s.Key(VK_MENU, false);
                                 },
                                 [&](plat::test::Session& s) {
                                   shown = VisibleTopLevels();
                                   s.Press(VK_DOWN); // Move, then Close
                                   s.Press(VK_RETURN);
                                 }},
                                [&] { return !IsWindow(w); });
  EXPECT_TRUE(closed);
  EXPECT_EQ(shown, 2); // the window and its menu
  EXPECT_EQ(VisibleTopLevels(), 0);
}

TEST_F(SysMenuTest, AGreyedItemCannotBeChosen) {
  HWND w = Popup(50, 50, 200, 100, kFramed);
  EnableMenuItem(GetSystemMenu(w, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  int afterEnter = 0, afterEscape = 0;
  platform().Pump({[](plat::test::Session& s) {
                     s.Key(VK_MENU, true);
                     s.Key(VK_SPACE, true);
                   },
                   [&](plat::test::Session& s) {
                     s.Press(VK_DOWN);
                     s.Press(VK_RETURN);
                     // Enter on the greyed item must leave both window and menu up, which makes 2.
                     // Escape then removes the menu alone, which makes 1.
                     afterEnter = VisibleTopLevels();
                     s.Press(VK_ESCAPE);
                     afterEscape = VisibleTopLevels();
                   }});
  EXPECT_EQ(afterEnter, 2); // still open
  EXPECT_EQ(afterEscape, 1);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(Count(w, WM_CLOSE), 0);
  DestroyWindow(w);
}

TEST_F(SysMenuTest, ClickingTheSystemMenuBoxOpensItAndAClickElsewhereClosesIt) {
  HWND w = Popup(50, 50, 200, 100, kFramed);
  int open = 0, after = 0;
  platform().Pump({[&](plat::test::Session& s) {
    s.ClickAt(55, 55); // inside the box at the caption's left
    open = VisibleTopLevels();
    // The window covers 50 to 250 across and 50 to 150 down, so this point is outside both it and
    // its caption.
    s.ClickAt(400, 400);
    after = VisibleTopLevels();
  }});
  EXPECT_EQ(open, 2);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(IsWindow(w));
  DestroyWindow(w);
}

// A display that dismisses the menu itself (a Wayland compositor, on a press outside the program's
// windows) asks its window to close: the menu closes with nothing chosen, and keys go to the window
// again.
TEST_F(SysMenuTest, TheMenuAskedToCloseClosesWithNothingChosen) {
  HWND w = Popup(50, 50, 200, 100, kFramed);
  HWND menu = 0;
  int open = 0, after = 0;
  platform().Pump({[](plat::test::Session& s) {
                     s.Key(VK_MENU, true);
                     s.Key(VK_SPACE, true);
                     s.Key(VK_SPACE, false);
                     s.Key(VK_MENU, false);
                   },
                   [&](plat::test::Session& s) {
                     open = VisibleTopLevels();
                     // The menu's window handle is not returned by any call here, so it is
                     // recognised as the visible window that w owns and that has no caption.
                     for (auto& [h, info] : backend().TopLevels())
                       if (info.visible && info.owner == w && !info.hasCaption) menu = h;
                     // Opening the menu has logged messages already; from here on the counts cover
                     // only the close request and the two keys after it.
                     log.clear();
                     plat::Event e;
                     e.type = plat::Event::Type::CloseRequest;
                     e.window = menu;
                     s.Backend().Inject(e);
                     s.Advance(0);
                     after = VisibleTopLevels();
                     s.Press(VK_DOWN); // (in the menu, these would choose Close)
                     s.Press(VK_RETURN);
                   }});
  EXPECT_EQ(open, 2);
  ASSERT_NE(menu, 0);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(Count(w, WM_SYSCOMMAND), 0);
  EXPECT_EQ(Count(w, WM_KEYDOWN), 2);
  DestroyWindow(w);
}

TEST_F(SysMenuTest, AltTabSwitchesWindows) {
  HWND a = Popup(0, 0, 50, 50, kFramed);
  HWND b = Popup(60, 0, 50, 50, kFramed);
  HWND c = Popup(120, 0, 50, 50, kFramed); // z-order now c, b, a
  Drain();
  log.clear();
  // Alt stays down through both switches. Each command goes to the window active when Tab is
  // pressed: first c, then b.
  KeyEvent(VK_MENU, true);
  KeyEvent(VK_TAB, true);
  KeyEvent(VK_TAB, false);
  Drain();
  ASSERT_EQ(Count(c, WM_SYSCOMMAND), 1);
  EXPECT_EQ(Got(c, {WM_SYSCOMMAND})[0].wParam, SC_NEXTWINDOW);
  EXPECT_EQ(GetActiveWindow(), b);
  KeyEvent(VK_SHIFT, true);
  KeyEvent(VK_TAB, true);
  Drain();
  EXPECT_EQ(Got(b, {WM_SYSCOMMAND}).back().wParam, SC_PREVWINDOW);
  // Activating b made the order b, c, a, so stepping back from the top wraps round to a.
  EXPECT_EQ(GetActiveWindow(), a); // the bottom one
  DestroyWindow(a);
  DestroyWindow(b);
  DestroyWindow(c);
}

TEST_F(SysMenuTest, CtrlEscAsksForTheTaskListAndNothingMore) {
  HWND w = Popup(0, 0, 50, 50, kFramed);
  HWND child = Child(w, 0, 0, 10, 10);
  // With the focus on the child, the key messages go to the child and not to the window that must
  // get the command.
  SetFocus(child);
  Drain();
  log.clear();
  KeyEvent(VK_CONTROL, true);
  KeyEvent(VK_ESCAPE, true);
  Drain();
  ASSERT_EQ(Count(w, WM_SYSCOMMAND), 1); // to the top-level window, from its child's key
  EXPECT_EQ(Got(w, {WM_SYSCOMMAND})[0].wParam, SC_TASKLIST);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(GetActiveWindow(), w);
  DestroyWindow(w);
}

// The display's request does not destroy the window directly. It takes the same way as Alt+F4, so
// the window procedure sees SC_CLOSE first.
TEST_F(SysMenuTest, CloseRequestFromTheWindowManagerIsScClose) {
  HWND w = Popup(0, 0, 50, 50, kFramed);
  plat::Event e;
  e.type = plat::Event::Type::CloseRequest;
  e.window = w;
  Inject(e);
  Drain();
  ASSERT_EQ(Count(w, WM_SYSCOMMAND), 1);
  EXPECT_EQ(Got(w, {WM_SYSCOMMAND})[0].wParam, SC_CLOSE);
  EXPECT_FALSE(IsWindow(w));
}

// The left button on the caption asks the display to move the window with the pointer, through
// SC_MOVE; a press anywhere else on the window, or another button on the caption, does not.
TEST_F(SysMenuTest, ACaptionPressAsksTheDisplayToDragTheWindow) {
  HWND w = Popup(100, 50, 200, 150, kFramed); // border 1, caption 20
  Drain();
  log.clear();
  struct Case {
    int button, x, y;
    // The caption runs from y 51 to 71 under the border. So y 60 and 55 are on it and 120 is in
    // the client area; the third case fails to drag only because of its button.
    bool drags;
  } cases[] = {{1, 200, 60, true}, {1, 200, 120, false}, {3, 200, 60, false}, {1, 150, 55, true}};
  std::size_t before = 0;
  for (const Case& c : cases) {
    ButtonEvent(c.button, true, c.x, c.y);
    ButtonEvent(c.button, false, c.x, c.y);
    Drain();
    const auto& drags = backend().Drags();
    // The backend's list grows over the whole test, with sizes 1, 1, 1 and 2 after the four cases.
    // A wrong size has to stop the test, since back() on an empty list is undefined.
    ASSERT_EQ(drags.size(), before + (c.drags ? 1 : 0)) << c.x << "," << c.y << " button " << c.button;
    if (c.drags) {
      EXPECT_EQ(drags.back().window, w);
      EXPECT_EQ(drags.back().x, c.x);
      EXPECT_EQ(drags.back().y, c.y);
    }
    before = drags.size();
  }
  bool sawMove = false;
  for (const Entry& e : Got(w, {WM_SYSCOMMAND}))
    if ((e.wParam & 0xFFF0) == SC_MOVE) sawMove = true;
  EXPECT_TRUE(sawMove);
  DestroyWindow(w);
}

} // namespace
} // namespace usertest
