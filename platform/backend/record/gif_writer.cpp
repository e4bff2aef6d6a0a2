#include "platform/backend/record/gif_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace plat {

namespace {

// Codes go out least significant bit first, packed across byte boundaries.
class BitSink {
public:
  void Put(unsigned code, int bits) {
    acc_ |= static_cast<std::uint32_t>(code) << count_;
    count_ += bits;
    while (count_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  std::vector<std::uint8_t> Take() {
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
    acc_ = 0;
    count_ = 0;
    return std::move(out_);
  }

private:
  std::vector<std::uint8_t> out_;
  std::uint32_t acc_ = 0;
  int count_ = 0;
};

constexpr int kMaxCode = 4095;

} // namespace

std::vector<std::uint8_t> GifLzwEncode(const std::vector<std::uint8_t>& indices, int minCodeSize) {
  const unsigned clear = 1u << minCodeSize, end = clear + 1;
  BitSink sink;
  int codeSize = minCodeSize + 1;
  sink.Put(clear, codeSize);
  if (indices.empty()) {
    sink.Put(end, codeSize);
    return sink.Take();
  }
  // The string table as (prefix code, next index) -> code.
  std::unordered_map<std::uint32_t, std::uint16_t> table;
  table.reserve(8192);
  unsigned last = end; // the highest code in use
  unsigned prefix = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const std::uint8_t k = indices[i];
    const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | k;
    if (auto it = table.find(key); it != table.end()) {
      prefix = it->second;
      continue;
    }
    sink.Put(prefix, codeSize);
    table.emplace(key, static_cast<std::uint16_t>(++last));
    // The decoder, one code behind, widens its codes at the same place.
    if (last >= (1u << codeSize)) ++codeSize;
    if (last == kMaxCode) {
      sink.Put(clear, codeSize);
      table.clear();
      codeSize = minCodeSize + 1;
      last = end;
    }
    prefix = k;
  }
  sink.Put(prefix, codeSize);
  // The end code is read after the decoder added its last entry.
  if (last + 1 >= (1u << codeSize) && codeSize < 12) ++codeSize;
  sink.Put(end, codeSize);
  return sink.Take();
}

std::unique_ptr<GifWriter> GifWriter::Create(const std::string& path, int width, int height, std::string* error) {
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    if (error) *error = "the picture's size does not fit a GIF";
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<GifWriter> w(new GifWriter);
  w->file_ = file;
  w->width_ = width;
  w->height_ = height;
  w->Put("GIF89a", 6);
  w->Put16(static_cast<unsigned>(width));
  w->Put16(static_cast<unsigned>(height));
  const std::uint8_t screen[3] = {0x00, 0, 0}; // no global colour table; each frame has its own
  w->Put(screen, 3);
  // Loop for ever.
  const std::uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  w->Put(loop, sizeof loop);
  return w;
}

GifWriter::~GifWriter() {
  if (file_) Finish(hasPending_ ? pendingAt_ : firstAt_);
}

void GifWriter::Put(const void* data, std::size_t size) {
  if (file_ && ok_ && std::fwrite(data, 1, size, file_) != size) ok_ = false;
}

void GifWriter::Put16(unsigned v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF)};
  Put(b, 2);
}

void GifWriter::AddFrame(const Surface& picture, Rect rect, std::uint64_t atMicros) {
  if (!file_) return;
  rect = rect.Intersect(picture.Bounds()).Intersect(Rect{0, 0, width_, height_});
  if (rect.Empty()) return;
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
  int bits = 1;
  while ((1u << bits) < palette.size()) ++bits;
  const int tableSize = 1 << bits;

  std::vector<std::uint8_t> indices;
  indices.reserve(static_cast<std::size_t>(rect.Width()) * static_cast<std::size_t>(rect.Height()));
  for (int y = rect.top; y < rect.bottom; ++y) {
    const std::uint32_t* row = picture.Row(y);
    for (int x = rect.left; x < rect.right; ++x) {
      const std::uint32_t c = row[x] & 0xFFFFFF;
      if (!cube) {
        indices.push_back(index[c]);
      } else {
        auto level = [](std::uint32_t v) { return (v * 5 + 127) / 255; };
        indices.push_back(static_cast<std::uint8_t>(level(c >> 16 & 0xFF) * 36 + level(c >> 8 & 0xFF) * 6 + level(c & 0xFF)));
      }
    }
  }
  const int minCodeSize = std::max(bits, 2);
  std::vector<std::uint8_t> codes = GifLzwEncode(indices, minCodeSize);

  std::vector<std::uint8_t>& f = pending_;
  f.clear();
  auto put16 = [&](int v) {
    f.push_back(static_cast<std::uint8_t>(v & 0xFF));
    f.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  };
  f.push_back(0x2C);
  put16(rect.left);
  put16(rect.top);
  put16(rect.Width());
  put16(rect.Height());
  f.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1))); // a local colour table of 2^bits entries
  for (int i = 0; i < tableSize; ++i) {
    const std::uint32_t c = i < static_cast<int>(palette.size()) ? palette[static_cast<std::size_t>(i)] : 0;
    f.push_back(static_cast<std::uint8_t>(c >> 16));
    f.push_back(static_cast<std::uint8_t>(c >> 8));
    f.push_back(static_cast<std::uint8_t>(c));
  }
  f.push_back(static_cast<std::uint8_t>(minCodeSize));
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
    f.push_back(static_cast<std::uint8_t>(n));
    f.insert(f.end(), codes.begin() + static_cast<std::ptrdiff_t>(at), codes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  f.push_back(0x00);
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
  writtenCs_ += delay;
  const std::uint8_t control[8] = {0x21, 0xF9, 0x04, 0x04 /* keep this frame under the next */,
                                   static_cast<std::uint8_t>(delay & 0xFF), static_cast<std::uint8_t>(delay >> 8), 0, 0};
  Put(control, sizeof control);
  Put(pending_.data(), pending_.size());
  hasPending_ = false;
}

bool GifWriter::Finish(std::uint64_t endMicros) {
  if (!file_) return ok_;
  WritePending(endMicros);
  const std::uint8_t trailer = 0x3B;
  Put(&trailer, 1);
  if (std::fclose(file_) != 0) ok_ = false;
  file_ = nullptr;
  return ok_;
}

} // namespace plat
