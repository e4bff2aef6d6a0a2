// Message boxes: the button each type offers and the value each key or click returns, Escape, the
// icon and the text with its line feeds, centring, the owner disabled meanwhile, the message-box
// filter code, and the failures.
#include <string>

#include "tests/dialogs_fixture.h"

namespace dlgtest {
namespace {

// Show runs MessageBox as a modal call while the given steps press keys or click, and hands back
// the value the box returned. A step finds the box through GetActiveWindow, since MessageBox
// itself does not return until the box has closed. Anything to be checked about the window is
// therefore copied out from within a step. The filter test reaches its log through a global, which
// is set before the hook goes in and cleared after it comes out.
class MessageBoxTest : public DialogTest {
protected:
  // An owner of 0 stands for host_ here, so a box with no owner at all has to call RunModal
  // itself, as WithoutOwner does.
  short Show(UINT type, std::vector<Step> steps, const char* text = "Text", HWND owner = 0) {
    HWND o = owner ? owner : host_;
    return RunModal([=] { return MessageBox(o, text, "Caption", type); }, std::move(steps));
  }
  // The key is held by value, so the step stays valid after this call has returned.
  static Step Press(BYTE vk) {
    return [vk](Session& s) { s.Press(vk); };
  }
};

TEST_F(MessageBoxTest, ReturnValuesByKey) {
  // 0x0100 makes the second button the default, so Enter gives IDNO there. Yes/No has no Cancel:
  // Escape leaves the box up, and the following 'N' is what answers it. Letters pick a button
  // without Alt.
  struct Case {
    const char* name;
    UINT type;
    std::vector<BYTE> keys; // one step each
    short expected;
  } cases[] = {
      {"OK: Enter", MB_OK, {VK_RETURN}, IDOK},
      {"OK alone: Escape is OK", MB_OK, {VK_ESCAPE}, IDOK},
      {"OK/Cancel: Enter", MB_OKCANCEL, {VK_RETURN}, IDOK},
      {"OK/Cancel: Escape", MB_OKCANCEL, {VK_ESCAPE}, IDCANCEL},
      {"OK/Cancel: Tab then Enter", MB_OKCANCEL, {VK_TAB, VK_RETURN}, IDCANCEL},
      {"Yes/No: Enter", MB_YESNO, {VK_RETURN}, IDYES},
      {"Yes/No: Escape does nothing", MB_YESNO, {VK_ESCAPE, 'N'}, IDNO},
      {"Yes/No/Cancel, second default", MB_YESNOCANCEL | 0x0100, {VK_RETURN}, IDNO},
      {"Yes/No/Cancel: Escape", MB_YESNOCANCEL, {VK_ESCAPE}, IDCANCEL},
      {"Retry/Cancel: R", MB_RETRYCANCEL, {'R'}, IDRETRY},
      {"Abort/Retry/Ignore: I", MB_ABORTRETRYIGNORE, {'I'}, IDIGNORE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps;
    for (BYTE k : c.keys) steps.push_back(Press(k));
    // The icon bits are added to every type, which also shows that they do not disturb the choice
    // of buttons.
    EXPECT_EQ(Show(c.type | MB_ICONQUESTION, steps), c.expected);
  }
}

TEST_F(MessageBoxTest, ClickOnAButtonReturnsItsId) {
  short r = Show(MB_YESNO, {[](Session& s) {
                   HWND box = GetActiveWindow();
                   RECT no;
                   GetWindowRect(GetDlgItem(box, IDNO), &no);
                   s.ClickAt(static_cast<short>((no.left + no.right) / 2), static_cast<short>((no.top + no.bottom) / 2));
                 }});
  EXPECT_EQ(r, IDNO);
}

TEST_F(MessageBoxTest, LayoutIconTextAndOwner) {
  // Filled in by the step, because the box and its controls no longer exist once Show has
  // returned.
  RECT box{}, text{}, yes{}, no{};
  HICON icon = 0;
  std::string caption;
  bool ownerEnabled = true;
  int lineHeight = 0;
  Show(MB_YESNO | MB_ICONHAND, {[&](Session& s) {
         HWND b = GetActiveWindow();
         GetWindowRect(b, &box);
         char title[32];
         GetWindowText(b, title, sizeof title);
         caption = title;
         ownerEnabled = IsWindowEnabled(host_);
         // Walks the box's children: a nonzero answer to STM_GETICON marks the icon control, and
         // the id -1 marks the text.
         for (HWND c = GetWindow(b, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
           if (HICON i = static_cast<HICON>(SendMessage(c, STM_GETICON, 0, 0))) icon = i;
           if (GetDlgCtrlID(c) == -1) GetWindowRect(c, &text);
         }
         GetWindowRect(GetDlgItem(b, IDYES), &yes);
         GetWindowRect(GetDlgItem(b, IDNO), &no);
         HDC dc = GetDC(b);
         TEXTMETRIC tm{};
         GetTextMetrics(dc, &tm);
         ReleaseDC(b, dc);
         lineHeight = tm.tmHeight;
         SavePng("dialogs_messagebox", s);
         s.Press(VK_RETURN);
       }},
       "First line\n\nThird line after an empty one");
  EXPECT_EQ(caption, "Caption");
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(host_));
  EXPECT_EQ(icon, LoadIcon(0, IDI_HAND));
  EXPECT_GE(text.bottom - text.top, 3 * lineHeight) << "three lines, the middle one empty";
  EXPECT_LT(text.bottom - text.top, 4 * lineHeight);
  // 320, 240 is the middle of a 640 x 480 screen. The tolerance of 1 allows for halving an odd
  // sum.
  EXPECT_NEAR((box.left + box.right) / 2, 320, 1) << "centred on the screen";
  EXPECT_NEAR((box.top + box.bottom) / 2, 240, 1);
  EXPECT_EQ(yes.top, no.top);
  EXPECT_LT(yes.right, no.left);
}

struct FilterCodes {
  std::vector<short> codes;
  HHOOK next = nullptr;
};
// The hook is a plain function that receives no pointer of its own, so it finds its log here.
FilterCodes* g_codes = nullptr;
// Negative codes are handed on to the next hook without being logged. For the others 0 lets the
// message through, so the box still answers Enter.
LRESULT CALLBACK Filter(short code, WPARAM wParam, LPARAM lParam) {
  if (code < 0) return DefHookProc(code, wParam, lParam, &g_codes->next);
  g_codes->codes.push_back(code);
  return 0;
}

TEST_F(MessageBoxTest, LoopUsesTheMessageBoxFilterCode) {
  FilterCodes codes;
  g_codes = &codes;
  codes.next = SetWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(Filter));
  Show(MB_OK, {Press(VK_RETURN)});
  // The hook is removed before g_codes is cleared, because Filter uses the pointer without
  // checking it.
  UnhookWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(Filter));
  g_codes = nullptr;
  // Checked first, since the loop below would pass on an empty list without testing anything.
  ASSERT_FALSE(codes.codes.empty());
  for (short c : codes.codes) EXPECT_EQ(c, MSGF_MESSAGEBOX);
}

TEST_F(MessageBoxTest, Failures) {
  plat::test::FailCall("MessageBox", 0);
  // No steps are given, since no box is expected to come up.
  EXPECT_EQ(Show(MB_OK, {}), 0);
  plat::test::ClearFaults();
  plat::test::FailCall("CreateWindowEx", 2); // a control of the box
  EXPECT_EQ(Show(MB_OK, {}), 0);
  plat::test::ClearFaults();
  EXPECT_EQ(Show(0x000E, {}), 0) << "no such button set";
  EXPECT_EQ(Show(MB_OK, {}, "x", 0x7FF0), 0) << "an owner that is no window";
  // Checked after all the failures, including the one partway through building the box: none may
  // leave the owner disabled.
  EXPECT_TRUE(IsWindowEnabled(host_));
}

TEST_F(MessageBoxTest, WithoutOwner) {
  // Starts as false, so the check at the end passes only if the step ran and found host_ enabled.
  bool hostEnabled = false;
  short r = RunModal([] { return MessageBox(0, "No owner", nullptr, MB_OKCANCEL); }, {[&](Session& s) {
                       hostEnabled = IsWindowEnabled(host_);
                       char title[16];
                       GetWindowText(GetActiveWindow(), title, sizeof title);
                       EXPECT_STREQ(title, "Error") << "the caption when none is given";
                       s.Press(VK_ESCAPE);
                     }});
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_TRUE(hostEnabled);
}

} // namespace
} // namespace dlgtest
