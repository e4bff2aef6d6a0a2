#include "platform/backend/x11/x11_backend.h"

// Before Xlib, whose macros (KeyPress, Expose, ...) would rename the platform's event types.
#include "platform/backend/backend.h"

namespace plat {
namespace {
constexpr Event::Type kExposeEvent = Event::Type::Expose;
} // namespace
} // namespace plat

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/backend/x11/x11_errors.h"
#include "platform/backend/x11/x11_image.h"
#include "platform/backend/x11/x11_keys.h"

namespace plat {

namespace {

std::uint64_t MonotonicMicros() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// A display whose connection broke; kept, not closed (see ~X11Backend).
Display* g_brokenDisplay = nullptr;

// Xlib's own handler prints a message of its own; the backend says it once, in its words.
int QuietIoError(Display*) { return 0; }

bool EnvFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    std::uint32_t cp = x11::Cp1252ToUnicode(c);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

enum AtomId {
  WM_PROTOCOLS_,
  WM_DELETE_WINDOW_,
  NET_WM_NAME,
  NET_WM_ICON_NAME,
  UTF8_STRING_,
  NET_WM_ICON,
  NET_WM_STATE,
  NET_WM_STATE_FULLSCREEN,
  NET_WM_STATE_ABOVE,
  NET_ACTIVE_WINDOW,
  NET_SUPPORTING_WM_CHECK,
  NET_WM_WINDOW_TYPE,
  NET_WM_WINDOW_TYPE_DIALOG,
  NET_WM_WINDOW_TYPE_NORMAL,
  NET_WM_PID,
  NET_WM_BYPASS_COMPOSITOR,
  kAtomCount
};

const char* const kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",          "WM_DELETE_WINDOW",        "_NET_WM_NAME",
    "_NET_WM_ICON_NAME",     "UTF8_STRING",             "_NET_WM_ICON",
    "_NET_WM_STATE",         "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE",
    "_NET_ACTIVE_WINDOW",    "_NET_SUPPORTING_WM_CHECK", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_PID",
    "_NET_WM_BYPASS_COMPOSITOR",
};

constexpr long kRootMask = SubstructureNotifyMask;
constexpr long kInputMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
constexpr unsigned kPointerGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
constexpr std::uint64_t kGrabRetryMicros = 2000000;
constexpr std::uint64_t kWarpEchoMicros = 250000;

// A top-level window of the platform shown as a real X window (configuration mode).
struct NativeWindow {
  Window xid = 0;
  TopLevelInfo info;                  // as the platform last described it (icon not kept)
  int xLeft = 0, xTop = 0;            // where the X window is on the screen, as last seen
  bool mapped = false;                // MapNotify seen
  std::unique_ptr<x11::ImageBuffer> image; // what was last pushed
};

class X11Backend final : public Backend {
public:
  static std::unique_ptr<X11Backend> Open(std::string* why);
  ~X11Backend() override;

  const char* Name() const override { return "x11"; }
  int ScreenWidth() const override { return width_; }
  int ScreenHeight() const override { return height_; }
  const Surface& Desktop() const override { return desktop_; }
  std::uint64_t NowMicros() override { return MonotonicMicros(); }
  bool Wait(std::uint64_t deadline, std::vector<Event>& out) override;
  void WarpPointer(int x, int y) override;
  void SetCursorVisible(bool visible) override;
  void Present(const Surface& screen, const std::vector<Rect>& dirty) override;
  std::uint64_t ActiveNativeWindow() override;
  void TopLevelChanged(const TopLevelInfo& info) override;
  void TopLevelDestroyed(std::uint16_t window) override;
  void PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) override;

private:
  X11Backend() = default;
  bool Alive() const { return !lost_ && !endRun_; }
  void Lost(const char* how);
  static void OnIoErrorExit(Display* display, void* self);

  // Saver mode.
  void StartSaver(const TopLevelInfo& info);
  void StopSaver();
  bool TryGrabs();
  void RaiseSaver();
  // Configuration mode.
  void CreateNative(const TopLevelInfo& info);
  void UpdateNative(NativeWindow& native, const TopLevelInfo& info);
  void SetTitle(Window xid, const std::string& title);
  void SetIcon(Window xid, const Surface* icon);
  void SetTransientFor(Window xid, const TopLevelInfo& info);
  void SetFixedSize(Window xid, const Rect& rect);
  NativeWindow* NativeOf(Window xid);
  bool IsOurs(Window xid) const;
  Window TopLevelAncestor(Window xid);
  // Pushing pixels: the shared-memory image must not be rewritten while the server may still be
  // reading the previous push.
  void WaitForPushes();
  std::size_t Push(x11::ImageBuffer& image, Window to, Rect rect);

  void Drain(std::vector<Event>& out);
  void Handle(XEvent& ev, std::vector<Event>& out);
  void HandleKey(XKeyEvent& key, std::vector<Event>& out);
  void ReportPosition(NativeWindow& native, std::vector<Event>& out);
  bool PointerPosition(Window xid, int x, int y, int xRoot, int yRoot, int& sx, int& sy);
  void PrintStats();

  Display* display_ = nullptr;
  int screen_ = 0;
  Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  int width_ = 0, height_ = 0;
  Atom atoms_[kAtomCount] = {};
  bool shm_ = false;
  bool ewmh_ = false;
  GC gc_ = nullptr;
  Cursor invisible_ = 0;
  Surface desktop_;
  bool lost_ = false;
  bool endRun_ = false;
  bool pushesPending_ = false;
  bool cursorVisible_ = true;

  // Saver mode.
  std::uint16_t saverHwnd_ = 0;
  Window saver_ = 0;
  Window saverFrame_ = 0; // the window manager's frame around it, if any
  bool keyboardGrabbed_ = false, pointerGrabbed_ = false;
  std::uint64_t nextPointerGrab_ = 0;
  std::unique_ptr<x11::ImageBuffer> screenImage_; // mirror of the composed screen
  // Where the display takes pixels as the composed screen holds them (the usual 32-bit layout),
  // the screen is sent straight from the platform's own picture: no mirror, no copy, no wait.
  bool directScreen_ = false;
  const Surface* shown_ = nullptr; // the composed screen last given, once there is one
  std::size_t PushDirect(const Surface& from, Rect r);
  // Sends what Present pushed for the saver window and counts it (`given`: the dirty area).
  void FrameSent(std::size_t bytes, const Rect& given, const Rect& bounds, int bytesPerPixel);

  // Configuration mode.
  std::map<std::uint16_t, NativeWindow> natives_;
  std::unordered_map<Window, std::uint16_t> byXid_;

  struct Warp {
    int x, y;
    std::uint64_t at;
  };
  std::deque<Warp> warps_;

  struct Stats {
    bool on = false;
    std::uint64_t start = 0;
    std::uint64_t frames = 0, rects = 0, bytes = 0;
    // Frames that do not cover the whole screen (the ticks): bytes sent for each, and the sum of
    // the union of the rectangles the platform said had changed.
    std::vector<std::uint64_t> tickBytes;
    std::uint64_t tickUnionBytes = 0;
    std::optional<std::uint64_t> firstPartialFrame; // micros since start
    std::uint64_t topLevelPushes = 0, topLevelBytes = 0;
  } stats_;
};

// ------------------------------------------------------------------------------------------------
// Opening and closing

std::unique_ptr<X11Backend> X11Backend::Open(std::string* why) {
  auto fail = [&](std::string reason) -> std::unique_ptr<X11Backend> {
    if (why) *why = std::move(reason);
    return nullptr;
  };
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return fail("DISPLAY is not set");
  x11::InstallErrorHandler();
  Display* display = XOpenDisplay(name);
  if (!display) return fail(std::string("cannot open display ") + name);

  std::unique_ptr<X11Backend> b(new X11Backend);
  b->display_ = display;
  XSetIOErrorHandler(QuietIoError);
  XSetIOErrorExitHandler(display, &X11Backend::OnIoErrorExit, b.get());
  b->stats_.start = MonotonicMicros();
  b->screen_ = DefaultScreen(display);
  b->root_ = RootWindow(display, b->screen_);
  b->visual_ = DefaultVisual(display, b->screen_);
  b->depth_ = DefaultDepth(display, b->screen_);
  b->width_ = DisplayWidth(display, b->screen_);
  b->height_ = DisplayHeight(display, b->screen_);
  if (b->visual_->c_class != TrueColor) return fail("the display's default visual is not TrueColor");
  if (b->width_ > SHRT_MAX || b->height_ > SHRT_MAX) return fail("the screen is larger than 32767 pixels");

  XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, b->atoms_);
  b->shm_ = !EnvFlag("ZUB_NO_SHM") && XShmQueryExtension(display);
  XkbSetDetectableAutoRepeat(display, True, nullptr);

  // An EWMH window manager names a check window that names itself.
  auto checkWindow = [&](Window w) -> Window {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window result = 0;
    if (XGetWindowProperty(display, w, b->atoms_[NET_SUPPORTING_WM_CHECK], 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
      result = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return result;
  };
  if (Window check = checkWindow(b->root_)) b->ewmh_ = checkWindow(check) == check;

  // The desktop as it is now, before anything of ours shows.
  b->desktop_ = Surface(b->width_, b->height_);
  if (XImage* image = XGetImage(display, b->root_, 0, 0, static_cast<unsigned>(b->width_),
                                static_cast<unsigned>(b->height_), AllPlanes, ZPixmap)) {
    x11::PixelFormat format = x11::PixelFormat::FromVisual(b->visual_);
    // The usual 32-bit layout is already ours: copy rows instead of converting every pixel.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && format.redMask == 0xFF0000 &&
                        format.greenMask == 0xFF00 && format.blueMask == 0xFF;
    for (int y = 0; y < b->height_; ++y) {
      std::uint32_t* row = b->desktop_.Row(y);
      if (direct) {
        const char* from = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        std::memcpy(row, from, static_cast<std::size_t>(b->width_) * 4);
        for (int x = 0; x < b->width_; ++x) row[x] &= 0xFFFFFF;
      } else {
        for (int x = 0; x < b->width_; ++x) row[x] = format.Unpack(XGetPixel(image, x, y));
      }
    }
    XDestroyImage(image);
  } else {
    return fail("cannot read the root window's picture");
  }

  b->gc_ = XCreateGC(display, b->root_, 0, nullptr);
  XSetGraphicsExposures(display, b->gc_, False);
  {
    char zero[1] = {0};
    Pixmap blank = XCreateBitmapFromData(display, b->root_, zero, 1, 1);
    XColor black{};
    b->invisible_ = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display, blank);
  }
  b->screenImage_ = x11::ImageBuffer::Create(display, b->visual_, b->depth_, b->width_, b->height_, b->shm_);
  if (!b->screenImage_) return fail("cannot make an image of the screen's size");
  if (b->screenImage_->Direct32() && !EnvFlag("ZUB_SCREEN_MIRROR")) {
    b->directScreen_ = true;
    b->screenImage_.reset();
  } else {
    b->screenImage_->Store(b->desktop_, b->desktop_.Bounds());
  }
  XSelectInput(display, b->root_, kRootMask);
  XSync(display, False);
  if (b->lost_) return fail("the display went away");
  b->stats_.on = EnvFlag("ZUB_STATS");
  return b;
}

void X11Backend::OnIoErrorExit(Display*, void* self) {
  // Xlib calls this instead of exit(); every later Xlib call on the display does nothing.
  static_cast<X11Backend*>(self)->Lost("the X connection was lost");
}

void X11Backend::Lost(const char* how) {
  if (!lost_) std::fprintf(stderr, "zub: %s; ending\n", how);
  lost_ = true;
}

X11Backend::~X11Backend() {
  if (stats_.on) PrintStats();
  if (lost_) {
    // Xlib sends nothing more on a broken connection, so the images go as usual; closing the
    // display would raise the I/O error again, so it stays open for the process's last moments.
    natives_.clear();
    screenImage_.reset();
    if (gc_) XFreeGC(display_, gc_);
    g_brokenDisplay = display_;
    return;
  }
  if (keyboardGrabbed_) XUngrabKeyboard(display_, CurrentTime);
  if (pointerGrabbed_) XUngrabPointer(display_, CurrentTime);
  if (saver_) XDestroyWindow(display_, saver_);
  for (auto& [hwnd, native] : natives_) {
    native.image.reset();
    XDestroyWindow(display_, native.xid);
  }
  screenImage_.reset();
  if (invisible_) XFreeCursor(display_, invisible_);
  if (gc_) XFreeGC(display_, gc_);
  XCloseDisplay(display_);
}

void X11Backend::PrintStats() {
  std::vector<std::uint64_t> ticks = stats_.tickBytes;
  std::uint64_t sum = 0;
  for (std::uint64_t b : ticks) sum += b;
  std::sort(ticks.begin(), ticks.end());
  const double n = static_cast<double>(ticks.size());
  const double mean = ticks.empty() ? 0.0 : static_cast<double>(sum) / n;
  const double median = ticks.empty() ? 0.0 : static_cast<double>(ticks[ticks.size() / 2]);
  const double unionMean = ticks.empty() ? 0.0 : static_cast<double>(stats_.tickUnionBytes) / n;
  std::fprintf(stderr,
               "zub: x11 stats: frames=%llu rects=%llu bytes=%llu tick-frames=%zu bytes-per-tick=%.0f "
               "median-bytes-per-tick=%.0f union-bytes-per-tick=%.0f first-partial-frame-ms=%.1f "
               "toplevel-pushes=%llu toplevel-bytes=%llu shm=%s\n",
               static_cast<unsigned long long>(stats_.frames), static_cast<unsigned long long>(stats_.rects),
               static_cast<unsigned long long>(stats_.bytes), ticks.size(), mean, median, unionMean,
               stats_.firstPartialFrame ? static_cast<double>(*stats_.firstPartialFrame) / 1000.0 : -1.0,
               static_cast<unsigned long long>(stats_.topLevelPushes),
               static_cast<unsigned long long>(stats_.topLevelBytes), shm_ ? "yes" : "no");
}

// ------------------------------------------------------------------------------------------------
// Pixels

void X11Backend::WaitForPushes() {
  // XSync returns once the server has handled every request, so shared images are free again.
  if (pushesPending_ && shm_ && !lost_) XSync(display_, False);
  pushesPending_ = false;
}

std::size_t X11Backend::Push(x11::ImageBuffer& image, Window to, Rect rect) {
  std::size_t bytes = image.Put(to, gc_, rect, rect.left, rect.top);
  if (bytes) pushesPending_ = true;
  return bytes;
}

std::size_t X11Backend::PushDirect(const Surface& from, Rect r) {
  r = r.Intersect(from.Bounds());
  if (r.Empty() || !saver_) return 0;
  XImage* view = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                              reinterpret_cast<char*>(const_cast<std::uint32_t*>(from.Data())),
                              static_cast<unsigned>(from.Width()), static_cast<unsigned>(from.Height()), 32,
                              from.Width() * 4);
  if (!view) return 0;
  XPutImage(display_, saver_, gc_, view, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.Width()),
            static_cast<unsigned>(r.Height()));
  view->data = nullptr; // the pixels are the platform's
  XDestroyImage(view);
  return static_cast<std::size_t>(r.Width()) * static_cast<std::size_t>(r.Height()) * 4;
}

void X11Backend::Present(const Surface& screen, const std::vector<Rect>& dirty) {
  if (lost_ || dirty.empty()) return;
  const Rect bounds = screen.Bounds().Intersect(Rect{0, 0, width_, height_});
  if (directScreen_) {
    shown_ = &screen;
    Rect given;
    std::size_t bytes = 0;
    for (const Rect& r : dirty) {
      const Rect c = r.Intersect(bounds);
      if (c.Empty()) continue;
      given = given.Union(c);
      if (std::size_t sent = PushDirect(screen, c)) {
        bytes += sent;
        ++stats_.rects;
      }
    }
    FrameSent(bytes, given, bounds, 4);
    return;
  }
  WaitForPushes();
  // The mirror follows the composed screen in every mode, so the saver window can show it whole
  // the moment it appears. Only what really differs from it is sent.
  Rect given;
  std::size_t bytes = 0;
  for (const Rect& r : dirty) {
    const Rect c = r.Intersect(bounds);
    if (c.Empty()) continue;
    given = given.Union(c);
    for (const Rect& part : screenImage_->ChangedParts(screen, c)) {
      screenImage_->Store(screen, part);
      if (!saver_) continue;
      bytes += Push(*screenImage_, saver_, part);
      ++stats_.rects;
    }
  }
  FrameSent(bytes, given, bounds, screenImage_->BytesPerPixel());
}

void X11Backend::FrameSent(std::size_t bytes, const Rect& given, const Rect& bounds, int bytesPerPixel) {
  if (!saver_ || bytes == 0) return;
  XFlush(display_);
  ++stats_.frames;
  stats_.bytes += bytes;
  if (given != bounds) { // a tick's frame, not the whole screen
    stats_.tickBytes.push_back(bytes);
    stats_.tickUnionBytes += static_cast<std::uint64_t>(given.Width()) * static_cast<std::uint64_t>(given.Height()) *
                             static_cast<std::uint64_t>(bytesPerPixel);
    if (!stats_.firstPartialFrame) stats_.firstPartialFrame = MonotonicMicros() - stats_.start;
  }
}

void X11Backend::PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) {
  if (lost_) return;
  auto it = natives_.find(window);
  if (it == natives_.end()) return;
  NativeWindow& native = it->second;
  WaitForPushes();
  bool fresh = false;
  if (!native.image || native.image->Width() != picture.Width() || native.image->Height() != picture.Height()) {
    native.image = x11::ImageBuffer::Create(display_, visual_, depth_, picture.Width(), picture.Height(), shm_);
    fresh = true;
  }
  if (!native.image) return;
  std::vector<Rect> parts;
  if (fresh) {
    parts.push_back(picture.Bounds());
  } else {
    for (const Rect& r : dirty)
      for (const Rect& part : native.image->ChangedParts(picture, r)) parts.push_back(part);
  }
  for (const Rect& part : parts) {
    native.image->Store(picture, part);
    if (native.mapped) {
      stats_.topLevelBytes += Push(*native.image, native.xid, part);
      ++stats_.topLevelPushes;
    }
  }
  XFlush(display_);
}

// ------------------------------------------------------------------------------------------------
// Saver mode

bool X11Backend::TryGrabs() {
  // Grabbed on the root: possible before our window is viewable, and every key and pointer event
  // then comes to us whatever the window manager does with the saver window.
  if (!keyboardGrabbed_)
    keyboardGrabbed_ = XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  if (!pointerGrabbed_)
    pointerGrabbed_ = XGrabPointer(display_, root_, False, kPointerGrabMask, GrabModeAsync, GrabModeAsync, None,
                                   invisible_, CurrentTime) == GrabSuccess;
  return keyboardGrabbed_ && pointerGrabbed_;
}

void X11Backend::StartSaver(const TopLevelInfo& info) {
  std::uint64_t until = MonotonicMicros() + kGrabRetryMicros;
  while (!TryGrabs() && !lost_ && MonotonicMicros() < until) ::usleep(50000);
  if (lost_) return;
  if (!keyboardGrabbed_) {
    std::fprintf(stderr, "zub: another program holds the keyboard; the screen saver does not start\n");
    if (pointerGrabbed_) XUngrabPointer(display_, CurrentTime);
    pointerGrabbed_ = false;
    XFlush(display_);
    endRun_ = true;
    return;
  }
  if (!pointerGrabbed_) {
    std::fprintf(stderr, "zub: another program holds the pointer; trying again while the saver runs\n");
    nextPointerGrab_ = MonotonicMicros() + 200000;
  }

  saverHwnd_ = info.window;
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = None; // the screen keeps its picture until ours arrives: no flash
  attrs.override_redirect = ewmh_ ? False : True;
  attrs.event_mask = kInputMask | ExposureMask | StructureNotifyMask;
  attrs.cursor = invisible_;
  saver_ = XCreateWindow(display_, root_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                         depth_, InputOutput, visual_, CWBackPixmap | CWOverrideRedirect | CWEventMask | CWCursor,
                         &attrs);
  SetTitle(saver_, info.title);
  if (ewmh_) {
    Atom state[2] = {atoms_[NET_WM_STATE_FULLSCREEN], atoms_[NET_WM_STATE_ABOVE]};
    XChangeProperty(display_, saver_, atoms_[NET_WM_STATE], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    long bypass = 1;
    XChangeProperty(display_, saver_, atoms_[NET_WM_BYPASS_COMPOSITOR], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&bypass), 1);
  }
  XMapRaised(display_, saver_);
  const Rect all{0, 0, width_, height_};
  if (directScreen_) {
    PushDirect(shown_ ? *shown_ : desktop_, all);
  } else {
    WaitForPushes();
    Push(*screenImage_, saver_, all);
  }
  XFlush(display_);
}

void X11Backend::StopSaver() {
  if (!saver_) return;
  if (keyboardGrabbed_) XUngrabKeyboard(display_, CurrentTime);
  if (pointerGrabbed_) XUngrabPointer(display_, CurrentTime);
  keyboardGrabbed_ = pointerGrabbed_ = false;
  XDestroyWindow(display_, saver_);
  XFlush(display_);
  saver_ = saverFrame_ = 0;
  saverHwnd_ = 0;
}

void X11Backend::RaiseSaver() {
  if (saver_) XRaiseWindow(display_, saver_);
}

// ------------------------------------------------------------------------------------------------
// Configuration mode

void X11Backend::SetTitle(Window xid, const std::string& title) {
  std::string utf8 = Cp1252ToUtf8(title);
  XChangeProperty(display_, xid, atoms_[NET_WM_NAME], atoms_[UTF8_STRING_], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  XChangeProperty(display_, xid, atoms_[NET_WM_ICON_NAME], atoms_[UTF8_STRING_], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  // WM_NAME as ISO Latin-1, or compound text when the caption has characters beyond it.
  XTextProperty prop{};
  char* list[1] = {utf8.data()};
  if (Xutf8TextListToTextProperty(display_, list, 1, XStdICCTextStyle, &prop) >= Success) {
    XSetWMName(display_, xid, &prop);
    XSetWMIconName(display_, xid, &prop);
    XFree(prop.value);
  } else {
    std::string latin1;
    for (unsigned char c : title) latin1 += (c >= 0x80 && c < 0xA0) ? '?' : static_cast<char>(c);
    XStoreName(display_, xid, latin1.c_str());
  }
}

void X11Backend::SetIcon(Window xid, const Surface* icon) {
  if (!icon || icon->Width() <= 0 || icon->Height() <= 0) {
    XDeleteProperty(display_, xid, atoms_[NET_WM_ICON]);
    return;
  }
  // Format-32 properties travel as longs on the client side.
  std::vector<unsigned long> data;
  data.reserve(2 + static_cast<std::size_t>(icon->Width()) * static_cast<std::size_t>(icon->Height()));
  data.push_back(static_cast<unsigned long>(icon->Width()));
  data.push_back(static_cast<unsigned long>(icon->Height()));
  for (int y = 0; y < icon->Height(); ++y)
    for (int x = 0; x < icon->Width(); ++x) data.push_back(icon->At(x, y));
  XChangeProperty(display_, xid, atoms_[NET_WM_ICON], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

void X11Backend::SetTransientFor(Window xid, const TopLevelInfo& info) {
  Window owner = 0;
  if (info.owner) {
    auto it = natives_.find(info.owner);
    if (it != natives_.end()) owner = it->second.xid;
  }
  if (!owner && info.nativeOwner) owner = static_cast<Window>(info.nativeOwner);
  if (owner == xid) owner = 0;
  if (owner)
    XSetTransientForHint(display_, xid, owner);
  else
    XDeleteProperty(display_, xid, XA_WM_TRANSIENT_FOR);
  Atom type = atoms_[owner ? NET_WM_WINDOW_TYPE_DIALOG : NET_WM_WINDOW_TYPE_NORMAL];
  XChangeProperty(display_, xid, atoms_[NET_WM_WINDOW_TYPE], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
}

void X11Backend::SetFixedSize(Window xid, const Rect& rect) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  // Static gravity: the window manager puts its frame around the window where the platform says
  // the window is, so the platform's rectangle stays the X window's.
  hints->flags = PPosition | USPosition | PMinSize | PMaxSize | PWinGravity;
  hints->x = rect.left;
  hints->y = rect.top;
  hints->min_width = hints->max_width = std::max(rect.Width(), 1);
  hints->min_height = hints->max_height = std::max(rect.Height(), 1);
  hints->win_gravity = StaticGravity;
  XSetWMNormalHints(display_, xid, hints);
  XFree(hints);
}

void X11Backend::CreateNative(const TopLevelInfo& info) {
  NativeWindow native;
  native.info = info;
  native.info.icon = nullptr;
  native.xLeft = info.rect.left;
  native.xTop = info.rect.top;
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = None;
  attrs.event_mask = kInputMask | ExposureMask | StructureNotifyMask | FocusChangeMask;
  attrs.cursor = cursorVisible_ ? None : invisible_;
  unsigned w = static_cast<unsigned>(std::max(info.rect.Width(), 1)), h = static_cast<unsigned>(std::max(info.rect.Height(), 1));
  native.xid = XCreateWindow(display_, root_, info.rect.left, info.rect.top, w, h, 0, depth_, InputOutput, visual_,
                             CWBackPixmap | CWEventMask | CWCursor, &attrs);
  SetTitle(native.xid, info.title);
  SetIcon(native.xid, info.icon);
  SetTransientFor(native.xid, info);
  SetFixedSize(native.xid, info.rect);
  XClassHint cls{const_cast<char*>("zub"), const_cast<char*>("Zub")};
  XSetClassHint(display_, native.xid, &cls);
  Atom protocols[1] = {atoms_[WM_DELETE_WINDOW_]};
  XSetWMProtocols(display_, native.xid, protocols, 1);
  long pid = static_cast<long>(::getpid());
  XChangeProperty(display_, native.xid, atoms_[NET_WM_PID], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  if (info.visible) XMapRaised(display_, native.xid);
  byXid_[native.xid] = info.window;
  natives_.emplace(info.window, std::move(native));
  XFlush(display_);
}

void X11Backend::UpdateNative(NativeWindow& native, const TopLevelInfo& info) {
  const TopLevelInfo& was = native.info;
  bool resized = info.rect.Width() != was.rect.Width() || info.rect.Height() != was.rect.Height();
  // A move the window manager made and we reported comes back as the platform's own rect; only a
  // move the platform makes itself is sent to the server.
  bool moved = info.rect.left != native.xLeft || info.rect.top != native.xTop;
  if (resized) SetFixedSize(native.xid, info.rect);
  if (resized && moved)
    XMoveResizeWindow(display_, native.xid, info.rect.left, info.rect.top,
                      static_cast<unsigned>(std::max(info.rect.Width(), 1)),
                      static_cast<unsigned>(std::max(info.rect.Height(), 1)));
  else if (resized)
    XResizeWindow(display_, native.xid, static_cast<unsigned>(std::max(info.rect.Width(), 1)),
                  static_cast<unsigned>(std::max(info.rect.Height(), 1)));
  else if (moved)
    XMoveWindow(display_, native.xid, info.rect.left, info.rect.top);
  if (moved) {
    native.xLeft = info.rect.left;
    native.xTop = info.rect.top;
  }
  if (info.title != was.title) SetTitle(native.xid, info.title);
  if (info.icon) SetIcon(native.xid, info.icon);
  if (info.owner != was.owner || info.nativeOwner != was.nativeOwner) SetTransientFor(native.xid, info);
  if (info.visible && !was.visible) XMapRaised(display_, native.xid);
  if (!info.visible && was.visible) {
    XUnmapWindow(display_, native.xid);
    native.mapped = false;
  }
  native.info = info;
  native.info.icon = nullptr;
  XFlush(display_);
}

void X11Backend::TopLevelChanged(const TopLevelInfo& info) {
  if (lost_) return;
  if (info.popupCoversScreen) {
    // A saver window covers the desktop for as long as the program runs, and the platform's composed
    // screen already holds what the desktop showed: its picture's 1.2 MB go back before the saver
    // window takes a picture of its own.
    if (!desktop_.Bounds().Empty()) desktop_ = Surface();
    if (info.visible && !saver_ && !endRun_) StartSaver(info);
    else if (!info.visible && info.window == saverHwnd_) StopSaver();
    return;
  }
  // Over the saver, the platform draws every other window into the composed screen.
  if (saver_) return;
  auto it = natives_.find(info.window);
  if (it == natives_.end())
    CreateNative(info);
  else
    UpdateNative(it->second, info);
}

void X11Backend::TopLevelDestroyed(std::uint16_t window) {
  if (lost_) return;
  if (window == saverHwnd_ && saver_) {
    StopSaver();
    return;
  }
  auto it = natives_.find(window);
  if (it == natives_.end()) return;
  NativeWindow& native = it->second;
  // Without a window manager nobody hands the focus on: give it back to the owner.
  Window focusTo = 0;
  if (!ewmh_ && native.info.owner) {
    auto owner = natives_.find(native.info.owner);
    if (owner != natives_.end() && owner->second.mapped) focusTo = owner->second.xid;
  }
  native.image.reset();
  XDestroyWindow(display_, native.xid);
  byXid_.erase(native.xid);
  natives_.erase(it);
  if (focusTo) XSetInputFocus(display_, focusTo, RevertToParent, CurrentTime);
  XFlush(display_);
}

NativeWindow* X11Backend::NativeOf(Window xid) {
  auto it = byXid_.find(xid);
  if (it == byXid_.end()) return nullptr;
  auto n = natives_.find(it->second);
  return n == natives_.end() ? nullptr : &n->second;
}

bool X11Backend::IsOurs(Window xid) const {
  return xid && (xid == saver_ || (saverFrame_ && xid == saverFrame_) || byXid_.count(xid) != 0);
}

Window X11Backend::TopLevelAncestor(Window xid) {
  // Up to the child of the root.
  for (int depth = 0; xid && xid != root_ && depth < 64; ++depth) {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, xid, &rootReturn, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root_) return xid;
    xid = parent;
  }
  return 0;
}

std::uint64_t X11Backend::ActiveNativeWindow() {
  if (lost_) return 0;
  Window active = 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (ewmh_ && XGetWindowProperty(display_, root_, atoms_[NET_ACTIVE_WINDOW], 0, 1, False, XA_WINDOW, &type, &format,
                                  &count, &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1)
    active = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
  if (data) XFree(data);
  if (!active) {
    // No window manager to ask: the window holding the input focus, as its top-level.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus != None && focus != PointerRoot && focus != root_) active = TopLevelAncestor(focus);
  }
  if (!active || IsOurs(active)) return 0;
  // The property can name a window that is gone, whose number a new window (even ours) may reuse.
  XWindowAttributes attrs{};
  const unsigned long errors = x11::ErrorCount();
  if (!XGetWindowAttributes(display_, active, &attrs) || x11::ErrorCount() != errors || attrs.map_state != IsViewable)
    return 0;
  return static_cast<std::uint64_t>(active);
}

// ------------------------------------------------------------------------------------------------
// Input

void X11Backend::WarpPointer(int x, int y) {
  if (lost_) return;
  XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
  XFlush(display_);
  // The server reports the warp back as motion; the platform already knows where it put the
  // pointer, and an echo arriving after a second warp would move it back.
  std::uint64_t now = MonotonicMicros();
  warps_.push_back({x, y, now});
  while (warps_.size() > 8) warps_.pop_front();
}

void X11Backend::SetCursorVisible(bool visible) {
  if (lost_ || visible == cursorVisible_) return;
  cursorVisible_ = visible;
  for (auto& [hwnd, native] : natives_) {
    if (visible)
      XUndefineCursor(display_, native.xid);
    else
      XDefineCursor(display_, native.xid, invisible_);
  }
  XFlush(display_);
}

bool X11Backend::PointerPosition(Window xid, int x, int y, int xRoot, int yRoot, int& sx, int& sy) {
  if (NativeWindow* native = NativeOf(xid)) {
    // In the window's picture, as the platform placed it: what the user pointed at.
    sx = native->info.rect.left + x;
    sy = native->info.rect.top + y;
    return true;
  }
  sx = xRoot;
  sy = yRoot;
  return xid == root_ || xid == saver_ || saver_ != 0;
}

void X11Backend::ReportPosition(NativeWindow& native, std::vector<Event>& out) {
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display_, native.xid, root_, 0, 0, &x, &y, &child)) return;
  // Compared with where the X window was, not with the platform's rectangle: the platform may not
  // have seen the last Moved yet, and its own moves arrive here as the position it asked for.
  if (x == native.xLeft && y == native.xTop) return;
  native.xLeft = x;
  native.xTop = y;
  Event e;
  e.type = Event::Type::Moved;
  e.window = native.info.window;
  e.x = x;
  e.y = y;
  out.push_back(e);
}

void X11Backend::HandleKey(XKeyEvent& key, std::vector<Event>& out) {
  if (!saver_ && !NativeOf(key.window)) return;
  char text[16] = {};
  KeySym typed = NoSymbol;
  XLookupString(&key, text, sizeof text, &typed, nullptr);
  KeySym unshifted = XLookupKeysym(&key, 0);
  std::uint8_t vk = x11::VirtualKeyFor(static_cast<std::uint32_t>(unshifted), static_cast<std::uint32_t>(typed),
                                       key.keycode);
  if (!vk) return;
  bool control = (key.state & ControlMask) && !(key.state & Mod1Mask);
  Event e;
  e.type = Event::Type::Key;
  e.vk = vk;
  e.down = key.type == KeyPress;
  e.ch = x11::Cp1252For(static_cast<std::uint32_t>(typed), control);
  e.scan = x11::ScanCodeFor(key.keycode);
  out.push_back(e);
}

void X11Backend::Handle(XEvent& ev, std::vector<Event>& out) {
  switch (ev.type) {
  case KeyPress:
  case KeyRelease:
    HandleKey(ev.xkey, out);
    break;
  case MotionNotify: {
    int x = 0, y = 0;
    if (!PointerPosition(ev.xmotion.window, ev.xmotion.x, ev.xmotion.y, ev.xmotion.x_root, ev.xmotion.y_root, x, y))
      break;
    std::uint64_t now = MonotonicMicros();
    while (!warps_.empty() && now - warps_.front().at > kWarpEchoMicros) warps_.pop_front();
    bool echo = false;
    for (auto it = warps_.begin(); it != warps_.end(); ++it) {
      if (it->x == ev.xmotion.x_root && it->y == ev.xmotion.y_root) {
        warps_.erase(warps_.begin(), it + 1);
        echo = true;
        break;
      }
    }
    if (echo) break;
    Event e;
    e.type = Event::Type::Motion;
    e.x = x;
    e.y = y;
    out.push_back(e);
    break;
  }
  case ButtonPress:
  case ButtonRelease: {
    if (ev.xbutton.button < Button1 || ev.xbutton.button > Button3) break; // the wheel and beyond
    int x = 0, y = 0;
    if (!PointerPosition(ev.xbutton.window, ev.xbutton.x, ev.xbutton.y, ev.xbutton.x_root, ev.xbutton.y_root, x, y))
      break;
    Event e;
    e.type = Event::Type::Button;
    e.button = static_cast<int>(ev.xbutton.button);
    e.down = ev.type == ButtonPress;
    e.x = x;
    e.y = y;
    out.push_back(e);
    break;
  }
  case Expose: {
    Rect r{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height};
    if (saver_ && ev.xexpose.window == saver_ && directScreen_) {
      PushDirect(shown_ ? *shown_ : desktop_, r);
    } else if (saver_ && ev.xexpose.window == saver_) {
      WaitForPushes();
      Push(*screenImage_, saver_, r);
    } else if (NativeWindow* native = NativeOf(ev.xexpose.window)) {
      if (native->image) {
        WaitForPushes();
        Push(*native->image, native->xid, r);
      } else if (ev.xexpose.count == 0) {
        // Nothing pushed yet to answer from: ask the platform.
        Event e;
        e.type = kExposeEvent;
        e.window = native->info.window;
        out.push_back(e);
      }
    }
    break;
  }
  case MapNotify: {
    Window w = ev.xmap.window;
    if (ev.xmap.event == root_) {
      // Something appeared: the saver stays on top of everything.
      if (saver_ && !IsOurs(w)) RaiseSaver();
      break;
    }
    if (NativeWindow* native = NativeOf(w)) {
      native->mapped = true;
      // Where the window manager finally put it (its moves while framing it do not count).
      ReportPosition(*native, out);
      if (!ewmh_) XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    }
    break;
  }
  case UnmapNotify:
    if (ev.xunmap.event != root_)
      if (NativeWindow* native = NativeOf(ev.xunmap.window)) native->mapped = false;
    break;
  case ConfigureNotify: {
    Window w = ev.xconfigure.window;
    if (ev.xconfigure.event == root_) {
      if (saver_ && !IsOurs(w)) RaiseSaver();
      break;
    }
    if (NativeWindow* native = NativeOf(w))
      if (native->mapped) ReportPosition(*native, out);
    break;
  }
  case ReparentNotify:
    if (saver_ && ev.xreparent.window == saver_)
      saverFrame_ = ev.xreparent.parent == root_ ? 0 : TopLevelAncestor(saver_);
    break;
  case FocusIn: {
    if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) break;
    if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) break;
    if (NativeWindow* native = NativeOf(ev.xfocus.window)) {
      Event e;
      e.type = Event::Type::Activate;
      e.window = native->info.window;
      out.push_back(e);
    }
    break;
  }
  case ClientMessage:
    if (ev.xclient.message_type == atoms_[WM_PROTOCOLS_] && ev.xclient.format == 32 &&
        static_cast<Atom>(ev.xclient.data.l[0]) == atoms_[WM_DELETE_WINDOW_]) {
      if (NativeWindow* native = NativeOf(ev.xclient.window)) {
        Event e;
        e.type = Event::Type::CloseRequest;
        e.window = native->info.window;
        out.push_back(e);
      }
    }
    break;
  default:
    break;
  }
}

void X11Backend::Drain(std::vector<Event>& out) {
  while (!lost_ && XPending(display_) > 0) {
    XEvent ev;
    XNextEvent(display_, &ev);
    if (lost_) break;
    Handle(ev, out);
  }
}

bool X11Backend::Wait(std::uint64_t deadline, std::vector<Event>& out) {
  const std::size_t before = out.size();
  const int fd = ConnectionNumber(display_);
  for (;;) {
    if (!Alive()) return false;
    if (saver_ && !pointerGrabbed_ && MonotonicMicros() >= nextPointerGrab_) {
      TryGrabs();
      nextPointerGrab_ = MonotonicMicros() + 200000;
    }
    Drain(out);
    if (!Alive()) return false;
    if (out.size() > before) return true;
    std::uint64_t now = MonotonicMicros();
    if (deadline <= now) return true;
    int timeout = -1;
    if (deadline != UINT64_MAX) {
      std::uint64_t ms = (deadline - now + 999) / 1000; // rounded up: never wake before the deadline
      timeout = static_cast<int>(std::min<std::uint64_t>(ms, INT_MAX));
    }
    if (saver_ && !pointerGrabbed_) timeout = timeout < 0 ? 200 : std::min(timeout, 200);
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      Lost("waiting on the X connection failed");
      return false;
    }
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      // Seen before Xlib reads the end of the stream.
      Lost("the X connection was lost");
      return false;
    }
  }
}

} // namespace

std::unique_ptr<Backend> MakeX11Backend(std::string* why) { return X11Backend::Open(why); }

} // namespace plat
