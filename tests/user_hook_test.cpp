// The message-filter hook chain and CallMsgFilter.
#include "tests/user_fixture.h"

namespace usertest {
namespace {

// Two filters write their calls into one shared record, so a test can compare the exact order in
// which CallMsgFilter reached them. HookTest points the global at its record, because a filter has
// no argument for it, and Install sets the old filter before the new one. The new filter passes
// the message on through DefHookProc, while the old one ends the chain with a chosen answer.
struct Chain {
  std::vector<std::string> calls;
  HHOOK nextOfOld = nullptr, nextOfNew = nullptr;
  LRESULT oldAnswer = 0;
};
Chain* g_chain = nullptr;

LRESULT CALLBACK OldFilter(short code, WPARAM w, LPARAM l) {
  g_chain->calls.push_back("old " + std::to_string(code));
  (void)w, (void)l;
  return g_chain->oldAnswer;
}

LRESULT CALLBACK NewFilter(short code, WPARAM w, LPARAM l) {
  const MSG* m = reinterpret_cast<const MSG*>(l);
  g_chain->calls.push_back("new " + std::to_string(code) + " " + std::to_string(m ? m->message : 0) + " w" +
                           std::to_string(w));
  // The result is the next filter's answer, or 0 when there is none to call.
  return DefHookProc(code, w, l, &g_chain->nextOfNew);
}

class HookTest : public UserTest {
protected:
  void SetUp() override {
    UserTest::SetUp();
    g_chain = &chain;
  }
  void TearDown() override {
    // A test may have removed these already or never set them; UnhookWindowsHook then just returns
    // false. This has to happen before the base TearDown takes the platform away.
    UnhookWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(NewFilter));
    UnhookWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(OldFilter));
    g_chain = nullptr;
    UserTest::TearDown();
  }
  void Install() {
    chain.nextOfOld = SetWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(OldFilter));
    chain.nextOfNew = SetWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(NewFilter));
  }
  Chain chain;
};

TEST_F(HookTest, NewestFilterFirstThenTheOneItNames) {
  Install();
  EXPECT_EQ(chain.nextOfOld, nullptr);
  EXPECT_EQ(chain.nextOfNew, reinterpret_cast<FARPROC>(OldFilter));
  MSG m{};
  m.message = WM_KEYDOWN;
  chain.oldAnswer = 1;
  EXPECT_TRUE(CallMsgFilter(&m, MSGF_DIALOGBOX));
  chain.oldAnswer = 0;
  EXPECT_FALSE(CallMsgFilter(&m, MSGF_MENU));
  // 256 is WM_KEYDOWN; codes 0 and 2 are MSGF_DIALOGBOX and MSGF_MENU.
  EXPECT_EQ(chain.calls, (std::vector<std::string>{"new 0 256 w0", "old 0", "new 2 256 w0", "old 2"}));
}

TEST_F(HookTest, RemovingTheOlderFilterEndsTheChainThere) {
  Install();
  EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(OldFilter)));
  EXPECT_FALSE(UnhookWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(OldFilter)));
  MSG m{};
  // Would make the result true if the old filter were still reached.
  chain.oldAnswer = 1;
  EXPECT_FALSE(CallMsgFilter(&m, 0)); // the stale name is not called
  EXPECT_EQ(chain.calls, (std::vector<std::string>{"new 0 0 w0"}));
}

TEST_F(HookTest, RemovingTheNewerFilterLeavesTheOlderOne) {
  Install();
  EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(NewFilter)));
  MSG m{};
  chain.oldAnswer = 1;
  EXPECT_TRUE(CallMsgFilter(&m, 0));
  EXPECT_EQ(chain.calls, (std::vector<std::string>{"old 0"}));
}

TEST_F(HookTest, WithoutFiltersNothingIsHandled) {
  MSG m{};
  EXPECT_FALSE(CallMsgFilter(&m, 0));
  HHOOK none = nullptr;
  EXPECT_EQ(DefHookProc(0, 0, 0, &none), 0);
  HHOOK unknown = reinterpret_cast<FARPROC>(&OldFilter);
  EXPECT_EQ(DefHookProc(0, 0, 0, &unknown), 0); // not in the chain: never called
  EXPECT_TRUE(chain.calls.empty());
}

TEST_F(HookTest, HooksAreCounted) {
  plat::Census start = plat::TakeCensus();
  Install();
  EXPECT_EQ(plat::TakeCensus()[static_cast<int>(plat::Kind::Hook)], start[static_cast<int>(plat::Kind::Hook)] + 2);
  EXPECT_EQ(SetWindowsHook(0, reinterpret_cast<FARPROC>(OldFilter)), nullptr); // only the message filter
  // The refused call must leave nothing behind, so the count stays at two more than the start.
  EXPECT_EQ(plat::TakeCensus()[static_cast<int>(plat::Kind::Hook)], start[static_cast<int>(plat::Kind::Hook)] + 2);
}

} // namespace
} // namespace usertest
