/*
 * Writes an animated GIF through giflib, always holding back the newest frame. Create writes the
 * header and the loop extension, AddFrame encodes a rectangle into pending_, and WritePending
 * sends it to the file once the next frame or Finish tells how long it was shown. giflib's bytes
 * pass through Output, which toPending_ steers to memory or to the file. Any failure clears ok_
 * for good: later frames are ignored and Finish returns false.
 */
#include "platform/backend/record/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace plat {

// giflib's write callback: it must return the number of bytes taken, and anything less counts as
// an error. Only a write to the file can fail here, as the memory branch takes everything.
int GifWriter::Output(GifFileType* gif, const std::uint8_t* data, int size) {
  auto* w = static_cast<GifWriter*>(gif->UserData);
  if (size <= 0) return 0;
  if (w->toPending_) {
    w->pending_.insert(w->pending_.end(), data, data + size);
  } else {
    w->Put(data, static_cast<std::size_t>(size));
    if (!w->ok_) return 0;
  }
  return size;
}

std::unique_ptr<GifWriter> GifWriter::Create(const std::string& path, int width, int height, std::string* error) {
  // GIF stores the width and height in 16 bits each.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    if (error) *error = "the picture's size does not fit a GIF";
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  // From here on, an early return destroys the writer, whose destructor closes the file.
  std::unique_ptr<GifWriter> w(new GifWriter);
  w->file_ = file;
  w->width_ = width;
  w->height_ = height;
  int code = 0;
  w->gif_ = EGifOpen(w.get(), Output, &code);
  if (!w->gif_) {
    if (error) *error = GifErrorString(code) ? GifErrorString(code) : "giflib failed";
    return nullptr;
  }
  // Extension blocks need the GIF89a version, which has to be chosen before the screen descriptor
  // writes the header.
  EGifSetGifVersion(w->gif_, true);
  // No global colour table: each frame has its own.
  bool ok = EGifPutScreenDesc(w->gif_, width, height, 8, 0, nullptr) == GIF_OK;
  // Loop for ever.
  static const GifByteType kApp[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoop[3] = {0x01, 0x00, 0x00};
  ok = ok && EGifPutExtensionLeader(w->gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(w->gif_, sizeof kApp, kApp) == GIF_OK &&
       EGifPutExtensionBlock(w->gif_, sizeof kLoop, kLoop) == GIF_OK && EGifPutExtensionTrailer(w->gif_) == GIF_OK;
  if (!ok || !w->ok_) {
    if (error) *error = w->ok_ ? "giflib failed" : std::strerror(errno);
    return nullptr;
  }
  return w;
}

GifWriter::~GifWriter() {
  // Without a given end time the last frame ends when it began, so its delay comes from the lower
  // limit in WritePending.
  if (gif_ || file_) Finish(hasPending_ ? pendingAt_ : firstAt_);
}

void GifWriter::Put(const void* data, std::size_t size) {
  if (file_ && ok_ && std::fwrite(data, 1, size, file_) != size) ok_ = false;
}

void GifWriter::AddFrame(const Surface& picture, Rect rect, std::uint64_t atMicros) {
  if (!gif_ || !ok_) return; // after a failure the file is lost anyway
  rect = rect.Intersect(picture.Bounds()).Intersect(Rect{0, 0, width_, height_});
  if (rect.Empty()) return;
  // This must come before pending_ is cleared below, as it still holds the previous frame. An
  // empty rectangle has already returned, leaving that frame on show.
  if (hasPending_) WritePending(atMicros);
  if (frames_ == 0) firstAt_ = atMicros;

  // The frame's colours, in order of appearance; a cube when there are too many.
  std::unordered_map<std::uint32_t, std::uint8_t> index;
  std::vector<std::uint32_t> palette;
  bool cube = false;
  for (int y = rect.top; y < rect.bottom && !cube; ++y) {
    const std::uint32_t* row = picture.Row(y);
    for (int x = rect.left; x < rect.right; ++x) {
      const std::uint32_t c = row[x] & 0xFFFFFF;
      if (index.count(c)) continue;
      // Exactly 256 colours still fit; the 257th switches the whole frame to the cube.
      if (palette.size() == 256) {
        cube = true;
        break;
      }
      index.emplace(c, static_cast<std::uint8_t>(palette.size()));
      palette.push_back(c);
    }
  }
  if (cube) {
    palette.clear();
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          palette.push_back(static_cast<std::uint32_t>((r * 51) << 16 | (g * 51) << 8 | (b * 51)));
  }
  // A colour table's size must be a power of two: 3 colours take 2 bits and 4 entries, the cube's
  // 216 take 8 bits and 256 entries. The spare entries are black.
  int bits = 1;
  while ((1u << bits) < palette.size()) ++bits;
  std::vector<GifColorType> colours(std::size_t{1} << bits, GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < palette.size(); ++i)
    colours[i] = GifColorType{static_cast<GifByteType>(palette[i] >> 16), static_cast<GifByteType>(palette[i] >> 8),
                              static_cast<GifByteType>(palette[i])};
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  if (!map) {
    ok_ = false;
    return;
  }

  pending_.clear();
  toPending_ = true;
  bool ok = EGifPutImageDesc(gif_, rect.left, rect.top, rect.Width(), rect.Height(), false, map) == GIF_OK;
  // giflib keeps its own copy of the map for the image, so this one can go at once.
  GifFreeMapObject(map);
  std::vector<GifPixelType> line(static_cast<std::size_t>(rect.Width()));
  // Rounds a channel to the nearest of six steps of 51: 200 gives 1127 / 255 = 4, shown as 204.
  // The weights 36, 6 and 1 below match the order in which the cube was filled.
  auto level = [](std::uint32_t v) { return (v * 5 + 127) / 255; };
  for (int y = rect.top; y < rect.bottom && ok; ++y) {
    const std::uint32_t* row = picture.Row(y);
    for (int x = rect.left; x < rect.right; ++x) {
      const std::uint32_t c = row[x] & 0xFFFFFF;
      line[static_cast<std::size_t>(x - rect.left)] = cube ? static_cast<GifPixelType>(level(c >> 16 & 0xFF) * 36 +
                                                                                       level(c >> 8 & 0xFF) * 6 +
                                                                                       level(c & 0xFF))
                                                           : index[c];
    }
    ok = EGifPutLine(gif_, line.data(), rect.Width()) == GIF_OK;
  }
  toPending_ = false;
  if (!ok) {
    ok_ = false;
    return;
  }
  hasPending_ = true;
  pendingAt_ = atMicros;
  ++frames_;
}

void GifWriter::WritePending(std::uint64_t untilMicros) {
  if (!hasPending_) return;
  // Delays in centiseconds, measured from the first frame so that rounding never adds up.
  const std::uint64_t endCs = (std::max(untilMicros, firstAt_) - firstAt_ + 5000) / 10000;
  std::uint64_t delay = endCs > writtenCs_ ? endCs - writtenCs_ : 0;
  delay = std::clamp<std::uint64_t>(delay, 2, 65535); // viewers stretch shorter delays anyway
  // Counts the delay as clamped, so time added by the lower limit is taken back from later, longer
  // frames.
  writtenCs_ += delay;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT; // keep this frame under the next
  control.DelayTime = static_cast<int>(delay);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const size_t n = EGifGCBToExtension(&control, extension);
  // toPending_ is false here, so the extension goes straight to the file, ahead of the image it
  // governs.
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), extension) != GIF_OK) ok_ = false;
  Put(pending_.data(), pending_.size());
  hasPending_ = false;
}

bool GifWriter::Finish(std::uint64_t endMicros) {
  if (gif_) {
    if (ok_) WritePending(endMicros);
    int code = 0;
    // Writes the trailer and frees giflib's state; the file stays ours to close.
    if (EGifCloseFile(gif_, &code) != GIF_OK) ok_ = false;
    gif_ = nullptr;
  }
  // Buffered bytes may only reach the disk now, so a failing close counts as a write error. A
  // second call finds both pointers null and just returns the result.
  if (file_ && std::fclose(file_) != 0) ok_ = false;
  file_ = nullptr;
  return ok_;
}

} // namespace plat
