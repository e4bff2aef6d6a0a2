// Opening the display, closing it, and pushing pixels.
#include "platform/backend/x11/x11_internal.h"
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
  if (const char* host = std::getenv("XSCREENSAVER_WINDOW"); host && *host)
    if (!b->OpenEmbedded(host, why)) return nullptr;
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
  if (b->host_) // xscreensaver's window is one monitor
    b->layout_ = LayOutScreen(b->width_, b->height_, b->scale_, {}, -1, 0, 0);
  else
    b->FindMonitor();
  // Nothing of the desktop is read yet: the platform reads the pieces it needs when it needs them.
  b->desktopSource_ = std::make_shared<DesktopSource>(b.get());
  b->desktop_ = Surface::FromSource(b->ScreenWidth(), b->ScreenHeight(), b->desktopSource_);

  b->gc_ = XCreateGC(display, b->host_ ? b->host_ : b->root_, 0, nullptr); // of the depth it draws in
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
    b->copyGc_ = XCreateGC(display, b->host_ ? b->host_ : b->root_, GCSubwindowMode | GCGraphicsExposures, &values);
  }
  // Inside xscreensaver the desktop's picture is the one it left for us, kept by the server.
  if (b->host_) {
    b->TakeScreenshot();
    b->ReadStage();
  }
  if (!b->host_) XSelectInput(display, b->root_, kRootMask); // stacking is xscreensaver's business
  XSync(display, False);
  if (b->lost_) return fail(NoDisplay::Unreachable, "the display went away");
  b->stats_.on = EnvFlag("ZUB_STATS");
  b->guard_ = x11::GuardLink::FromEnvironment();
  if (b->guard_.Guarded()) b->linkReader_ = std::make_unique<guard::LinkReader>();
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
    for (auto* st : {&stage_, &readStage_}) {
      if (*st) (*st)->Abandon();
      st->reset();
    }
    if (desktopSource_) desktopSource_->backend = nullptr; // none when opening failed early
    if (gc_) XFreeGC(display_, gc_);
    g_brokenDisplay = display_;
    return;
  }
  if (keyboardGrabbed_) XUngrabKeyboard(display_, CurrentTime);
  if (pointerGrabbed_) XUngrabPointer(display_, CurrentTime);
  for (auto& [xid, ic] : ics_)
    if (ic) XDestroyIC(ic);
  ics_.clear();
  if (im_) XCloseIM(im_);
  if (saver_ && saver_ != host_) XDestroyWindow(display_, saver_);
  for (auto& [hwnd, native] : natives_) {
    native.image.reset();
    XDestroyWindow(display_, native.xid);
  }
  stage_.reset();
  readStage_.reset();
  if (desktopSource_) desktopSource_->backend = nullptr; // none when opening failed early
  if (desktopPixmap_ && !borrowedPicture_) XFreePixmap(display_, desktopPixmap_);
  if (copyGc_) XFreeGC(display_, copyGc_);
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

// ------------------------------------------------------------------------------------------------
// Pixels

void X11Backend::WaitForPushes() {
  // XSync returns once the server has handled every request, so shared images are free again.
  if (pushesPending_ && shm_ && !lost_) XSync(display_, False);
  pushesPending_ = false;
}

bool X11Backend::FitsOneRequest(const Rect& r, int bytesPerPixel) const {
  // The plain limit, not the big-requests one: Xlib cuts some images (those it converts) by it.
  const long words = XMaxRequestSize(display_);
  const std::uint64_t room = static_cast<std::uint64_t>(words) * 4u - 64u; // less the request's header
  const std::uint64_t row = (static_cast<std::uint64_t>(r.Width()) * static_cast<std::uint64_t>(bytesPerPixel) + 3u) &
                            ~3ull;
  return row * static_cast<std::uint64_t>(r.Height()) <= room;
}

Pixmap X11Backend::StagingPixmap(const Rect& r) {
  return XCreatePixmap(display_, root_, static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()),
                       static_cast<unsigned>(depth_));
}

void X11Backend::CopyStaged(Pixmap staged, Window to, const Rect& r) {
  XCopyArea(display_, staged, to, gc_, 0, 0, static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()),
            r.left, r.top);
  XFreePixmap(display_, staged);
}

std::size_t X11Backend::Push(x11::ImageBuffer& image, Window to, Rect rect) {
  std::size_t bytes = 0;
  rect = rect.Intersect(Rect{0, 0, image.Width(), image.Height()});
  if (rect.Empty()) return 0;
  if (!image.Shared() && !FitsOneRequest(rect, image.BytesPerPixel())) {
    Pixmap staged = StagingPixmap(rect);
    bytes = image.Put(staged, gc_, rect, 0, 0);
    CopyStaged(staged, to, rect);
  } else {
    bytes = image.Put(to, gc_, rect, rect.left, rect.top);
  }
  if (bytes) pushesPending_ = true;
  return bytes;
}

void X11Backend::CaptureDesktop() {
  if (desktopPixmap_ || lost_) return;
  // Ready before the window shows, as the first frame reads through it; and before the copy, which
  // its attachment's wait would otherwise wait for.
  ReadStage();
  if (guard_.Guarded()) {
    // The guardian's picture, taken before anything of ours showed: one picture in the server,
    // and never a new one of what the screen shows now (the guardian's covers). None: black.
    Window rootOf = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (guard_.Picture() &&
        XGetGeometry(display_, guard_.Picture(), &rootOf, &x, &y, &w, &h, &border, &depth) &&
        rootOf == root_ && static_cast<int>(w) == width_ && static_cast<int>(h) == height_ &&
        static_cast<int>(depth) == depth_) {
      desktopPixmap_ = guard_.Picture();
      borrowedPicture_ = true;
    }
    return;
  }
  // One screen's picture, kept by the server: the desktop as it shows now, before ours covers it.
  desktopPixmap_ = XCreatePixmap(display_, root_, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                                 static_cast<unsigned>(depth_));
  XCopyArea(display_, root_, desktopPixmap_, copyGc_, 0, 0, static_cast<unsigned>(width_),
            static_cast<unsigned>(height_), 0, 0);
}

XImage* X11Backend::ReadDesktop(const Rect& device) const {
  const Rect r = device.Intersect(Rect{0, 0, width_, height_});
  if (r.Empty() || lost_) return nullptr;
  return XGetImage(display_, desktopPixmap_ ? desktopPixmap_ : root_, r.left, r.top, static_cast<unsigned>(r.Width()),
                   static_cast<unsigned>(r.Height()), AllPlanes, ZPixmap);
}

int X11Backend::DesktopSource::TileCount() const {
  return backend && backend->scale_ > 1 ? kTiles / 2 : kTiles; // a tile holds scale x scale times more
}

bool X11Backend::DesktopSource::Tiled(const Rect& r) const {
  if (!backend || !backend->desktopPixmap_ || r.Empty() || r.left < 0 || r.top < 0) return false;
  const int tx0 = r.left / kTileW, tx1 = (r.right - 1) / kTileW, ty0 = r.top / kTileH, ty1 = (r.bottom - 1) / kTileH;
  if ((tx1 - tx0 + 1) * (ty1 - ty0 + 1) > TileCount() / 2) return false;
  if (tilesOf_ != backend->desktopPixmap_) {
    tiles_.clear();
    tiles_.reserve(static_cast<std::size_t>(kTiles)); // the tiles stay where they are
    tilesOf_ = backend->desktopPixmap_;
  }
  ++clock_;
  bool missing = false;
  for (int ty = ty0; ty <= ty1 && !missing; ++ty)
    for (int tx = tx0; tx <= tx1 && !missing; ++tx) missing = !Find(tx, ty);
  if (missing) Fetch(tx0, tx1, ty0, ty1);
  return true;
}

void X11Backend::DesktopSource::Read(const Rect& r, std::uint32_t* out, std::size_t stride) const {
  if (r.Empty()) return;
  ReadColours(r, out, stride);
  // Marked as the desktop's: at a scale such a pixel shows the desktop's own device pixels.
  for (int y = 0; y < r.Height(); ++y) {
    std::uint32_t* row = out + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < r.Width(); ++x) row[x] |= kFromSource;
  }
}

void X11Backend::DesktopSource::ReadColours(const Rect& r, std::uint32_t* out, std::size_t stride) const {
  // Before the copy (the root changes) and for wide reads, straight from the server.
  if (!Tiled(r)) {
    ReadPieces(r, out, stride);
    return;
  }
  const int s = backend->scale_;
  for (int ty = r.top / kTileH; ty <= (r.bottom - 1) / kTileH; ++ty)
    for (int tx = r.left / kTileW; tx <= (r.right - 1) / kTileW; ++tx) {
      Tile* t = Find(tx, ty);
      const Rect part = Rect{tx * kTileW, ty * kTileH, (tx + 1) * kTileW, (ty + 1) * kTileH}.Intersect(r);
      std::uint32_t* to = out + static_cast<std::size_t>(part.top - r.top) * stride + (part.left - r.left);
      if (!t) { // not kept (the screen's last tiles on a lost display): straight from the server
        ReadPieces(part, to, stride);
        continue;
      }
      t->used = clock_;
      // Each platform pixel is its block's top-left device pixel.
      const std::uint32_t* pixels = s == 1 ? t->pixels.get() : t->corners.get();
      for (int y = part.top; y < part.bottom; ++y)
        std::memcpy(to + static_cast<std::size_t>(y - part.top) * stride,
                    pixels + static_cast<std::size_t>(y - ty * kTileH) * kTileW + (part.left - tx * kTileW),
                    static_cast<std::size_t>(part.Width()) * 4);
    }
}

bool X11Backend::DesktopSource::ReadDeviceTiled(const Rect& device, std::uint32_t* out, std::size_t stride) const {
  auto copy = [&](const Rect& piece, const std::uint32_t* pixels, std::size_t from) {
    for (int y = 0; y < piece.Height(); ++y)
      std::memcpy(out + static_cast<std::size_t>(piece.top - device.top + y) * stride + (piece.left - device.left),
                  pixels + static_cast<std::size_t>(y) * from, static_cast<std::size_t>(piece.Width()) * 4);
  };
  return ForDeviceTiles(device, std::ref(copy)); // (by reference: no allocation a tick)
}

bool X11Backend::DesktopSource::ForDeviceTiles(
    const Rect& device,
    const std::function<void(const Rect& piece, const std::uint32_t* pixels, std::size_t stride)>& each) const {
  const int s = backend ? backend->scale_ : 1;
  const Rect r{device.left / s, device.top / s, (device.right + s - 1) / s, (device.bottom + s - 1) / s};
  if (!Tiled(r)) return false;
  const int tw = kTileW * s, th = kTileH * s;
  for (int ty = r.top / kTileH; ty <= (r.bottom - 1) / kTileH; ++ty)
    for (int tx = r.left / kTileW; tx <= (r.right - 1) / kTileW; ++tx) {
      Tile* t = Find(tx, ty);
      if (!t) return false;
      t->used = clock_;
      const Rect piece = Rect{tx * tw, ty * th, (tx + 1) * tw, (ty + 1) * th}.Intersect(device);
      each(piece,
           t->pixels.get() + static_cast<std::size_t>(piece.top - ty * th) * static_cast<std::size_t>(tw) +
               (piece.left - tx * tw),
           static_cast<std::size_t>(tw));
    }
  return true;
}

X11Backend::DesktopSource::Tile* X11Backend::DesktopSource::Find(int tx, int ty) const {
  for (Tile& t : tiles_)
    if (t.tx == tx && t.ty == ty) return &t;
  return nullptr;
}

void X11Backend::DesktopSource::Fetch(int tx0, int tx1, int ty0, int ty1) const {
  // One read for the tiles asked for and those above and below them: a sprite's bands ask one
  // after another, a moment apart.
  const int s = backend->scale_, w = backend->ScreenWidth(), h = backend->ScreenHeight();
  // As many as one read through shared memory brings (at most half the tiles).
  const int budget = std::min(TileCount() / 2, static_cast<int>(x11::Stage::kReadBytes / (kTileW * kTileH * 4u) /
                                                                static_cast<unsigned>(s * s)));
  const int cols = tx1 - tx0 + 1, more = std::max(0, budget / cols - (ty1 - ty0 + 1));
  const int top = std::max(0, ty0 - more / 3), bottom = std::min((h - 1) / kTileH, ty1 + more - more / 3);
  const Rect box = Rect{tx0 * kTileW, top * kTileH, (tx1 + 1) * kTileW, (bottom + 1) * kTileH}.Intersect(
      Rect{0, 0, w, h});
  if (box.Empty()) return;
  const int tw = kTileW * s, th = kTileH * s;
  const auto stride = static_cast<std::size_t>(cols) * static_cast<std::size_t>(tw);
  const std::size_t need = stride * static_cast<std::size_t>(bottom - top + 1) * static_cast<std::size_t>(th);
  if (fetched_.size() < need) fetched_.resize(need);
  std::uint32_t* const got = fetched_.data();
  const Rect device = backend->ToDevice(box).Intersect(Rect{0, 0, backend->width_, backend->height_});
  if (device != backend->ToDevice(box)) std::fill_n(got, need, 0u); // the screen's edge: black beyond
  ReadDevice(device,
             got + static_cast<std::size_t>(device.top - top * th) * stride +
                 static_cast<std::size_t>(device.left - tx0 * tw),
             stride);
  for (int ty = top; ty <= bottom; ++ty)
    for (int tx = tx0; tx <= tx1; ++tx) {
      if (Find(tx, ty)) continue;
      Tile* t = nullptr;
      if (tiles_.size() < static_cast<std::size_t>(TileCount())) {
        tiles_.emplace_back();
        t = &tiles_.back();
        t->pixels.reset(new std::uint32_t[static_cast<std::size_t>(tw) * static_cast<std::size_t>(th)]);
        if (s > 1) t->corners.reset(new std::uint32_t[static_cast<std::size_t>(kTileW) * kTileH]);
      } else { // the one used longest ago: never one this read needs, as it needs fewer than half
        t = &*std::min_element(tiles_.begin(), tiles_.end(),
                               [](const Tile& a, const Tile& b) { return a.used < b.used; });
      }
      t->tx = tx;
      t->ty = ty;
      t->used = clock_;
      for (int y = 0; y < th; ++y)
        std::memcpy(t->pixels.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(tw),
                    got + static_cast<std::size_t>((ty - top) * th + y) * stride +
                        static_cast<std::size_t>((tx - tx0) * tw),
                    static_cast<std::size_t>(tw) * 4);
      for (int y = 0; s > 1 && y < kTileH; ++y) {
        const std::uint32_t* from = t->pixels.get() + static_cast<std::size_t>(y * s) * static_cast<std::size_t>(tw);
        std::uint32_t* to = t->corners.get() + static_cast<std::size_t>(y) * kTileW;
        for (int x = 0; x < kTileW; ++x) to[x] = from[static_cast<std::size_t>(x * s)];
      }
    }
}

void X11Backend::DesktopSource::ReadDevice(const Rect& d, std::uint32_t* out, std::size_t stride) const {
  // Through shared memory in strips that fit it (not during a frame, whose read of the desktop is
  // in the same memory), else through the socket.
  x11::Stage* stage = !backend->frameDesktopShared_ ? backend->ReadStage() : nullptr;
  const int rowsPerRead = stage ? std::max(1, static_cast<int>(x11::Stage::kReadBytes / (4 * d.Width()))) : d.Height();
  for (int top = d.top; top < d.bottom; top += rowsPerRead) {
    const Rect strip{d.left, top, d.right, std::min(d.bottom, top + rowsPerRead)};
    ++reads_;
    XImage* image = stage ? stage->Get(backend->desktopPixmap_, strip) : nullptr;
    const bool shared = image != nullptr;
    if (!image) image = backend->ReadDesktop(strip);
    for (int y = 0; y < strip.Height(); ++y) {
      std::uint32_t* row = out + static_cast<std::size_t>(top - d.top + y) * stride;
      if (!image || y >= image->height) {
        std::fill_n(row, strip.Width(), 0u);
        continue;
      }
      const int w = std::min(strip.Width(), image->width);
      if (backend->direct32_ && image->bits_per_pixel == 32) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::ptrdiff_t>(y) *
                                                                                    image->bytes_per_line);
        for (int x = 0; x < w; ++x) row[x] = from[x] & 0xFFFFFF;
      } else {
        for (int x = 0; x < w; ++x) row[x] = backend->format_.Unpack(XGetPixel(image, x, y));
      }
      std::fill(row + w, row + strip.Width(), 0u);
    }
    if (image && !shared) XDestroyImage(image);
  }
}

void X11Backend::DesktopSource::ReadPieces(const Rect& r, std::uint32_t* out, std::size_t stride) const {
  // In pieces of a few hundred columns: a read across a wide screen never holds its whole width twice.
  constexpr int kPiece = 256;
  for (int left = r.left; left < r.right; left += kPiece) {
    const Rect piece{left, r.top, std::min(r.right, left + kPiece), r.bottom};
    ReadPiece(piece, out + (left - r.left), stride);
  }
}

void X11Backend::DesktopSource::ReadPiece(const Rect& r, std::uint32_t* out, std::size_t stride) const {
  ++reads_;
  // From the server's copy through shared memory where it can (not during a frame, whose read of
  // the desktop is in the same memory), else through the socket.
  XImage* image = nullptr;
  bool shared = false;
  if (backend && backend->desktopPixmap_ && !backend->frameDesktopShared_) {
    if (x11::Stage* stage = backend->ReadStage()) {
      const Rect d = backend->ToDevice(r).Intersect(Rect{0, 0, backend->width_, backend->height_});
      if (!d.Empty()) image = stage->Get(backend->desktopPixmap_, d);
      shared = image != nullptr;
    }
  }
  if (!image && backend) image = backend->ReadDesktop(backend->ToDevice(r));
  const int s = backend ? backend->scale_ : 1;
  for (int y = 0; y < r.Height(); ++y) {
    std::uint32_t* row = out + static_cast<std::size_t>(y) * stride;
    if (!image || (y * s) >= image->height) {
      std::fill_n(row, r.Width(), 0u);
      continue;
    }
    const int w = std::min(r.Width(), (image->width + s - 1) / s);
    if (backend->direct32_ && s == 1) {
      const auto* from = reinterpret_cast<const std::uint32_t*>(image->data +
                                                                static_cast<std::ptrdiff_t>(y) * image->bytes_per_line);
      for (int x = 0; x < w; ++x) row[x] = from[x] & 0xFFFFFF;
    } else {
      // Each platform pixel shows the block's top-left device pixel.
      for (int x = 0; x < w; ++x) row[x] = backend->format_.Unpack(XGetPixel(image, x * s, y * s));
    }
    std::fill(row + w, row + r.Width(), 0u);
  }
  if (image && !shared) XDestroyImage(image);
}

x11::Stage* X11Backend::DrawStage() {
  if (direct32_ && shm_ && !stage_ && !stageFailed_ && !lost_) {
    // Each quarter is written again only once the server is done with it (a round trip when it
    // cannot tell): a few ticks to a quarter, at a scale three of the bird's frames (each one
    // picture there, a dirty rectangle's all).
    const std::size_t k = scale_ > 1 ? 256 : 128;
    stage_ = x11::Stage::Create(display_, visual_, depth_, k * 1024 * static_cast<std::size_t>(scale_ * scale_));
    stageFailed_ = !stage_;
  }
  return stage_.get();
}

x11::Stage* X11Backend::ReadStage() {
  if (direct32_ && shm_ && !readStage_ && !readStageFailed_ && !lost_) {
    // The reads come through shared memory, not the socket.
    readStage_ = x11::Stage::Create(display_, visual_, depth_, x11::Stage::kReadBytes);
    readStageFailed_ = !readStage_;
  }
  return readStage_.get();
}

std::size_t X11Backend::ShowStored(const Surface::Part& part, std::size_t stride, bool desktopBeneath, Drawable to,
                                 int ox, int oy) {
  const Rect d = ToDevice(part.rect).Intersect(Rect{0, 0, width_, height_});
  if (d.Empty()) return 0;
  const auto w = static_cast<unsigned>(d.Width()), h = static_cast<unsigned>(d.Height());
  const int s = scale_;
  XImage* image = nullptr;
  DrawStage();
  if (s == 1 && direct32_) {
    if (stage_ &&
        stage_->Put(to, gc_, part.pixels, stride, static_cast<int>(w), static_cast<int>(h), d.left - ox, d.top - oy))
      return static_cast<std::size_t>(w) * h * 4;
    // The platform's rows as they are: no copy.
    image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                         reinterpret_cast<char*>(const_cast<std::uint32_t*>(part.pixels)), w, h, 32,
                         static_cast<int>(stride * 4));
    if (!image) return 0;
    XPutImage(display_, to, gc_, image, 0, 0, d.left - ox, d.top - oy, w, h);
    image->data = nullptr; // the pixels are the platform's
    XDestroyImage(image);
    return static_cast<std::size_t>(w) * h * 4;
  }
  // Blocks: over the desktop's own picture read back at full resolution, so that a pixel which is
  // still the desktop's shows the desktop's device pixels, not a block of one of them.
  const bool overDesktop = desktopBeneath && s > 1 && desktopPixmap_;
  if (direct32_ && stage_) {
    // Written in place in the shared memory the server reads: the desktop's device pixels from the
    // tiles the sprite's reads keep, the blocks over them.
    if (std::uint32_t* room = stage_->Reserve(static_cast<int>(w), static_cast<int>(h));
        room && StoredInto(part, stride, overDesktop, d, room, w)) {
      stage_->PutReserved(to, gc_, d.left - ox, d.top - oy);
      return static_cast<std::size_t>(w) * h * 4;
    }
  }
  if (overDesktop && direct32_) {
    // Straight from the tiles the sprite's reads keep.
    image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr, w, h, 32, 0);
    if (!image || image->bits_per_pixel != 32 ||
        !(image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * h))) ||
        !desktopSource_->ReadDeviceTiled(d, reinterpret_cast<std::uint32_t*>(image->data),
                                         static_cast<std::size_t>(image->bytes_per_line / 4))) {
      if (image) XDestroyImage(image);
      image = nullptr;
    }
  }
  if (overDesktop && !image && frameDesktop_ && frameDesktopAt_.Intersect(d) == d &&
      frameDesktop_->bits_per_pixel == 32) {
    // From the frame's one read (Present).
    image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr, w, h, 32, 0);
    if (image && image->bits_per_pixel == 32 &&
        (image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * h)))) {
      for (unsigned y = 0; y < h; ++y)
        std::memcpy(image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line,
                    frameDesktop_->data +
                        static_cast<std::ptrdiff_t>(d.top - frameDesktopAt_.top + static_cast<int>(y)) *
                            frameDesktop_->bytes_per_line +
                        (d.left - frameDesktopAt_.left) * 4,
                    static_cast<std::size_t>(w) * 4);
    } else if (image) {
      XDestroyImage(image);
      image = nullptr;
    }
  }
  if (overDesktop && !image) image = ReadDesktop(d);
  if (!image) {
    image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr, w, h, 32, 0);
    if (!image) return 0;
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * h));
    if (!image->data) {
      XDestroyImage(image);
      return 0;
    }
  }
  const bool words = image->bits_per_pixel == 32 && direct32_;
  if (words) // the usual layout: blocks written in place, the desktop's read straight
    x11::WriteBlocks(part.pixels, stride, part.rect.Width(), part.rect.Height(), s,
                     reinterpret_cast<std::uint32_t*>(image->data), static_cast<std::size_t>(image->bytes_per_line / 4),
                     d.Width(), d.Height(), overDesktop);
  for (int y = 0; !words && y < part.rect.Height() && y * s < d.Height(); ++y) { // any other layout
    const std::uint32_t* row = part.pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < part.rect.Width() && x * s < d.Width(); ++x) {
      const std::uint32_t p = row[x] & 0xFFFFFF;
      if (overDesktop && (row[x] & kFromSource)) continue; // the desktop's own block
      const unsigned long packed = format_.Pack(p);
      for (int j = 0; j < s && y * s + j < d.Height(); ++j)
        for (int i = 0; i < s && x * s + i < d.Width(); ++i) XPutPixel(image, x * s + i, y * s + j, packed);
    }
  }
  const std::size_t bytes = static_cast<std::size_t>(w) * h * static_cast<std::size_t>(image->bits_per_pixel / 8);
  if (!(words && stage_ &&
        stage_->Put(to, gc_, reinterpret_cast<const std::uint32_t*>(image->data),
                    static_cast<std::size_t>(image->bytes_per_line / 4), static_cast<int>(w), static_cast<int>(h),
                    d.left - ox, d.top - oy)))
    XPutImage(display_, to, gc_, image, 0, 0, d.left - ox, d.top - oy, w, h);
  XDestroyImage(image);
  return bytes;
}

bool X11Backend::StoredInto(const Surface::Part& part, std::size_t stride, bool overDesktop, const Rect& d,
                          std::uint32_t* out, std::size_t outStride) {
  const int s = scale_;
  if (!overDesktop) {
    x11::WriteBlocks(part.pixels, stride, part.rect.Width(), part.rect.Height(), s, out, outStride, d.Width(),
                     d.Height(), false);
    return true;
  }
  // Each tile's piece at once: blocks of the platform's pixels, or of the desktop's own.
  auto blocks = [&](const Rect& piece, const std::uint32_t* desktop, std::size_t desktopStride) {
    const int x = piece.left - d.left, y = piece.top - d.top; // on whole blocks
    x11::WriteBlocksOver(part.pixels + static_cast<std::size_t>(y / s) * stride + x / s, stride,
                         (piece.Width() + s - 1) / s, (piece.Height() + s - 1) / s, s, desktop, desktopStride,
                         out + static_cast<std::size_t>(y) * outStride + x, outStride, piece.Width(), piece.Height());
  };
  return desktopSource_->ForDeviceTiles(d, std::ref(blocks)); // (by reference: no allocation a tick)
}

bool X11Backend::ShowComposed(const Surface::PartList& parts, const Rect& whole) {
  const auto w = static_cast<std::size_t>(whole.Width());
  const std::size_t n = w * static_cast<std::size_t>(whole.Height());
  std::uint32_t* room = nullptr;
  if (DrawStage()) {
    room = stage_->Reserve(whole.Width(), whole.Height());
  } else if (n <= kComposedMax && FitsOneRequest(whole, 4)) { // without shared memory: one XPutImage
    if (composed_.size() < n) composed_.resize(n);
    room = composed_.data();
  }
  if (!room) return false;
  for (const Surface::Part& part : parts) {
    const Rect d = ToDevice(part.rect).Intersect(whole);
    if (d.Empty()) continue;
    std::uint32_t* at = room + static_cast<std::size_t>(d.top - whole.top) * w + (d.left - whole.left);
    switch (part.kind) {
    case Surface::Kind::Source: // the desktop's device pixels, from the tiles
      if (!desktopSource_->ReadDeviceTiled(d, at, w)) return false;
      break;
    case Surface::Kind::Solid:
      for (int y = 0; y < d.Height(); ++y)
        std::fill_n(at + static_cast<std::size_t>(y) * w, d.Width(), part.fill & 0xFFFFFF);
      break;
    case Surface::Kind::Stored:
      if (!StoredInto(part, part.stride, desktopPixmap_ != 0, d, at, w)) return false;
      ++stats_.rects;
      break;
    }
  }
  if (stage_) {
    stage_->PutReserved(saver_, gc_, whole.left, whole.top);
    return true;
  }
  XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                               reinterpret_cast<char*>(room), static_cast<unsigned>(whole.Width()),
                               static_cast<unsigned>(whole.Height()), 32, static_cast<int>(w * 4));
  if (!image) return false;
  XPutImage(display_, saver_, gc_, image, 0, 0, whole.left, whole.top, static_cast<unsigned>(whole.Width()),
            static_cast<unsigned>(whole.Height()));
  image->data = nullptr; // composed_'s
  XDestroyImage(image);
  return true;
}

std::size_t X11Backend::ShowScreen(const Surface& screen, Rect r, bool background) {
  r = r.Intersect(screen.Bounds()).Intersect(Rect{0, 0, ScreenWidth(), ScreenHeight()});
  if (r.Empty() || !saver_ || lost_) return 0;
  const bool desktopBeneath = screen.Source() == desktopSource_.get();
  // A picture too large for one request is put together in a pixmap first and reaches the window
  // in one copy, so that it appears whole, never half old and half new.
  const Rect whole = ToDevice(r).Intersect(Rect{0, 0, width_, height_});
  const Surface::PartList parts = screen.Parts(r);
  // Only what comes in pieces needs it: the desktop's own picture (already under the window) and
  // one colour are one request each; a pixmap of the whole screen is the server's memory too.
  int drawn = 0;
  bool stored = false;
  for (const Surface::Part& part : parts) {
    drawn += part.kind != Surface::Kind::Source;
    stored = stored || part.kind == Surface::Kind::Stored;
  }
  // Where the desktop's pieces are at hand, all of it in one picture: one request, which shows
  // whole (a sample of the screen never sees one band of a frame new and the next still old).
  if (stored && direct32_ && desktopBeneath && desktopPixmap_ && screen.SourceDx() == 0 && screen.SourceDy() == 0 &&
      ShowComposed(parts, whole))
    return static_cast<std::size_t>(whole.Width()) * static_cast<std::size_t>(whole.Height()) * 4;
  // Else a pixmap, too, for drawn parts that would go one picture after another: the server could
  // show the first before the next arrives.
  const bool apart = stored && drawn > 1;
  const bool oneRequest = (!stored && drawn <= 1) || FitsOneRequest(whole, 4);
  Pixmap staged = apart || !oneRequest ? StagingPixmap(whole) : 0;
  const Drawable to = staged ? staged : saver_;
  const int ox = staged ? whole.left : 0, oy = staged ? whole.top : 0;
  if (staged) background = false; // the pixmap holds nothing of the window's background
  std::size_t bytes = 0;
  for (const Surface::Part& part : parts) {
    const Rect d = ToDevice(part.rect);
    switch (part.kind) {
    case Surface::Kind::Source:
      // The desktop: the server already has it, at full resolution.
      if (!background && desktopPixmap_ && desktopBeneath)
        XCopyArea(display_, desktopPixmap_, to, gc_, d.left + screen.SourceDx() * scale_,
                  d.top + screen.SourceDy() * scale_, static_cast<unsigned>(d.Width()),
                  static_cast<unsigned>(d.Height()), d.left - ox, d.top - oy);
      break;
    case Surface::Kind::Solid:
      XSetForeground(display_, gc_, format_.Pack(part.fill));
      XFillRectangle(display_, to, gc_, d.left - ox, d.top - oy, static_cast<unsigned>(d.Width()),
                     static_cast<unsigned>(d.Height()));
      break;
    case Surface::Kind::Stored:
      bytes += ShowStored(part, part.stride, desktopBeneath, to, ox, oy);
      ++stats_.rects;
      break;
    }
  }
  if (staged) CopyStaged(staged, saver_, whole);
  return bytes;
}

void X11Backend::Present(const Surface& screen, const std::vector<Rect>& dirty) {
  if (lost_ || dirty.empty()) return;
  shown_ = &screen;
  if (!saver_) return; // nothing shows the composed screen; the saver window takes it whole
  const Rect bounds = screen.Bounds().Intersect(Rect{0, 0, ScreenWidth(), ScreenHeight()});
  Rect given;
  std::size_t bytes = 0;
  // (Where pixels go as they are stored, each part's come from the desktop's tiles instead.)
  if (scale_ > 1 && !direct32_ && desktopPixmap_ && screen.Source() == desktopSource_.get()) {
    // Blocks go over the desktop's device pixels: one read of them for the frame's drawn parts
    // (a sprite's few bands), not one for each.
    Rect all;
    for (const Rect& r : dirty)
      for (const Surface::Part& part : screen.Parts(r.Intersect(bounds)))
        if (part.kind == Surface::Kind::Stored) all = all.Union(ToDevice(part.rect));
    all = all.Intersect(Rect{0, 0, width_, height_});
    if (!all.Empty() && static_cast<long>(all.Width()) * all.Height() <= 512L * 512L) {
      if (ReadStage()) {
        frameDesktop_ = readStage_->Get(desktopPixmap_, all);
        frameDesktopShared_ = frameDesktop_ != nullptr;
      }
      if (!frameDesktop_) frameDesktop_ = ReadDesktop(all);
      frameDesktopAt_ = all;
    }
  }
  for (const Rect& r : dirty) {
    const Rect c = r.Intersect(bounds);
    if (c.Empty()) continue;
    given = given.Union(c);
    bytes += ShowScreen(screen, c, false);
  }
  if (frameDesktop_ && !frameDesktopShared_) XDestroyImage(frameDesktop_);
  frameDesktop_ = nullptr;
  frameDesktopShared_ = false;
  FrameSent(bytes, given, bounds, 4);
}

void X11Backend::FrameSent(std::size_t bytes, const Rect& given, const Rect& bounds, int bytesPerPixel) {
  if (!saver_) return;
  // Not XFlush, which reads the connection too: the wait that follows a frame sends it.
  if (bytes == 0) return;
  ++stats_.frames;
  stats_.bytes += bytes;
  if (given != bounds) { // a tick's frame, not the whole screen
    // Each tick's bytes only for the report ZUB_STATS asks for: 8 bytes a tick, some 9 kB a
    // minute, which a saver running for hours would otherwise keep for nothing.
    if (stats_.on) stats_.tickBytes.push_back(bytes);
    stats_.tickUnionBytes += static_cast<std::uint64_t>(given.Width()) * static_cast<std::uint64_t>(given.Height()) *
                             static_cast<std::uint64_t>(bytesPerPixel) * static_cast<std::uint64_t>(scale_ * scale_);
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
  const int s = scale_;
  if (!native.image || native.image->Width() != picture.Width() * s || native.image->Height() != picture.Height() * s) {
    native.image = x11::ImageBuffer::Create(display_, visual_, depth_, picture.Width() * s, picture.Height() * s, shm_,
                                            s);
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
      stats_.topLevelBytes += Push(*native.image, native.xid, ToDevice(part));
      ++stats_.topLevelPushes;
    }
  }
  XFlush(display_);
}

} // namespace plat::x11

namespace plat {

std::unique_ptr<Backend> MakeX11Backend(std::string* why, NoDisplay* kind) { return x11::X11Backend::Open(why, kind); }

} // namespace plat
