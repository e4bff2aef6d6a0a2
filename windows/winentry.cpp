// Windows' start of a screen saver. Windows hands a saver "/s" (run), "/c:HWND" (settings, owned by
// that window), "/p HWND" (a preview inside that window) or nothing (settings without an owner).
// The saver's WinMain knows the 16-bit platform's words; this entry adapts the two that carry a
// window, and hands everything else over as Windows gave it.
#include "resources/zub.h"
#include "shell/shell.h"
#include "windows/winport.h"

namespace {

// The command line after the program's name, as the C runtime would hand it to WinMain.
LPSTR CommandTail() {
  LPSTR p = GetCommandLineA();
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// "/x", "-x" or "x" (either case) followed by ':', a blank or the end: the text after it, or none.
LPCSTR AfterWord(LPCSTR text, char letter) {
  if (*text == '/' || *text == '-') ++text;
  if ((*text | 0x20) != letter) return nullptr;
  ++text;
  if (*text && *text != ':' && *text != ' ' && *text != '\t') return nullptr;
  return text;
}

// The window named by decimal digits after ':' or blanks; none if there is no such window.
HWND WindowNumber(LPCSTR text) {
  if (*text == ':') ++text;
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return nullptr;
  unsigned long long n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    n = n * 10 + static_cast<unsigned>(*text - '0');
    if (n > 0xFFFFFFFFULL) return nullptr;
  }
  while (*text == ' ' || *text == '\t') ++text;
  if (*text) return nullptr;
  HWND window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(n));
  return IsWindow(window) ? window : nullptr;
}

// Trailing blanks, which some launchers add, would make "/s" an unknown word.
void TrimEnd(LPSTR text) {
  int n = lstrlenA(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = 0;
}

// The desktop as it was before the saver came up. Under today's Windows a new window that does not
// erase shows no trace of what lay beneath it (the compositor gives it a blank surface), so the
// saver window, which with "Clear Screen First" off erases nothing, is given that picture as its
// background: it shows the desktop as it did on the old platform.
HDC DesktopShot;
HBITMAP DesktopBitmap, DesktopPrevious;
WNDPROC SaverProc;
HHOOK CreationHook;

void TakeDesktopShot() {
  HDC screen = GetDC(nullptr);
  int width = (GetSystemMetrics)(SM_CXSCREEN), height = (GetSystemMetrics)(SM_CYSCREEN);
  DesktopShot = CreateCompatibleDC(screen);
  DesktopBitmap = CreateCompatibleBitmap(screen, width, height);
  if (DesktopShot && DesktopBitmap) {
    DesktopPrevious = static_cast<HBITMAP>(SelectObject(DesktopShot, DesktopBitmap));
    BitBlt(DesktopShot, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  }
  ReleaseDC(nullptr, screen);
}

void DropDesktopShot() {
  if (DesktopShot) {
    SelectObject(DesktopShot, DesktopPrevious);
    DeleteDC(DesktopShot);
  }
  if (DesktopBitmap) DeleteObject(DesktopBitmap);
}

LRESULT CALLBACK DESKTOPBACKGROUNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND && !ClearScreen && DesktopBitmap) {
    RECT r;
    GetClientRect(window, &r);
    BitBlt(reinterpret_cast<HDC>(wParam), 0, 0, r.right, r.bottom, DesktopShot, 0, 0, SRCCOPY);
    return 1;
  }
  return CallWindowProcA(SaverProc, window, message, wParam, lParam);
}

// Puts DESKTOPBACKGROUNDPROC in front of the saver window's procedure as the window is made.
LRESULT CALLBACK CREATIONHOOKPROC(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && !SaverProc) {
    HWND window = reinterpret_cast<HWND>(wParam);
    char name[40];
    if (GetClassNameA(window, name, sizeof name) && !lstrcmpA(name, "WindowsScreenSaverClass"))
      SaverProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DESKTOPBACKGROUNDPROC)));
  }
  return CallNextHookEx(CreationHook, code, wParam, lParam);
}

} // namespace

int main() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  LPSTR tail = CommandTail();
  TrimEnd(tail);

  if (LPCSTR rest = AfterWord(tail, 'p')) {
    HWND parent = WindowNumber(rest);
    return parent ? RunPreview(instance, parent) : 0;
  }
  if (LPCSTR rest = AfterWord(tail, 'c'); rest && *rest) {
    // Settings owned by the given window; an unknown window leaves the dialog without an owner,
    // as the saver does for anything it does not know.
    ConfigureOwner = WindowNumber(rest);
    char word[] = "/c";
    if (ConfigureOwner) return WinMain(instance, nullptr, word, SW_SHOWNORMAL);
    char none[] = "";
    return WinMain(instance, nullptr, none, SW_SHOWNORMAL);
  }
  // The saver itself, with the desktop's picture ready for its window; the settings, as the saver
  // reads the rest.
  if (LPCSTR rest = AfterWord(tail, 's'); rest && !*rest) TakeDesktopShot();
  CreationHook = SetWindowsHookExA(WH_CBT, CREATIONHOOKPROC, nullptr, GetCurrentThreadId());
  int exitCode = WinMain(instance, nullptr, tail, SW_SHOWNORMAL);
  if (CreationHook) UnhookWindowsHookEx(CreationHook);
  DropDesktopShot();
  return exitCode;
}
