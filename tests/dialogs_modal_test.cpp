// Modal dialogs: WM_INITDIALOG and its focus rule, when the dialog shows, EndDialog's result and
// timing, the owner disabled while the loop runs, the message-filter hook, the dialog procedure's
// result rule, the loop ending on a quit, placement in dialog units, and every failure.
#include <cstring>

#include "tests/dialogs_fixture.h"

namespace dlgtest {
namespace {

// The tests add templates to module_, install a dialog procedure with Handle and run the dialog
// through Box or RunModal, with steps that act while its loop is running. The steps use dialog_
// for the live window and copy what they see into locals, which are checked after the dialog has
// closed. End(n) closes the dialog with n as its result; the tests without it end the dialog from
// the procedure or by a quit. Locals start with values that would fail the checks wherever a
// skipped step could otherwise pass unnoticed.
enum : WORD { kLabel = 100, kFirst = 101, kSecond = 102, kButton = 103 };

// The order of the items matters. The label has no WS_TABSTOP, so kFirst is the first tab stop,
// and OK is the default push button, so Enter sends IDOK.
DialogTemplate Simple(DWORD style) {
  return Template("Modal", 30, 20, 160, 80, style,
                  {
                      dlgtest::Item("static", "&Label", kLabel, 0, 4, 4, 40, 10),
                      dlgtest::Item("edit", "", kFirst, WS_BORDER | WS_TABSTOP, 50, 4, 80, 12),
                      dlgtest::Item("edit", "", kSecond, WS_BORDER | WS_TABSTOP, 50, 20, 80, 12),
                      dlgtest::Item("button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 50, 40, 14),
                  });
}

class ModalTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    module_.Add(1, Simple(0));          // shown when its loop goes idle
    module_.Add(2, Simple(WS_VISIBLE)); // shown right after WM_INITDIALOG
  }
};

TEST_F(ModalTest, InitDialogResultDecidesTheFocus) {
  struct Case {
    const char* name;
    BOOL result;
    bool setsFocus; // the procedure puts the focus on the second field itself
    short expected;
  } cases[] = {
      {"nonzero: the first tab stop", TRUE, false, kFirst},
      {"nonzero overrides the procedure's own choice", TRUE, true, kFirst},
      {"zero: the procedure's choice stays", FALSE, true, kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    short firstTabStop = 0;
    // The handler refers to locals of this round, so the next round installs a new one before it
    // runs the dialog again.
    Handle([&](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
      if (m != WM_INITDIALOG) return FALSE;
      // During WM_INITDIALOG wParam is a window handle, which is turned into an id here to compare
      // it with kFirst.
      firstTabStop = GetDlgCtrlID(w);
      if (c.setsFocus) SetFocus(GetDlgItem(d, kSecond));
      return c.result;
    });
    short focus = 0;
    // The focus is read inside a step because the controls are gone when Box returns. The 5 given
    // to End comes back as the result of Box.
    EXPECT_EQ(Box(1, {[&](Session&) { focus = GetDlgCtrlID(GetFocus()); }, End(5)}), 5);
    EXPECT_EQ(firstTabStop, kFirst) << "wParam is the first tab stop";
    EXPECT_EQ(focus, c.expected);
  }
}

TEST_F(ModalTest, DialogShowsAfterInitOrWhenTheLoopFirstIdles) {
  for (WORD id : {1, 2}) {
    SCOPED_TRACE(id == 1 ? "without WS_VISIBLE" : "with WS_VISIBLE");
    // Starts as true, so the check fails unless WM_INITDIALOG arrived and found the dialog hidden.
    bool visibleInInit = true;
    bool visibleAtFirstStep = false;
    bool activeAtFirstStep = false;
    bool focusIn = false;
    Handle([&](HWND d, UINT m, WPARAM, LPARAM) -> BOOL {
      if (m == WM_INITDIALOG) visibleInInit = IsWindowVisible(d);
      return m == WM_INITDIALOG;
    });
    Box(id, {[&](Session&) {
               visibleAtFirstStep = IsWindowVisible(dialog_);
               activeAtFirstStep = GetActiveWindow() == dialog_;
               // Read together with the activation, since activating the dialog must not move the
               // focus from the field to the dialog window itself.
               focusIn = GetFocus() == GetDlgItem(dialog_, kFirst);
             },
             End(0)});
    EXPECT_FALSE(visibleInInit);
    EXPECT_TRUE(visibleAtFirstStep);
    EXPECT_TRUE(activeAtFirstStep);
    EXPECT_TRUE(focusIn) << "activation keeps the focus on the control";
  }
}

TEST_F(ModalTest, EndDialogTakesEffectWhenTheProcedureReturns) {
  bool stillThere = false;
  std::string afterEnd;
  Handle([&](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_COMMAND && w == IDOK) {
      EndDialog(d, 42);
      // The steps after the call still run, on a dialog that still exists.
      stillThere = IsWindow(d) && IsWindowVisible(d);
      // Writing a text and reading it back shows that the controls still work after EndDialog, not
      // just that the window handle is valid.
      SetDlgItemText(d, kSecond, "after");
      char text[16];
      GetDlgItemText(d, kSecond, text, sizeof text);
      afterEnd = text;
      return TRUE;
    }
    return m == WM_INITDIALOG;
  });
  // Enter reaches the default button, whose WM_COMMAND with IDOK makes the procedure call
  // EndDialog. No End step is needed.
  short r = Box(1, {[](Session& s) { s.Press(VK_RETURN); }});
  EXPECT_EQ(r, 42);
  EXPECT_TRUE(stillThere);
  EXPECT_EQ(afterEnd, "after");
  EXPECT_FALSE(IsWindow(dialog_)) << "the dialog is destroyed when its loop ends";
}

TEST_F(ModalTest, EndDialogDuringInitNeverShowsTheDialog) {
  bool shown = false;
  Handle([&](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) EndDialog(d, 3);
    // WM_SHOWWINDOW has a nonzero wParam when a window is being shown and 0 when it is being
    // hidden.
    if (m == WM_SHOWWINDOW && w) shown = true;
    return FALSE;
  });
  // No steps are given: the dialog has to end on the EndDialog from its own initialisation.
  EXPECT_EQ(Box(1, {}), 3);
  EXPECT_FALSE(shown);
}

TEST_F(ModalTest, OwnerIsDisabledWhileTheLoopRunsAndActiveAfterwards) {
  bool enabledDuring = true;
  HWND activeDuring = 0;
  Handle([](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; });
  Box(2, {[&](Session&) {
            enabledDuring = IsWindowEnabled(host_);
            activeDuring = GetActiveWindow();
          },
          End(0)});
  EXPECT_FALSE(enabledDuring);
  // The dialog is destroyed by now, so dialog_ is used just as a value to compare with.
  EXPECT_EQ(activeDuring, dialog_);
  EXPECT_TRUE(IsWindowEnabled(host_));
  // The owner has to be enabled again for the activation to come back to it.
  EXPECT_EQ(GetActiveWindow(), host_);

  // An owner that was disabled already stays disabled.
  EnableWindow(host_, FALSE);
  Box(2, {End(0)});
  EXPECT_FALSE(IsWindowEnabled(host_));
  // Enabled again so that host_ is left as the test found it.
  EnableWindow(host_, TRUE);
}

// The message-filter hook's log and its verdicts.
struct FilterLog {
  std::vector<std::pair<short, UINT>> seen; // code, message
  UINT drop = 0;                            // a message the hook swallows
  HHOOK next = nullptr;
};
// The hook procedure has no argument for private data, so the running test publishes its log here.
FilterLog* g_filter = nullptr;

// Codes below 0 go to the next hook without being logged. For the others lParam points to the MSG
// about to be handled; 1 swallows it and 0 lets it go on to the dialog.
LRESULT CALLBACK Filter(short code, WPARAM wParam, LPARAM lParam) {
  if (code < 0) return DefHookProc(code, wParam, lParam, &g_filter->next);
  const MSG* m = reinterpret_cast<const MSG*>(lParam);
  g_filter->seen.emplace_back(code, m->message);
  return m->message == g_filter->drop ? 1 : 0;
}

TEST_F(ModalTest, FilterHookSeesEachMessageWithCodeZeroAndCanDropIt) {
  // Well above WM_USER and WM_USER + 1, which are DM_GETDEFID and DM_SETDEFID, so the test's
  // messages are not taken for the dialog's own.
  constexpr UINT kPing = WM_USER + 50;
  FilterLog log;
  // The middle one of the three messages posted below.
  log.drop = kPing + 1;
  g_filter = &log;
  log.next = SetWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(Filter));
  std::vector<UINT> delivered;
  Handle([&](HWND, UINT m, WPARAM, LPARAM) -> BOOL {
    if (m >= kPing && m < kPing + 3) delivered.push_back(m);
    return m == WM_INITDIALOG;
  });
  Box(2, {[&](Session&) {
            // Cleared so that the log starts with this step. The loop may still fetch other
            // messages later, which is why the test's own are picked out by range below.
            log.seen.clear();
            // Posted and not sent: the filter hook sees what the loop takes from the queue, while
            // a sent message goes straight to the window procedure.
            for (UINT i = 0; i < 3; ++i) PostMessage(dialog_, kPing + i, 0, 0);
          },
          End(0)});
  // Unhooked before g_filter is cleared, because Filter uses the pointer without a check.
  UnhookWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(Filter));
  g_filter = nullptr;
  std::vector<std::pair<short, UINT>> pings;
  for (auto& e : log.seen) {
    EXPECT_EQ(e.first, MSGF_DIALOGBOX) << "message " << e.second;
    if (e.second >= kPing && e.second < kPing + 3) pings.push_back(e);
  }
  // The hook saw all three, but the procedure received two: kPing + 1 was logged and then dropped.
  EXPECT_EQ(pings.size(), 3u);
  EXPECT_EQ(delivered, (std::vector<UINT>{kPing, kPing + 2})) << "the hook's 1 drops the message";
}

TEST_F(ModalTest, ProcedureResultRule) {
  bool refuse = true;
  Handle([&](HWND, UINT m, WPARAM w, LPARAM) -> BOOL {
    // wParam 0 means the window is about to lose its active look. TRUE counts as handled, so the
    // window answers 0, which refuses the change; FALSE leaves the answer to the default
    // processing.
    if (m == WM_NCACTIVATE && !w) return refuse ? TRUE : FALSE;
    if (m == WM_INITDIALOG) return TRUE;
    if (m == WM_USER + 9) return 77; // handled: the window answers 0
    return FALSE;
  });
  // None of the expected answers is -1, so a step that did not run cannot pass for an answer of 0.
  LRESULT refused = -1, passed = -1, handled = -1, defId = -1;
  HWND activeAfter = 0;
  Box(2, {[&](Session&) {
            refused = SendMessage(dialog_, WM_NCACTIVATE, 0, 0);
            handled = SendMessage(dialog_, WM_USER + 9, 0, 0);
            defId = SendMessage(dialog_, DM_GETDEFID, 0, 0); // not handled: default processing
            // Activating another window: the dialog keeps the activation.
            HWND other = CreateWindow("DialogTestHost", "Other", WS_OVERLAPPED | WS_VISIBLE, 300, 300, 100, 80, 0, 0,
                                      platform_->Instance(), nullptr);
            // Activating the other window asks the dialog to give up the activation, which the
            // procedure still refuses at this point.
            SetActiveWindow(other);
            activeAfter = GetActiveWindow();
            DestroyWindow(other);
            // Changed only after the activation has been tried, so the last message shows the
            // other branch of the procedure.
            refuse = false;
            passed = SendMessage(dialog_, WM_NCACTIVATE, 0, 0);
          },
          End(0)});
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(handled, 0);
  // The default button's id is in the low word and the DC_HASDEFID mark in the high word.
  EXPECT_EQ(defId, MAKELONG(IDOK, DC_HASDEFID));
  EXPECT_EQ(activeAfter, dialog_);
  EXPECT_NE(passed, 0) << "the default processing lets the deactivation happen";
}

TEST_F(ModalTest, QuitEndsTheLoopAndIsPostedAgain) {
  struct Case {
    const char* name;
    bool endFirst;
    short expected;
  } cases[] = {{"no EndDialog: -1", false, -1}, {"EndDialog's value wins", true, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle([](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; });
    MSG quit{};
    BOOL requeued = FALSE;
    HINSTANCE instance = module_.Instance();
    // DialogBox is called directly and not through Box, because the queue has to be examined right
    // after it returns, still inside the modal call.
    short r = RunModal(
        [&] {
          short v = DialogBox(instance, MAKEINTRESOURCE(2), host_, TestDialogProc);
          // The range lets nothing but WM_QUIT through. PM_REMOVE takes it off the queue, so it
          // cannot end the next round's loop.
          requeued = PeekMessage(&quit, 0, WM_QUIT, WM_QUIT, PM_REMOVE);
          return v;
        },
        {[&](Session&) {
          // The result is set before the quit is posted; without it the loop ends with no result
          // and gives -1.
          if (c.endFirst) EndDialog(dialog_, 9);
          PostQuitMessage(4);
        }});
    EXPECT_EQ(r, c.expected);
    EXPECT_TRUE(requeued);
    EXPECT_EQ(quit.message, WM_QUIT);
    // The exit code given to PostQuitMessage survives being taken from the queue and posted again.
    EXPECT_EQ(quit.wParam, 4);
  }
}

TEST_F(ModalTest, TimersAndOtherWindowsKeepRunning) {
  // Static, because a lambda used as a timer callback cannot capture a local. It is set to 0
  // separately, since a static keeps its value if the test is repeated.
  static int ticks;
  ticks = 0;
  // The timer belongs to no window, so its callback runs only if the dialog's loop dispatches
  // messages that are not meant for the dialog.
  UINT timer = SetTimer(0, 0, 55, [](HWND, UINT, UINT, DWORD) { ++ticks; });
  ASSERT_NE(timer, 0u);
  Handle([](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; });
  // Time moves on by one tick in each of three steps, with the loop running in between, hence at
  // least three calls of the callback.
  Box(2, {[](Session& s) { s.Ticks(1); }, [](Session& s) { s.Ticks(1); }, [](Session& s) { s.Ticks(1); }, End(0)});
  KillTimer(0, timer);
  EXPECT_GE(ticks, 3);
}

TEST_F(ModalTest, PlacementAndSizeInDialogUnits) {
  // The template font is made bold, as the 16-bit platform made it; its metrics are the base units.
  HFONT font = CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  // The base units behind every figure below. With 6 by 13, x = 30 becomes 30 * 6 / 4 = 45 pixels
  // and y = 20 becomes 20 * 13 / 8 = 32, rounded down.
  const int bx = tm.tmAveCharWidth, by = tm.tmHeight;
  ASSERT_GT(bx, 0);

  // mapped holds the template's four numbers as plain edges. MapDialogRect converts each edge by
  // itself, so right is 160 units and not 30 + 160.
  RECT window{}, client{}, mapped{30, 20, 160, 80}, item{};
  POINT origin{0, 0};
  ClientToScreen(host_, &origin);
  Handle([](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; });
  Box(2, {[&](Session&) {
            GetWindowRect(dialog_, &window);
            GetClientRect(dialog_, &client);
            MapDialogRect(dialog_, &mapped);
            GetWindowRect(GetDlgItem(dialog_, kFirst), &item);
            // The item's rectangle arrives in screen coordinates. Its corner is moved to client
            // coordinates and its size kept; the new RECT is complete before it is assigned, so
            // the old edges can still be used in it.
            POINT at{item.left, item.top};
            ScreenToClient(dialog_, &at);
            item = RECT{at.x, at.y, static_cast<short>(at.x + item.right - item.left),
                        static_cast<short>(at.y + item.bottom - item.top)};
          },
          End(0)});
  // The template's x and y count from the owner's client area and not from its window corner or
  // the screen.
  EXPECT_EQ(window.left, origin.x + 30 * bx / 4) << "x from the owner's client origin";
  EXPECT_EQ(window.top, origin.y + 20 * by / 8);
  EXPECT_EQ(client.right, 160 * bx / 4) << "cx, cy are the client area";
  EXPECT_EQ(client.bottom, 80 * by / 8);
  EXPECT_GT(window.right - window.left, client.right) << "the frame goes around it";
  EXPECT_EQ(mapped.left, 30 * bx / 4);
  EXPECT_EQ(mapped.bottom, 80 * by / 8);
  EXPECT_EQ(item.left, 50 * bx / 4);
  EXPECT_EQ(item.top, 4 * by / 8);
  EXPECT_EQ(item.right - item.left, 80 * bx / 4);
  EXPECT_EQ(item.bottom - item.top, 12 * by / 8);
}

// A dialog placed for a larger screen is moved onto the monitor, its top-left corner kept in view
// when it is larger still (one that fits stays put: PlacementAndSizeInDialogUnits).
TEST_F(ModalTest, ADialogPastTheMonitorIsMovedOntoIt) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  // In turn: past the right edge, past the bottom, past the top left, past both far edges, and too
  // large altogether. With base units of 6 by 13 the last is 900 by 650 pixels before its frame,
  // more than a 640 x 480 screen.
  const struct {
    short x, y, w, h;
  } cases[] = {{600, 20, 160, 80}, {30, 400, 160, 80}, {-200, -90, 160, 80}, {600, 400, 160, 80}, {0, 0, 600, 400}};
  WORD id = 10; // all in the module before its first use
  for (const auto& c : cases) module_.Add(id++, Template("Placed", c.x, c.y, c.w, c.h, WS_VISIBLE, {}));
  // Back to the first id, so that the second loop runs the templates in the order in which they
  // were added.
  id = 10;
  for (const auto& c : cases) {
    RECT window{};
    Handle([](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; });
    Box(id++, {[&](Session&) { GetWindowRect(dialog_, &window); }, End(0)});
    // The whole window with its frame is measured, since that is what has to fit on the monitor.
    const int w = window.right - window.left, h = window.bottom - window.top;
    ASSERT_GT(w, 0);
    EXPECT_GE(window.left, 0) << c.x << "," << c.y;
    EXPECT_GE(window.top, 0) << c.x << "," << c.y;
    // Within the monitor where it can be; else its caption's left end in view.
    EXPECT_EQ(window.right <= cx, w <= cx) << c.x << "," << c.y;
    // Both sides are truth values: the bottom edge is on the monitor exactly when the height fits,
    // so a dialog that could fit may not hang over.
    EXPECT_EQ(window.bottom <= cy, h <= cy) << c.x << "," << c.y;
    // Read as: if it is wider than the monitor, it must start at 0. A dialog that fits may start
    // anywhere from 0 on.
    EXPECT_TRUE(w <= cx || window.left == 0) << c.x << "," << c.y;
    EXPECT_TRUE(h <= cy || window.top == 0) << c.x << "," << c.y;
  }
}

TEST_F(ModalTest, ParamAndIndirectVariants) {
  LPARAM seen = 0;
  Handle([&](HWND, UINT m, WPARAM, LPARAM l) -> BOOL {
    if (m == WM_INITDIALOG) seen = l;
    return m == WM_INITDIALOG;
  });
  HINSTANCE instance = module_.Instance();
  // The extra argument 1234 arrives as lParam of WM_INITDIALOG, where the handler stores it.
  EXPECT_EQ(RunModal([&] { return DialogBoxParam(instance, MAKEINTRESOURCE(2), host_, TestDialogProc, 1234); },
                     {End(6)}),
            6);
  EXPECT_EQ(seen, 1234);

  // The indirect variant takes the template as bytes in a global memory block. GHND makes the
  // block movable, so it must be locked to get an address and is unlocked before the handle is
  // passed on.
  std::vector<std::uint8_t> bytes = plat::SerializeDialog(Simple(WS_VISIBLE));
  HGLOBAL mem = GlobalAlloc(GHND, static_cast<DWORD>(bytes.size()));
  std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
  GlobalUnlock(mem);
  EXPECT_EQ(RunModal([&] { return DialogBoxIndirect(instance, mem, host_, TestDialogProc); }, {End(8)}), 8);

  // Each variant has its own fault, and a template that cannot be read is refused.
  plat::test::FailCall("DialogBoxParam", 0);
  // Called without RunModal and without steps, since no dialog and no loop are expected here.
  EXPECT_EQ(DialogBoxParam(instance, MAKEINTRESOURCE(2), host_, TestDialogProc, 1), -1);
  plat::test::ClearFaults();
  plat::test::FailCall("DialogBoxIndirect", 0);
  EXPECT_EQ(DialogBoxIndirect(instance, mem, host_, TestDialogProc), -1);
  plat::test::ClearFaults();
  // The fault is meant for the lock that DialogBoxIndirect takes on the template. It has to be
  // cleared before the test locks the block itself further down.
  plat::test::FailCall("GlobalLock", 0);
  EXPECT_EQ(DialogBoxIndirect(instance, mem, host_, TestDialogProc), -1);
  plat::test::ClearFaults();
  std::memset(GlobalLock(mem), 0xFF, bytes.size()); // an item count that runs past the block
  GlobalUnlock(mem);
  EXPECT_EQ(DialogBoxIndirect(instance, mem, host_, TestDialogProc), -1);
  // Freed after the last call, since all the calls above share this one block.
  GlobalFree(mem);
}

TEST_F(ModalTest, FailuresGiveMinusOneAndLeaveNothing) {
  // nth picks which call fails. For CreateWindowEx the first makes the dialog and the third its
  // second control, so by then the dialog and one control exist and have to be removed again.
  struct Case {
    const char* name;
    const char* call;
    int nth;
  } cases[] = {
      {"DialogBox refused", "DialogBox", 0},
      {"the dialog window cannot be made", "CreateWindowEx", 1},
      {"a control cannot be made", "CreateWindowEx", 3},
      {"the template's font cannot be made", "CreateFont", 0},
      {"the template cannot be loaded", "LoadResource", 0},
      {"no DC to measure the font with", "CreateCompatibleDC", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HINSTANCE instance = module_.Instance();
    // Taken after the instance has been obtained, so nothing that fetching it may set up is
    // counted as left behind by the dialog.
    plat::Census before = plat::TakeCensus();
    int inits = 0;
    // Counts the WM_INITDIALOG messages. The comma expression adds one and then yields TRUE.
    Handle([&](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG ? (++inits, TRUE) : FALSE; });
    plat::test::FailCall(c.call, c.nth);
    // End(0) is there in case a dialog does come up: it would be closed with 0, and the check for
    // -1 would fail without the test waiting in the loop.
    short r = RunModal([&] { return DialogBox(instance, MAKEINTRESOURCE(1), host_, TestDialogProc); }, {End(0)});
    plat::test::ClearFaults();
    EXPECT_EQ(r, -1);
    // The procedure hears nothing of a dialog that is only partly built: every failure comes
    // before WM_INITDIALOG.
    EXPECT_EQ(inits, 0);
    EXPECT_TRUE(IsWindowEnabled(host_));
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before));
  }
  HINSTANCE instance = module_.Instance();
  EXPECT_EQ(RunModal([&] { return DialogBox(instance, MAKEINTRESOURCE(77), host_, TestDialogProc); }, {}), -1)
      << "no such template";
  EXPECT_EQ(RunModal([&] { return DialogBox(instance, MAKEINTRESOURCE(1), 0x7FF0, TestDialogProc); }, {}), -1)
      << "an owner that is no window";
}

} // namespace
} // namespace dlgtest
