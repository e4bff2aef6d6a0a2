// The desktop's picture, kept by the server (saver mode and embedded mode each take it their way),
// and read back in small tiles the bird reads tick after tick.
#include "platform/backend/x11/x11_desktop.h"

namespace plat::x11 {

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

} // namespace plat::x11
