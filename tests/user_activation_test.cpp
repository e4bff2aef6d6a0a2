// Activation and focus, in the platform's order of messages.
#include "tests/user_fixture.h"

namespace usertest {
namespace {

// Checks which window is active and which has the focus after windows are shown, hidden, disabled,
// destroyed or chosen directly, and in what order they are told. The tests build popups and
// children, usually clear the log once the scene is set, perform one step and compare Trail with
// the full expected list, so an extra message fails as surely as a missing one. Handles are
// compared too, because the wParam of a focus message names the other window involved.
class ActivationTest : public UserTest {
protected:
  // The activation and focus messages, as (window, message, wParam).
  std::vector<std::tuple<HWND, UINT, WPARAM>> Trail() const {
    // Keeps the order of arrival and mixes all windows, which is what lets a test see how messages
    // to different windows interleave. The lParam is dropped.
    std::vector<std::tuple<HWND, UINT, WPARAM>> out;
    for (const Entry& e : Got(0, {WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS, WM_KILLFOCUS}))
      out.emplace_back(e.hwnd, e.message, e.wParam);
    return out;
  }
};

using T = std::tuple<HWND, UINT, WPARAM>;

TEST_F(ActivationTest, FirstWindowActivatesTheApplication) {
  HWND a = Popup(0, 0, 50, 50);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a);
  // The application is told before the window, and the focus comes last. Its wParam is 0 because
  // no window had the focus before.
  EXPECT_EQ(Trail(), (std::vector<T>{{a, WM_ACTIVATEAPP, TRUE},
                                     {a, WM_NCACTIVATE, TRUE},
                                     {a, WM_ACTIVATE, WA_ACTIVE},
                                     {a, WM_SETFOCUS, 0}}));
  DestroyWindow(a);
}

TEST_F(ActivationTest, ShowingAnotherWindowMovesActivationInOrder) {
  HWND a = Popup(0, 0, 50, 50);
  // Created without WS_VISIBLE, so a stays active until ShowWindow; clearing the log then leaves
  // only the messages of that step.
  HWND b = Popup(60, 0, 50, 50, WS_POPUP);
  log.clear();
  ShowWindow(b, SW_SHOWNORMAL);
  // The old window is fully deactivated before the new one hears anything, and the focus follows
  // activation. WM_ACTIVATEAPP is absent because both windows belong to the same application.
  EXPECT_EQ(Trail(), (std::vector<T>{{a, WM_NCACTIVATE, FALSE},
                                     {a, WM_ACTIVATE, WA_INACTIVE},
                                     {b, WM_NCACTIVATE, TRUE},
                                     {b, WM_ACTIVATE, WA_ACTIVE},
                                     {a, WM_KILLFOCUS, b},
                                     {b, WM_SETFOCUS, a}}));
  EXPECT_EQ(GetActiveWindow(), b);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(ActivationTest, AnsweringNcActivateWithZeroKeepsTheWindowActive) {
  HWND a = Popup(0, 0, 50, 50);
  HWND b = Popup(60, 0, 50, 50, WS_POPUP);
  // Refuses just one message, a's deactivation; an empty optional gives no answer of its own.
  answer = [a](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (h == a && m == WM_NCACTIVATE && !w) return 0;
    return std::nullopt;
  };
  log.clear();
  // SetActiveWindow returns the window active before the call, so the result is a whether or not
  // the change took place; the next line tells the difference.
  EXPECT_EQ(SetActiveWindow(b), a);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a);
  EXPECT_EQ(Trail(), (std::vector<T>{{a, WM_NCACTIVATE, FALSE}}));
  // Going away cannot be refused.
  DestroyWindow(a);
  // The refusal is still installed while a is destroyed, yet it has no effect. Nothing takes over,
  // as b was never shown.
  EXPECT_EQ(GetActiveWindow(), 0);
  answer = nullptr;
  DestroyWindow(b);
}

TEST_F(ActivationTest, AnotherProgramTakingTheFocusDeactivatesTheApplication) {
  HWND a = Popup(0, 0, 50, 50);
  HWND b = Popup(60, 0, 50, 50, WS_POPUP);
  // Handles events left from creating the windows, which could otherwise end up in the trail.
  Drain();
  log.clear();
  plat::Event e;
  e.type = plat::Event::Type::Activate;
  // 0 stands for no window of this program becoming active.
  e.window = 0;
  Inject(e);
  Drain();
  // Even the hidden b hears WM_ACTIVATEAPP, while the other messages go to a alone.
  EXPECT_EQ(Trail(), (std::vector<T>{{a, WM_NCACTIVATE, FALSE},
                                     {a, WM_ACTIVATE, WA_INACTIVE},
                                     {b, WM_ACTIVATEAPP, FALSE},
                                     {a, WM_ACTIVATEAPP, FALSE},
                                     {a, WM_KILLFOCUS, 0}}));
  EXPECT_EQ(GetFocus(), 0);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(ActivationTest, DestroyingAnOwnedWindowActivatesItsOwner) {
  HWND owner = Popup(0, 0, 100, 100);
  HWND other = Popup(200, 0, 50, 50);
  HWND owned = Popup(10, 10, 50, 50, WS_POPUP | WS_VISIBLE, 0, owner);
  ASSERT_EQ(GetActiveWindow(), owned);
  EXPECT_EQ(GetWindowWord(owned, GWW_HWNDPARENT), owner);
  DestroyWindow(owned);
  EXPECT_EQ(GetActiveWindow(), owner); // not `other`, though it was above the owner
  EXPECT_EQ(GetFocus(), owner);
  DestroyWindow(other);
  DestroyWindow(owner);
}

TEST_F(ActivationTest, DestroyingAnOwnerTakesItsOwnedWindowsAlong) {
  HWND owner = Popup(0, 0, 100, 100);
  HWND owned = Popup(10, 10, 50, 50, WS_POPUP | WS_VISIBLE, 0, owner);
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(owned));
  // The owned window must get its own WM_DESTROY, and only once, not merely vanish with its owner.
  EXPECT_EQ(Count(owned, WM_DESTROY), 1);
  EXPECT_EQ(GetActiveWindow(), 0);
}

TEST_F(ActivationTest, FocusMovesWithKillAndSetFocus) {
  HWND top = Popup(0, 0, 200, 200);
  HWND one = Child(top, 0, 0, 50, 50, 1);
  HWND two = Child(top, 60, 0, 50, 50, 2);
  log.clear();
  EXPECT_EQ(SetFocus(one), top);
  EXPECT_EQ(SetFocus(two), one);
  EXPECT_EQ(GetFocus(), two);
  EXPECT_EQ(Trail(),
            (std::vector<T>{
                {top, WM_KILLFOCUS, one}, {one, WM_SETFOCUS, top}, {one, WM_KILLFOCUS, two}, {two, WM_SETFOCUS, one}}));
  // Disabling the focus window takes the focus away; a disabled window cannot take it.
  EnableWindow(two, FALSE);
  EXPECT_EQ(GetFocus(), 0);
  // 0 here is both the earlier focus, already taken away by the disabling, and the sign of
  // refusal, so GetFocus is asked again.
  EXPECT_EQ(SetFocus(two), 0);
  EXPECT_EQ(GetFocus(), 0);
  // Hiding or destroying a child with the focus hands it to the parent.
  SetFocus(one);
  ShowWindow(one, SW_HIDE);
  EXPECT_EQ(GetFocus(), top);
  DestroyWindow(top);
  EXPECT_EQ(GetFocus(), 0);
}

TEST_F(ActivationTest, SettingTheFocusInAnInactiveWindowActivatesIt) {
  HWND a = Popup(0, 0, 100, 100);
  HWND b = Popup(200, 0, 100, 100);
  HWND inA = Child(a, 0, 0, 10, 10);
  // b was shown last and is therefore active, which makes a the inactive window the test needs.
  ASSERT_EQ(GetActiveWindow(), b);
  SetFocus(inA);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), inA);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(ActivationTest, AnotherProgramsActiveWindowHasAStandIn) {
  EXPECT_EQ(GetActiveWindow(), 0);
  backend().SetActiveNativeWindow(0x5000042);
  HWND proxy = GetActiveWindow();
  // The foreign window gets a handle that counts as a window but is hidden, disabled and cannot be
  // destroyed by the program.
  ASSERT_NE(proxy, 0);
  EXPECT_TRUE(IsWindow(proxy));
  EXPECT_FALSE(IsWindowVisible(proxy));
  EXPECT_FALSE(IsWindowEnabled(proxy));
  EXPECT_FALSE(DestroyWindow(proxy));
  EXPECT_EQ(GetActiveWindow(), proxy); // the same one each time
  HWND owned = Popup(10, 10, 50, 50, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, proxy);
  ASSERT_TRUE(backend().TopLevels().count(owned));
  EXPECT_EQ(backend().TopLevels().at(owned).nativeOwner, 0x5000042u);
  EXPECT_EQ(backend().TopLevels().at(owned).owner, 0);
  EXPECT_EQ(GetActiveWindow(), owned);
  DestroyWindow(owned);
  EXPECT_EQ(GetActiveWindow(), proxy);
}

} // namespace
} // namespace usertest
