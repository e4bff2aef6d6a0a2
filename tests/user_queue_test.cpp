// The queue: read order, the bounded posted queue, quitting and the end of a run, characters,
// registered messages, timer dispatch.
#include "tests/user_fixture.h"

#include "platform/user/user.h"

namespace usertest {
namespace {

// Runs the message queue through the public calls and checks what comes out and in which order. A
// test usually opens a popup, calls Drain so that whatever the new window left pending does not
// mix with its own messages, then posts, injects keys or moves the clock by hand. Key tests read a
// key-down, pass it to TranslateMessage and read the character back from the same queue. The timer
// dispatch test ends in DispatchMessage, which is the call that runs a timer's callback.
class QueueTest : public UserTest {};

TEST_F(QueueTest, ReadsPostedThenInputThenPaintThenTimers) {
  HWND w = Popup(0, 0, 100, 100); // away from the cursor: no mouse move
  ASSERT_NE(w, 0);
  ASSERT_EQ(GetFocus(), w);
  ASSERT_NE(SetTimer(w, 7, 10, nullptr), 0);
  // The clock counts microseconds, so 100000 is past the single 54925 tick that a 10 ms timer
  // rounds up to. The key and the posted message follow later, so arrival order differs from the
  // expected order and the result shows priority.
  backend().AdvanceClock(100000); // the timer is due, the window still unpainted
  KeyEvent('Q', true);
  PostMessage(w, WM_USER + 1, 0, 0);
  std::vector<UINT> order;
  MSG m;
  // Dispatching is part of the check: WM_PAINT keeps coming back until the window has been
  // validated, so a loop that read without dispatching would not end.
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    order.push_back(m.message);
    DispatchMessage(&m);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_KEYDOWN, WM_PAINT, WM_TIMER}));
  KillTimer(w, 7);
  DestroyWindow(w);
}

TEST_F(QueueTest, FilterLeavesOtherMessagesQueued) {
  HWND a = Popup(0, 0, 50, 50), b = Popup(60, 0, 50, 50);
  Drain();
  PostMessage(a, WM_USER, 1, 0);
  PostMessage(b, WM_USER, 2, 0);
  MSG m;
  // The older message belongs to a, so a filter on b has to step over it without losing it. The
  // wParam values 1 and 2 tell the two apart.
  ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 2);
  ASSERT_TRUE(PeekMessage(&m, 0, WM_USER, WM_USER, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 1);
  // The peek before this one used PM_NOREMOVE, so the same message is found again here and is gone
  // afterwards.
  ASSERT_TRUE(PeekMessage(&m, 0, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a);
  EXPECT_FALSE(PeekMessage(&m, 0, WM_USER, WM_USER, PM_REMOVE));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(QueueTest, PostedQueueIsBounded) {
  HWND w = Popup(0, 0, 10, 10);
  Drain();
  // The limit of 2000 ends the loop even for a queue without a bound, which then fails the
  // comparison and does not hang the test.
  int accepted = 0;
  while (accepted < 2000 && PostMessage(w, WM_USER, 0, 0)) ++accepted;
  EXPECT_EQ(accepted, 1000);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0)); // room again
  Drain();
  DestroyWindow(w);
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0)); // stale window
}

TEST_F(QueueTest, QuitEndsGetMessageWithItsCode) {
  HWND w = Popup(0, 0, 10, 10);
  Drain();
  PostMessage(w, WM_USER, 0, 0);
  PostQuitMessage(3);
  MSG m;
  EXPECT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_USER); // posted messages come first
  // WM_QUIT is the message for which GetMessage returns FALSE, which ends an ordinary loop. The 3
  // given to PostQuitMessage arrives in wParam as the exit code.
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3);
  DestroyWindow(w);
}

TEST_F(QueueTest, EndOfRunEndsEveryLoopForGood) {
  // Nothing scripts this platform, so waiting with nothing pending ends the run.
  MSG m;
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
  EXPECT_TRUE(plat::RunEnded());
  // After the end of the run a new message is not delivered: GetMessage keeps answering WM_QUIT
  // and the other two calls report nothing. A nested loop that swallowed the first WM_QUIT
  // therefore cannot keep the outer one alive.
  PostMessage(0, WM_USER, 0, 0);
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_FALSE(WaitMessage());
}

TEST_F(QueueTest, SendMessageCallsTheProcedureAndRefusesStaleWindows) {
  HWND w = Popup(0, 0, 10, 10);
  answer = [](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) return wp * 2;
    return std::nullopt;
  };
  EXPECT_EQ(SendMessage(w, WM_USER, 21, 0), 42);
  DestroyWindow(w);
  // Destruction itself is logged, so the log is emptied after it. If it is still empty at the end,
  // the stale handle reached no procedure.
  log.clear();
  EXPECT_EQ(SendMessage(w, WM_USER, 21, 0), 0);
  EXPECT_TRUE(log.empty());
}

// One row of the keyboard table. When expected is 0, TranslateMessage has to return FALSE and the
// message field is not looked at.
struct CharCase {
  const char* name;
  std::vector<BYTE> held; // pressed before, released after
  BYTE vk;
  // With 0 the character is worked out from vk and the held keys. Another value wins over that, as
  // 0xE9 does for the 'E' key.
  BYTE ch;       // the display's character, 0 none
  UINT message;  // WM_CHAR or WM_SYSCHAR
  BYTE expected; // 0: no character message
};

class CharTest : public UserTest, public ::testing::WithParamInterface<CharCase> {};

// A display that says a key types nothing (a dead key, a letter the code page lacks) is believed:
// the layout does not make up a character for its key code.
TEST_F(CharTest, AKeyThatTypesNothingMakesNoCharacter) {
  HWND w = Popup(0, 0, 10, 10);
  Drain();
  for (BYTE vk : {BYTE{VK_OEM_7}, BYTE{'A'}}) {
    plat::Event e;
    e.type = plat::Event::Type::Key;
    e.vk = vk;
    e.down = true;
    // Without this flag a press of 'A' would make an 'a', as the Lower row of the table below
    // shows.
    e.noChar = true;
    Inject(e);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    ASSERT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(TranslateMessage(&m), FALSE) << int(vk);
    EXPECT_FALSE(PeekMessage(&m, 0, WM_CHAR, WM_CHAR, PM_NOREMOVE)) << int(vk);
    KeyEvent(vk, false);
    Drain();
  }
  DestroyWindow(w);
}

// Alt alone makes system keys and their characters system characters; Alt with Ctrl is AltGr,
// whose characters are ordinary ones (the @ of a German keyboard's AltGr+Q).
TEST_F(CharTest, AltGrTypesCharactersAltAloneSystemCharacters) {
  HWND w = Popup(0, 0, 10, 10);
  SetFocus(w);
  Drain();
  struct Case {
    std::vector<BYTE> held;
    UINT key, character;
  } cases[] = {{{VK_CONTROL, VK_MENU}, WM_KEYDOWN, WM_CHAR}, {{VK_MENU}, WM_SYSKEYDOWN, WM_SYSCHAR}};
  for (const Case& c : cases) {
    for (BYTE k : c.held) KeyEvent(k, true);
    // The held keys' own messages are read away first, so that the next peek returns the key-down
    // of Q.
    Drain();
    KeyEvent('Q', true, '@');
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, c.key);
    EXPECT_TRUE(TranslateMessage(&m));
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, c.character);
    EXPECT_EQ(m.wParam, '@');
    KeyEvent('Q', false);
    // The keys must be up before the next case, or the Ctrl of the first would turn the lone Alt
    // of the second into AltGr.
    for (BYTE k : c.held) KeyEvent(k, false);
    Drain();
  }
  DestroyWindow(w);
}

TEST_P(CharTest, TranslatesKeysToCharacters) {
  const CharCase& c = GetParam();
  HWND w = Popup(0, 0, 10, 10);
  Drain();
  for (BYTE k : c.held) KeyEvent(k, true);
  KeyEvent(c.vk, true, c.ch);
  MSG m;
  // Held keys put their own key-downs in front, so this reads on until wParam is the struck key.
  // The assertion leaves the test if the queue runs dry, so the loop cannot spin.
  do ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  while (m.wParam != c.vk);
  PostMessage(w, WM_USER, 0, 0); // posted meanwhile: the character still comes first
  EXPECT_EQ(TranslateMessage(&m), c.expected ? TRUE : FALSE);
  // With an expected character this read returns it ahead of the WM_USER posted earlier. Without
  // one the WM_USER itself must be next, which shows that no character was queued.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  if (c.expected) {
    EXPECT_EQ(m.message, c.message);
    EXPECT_EQ(m.wParam, c.expected);
  } else {
    EXPECT_EQ(m.message, WM_USER);
  }
  Drain();
  DestroyWindow(w);
}

// Shift and CapsLock cancel each other on a letter, and Ctrl with a letter gives its place in the
// alphabet, so C gives 3. The lambda makes the row's name part of the test's name, so names must
// be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Layout, CharTest,
                         ::testing::Values(CharCase{"Lower", {}, 'A', 0, WM_CHAR, 'a'},
                                           CharCase{"Shift", {VK_SHIFT}, 'A', 0, WM_CHAR, 'A'},
                                           CharCase{"CapsLock", {VK_CAPITAL}, 'A', 0, WM_CHAR, 'A'},
                                           CharCase{"CapsAndShift", {VK_CAPITAL, VK_SHIFT}, 'A', 0, WM_CHAR, 'a'},
                                           CharCase{"ShiftedDigit", {VK_SHIFT}, '1', 0, WM_CHAR, '!'},
                                           CharCase{"Slash", {}, VK_OEM_2, 0, WM_CHAR, '/'},
                                           CharCase{"Question", {VK_SHIFT}, VK_OEM_2, 0, WM_CHAR, '?'},
                                           CharCase{"Control", {VK_CONTROL}, 'C', 0, WM_CHAR, 3},
                                           CharCase{"Space", {}, VK_SPACE, 0, WM_CHAR, ' '},
                                           CharCase{"DisplaysCharacter", {}, 'E', 0xE9, WM_CHAR, 0xE9},
                                           CharCase{"AltGivesSysChar", {VK_MENU}, 'X', 0, WM_SYSCHAR, 'x'},
                                           CharCase{"FunctionKeyNone", {}, VK_F2, 0, WM_CHAR, 0}),
                         [](const ::testing::TestParamInfo<CharCase>& i) { return std::string(i.param.name); });

TEST_F(QueueTest, MessagePosAndTimeAreThoseOfTheLastMessageRead) {
  HWND w = Popup(0, 0, 640, 480);
  Drain();
  session().Advance(250);
  ButtonEvent(1, true, 33, 44);
  MSG m;
  do ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  while (m.message != WM_LBUTTONDOWN);
  // The position is packed with x in the low word and y in the high one: 33 + 44 * 65536.
  EXPECT_EQ(GetMessagePos(), static_cast<DWORD>(MAKELONG(33, 44)));
  EXPECT_EQ(static_cast<DWORD>(GetMessageTime()), m.time);
  EXPECT_EQ(m.time, GetTickCount());
  DestroyWindow(w);
}

TEST_F(QueueTest, RegisteredMessagesIgnoreCase) {
  UINT a = RegisterWindowMessage("Screen Saver.Zub");
  UINT b = RegisterWindowMessage("SCREEN SAVER.zub");
  UINT c = RegisterWindowMessage("Another");
  // Registered messages take numbers from 0xC000 up, clear of WM_USER and the system's own. An
  // empty name is refused with 0.
  EXPECT_GE(a, 0xC000);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(RegisterWindowMessage(""), 0);
}

// A timer callback gets no pointer to the test, so the count is a global that the test resets
// before use.
int g_ticks = 0;
void CALLBACK CountTick(HWND, UINT message, UINT, DWORD) {
  if (message == WM_TIMER) ++g_ticks;
}

TEST_F(QueueTest, DispatchCallsOnlyALiveTimersOwnCallback) {
  g_ticks = 0;
  UINT id = SetTimer(0, 0, 10, CountTick);
  ASSERT_NE(id, 0);
  backend().AdvanceClock(60000);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(m.hwnd, 0);
  EXPECT_EQ(m.wParam, id);
  DispatchMessage(&m);
  EXPECT_EQ(g_ticks, 1);
  // The copy differs from m in the id alone. The count stays at 1 through both later dispatches,
  // because the timer has to be alive when its message is dispatched, not merely when it was read.
  MSG forged = m;
  forged.wParam = static_cast<WPARAM>(id + 1); // no such timer: the address is not trusted
  DispatchMessage(&forged);
  KillTimer(0, id);
  DispatchMessage(&m); // killed meanwhile
  EXPECT_EQ(g_ticks, 1);
}

} // namespace
} // namespace usertest
