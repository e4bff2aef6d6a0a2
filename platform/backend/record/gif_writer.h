// An animated GIF written frame by frame with giflib: each frame a rectangle of a screen-sized
// picture with its own colour table (the colours it uses, or a 6 x 6 x 6 cube when it has more than
// 256), shown for the time until the next frame. Frames do not clear what lies outside them, so a
// frame only needs to hold what changed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/surface.h"

struct GifFileType;

namespace plat {

class GifWriter {
public:
  // None when the file cannot be made; `error` says why.
  static std::unique_ptr<GifWriter> Create(const std::string& path, int width, int height, std::string* error);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // `rect` of `picture` (clipped to the image) as shown from `atMicros` on.
  void AddFrame(const Surface& picture, Rect rect, std::uint64_t atMicros);
  // Writes the last frame with its time up to `endMicros` and closes the file; false on a write
  // error. Called by the destructor if not before.
  bool Finish(std::uint64_t endMicros);
  int Frames() const { return frames_; }

private:
  GifWriter() = default;
  static int Output(GifFileType* gif, const std::uint8_t* data, int size);
  void WritePending(std::uint64_t untilMicros);
  void Put(const void* data, std::size_t size);

  std::FILE* file_ = nullptr;
  GifFileType* gif_ = nullptr;
  bool ok_ = true;
  int width_ = 0, height_ = 0;
  int frames_ = 0;
  // A frame's delay is known only when the next one comes, and its graphic control extension goes
  // before it: giflib encodes each frame into here, and it goes to the file after that extension.
  std::vector<std::uint8_t> pending_;
  bool toPending_ = false;
  bool hasPending_ = false;
  std::uint64_t pendingAt_ = 0;
  std::uint64_t firstAt_ = 0;
  std::uint64_t writtenCs_ = 0; // centiseconds of delay written so far, so rounding does not drift
};

} // namespace plat
