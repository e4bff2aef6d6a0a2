// F1 inside the program's modal dialogs becomes a help request posted to the dialog.
#include "resources/zub.h"

LRESULT CALLBACK HELPMESSAGEFILTERHOOKFUNCTION(INT code, WPARAM wParam, LPARAM lParam) {
  if (code < 0) return DefHookProc(code, wParam, lParam, &HelpHook);
  if (code > 0) return 0;

  const MSG* msg = reinterpret_cast<const MSG*>(lParam);
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
    HWND w = msg->hwnd;
    if (!w) return 1;
    while (GetWindowLong(w, GWL_STYLE) & WS_CHILD) {
      HWND parent = GetWindowParent(w);
      if (!parent) break;
      w = parent;
    }
    PostMessage(w, HelpMessage, 0, 0);
    return 1;
  }
  return DefHookProc(code, wParam, lParam, &HelpHook);
}
