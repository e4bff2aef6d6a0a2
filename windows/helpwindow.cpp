// Help on Windows: WinHelp is gone there, so a help request shows the topic of the built-in help
// file (windows/help.hlp, in the platform's plain help format) in a window of our own: the
// topic's title as caption, its paragraphs in a read-only text field that scrolls.
#include "windows/winport.h"
#include "windows/winres.h"

namespace {

const char HelpClassName[] = "ZubHelp";
HWND AskingWindow;
HWND HelpWindow;
char HelpTextBuffer[16384]; // one topic at a time; the field keeps its own copy
HWND HelpText;

LRESULT CALLBACK HELPWINDOWPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_SIZE:
    if (HelpText) MoveWindow(HelpText, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
    return 0;
  case WM_SETFOCUS:
    if (HelpText) SetFocus(HelpText);
    return 0;
  case WM_CTLCOLORSTATIC: // the read-only field on white paper, as help is shown
    SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
  case WM_DESTROY:
    HelpWindow = nullptr;
    HelpText = nullptr;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The help file's lines: "#topic <context> <title>" starts a topic, blank lines separate its
// paragraphs, ';' starts a comment line. Fills `title` and `text` (paragraphs joined by an empty
// line, a paragraph's lines by blanks) for `topic`; FALSE if the file has no such topic.
BOOL ReadTopic(const char* file, DWORD size, DWORD topic, LPSTR title, int titleSize, LPSTR text, DWORD textSize) {
  DWORD at = 0, out = 0;
  BOOL inTopic = FALSE, found = FALSE, paragraphOpen = FALSE, blankSeen = FALSE;
  while (at < size) {
    DWORD end = at;
    while (end < size && file[end] != '\n') ++end;
    DWORD lineEnd = end;
    if (lineEnd > at && file[lineEnd - 1] == '\r') --lineEnd;
    const char* line = file + at;
    DWORD length = lineEnd - at;
    at = end + 1;
    if (length && line[0] == ';') continue;
    if (length >= 7 && !memcmp(line, "#topic ", 7)) {
      if (inTopic) break;
      DWORD i = 7, number = 0;
      while (i < length && line[i] >= '0' && line[i] <= '9') number = number * 10 + static_cast<DWORD>(line[i++] - '0');
      if (number != topic) continue;
      while (i < length && line[i] == ' ') ++i;
      int n = static_cast<int>(length - i) < titleSize - 1 ? static_cast<int>(length - i) : titleSize - 1;
      memcpy(title, line + i, static_cast<size_t>(n));
      title[n] = 0;
      inTopic = found = TRUE;
      continue;
    }
    if (!inTopic) continue;
    if (!length) {
      blankSeen = paragraphOpen;
      continue;
    }
    const char* joint = blankSeen ? "\r\n\r\n" : paragraphOpen ? " " : "";
    DWORD jointLength = static_cast<DWORD>(lstrlenA(joint));
    if (out + jointLength + length + 1 > textSize) break;
    memcpy(text + out, joint, jointLength);
    out += jointLength;
    memcpy(text + out, line, length);
    out += length;
    paragraphOpen = TRUE;
    blankSeen = FALSE;
  }
  text[out] = 0;
  return found;
}


// Where the help window goes: beside the window that asked for help when there is room, else in
// the screen's corner farthest from it, so that the dialog stays in reach.
void PlaceHelp(HWND asking, int width, int height, int* x, int* y) {
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  RECT r{0, 0, 0, 0};
  if (!asking || !GetWindowRect(asking, &r)) {
    *x = (sw - width) / 2;
    *y = (sh - height) / 2;
    return;
  }
  if (r.right + 8 + width <= sw) {
    *x = r.right + 8;
  } else if (r.left - 8 - width >= 0) {
    *x = r.left - 8 - width;
  } else {
    *x = (r.left + r.right) / 2 < sw / 2 ? sw - width : 0;
    *y = (r.top + r.bottom) / 2 < sh / 2 ? sh - height : 0;
    return;
  }
  *y = r.top + height <= sh ? r.top : sh - height;
  if (*y < 0) *y = 0;
}

} // namespace

void NoteHelpAsker(HWND window) { AskingWindow = window; }

BOOL ShowHelpTopic(DWORD topic) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(IDR_HELP_FILE), MAKEINTRESOURCEA(RT_HELPFILE));
  HGLOBAL resource = found ? LoadResource(instance, found) : nullptr;
  const char* file = resource ? static_cast<const char*>(LockResource(resource)) : nullptr;
  if (!file) return FALSE;
  char title[128];
  if (!ReadTopic(file, SizeofResource(instance, found), topic, title, sizeof title, HelpTextBuffer,
                 sizeof HelpTextBuffer))
    return FALSE;

  if (!HelpWindow) {
    WNDCLASSA wc{};
    if (!GetClassInfoA(instance, HelpClassName, &wc)) {
      wc.style = CS_HREDRAW | CS_VREDRAW;
      wc.lpfnWndProc = HELPWINDOWPROC;
      wc.hInstance = instance;
      wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
      wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
      wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
      wc.lpszClassName = HelpClassName;
      if (!RegisterClassA(&wc)) return FALSE;
    }
    int width = 420, height = 320, x, y;
    PlaceHelp(AskingWindow, width, height, &x, &y);
    HelpWindow = CreateWindowExA(0, HelpClassName, title, WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr,
                                 instance, nullptr);
    if (!HelpWindow) return FALSE;
    RECT r;
    GetClientRect(HelpWindow, &r);
    HelpText = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                               ES_AUTOVSCROLL, 0, 0, r.right, r.bottom, HelpWindow, nullptr, instance, nullptr);
    SendMessageA(HelpText, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    SendMessageA(HelpText, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(8, 8));
  }
  SetWindowTextA(HelpWindow, title);
  SetWindowTextA(HelpText, HelpTextBuffer);
  ShowWindow(HelpWindow, SW_SHOWNORMAL);
  SetForegroundWindow(HelpWindow);
  return TRUE;
}

void CloseHelpWindow() {
  if (HelpWindow) DestroyWindow(HelpWindow);
}
