// Every USER call whose failure a caller can handle fails when told to, with the failure value,
// and leaves nothing behind.
#include "tests/user_fixture.h"

namespace usertest {
namespace {

// Runs each listed call once with a fault armed and checks that it reports failure in its own way.
// A case pairs the call's name, used to arm the fault and to name the test, with a function that
// makes the call and returns whether the result was right. Some cases call again to show that the
// failure was temporary.
struct FaultCase {
  const char* call;
  std::function<bool(UserTest&, HWND)> fails; // runs the call, says whether it failed as it should
};

class FaultTest : public UserTest, public ::testing::WithParamInterface<FaultCase> {};

void CALLBACK NoTick(HWND, UINT, UINT, DWORD) {}

TEST_P(FaultTest, FailsWithTheFailureValue) {
  const FaultCase& c = GetParam();
  HWND w = Popup(0, 0, 20, 20);
  ASSERT_NE(w, 0);
  // Armed only after the popup exists; earlier, the CreateWindowEx case would spend its fault on
  // the test's own window.
  plat::test::FailCall(c.call, 1);
  EXPECT_TRUE(c.fails(*this, w)) << c.call;
  // Proves that the name in the table is one the platform really counts.
  EXPECT_GE(plat::test::CallCount(c.call), 1);
  DestroyWindow(w);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FaultTest,
    ::testing::Values(
        FaultCase{"CreateWindowEx",
                  [](UserTest&, HWND) {
                    return CreateWindowEx(0, "Probe", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr) == 0;
                  }},
        FaultCase{"RegisterClass",
                  [](UserTest&, HWND) {
                    WNDCLASS wc{};
                    wc.lpfnWndProc = DefWindowProc;
                    wc.lpszClassName = "Fresh";
                    // The second registration succeeds only if the failed one did not keep the
                    // class name, and the last call removes the class again.
                    return RegisterClass(&wc) == 0 && RegisterClass(&wc) != 0 && UnregisterClass("Fresh", 0);
                  }},
        FaultCase{"PostMessage", [](UserTest&, HWND w) { return PostMessage(w, WM_USER, 0, 0) == FALSE; }},
        FaultCase{"SetTimer", [](UserTest&, HWND) { return SetTimer(0, 0, 10, NoTick) == 0; }},
        FaultCase{"RegisterWindowMessage", [](UserTest&, HWND) { return RegisterWindowMessage("Fault") == 0; }},
        FaultCase{"GetDC", [](UserTest&, HWND w) { return GetDC(w) == 0; }},
        FaultCase{"GetWindowDC", [](UserTest&, HWND w) { return GetWindowDC(w) == 0; }},
        FaultCase{"GetSystemMenu",
                  [](UserTest&, HWND w) { return GetSystemMenu(w, FALSE) == 0 && GetSystemMenu(w, FALSE) != 0; }}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.call); });

TEST(UserFaultNth, OnlyTheNthUseFails) {
  plat::test::Platform p;
  plat::test::FailCall("RegisterWindowMessage", 2);
  // The first and third uses must succeed: a numbered fault hits that one use and does not
  // persist.
  EXPECT_NE(RegisterWindowMessage("One"), 0);
  EXPECT_EQ(RegisterWindowMessage("Two"), 0);
  EXPECT_NE(RegisterWindowMessage("Three"), 0);
  plat::test::ClearFaults();
}

} // namespace
} // namespace usertest
