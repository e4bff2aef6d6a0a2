// The change-password dialog: the only place that stores a password. Set mode when none is stored,
// change mode (old password first) otherwise.
#include "lifecycle/lifecycle.h"
#include "password/password.h"
#include "resources/zub.h"

// Runs the dialog from the stored password it reads on opening to the new one it writes on OK.
// StoredPassword holds the encoded form, and whether it is empty selects the mode for Initialise,
// Command and Change alike. Command enables controls as the user types, and Change does the checks
// and the write. The window handles are shared by these functions, so Initialise must run before
// the others.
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
  OldField = GetDlgItem(dialog, IDC_OLD_PASSWORD);
  NewField = GetDlgItem(dialog, IDC_NEW_PASSWORD);
  RetypeField = GetDlgItem(dialog, IDC_RETYPE_PASSWORD);
  OkButton = GetDlgItem(dialog, IDOK);
  OldLabel = GetDlgItem(dialog, IDC_OLD_LABEL);
  NewLabel = GetDlgItem(dialog, IDC_NEW_LABEL);
  RetypeLabel = GetDlgItem(dialog, IDC_RETYPE_LABEL);
  // Twenty characters and the terminator fill the 21-byte buffers that Change reads into.
  PostMessage(OldField, EM_LIMITTEXT, 20, 0);
  PostMessage(NewField, EM_LIMITTEXT, 20, 0);
  PostMessage(RetypeField, EM_LIMITTEXT, 20, 0);
  GetPrivateProfileString(SharedSection, PasswordKey, "", StoredPassword, sizeof StoredPassword, SettingsFile);
  if (StoredPassword[0]) {
    EnableNewFields(FALSE);
    SetFocus(OldField);
  } else {
    // Set mode: there is no old password to ask for, and Enter means Cancel until Command sees
    // text in the new field.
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
  HelpStarted = WinHelp(dialog, HelpFile, HELP_CONTEXT, IDH_CHANGE_PASSWORD);
  if (!HelpStarted) MessageBox(dialog, NoHelpMemoryText, SaverName, MB_OK);
}

// Checks the old password, then that the two new ones agree, and only then writes. A failed check
// clears the fields concerned and keeps the dialog open.
BOOL Change(HWND dialog) {
  char oldPassword[21], newPassword[21], retyped[21];
  GetDlgItemText(dialog, IDC_OLD_PASSWORD, oldPassword, sizeof oldPassword);
  EncodePassword(oldPassword);
  GetDlgItemText(dialog, IDC_NEW_PASSWORD, newPassword, sizeof newPassword);
  GetDlgItemText(dialog, IDC_RETYPE_PASSWORD, retyped, sizeof retyped);

  if (StoredPassword[0] && lstrcmpi(oldPassword, StoredPassword) != 0) {
    MessageBox(dialog, WrongOldPasswordText, ChangePasswordCaption, MB_OK | MB_ICONHAND);
    SetDlgItemText(dialog, IDC_NEW_PASSWORD, "");
    SetDlgItemText(dialog, IDC_RETYPE_PASSWORD, "");
    SetDlgItemText(dialog, IDC_OLD_PASSWORD, "");
    SetFocus(OldField);
    return 0;
  }
  // Compared as typed, before newPassword is encoded in place. Ignoring case loses nothing, as
  // EncodePassword upper-cases: "Zub1" and "ZUB1" are stored alike.
  if (lstrcmpi(newPassword, retyped) != 0) {
    MessageBox(dialog, MismatchText, ChangePasswordCaption, MB_OK | MB_ICONHAND);
    SetDlgItemText(dialog, IDC_NEW_PASSWORD, "");
    SetDlgItemText(dialog, IDC_RETYPE_PASSWORD, "");
    SetFocus(NewField);
    return 0;
  }
  EncodePassword(newPassword);
  if (!WritePrivateProfileString(SharedSection, PasswordKey, newPassword, SettingsFile)) {
    // The old password still stands; the dialog stays so that OK can be tried again, or Cancel.
    ReportSaveFailure(dialog, ChangePasswordCaption);
    return 0;
  }
  // EndDialog only marks the dialog to end once its procedure returns, so the window can still be
  // passed to WinHelp.
  EndDialog(dialog, 1);
  QuitHelp(dialog);
  return 1;
}

// The id alone selects the case, so an edit field's case runs for every notification it sends, not
// just for changed text. Repeating it is harmless because it derives the state from the current
// text.
BOOL Command(HWND dialog, WPARAM id) {
  char text[21];
  switch (id) {
  case IDC_OLD_PASSWORD:
    GetDlgItemText(dialog, IDC_OLD_PASSWORD, text, sizeof text);
    EnableNewFields(text[0] ? TRUE : FALSE);
    return 0;
  case IDC_NEW_PASSWORD:
    GetDlgItemText(dialog, IDC_NEW_PASSWORD, text, sizeof text);
    if (StoredPassword[0]) {
      EnableWindow(OkButton, TRUE);
    } else {
      SendMessage(dialog, DM_SETDEFID, text[0] ? IDOK : IDCANCEL, 0);
      EnableWindow(OkButton, text[0] ? TRUE : FALSE);
    }
    return 0;
  case IDOK: return Change(dialog);
  case IDCANCEL:
    EndDialog(dialog, 0);
    QuitHelp(dialog);
    return 0;
  case IDC_HELP_BUTTON: RequestHelp(dialog); return 0;
  }
  return 0;
}

} // namespace

DLGRESULT CALLBACK DLGCHANGEPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
  case WM_INITDIALOG: Initialise(dialog); return 0;
  case WM_COMMAND: return Command(dialog, GET_WM_COMMAND_ID(wParam, lParam));
  }
  if (HelpMessage && message == HelpMessage) RequestHelp(dialog);
  return 0;
}
