// The saver's four dialogs as each platform lays them out from their templates: for each, its
// caption and size, then every control's id, its rectangle in dialog units (from the pixels, through
// the dialog's own base units), the style bits the saver depends on, and its text. Fonts differ
// between platforms, so pixels are not compared; dialog units and texts must be the same.
// layout_test.cpp runs it on the headless screen, framecheck.cpp under Wine.
#pragma once

#include <cstdio>
#include <string>

#include "resources/zub.h"

namespace dialoglayout {

inline std::string* Lines;

// A pixel distance in the dialog's units as the platform's own MapDialogRect maps them (its base
// units and its rounding), or "?" when no whole number of dialog units maps to exactly that many
// pixels.
inline std::string Units(HWND dialog, int pixels, bool across) {
  for (short du = 0; du <= 1000; ++du) {
    RECT r;
    SetRect(&r, du, du, du, du);
    MapDialogRect(dialog, &r);
    int p = across ? r.left : r.top;
    if (p == pixels) return std::to_string(du);
    if (p > pixels) break;
  }
  return "?";
}

inline DLGRESULT CALLBACK LAYOUTPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)wParam, (void)lParam;
  if (message != WM_INITDIALOG) return 0;
  // As the saver's procedures do first: the alert icon gets its icon.
  if (GetDlgItem(dialog, IDC_ALERT_ICON))
    SendDlgItemMessage(dialog, IDC_ALERT_ICON, STM_SETICON, HANDLE_WPARAM(LoadIcon(0, IDI_EXCLAMATION)), 0);
  RECT client;
  GetClientRect(dialog, &client);
  char text[300];
  char line[400];
  GetWindowText(dialog, text, sizeof text);
  std::snprintf(line, sizeof line, "dialog %s x %s \"%s\"\n", Units(dialog, client.right, true).c_str(),
                Units(dialog, client.bottom, false).c_str(), text);
  *Lines += line;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(c, &r);
    POINT tl, br;
    tl.x = r.left, tl.y = r.top, br.x = r.right, br.y = r.bottom;
    ScreenToClient(dialog, &tl);
    ScreenToClient(dialog, &br);
    GetWindowText(c, text, sizeof text);
    unsigned long style = static_cast<unsigned long>(GetWindowLong(c, GWL_STYLE)) &
                          (WS_VISIBLE | WS_DISABLED | WS_GROUP | WS_TABSTOP | 0xFFFF);
    std::string x = Units(dialog, tl.x, true), y = Units(dialog, tl.y, false);
    // The alert icon takes the icon's own size, in pixels on any platform.
    std::string size = GetDlgCtrlID(c) == IDC_ALERT_ICON ? std::to_string(br.x - tl.x) + " x " + std::to_string(br.y - tl.y) + " px"
                                                : Units(dialog, br.x - tl.x, true) + " x " + Units(dialog, br.y - tl.y, false);
    // The id as the template's 16 bits (-1 on the 16-bit platform is 65535 on Win32).
    std::snprintf(line, sizeof line, "  control %u at %s,%s size %s style %08lX \"%s\"\n",
                  static_cast<unsigned>(GetDlgCtrlID(c)) & 0xFFFF, x.c_str(),
                  y.c_str(), size.c_str(), style, text);
    *Lines += line;
  }
  EndDialog(dialog, 0);
  return 1;
}

// Lays out the four dialogs, owned by `owner`, into `lines`.
inline void Run(HINSTANCE instance, HWND owner, std::string& lines) {
  Lines = &lines;
  const WORD ids[] = {IDD_CHANGE_PASSWORD, IDD_GET_PASSWORD, IDD_INVALID_PASSWORD, IDD_CONFIGURE};
  for (WORD id : ids) {
    char line[40];
    std::snprintf(line, sizeof line, "template %u\n", id);
    lines += line;
    DialogBox(instance, MAKEINTRESOURCE(id), owner, LAYOUTPROC);
  }
  Lines = nullptr;
}

} // namespace dialoglayout
