// The dialog manager's core: the dialog records, DefDlgProc (the dialog procedure's result rule and
// the default dialog processing), and making a dialog from its template.
#include "platform/user/dialogs/dialog.h"

#include <algorithm>
#include <vector>

#include "platform/core/backend.h"
#include "platform/core/object.h"
#include "platform/core/refuse.h"
#include "platform/user/dialogs/dialogs_state.h"
#include "platform/user/user.h"
#include "platform/user/dialogs/look.h"
#include "platform/user/dialogs/system_classes.h"

namespace plat::dialogs {

namespace {

WindowTable<Dialog>& DialogRecords() { return Dialogs().dialogs; }

// Messages whose answer is the dialog procedure's own result; for every other message a nonzero
// result only means "handled" and the window answers 0.
bool ResultIsValue(UINT message) {
  switch (message) {
  case WM_INITDIALOG:
  case WM_CTLCOLOR:
  case 0x002E: // WM_VKEYTOITEM
  case 0x002F: // WM_CHARTOITEM
  case 0x0037: // WM_QUERYDRAGICON
  case 0x0039: // WM_COMPAREITEM
    return true;
  default: return false;
  }
}

bool IsPushCode(UINT code) { return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0; }

// The push button that shows as the default one: the focused push button when there is one,
// otherwise the one the dialog's default id names.
void RefreshDefaultLook(HWND dialog, HWND focus) {
  Dialog* d = FindDialog(dialog);
  if (!d) return;
  HWND shown = 0;
  if (focus && GetParent(focus) == dialog && IsPushCode(DialogCodeOf(focus))) {
    shown = focus;
  } else if (d->DefaultId()) {
    HWND def = GetDlgItem(dialog, static_cast<short>(*d->DefaultId()));
    if (def && IsPushCode(DialogCodeOf(def))) shown = def;
  }
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    UINT code = DialogCodeOf(c);
    if ((code & DLGC_DEFPUSHBUTTON) && c != shown) SendMessage(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    if ((code & DLGC_UNDEFPUSHBUTTON) && c == shown) SendMessage(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  }
}

// The control to give the focus back to when the dialog is activated or focused.
HWND FocusToRestore(HWND dialog, Dialog& d) {
  HWND saved = d.SavedFocus();
  if (saved && IsWindow(saved) && IsChild(dialog, saved) && StyleEnabled(saved) && StyleVisible(saved)) return saved;
  return GetNextDlgTabItem(dialog, 0, FALSE);
}

void RestoreFocus(HWND dialog, Dialog& d) {
  HWND target = FocusToRestore(dialog, d);
  if (target) SetFocus(target);
}

// Activated: the control that had the focus gets it back; a dialog without one keeps the focus
// itself, so that its keys (Escape, Enter) still reach it.
void RestoreFocusOnActivation(HWND dialog, Dialog& d) {
  HWND target = FocusToRestore(dialog, d);
  SetFocus(target ? target : dialog);
}

LRESULT DefaultProcessing(HWND dialog, Dialog& d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_ERASEBKGND: {
    RECT r;
    GetClientRect(dialog, &r);
    look::Fill(static_cast<HDC>(wParam), r, look::kWindow);
    return 1;
  }
  case WM_CLOSE: {
    // Closing a dialog is its Cancel; a dialog never destroys itself on WM_CLOSE.
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    if (cancel && !IsWindowEnabled(cancel)) {
      MessageBeep(0);
      return 0;
    }
    PostMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(cancel, BN_CLICKED));
    return 0;
  }
  case WM_ACTIVATE:
    if (wParam != WA_INACTIVE) {
      RestoreFocusOnActivation(dialog, d);
    } else {
      HWND focus = GetFocus();
      if (focus && IsChild(dialog, focus)) d.SaveFocus(focus);
    }
    return 0;
  case WM_SETFOCUS: RestoreFocus(dialog, d); return 0;
  case WM_NEXTDLGCTL: {
    HWND target;
    if (LOWORD(lParam)) {
      target = static_cast<HWND>(wParam);
    } else {
      HWND focus = GetFocus();
      if (!focus || !IsChild(dialog, focus)) focus = 0;
      target = GetNextDlgTabItem(dialog, focus, wParam != 0);
    }
    if (target && IsChild(dialog, target)) SetDialogFocus(dialog, target);
    return 0;
  }
  case DM_GETDEFID: return d.DefaultId() ? MAKELONG(*d.DefaultId(), DC_HASDEFID) : 0;
  case DM_SETDEFID: {
    d.SetDefaultId(wParam);
    HWND focus = GetFocus();
    RefreshDefaultLook(dialog, focus && IsChild(dialog, focus) ? focus : 0);
    return TRUE;
  }
  default: return DefWindowProc(dialog, message, wParam, lParam);
  }
}

// Dialog units to pixels with the dialog's base units.
short ToPixelsX(int units, int baseX) { return static_cast<short>(units * baseX / 4); }
short ToPixelsY(int units, int baseY) { return static_cast<short>(units * baseY / 8); }

HFONT MakeTemplateFont(const DialogTemplate& tmpl) {
  HDC screen = CreateCompatibleDC(0);
  short dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) DeleteDC(screen);
  if (dpi <= 0) dpi = 96;
  // The 16-bit platform made every dialog font bold.
  short height = static_cast<short>(-((tmpl.pointSize * dpi + 36) / 72));
  return CreateFont(height, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH, tmpl.face.c_str());
}

bool ClassKnown(HINSTANCE instance, const std::string& name) {
  WNDCLASS wc{};
  return GetClassInfo(instance, name.c_str(), &wc) || GetClassInfo(0, name.c_str(), &wc);
}

} // namespace

Dialog::~Dialog() {
  if (font_) DeleteObject(font_);
}

Dialog* FindDialog(HWND window) { return window ? DialogRecords().Find(window) : nullptr; }

UINT DialogCodeOf(HWND control, const MSG* msg) {
  return static_cast<UINT>(SendMessage(control, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(msg)));
}

void NotifyParent(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  SendMessage(parent, WM_COMMAND, GetWindowWord(control, GWW_ID), MAKELPARAM(control, code));
}

void SetDialogFocus(HWND dialog, HWND control) {
  if (!control) return;
  if (DialogCodeOf(control) & DLGC_HASSETSEL) SendMessage(control, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  if (Dialog* d = FindDialog(dialog)) d->SaveFocus(control);
  SetFocus(control);
}

void NoteControlFocus(HWND control) {
  HWND dialog = GetParent(control);
  if (Dialog* d = FindDialog(dialog)) {
    d->SaveFocus(control);
    RefreshDefaultLook(dialog, control);
  }
}

HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& tmpl, HWND owner, DLGPROC proc, LPARAM init) {
  if (!tmpl.menu.empty()) {
    Refuse("DialogBox", "dialog menu", tmpl.menu.c_str());
    return 0;
  }
  const std::string className = tmpl.className.empty() ? std::string(kDialogClass) : tmpl.className;
  if (!ClassKnown(instance, className)) {
    Refuse("DialogBox", "dialog class", className.c_str());
    return 0;
  }
  for (const DialogItem& item : tmpl.items) {
    if (!ClassKnown(instance, item.className)) {
      const std::string what = "class of control " + std::to_string(static_cast<short>(item.id));
      Refuse("DialogBox", what.c_str(), item.className.c_str());
      return 0;
    }
  }

  auto record = std::make_unique<Dialog>(proc, init);
  HFONT font = 0;
  if (tmpl.style & DS_SETFONT) {
    font = MakeTemplateFont(tmpl);
    if (!font) return 0;
    record->OwnFont(font);
  }
  {
    HDC dc = CreateCompatibleDC(0);
    if (!dc) return 0;
    TEXTMETRIC tm = look::Metrics(dc, font);
    DeleteDC(dc);
    record->SetBaseUnits(tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8, tm.tmHeight > 0 ? tm.tmHeight : 16);
  }
  const int bx = record->BaseX(), by = record->BaseY();

  // Template x, y are relative to the owner's client area (the screen without an owner); cx, cy
  // give the client area, the frame goes around it. The screen's origin is a monitor's top-left
  // corner, so a dialog without an owner lands on that monitor, not across two.
  POINT at{ToPixelsX(tmpl.x, bx), ToPixelsY(tmpl.y, by)};
  const bool child = (tmpl.style & WS_CHILD) != 0;
  if (owner && !child && !(tmpl.style & DS_ABSALIGN)) ClientToScreen(owner, &at);
  const short clientW = ToPixelsX(tmpl.cx, bx), clientH = ToPixelsY(tmpl.cy, by);

  DWORD exStyle = (tmpl.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
  HWND ownerTop = TopLevelOf(owner);
  if (ownerTop && !child && (GetWindowLong(ownerTop, GWL_EXSTYLE) & WS_EX_TOPMOST)) exStyle |= WS_EX_TOPMOST;
  DWORD style = tmpl.style & ~static_cast<DWORD>(WS_VISIBLE);
  HWND dialog = CreateWindowEx(exStyle, className.c_str(), tmpl.caption.c_str(), style, at.x, at.y, clientW, clientH,
                               child ? owner : ownerTop, 0, instance, nullptr);
  if (!dialog) return 0; // the record and its font go with `record`
  Dialog& d = DialogRecords().Attach(dialog, std::move(record));

  RECT outer, inner;
  GetWindowRect(dialog, &outer);
  GetClientRect(dialog, &inner);
  short frameW = static_cast<short>((outer.right - outer.left) - (inner.right - inner.left));
  short frameH = static_cast<short>((outer.bottom - outer.top) - (inner.bottom - inner.top));
  if (frameW || frameH)
    MoveWindow(dialog, at.x, at.y, static_cast<short>(clientW + frameW), static_cast<short>(clientH + frameH), FALSE);
  if (!child) {
    // Placed for a larger screen (a small monitor, a large scale): moved into reach, its caption
    // first. One without an owner was placed from the origin's monitor and goes onto it; an owned
    // one stays by its owner, which may have been dragged onto another monitor, within the screen.
    Backend* b = CurrentBackend();
    const Rect area = ownerTop && b ? b->ScreenRect()
                                    : Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    GetWindowRect(dialog, &outer);
    const int w = outer.right - outer.left, h = outer.bottom - outer.top;
    const int x = std::max(area.left, std::min<int>(outer.left, area.right - w));
    const int y = std::max(area.top, std::min<int>(outer.top, area.bottom - h));
    if (x != outer.left || y != outer.top)
      MoveWindow(dialog, static_cast<short>(x), static_cast<short>(y), static_cast<short>(w), static_cast<short>(h),
                 FALSE);
  }

  std::vector<HWND> controls;
  for (const DialogItem& item : tmpl.items) {
    HWND c = CreateWindowEx(0, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, ToPixelsX(item.x, bx),
                            ToPixelsY(item.y, by), ToPixelsX(item.cx, bx), ToPixelsY(item.cy, by), dialog,
                            static_cast<HMENU>(item.id), instance, nullptr);
    if (!c) {
      DestroyWindow(dialog);
      return 0;
    }
    controls.push_back(c);
    if (item.className == kButtonClass && (item.style & 0x0F) == BS_DEFPUSHBUTTON && !d.DefaultId())
      d.SetDefaultId(item.id);
  }
  for (HWND c : controls) SendMessage(c, WM_SETFONT, font, FALSE);
  if (font) SendMessage(dialog, WM_SETFONT, font, FALSE);

  HWND first = GetNextDlgTabItem(dialog, 0, FALSE);
  LRESULT r = SendMessage(dialog, WM_INITDIALOG, first, init);
  if (!IsWindow(dialog) || !FindDialog(dialog)) return 0;
  if (r && first) {
    SetDialogFocus(dialog, first);
  } else {
    HWND focus = GetFocus();
    if (focus && IsChild(dialog, focus)) FindDialog(dialog)->SaveFocus(focus);
  }
  if (tmpl.style & WS_VISIBLE) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

} // namespace plat::dialogs

using namespace plat::dialogs;

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  plat::Trace("DefDlgProc", {dialog, message, wParam, static_cast<long long>(lParam)});
  Dialog* d = FindDialog(dialog);
  if (!d) return IsWindow(dialog) ? DefWindowProc(dialog, message, wParam, lParam) : 0;
  if (message == WM_NCDESTROY) {
    // The record goes whatever the procedure answers.
    if (DLGPROC proc = d->Proc()) proc(dialog, message, wParam, lParam);
    LRESULT r = DefWindowProc(dialog, message, wParam, lParam);
    DialogRecords().Detach(dialog);
    return r;
  }
  if (DLGPROC proc = d->Proc()) {
    BOOL r = proc(dialog, message, wParam, lParam);
    if (r) return ResultIsValue(message) ? static_cast<LRESULT>(r) : 0;
    d = FindDialog(dialog); // the procedure may have destroyed the dialog
    if (!d) return IsWindow(dialog) ? DefWindowProc(dialog, message, wParam, lParam) : 0;
  }
  return DefaultProcessing(dialog, *d, message, wParam, lParam);
}

void EndDialog(HWND dialog, short result) {
  plat::Trace("EndDialog", {dialog, result});
  if (Dialog* d = FindDialog(dialog)) d->End(result);
}
