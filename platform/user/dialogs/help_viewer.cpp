/*
 * Shows one help topic in a window and routes WinHelp calls to it. WinHelp locates and loads the
 * file, picks the topic and calls Show, which creates the window if none is open, gives it the
 * topic and sizes it. HelpViewerProc attaches a HelpViewer object when a message finds none for
 * its window, and detaches it on WM_NCDESTROY. The session shared through Dialogs() records the
 * open viewer and who asked for it, and Quit decides by that record.
 */
#include "platform/user/dialogs/help_viewer.h"

#include <algorithm>

#include "platform/core/object.h"
#include "platform/core/refuse.h"
#include "platform/user/dialogs/dialog.h"
#include "platform/user/dialogs/dialogs_state.h"
#include "platform/user/dialogs/look.h"
#include "platform/user/dialogs/system_classes.h"

namespace plat::dialogs {

namespace {

WindowTable<HelpViewer>& Viewers() { return Dialogs().viewers; }
HelpSession& Session() { return Dialogs().help; }

constexpr int kMargin = 10;
constexpr int kClientWidth = 360;
constexpr UINT kBodyFormat = DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;
constexpr UINT kTitleFormat = DT_WORDBREAK | DT_NOPREFIX;

RECT Rect(int l, int t, int r, int b) {
  return RECT{static_cast<short>(l), static_cast<short>(t), static_cast<short>(r), static_cast<short>(b)};
}

} // namespace

HelpViewer::~HelpViewer() {
  if (titleFont_) DeleteObject(titleFont_);
  if (bodyFont_) DeleteObject(bodyFont_);
}

// The stored handle is tested each time, so a viewer that has gone counts as none.
HWND HelpViewer::Current() { return IsWindow(Session().viewer) ? Session().viewer : 0; }

// Makes just the fonts that are still missing, so a repeated call leaks nothing. A negative height
// asks CreateFont for a character height instead of a cell height.
bool HelpViewer::MakeFonts() {
  if (!titleFont_) titleFont_ = CreateFont(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  if (!bodyFont_) bodyFont_ = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  return titleFont_ && bodyFont_;
}

// Adds up the same steps as Paint: the title, then half a body line plus the wrapped height for
// each paragraph, and a margin above and below. The two must stay in step, or ScrollTo would stop
// at the wrong place.
int HelpViewer::ContentHeight(HDC dc, int width) const {
  RECT t = look::MeasureText(dc, titleFont_, topic_.title.c_str(), Rect(0, 0, width, 0), kTitleFormat);
  int h = t.bottom - t.top;
  TEXTMETRIC tm = look::Metrics(dc, bodyFont_);
  for (const std::string& p : topic_.paragraphs) {
    RECT r = look::MeasureText(dc, bodyFont_, p.c_str(), Rect(0, 0, width, 0), kBodyFormat);
    h += tm.tmHeight / 2 + (r.bottom - r.top);
  }
  return h + 2 * kMargin;
}

void HelpViewer::SetTopic(const HelpTopic& topic) {
  // Copied because the caller's HelpFile is gone once WinHelp returns.
  topic_ = topic;
  scroll_ = 0;
  SetWindowText(window_, "Help");
  InvalidateRect(window_, nullptr, TRUE);
}

void HelpViewer::ScrollTo(int y) {
  RECT c;
  GetClientRect(window_, &c);
  HDC dc = GetDC(window_);
  const int content = dc ? ContentHeight(dc, c.right - 2 * kMargin) : 0;
  if (dc) ReleaseDC(window_, dc);
  // The inner max keeps the range valid when the topic is shorter than the window. With content
  // 500 and a client height of 200, y is held to 0..300.
  const int next = std::clamp(y, 0, std::max(0, content - c.bottom));
  if (next == scroll_) return;
  scroll_ = next;
  InvalidateRect(window_, nullptr, TRUE);
}

void HelpViewer::Paint(HDC dc) {
  RECT c;
  GetClientRect(window_, &c);
  look::Fill(dc, c, look::kWindow);
  const int width = c.right - 2 * kMargin;
  // Scrolling shifts the starting point up: at scroll_ 50 the title starts at -40, above the
  // visible area.
  int y = kMargin - scroll_;
  RECT t = look::MeasureText(dc, titleFont_, topic_.title.c_str(), Rect(0, 0, width, 0), kTitleFormat);
  look::Text(dc, titleFont_, look::kText, topic_.title.c_str(), Rect(kMargin, y, kMargin + width, y + t.bottom),
             kTitleFormat);
  y += t.bottom - t.top;
  TEXTMETRIC tm = look::Metrics(dc, bodyFont_);
  for (const std::string& p : topic_.paragraphs) {
    y += tm.tmHeight / 2;
    RECT r = look::MeasureText(dc, bodyFont_, p.c_str(), Rect(0, 0, width, 0), kBodyFormat);
    look::Text(dc, bodyFont_, look::kText, p.c_str(), Rect(kMargin, y, kMargin + width, y + r.bottom), kBodyFormat);
    y += r.bottom - r.top;
  }
}

LRESULT HelpViewer::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_ERASEBKGND: {
    RECT c;
    GetClientRect(window_, &c);
    look::Fill(static_cast<HDC>(wParam), c, look::kWindow);
    return 1;
  }
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    if (dc) Paint(dc);
    EndPaint(window_, &ps);
    return 0;
  }
  case WM_KEYDOWN: {
    RECT c;
    GetClientRect(window_, &c);
    TEXTMETRIC tm{};
    if (HDC dc = GetDC(window_)) {
      tm = look::Metrics(dc, bodyFont_);
      ReleaseDC(window_, dc);
    }
    // Without a DC the height stays 0, and a step of at least 1 keeps the arrow keys working.
    const int line = std::max<int>(tm.tmHeight, 1);
    switch (wParam) {
    // This leads to WM_NCDESTROY and the Detach in HelpViewerProc, so no member may be touched
    // afterwards.
    case VK_ESCAPE: DestroyWindow(window_); return 0;
    case VK_UP: ScrollTo(scroll_ - line); return 0;
    case VK_DOWN: ScrollTo(scroll_ + line); return 0;
    // A page is one line less than the client height, so one line stays in view as context.
    case VK_PRIOR: ScrollTo(scroll_ - (c.bottom - line)); return 0;
    case VK_NEXT: ScrollTo(scroll_ + (c.bottom - line)); return 0;
    case VK_HOME: ScrollTo(0); return 0;
    // Relies on ScrollTo to cut this down to the last scroll position.
    case VK_END: ScrollTo(0x7FFF); return 0;
    default: break;
    }
    break;
  }
  case WM_NCDESTROY:
    // Resets the session only when it names this window, so a viewer that Show gives up on does
    // not disturb it.
    if (Session().viewer == window_) Session() = HelpSession{};
    break;
  default: break;
  }
  return DefWindowProc(window_, message, wParam, lParam);
}

bool HelpViewer::Show(const HelpTopic& topic, HWND requester) {
  HelpSession& s = Session();
  HWND viewer = Current();
  if (!viewer) {
    const short screenW = GetSystemMetrics(SM_CXSCREEN);
    viewer = CreateWindowEx(0, kHelpViewerClass, "Help", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                            static_cast<short>(std::max(0, screenW - kClientWidth - 40)), 16, kClientWidth, 120, 0, 0,
                            0, nullptr);
    if (!viewer) return false;
    HelpViewer* v = Viewers().Find(viewer);
    if (!v || !v->MakeFonts()) {
      DestroyWindow(viewer);
      return false;
    }
  }
  HelpViewer* v = Viewers().Find(viewer);
  if (!v) return false;
  v->SetTopic(topic);
  // Size the window to the topic, up to most of the screen.
  RECT outer, inner;
  GetWindowRect(viewer, &outer);
  GetClientRect(viewer, &inner);
  // The frame is the outer size minus the client size; adding it back below gives the client area
  // the wanted size.
  const int frameW = (outer.right - outer.left) - (inner.right - inner.left);
  const int frameH = (outer.bottom - outer.top) - (inner.bottom - inner.top);
  int content = 120;
  if (HDC dc = GetDC(viewer)) {
    content = v->ContentHeight(dc, kClientWidth - 2 * kMargin);
    ReleaseDC(viewer, dc);
  }
  // Holds the whole window to 32 pixels less than the screen height: on a 480-pixel screen with a
  // frame of 20, the client area gets at most 428.
  const int maxH = GetSystemMetrics(SM_CYSCREEN) - 32 - frameH;
  MoveWindow(viewer, outer.left, outer.top, static_cast<short>(kClientWidth + frameW),
             static_cast<short>(std::min(content, maxH) + frameH), TRUE);
  s.viewer = viewer;
  s.requester = requester;
  // Read now because it can no longer be asked for once the requester is gone; Quit compares
  // against it.
  s.requesterInstance = requester ? GetWindowWord(requester, GWW_HINSTANCE) : 0;
  ShowWindow(viewer, SW_SHOWNORMAL);
  BringWindowToTop(viewer);
  UpdateWindow(viewer);
  return true;
}

void HelpViewer::Quit(HWND requester) {
  HelpSession& s = Session();
  HWND viewer = Current();
  if (!viewer) return;
  bool asker = requester == s.requester;
  // Once the window that asked is gone, its program may still tell help to quit.
  bool sameProgram = !IsWindow(s.requester) && requester && IsWindow(requester) &&
                     GetWindowWord(requester, GWW_HINSTANCE) == s.requesterInstance;
  if (asker || sameProgram) DestroyWindow(viewer);
}

LRESULT CALLBACK HelpViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HelpViewer* v = Viewers().Find(window);
  // Handled apart so that a window being destroyed does not get a new object attached. Detach
  // comes last because Handle still works on the object.
  if (message == WM_NCDESTROY) {
    LRESULT r = v ? v->Handle(message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
    Viewers().Detach(window);
    return r;
  }
  if (!v) v = &Viewers().Attach(window, std::make_unique<HelpViewer>(window));
  return v->Handle(message, wParam, lParam);
}

} // namespace plat::dialogs

using namespace plat::dialogs;

// Returns 0 when the file name is empty, the file cannot be found or read, or the topic is absent.
// HELP_QUIT answers 1 even if no viewer was closed.
BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, DWORD data) {
  plat::Trace("WinHelp", {window, command, static_cast<long long>(data)}, helpFile);
  if (plat::ShouldFail("WinHelp")) return 0;
  switch (command) {
  case HELP_QUIT: HelpViewer::Quit(window); return 1;
  case HELP_CONTEXT:
  case HELP_INDEX: {
    if (!helpFile || !helpFile[0]) return 0;
    std::optional<std::string> path = LocateHelpFile(helpFile);
    if (!path) return 0;
    std::optional<HelpFile> file = HelpFile::Load(*path);
    if (!file) return 0;
    const HelpTopic* topic = command == HELP_CONTEXT ? file->Find(data) : file->First();
    if (!topic) return 0;
    return HelpViewer::Show(*topic, window) ? 1 : 0;
  }
  default: plat::Refuse("WinHelp", "command", command); return 0;
  }
}
