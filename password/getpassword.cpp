// The check before the saver closes: the enter-password dialog over the running saver, and the
// incorrect-password box.
#include "password/password.h"
#include "resources/zub.h"

// Decides whether the saver may close. VerifyPasswordToClose allows it at once when protection is
// off; otherwise it runs the password dialog, where CheckPassword encodes the typed text and
// compares it with the stored form. A wrong password brings up the second box and then ends the
// dialog with a refusal. The globals link the two dialogs: they let activation pass between them
// and carry the count that sets the box's pause.
WORD InvalidBoxShowing;
WORD InvalidBoxDone;
// Outlives the dialog, which closes after one wrong try; only a correct password resets it.
WORD WrongInARow;
DWORD InvalidBoxShown;
DWORD InvalidBoxPause;

// Milliseconds: 0 up to the third wrong try, 1000 for the fourth, 2000 for the fifth, 32000 for
// the ninth. The tenth would be 64000 and is cut to 60000; the loop stops there, so the doubling
// cannot overflow.
DWORD InvalidBoxPauseFor(WORD wrongInARow) {
  if (wrongInARow <= 3) return 0;
  DWORD pause = 1000;
  for (WORD n = 4; n < wrongInARow && pause < 60000; ++n) pause *= 2;
  return pause < 60000 ? pause : 60000;
}

namespace {

// The incorrect-password box's pause: OK is greyed while the box ignores input, and this timer
// gives it back when the pause is over.
constexpr UINT kPauseTimer = 1;

void CancelSteps(HWND dialog) {
  // TRUE restores the standard system menu, undoing the greyed Close from InitGetPassword.
  GetSystemMenu(dialog, TRUE);
  EndDialog(dialog, 0);
}

void InitGetPassword(HWND dialog) {
  SendDlgItemMessage(dialog, IDC_ALERT_ICON, STM_SETICON, HANDLE_WPARAM(LoadIcon(0, IDI_EXCLAMATION)), 0);
  SetWindowText(dialog, SaverName);
  RECT r;
  GetWindowRect(dialog, &r);
  short x = static_cast<short>(GetSystemMetrics(SM_CXSCREEN) / 2 + static_cast<short>(r.left - r.right) / 2);
  short y = static_cast<short>(GetSystemMetrics(SM_CYSCREEN) / 2 + static_cast<short>(r.top - r.bottom) / 2);
  MoveWindow(dialog, x, y, static_cast<short>(r.right - r.left), static_cast<short>(r.bottom - r.top), FALSE);
  PostMessage(GetDlgItem(dialog, IDC_PASSWORD), EM_LIMITTEXT, 20, 0);
  ShowWindow(dialog, SW_SHOWNORMAL);
  EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
}

BOOL CheckPassword(HWND dialog) {
  char typed[21];
  char stored[21];
  GetDlgItemText(dialog, IDC_PASSWORD, typed, sizeof typed);
  GetPrivateProfileString(SharedSection, PasswordKey, "", stored, sizeof stored, SettingsFile);
  EncodePassword(typed);
  // The count goes on where it was when this process started again under the lock.
  if (GetWrongPasswordCount() > WrongInARow) WrongInARow = GetWrongPasswordCount();
  if (lstrcmpi(stored, typed) == 0) {
    WrongInARow = 0;
    SetWrongPasswordCount(0);
    EndDialog(dialog, 1);
    return 1;
  }
  if (WrongInARow < 0xFFFF) ++WrongInARow;
  SetWrongPasswordCount(WrongInARow);
  InvalidBoxShowing = 1;
  HINSTANCE instance = GetWindowInstance(dialog);
  FARPROC box = MakeProcInstance(reinterpret_cast<FARPROC>(DLGINVALIDPASSWORD), instance);
  if (box) {
    DialogBox(instance, MAKEINTRESOURCE(IDD_INVALID_PASSWORD), dialog, reinterpret_cast<DLGPROC>(box));
    FreeProcInstance(box);
  }
  InvalidBoxShowing = 0;
  CancelSteps(dialog);
  return 0;
}

} // namespace

BOOL VerifyPasswordToClose(HWND window) {
  HINSTANCE instance = GetWindowInstance(window);
  if (GetPrivateProfileInt(ProfileSection, ProtectedKey, 0, SettingsFile) == 0) return 1;
  FARPROC dialogProc = MakeProcInstance(reinterpret_cast<FARPROC>(DLGGETPASSWORD), instance);
  if (!dialogProc) return 0;
  short r = DialogBox(instance, MAKEINTRESOURCE(IDD_GET_PASSWORD), window, reinterpret_cast<DLGPROC>(dialogProc));
  FreeProcInstance(dialogProc);
  return r == 1 ? 1 : 0;
}

DLGRESULT CALLBACK DLGGETPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
  case WM_ACTIVATE: return !GET_WM_ACTIVATE_STATE(wParam, lParam) && !InvalidBoxShowing ? 1 : 0;
  case WM_ACTIVATEAPP:
  case WM_NCACTIVATE: return !wParam && !InvalidBoxShowing ? 1 : 0;
  case WM_INITDIALOG: InitGetPassword(dialog); return 1;
  case WM_COMMAND:
    if (GET_WM_COMMAND_ID(wParam, lParam) == IDOK) return CheckPassword(dialog);
    if (GET_WM_COMMAND_ID(wParam, lParam) == IDCANCEL) CancelSteps(dialog);
    return 0;
  case WM_SYSCOMMAND:
    switch (GET_WM_SYSCOMMAND_CMD(wParam, lParam)) {
    case SC_NEXTWINDOW:
    case SC_PREVWINDOW: return InvalidBoxShowing ? 0 : HANDLE_DLGRESULT(dialog);
    case SC_CLOSE:
    case SC_TASKLIST:
    case SC_HOTKEY: return 1;
    }
    return 0;
  }
  return 0;
}

DLGRESULT CALLBACK DLGINVALIDPASSWORD(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
  case WM_NCACTIVATE: return !wParam && !InvalidBoxDone ? 1 : 0;
  case WM_INITDIALOG:
    InvalidBoxDone = 0;
    InvalidBoxShown = GetTickCount();
    InvalidBoxPause = InvalidBoxPauseFor(WrongInARow);
    SendDlgItemMessage(box, IDC_ALERT_ICON, STM_SETICON, HANDLE_WPARAM(LoadIcon(0, IDI_HAND)), 0);
    if (InvalidBoxPause && SetTimer(box, kPauseTimer, static_cast<UINT>(InvalidBoxPause), nullptr))
      EnableWindow(GetDlgItem(box, IDOK), FALSE);
    ShowWindow(box, SW_SHOWNORMAL);
    SetWindowText(box, SaverName);
    return 1;
  case WM_TIMER:
    if (wParam != kPauseTimer) return 0;
    KillTimer(box, kPauseTimer);
    EnableWindow(GetDlgItem(box, IDOK), TRUE);
    SendMessage(box, WM_NEXTDLGCTL, HANDLE_WPARAM(GetDlgItem(box, IDOK)), TRUE);
    return 1;
  case WM_COMMAND:
    // After the third wrong password in a row the box ignores every command for a while, so
    // guessing is slow.
    if (InvalidBoxPause && GetTickCount() - InvalidBoxShown < InvalidBoxPause) return 1;
    InvalidBoxDone = 1;
    EndDialog(box, 1);
    return 1;
  case WM_SYSCOMMAND:
    switch (GET_WM_SYSCOMMAND_CMD(wParam, lParam)) {
    case SC_NEXTWINDOW:
    case SC_PREVWINDOW: return HANDLE_DLGRESULT(box);
    case SC_TASKLIST:
    case SC_HOTKEY: return 1;
    }
    return 0;
  }
  return 0;
}
