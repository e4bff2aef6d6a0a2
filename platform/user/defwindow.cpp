// The platform's default handling of messages.
#include <cstring>

#include "platform/core/backend.h"
#include "platform/user/user_state.h"

using namespace plat;

namespace {

bool Held(int vk) { return InputState::Down(User().input.synced, vk); }

LRESULT SysCommand(HWND window, WPARAM command, LPARAM lParam) {
  // The low four bits can carry a hit-test code and are masked off to find the command: SC_MOVE |
  // HTCAPTION is 0xF012 and is handled as SC_MOVE, 0xF010.
  switch (command & 0xFFF0) {
  case SC_CLOSE: Send(window, WM_CLOSE, 0, 0); return 0;
  case SC_KEYMENU:
    (void)lParam;
    RunSystemMenu(window);
    return 0;
  case SC_MOVE:
    // Dragged by its caption: the display moves the window with the pointer (and tells us where it
    // went). Moving by the keyboard (the system menu's Move) is not provided.
    if ((command & 0x000F) == HTCAPTION)
      if (NativeWindows* n = CurrentNativeWindows())
        n->DragTopLevel(window, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    return 0;
  case SC_NEXTWINDOW: SwitchWindow(window, true); return 0;
  case SC_PREVWINDOW: SwitchWindow(window, false); return 0;
  default: return 0; // the task list, moving, sizing and the rest have nothing to do here
  }
}

// Bit 29 of lParam says that Alt is down; F10 alone also comes as WM_SYSKEYDOWN, without that bit,
// and does nothing here. The keys become WM_SYSCOMMAND messages to the top-level window, so its
// procedure can act on them or swallow them before SysCommand does.
LRESULT SysKeyDown(HWND window, WPARAM vk, LPARAM lParam) {
  bool alt = (static_cast<DWORD>(lParam) >> 29) & 1;
  if (!alt) return 0;
  HWND top = TopLevelOf(window);
  switch (vk) {
  case VK_F4:
    if (CloseEnabled(top)) Send(top, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  case VK_TAB: Send(top, WM_SYSCOMMAND, Held(VK_SHIFT) ? SC_PREVWINDOW : SC_NEXTWINDOW, 0); return 0;
  case VK_SPACE: Send(top, WM_SYSCOMMAND, SC_KEYMENU, ' '); return 0;
  default: return 0;
  }
}

// TRUE means the cursor has been dealt with. A child asks its parent first, and a parent with
// default handling asks its own, so the outermost one that answers nonzero decides.
LRESULT SetCursorDefault(HWND window, WPARAM wParam, LPARAM lParam) {
  Window* w = WindowOf(window);
  if (!w) return FALSE;
  // A parent may set the cursor for its children.
  if (w->IsChild() && WindowOf(w->parent) && Send(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
  // Read as signed, since some hit codes are negative: HTERROR arrives as 0xFFFE and must compare
  // as -2.
  short hit = static_cast<short>(LOWORD(lParam));
  if (hit == HTCLIENT) {
    // Looked up again because the parent's handler may have destroyed the window; w is then null
    // and the answer is FALSE.
    if ((w = WindowOf(window)) && w->cls && w->cls->cursor) SetCursor(w->cls->cursor);
    return w && w->cls && w->cls->cursor ? TRUE : FALSE;
  }
  if (hit != HTERROR && hit != HTNOWHERE) SetCursor(LoadCursor(0, IDC_ARROW));
  return FALSE;
}

// The answer 0 says that nothing was erased, as when the class has no background brush; the
// painting code then has to do it.
LRESULT EraseBackground(HWND window, HDC dc) {
  Window* w = WindowOf(window);
  if (!w || !w->cls || !w->cls->background) return 0;
  RECT r{0, 0, static_cast<short>(w->ClientWidth()), static_cast<short>(w->ClientHeight())};
  FillRect(dc, &r, w->cls->background);
  return 1;
}

LRESULT SetText(HWND window, LPCSTR text) {
  Window* w = WindowOf(window);
  if (!w) return FALSE;
  w->text = text ? text : "";
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Comparing with the whole value
  // keeps a window with only a border from counting as captioned.
  if ((w->style & WS_CAPTION) == WS_CAPTION) PaintFrameNow(window);
  if (!w->IsChild()) Announce(window);
  return TRUE;
}

// `size` includes the closing zero, so at most size - 1 characters are copied: "Hello" with a size
// of 4 gives "Hel" and returns 3. Size 0 is turned away first, as size - 1 would wrap round to a
// huge count.
LRESULT GetText(HWND window, WPARAM size, LPSTR buffer) {
  Window* w = WindowOf(window);
  if (!w || !buffer || size == 0) return 0;
  std::size_t n = std::min<std::size_t>(w->text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, w->text.data(), n);
  buffer[n] = 0;
  return static_cast<LRESULT>(n);
}

} // namespace

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Trace("DefWindowProc", {window, message, wParam});
  Window* w = WindowOf(window);
  if (!w) return 0;
  switch (message) {
  case WM_NCCREATE: return TRUE;
  case WM_CLOSE: DestroyWindow(window); return 0;
  case WM_SYSCOMMAND: return SysCommand(window, wParam, lParam);
  case WM_SYSKEYDOWN: return SysKeyDown(window, wParam, lParam);
  case WM_KEYDOWN:
    // SysCommand does nothing for SC_TASKLIST, so Ctrl+Esc has an effect only where the top-level
    // window's own procedure handles the command.
    if (wParam == VK_ESCAPE && Held(VK_CONTROL)) Send(TopLevelOf(window), WM_SYSCOMMAND, SC_TASKLIST, 0);
    return 0;
  case WM_NCACTIVATE:
    w->ncActive = wParam != 0;
    if (!w->IsChild()) PaintFrameNow(window);
    // Nonzero lets a deactivation go ahead; ActivateWindow takes 0 as a refusal.
    return TRUE;
  case WM_ACTIVATE:
    // This is where an activated window gets the focus. A procedure that keeps WM_ACTIVATE to
    // itself must set the focus on its own.
    if (LOWORD(wParam) != WA_INACTIVE) SetFocus(window);
    return 0;
  case WM_MOUSEACTIVATE:
    if (w->IsChild() && WindowOf(w->parent))
      if (LRESULT r = Send(w->parent, WM_MOUSEACTIVATE, wParam, lParam)) return r;
    return MA_ACTIVATE;
  case WM_SETCURSOR: return SetCursorDefault(window, wParam, lParam);
  case WM_NCHITTEST:
    // Both halves are signed, because screen coordinates are negative on a monitor left of or
    // above the origin.
    return HitTest(window, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
  case WM_NCLBUTTONDOWN:
    if (wParam == HTSYSMENU) Send(TopLevelOf(window), WM_SYSCOMMAND, SC_KEYMENU, 0);
    // The hit code in the low bits is what makes SysCommand start a drag; lParam goes along
    // because it holds the pointer's position.
    if (wParam == HTCAPTION) Send(TopLevelOf(window), WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
    return 0;
  case WM_ERASEBKGND: return EraseBackground(window, static_cast<HDC>(wParam));
  // Nothing is drawn, but the pair marks the window as painted; without it WM_PAINT would keep
  // coming.
  case WM_PAINT: {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    return 0;
  }
  case WM_NCPAINT: DrawFrame(window); return 0;
  case WM_SETTEXT: return SetText(window, reinterpret_cast<LPCSTR>(lParam));
  case WM_GETTEXT: return GetText(window, wParam, reinterpret_cast<LPSTR>(lParam));
  case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
  default: return 0;
  }
}

LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Trace("CallWindowProc", {window, message, wParam});
  if (!proc || !WindowOf(window)) return 0;
  return proc(window, message, wParam, lParam);
}
