// Presenting: the composed screen to the saver window (the desktop's parts from the server's own
// picture, fills, drawn rows as blocks at a scale), and pushing images without tearing.
#include "platform/backend/x11/x11_desktop.h"

namespace plat::x11 {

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

x11::Stage* X11Backend::DrawStage() {
  if (direct32_ && shm_ && !stage_ && !stageFailed_ && !lost_) {
    // Each quarter is written again only once the server is done with it (a round trip when it
    // cannot tell). A quarter holds as many platform pixels at every scale: at 4K and scale 2 a
    // tick sends 45 kB (the median; a dirty rectangle's whole picture), some three to a quarter.
    // The ring is resident once it has gone round: 512 kB at scale 2.
    stage_ = x11::Stage::Create(display_, visual_, depth_, 128 * 1024 * static_cast<std::size_t>(scale_ * scale_));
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
    if (StoredInBands(part, stride, overDesktop, d, to, ox, oy)) return static_cast<std::size_t>(w) * h * 4;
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

bool X11Backend::StoredInBands(const Surface::Part& part, std::size_t stride, bool overDesktop, const Rect& d,
                               Drawable to, int ox, int oy) {
  // Too large for a quarter (the bird crossing the screen's edge): pieces of whole blocks through
  // the stage rather than the device picture in memory of our own (484 kB twice at 4K and scale 2,
  // the process's peak), each at most eight desktop tiles wide so that the tiles serve it. Into a
  // pixmap of its own when it would go straight to the window, so that one copy shows it whole.
  const int s = scale_, w = d.Width(), h = d.Height();
  const int across = std::min(w, 8 * DesktopSource::kTileW * s);
  const int band = static_cast<int>(stage_->QuarterBytes() / (static_cast<std::size_t>(across) * 4)) / s * s;
  if (band < s) return false;
  const Pixmap own = to == saver_ ? StagingPixmap(d) : 0;
  const Drawable into = own ? own : to;
  const int bx = own ? d.left : ox, by = own ? d.top : oy;
  bool ok = true;
  for (int y0 = 0; ok && y0 < h; y0 += band)
    for (int x0 = 0; ok && x0 < w; x0 += across) {
      const int bh = std::min(band, h - y0), bw = std::min(across, w - x0);
      Surface::Part piece = part;
      piece.pixels += static_cast<std::size_t>(y0 / s) * stride + static_cast<std::size_t>(x0 / s);
      piece.rect.left += x0 / s;
      piece.rect.top += y0 / s;
      piece.rect.right = std::min(part.rect.right, piece.rect.left + (bw + s - 1) / s);
      piece.rect.bottom = std::min(part.rect.bottom, piece.rect.top + (bh + s - 1) / s);
      const Rect pd{d.left + x0, d.top + y0, d.left + x0 + bw, d.top + y0 + bh};
      std::uint32_t* room = stage_->Reserve(bw, bh);
      ok = room && StoredInto(piece, stride, overDesktop, pd, room, static_cast<std::size_t>(bw));
      if (ok) stage_->PutReserved(into, gc_, pd.left - bx, pd.top - by);
    }
  if (!own) return ok;
  if (ok)
    CopyStaged(own, saver_, d);
  else
    XFreePixmap(display_, own);
  return ok;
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

} // namespace plat::x11
