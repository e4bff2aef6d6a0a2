// Opening the display, closing it, and pushing pixels.
#include "platform/backend/x11/x11_internal.h"

namespace plat::x11 {

namespace {

// A display whose connection broke; kept, not closed (see ~X11Backend).
Display* g_brokenDisplay = nullptr;

// Xlib's own handler prints a message of its own; the backend says it once, in its words.
int QuietIoError(Display*) { return 0; }

bool EnvFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

const char* const kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",          "WM_DELETE_WINDOW",        "_NET_WM_NAME",
    "_NET_WM_ICON_NAME",     "UTF8_STRING",             "_NET_WM_ICON",
    "_NET_WM_STATE",         "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE",
    "_NET_ACTIVE_WINDOW",    "_NET_SUPPORTING_WM_CHECK", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_PID",
    "_NET_WM_BYPASS_COMPOSITOR", "_SCREENSAVER_SCREENSHOT",
};

} // namespace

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
  b->displayName_ = name;
  XSetIOErrorHandler(QuietIoError);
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
  if (const char* host = std::getenv("XSCREENSAVER_WINDOW"); host && *host)
    if (!b->OpenEmbedded(host, why)) return nullptr;
  if (b->visual_->c_class != TrueColor) return fail("the display's default visual is not TrueColor");
  if (b->width_ > SHRT_MAX || b->height_ > SHRT_MAX) return fail("the screen is larger than 32767 pixels");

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

  // The desktop as it is now, before anything of ours shows (inside xscreensaver: its screenshot).
  if (b->host_) {
    b->TakeScreenshot();
  } else {
    b->desktop_ = Surface(b->width_, b->height_);
    if (!b->ReadPicture(b->root_, 0, 0, b->desktop_)) return fail("cannot read the root window's picture");
  }

  b->gc_ = XCreateGC(display, b->host_ ? b->host_ : b->root_, 0, nullptr); // of the depth it draws in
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
  if (!b->host_) XSelectInput(display, b->root_, kRootMask); // stacking is xscreensaver's business
  XSync(display, False);
  if (b->lost_) return fail("the display went away");
  b->stats_.on = EnvFlag("ZUB_STATS");
  return b;
}

bool X11Backend::ReadPicture(Drawable from, int x, int y, Surface& into) {
  const int w = into.Width(), h = into.Height();
  XImage* image = XGetImage(display_, from, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return false;
  x11::PixelFormat format = x11::PixelFormat::FromVisual(visual_);
  // The usual 32-bit layout is already ours: copy rows instead of converting every pixel.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && format.redMask == 0xFF0000 &&
                      format.greenMask == 0xFF00 && format.blueMask == 0xFF;
  for (int row = 0; row < h; ++row) {
    std::uint32_t* to = into.Row(row);
    if (direct) {
      const char* line = image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line;
      std::memcpy(to, line, static_cast<std::size_t>(w) * 4);
      for (int col = 0; col < w; ++col) to[col] &= 0xFFFFFF;
    } else {
      for (int col = 0; col < w; ++col) to[col] = format.Unpack(XGetPixel(image, col, row));
    }
  }
  XDestroyImage(image);
  return true;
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
  if (saver_ && saver_ != host_) XDestroyWindow(display_, saver_);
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

} // namespace plat::x11

namespace plat {

std::unique_ptr<Backend> MakeX11Backend(std::string* why) { return x11::X11Backend::Open(why); }

} // namespace plat
