// Pixels for the X server: a client-side XImage in the server's pixel format, in shared memory
// (MIT-SHM) when the server offers it, else in ordinary memory sent with XPutImage. The image
// mirrors what was last pushed, so an Expose is answered from it without asking the platform.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/surface.h"

namespace plat::x11 {

// How a TrueColor visual packs red, green and blue into a pixel.
struct PixelFormat {
  unsigned long redMask = 0, greenMask = 0, blueMask = 0;
  int redShift = 0, greenShift = 0, blueShift = 0; // of the mask's lowest bit
  int redBits = 0, greenBits = 0, blueBits = 0;

  static PixelFormat FromVisual(const Visual* visual);
  unsigned long Pack(std::uint32_t rgb) const;
  std::uint32_t Unpack(unsigned long pixel) const;
};

class ImageBuffer {
public:
  // `shm`: try shared memory (the caller knows whether the server has the extension). `scale`: each
  // pixel stored is a scale x scale block of the image (width and height are the image's).
  static std::unique_ptr<ImageBuffer> Create(Display* display, Visual* visual, int depth, int width, int height,
                                             bool shm, int scale = 1);
  ~ImageBuffer();
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  int Width() const { return image_->width; }
  int Height() const { return image_->height; }
  bool Shared() const { return shared_; }
  int BytesPerPixel() const { return image_->bits_per_pixel / 8; }
  // The image holds 32-bit pixels laid out as a Surface holds them.
  bool Direct32() const { return direct32_; }

  // Converts `src` pixels of `rect` (clipped to both) into the image at the same place (times the
  // scale; so are the rectangles of ChangedParts, in src's pixels).
  void Store(const Surface& src, Rect rect);
  // The parts of `rect` where `src` differs from the image: boxes around the changed pixels,
  // apart where unchanged columns, at least `gap` of them, separate them (a bird leaving one edge
  // of the screen and entering at the other is two small boxes, not a band across the screen).
  std::vector<Rect> ChangedParts(const Surface& src, Rect rect, int gap = 16) const;
  // Sends `rect` of the image to (x, y) of `drawable`; returns the bytes sent (0 when nothing).
  std::size_t Put(Drawable drawable, GC gc, Rect rect, int x, int y);

private:
  ImageBuffer() = default;
  bool Differs(const Surface& src, int x, int y) const;
  Display* display_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shared_ = false;
  PixelFormat format_;
  int scale_ = 1;
  bool direct32_ = false; // 32-bit pixels in host order with 8-bit channels: a plain copy per row
};

// Where the next picture of `need` bytes goes in a ring of `bytes` in four quarters, the last one
// having ended at `next`: all in one quarter, at the next quarter's start when it does not fit in
// the rest of this one. `enters`: the first picture in its quarter since the ring came round, so
// the server must be done with the quarter's last picture before it is written. None when it is
// larger than a quarter.
struct RingSlot {
  std::size_t offset = 0;
  int quarter = 0;
  bool enters = false;
};
std::optional<RingSlot> PlaceInRing(std::size_t bytes, std::size_t next, std::size_t need);
// Where the picture after one placed at `slot` starts (rounded up for the next one's rows).
std::size_t AfterInRing(std::size_t bytes, const RingSlot& slot, std::size_t need);

// Writes `cols` x `rows` pixels (0x00RRGGBB, rows `stride` apart) as scale x scale blocks into
// `out` (rows `outStride` apart, `outW` x `outH` pixels, the last blocks cut there). With
// `overDesktop`, `out` already holds the desktop's own pixels, and a pixel that came from the
// desktop (kFromSource) leaves its block as it is.
void WriteBlocks(const std::uint32_t* pixels, std::size_t stride, int cols, int rows, int scale, std::uint32_t* out,
                 std::size_t outStride, int outW, int outH, bool overDesktop);
// The same over the desktop's own pixels stored elsewhere (rows `desktopStride` apart, the same size
// as `out`): the block of a pixel that came from the desktop is copied from there.
void WriteBlocksOver(const std::uint32_t* pixels, std::size_t stride, int cols, int rows, int scale,
                     const std::uint32_t* desktop, std::size_t desktopStride, std::uint32_t* out, std::size_t outStride,
                     int outW, int outH);

// A ring of shared memory that small pictures pass through to the server, which copies them from
// there instead of off the socket. Each quarter is written again only once the server has handled
// every picture sent from it.
class Stage {
public:
  static std::unique_ptr<Stage> Create(Display* display, Visual* visual, int depth, std::size_t bytes);
  static constexpr std::size_t kReadBytes = 128 * 1024; // the reading stage's size
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;
  // Sends w x h pixels (0x00RRGGBB, rows `stride` apart) to (x, y) of `drawable`, for a display that
  // takes them as they are; false (nothing sent) when they do not fit in a quarter.
  bool Put(Drawable drawable, GC gc, const std::uint32_t* pixels, std::size_t stride, int w, int h, int x, int y);
  // Room for w x h pixels (rows w apart) to write in place and send with PutReserved, for a
  // display that takes them as they are; null when they do not fit in a quarter. Nothing else
  // uses the stage in between.
  std::uint32_t* Reserve(int w, int h);
  // The largest picture one Reserve takes, in bytes.
  std::size_t QuarterBytes() const { return bytes_ / 4; }
  // Sends the pixels of the last Reserve to (x, y) of `drawable`.
  void PutReserved(Drawable drawable, GC gc, int x, int y);
  // Leaves the segment without telling the server (the connection is gone).
  void Abandon() { abandoned_ = true; }
  // For a stage that only reads: the server's pixels of `rect` of `drawable` in the segment
  // (waiting for them); null when they do not fit or the read fails. Valid until the next call.
  XImage* Get(Drawable drawable, Rect rect);

private:
  Stage() = default;
  Display* display_ = nullptr;
  XImage* image_ = nullptr; // reshaped for each picture
  XShmSegmentInfo shm_{};
  std::size_t bytes_ = 0, next_ = 0;
  unsigned long serial_[4] = {}; // of the last picture sent from each quarter
  RingSlot reserved_;
  int reservedW_ = 0, reservedH_ = 0; // 0: nothing reserved
  bool abandoned_ = false;
};

} // namespace plat::x11
