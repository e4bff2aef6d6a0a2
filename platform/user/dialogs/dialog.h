// Dialog: what the dialog manager keeps for one dialog window: its procedure and creation value,
// its font and base units, its default push-button id, the control that had the focus when it was
// last deactivated, and whether EndDialog was called (and with what). DefDlgProc finds it by the
// window's handle; it goes with the window at WM_NCDESTROY and releases the font it made.
#pragma once

#include <optional>

#include "platform/kernel/dialog_template.h"
#include "platform/win16.h"

namespace plat::dialogs {

class Dialog {
public:
  Dialog(DLGPROC proc, LPARAM init) : proc_(proc), init_(init) {}
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  DLGPROC Proc() const { return proc_; }
  LPARAM InitParam() const { return init_; }

  // The font made from the template (owned), or none for the system font.
  HFONT Font() const { return font_; }
  void OwnFont(HFONT font) { font_ = font; }
  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }
  void SetBaseUnits(int x, int y) { baseX_ = x, baseY_ = y; }

  std::optional<WORD> DefaultId() const { return defId_; }
  void SetDefaultId(WORD id) { defId_ = id; }

  HWND SavedFocus() const { return focus_; }
  void SaveFocus(HWND control) { focus_ = control; }

  bool Ended() const { return ended_; }
  short Result() const { return result_; }
  void End(short result) { ended_ = true, result_ = result; }

private:
  DLGPROC proc_;
  LPARAM init_;
  HFONT font_ = 0;
  int baseX_ = 8, baseY_ = 16;
  std::optional<WORD> defId_;
  HWND focus_ = 0;
  bool ended_ = false;
  short result_ = 0;
};

// The dialog record of `window`, or none when it is no dialog (or has gone).
Dialog* FindDialog(HWND window);

// Makes a dialog from `tmpl`: the window, its controls, WM_SETFONT, WM_INITDIALOG and its focus
// rule, and shows it when the template says WS_VISIBLE. Returns none on any failure (nothing is
// left behind then).
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& tmpl, HWND owner, DLGPROC proc, LPARAM init);

// Runs the modal loop of `dialog` (owned by `owner`) with message-filter code `filterCode`, then
// destroys the dialog and gives the owner back its state; returns the EndDialog value, or -1 when
// the loop ended without one.
short RunModal(HWND dialog, HWND owner, short filterCode);

// Gives `control` the focus as the dialog manager does (an edit's whole text selected) and
// remembers it as the dialog's focus control.
void SetDialogFocus(HWND dialog, HWND control);

// A control of the platform's classes got the focus: the dialog's default push button follows
// (a focused push button shows as the default one; elsewhere the dialog's default id does).
void NoteControlFocus(HWND control);

// The WM_GETDLGCODE answer of `control`.
UINT DialogCodeOf(HWND control, const MSG* msg = nullptr);

// Sends WM_COMMAND (id, MAKELONG(control, code)) to the control's parent, as controls notify.
void NotifyParent(HWND control, WORD code);

// Style bits.
inline LONG StyleOf(HWND window) { return GetWindowLong(window, GWL_STYLE); }
inline bool StyleVisible(HWND window) { return (StyleOf(window) & WS_VISIBLE) != 0; }
inline bool StyleEnabled(HWND window) { return (StyleOf(window) & WS_DISABLED) == 0; }

} // namespace plat::dialogs
