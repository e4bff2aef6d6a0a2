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

std::string X11Backend::DisplayName() const {
  // One copy per xscreensaver window: it runs one hack on each monitor.
  if (!host_) return displayName_;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "#0x%lx", static_cast<unsigned long>(host_));
  return displayName_ + suffix;
}

bool X11Backend::OpenEmbedded(const char* named, std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = "XSCREENSAVER_WINDOW=" + std::string(named) + ": " + reason;
    return false;
  };
  unsigned long id = 0;
  if (!ParseWindowId(named, id)) return fail("not a window number (0x... in hex, or decimal)");
  const Window host = static_cast<Window>(id);
  XWindowAttributes attrs{};
  unsigned long errors = x11::ErrorCount();
  if (!XGetWindowAttributes(display_, host, &attrs) || x11::ErrorCount() != errors)
    return fail("no such window on " + displayName_);
  if (attrs.c_class != InputOutput) return fail("the window cannot be drawn in");
  // From here on its changes come to us: a resize, its end. Asked once more afterwards, so a window
  // that went away in between is not missed.
  XSelectInput(display_, host, ExposureMask | StructureNotifyMask);
  errors = x11::ErrorCount();
  if (!XGetWindowAttributes(display_, host, &attrs) || x11::ErrorCount() != errors) return fail("the window went away");
  if (attrs.width <= 0 || attrs.height <= 0) return fail("the window has no size");
  host_ = host;
  width_ = attrs.width;
  height_ = attrs.height;
  visual_ = attrs.visual;
  depth_ = attrs.depth;
  CatchStopSignals();
  return true;
}

void X11Backend::TakeScreenshot() {
  // xscreensaver leaves the desktop's picture as a pixmap on its window (of the window's size), or
  // on the root (of the screen's size: the part under the window is its picture). A pixmap of any
  // other size or depth is not this window's picture, and the saver starts on black. The picture is
  // copied into a pixmap of our own, which the server keeps as the desktop's for the whole run.
  desktopPixmap_ = XCreatePixmap(display_, host_, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                                 static_cast<unsigned>(depth_));
  int hostX = 0, hostY = 0;
  Window child = 0;
  XTranslateCoordinates(display_, host_, root_, 0, 0, &hostX, &hostY, &child);
  const int screenW = DisplayWidth(display_, screen_), screenH = DisplayHeight(display_, screen_);
  for (Window on : {host_, root_}) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Pixmap pixmap = 0;
    if (XGetWindowProperty(display_, on, atoms_[SCREENSAVER_SCREENSHOT], 0, 1, False, XA_PIXMAP, &type, &format, &count,
                           &after, &data) == Success)
      pixmap = static_cast<Pixmap>(ScreenshotPixmap(type, format, count, data));
    if (data) XFree(data);
    if (!pixmap) continue;
    Window rootReturn = 0;
    int px = 0, py = 0;
    unsigned pw = 0, ph = 0, border = 0, pdepth = 0;
    const unsigned long errors = x11::ErrorCount();
    if (!XGetGeometry(display_, pixmap, &rootReturn, &px, &py, &pw, &ph, &border, &pdepth) ||
        x11::ErrorCount() != errors)
      continue;
    std::optional<ScreenshotPlace> from = ScreenshotSource(
        {pw, ph, pdepth, width_, height_, depth_, screenW, screenH, hostX, hostY});
    if (!from) continue;
    XCopyArea(display_, pixmap, desktopPixmap_, copyGc_, from->x, from->y, static_cast<unsigned>(width_),
              static_cast<unsigned>(height_), 0, 0);
    XSync(display_, False);
    if (x11::ErrorCount() == errors) return;
  }
  XSetForeground(display_, gc_, format_.Pack(0));
  XFillRectangle(display_, desktopPixmap_, gc_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
}

void X11Backend::StartEmbedded(const TopLevelInfo& info) {
  saverHwnd_ = info.window;
  saver_ = host_;
  // The window's background is xscreensaver's, so the desktop's parts are drawn too.
  ShowScreen(shown_ ? *shown_ : desktop_, Rect{0, 0, ScreenWidth(), ScreenHeight()}, false);
  XFlush(display_);
}

bool X11Backend::HandleHostEvent(XEvent& ev) {
  if (!host_) return false;
  switch (ev.type) {
  case KeyPress:
  case KeyRelease:
  case ButtonPress:
  case ButtonRelease:
  case MotionNotify: return true; // input is xscreensaver's: none of it may start a close here
  case DestroyNotify:
    if (ev.xdestroywindow.window != host_) return false;
    std::fprintf(stderr, "zub: xscreensaver's window 0x%lx is gone; ending\n", static_cast<unsigned long>(host_));
    saver_ = 0; // nothing of it is left to draw in
    endRun_ = true;
    return true;
  case ConfigureNotify:
    if (ev.xconfigure.window != host_) return false;
    // The saver's screen is fixed for a run (the bird measures it once), so a new size means a new
    // start; a drag on the settings dialog's edge sends many sizes, and only the last one counts.
    if (ev.xconfigure.width != width_ || ev.xconfigure.height != height_)
      resizeAt_ = MonotonicMicros() + kResizeSettleMicros;
    else
      resizeAt_ = 0;
    return true;
  default: return false;
  }
}

bool X11Backend::ResizeSettled(std::uint64_t now) {
  if (!resizeAt_ || now < resizeAt_) return false;
  resizeAt_ = 0;
  if (!host_) return Relayout();
  restart_ = true;
  endRun_ = true;
  return true;
}

int X11Backend::ResizeWaitMillis(std::uint64_t now) const {
  if (!resizeAt_) return -1;
  return resizeAt_ <= now ? 0 : static_cast<int>((resizeAt_ - now + 999) / 1000);
}

int X11Backend::StopSignalFd() const { return host_ ? g_stopPipe[0] : -1; }

bool X11Backend::StopSignalled() const { return host_ && g_stopSignal; }

int X11Backend::EndingSignal() const { return host_ ? static_cast<int>(g_stopSignal) : 0; }

} // namespace plat::x11
