// The preview: Windows' settings hand the saver a small window (/p HWND) to draw in. The saver
// window's procedure runs in a child of it as it does full screen, but with no input of its own
// (the user works with the settings dialog around it) and always over black; the bird's screen is
// that window's size. The preview ends when Windows takes the window away.
#include "resources/zub.h"
#include "windows/winport.h"

namespace {

const char PreviewClassName[] = "ZubPreview";
const UINT_PTR ParentCheck = 1;

LRESULT CALLBACK PREVIEWPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_CREATE:
    // Now and then: is the preview window still there? (Its children go with it, but the check
    // costs nothing and ends the saver if Windows only hides it away.)
    SetTimer(window, ParentCheck, 500, nullptr);
    return SCREENSAVERPROC(window, message, wParam, lParam);
  case WM_ERASEBKGND: {
    RECT rect;
    GetClientRect(window, &rect);
    FillRect(reinterpret_cast<HDC>(wParam), &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return 1;
  }
  case WM_TIMER:
    if (wParam == ParentCheck && !IsWindow(PreviewParent)) DestroyWindow(window);
    return 0;
  case WM_DESTROY:
    KillTimer(window, ParentCheck);
    return SCREENSAVERPROC(window, message, wParam, lParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int RunPreview(HINSTANCE instance, HWND parent) {
  AppInstance = instance;
  PreviewParent = parent;
  WNDCLASSA wc{};
  wc.style = CS_VREDRAW | CS_HREDRAW;
  wc.lpfnWndProc = PREVIEWPROC;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = PreviewClassName;
  if (!RegisterClassA(&wc)) return 0;
  RECT r;
  GetClientRect(parent, &r);
  HWND window = CreateWindowExA(0, PreviewClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, r.right,
                                r.bottom, parent, nullptr, instance, nullptr);
  if (!window) return 0;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}
