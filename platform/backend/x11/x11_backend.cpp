// Opening the display and closing it.
#include "platform/backend/x11/x11_desktop.h"
#include "platform/guardian/link/guard_protocol.h"

namespace plat::x11 {

namespace {

// A display whose connection broke; kept, not closed (see ~X11Backend).
Display* g_brokenDisplay = nullptr;

// Xlib's own handler prints a message of its own; the backend says it once, in its words.
bool g_opening = false;
bool g_openingLost = false;
void OpeningLost(Display*, void*) { g_openingLost = true; }
int QuietIoError(Display* d) {
  // A connection that dies while XOpenDisplay makes it has no exit handler of ours yet, and Xlib's
  // would exit(1): ours instead, and the display made is given up.
  if (g_opening) XSetIOErrorExitHandler(d, OpeningLost, nullptr);
  return 0;
}

bool EnvFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

const char* const kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "_NET_WM_NAME",
    "_NET_WM_ICON_NAME",
    "UTF8_STRING",
    "_NET_WM_ICON",
    "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_ACTIVE_WINDOW",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_PID",
    "_NET_WM_BYPASS_COMPOSITOR",
    "_MOTIF_WM_HINTS",
    "_NET_WM_MOVERESIZE",
    "_NET_SUPPORTED",
    "_SCREENSAVER_SCREENSHOT",
};

} // namespace

// ------------------------------------------------------------------------------------------------
// Opening and closing

std::unique_ptr<X11Backend> X11Backend::Open(std::string* why, NoDisplay* kind) {
  auto fail = [&](NoDisplay k, std::string reason) -> std::unique_ptr<X11Backend> {
    if (kind) *kind = k;
    if (why) *why = std::move(reason);
    return nullptr;
  };
  // Reached, but not a display the program can show itself on.
  auto refuse = [&](std::string reason) { return fail(NoDisplay::Unsupported, std::move(reason)); };
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return fail(NoDisplay::Unnamed, "DISPLAY is not set");
  x11::InstallErrorHandler();
  XSetIOErrorHandler(QuietIoError);
  g_openingLost = false;
  g_opening = true;
  Display* display = XOpenDisplay(name);
  g_opening = false;
  if (display && g_openingLost) {
    XCloseDisplay(display);
    return fail(NoDisplay::Unreachable, std::string("the connection to display ") + name + " was closed at once");
  }
  if (!display) return fail(NoDisplay::Unreachable, std::string("cannot open display ") + name);
  if (const std::optional<guard::HandOver>& h = guard::TakeGuardLink();
      h && h->token && guard::LocalSocketId(name) != h->token) {
    // Another X server on the display's number than the one the lock was for: nothing of ours there.
    XCloseDisplay(display);
    return fail(NoDisplay::Unreachable, std::string("another X server answers on ") + name);
  }

  std::unique_ptr<X11Backend> b(new X11Backend);
  b->display_ = display;
  b->displayName_ = name;
  XSetIOErrorExitHandler(display, &X11Backend::OnIoErrorExit, b.get());
  b->stats_.start = MonotonicMicros();
  b->screen_ = DefaultScreen(display);
  b->root_ = RootWindow(display, b->screen_);
  b->visual_ = DefaultVisual(display, b->screen_);
  b->depth_ = DefaultDepth(display, b->screen_);
  b->width_ = DisplayWidth(display, b->screen_);
  b->height_ = DisplayHeight(display, b->screen_);
  XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, b->atoms_);
  // Inside xscreensaver the screen is the window it names, with that window's visual.
  if (const char* host = std::getenv("XSCREENSAVER_WINDOW"); host && *host) {
    b->embedded_ = std::make_unique<EmbeddedMode>(*b);
    if (!b->embedded_->Open(host, why)) return nullptr;
  }
  if (b->visual_->c_class != TrueColor) {
    static const char* const kClasses[] = {"StaticGray",  "GrayScale", "StaticColor",
                                           "PseudoColor", "TrueColor", "DirectColor"};
    const int c = b->visual_->c_class;
    return refuse(std::string("its default visual is ") + (c >= 0 && c < 6 ? kClasses[c] : "of an unknown class") +
                  " at depth " + std::to_string(b->depth_) + ", and Zub needs TrueColor");
  }
  if (b->width_ > SHRT_MAX || b->height_ > SHRT_MAX) return refuse("the screen is larger than 32767 pixels");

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
  if (b->ewmh_) {
    // Whether it moves windows for their clients (the caption drag).
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, b->root_, b->atoms_[NET_SUPPORTED], 0, 4096, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == XA_ATOM && format == 32) {
      const auto* atoms = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < count; ++i)
        if (atoms[i] == b->atoms_[NET_WM_MOVERESIZE]) b->moveResize_ = true;
    }
    if (data) XFree(data);
  }

  // The scale, from the environment or the server's resources (Xft.dpi).
  b->scale_ = ChooseScaleFromEnvironment(XResourceManagerString(display)).scale;
  if (b->width_ / b->scale_ < 1 || b->height_ / b->scale_ < 1) b->scale_ = 1;
  b->format_ = x11::PixelFormat::FromVisual(b->visual_);
  if (XImage* probe = XCreateImage(display, b->visual_, static_cast<unsigned>(b->depth_), ZPixmap, 0, nullptr, 1, 1, 32,
                                   0)) {
    const bool hostLsb = std::endian::native == std::endian::little;
    b->direct32_ = probe->bits_per_pixel == 32 && b->format_.redMask == 0xFF0000 && b->format_.greenMask == 0xFF00 &&
                   b->format_.blueMask == 0xFF && (probe->byte_order == LSBFirst) == hostLsb;
    XDestroyImage(probe);
  }
  // A connection killed just now: no more requests on it (an extension's look-up of a lost
  // display may never return).
  if (b->lost_) return fail(NoDisplay::Unreachable, "the display went away");
  if (b->embedded_) // xscreensaver's window is one monitor
    b->layout_ = LayOutScreen(b->width_, b->height_, b->scale_, {}, -1, 0, 0);
  else
    b->FindMonitor();
  // Nothing of the desktop is read yet: the platform reads the pieces it needs when it needs them.
  b->desktopSource_ = std::make_shared<DesktopSource>(b.get());
  b->desktop_ = Surface::FromSource(b->ScreenWidth(), b->ScreenHeight(), b->desktopSource_);

  const Window drawable = b->embedded_ ? b->embedded_->HostWindow() : b->root_; // of the depth it draws in
  b->gc_ = XCreateGC(display, drawable, 0, nullptr);
  XSetGraphicsExposures(display, b->gc_, False);
  {
    char zero[1] = {0};
    Pixmap blank = XCreateBitmapFromData(display, b->root_, zero, 1, 1);
    XColor black{};
    b->invisible_ = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display, blank);
  }
  {
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    b->copyGc_ = XCreateGC(display, drawable, GCSubwindowMode | GCGraphicsExposures, &values);
  }
  // Inside xscreensaver the desktop's picture is the one it left for us, kept by the server.
  if (b->embedded_) {
    b->embedded_->TakeScreenshot();
    b->ReadStage();
  }
  if (!b->embedded_) XSelectInput(display, b->root_, kRootMask); // stacking is xscreensaver's business
  XSync(display, False);
  if (b->lost_) return fail(NoDisplay::Unreachable, "the display went away");
  b->stats_.on = EnvFlag("ZUB_STATS");
  if (!b->embedded_) { // a display of our own: the saver's window, or native windows
    b->saverMode_ = std::make_unique<SaverMode>(*b);
    b->windows_ = std::make_unique<WindowsMode>(*b);
  }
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
    if (windows_) windows_->Abandon();
    for (auto* st : {&stage_, &readStage_}) {
      if (*st) (*st)->Abandon();
      st->reset();
    }
    if (desktopSource_) desktopSource_->backend = nullptr; // none when opening failed early
    if (gc_) XFreeGC(display_, gc_);
    g_brokenDisplay = display_;
    return;
  }
  if (saverMode_) saverMode_->Ungrab();
  for (auto& [xid, ic] : ics_)
    if (ic) XDestroyIC(ic);
  ics_.clear();
  if (im_) XCloseIM(im_);
  if (saver_ && !embedded_) XDestroyWindow(display_, saver_);
  if (windows_) windows_->DestroyWindows();
  stage_.reset();
  readStage_.reset();
  if (desktopSource_) desktopSource_->backend = nullptr; // none when opening failed early
  if (desktopPixmap_ && !(saverMode_ && saverMode_->BorrowedPicture())) XFreePixmap(display_, desktopPixmap_);
  if (copyGc_) XFreeGC(display_, copyGc_);
  if (invisible_) XFreeCursor(display_, invisible_);
  if (gc_) XFreeGC(display_, gc_);
  XCloseDisplay(display_);
}

std::string X11Backend::DisplayName() const {
  // One copy per xscreensaver window: it runs one hack on each monitor.
  if (!embedded_) return displayName_;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "#0x%lx", static_cast<unsigned long>(embedded_->HostWindow()));
  return displayName_ + suffix;
}

// ------------------------------------------------------------------------------------------------
// The modes: which one a top-level window goes to

void X11Backend::TopLevelChanged(const TopLevelInfo& info) {
  if (lost_) return;
  if (info.popupCoversScreen) {
    if (info.visible && !saver_ && !endRun_)
      StartSaver(info);
    else if (!info.visible && info.window == saverHwnd_)
      StopSaver();
    return;
  }
  // Over the saver, the platform draws every other window into the composed screen.
  if (saver_) {
    NoteOverSaver(info.window, info.visible);
    return;
  }
  if (!windows_) return;      // xscreensaver's guest makes no window of its own
  TopLevelInfo device = info; // the X window is the platform's times the scale, from the origin
  device.rect = layout_.ToDevice(info.rect);
  windows_->TopLevelChanged(device);
}

void X11Backend::TopLevelDestroyed(std::uint16_t window) {
  if (lost_) return;
  NoteOverSaver(window, false);
  if (window == saverHwnd_ && saver_) {
    StopSaver();
    return;
  }
  if (windows_) windows_->TopLevelDestroyed(window);
}

void X11Backend::StartSaver(const TopLevelInfo& info) {
  if (embedded_)
    embedded_->Start(info);
  else
    saverMode_->Start(info);
}

void X11Backend::StopSaver() {
  if (embedded_)
    embedded_->Stop();
  else
    saverMode_->Stop();
}

bool X11Backend::IsOurs(Window xid) const {
  return xid && (xid == saver_ || (saverMode_ && saverMode_->Owns(xid)) || (windows_ && windows_->Owns(xid)));
}

bool X11Backend::ResizeSettled(std::uint64_t now) {
  if (!resizeAt_ || now < resizeAt_) return false;
  resizeAt_ = 0;
  return embedded_ ? embedded_->Resized() : saverMode_->Relayout();
}

int X11Backend::ResizeWaitMillis(std::uint64_t now) const {
  if (!resizeAt_) return -1;
  return resizeAt_ <= now ? 0 : static_cast<int>((resizeAt_ - now + 999) / 1000);
}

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

void X11Backend::PrintStats() {
  std::vector<std::uint64_t> ticks = stats_.tickBytes;
  std::uint64_t sum = 0;
  for (std::uint64_t b : ticks) sum += b;
  std::sort(ticks.begin(), ticks.end());
  const double n = static_cast<double>(ticks.size());
  const double mean = ticks.empty() ? 0.0 : static_cast<double>(sum) / n;
  const double median = ticks.empty() ? 0.0 : static_cast<double>(ticks[ticks.size() / 2]);
  const double unionMean = ticks.empty() ? 0.0 : static_cast<double>(stats_.tickUnionBytes) / n;
  std::fprintf(
      stderr,
      "zub: x11 stats: frames=%llu rects=%llu bytes=%llu tick-frames=%zu bytes-per-tick=%.0f "
      "median-bytes-per-tick=%.0f union-bytes-per-tick=%.0f first-partial-frame-ms=%.1f "
      "first-partial-frame-after-map-ms=%.1f toplevel-pushes=%llu toplevel-bytes=%llu desktop-reads=%zu shm=%s\n",
      static_cast<unsigned long long>(stats_.frames), static_cast<unsigned long long>(stats_.rects),
      static_cast<unsigned long long>(stats_.bytes), ticks.size(), mean, median, unionMean,
      stats_.firstPartialFrame ? static_cast<double>(*stats_.firstPartialFrame) / 1000.0 : -1.0,
      stats_.firstPartialFrame && stats_.mapped
          ? (static_cast<double>(*stats_.firstPartialFrame) - static_cast<double>(*stats_.mapped)) / 1000.0
          : -1.0,
      static_cast<unsigned long long>(stats_.topLevelPushes), static_cast<unsigned long long>(stats_.topLevelBytes),
      desktopSource_ ? desktopSource_->ServerReads() : std::size_t{0}, shm_ ? "yes" : "no");
}

} // namespace plat::x11

namespace plat {

std::unique_ptr<Backend> MakeX11Backend(std::string* why, NoDisplay* kind) { return x11::X11Backend::Open(why, kind); }

} // namespace plat
