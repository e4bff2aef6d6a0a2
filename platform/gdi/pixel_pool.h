// PixelPool: the pixels of bitmaps deleted lately (GdiState holds it for the run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/surface.h"

namespace plat {

// The pixels of bitmaps deleted lately, so that a program making and deleting a bitmap of one size
// over and over (a work buffer for every frame) gets the same memory back instead of a fresh
// allocation each time. Small ones only, a few, the oldest going first. Measured with bird_bench:
// 0.8 us more a tick without it (a new picture's allocation and first fill).
class PixelPool {
public:
  static constexpr std::size_t kMaxSurfaces = 4;
  static constexpr std::size_t kMaxBytes = 256 * 1024; // all of them together

  std::optional<Surface> Take(int width, int height, bool mono) {
    for (std::size_t i = kept_.size(); i-- > 0;) {
      Surface& s = kept_[i];
      if (s.Width() != width || s.Height() != height || s.Mono() != mono) continue;
      std::optional<Surface> out(std::move(s));
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
      bytes_ -= Bytes(*out);
      return out;
    }
    return std::nullopt;
  }

  void Give(Surface&& s) {
    const std::size_t bytes = Bytes(s);
    if (bytes == 0 || bytes > kMaxBytes) return;
    while (!kept_.empty() && (kept_.size() >= kMaxSurfaces || bytes_ + bytes > kMaxBytes)) {
      bytes_ -= Bytes(kept_.front());
      kept_.erase(kept_.begin());
    }
    bytes_ += bytes;
    kept_.push_back(std::move(s));
  }

  std::size_t Count() const { return kept_.size(); }
  std::size_t BytesKept() const { return bytes_; }

private:
  static std::size_t Bytes(const Surface& s) {
    return static_cast<std::size_t>(s.Width()) * static_cast<std::size_t>(s.Height()) * sizeof(std::uint32_t);
  }
  std::vector<Surface> kept_;
  std::size_t bytes_ = 0;
};

} // namespace plat
