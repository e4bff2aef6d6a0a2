// The configuration dialog: the two settings, the change-password dialog and the About box.
#include "config/config.h"

#include "lifecycle/lifecycle.h"
#include "resources/zub.h"

namespace {

// The About library's entry: (owner, name of the saver).
using ABOUTPROC = void(CALLBACK*)(HWND, LPCSTR);

BOOL SetPassword(HWND dialog) {
  FARPROC proc = MakeProcInstance(reinterpret_cast<FARPROC>(DLGCHANGEPASSWORD), AppInstance);
  if (!proc) return 0;
  DialogBox(AppInstance, MAKEINTRESOURCE(IDD_CHANGE_PASSWORD), dialog, reinterpret_cast<DLGPROC>(proc));
  FreeProcInstance(proc);
  SendMessage(dialog, WM_NEXTDLGCTL, HANDLE_WPARAM(GetDlgItem(dialog, IDOK)), 1);
  return 1;
}

} // namespace

DLGRESULT CALLBACK SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_DESTROY: EndSaver(); return HandleCommonCommand(dialog, message, wParam, lParam);
  case WM_INITDIALOG:
    SaverWindow = dialog;
    ConfigureMode = 1;
    BeginSaver();
    SendDlgItemMessage(dialog, IDC_PASSWORD_PROTECTED, BM_SETCHECK, PasswordProtected, 0);
    SendDlgItemMessage(dialog, IDC_CLEAR_SCREEN, BM_SETCHECK, ClearScreen, 0);
    EnableWindow(GetDlgItem(dialog, IDC_SET_PASSWORD), static_cast<BOOL>(PasswordProtected));
    HandleCommonCommand(dialog, message, wParam, lParam);
    return 0;
  case WM_COMMAND:
    switch (GET_WM_COMMAND_ID(wParam, lParam)) {
    case IDC_CLEAR_SCREEN:
      // A stored value other than 0 or 1 shows ticked; one click unticks it.
      ClearScreen = ClearScreen ? 0 : 1;
      CheckDlgButton(dialog, IDC_CLEAR_SCREEN, ClearScreen);
      return 1;
    case IDC_PASSWORD_PROTECTED:
      PasswordProtected = PasswordProtected ? 0 : 1;
      CheckDlgButton(dialog, IDC_PASSWORD_PROTECTED, PasswordProtected);
      EnableWindow(GetDlgItem(dialog, IDC_SET_PASSWORD), static_cast<BOOL>(PasswordProtected));
      return 1;
    case IDC_SET_PASSWORD: return SetPassword(dialog);
    case IDOK: {
      PasswordProtected = IsDlgButtonChecked(dialog, IDC_PASSWORD_PROTECTED);
      ClearScreen = IsDlgButtonChecked(dialog, IDC_CLEAR_SCREEN);
      // The second write is not tried once the first has failed: it would only wait again.
      BOOL stored = WriteProfileUnsigned(ProfileSection, ProtectedKey, PasswordProtected, SettingsFile) &&
                    WriteProfileUnsigned(ProfileSection, "Clear", ClearScreen, SettingsFile);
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
  switch (GET_WM_COMMAND_ID(wParam, lParam)) {
  case IDC_ABOUT: {
    HINSTANCE library = LoadLibrary("kesabout.dll");
    if (LOADLIBRARY_FAILED(library)) {
      EnableWindow(GetDlgItem(dialog, IDC_ABOUT), FALSE);
      return 0;
    }
    ABOUTPROC about = reinterpret_cast<ABOUTPROC>(GetProcAddress(library, "AboutKestrix"));
    if (about) about(dialog, SaverName);
    FreeLibrary(library);
    return 0;
  }
  case IDOK:
  case IDCANCEL: EndDialog(dialog, 0); return 1;
  }
  return 0;
}
