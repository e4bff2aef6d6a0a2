#include "platform/backend/x11/x11_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif


#include "platform/backend/x11/x11_errors.h"
#include "platform/core/cpu.h"

namespace plat::x11 {

namespace {
// A mask of 0xF800 gives shift 11 and 5 bits. An empty mask gives 0 and 0, and the zero bits make
// Scale and Unscale return 0 for that channel.
void MaskShape(unsigned long mask, int& shift, int& bits) {
  shift = mask ? std::countr_zero(mask) : 0;
  bits = std::popcount(mask);
}

// Narrow channels lose their low bits, wide ones get zeros below: 0xFF in 5 bits at shift 11
// becomes 31, then 0xF800; in 10 bits it becomes 0x3FC before the shift.
unsigned long Scale(std::uint32_t channel8, int bits, int shift) {
  if (bits == 0) return 0;
  unsigned long v = bits >= 8 ? static_cast<unsigned long>(channel8) << (bits - 8) : channel8 >> (8 - bits);
  return v << shift;
}

std::uint32_t Unscale(unsigned long pixel, unsigned long mask, int bits, int shift) {
  if (bits == 0) return 0;
  unsigned long v = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<std::uint32_t>(v >> (bits - 8));
  // Spread a short channel over 8 bits so white stays white.
  std::uint32_t out = 0;
  // The value is repeated until at least 8 bits are filled, then the top 8 are kept. With 5 bits,
  // 16 is written twice as 1000010000 (528), total is 10, and 528 >> 2 gives 132; 31 gives 255.
  for (int have = 0; have < 8; have += bits) out = (out << bits) | static_cast<std::uint32_t>(v);
  int total = ((8 + bits - 1) / bits) * bits;
  return (out >> (total - 8)) & 0xFF;
}
} // namespace

PixelFormat PixelFormat::FromVisual(const Visual* visual) {
  PixelFormat f;
  f.redMask = visual->red_mask;
  f.greenMask = visual->green_mask;
  f.blueMask = visual->blue_mask;
  MaskShape(f.redMask, f.redShift, f.redBits);
  MaskShape(f.greenMask, f.greenShift, f.greenBits);
  MaskShape(f.blueMask, f.blueShift, f.blueBits);
  return f;
}

// The top byte of rgb is ignored. With 5, 6 and 5 bits from red down to blue, 0xFF8000 packs to
// 0xF800 | 0x400 = 0xFC00.
unsigned long PixelFormat::Pack(std::uint32_t rgb) const {
  return Scale((rgb >> 16) & 0xFF, redBits, redShift) | Scale((rgb >> 8) & 0xFF, greenBits, greenShift) |
         Scale(rgb & 0xFF, blueBits, blueShift);
}

// Not an exact inverse of Pack when a channel has fewer than 8 bits: the 0xFC00 that Pack makes of
// 0xFF8000 comes back as 0xFF8200, since the 6-bit green 32 spreads to 130.
std::uint32_t PixelFormat::Unpack(unsigned long pixel) const {
  return (Unscale(pixel, redMask, redBits, redShift) << 16) | (Unscale(pixel, greenMask, greenBits, greenShift) << 8) |
         Unscale(pixel, blueMask, blueBits, blueShift);
}

// Null for a size or scale that is not positive, or when even ordinary memory fails. A failure in
// the shared memory steps is not an error: image_ stays null and the second half makes a plain
// image instead.
std::unique_ptr<ImageBuffer> ImageBuffer::Create(Display* display, Visual* visual, int depth, int width, int height,
                                                 bool shm, int scale) {
  if (width <= 0 || height <= 0 || scale < 1) return nullptr;
  std::unique_ptr<ImageBuffer> buffer(new ImageBuffer);
  buffer->scale_ = scale;
  buffer->display_ = display;
  buffer->format_ = PixelFormat::FromVisual(visual);
  if (shm) {
    XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &buffer->shm_,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image) {
      std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
      buffer->shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      void* at = buffer->shm_.shmid >= 0 ? shmat(buffer->shm_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
      if (at != reinterpret_cast<void*>(-1)) {
        buffer->shm_.shmaddr = image->data = static_cast<char*>(at);
        buffer->shm_.readOnly = False;
        unsigned long before = ErrorCount();
        bool attached = XShmAttach(display, &buffer->shm_) != 0;
        // XShmAttach only queues a request, and a server that cannot reach the segment answers
        // later with an X error. The sync brings that answer in before the counts are compared.
        XSync(display, False);
        attached = attached && ErrorCount() == before;
        // Gone from the system once both sides detach, even if we die.
        shmctl(buffer->shm_.shmid, IPC_RMID, nullptr);
        if (attached) {
          buffer->image_ = image;
          buffer->shared_ = true;
        } else {
          shmdt(at);
        }
      } else if (buffer->shm_.shmid >= 0) {
        shmctl(buffer->shm_.shmid, IPC_RMID, nullptr);
      }
      // Here the image is still local, not the buffer's, so it has to be destroyed by hand. Its
      // data may point at the segment just detached and is cleared first.
      if (!buffer->shared_) {
        image->data = nullptr;
        XDestroyImage(image);
      }
    }
  }
  if (!buffer->image_) {
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (!image) return nullptr;
    // From calloc because XDestroyImage releases the data with free, and zeroed so the image
    // starts black. The size uses bytes_per_line, which Xlib has worked out with rows padded to 32
    // bits.
    image->data = static_cast<char*>(
        std::calloc(static_cast<std::size_t>(image->bytes_per_line), static_cast<std::size_t>(height)));
    if (!image->data) {
      XDestroyImage(image);
      return nullptr;
    }
    buffer->image_ = image;
  }
  const XImage* im = buffer->image_;
  bool hostLsb = std::endian::native == std::endian::little;
  // All of these must hold before a surface's row can be copied or compared as it is: a 32-bit
  // pixel with swapped bytes or other masks has to go through Pack.
  buffer->direct32_ = im->bits_per_pixel == 32 && buffer->format_.redMask == 0xFF0000 &&
                      buffer->format_.greenMask == 0xFF00 && buffer->format_.blueMask == 0xFF &&
                      (im->byte_order == LSBFirst) == hostLsb;
  return buffer;
}

ImageBuffer::~ImageBuffer() {
  if (!image_) return;
  if (shared_) {
    // The server handles requests in order, so pictures already queued are still read from its own
    // attachment before this detach takes effect; no sync is needed before unmapping our side.
    XShmDetach(display_, &shm_);
    image_->data = nullptr;
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
  } else {
    XDestroyImage(image_); // frees the data too
  }
}

void ImageBuffer::Store(const Surface& src, Rect rect) {
  const int s = scale_;
  rect = rect.Intersect(src.Bounds()).Intersect(Rect{0, 0, image_->width / s, image_->height / s});
  if (rect.Empty()) return;
  if (s > 1) {
    for (int y = rect.top; y < rect.bottom; ++y) {
      const std::uint32_t* in = src.Row(y);
      for (int x = rect.left; x < rect.right; ++x) {
        const unsigned long packed = format_.Pack(in[x]);
        for (int j = 0; j < s; ++j)
          for (int i = 0; i < s; ++i) XPutPixel(image_, x * s + i, y * s + j, packed);
      }
    }
    return;
  }
  for (int y = rect.top; y < rect.bottom; ++y) {
    const std::uint32_t* in = src.Row(y) + rect.left;
    if (direct32_) {
      auto* out = reinterpret_cast<std::uint32_t*>(image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line) +
                  rect.left;
      for (int x = 0; x < rect.Width(); ++x) out[x] = in[x] & 0xFFFFFF;
    } else {
      for (int x = rect.left; x < rect.right; ++x) XPutPixel(image_, x, y, format_.Pack(in[x - rect.left]));
    }
  }
}

// The caller clips x and y to both the surface and the image; nothing is checked here. At a larger
// scale the block's top-left pixel stands for the whole block, because Store writes all of its
// pixels alike.
bool ImageBuffer::Differs(const Surface& src, int x, int y) const {
  const std::uint32_t rgb = src.Row(y)[x];
  if (scale_ > 1) return XGetPixel(image_, x * scale_, y * scale_) != format_.Pack(rgb);
  if (direct32_) {
    std::uint32_t shown;
    std::memcpy(&shown, image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line + x * 4, 4);
    return ((shown ^ rgb) & 0xFFFFFF) != 0;
  }
  return XGetPixel(image_, x, y) != format_.Pack(rgb);
}

// Works in two passes: first each column notes its first and last changed row, then neighbouring
// changed columns are gathered into boxes. The boxes come out left to right and never share a
// column.
std::vector<Rect> ImageBuffer::ChangedParts(const Surface& src, Rect rect, int gap) const {
  rect = rect.Intersect(src.Bounds()).Intersect(Rect{0, 0, image_->width / scale_, image_->height / scale_});
  std::vector<Rect> parts;
  if (rect.Empty()) return parts;
  // Rows of change per column.
  const int w = rect.Width();
  // INT_MAX and -1 mean no change in the column. Rows are never negative after the clipping, so
  // bottom < 0 is a sure test for an unchanged column.
  std::vector<int> top(static_cast<std::size_t>(w), INT_MAX), bottom(static_cast<std::size_t>(w), -1);
  for (int y = rect.top; y < rect.bottom; ++y) {
    const std::uint32_t* s = src.Row(y) + rect.left;
    if (direct32_ && scale_ == 1) {
      // The common layout: compare words in place, skipping equal rows at memory speed.
      const auto* d = reinterpret_cast<const std::uint32_t*>(image_->data +
                                                             static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line) +
                      rect.left;
      // A quick way out only: memcmp also sees the top byte, so a row that differs here may still
      // turn out to have no changed colour in the masked loop.
      if (std::memcmp(s, d, static_cast<std::size_t>(w) * 4) == 0) continue;
      for (int i = 0; i < w; ++i) {
        if (((s[i] ^ d[i]) & 0xFFFFFF) == 0) continue;
        auto k = static_cast<std::size_t>(i);
        top[k] = std::min(top[k], y);
        bottom[k] = std::max(bottom[k], y);
      }
      continue;
    }
    for (int x = rect.left; x < rect.right; ++x)
      if (Differs(src, x, y)) {
        auto i = static_cast<std::size_t>(x - rect.left);
        top[i] = std::min(top[i], y);
        bottom[i] = std::max(bottom[i], y);
      }
  }
  // Runs of changed columns, each one box.
  for (int a = 0; a < w;) {
    if (bottom[static_cast<std::size_t>(a)] < 0) {
      ++a;
      continue;
    }
    int b = a, lastChanged = a;
    // With gap 16 and a last change in column 10, the run goes on over unchanged columns up to 25.
    // A change in column 26 still joins it, with 15 unchanged columns between; if 26 is unchanged
    // too, the run ends.
    while (b + 1 < w && (bottom[static_cast<std::size_t>(b + 1)] >= 0 || b + 1 - lastChanged < gap)) {
      ++b;
      if (bottom[static_cast<std::size_t>(b)] >= 0) lastChanged = b;
    }
    // Drops the unchanged columns the run was stretched over in vain, so the box ends at a changed
    // one.
    b = lastChanged;
    // The rows of change over the run come from the columns' own first and last changed rows.
    int firstRow = INT_MAX, lastRow = -1;
    for (int x = a; x <= b; ++x) {
      firstRow = std::min(firstRow, top[static_cast<std::size_t>(x)]);
      lastRow = std::max(lastRow, bottom[static_cast<std::size_t>(x)]);
    }
    parts.push_back(Rect{rect.left + a, firstRow, rect.left + b + 1, lastRow + 1});
    a = b + 1;
  }
  return parts;
}

// Here rect is in the image's own pixels, not in a surface's as for Store and ChangedParts. From
// shared memory the server reads the pixels when it handles the request, perhaps after this
// returns, and no completion event is asked for: a Store over the same part before then can change
// what is shown.
std::size_t ImageBuffer::Put(Drawable drawable, GC gc, Rect rect, int x, int y) {
  Rect clipped = rect.Intersect(Rect{0, 0, image_->width, image_->height});
  if (clipped.Empty()) return 0;
  // What is clipped off the left or top moves the target by as much: a rect starting at -3 sent to
  // x = 10 has its first real pixel at 13.
  x += clipped.left - rect.left;
  y += clipped.top - rect.top;
  auto w = static_cast<unsigned>(clipped.Width()), h = static_cast<unsigned>(clipped.Height());
  if (shared_)
    XShmPutImage(display_, drawable, gc, image_, clipped.left, clipped.top, x, y, w, h, False);
  else
    XPutImage(display_, drawable, gc, image_, clipped.left, clipped.top, x, y, w, h);
  return static_cast<std::size_t>(w) * h * static_cast<std::size_t>(BytesPerPixel());
}

// The image is made 1 x 1 because each use gives it its own size, row length and data. Only 32-bit
// pixels will do, as all sizes in the ring count 4 bytes a pixel. On each early return the
// destructor releases what has been set so far.
std::unique_ptr<Stage> Stage::Create(Display* display, Visual* visual, int depth, std::size_t bytes) {
  std::unique_ptr<Stage> stage(new Stage);
  stage->display_ = display;
  stage->image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &stage->shm_, 1, 1);
  if (!stage->image_ || stage->image_->bits_per_pixel != 32) return nullptr;
  stage->shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (stage->shm_.shmid < 0) return nullptr;
  void* at = shmat(stage->shm_.shmid, nullptr, 0);
  shmctl(stage->shm_.shmid, IPC_RMID, nullptr); // gone once both sides detach, even if we die
  if (at == reinterpret_cast<void*>(-1)) return nullptr;
  // Set only once the mapping has succeeded: the destructor takes a non-null address as the sign
  // that there is something to detach.
  stage->shm_.shmaddr = static_cast<char*>(at);
  stage->shm_.readOnly = False; // a reading stage has the server write into it
  stage->bytes_ = bytes;
  unsigned long before = ErrorCount();
  bool attached = XShmAttach(display, &stage->shm_) != 0;
  XSync(display, False);
  if (!attached || ErrorCount() != before) {
    stage->abandoned_ = true; // not attached: nothing to detach
    return nullptr;
  }
  return stage;
}

Stage::~Stage() {
  if (image_) {
    image_->data = nullptr;
    XDestroyImage(image_);
  }
  if (!shm_.shmaddr) return;
  if (!abandoned_) XShmDetach(display_, &shm_);
  shmdt(shm_.shmaddr);
}

// The caller's rectangle is read to the start of the segment, with the call waiting for the
// server's reply. With kReadBytes, 256 x 128 pixels just fit. The image returned is the stage's
// own and must not be destroyed by the caller.
XImage* Stage::Get(Drawable drawable, Rect rect) {
  const std::size_t need = static_cast<std::size_t>(rect.Width()) * static_cast<std::size_t>(rect.Height()) * 4;
  if (rect.Empty() || need > bytes_) return nullptr;
  image_->width = rect.Width();
  image_->height = rect.Height();
  image_->bytes_per_line = rect.Width() * 4;
  image_->data = shm_.shmaddr;
  if (!XShmGetImage(display_, drawable, image_, rect.left, rect.top, AllPlanes)) return nullptr;
  return image_;
}

// With bytes 4096 a quarter is 1024. From next 900, a need of 200 would pass 1024, so it goes to
// offset 1024, quarter 1, and enters it. From 4000 the same need wraps round to offset 0.
std::optional<RingSlot> PlaceInRing(std::size_t bytes, std::size_t next, std::size_t need) {
  const std::size_t quarter = bytes / 4;
  if (need == 0 || need > quarter) return std::nullopt;
  std::size_t in = next % quarter;
  if (in + need > quarter) {
    next = (next - in + quarter) % bytes;
    in = 0;
  }
  return RingSlot{next, static_cast<int>(next / quarter), in == 0};
}

std::size_t AfterInRing(std::size_t bytes, const RingSlot& slot, std::size_t need) {
  // Never into the next quarter's middle, where the next picture would not know it entered it.
  const std::size_t end = (static_cast<std::size_t>(slot.quarter) + 1) * (bytes / 4);
  // A need of 200 at offset 1024 puts the next picture at 1280, 256 bytes on. With quarters of
  // 1024, a need of 100 at 1924 would round up to 2052 and is held at 2048, so the next picture
  // enters quarter 2.
  const std::size_t next = std::min(end, slot.offset + ((need + 63) & ~static_cast<std::size_t>(63)));
  return next >= bytes / 4 * 4 ? 0 : next;
}

namespace {

// The passes below are plain loops in groups of eight pixels, which the compiler makes vector
// code of, built for the common processors' 256-bit words too and chosen at load time (not under
// ThreadSanitizer, which cannot run the chooser).
#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__)
#define ZUB_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define ZUB_CLONES
#endif

template <class Pixel>
[[gnu::always_inline]] inline void InEights(int n, Pixel pixel) {
  int k = 0;
  for (; k + 8 <= n; k += 8)
    for (int i = 0; i < 8; ++i) pixel(k + i);
  for (; k < n; ++k) pixel(k);
}

// All ones where a pixel came from the desktop, else 0.
[[gnu::always_inline]] inline std::uint32_t Keeps(std::uint32_t pixel) {
  static_assert(kFromSource == 1u << 24);
  return 0u - ((pixel >> 24) & 1u);
}

// Scale 1: each pixel's colour, or the desktop's pixel under it where it came from there.
ZUB_CLONES void OneToOne(const std::uint32_t* __restrict row, const std::uint32_t* __restrict under,
                         std::uint32_t* __restrict out, int n) {
  InEights(n, [&](int k) { out[k] = (under[k] & Keeps(row[k])) | (row[k] & 0xFFFFFF & ~Keeps(row[k])); });
}
ZUB_CLONES void OneToOneInPlace(const std::uint32_t* __restrict row, std::uint32_t* out, int n) {
  InEights(n, [&](int k) { out[k] = (out[k] & Keeps(row[k])) | (row[k] & 0xFFFFFF & ~Keeps(row[k])); });
}

// One device row of blocks from a platform row spread to the device's columns: the colour, or
// where `keep` is all ones the desktop's device pixel (`under`; or `out` itself, already there).
ZUB_CLONES void SelectRow(const std::uint32_t* __restrict colour, const std::uint32_t* __restrict keep,
                          const std::uint32_t* __restrict under, std::uint32_t* __restrict out, int n) {
  InEights(n, [&](int k) { out[k] = (under[k] & keep[k]) | (colour[k] & ~keep[k]); });
}
ZUB_CLONES void SelectRowInPlace(const std::uint32_t* __restrict colour, const std::uint32_t* __restrict keep,
                                 std::uint32_t* out, int n) {
  InEights(n, [&](int k) { out[k] = (out[k] & keep[k]) | (colour[k] & ~keep[k]); });
}

// A platform row spread S times across: each pixel's colour and whether it keeps the desktop's.
template <int S>
void Spread(const std::uint32_t* row, int cols, std::uint32_t* colour, std::uint32_t* keep) {
  for (int x = 0; x < cols; ++x) {
    const std::uint32_t p = row[x] & 0xFFFFFF, k = Keeps(row[x]);
    for (int i = 0; i < S; ++i) {
      colour[x * S + i] = p;
      keep[x * S + i] = k;
    }
  }
}

#if defined(__x86_64__)
// Scale 2, whole 2 x 2 blocks of four pixels at a time; returns how many pixels it did
// (bench/blocks_bench: 62 ps a device pixel).
[[gnu::target("avx2")]] int PairRowsWide(const std::uint32_t* row, int whole, const std::uint32_t* u0,
                                         const std::uint32_t* u1, std::uint32_t* o0, std::uint32_t* o1) {
  const __m256i twice = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), colour = _mm256_set1_epi32(0xFFFFFF);
  const __m256i fromSource = _mm256_set1_epi32(static_cast<int>(kFromSource));
  int x = 0;
  for (; x + 4 <= whole; x += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m256i pixels = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(four), twice);
    const __m256i p = _mm256_and_si256(pixels, colour);
    if (!u0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o0 + 2 * x), p);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o1 + 2 * x), p);
      continue;
    }
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u0 + 2 * x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u1 + 2 * x));
    // A block is the desktop's where its pixel came from the desktop.
    const __m256i keep = _mm256_cmpeq_epi32(_mm256_and_si256(pixels, fromSource), fromSource);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o0 + 2 * x), _mm256_blendv_epi8(p, a, keep));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o1 + 2 * x), _mm256_blendv_epi8(p, b, keep));
  }
  return x;
}
#endif

#if defined(__x86_64__)
// Blocks at scale S (3 up), eight device columns at a time where the processor has AVX2. Eight
// platform pixels make S groups of eight device columns, and which pixel each column of a group
// shows is fixed by the group's place among them: one load of the eight, then for each group one
// permute, and each device row one blend with the desktop's and one store, with nothing carried
// from group to group but the position. The row's end comes in masked loads and stores, so the
// whole row is done here. (bench/blocks_bench, a device pixel: 70-83 ps at scales 3 to 8 against
// 62 at scale 2 over a tick's rectangle, 75-92 against 71 over one device area; the pass before, a
// permute table walked group by group and the row's end the plain way, took 88-121.)
// One group of eight device columns, `deep` rows of them (Deep when it is not 0), from the eight
// pixels as `pick` spreads them.
template <int Deep>
[[gnu::target("avx2"), gnu::always_inline]] inline void BlockGroup(const __m256i& eight, const __m256i& pick, int deep,
                                                                   const std::uint32_t* under, std::size_t underStride,
                                                                   std::uint32_t* out, std::size_t outStride) {
  const __m256i pixels = _mm256_permutevar8x32_epi32(eight, pick);
  const __m256i colour = _mm256_and_si256(pixels, _mm256_set1_epi32(0xFFFFFF));
  const __m256i fromSource = _mm256_set1_epi32(static_cast<int>(kFromSource));
  const __m256i keep = _mm256_cmpeq_epi32(_mm256_and_si256(pixels, fromSource), fromSource);
  const int rows = Deep ? Deep : deep;
  for (int j = 0; j < rows; ++j) {
    auto* o = reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(j) * outStride);
    if (!under) {
      _mm256_storeu_si256(o, colour);
      continue;
    }
    const __m256i u = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(under + static_cast<std::size_t>(j) * underStride));
    _mm256_storeu_si256(o, _mm256_blendv_epi8(colour, u, keep));
  }
}

// The first g1 groups of the eight pixels at device column c.
template <int S, int Deep>
[[gnu::target("avx2"), gnu::always_inline]] inline void
BlockGroups(const __m256i& eight, const __m256i* pick, int g1, int c, int deep, const std::uint32_t* under,
            std::size_t underStride, std::uint32_t* out, std::size_t outStride) {
  for (int g = 0; g < g1; ++g)
    BlockGroup<Deep>(eight, pick[g], deep, under ? under + c + 8 * g : nullptr, underStride, out + c + 8 * g, outStride);
}

template <int S>
[[gnu::target("avx2")]] int BlockRowsWide(const std::uint32_t* row, int cols, int n, int deep,
                                          const std::uint32_t* under, std::size_t underStride, std::uint32_t* out,
                                          std::size_t outStride) {
  __m256i pick[S]; // group g's column i shows pixel (8g + i) / S of the eight
  for (int g = 0; g < S; ++g) {
    alignas(32) int at[8];
    for (int i = 0; i < 8; ++i) at[i] = (8 * g + i) / S;
    pick[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
  }
  int c = 0, first = 0; // device column, its platform pixel (on a block's edge)
  for (; first + 8 <= cols && c + 8 * S <= n; first += 8, c += 8 * S) {
    const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first));
    if (deep == S) // whole blocks: the rows unrolled
      BlockGroups<S, S>(eight, pick, S, c, deep, under, underStride, out, outStride);
    else
      BlockGroups<S, 0>(eight, pick, S, c, deep, under, underStride, out, outStride);
  }
  // The last eight or fewer pixels, in one masked load: whole groups, then the columns left in one
  // masked group (fewer than eight: within the pixels loaded).
  const int left = std::min(8, cols - first);
  if (left <= 0 || c >= n) return c;
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i eight = _mm256_maskload_epi32(reinterpret_cast<const int*>(row + first),
                                              _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lanes));
  const int groups = std::min(S, (n - c) / 8);
  BlockGroups<S, 0>(eight, pick, groups, c, deep, under, underStride, out, outStride);
  c += 8 * groups;
  if (c < n) {
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - c), lanes);
    const __m256i pixels = _mm256_permutevar8x32_epi32(eight, pick[groups]);
    const __m256i colour = _mm256_and_si256(pixels, _mm256_set1_epi32(0xFFFFFF));
    const __m256i fromSource = _mm256_set1_epi32(static_cast<int>(kFromSource));
    const __m256i keep = _mm256_cmpeq_epi32(_mm256_and_si256(pixels, fromSource), fromSource);
    for (int j = 0; j < deep; ++j) {
      auto* o = reinterpret_cast<int*>(out + static_cast<std::size_t>(j) * outStride + c);
      if (!under) {
        _mm256_maskstore_epi32(o, mask, colour);
        continue;
      }
      const __m256i u = _mm256_maskload_epi32(reinterpret_cast<const int*>(
                                                  under + static_cast<std::size_t>(j) * underStride + c),
                                              mask);
      _mm256_maskstore_epi32(o, mask, _mm256_blendv_epi8(colour, u, keep));
    }
    c = n;
  }
  return c;
}

using BlockRowsPass = int (*)(const std::uint32_t*, int, int, int, const std::uint32_t*, std::size_t, std::uint32_t*,
                              std::size_t);
BlockRowsPass BlockRowsFor(int s) {
  switch (s) {
  case 3: return BlockRowsWide<3>;
  case 4: return BlockRowsWide<4>;
  case 5: return BlockRowsWide<5>;
  case 6: return BlockRowsWide<6>;
  case 7: return BlockRowsWide<7>;
  case 8: return BlockRowsWide<8>;
  default: return nullptr;
  }
}
#endif

// `desktop`: the desktop's own pixels under the blocks (none; or `out` itself, already there),
// shown where a pixel came from there (kFromSource). The plain way spreads each platform row once
// to the device's columns and makes each of its device rows one select, for processors without
// AVX2 (bench/blocks_bench, a device pixel: 106 ps at scale 1, 187 at 3, where one pass a pixel
// took 2,020 and 565).
void Blocks(const std::uint32_t* pixels, std::size_t stride, int cols, int rows, int s, const std::uint32_t* desktop,
            std::size_t desktopStride, std::uint32_t* out, std::size_t outStride, int outW, int outH) {
  cols = std::min(cols, (outW + s - 1) / s);
  const int n = std::min(outW, cols * s); // device columns written
  if (n <= 0) return;
  thread_local std::vector<std::uint32_t> colour, keep; // kept: no allocation in a steady tick
  const auto spread = static_cast<std::size_t>(cols) * static_cast<std::size_t>(s);
  if (s > 1 && colour.size() < spread) {
    colour.resize(spread);
    keep.resize(spread);
  }
#if defined(__x86_64__)
  const BlockRowsPass wide = HasAvx2() ? BlockRowsFor(s) : nullptr;
#endif
  for (int y = 0; y < rows && y * s < outH; ++y) {
    const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
    const int deep = std::min(s, outH - y * s);
    auto line = [&](int j) { return static_cast<std::size_t>(y * s + j); };
    if (s == 1) {
      std::uint32_t* o = out + line(0) * outStride;
      if (!desktop)
        for (int k = 0; k < n; ++k) o[k] = row[k] & 0xFFFFFF;
      else if (desktop == out)
        OneToOneInPlace(row, o, n);
      else
        OneToOne(row, desktop + line(0) * desktopStride, o, n);
      continue;
    }
    int done = 0; // device columns
#if defined(__x86_64__)
    const std::uint32_t* under = desktop ? desktop + line(0) * desktopStride : nullptr;
    std::uint32_t* top = out + line(0) * outStride;
    if (s == 2 && deep == 2) { // the usual scale, whole blocks: two rows at once
      const int whole = std::min(cols, outW / 2);
      const std::uint32_t* u1 = under ? under + desktopStride : nullptr;
      std::uint32_t* o1 = top + outStride;
      int x = HasAvx2() ? PairRowsWide(row, whole, under, u1, top, o1) : 0;
      for (; x < whole; ++x) {
        const std::uint32_t p = row[x] & 0xFFFFFF;
        const bool keep = under && (row[x] & kFromSource);
        top[2 * x] = keep ? under[2 * x] : p;
        top[2 * x + 1] = keep ? under[2 * x + 1] : p;
        o1[2 * x] = keep ? u1[2 * x] : p;
        o1[2 * x + 1] = keep ? u1[2 * x + 1] : p;
      }
      done = 2 * x;
    } else if (wide)
      done = wide(row, cols, n, deep, under, desktopStride, top, outStride);
#endif
    if (done == n) continue;
    const std::uint32_t* rest = row + done / s;
    const int left = cols - done / s; // platform pixels still to spread
    std::uint32_t* c0 = colour.data() + done;
    std::uint32_t* k0 = keep.data() + done;
    switch (s) {
    case 2: Spread<2>(rest, left, c0, k0); break;
    case 3: Spread<3>(rest, left, c0, k0); break;
    case 4: Spread<4>(rest, left, c0, k0); break;
    case 5: Spread<5>(rest, left, c0, k0); break;
    case 6: Spread<6>(rest, left, c0, k0); break;
    case 7: Spread<7>(rest, left, c0, k0); break;
    default: Spread<8>(rest, left, c0, k0); break;
    }
    for (int j = 0; j < deep; ++j) {
      std::uint32_t* o = out + line(j) * outStride + done;
      const std::uint32_t* c = colour.data() + done;
      const std::uint32_t* k = keep.data() + done;
      if (!desktop)
        std::copy_n(c, n - done, o);
      else if (desktop == out)
        SelectRowInPlace(c, k, o, n - done);
      else
        SelectRow(c, k, desktop + line(j) * desktopStride + done, o, n - done);
    }
  }
}
} // namespace

// Giving Blocks the output as its own desktop makes it leave matching blocks alone; with null it
// fills every block.
void WriteBlocks(const std::uint32_t* pixels, std::size_t stride, int cols, int rows, int scale, std::uint32_t* out,
                 std::size_t outStride, int outW, int outH, bool overDesktop) {
  Blocks(pixels, stride, cols, rows, scale, overDesktop ? out : nullptr, outStride, out, outStride, outW, outH);
}

void WriteBlocksOver(const std::uint32_t* pixels, std::size_t stride, int cols, int rows, int scale,
                     const std::uint32_t* desktop, std::size_t desktopStride, std::uint32_t* out, std::size_t outStride,
                     int outW, int outH) {
  Blocks(pixels, stride, cols, rows, scale, desktop, desktopStride, out, outStride, outW, outH);
}

std::uint32_t* Stage::Reserve(int w, int h) {
  // Cleared first, so that after a failed Reserve a PutReserved sends nothing.
  reservedW_ = reservedH_ = 0;
  if (w <= 0 || h <= 0) return nullptr;
  const std::optional<RingSlot> slot = PlaceInRing(bytes_, next_,
                                                   static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  if (!slot) return nullptr;
  const auto k = static_cast<std::size_t>(slot->quarter);
  // A round trip when the connection has not said the server is past the quarter's last picture:
  // one tick in 11 or 12 at 1920 x 1080 (30-34 in 364, counted with perf's probes), and Xlib's
  // reply to it a steady tick's only allocations with the desktop's reads (bench/x11/allocs.sh -v).
  if (slot->enters && serial_[k] && LastKnownRequestProcessed(display_) < serial_[k]) XSync(display_, False);
  reserved_ = *slot;
  reservedW_ = w;
  reservedH_ = h;
  // The ring moves on only in PutReserved, so a second Reserve without one can hand out the same
  // memory again.
  return reinterpret_cast<std::uint32_t*>(shm_.shmaddr + slot->offset);
}

void Stage::PutReserved(Drawable drawable, GC gc, int x, int y) {
  if (reservedW_ <= 0) return;
  const int w = reservedW_, h = reservedH_;
  // One send for each Reserve: a second call returns at the check above.
  reservedW_ = reservedH_ = 0;
  image_->width = w;
  image_->height = h;
  image_->bytes_per_line = w * 4;
  image_->data = shm_.shmaddr + reserved_.offset;
  // Must be read before the put, as it is the number that request will get. Later pictures from
  // the same quarter replace it, so it stands for the last of them.
  serial_[reserved_.quarter] = NextRequest(display_);
  XShmPutImage(display_, drawable, gc, image_, 0, 0, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), False);
  image_->data = nullptr;
  next_ = AfterInRing(bytes_, reserved_, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
}

bool Stage::Put(Drawable drawable, GC gc, const std::uint32_t* pixels, std::size_t stride, int w, int h, int x, int y) {
  std::uint32_t* at = Reserve(w, h);
  if (!at) return false;
  for (int row = 0; row < h; ++row) { // the colour only: the byte above it is no business of the server's
    const std::uint32_t* from = pixels + static_cast<std::size_t>(row) * stride;
    std::uint32_t* to = at + static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) to[x] = from[x] & 0xFFFFFF;
  }
  PutReserved(drawable, gc, x, y);
  return true;
}

} // namespace plat::x11
