// The About library: LibMain keeps the library's instance, AboutKestrix shows the About box from
// the library's own resources and returns when the user closes it.
#include "about/kesabout.h"

#include "about/aboutids.h"

namespace {

HINSTANCE LibraryInstance;

DLGRESULT CALLBACK ABOUTDIALOGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_INITDIALOG: {
    LPCSTR name = reinterpret_cast<LPCSTR>(lParam);
    if (name && name[0]) {
      char caption[80];
      wsprintf(caption, "About %.60s", name);
      SetWindowText(dialog, caption);
      SetDlgItemText(dialog, IDC_ABOUT_NAME, name);
    }
    return TRUE;
  }
  case WM_COMMAND:
    if (GET_WM_COMMAND_ID(wParam, lParam) == IDOK || GET_WM_COMMAND_ID(wParam, lParam) == IDCANCEL) {
      EndDialog(dialog, GET_WM_COMMAND_ID(wParam, lParam));
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

} // namespace

BOOL LibMain(HINSTANCE instance) {
  LibraryInstance = instance;
  return TRUE;
}

void CALLBACK AboutKestrix(HWND owner, LPCSTR name) {
  DialogBoxParam(LibraryInstance, MAKEINTRESOURCE(IDD_ABOUT), owner, ABOUTDIALOGPROC, reinterpret_cast<LPARAM>(name));
}
