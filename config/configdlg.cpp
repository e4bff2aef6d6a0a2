// The configuration dialog: the two settings, the change-password dialog and the About box.
#include "config/config.h"

#include "lifecycle/globals.h"
#include "lifecycle/lifecycle.h"
#include "shell/exports.h"

namespace {

// The About library's entry: (owner, name of the saver).
using ABOUTPROC = void (*)(HWND, LPCSTR);

BOOL SetPassword(HWND dialog) {
  FARPROC proc = MakeProcInstance(reinterpret_cast<FARPROC>(DLGCHANGEPASSWORD), AppInstance);
  if (!proc) return 0;
  DialogBox(AppInstance, MAKEINTRESOURCE(2000), dialog, reinterpret_cast<DLGPROC>(proc));
  FreeProcInstance(proc);
  SendMessage(dialog, WM_NEXTDLGCTL, GetDlgItem(dialog, IDOK), 1);
  return 1;
}

} // namespace

BOOL CALLBACK SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_DESTROY:
    EndSaver();
    return HandleCommonCommand(dialog, message, wParam, lParam);
  case WM_INITDIALOG:
    SaverWindow = dialog;
    ConfigureMode = 1;
    BeginSaver();
    SendDlgItemMessage(dialog, 100, BM_SETCHECK, PasswordProtected, 0);
    SendDlgItemMessage(dialog, 103, BM_SETCHECK, ClearScreen, 0);
    EnableWindow(GetDlgItem(dialog, 101), static_cast<BOOL>(PasswordProtected));
    HandleCommonCommand(dialog, message, wParam, lParam);
    return 0;
  case WM_COMMAND:
    switch (wParam) {
    case 103:
      // A stored value other than 0 or 1 shows ticked; one click unticks it.
      ClearScreen = ClearScreen ? 0 : 1;
      CheckDlgButton(dialog, 103, ClearScreen);
      return 1;
    case 100:
      PasswordProtected = PasswordProtected ? 0 : 1;
      CheckDlgButton(dialog, 100, PasswordProtected);
      EnableWindow(GetDlgItem(dialog, 101), static_cast<BOOL>(PasswordProtected));
      return 1;
    case 101:
      return SetPassword(dialog);
    case IDOK: {
      PasswordProtected = IsDlgButtonChecked(dialog, 100);
      ClearScreen = IsDlgButtonChecked(dialog, 103);
      // The second write is not tried once the first has failed: it would only wait again.
      BOOL stored = WriteProfileUnsigned(ProfileSection, "PWProtected", PasswordProtected, "control.ini") &&
                    WriteProfileUnsigned(ProfileSection, "Clear", ClearScreen, "control.ini");
      if (!stored) { // say so, and stay open: closing would look as if the settings were kept
        ReportSaveFailure(dialog, SaverName);
        return 1;
      }
      HandleCommonCommand(dialog, message, wParam, lParam);
      return 1;
    }
    }
    return HandleCommonCommand(dialog, message, wParam, lParam);
  }
  return HandleCommonCommand(dialog, message, wParam, lParam);
}

BOOL HandleCommonCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  if (message != WM_COMMAND) return 0;
  switch (wParam) {
  case 104: {
    HINSTANCE library = LoadLibrary("kesabout.dll");
    if (library <= 32) {
      EnableWindow(GetDlgItem(dialog, 104), FALSE);
      return 0;
    }
    ABOUTPROC about = reinterpret_cast<ABOUTPROC>(GetProcAddress(library, "AboutKestrix"));
    if (about) about(dialog, SaverName);
    FreeLibrary(library);
    return 0;
  }
  case IDOK:
  case IDCANCEL:
    EndDialog(dialog, 0);
    return 1;
  }
  return 0;
}
