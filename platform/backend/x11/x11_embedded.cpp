// The saver as a hack inside xscreensaver: xscreensaver names its window in XSCREENSAVER_WINDOW (its
// full-screen window, or the preview in its settings dialog) and owns everything else. That window
// is the saver's screen; the saver draws into it, takes no grab, makes no window of its own, reads
// no input (xscreensaver does the locking), and ends on SIGTERM or when the window goes away. When
// the window changes size, the program starts again on the new size.
#include <fcntl.h>
#include <signal.h>

#include "platform/backend/x11/x11_internal.h"
#include "platform/backend/x11/x11_values.h"

namespace plat::x11 {

namespace {

// SIGTERM is how xscreensaver stops a hack. The handler only notes which signal came and wakes the
// wait; the program cleans up and then dies of that signal, as xscreensaver expects of a hack.
volatile sig_atomic_t g_stopSignal = 0;
int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int sig) {
  g_stopSignal = sig;
  if (g_stopPipe[1] >= 0) {
    const int saved = errno;
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_stopPipe[1], &c, 1);
    errno = saved;
  }
}

void CatchStopSignals() {
  if (g_stopPipe[0] < 0 && ::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_stopPipe[0] = g_stopPipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

} // namespace

bool EmbeddedMode::Open(const char* named, std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = "XSCREENSAVER_WINDOW=" + std::string(named) + ": " + reason;
    return false;
  };
  unsigned long id = 0;
  if (!ParseWindowId(named, id)) return fail("not a window number (0x... in hex, or decimal)");
  const Window host = static_cast<Window>(id);
  XWindowAttributes attrs{};
  unsigned long errors = x11::ErrorCount();
  if (!XGetWindowAttributes(x_.display_, host, &attrs) || x11::ErrorCount() != errors)
    return fail("no such window on " + x_.displayName_);
  if (attrs.c_class != InputOutput) return fail("the window cannot be drawn in");
  // From here on its changes come to us: a resize, its end. Asked once more afterwards, so a window
  // that went away in between is not missed.
  XSelectInput(x_.display_, host, ExposureMask | StructureNotifyMask);
  errors = x11::ErrorCount();
  if (!XGetWindowAttributes(x_.display_, host, &attrs) || x11::ErrorCount() != errors)
    return fail("the window went away");
  if (attrs.width <= 0 || attrs.height <= 0) return fail("the window has no size");
  host_ = host;
  x_.width_ = attrs.width;
  x_.height_ = attrs.height;
  x_.visual_ = attrs.visual;
  x_.depth_ = attrs.depth;
  CatchStopSignals();
  return true;
}

void EmbeddedMode::TakeScreenshot() {
  // xscreensaver leaves the desktop's picture as a pixmap on its window (of the window's size), or
  // on the root (of the screen's size: the part under the window is its picture). A pixmap of any
  // other size or depth is not this window's picture, and the saver starts on black. The picture is
  // copied into a pixmap of our own, which the server keeps as the desktop's for the whole run.
  x_.desktopPixmap_ = XCreatePixmap(x_.display_, host_, static_cast<unsigned>(x_.width_),
                                    static_cast<unsigned>(x_.height_), static_cast<unsigned>(x_.depth_));
  int hostX = 0, hostY = 0;
  Window child = 0;
  XTranslateCoordinates(x_.display_, host_, x_.root_, 0, 0, &hostX, &hostY, &child);
  const int screenW = DisplayWidth(x_.display_, x_.screen_), screenH = DisplayHeight(x_.display_, x_.screen_);
  for (Window on : {host_, x_.root_}) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Pixmap pixmap = 0;
    if (XGetWindowProperty(x_.display_, on, x_.atoms_[SCREENSAVER_SCREENSHOT], 0, 1, False, XA_PIXMAP, &type, &format,
                           &count, &after, &data) == Success)
      pixmap = static_cast<Pixmap>(ScreenshotPixmap(type, format, count, data));
    if (data) XFree(data);
    if (!pixmap) continue;
    Window rootReturn = 0;
    int px = 0, py = 0;
    unsigned pw = 0, ph = 0, border = 0, pdepth = 0;
    const unsigned long errors = x11::ErrorCount();
    if (!XGetGeometry(x_.display_, pixmap, &rootReturn, &px, &py, &pw, &ph, &border, &pdepth) ||
        x11::ErrorCount() != errors)
      continue;
    std::optional<ScreenshotPlace> from = ScreenshotSource(
        {pw, ph, pdepth, x_.width_, x_.height_, x_.depth_, screenW, screenH, hostX, hostY});
    if (!from) continue;
    XCopyArea(x_.display_, pixmap, x_.desktopPixmap_, x_.copyGc_, from->x, from->y, static_cast<unsigned>(x_.width_),
              static_cast<unsigned>(x_.height_), 0, 0);
    XSync(x_.display_, False);
    if (x11::ErrorCount() == errors) return;
  }
  XSetForeground(x_.display_, x_.gc_, x_.format_.Pack(0));
  XFillRectangle(x_.display_, x_.desktopPixmap_, x_.gc_, 0, 0, static_cast<unsigned>(x_.width_),
                 static_cast<unsigned>(x_.height_));
}

void EmbeddedMode::Stop() {
  // Not ours: it stays as xscreensaver made it.
  if (!x_.saver_) return;
  x_.saver_ = 0;
  x_.saverHwnd_ = 0;
}

bool EmbeddedMode::Resized() {
  x_.restart_ = true;
  x_.endRun_ = true;
  return true;
}

void EmbeddedMode::Start(const TopLevelInfo& info) {
  x_.saverHwnd_ = info.window;
  x_.saver_ = host_;
  // The window's background is xscreensaver's, so the desktop's parts are drawn too.
  x_.ShowScreen(x_.shown_ ? *x_.shown_ : x_.desktop_, Rect{0, 0, x_.ScreenWidth(), x_.ScreenHeight()}, false);
  XFlush(x_.display_);
}

bool EmbeddedMode::Handle(XEvent& ev) {
  switch (ev.type) {
  case KeyPress:
  case KeyRelease:
  case ButtonPress:
  case ButtonRelease:
  case MotionNotify: return true; // input is xscreensaver's: none of it may start a close here
  case DestroyNotify:
    if (ev.xdestroywindow.window != host_) return false;
    std::fprintf(stderr, "zub: xscreensaver's window 0x%lx is gone; ending\n", static_cast<unsigned long>(host_));
    x_.saver_ = 0; // nothing of it is left to draw in
    x_.endRun_ = true;
    return true;
  case ConfigureNotify:
    if (ev.xconfigure.window != host_) return false;
    // The saver's screen is fixed for a run (the bird measures it once), so a new size means a new
    // start; a drag on the settings dialog's edge sends many sizes, and only the last one counts.
    if (ev.xconfigure.width != x_.width_ || ev.xconfigure.height != x_.height_)
      x_.resizeAt_ = MonotonicMicros() + kResizeSettleMicros;
    else
      x_.resizeAt_ = 0;
    return true;
  default: return false;
  }
}

int EmbeddedMode::StopSignalFd() const { return g_stopPipe[0]; }

bool EmbeddedMode::StopSignalled() const { return g_stopSignal != 0; }

int EmbeddedMode::EndingSignal() const { return static_cast<int>(g_stopSignal); }

} // namespace plat::x11
