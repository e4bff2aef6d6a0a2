// The change-password dialog: the only place that stores a password. Set mode when none is stored,
// change mode (old password first) otherwise.
#include "lifecycle/globals.h"
#include "lifecycle/lifecycle.h"
#include "password/password.h"
#include "shell/exports.h"

char StoredPassword[21];
WORD HelpStarted;

namespace {

HWND OldField, NewField, RetypeField, OkButton, OldLabel, NewLabel, RetypeLabel;

void EnableNewFields(BOOL enable) {
  EnableWindow(NewField, enable);
  EnableWindow(NewLabel, enable);
  EnableWindow(RetypeField, enable);
  EnableWindow(RetypeLabel, enable);
}

void Initialise(HWND dialog) {
  OldField = GetDlgItem(dialog, 104);
  NewField = GetDlgItem(dialog, 105);
  RetypeField = GetDlgItem(dialog, 106);
  OkButton = GetDlgItem(dialog, IDOK);
  OldLabel = GetDlgItem(dialog, 100);
  NewLabel = GetDlgItem(dialog, 101);
  RetypeLabel = GetDlgItem(dialog, 102);
  PostMessage(OldField, EM_LIMITTEXT, 20, 0);
  PostMessage(NewField, EM_LIMITTEXT, 20, 0);
  PostMessage(RetypeField, EM_LIMITTEXT, 20, 0);
  GetPrivateProfileString(SharedSection, PasswordKey, "", StoredPassword, sizeof StoredPassword, SettingsFile);
  if (StoredPassword[0]) {
    EnableNewFields(FALSE);
    SetFocus(OldField);
  } else {
    EnableWindow(OldField, FALSE);
    EnableWindow(OldLabel, FALSE);
    SendMessage(dialog, DM_SETDEFID, IDCANCEL, 0);
    EnableWindow(OkButton, FALSE);
    SetFocus(NewField);
  }
}

void QuitHelp(HWND dialog) {
  if (HelpStarted) WinHelp(dialog, HelpFile, HELP_QUIT, 0);
}

void RequestHelp(HWND dialog) {
  HelpStarted = WinHelp(dialog, HelpFile, HELP_CONTEXT, 9000);
  if (!HelpStarted) MessageBox(dialog, NoHelpMemoryText, SaverName, MB_OK);
}

BOOL Change(HWND dialog) {
  char oldPassword[21], newPassword[21], retyped[21];
  GetDlgItemText(dialog, 104, oldPassword, sizeof oldPassword);
  EncodePassword(oldPassword);
  GetDlgItemText(dialog, 105, newPassword, sizeof newPassword);
  GetDlgItemText(dialog, 106, retyped, sizeof retyped);

  if (StoredPassword[0] && lstrcmpi(oldPassword, StoredPassword) != 0) {
    MessageBox(dialog, WrongOldPasswordText, ChangePasswordCaption, MB_OK | MB_ICONHAND);
    SetDlgItemText(dialog, 105, "");
    SetDlgItemText(dialog, 106, "");
    SetDlgItemText(dialog, 104, "");
    SetFocus(OldField);
    return 0;
  }
  if (lstrcmpi(newPassword, retyped) != 0) {
    MessageBox(dialog, MismatchText, ChangePasswordCaption, MB_OK | MB_ICONHAND);
    SetDlgItemText(dialog, 105, "");
    SetDlgItemText(dialog, 106, "");
    SetFocus(NewField);
    return 0;
  }
  EncodePassword(newPassword);
  if (!WritePrivateProfileString(SharedSection, PasswordKey, newPassword, SettingsFile)) {
    // The old password still stands; the dialog stays so that OK can be tried again, or Cancel.
    ReportSaveFailure(dialog, ChangePasswordCaption);
    return 0;
  }
  EndDialog(dialog, 1);
  QuitHelp(dialog);
  return 1;
}

BOOL Command(HWND dialog, WPARAM id) {
  char text[21];
  switch (id) {
  case 104:
    GetDlgItemText(dialog, 104, text, sizeof text);
    EnableNewFields(text[0] ? TRUE : FALSE);
    return 0;
  case 105:
    GetDlgItemText(dialog, 105, text, sizeof text);
    if (StoredPassword[0]) {
      EnableWindow(OkButton, TRUE);
    } else {
      SendMessage(dialog, DM_SETDEFID, text[0] ? IDOK : IDCANCEL, 0);
      EnableWindow(OkButton, text[0] ? TRUE : FALSE);
    }
    return 0;
  case IDOK:
    return Change(dialog);
  case IDCANCEL:
    EndDialog(dialog, 0);
    QuitHelp(dialog);
    return 0;
  case 109:
    RequestHelp(dialog);
    return 0;
  }
  return 0;
}

} // namespace

BOOL CALLBACK DLGCHANGEPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
  case WM_INITDIALOG:
    Initialise(dialog);
    return 0;
  case WM_COMMAND:
    return Command(dialog, wParam);
  }
  if (HelpMessage && message == HelpMessage) RequestHelp(dialog);
  return 0;
}
