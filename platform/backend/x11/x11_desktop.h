// The desktop's picture as the platform reads it: from the root window until a saver window is about
// to cover it, then from a copy the server keeps (X11Backend::desktopPixmap_). The platform's
// desktop surface holds none of it; it reads pieces through this source when it must. Once the
// server keeps its copy, which nothing changes, the pieces read last are kept in a few small tiles:
// the bird reads the same few around itself tick after tick (to grab, to check what is clean
// again), and each read from the server is a round trip.
#pragma once

#include "platform/backend/x11/x11_internal.h"

namespace plat::x11 {

class X11Backend::DesktopSource final : public PixelSource {
public:
  explicit DesktopSource(X11Backend* owner) : backend(owner) {}
  void Read(const Rect& r, std::uint32_t* out, std::size_t stride) const override;
  void ReadPiece(const Rect& r, std::uint32_t* out, std::size_t stride) const;
  void ReadColours(const Rect& r, std::uint32_t* out, std::size_t stride) const; // Read without the mark
  X11Backend* backend; // none once the backend is gone: the pictures still holding this read black
  static constexpr int kTileW = 64, kTileH = 16, kTiles = 64;
  std::size_t ServerReads() const { return reads_; }
  // The desktop's device pixels of `device` (0x00RRGGBB) from the tiles; false when they do not
  // serve it (before the server's copy, or too wide).
  bool ReadDeviceTiled(const Rect& device, std::uint32_t* out, std::size_t stride) const;
  // The same pixels where the tiles hold them, piece by piece, each piece within one tile (its
  // corners on whole blocks but at the screen's edge); false when the tiles do not serve them.
  bool ForDeviceTiles(
      const Rect& device,
      const std::function<void(const Rect& piece, const std::uint32_t* pixels, std::size_t stride)>& each) const;

private:
  struct Tile { // kTileW x kTileH platform pixels at the device's resolution
    int tx = 0, ty = 0;
    std::uint64_t used = 0;
    std::unique_ptr<std::uint32_t[]> pixels;
    // At a scale, each block's top-left pixel too, as the platform reads them: a grab reads a
    // quarter of the memory at scale 2, in rows, not every other pixel of every other row.
    std::unique_ptr<std::uint32_t[]> corners;
  };
  int TileCount() const;
  // Whether the tiles serve `r` (platform pixels): then every tile it touches is kept.
  bool Tiled(const Rect& r) const;
  void ReadPieces(const Rect& r, std::uint32_t* out, std::size_t stride) const;
  void ReadDevice(const Rect& device, std::uint32_t* out, std::size_t stride) const;
  Tile* Find(int tx, int ty) const;
  void Fetch(int tx0, int tx1, int ty0, int ty1) const; // those missing, and some around them
  mutable std::vector<Tile> tiles_;
  mutable std::vector<std::uint32_t> fetched_; // a fetch's pixels, kept for the next
  mutable std::uint64_t clock_ = 0;
  mutable Pixmap tilesOf_ = 0; // the server's copy the tiles hold pieces of
  mutable std::size_t reads_ = 0;
};

} // namespace plat::x11
