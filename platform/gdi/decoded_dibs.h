// DecodedDibs: the pictures StretchDIBits keeps decoded (GdiState holds it for the run).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win16.h"

namespace plat {

// A picture's pixels, decoded for one target format, as top-down rows.
struct KeptPicture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

// Pictures decoded into a canvas's pixels, so that drawing the same DIB again is one raster-op
// pass over ready rows. The address of the bits only finds a candidate: an entry is used while the
// header, the colour table and every byte of the bits equal the copies it took when it decoded
// them, for the same target format. A picture changed in place, a block re-allocated, or freed and
// another put at the same address, decodes afresh. Only small pictures are kept, a few of them,
// the least recently drawn going first.
// Measured with bird_bench: a bird tick takes 3.9-4.1 us without it against 1.6 us with it (its
// four pictures decoded on every draw otherwise).
class DecodedDibs {
public:
  static constexpr std::size_t kMaxEntries = 32;
  static constexpr std::size_t kMaxPixels = 128 * 128; // per picture
  static constexpr std::size_t kMaxBytes = 1u << 20;   // all entries together

  struct Source {
    const BYTE* header; // the 40 bytes every reader of the header uses
    const BYTE* table;
    std::size_t tableBytes;
    const BYTE* bits;
    std::size_t bitsBytes;
  };

  // The picture decoded, decoding it when no entry matches. An entry's picture stays valid for
  // whoever holds it after the entry has gone.
  template <class DecodeAll>
  const std::shared_ptr<KeptPicture>& Get(const Source& s, bool mono, int width, int height, DecodeAll decode) {
    const std::size_t pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    ++clock_;
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.bits == s.bits && e.header == s.header && e.mono == mono;
    });
    if (found != entries_.end()) {
      if (Matches(*found, s)) {
        found->used = clock_;
        return found->kept;
      }
      // Something else lies there now: it takes its room like any new picture.
      bytes_ -= found->Bytes();
      entries_.erase(found);
    }
    Entry* e = &Slot(pixelCount * sizeof(std::uint32_t) + kHeaderBytes + s.tableBytes + s.bitsBytes);
    e->bits = s.bits;
    e->header = s.header;
    e->mono = mono;
    e->used = clock_;
    e->source.resize(kHeaderBytes + s.tableBytes + s.bitsBytes);
    std::memcpy(e->source.data(), s.header, kHeaderBytes);
    if (s.tableBytes) std::memcpy(e->source.data() + kHeaderBytes, s.table, s.tableBytes);
    std::memcpy(e->source.data() + kHeaderBytes + s.tableBytes, s.bits, s.bitsBytes);
    e->kept = std::make_shared<KeptPicture>();
    e->kept->width = width;
    e->kept->height = height;
    e->kept->pixels.resize(pixelCount);
    decode(e->kept->pixels.data());
    bytes_ += e->Bytes();
    return e->kept;
  }

  std::size_t Entries() const { return entries_.size(); }
  std::size_t Bytes() const { return bytes_; }

private:
  static constexpr std::size_t kHeaderBytes = sizeof(BITMAPINFOHEADER);
  struct Entry {
    const void* bits = nullptr; // where the picture was; a hint only
    const void* header = nullptr;
    bool mono = false;
    std::uint64_t used = 0;
    std::vector<BYTE> source;          // header, colour table and bits as decoded
    std::shared_ptr<KeptPicture> kept; // zeroed once per decode, which is rare
    std::size_t Bytes() const {
      return source.capacity() + kept->pixels.capacity() * sizeof(std::uint32_t);
    }
  };

  static bool Matches(const Entry& e, const Source& s) {
    if (e.source.size() != kHeaderBytes + s.tableBytes + s.bitsBytes) return false;
    const BYTE* kept = e.source.data();
    return std::memcmp(kept, s.header, kHeaderBytes) == 0 &&
           (!s.tableBytes || std::memcmp(kept + kHeaderBytes, s.table, s.tableBytes) == 0) &&
           std::memcmp(kept + kHeaderBytes + s.tableBytes, s.bits, s.bitsBytes) == 0;
  }

  // An entry to decode into: a new one while there is room, else the least recently drawn, after
  // dropping as many more as the byte limit needs.
  Entry& Slot(std::size_t wanted) {
    auto oldest = [&] {
      return std::min_element(entries_.begin(), entries_.end(),
                              [](const Entry& a, const Entry& b) { return a.used < b.used; });
    };
    while (!entries_.empty() && (entries_.size() >= kMaxEntries || bytes_ + wanted > kMaxBytes)) {
      auto victim = oldest();
      bytes_ -= victim->Bytes();
      entries_.erase(victim);
    }
    entries_.emplace_back();
    return entries_.back();
  }

  std::vector<Entry> entries_;
  std::size_t bytes_ = 0;
  std::uint64_t clock_ = 0;
};


} // namespace plat
