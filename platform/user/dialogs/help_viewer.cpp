/*
 * Answers WinHelp by showing one topic of a help file in a single top-level window. WinHelp loads
 * the file and picks the topic, then Show creates or re-uses the window; HelpViewerProc attaches a
 * HelpViewer to the handle when the first message arrives, and Show finds it again by that handle.
 * Measure sets bar_ and content_, which painting, scrolling and dragging read, so it has to run
 * after a change of topic or window size. The shared session holds the viewer and who asked for
 * it; Quit compares against that, and destroying the window clears it.
 */
#include "platform/user/dialogs/help_viewer.h"

#include <algorithm>

#include "platform/core/object.h"
#include "platform/core/refuse.h"
#include "platform/user/dialogs/dialog.h"
#include "platform/user/dialogs/dialogs_state.h"
#include "platform/user/dialogs/look.h"
#include "platform/user/dialogs/system_classes.h"
#include "platform/user/user_state.h"
#include "platform/user/window.h"

namespace plat::dialogs {

namespace {

WindowTable<HelpViewer>& Viewers() { return Dialogs().viewers; }
HelpSession& Session() { return Dialogs().help; }

constexpr int kMargin = 10;
constexpr int kClientWidth = 360;
constexpr int kBarWidth = 16; // the scroll bar, as wide as the old platform's
constexpr int kEdge = 16;     // kept free above and below the window on its monitor
constexpr UINT kBodyFormat = DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;
constexpr UINT kTitleFormat = DT_WORDBREAK | DT_NOPREFIX;

// Each edge is narrowed to a short, so coordinates passed in must stay within -32768 to 32767.
RECT Rect(int l, int t, int r, int b) {
  return RECT{static_cast<short>(l), static_cast<short>(t), static_cast<short>(r), static_cast<short>(b)};
}

} // namespace

HelpViewer::~HelpViewer() {
  if (titleFont_) DeleteObject(titleFont_);
  if (bodyFont_) DeleteObject(bodyFont_);
}

// A handle left in the session after its window has gone counts as no viewer.
HWND HelpViewer::Current() { return IsWindow(Session().viewer) ? Session().viewer : 0; }

// Creates just the fonts still missing, so calling it again is harmless. If one of the two fails
// the result is false, and the destructor deletes the other.
bool HelpViewer::MakeFonts() {
  if (!titleFont_) titleFont_ = CreateFont(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  if (!bodyFont_) bodyFont_ = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  return titleFont_ && bodyFont_;
}

// Adds up the same steps as Paint, so a change to the spacing must be made in both. With a title
// 16 high, body lines of 14 and two paragraphs of 28 each, the height is 16 + 2 * (7 + 28) + 20 =
// 106. The width is a parameter so that Show can ask before the window has its final size.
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
  // Kept as a copy, because the topic passed in comes from a HelpFile that is local to WinHelp.
  topic_ = topic;
  scroll_ = 0;
  SetWindowText(window_, "Help");
  Measure();
  InvalidateRect(window_, nullptr, TRUE);
}

// Depends on bar_: a client area 360 wide leaves 340 for text, or 324 beside the scroll bar.
int HelpViewer::TextWidth() const {
  RECT c;
  GetClientRect(window_, &c);
  return std::max(1, c.right - 2 * kMargin - (bar_ ? kBarWidth : 0));
}

int HelpViewer::LineHeight() const {
  TEXTMETRIC tm{};
  if (HDC dc = GetDC(window_)) {
    tm = look::Metrics(dc, bodyFont_);
    ReleaseDC(window_, dc);
  }
  // At least 1, even when no DC could be had and tm is still zero, so that a line step moves the
  // text.
  return std::max<int>(tm.tmHeight, 1);
}

void HelpViewer::Measure() {
  RECT c;
  GetClientRect(window_, &c);
  HDC dc = GetDC(window_);
  if (!dc) return;
  // Cleared before the first measurement, since TextWidth would otherwise still take off the width
  // of a bar left from the previous topic or size.
  bar_ = false;
  content_ = ContentHeight(dc, TextWidth());
  if (content_ > c.bottom) {
    // The bar takes its width from the text, which may then wrap to more lines.
    bar_ = true;
    content_ = ContentHeight(dc, TextWidth());
  }
  ReleaseDC(window_, dc);
  // A shorter topic or a taller window shrinks the scroll range, so the old position is pulled
  // back into it.
  scroll_ = std::clamp(scroll_, 0, std::max(0, content_ - static_cast<int>(c.bottom)));
}

void HelpViewer::ScrollTo(int y) {
  RECT c;
  GetClientRect(window_, &c);
  // Callers may pass a position out of range: content 500 high in a client area of 300 limits it
  // to 0 through 200.
  const int next = std::clamp(y, 0, std::max(0, content_ - static_cast<int>(c.bottom)));
  if (next == scroll_) return;
  scroll_ = next;
  InvalidateRect(window_, nullptr, TRUE);
}

RECT HelpViewer::Bar() const {
  RECT c;
  GetClientRect(window_, &c);
  return Rect(c.right - kBarWidth, 0, c.right, c.bottom);
}

// The thumb is to its track as the window is to the topic. With a client height of 300 and content
// of 600, the track is 300 - 32 = 268 and the thumb 268 * 300 / 600 = 134; at scroll 150 of 300
// its top is 16 + 134 * 150 / 300 = 83.
RECT HelpViewer::Thumb() const {
  const RECT b = Bar();
  const int track = std::max(0, (b.bottom - b.top) - 2 * kBarWidth);
  const int page = b.bottom - b.top;
  const int range = std::max(1, content_ - page);
  // The thumb is kept at least 8 pixels high, or as high as the track if that is less, which also
  // keeps the lower limit of the clamp from passing the upper one.
  const int size = std::clamp(content_ > 0 ? track * page / content_ : track, std::min(track, kBarWidth / 2), track);
  const int top = b.top + kBarWidth + (track - size) * scroll_ / range;
  return Rect(b.left, top, b.right, top + size);
}

void HelpViewer::PaintScrollBar(HDC dc) {
  const RECT b = Bar();
  // The track, then the two arrow buttons and the thumb as raised boxes.
  look::Fill(dc, b, look::kFace);
  look::Fill(dc, b.left, b.top, b.left + 1, b.bottom, look::kText);
  auto box = [&](const RECT& r) {
    look::Fill(dc, r, look::kFace);
    look::Frame(dc, r, look::kText);
    look::Fill(dc, r.left + 1, r.top + 1, r.right - 1, r.top + 2, look::kHighlight);
    look::Fill(dc, r.left + 1, r.top + 1, r.left + 2, r.bottom - 1, look::kHighlight);
    // The shadow goes on after the highlight and so takes the two corners where they meet.
    look::Fill(dc, r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1, look::kShadow);
    look::Fill(dc, r.right - 2, r.top + 1, r.right - 1, r.bottom - 1, look::kShadow);
  };
  auto arrow = [&](const RECT& r, bool up) {
    box(r);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // Four rows, 1, 3, 5 and 7 pixels wide, counted from the tip: downwards for the up arrow,
    // upwards for the down arrow.
    for (int i = 0; i < 4; ++i) {
      const int y = up ? cy - 2 + i : cy + 1 - i;
      look::Fill(dc, cx - i, y, cx + i + 1, y + 1, look::kText);
    }
  };
  arrow(Rect(b.left, b.top, b.right, b.top + kBarWidth), true);
  arrow(Rect(b.left, b.bottom - kBarWidth, b.right, b.bottom), false);
  box(Thumb());
}

void HelpViewer::OnButtonDown(POINT p) {
  if (!bar_) return;
  const RECT b = Bar();
  if (p.x < b.left) return;
  RECT c;
  GetClientRect(window_, &c);
  // A page is one line less than the window, so a line of the old view stays in sight.
  const int line = LineHeight(), page = std::max(line, static_cast<int>(c.bottom) - line);
  const RECT t = Thumb();
  if (p.y < b.top + kBarWidth)
    ScrollTo(scroll_ - line);
  else if (p.y >= b.bottom - kBarWidth)
    ScrollTo(scroll_ + line);
  else if (p.y < t.top)
    ScrollTo(scroll_ - page);
  else if (p.y >= t.bottom)
    ScrollTo(scroll_ + page);
  else {
    dragFrom_ = p.y;
    dragScroll_ = scroll_;
    // With the capture, moves and the button's release still arrive when the pointer leaves the
    // window.
    SetCapture(window_);
  }
}

// Reckons from where the drag began and not from the last move, so rounding does not add up. In a
// window 300 high with content 600, the thumb has 134 pixels of free track for a range of 300, so
// a pull of 67 pixels scrolls by 150.
void HelpViewer::OnDrag(POINT p) {
  const RECT b = Bar(), t = Thumb();
  const int free = std::max(1, static_cast<int>((b.bottom - b.top) - 2 * kBarWidth - (t.bottom - t.top)));
  const int range = std::max(0, content_ - static_cast<int>(b.bottom - b.top));
  ScrollTo(dragScroll_ + (p.y - dragFrom_) * range / free);
}

void HelpViewer::Paint(HDC dc) {
  RECT c;
  GetClientRect(window_, &c);
  look::Fill(dc, c, look::kWindow);
  const int width = TextWidth();
  // Scrolling just shifts the starting point: the whole topic is drawn each time, and what lies
  // outside the window is clipped.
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
  if (bar_) PaintScrollBar(dc);
}

LRESULT HelpViewer::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_ERASEBKGND: {
    RECT c;
    GetClientRect(window_, &c);
    look::Fill(static_cast<HDC>(wParam), c, look::kWindow);
    return 1;
  }
  case WM_PAINT: return look::PaintWindow(window_, [this](HDC dc) { Paint(dc); });
  case WM_LBUTTONDOWN:
    OnButtonDown(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    return 0;
  case WM_MOUSEMOVE:
    // A drag starts on the thumb, which lies below the top arrow, so its y is not negative and -1
    // can stand for no drag. The casts to short keep the sign: with the mouse captured above the
    // window, 0xFFFB is -5.
    if (dragFrom_ >= 0) OnDrag(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    return 0;
  case WM_LBUTTONUP:
    if (dragFrom_ >= 0) {
      dragFrom_ = -1;
      ReleaseCapture();
    }
    return 0;
  case WM_KEYDOWN: {
    RECT c;
    GetClientRect(window_, &c);
    const int line = LineHeight();
    switch (wParam) {
    // Destroying the window detaches this object through WM_NCDESTROY before the call returns, so
    // no member may be used afterwards.
    case VK_ESCAPE: DestroyWindow(window_); return 0;
    case VK_UP: ScrollTo(scroll_ - line); return 0;
    case VK_DOWN: ScrollTo(scroll_ + line); return 0;
    case VK_PRIOR: ScrollTo(scroll_ - (c.bottom - line)); return 0;
    case VK_NEXT: ScrollTo(scroll_ + (c.bottom - line)); return 0;
    case VK_HOME: ScrollTo(0); return 0;
    // Relies on ScrollTo to cut the position back to the end of the topic.
    case VK_END: ScrollTo(0x7FFF); return 0;
    default: break;
    }
    break;
  }
  case WM_NCDESTROY:
    // Show records the window in the session only once it is set up, so a new viewer that fails
    // halfway does not clear the session here.
    if (Session().viewer == window_) Session() = HelpSession{};
    break;
  default: break;
  }
  return DefWindowProc(window_, message, wParam, lParam);
}

bool HelpViewer::Show(const HelpTopic& topic, HWND requester) {
  HelpSession& s = Session();
  HWND viewer = Current();
  // Shown with the top-level window that asked: the desktop keeps it above that window and gives
  // it no taskbar entry of its own.
  HWND owner = requester && IsWindow(requester) ? requester : 0;
  while (owner && (GetWindowLong(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
  // The monitor at the origin, where it opens: at most most of it, beside its right edge.
  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  // On a screen 640 wide this gives 360; on one 200 wide, 200 - 32 = 168; it does not go below
  // 120.
  const int width = std::min(kClientWidth, std::max(120, screenW - 2 * kEdge));
  if (!viewer) {
    viewer = CreateWindowEx(0, kHelpViewerClass, "Help", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                            static_cast<short>(std::max(0, screenW - width - 40)), kEdge, static_cast<short>(width),
                            120, owner, 0, 0, nullptr);
    if (!viewer) return false;
    // Creating the window has already sent it messages, and HelpViewerProc attached the object on
    // the first of them.
    HelpViewer* v = Viewers().Find(viewer);
    if (!v || !v->MakeFonts()) {
      DestroyWindow(viewer);
      return false;
    }
    if (plat::Window* w = plat::WindowOf(viewer)) w->outlivesOwner = true;
  } else if (owner && GetWindowWord(viewer, GWW_HWNDPARENT) != owner) {
    SetWindowWord(viewer, GWW_HWNDPARENT, owner);
    plat::Announce(viewer);
  }
  HelpViewer* v = Viewers().Find(viewer);
  if (!v) return false;
  v->SetTopic(topic);
  // Size the window to the topic, up to the monitor's height less a margin above and below.
  RECT outer, inner;
  GetWindowRect(viewer, &outer);
  GetClientRect(viewer, &inner);
  // What the caption and borders add, so that the client area, not the window, gets the wanted
  // size.
  const int frameW = (outer.right - outer.left) - (inner.right - inner.left);
  const int frameH = (outer.bottom - outer.top) - (inner.bottom - inner.top);
  int content = 120;
  if (HDC dc = GetDC(viewer)) {
    // Measured without room for a scroll bar, as one is needed only if the height is cut below.
    content = v->ContentHeight(dc, width - 2 * kMargin);
    ReleaseDC(viewer, dc);
  }
  const int top = std::clamp(static_cast<int>(outer.top), 0, std::max(0, screenH / 4));
  // With a screen 480 high, top at 16 and a frame of 24, the client area may be 480 - 16 - 16 - 24
  // = 424 high.
  const int maxH = std::max(60, screenH - top - kEdge - frameH);
  MoveWindow(viewer, outer.left, static_cast<short>(top), static_cast<short>(width + frameW),
             static_cast<short>(std::min(content, maxH) + frameH), TRUE);
  // SetTopic measured against the old size, and Handle does not measure on a resize, so the bar
  // and the scroll range are worked out again here.
  v->Measure();
  InvalidateRect(viewer, nullptr, TRUE);
  s.viewer = viewer;
  s.requester = requester;
  // Taken now, because Quit may need it when the window can no longer be asked.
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
  // Also true when both are 0, that is, when help was asked for and is told to quit without a
  // window.
  bool asker = requester == s.requester;
  // Once the window that asked is gone, its program may still tell help to quit.
  bool sameProgram = !IsWindow(s.requester) && requester && IsWindow(requester) &&
                     GetWindowWord(requester, GWW_HINSTANCE) == s.requesterInstance;
  if (asker || sameProgram) DestroyWindow(viewer);
}

LRESULT CALLBACK HelpViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HelpViewer* v = Viewers().Find(window);
  // Handled apart so that a dying window gets no new object, and so that the object is detached
  // only after Handle has finished with it.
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

BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, DWORD data) {
  plat::Trace("WinHelp", {window, command, static_cast<long long>(data)}, helpFile);
  if (plat::ShouldFail("WinHelp")) return 0;
  switch (command) {
  // Needs no help file, so it comes before the checks on the name and succeeds even with no viewer
  // open.
  case HELP_QUIT: HelpViewer::Quit(window); return 1;
  case HELP_CONTEXT:
  case HELP_INDEX: {
    if (!helpFile || !helpFile[0]) return 0;
    std::optional<std::string> path = LocateHelpFile(helpFile);
    if (!path) return 0;
    std::optional<HelpFile> file = HelpFile::Load(*path);
    if (!file) return 0;
    // HELP_INDEX ignores data and takes the first topic. The file must stay alive until Show has
    // copied the topic.
    const HelpTopic* topic = command == HELP_CONTEXT ? file->Find(data) : file->First();
    if (!topic) return 0;
    return HelpViewer::Show(*topic, window) ? 1 : 0;
  }
  default: plat::Refuse("WinHelp", "command", command); return 0;
  }
}
