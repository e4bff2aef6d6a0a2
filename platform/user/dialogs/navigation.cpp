// Moving about a dialog: the tab and group order, and IsDialogMessage (Tab, arrows, Enter, Escape
// and mnemonics).
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/user/dialogs/controls.h"
#include "platform/user/dialogs/dialog.h"
#include "platform/user/dialogs/look.h"
#include "platform/user/dialogs/mnemonic.h"

namespace plat::dialogs {

namespace {

std::vector<HWND> Children(HWND dialog) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

// A control that can take part: shown and enabled by its own style (the dialog itself may still
// be hidden while it initialises).
bool Usable(HWND c) { return StyleVisible(c) && StyleEnabled(c); }

int IndexOf(const std::vector<HWND>& list, HWND c) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == c) return static_cast<int>(i);
  return -1;
}

bool ShiftDown() { return GetKeyState(VK_SHIFT) < 0; }

// Sends WM_COMMAND for `id` as a click of the button `button` (none when there is no such
// control) unless that button is disabled.
void Command(HWND dialog, WORD id, HWND button) {
  if (button && !IsWindowEnabled(button)) {
    MessageBeep(0);
    return;
  }
  SendMessage(dialog, WM_COMMAND, id, MAKELPARAM(button, BN_CLICKED));
}

void PressEnter(HWND dialog, HWND focus) {
  if (focus && GetParent(focus) == dialog && (DialogCodeOf(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    Command(dialog, GetWindowWord(focus, GWW_ID), focus);
    return;
  }
  LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
  WORD id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : static_cast<WORD>(IDOK);
  Command(dialog, id, GetDlgItem(dialog, static_cast<short>(id)));
}

// The control whose '&' mnemonic is `ch`, searched from the one after `focus` round to it. Text
// without an '&' has no mnemonic.
HWND FindMnemonic(HWND dialog, char ch, HWND focus) {
  std::vector<HWND> all = Children(dialog);
  const int start = IndexOf(all, focus);
  for (std::size_t n = 1; n <= all.size(); ++n) {
    HWND c = all[(static_cast<std::size_t>(start + 1) + n - 1) % all.size()];
    if (!Usable(c)) continue;
    UINT code = DialogCodeOf(c);
    const bool isStatic = (code & DLGC_STATIC) != 0;
    const bool isButton = (code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
    if (IsStaticControl(c) ? !StaticHasMnemonic(c) : !isStatic && !isButton) continue;
    if (SameMnemonic(MnemonicOf(look::WindowText(c)), ch)) return c;
  }
  return 0;
}

// Acts on the mnemonic `ch`; false when no usable control has it.
bool Mnemonic(HWND dialog, char ch, HWND focus) {
  HWND c = FindMnemonic(dialog, ch, focus);
  if (!c) return false;
  UINT code = DialogCodeOf(c);
  if (code & DLGC_STATIC) {
    // A label (or a group box) hands its mnemonic on to the control after it.
    if (HWND next = GetNextDlgTabItem(dialog, c, FALSE)) SetDialogFocus(dialog, next);
  } else if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
    ClickButton(c);
  } else {
    SetDialogFocus(dialog, c);
    ClickButton(c);
  }
  return true;
}

} // namespace

} // namespace plat::dialogs

using namespace plat::dialogs;

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  plat::Trace("GetNextDlgTabItem", {dialog, control, previous});
  if (!IsWindow(dialog)) return 0;
  std::vector<HWND> all = Children(dialog);
  const int n = static_cast<int>(all.size());
  if (n == 0) return 0;
  int at = control ? IndexOf(all, control) : -1;
  if (control && at < 0) return 0; // not one of this dialog's controls
  for (int step = 1; step <= n; ++step) {
    int i = at < 0 ? (previous ? n - step : step - 1) : ((at + (previous ? -step : step)) % n + n) % n;
    HWND c = all[static_cast<std::size_t>(i)];
    if ((StyleOf(c) & WS_TABSTOP) && Usable(c)) return c;
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  plat::Trace("GetNextDlgGroupItem", {dialog, control, previous});
  if (!IsWindow(dialog)) return 0;
  std::vector<HWND> all = Children(dialog);
  int at = IndexOf(all, control);
  if (at < 0) return 0;
  // The group runs from the nearest WS_GROUP control at or before `control` to the next one.
  int first = at;
  while (first > 0 && !(StyleOf(all[static_cast<std::size_t>(first)]) & WS_GROUP)) --first;
  int last = at;
  while (last + 1 < static_cast<int>(all.size()) && !(StyleOf(all[static_cast<std::size_t>(last + 1)]) & WS_GROUP))
    ++last;
  const int size = last - first + 1;
  for (int step = 1; step < size; ++step) {
    int i = first + (((at - first) + (previous ? -step : step)) % size + size) % size;
    HWND c = all[static_cast<std::size_t>(i)];
    if (Usable(c)) return c;
  }
  return control;
}

BOOL IsDialogMessage(HWND dialog, LPMSG msg) {
  plat::Trace("IsDialogMessage", {dialog, msg ? msg->message : 0, msg ? msg->wParam : 0});
  if (!msg || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;

  HWND focus = GetFocus();
  if (focus && focus != dialog && !IsChild(dialog, focus)) focus = 0;
  UINT code = msg->hwnd ? DialogCodeOf(msg->hwnd, msg) : 0;

  switch (msg->message) {
  case WM_KEYDOWN:
    if (code & DLGC_WANTMESSAGE) break;
    switch (msg->wParam) {
    case VK_TAB:
      if (code & DLGC_WANTTAB) break;
      if (HWND next = GetNextDlgTabItem(dialog, focus == dialog ? 0 : focus, ShiftDown())) SetDialogFocus(dialog, next);
      return TRUE;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      if (code & DLGC_WANTARROWS) break;
      if (!focus || focus == dialog) return TRUE;
      bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
      HWND next = GetNextDlgGroupItem(dialog, focus, back);
      if (next && next != focus) {
        SetDialogFocus(dialog, next);
        if (DialogCodeOf(next) & DLGC_RADIOBUTTON) ClickButton(next);
      }
      return TRUE;
    }
    case VK_RETURN: PressEnter(dialog, focus); return TRUE;
    case VK_ESCAPE: Command(dialog, IDCANCEL, GetDlgItem(dialog, IDCANCEL)); return TRUE;
    default: break;
    }
    break;
  case WM_CHAR:
    // A plain letter is a mnemonic when the focus control does not take characters.
    if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) break;
    if (msg->wParam > ' ' && Mnemonic(dialog, static_cast<char>(msg->wParam), focus)) return TRUE;
    break;
  case WM_SYSCHAR:
    if (msg->wParam > ' ' && Mnemonic(dialog, static_cast<char>(msg->wParam), focus)) return TRUE;
    break;
  default: break;
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}
