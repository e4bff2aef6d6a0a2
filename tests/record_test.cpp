// The recording backend and its GIF writer: the files are decoded again by an independent reader
// here, and the recorder runs over a stand-in backend whose clock only moves when it is waited on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

#include "platform/core/backend.h"
#include "platform/backend/record/gif_writer.h"
#include "platform/backend/record/recording_backend.h"
#include "platform/win16.h"

namespace {

using plat::Event;
using plat::Rect;
using plat::Surface;

// --- A GIF reader, written from the file format, sharing nothing with the writer ----------------

// `ok`: the stream ended with the end code, in the last byte of the data (the codes' widths are
// those a decoder expects, to the bit).
std::vector<std::uint8_t> LzwDecode(const std::vector<std::uint8_t>& data, int minCodeSize, bool* ok) {
  *ok = true;
  // For a minCodeSize of 2 these are codes 4 and 5, so strings get codes from 6 up and reading
  // starts with codes 3 bits wide.
  const int clear = 1 << minCodeSize, end = clear + 1;
  std::vector<std::vector<std::uint8_t>> table;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < clear; ++i) table.push_back({static_cast<std::uint8_t>(i)});
    // The two empty entries stand at the clear and end codes, which name no string. They keep a
    // string's index in the table equal to its code; without them every grown string would be
    // found two places too low.
    table.push_back({});
    table.push_back({});
  };
  reset();
  int size = minCodeSize + 1;
  std::size_t bit = 0;
  std::vector<std::uint8_t> out;
  // -1 means that no string code has come since the last clear. The first code after a clear
  // therefore adds nothing to the table, as there is no earlier string to extend.
  int prev = -1;
  for (;;) {
    // Counted in bits, since codes do not start on byte borders: a code needs all of its `size`
    // bits to be there before any is read.
    if (bit + static_cast<std::size_t>(size) > data.size() * 8) {
      *ok = false; // ran out without an end code
      return out;
    }
    int code = 0;
    // GIF packs codes from the lowest bit of each byte upwards, and the first bit read is the
    // lowest of the code. A code may run over into the next byte.
    for (int i = 0; i < size; ++i, ++bit)
      if (data[bit / 8] >> (bit % 8) & 1) code |= 1 << i;
    if (code == clear) {
      reset();
      size = minCodeSize + 1;
      prev = -1;
      continue;
    }
    // `bit` already stands past the end code here, so rounding up gives the bytes used: 17 bits
    // read make 3 bytes. Data of 4 bytes would then fail, as would a writer that widened its codes
    // a step too early or too late and so moved the end code to another byte.
    if (code == end) {
      *ok = (bit + 7) / 8 == data.size();
      return out;
    }
    std::vector<std::uint8_t> entry;
    // A code already in the table. The clear and end codes are below table.size() too, so they are
    // shut out by the second condition.
    if (code < static_cast<int>(table.size()) && (code < clear || code > end)) {
      entry = table[static_cast<std::size_t>(code)];
      if (prev >= 0) {
        // The new string is the previous one plus the first byte of this one. The encoder made the
        // same entry one code earlier, which is why the decoder trails it by one.
        auto grown = table[static_cast<std::size_t>(prev)];
        grown.push_back(entry[0]);
        table.push_back(grown);
      }
    } else if (code == static_cast<int>(table.size()) && prev >= 0) {
      // The code names the very entry this step is about to make, so it must be the previous
      // string plus that string's own first byte. A run of colour 1 shows it at once: codes 4
      // (clear), 1, 6 arrive while the table has 6 entries, and 6 becomes {1, 1}.
      entry = table[static_cast<std::size_t>(prev)];
      entry.push_back(entry[0]);
      table.push_back(entry);
    } else {
      *ok = false;
      return out;
    }
    out.insert(out.end(), entry.begin(), entry.end());
    prev = code;
    // The width grows as soon as the table fills the present one. With minCodeSize 2 the table
    // starts at 6 entries; the second and third codes after a clear make it 8, so the fourth is
    // read with 4 bits. Width stops at 12, the widest code GIF allows.
    if (static_cast<int>(table.size()) == (1 << size) && size < 12) ++size;
  }
}

// `rect` is left, top, right, bottom, with right and bottom just outside the frame. `delayCs` is
// how long the frame stays up, in hundredths of a second.
struct GifFrame {
  Rect rect;
  int delayCs = 0;
  int disposal = 0;
  int paletteSize = 0;
  Surface canvas; // the whole picture after this frame
};

// `ok` turns true only at the trailer byte; on every other way out `error` says why. Frames read
// before a failure stay in `frames`, so tests check `ok` first.
struct Gif {
  bool ok = false;
  std::string error;
  int width = 0, height = 0;
  bool loops = false;
  std::vector<GifFrame> frames;
};

// Walks `p` through the header and then block by block, painting each image onto one canvas. It
// takes just the layout the tests expect of the writer: GIF89a, no global colour table, and a
// local table for each frame.
Gif ReadGif(const std::vector<std::uint8_t>& f) {
  Gif gif;
  std::size_t p = 0;
  // Tells whether n more bytes follow from `p`. Each read below is preceded by such a check, and
  // leaving the main loop on a failed one ends in the "truncated" error.
  auto need = [&](std::size_t n) { return p + n <= f.size(); };
  // Low byte first: 0x40 0x01 is 0x0140, or 320.
  auto u16 = [&](std::size_t at) { return f[at] | f[at + 1] << 8; };
  // The 13 bytes are the 6-byte signature and the 7-byte screen descriptor: width, height, flags,
  // background and aspect ratio.
  if (!need(13) || std::string(f.begin(), f.begin() + 6) != "GIF89a") {
    gif.error = "no GIF89a header";
    return gif;
  }
  gif.width = u16(6);
  gif.height = u16(8);
  // A set top bit would mean that a colour table follows the header, and the first block would not
  // start at byte 13.
  if (f[10] & 0x80) {
    gif.error = "unexpected global colour table";
    return gif;
  }
  p = 13;
  // One canvas is kept over all frames, so a frame that covers part of the picture leaves the rest
  // as the frames before it left it.
  Surface canvas(gif.width, gif.height);
  // Kept outside the loop because the control block that sets them comes before the image block
  // that uses them.
  int delay = 0, disposal = 0;
  while (need(1)) {
    std::uint8_t b = f[p++];
    if (b == 0x3B) {
      gif.ok = true;
      return gif;
    }
    if (b == 0x21) {
      if (!need(2)) break;
      std::uint8_t label = f[p++];
      std::uint8_t len = f[p++];
      if (!need(len)) break;
      // The graphic control block. Disposal is bits 2 to 4 of its first byte, so 0x04 gives 1; the
      // delay is the two bytes after it.
      if (label == 0xF9 && len == 4) {
        disposal = (f[p] >> 2) & 7;
        delay = u16(p + 1);
      }
      // The application block that makes a GIF repeat. Its presence is noted; the repeat count in
      // the sub-block after it is skipped.
      if (label == 0xFF && len == 11 &&
          std::string(f.begin() + static_cast<long>(p), f.begin() + static_cast<long>(p) + 11) == "NETSCAPE2.0")
        gif.loops = true;
      // Further sub-blocks are stepped over by their length byte plus their data, up to the zero
      // length that ends the list. Unknown extensions are passed over in the same way.
      p += len;
      while (need(1) && f[p] != 0) p += 1 + f[p];
      ++p;
      continue;
    }
    if (b != 0x2C || !need(9)) {
      gif.error = "unknown block";
      return gif;
    }
    GifFrame frame;
    // The file gives position and size, while Rect holds edges: left 10 and width 10 become left
    // 10 and right 20.
    frame.rect = {u16(p), u16(p + 2), u16(p) + u16(p + 4), u16(p + 2) + u16(p + 6)};
    std::uint8_t packed = f[p + 8];
    p += 9;
    if (!(packed & 0x80)) {
      gif.error = "frame without a local colour table";
      return gif;
    }
    // The low three bits give the table size as a power of two: 0 is 2 colours, 2 is 8 and 7 is
    // 256.
    frame.paletteSize = 2 << (packed & 7);
    // The extra byte is the minimum code size, which follows the palette directly.
    if (!need(static_cast<std::size_t>(frame.paletteSize) * 3 + 1)) break;
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < frame.paletteSize; ++i, p += 3)
      palette.push_back(static_cast<std::uint32_t>(f[p] << 16 | f[p + 1] << 8 | f[p + 2]));
    int minCode = f[p++];
    // The image data comes in sub-blocks of at most 255 bytes, and a code may lie across the
    // border of two, so they are joined before decoding.
    std::vector<std::uint8_t> data;
    while (need(1) && f[p] != 0) {
      std::size_t n = f[p];
      if (!need(n + 1)) break;
      data.insert(data.end(), f.begin() + static_cast<long>(p) + 1, f.begin() + static_cast<long>(p + 1 + n));
      p += 1 + n;
    }
    ++p;
    bool ok = false;
    std::vector<std::uint8_t> idx = LzwDecode(data, minCode, &ok);
    // The stream must give exactly one index for each pixel of the frame; too many fail just as
    // too few do.
    if (!ok || idx.size() != static_cast<std::size_t>(frame.rect.Width() * frame.rect.Height())) {
      gif.error = "bad image data";
      return gif;
    }
    for (int y = 0; y < frame.rect.Height(); ++y)
      for (int x = 0; x < frame.rect.Width(); ++x) {
        std::uint8_t i = idx[static_cast<std::size_t>(y * frame.rect.Width() + x)];
        // The table is rounded up to a power of two, and an index past its end would read outside
        // `palette`.
        if (i >= palette.size()) {
          gif.error = "index beyond the palette";
          return gif;
        }
        canvas.Set(frame.rect.left + x, frame.rect.top + y, palette[i]);
      }
    frame.delayCs = delay;
    frame.disposal = disposal;
    // A copy, taken after painting, since the next frame goes on changing `canvas`.
    frame.canvas = canvas;
    gif.frames.push_back(std::move(frame));
  }
  gif.error = "truncated";
  return gif;
}

// A file that cannot be opened gives an empty vector, which ReadGif then reports as having no
// header.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process number keeps test programs running side by side out of each other's files. Within
// one process the same name gives the same path, so each test uses its own name or removes the
// file before the next use. An empty TMPDIR counts as unset.
std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/zub-record-test-" + std::to_string(::getpid()) + "-" + name;
}

// --- The writer ---------------------------------------------------------------------------------

Surface Picture(int w, int h, int colours, unsigned seed) {
  Surface s(w, h);
  // The standard fixes the numbers mt19937 gives for a seed, and the plain remainder below needs
  // no library distribution, so the same arguments give the same picture with every standard
  // library.
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> palette;
  for (int i = 0; i < colours; ++i) palette.push_back(rng() & 0xFFFFFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.Set(x, y, palette[rng() % palette.size()]);
  return s;
}

// Frames of `lengths[i]` pixels in one row, each with `colours` random colours (or as many as it
// has pixels), written and read back frame by frame.
void ExpectRowsReadBack(int colours, const std::vector<int>& lengths, unsigned seed, const std::string& name) {
  const std::string path = TempPath(name);
  const int width = *std::max_element(lengths.begin(), lengths.end());
  auto gif = plat::GifWriter::Create(path, width, 1, nullptr);
  ASSERT_TRUE(gif);
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> palette;
  // Red is the index itself, so up to 256 entries are all different and the frame's colour count
  // is not lowered by chance repeats.
  for (int i = 0; i < colours; ++i)
    palette.push_back(static_cast<std::uint32_t>(i << 16 | ((i * 37) & 0xFF) << 8 | 0x40));
  // Not wiped between frames: pixels past a short row keep what an earlier, longer row put there.
  // The reader's canvas does the same, which lets the whole width be compared and not just the
  // row.
  Surface s(width, 1);
  std::vector<Surface> want;
  std::uint64_t at = 0;
  for (int length : lengths) {
    for (int x = 0; x < length; ++x) s.Set(x, 0, palette[rng() % palette.size()]);
    // `at` is raised before it is passed, so the first frame is at 60000 and the others follow 60
    // ms apart. Finish, given one more step, sets how long the last one stays.
    gif->AddFrame(s, {0, 0, length, 1}, at += 60000);
    want.push_back(s);
  }
  ASSERT_TRUE(gif->Finish(at + 60000));
  Gif read = ReadGif(ReadFile(path));
  std::remove(path.c_str());
  ASSERT_TRUE(read.ok) << read.error << " (" << colours << " colours)";
  ASSERT_EQ(read.frames.size(), lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    ASSERT_EQ(read.frames[i].rect, (Rect{0, 0, lengths[i], 1}));
    ASSERT_EQ(read.frames[i].canvas, want[i]) << colours << " colours, " << lengths[i] << " pixels";
  }
}

// The image data giflib writes decodes here exactly, its codes as wide as the reader expects to the
// last bit (the reader insists the end code fills the data's last byte).
TEST(GifWriter, EveryCodeSizeAndLengthReadsBack) {
  // The counts take in powers of two, where a palette is just full, and 3, where it is not. 65535
  // is the widest row a GIF's 16-bit width can hold.
  for (int colours : {2, 3, 4, 8, 16, 32, 64, 128, 256})
    ExpectRowsReadBack(colours, {1, 2, 3, 255, 4096, 65535}, 7, "sizes.gif");
}

TEST(GifWriter, EveryLengthEndsOnTheRightCodeWidth) {
  // Across many lengths the string table reaches each power of two just before the end code.
  std::vector<int> lengths;
  for (int n = 1; n <= 3000; ++n) lengths.push_back(n);
  // A failed ASSERT inside the helper returns from the helper alone, so the other colour counts
  // are still tried.
  for (int colours : {4, 16, 256}) ExpectRowsReadBack(colours, lengths, 11, "widths.gif");
}

TEST(GifWriter, LongRunsFillTheStringTableAndClearIt) {
  // One colour, a slowly varying ramp of 256 and a mostly-one-colour noise: each grows the table
  // past 4096 codes many times.
  const std::string path = TempPath("runs.gif");
  auto gif = plat::GifWriter::Create(path, 600, 500, nullptr);
  ASSERT_TRUE(gif);
  Surface run(600, 500, false, 0x00FF00);
  Surface ramp(600, 500);
  Surface mixed(600, 500);
  std::mt19937 rng(3);
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 600; ++x) {
      const int i = y * 600 + x;
      // Each grey lasts 7 pixels before the next: pixels 0 to 6 are 0x000000, 7 to 13 are
      // 0x010101, and after 0xFFFFFF it starts again.
      ramp.Set(x, y, static_cast<std::uint32_t>((i / 7) % 256) * 0x010101u);
      // About one pixel in four gets a random blue and the rest get 9. Short repeats broken at
      // random keep making new strings, so the table fills quickly.
      mixed.Set(x, y, rng() % 4 == 0 ? static_cast<std::uint32_t>(rng() % 256) : 9u);
    }
  gif->AddFrame(run, run.Bounds(), 0);
  ASSERT_TRUE(gif->Finish(100000));
  // The 300000 pixels must take less than 6000 bytes. In a one-colour run each code can cover one
  // pixel more than the code before it, so about 775 codes are enough.
  const std::size_t runBytes = ReadFile(path).size();
  // A run compresses: far fewer bytes than pixels.
  EXPECT_LT(runBytes, 600u * 500u / 50u);
  gif = plat::GifWriter::Create(path, 600, 500, nullptr);
  ASSERT_TRUE(gif);
  gif->AddFrame(run, run.Bounds(), 0);
  gif->AddFrame(ramp, ramp.Bounds(), 100000);
  gif->AddFrame(mixed, mixed.Bounds(), 200000);
  ASSERT_TRUE(gif->Finish(300000));
  Gif read = ReadGif(ReadFile(path));
  std::remove(path.c_str());
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.frames.size(), 3u);
  EXPECT_EQ(read.frames[0].canvas, run);
  EXPECT_EQ(read.frames[1].canvas, ramp);
  EXPECT_EQ(read.frames[2].canvas, mixed);
}

TEST(GifWriter, FramesDecodeToTheirPixelsWithTheirDelays) {
  const std::string path = TempPath("frames.gif");
  std::string error;
  auto gif = plat::GifWriter::Create(path, 40, 30, &error);
  ASSERT_TRUE(gif) << error;
  Surface a = Picture(40, 30, 5, 1);
  Surface b = a;
  // The box is the only difference between a and b, so the second frame, written for that
  // rectangle alone, must turn a's canvas into b.
  b.Fill({10, 5, 20, 12}, 0x123456);
  gif->AddFrame(a, a.Bounds(), 0);
  gif->AddFrame(b, {10, 5, 20, 12}, 55000);
  gif->AddFrame(b, {-5, -5, 3, 2}, 160000); // clipped to the picture
  ASSERT_TRUE(gif->Finish(300000));
  EXPECT_EQ(gif->Frames(), 3);

  Gif read = ReadGif(ReadFile(path));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.width, 40);
  EXPECT_EQ(read.height, 30);
  EXPECT_TRUE(read.loops);
  ASSERT_EQ(read.frames.size(), 3u);
  EXPECT_EQ(read.frames[0].rect, (Rect{0, 0, 40, 30}));
  EXPECT_EQ(read.frames[1].rect, (Rect{10, 5, 20, 12}));
  EXPECT_EQ(read.frames[2].rect, (Rect{0, 0, 3, 2}));
  EXPECT_EQ(read.frames[0].canvas, a);
  EXPECT_EQ(read.frames[1].canvas, b);
  EXPECT_EQ(read.frames[2].canvas, b);
  // 55 ms, 105 ms and 140 ms, in whole centiseconds from the first frame on.
  EXPECT_EQ(read.frames[0].delayCs, 6);
  // The frame times are rounded, not the gaps: 55, 160 and 300 ms become 6, 16 and 30, which gives
  // delays of 6, 10 and 14. Rounding the gaps would make this one 11 and the total 31 instead of
  // 30.
  EXPECT_EQ(read.frames[1].delayCs, 10);
  EXPECT_EQ(read.frames[2].delayCs, 14);
  // Disposal 1 leaves a frame in place. Partial frames depend on it, as they carry no pixels for
  // the area around them.
  for (const auto& f : read.frames) EXPECT_EQ(f.disposal, 1) << "frames stay under the next one";
  // Five colours need a table of eight; the filled box one colour (the smallest table, two).
  EXPECT_EQ(read.frames[0].paletteSize, 8);
  // The palette is made from the frame's own rectangle, not from the whole surface, which still
  // holds the five colours.
  EXPECT_EQ(read.frames[1].paletteSize, 2);
  std::remove(path.c_str());
}

TEST(GifWriter, DelaysDoNotDriftOverManyTicks) {
  const std::string path = TempPath("drift.gif");
  auto gif = plat::GifWriter::Create(path, 4, 4, nullptr);
  ASSERT_TRUE(gif);
  Surface s(4, 4);
  const int ticks = 1000;
  for (int i = 0; i < ticks; ++i) {
    // The value changes with each step, so no two frames in a row are alike.
    s.Set(i % 4, 0, static_cast<std::uint32_t>(i));
    gif->AddFrame(s, {0, 0, 4, 1}, static_cast<std::uint64_t>(i) * 54925);
  }
  ASSERT_TRUE(gif->Finish(static_cast<std::uint64_t>(ticks) * 54925));
  Gif read = ReadGif(ReadFile(path));
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.frames.size(), static_cast<std::size_t>(ticks));
  long total = 0;
  for (const auto& f : read.frames) {
    // A tick is 5.4925 cs. Frame times of 0, 5.49, 10.99 and 16.48 round to 0, 5, 11 and 16, so
    // the delays alternate between 5 and 6.
    EXPECT_TRUE(f.delayCs == 5 || f.delayCs == 6) << f.delayCs;
    total += f.delayCs;
  }
  EXPECT_EQ(total, (ticks * 54925 + 5000) / 10000); // 5493 cs: the real length, not 1000 x 5
  std::remove(path.c_str());
}

TEST(GifWriter, MoreThan256ColoursFallBackToTheColourCube) {
  const std::string path = TempPath("cube.gif");
  auto gif = plat::GifWriter::Create(path, 32, 32, nullptr);
  ASSERT_TRUE(gif);
  Surface s(32, 32);
  // Red follows x and green follows y, so all 1024 pixels differ in colour, four times what a
  // table can hold.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) s.Set(x, y, static_cast<std::uint32_t>((x * 8) << 16 | (y * 8) << 8 | ((x + y) * 4)));
  gif->AddFrame(s, s.Bounds(), 0);
  ASSERT_TRUE(gif->Finish(100000));
  Gif read = ReadGif(ReadFile(path));
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0].paletteSize, 256);
  // The nearest of the six levels 0, 51, 102 up to 255, in whole numbers: 76 gives 507 / 255 = 1
  // and so 51, while 77 gives 512 / 255 = 2 and so 102. Three channels of six levels make 216
  // colours, which need a table of 256.
  auto level = [](std::uint32_t v) { return (v * 5 + 127) / 255 * 51; };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      std::uint32_t c = s.At(x, y);
      std::uint32_t want = level(c >> 16 & 0xFF) << 16 | level(c >> 8 & 0xFF) << 8 | level(c & 0xFF);
      ASSERT_EQ(read.frames[0].canvas.At(x, y), want) << x << "," << y;
    }
  std::remove(path.c_str());
}

TEST(GifWriter, ExactlyTwoHundredFiftySixColoursStayExact) {
  const std::string path = TempPath("256.gif");
  auto gif = plat::GifWriter::Create(path, 16, 16, nullptr);
  ASSERT_TRUE(gif);
  Surface s(16, 16);
  // The index is the red value, so all 256 colours differ. This is the largest count that still
  // fits a table, and one more would take the path of the test above.
  for (int i = 0; i < 256; ++i)
    s.Set(i % 16, i / 16, static_cast<std::uint32_t>(i << 16 | (255 - i) << 8 | ((i * 7) & 0xFF)));
  gif->AddFrame(s, s.Bounds(), 0);
  ASSERT_TRUE(gif->Finish(100000));
  Gif read = ReadGif(ReadFile(path));
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0].canvas, s);
  std::remove(path.c_str());
}

TEST(GifWriter, RefusesAFolderThatIsNotThere) {
  std::string error;
  EXPECT_FALSE(plat::GifWriter::Create("/nonexistent-zub-folder/x.gif", 10, 10, &error));
  EXPECT_FALSE(error.empty());
  // A picture without width is refused as well. `error` still holds the text of the first refusal
  // here, so it is not checked again.
  EXPECT_FALSE(plat::GifWriter::Create(TempPath("zero.gif"), 0, 10, &error));
}

// --- The recorder -------------------------------------------------------------------------------

// A backend whose clock moves only when it is waited on, to the deadline asked for.
class StandIn final : public plat::Backend, public plat::NativeWindows, public plat::Embedding {
public:
  // The desktop is 64 x 48 in one colour, which makes any pixel a test draws in another colour
  // stand out in the recorded frames.
  StandIn() : desktop_(64, 48, false, 0x336699) {}
  const char* Name() const override { return "stand-in"; }
  std::string DisplayName() const override { return ":7"; }
  plat::NativeWindows* Windows() override { return this; }
  plat::Embedding* Embedded() override { return embedded ? this : nullptr; }
  int EndingSignal() const override { return 0; }
  bool RestartWanted() const override { return restart; }
  int ScreenWidth() const override { return 64; }
  int ScreenHeight() const override { return 48; }
  // Two monitors, the right one at the origin.
  Rect ScreenRect() const override { return Rect{-32, 0, 32, 48}; }
  Rect Monitor() const override { return Rect{0, 0, 32, 48}; }
  const Surface& Desktop() const override { return desktop_; }
  std::uint64_t NowMicros() override { return now; }
  bool Wait(std::uint64_t deadline, std::vector<Event>& out) override {
    // Three outcomes: a wait without limit is noted and ends the run; input due by the deadline
    // moves the clock to its time and is handed over; otherwise the clock goes to the deadline.
    // The max calls keep the clock from running backwards when a time has already passed.
    ++waits;
    if (deadline == UINT64_MAX) {
      unbounded = true; // would sleep for ever
      return false;
    }
    if (!pending.empty() && pendingAt <= deadline) {
      now = std::max(now, pendingAt);
      out.insert(out.end(), pending.begin(), pending.end());
      pending.clear();
      return true;
    }
    now = std::max(now, deadline);
    // `alive` is looked at when no input is handed over, so clearing it makes the next quiet wait
    // report a lost display.
    return alive;
  }
  void WarpPointer(int x, int y) override { warped = {x, y, x, y}; }
  void SetCursorVisible(bool visible) override { cursorVisible = visible; }
  // Counts rectangles, not calls, so the tests can see that the whole list came through.
  void Present(const Surface&, const std::vector<Rect>& dirty) override { presents += static_cast<int>(dirty.size()); }
  std::uint64_t ActiveNativeWindow() override { return 77; }
  void TopLevelChanged(const plat::TopLevelInfo& info) override { changed = info.window; }
  void TopLevelDestroyed(std::uint16_t window) override { destroyed = window; }
  void TopLevelRaised(std::uint16_t window) override { raised = window; }
  void TopLevelActivated(std::uint16_t) override {}
  // A display that moves windows itself, as X11 does.
  bool DragTopLevel(std::uint16_t window, int x, int y) override {
    dragged = window;
    dragAt = Rect{x, y, x, y};
    return true;
  }
  void PresentTopLevel(std::uint16_t window, const Surface&, const std::vector<Rect>&) override {
    presentedTop = window;
  }

  Surface desktop_;
  // The clock starts at one second, not zero, so the tests take their start time from it and count
  // from there.
  std::uint64_t now = 1000000;
  int waits = 0;
  bool unbounded = false;
  bool alive = true;
  std::vector<Event> pending;
  std::uint64_t pendingAt = 0;
  Rect warped;
  bool cursorVisible = true;
  int presents = 0;
  std::uint16_t changed = 0, destroyed = 0, presentedTop = 0, raised = 0, dragged = 0;
  Rect dragAt;
  bool embedded = false, restart = false;
};

struct Recorder {
  explicit Recorder(std::uint64_t durationMicros, const std::string& name) : path(TempPath(name)) {
    auto inner = std::make_unique<StandIn>();
    // Must be taken before the move below, which leaves `inner` empty.
    standIn = inner.get();
    plat::RecordOptions options;
    options.durationMicros = durationMicros;
    options.file = path;
    backend = plat::MakeRecordingBackend(std::move(inner), options);
  }
  ~Recorder() { std::remove(path.c_str()); }
  // Waits like a platform loop until `until` (absolute stand-in time); false when the run ended.
  bool RunUntil(std::uint64_t until, std::vector<Event>& got) {
    // The recorder may come back early for its own frame times, so one Wait need not reach
    // `until`. Events from all the waits gather in `got`, which is never cleared here.
    while (standIn->now < until)
      if (!backend->Wait(until, got)) return false;
    return true;
  }
  std::string path;
  StandIn* standIn = nullptr;
  std::unique_ptr<plat::Backend> backend;
};

TEST(RecordingBackend, PassesEveryCallOn) {
  Recorder r(1000000, "pass.gif");
  EXPECT_EQ(r.backend->DisplayName(), ":7");
  EXPECT_FALSE(r.backend->Embedded());
  EXPECT_FALSE(r.backend->RestartWanted());
  // Both answers are checked before and after the flags change, so a fixed answer or one
  // remembered from the start would fail.
  r.standIn->embedded = r.standIn->restart = true;
  EXPECT_TRUE(r.backend->Embedded());
  EXPECT_TRUE(r.backend->RestartWanted());
  EXPECT_EQ(r.backend->ScreenWidth(), 64);
  EXPECT_EQ(r.backend->ScreenHeight(), 48);
  EXPECT_EQ(r.backend->ScreenRect(), (Rect{-32, 0, 32, 48}));
  EXPECT_EQ(r.backend->Monitor(), (Rect{0, 0, 32, 48}));
  // Compares addresses: the recorder must hand out the display's own surface, not a copy that
  // could grow stale.
  EXPECT_EQ(&r.backend->Desktop(), &r.standIn->desktop_);
  EXPECT_EQ(r.backend->NowMicros(), r.standIn->now);
  r.backend->WarpPointer(5, 6);
  EXPECT_EQ(r.standIn->warped, (Rect{5, 6, 5, 6}));
  r.backend->SetCursorVisible(false);
  EXPECT_FALSE(r.standIn->cursorVisible);
  ASSERT_TRUE(r.backend->Windows());
  EXPECT_EQ(r.backend->Windows()->ActiveNativeWindow(), 77u);
  plat::TopLevelInfo info;
  info.window = 12;
  r.backend->TopLevelChanged(info);
  EXPECT_EQ(r.standIn->changed, 12);
  Surface pic(3, 3);
  r.backend->Windows()->PresentTopLevel(13, pic, {pic.Bounds()});
  EXPECT_EQ(r.standIn->presentedTop, 13);
  r.backend->TopLevelDestroyed(14);
  EXPECT_EQ(r.standIn->destroyed, 14);
  // Caption drags and raising reach the display, which moves and stacks the real windows: its
  // answer (it moves the window itself) comes back.
  r.backend->Windows()->TopLevelRaised(15);
  EXPECT_EQ(r.standIn->raised, 15);
  EXPECT_TRUE(r.backend->Windows()->DragTopLevel(16, -20, 7));
  EXPECT_EQ(r.standIn->dragged, 16);
  EXPECT_EQ(r.standIn->dragAt, (Rect{-20, 7, -20, 7}));
  Surface screen(64, 48);
  r.backend->Present(screen, {{0, 0, 4, 4}, {5, 5, 6, 6}});
  EXPECT_EQ(r.standIn->presents, 2);
  // Input from the display comes through.
  Event e;
  e.type = Event::Type::Motion;
  e.x = 9;
  r.standIn->pending = {e};
  // Due 1 ms from now and well inside the 50 ms wait, so a single Wait has to bring it.
  r.standIn->pendingAt = r.standIn->now + 1000;
  std::vector<Event> got;
  ASSERT_TRUE(r.backend->Wait(r.standIn->now + 50000, got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].x, 9);
}

TEST(RecordingBackend, OneFramePerTickWhileTheScreenChangesAndNoneWhileItDoesNot) {
  Recorder r(3000000, "ticks.gif");
  const std::uint64_t t0 = r.standIn->now;
  Surface screen = r.standIn->desktop_;
  std::vector<Event> got;
  // A box moving every 10 ms for one second: changes come faster than ticks.
  int x = 0;
  // A hundred steps of 10 ms, so five or six changes fall within each tick and have to be gathered
  // into one frame.
  for (std::uint64_t t = t0; t < t0 + 1000000; t += 10000) {
    ASSERT_TRUE(r.RunUntil(t, got));
    // The remainder keeps the 4-pixel box within the 64-pixel screen: the furthest it reaches is
    // 59 to 63.
    Rect old{x % 60, 10, x % 60 + 4, 14};
    screen.Fill(old, 0x336699);
    ++x;
    Rect now{x % 60, 10, x % 60 + 4, 14};
    screen.Fill(now, 0xFFFF00);
    // Both places changed, the one wiped and the one drawn, so the dirty rectangle has to cover
    // both.
    r.backend->Present(screen, {old.Union(now)});
  }
  // Then a still second, then the end.
  ASSERT_TRUE(r.RunUntil(t0 + 2000000, got));
  EXPECT_TRUE(got.empty());
  std::vector<Event> end;
  while (end.empty()) ASSERT_TRUE(r.backend->Wait(UINT64_MAX, end));
  EXPECT_FALSE(r.standIn->unbounded) << "the recorder always wakes for its own times";
  EXPECT_GE(r.standIn->now, t0 + 3000000);

  Gif gif = ReadGif(ReadFile(r.path));
  ASSERT_TRUE(gif.ok) << gif.error;
  // The first frame (the desktop) plus one a tick over the moving second: 1 s / 54.925 ms.
  EXPECT_GE(gif.frames.size(), 18u);
  EXPECT_LE(gif.frames.size(), 20u);
  EXPECT_EQ(gif.frames[0].rect, (Rect{0, 0, 64, 48}));
  // Height is checked and not width, because when the box jumps from x 59 back to 0 the union
  // spans nearly the whole row.
  for (std::size_t i = 1; i < gif.frames.size(); ++i) EXPECT_LE(gif.frames[i].rect.Height(), 4) << "only what changed";
  // Leaves out the first frame and the last, which stays up through the still time to the end.
  for (std::size_t i = 1; i + 1 < gif.frames.size(); ++i) EXPECT_GE(gif.frames[i].delayCs, 5);
  long total = 0;
  for (const auto& f : gif.frames) total += f.delayCs;
  EXPECT_NEAR(total, 300, 1) << "the file lasts as long as the recording";
  // The last frame shows the screen as it was left.
  EXPECT_EQ(gif.frames.back().canvas, screen);
}

TEST(RecordingBackend, FramesHoldOnlyPixelsThatReallyChanged) {
  Recorder r(1000000, "really.gif");
  const std::uint64_t t0 = r.standIn->now;
  Surface screen = r.standIn->desktop_;
  std::vector<Event> got;
  // Lets the recorder take the untouched desktop before anything is presented, so the change below
  // comes as a second frame.
  ASSERT_TRUE(r.RunUntil(t0 + 10000, got)); // the first frame: the desktop
  // The whole screen said to be dirty, with nothing different: no frame.
  r.backend->Present(screen, {screen.Bounds()});
  ASSERT_TRUE(r.RunUntil(t0 + 200000, got));
  // A large dirty rectangle around a two-pixel change: a frame of those two pixels.
  screen.Set(20, 30, 0xFF0000);
  screen.Set(22, 31, 0x00FF00);
  r.backend->Present(screen, {{0, 0, 64, 48}});
  ASSERT_TRUE(r.RunUntil(t0 + 400000, got));
  while (got.empty()) ASSERT_TRUE(r.backend->Wait(t0 + 5000000, got));
  Gif gif = ReadGif(ReadFile(r.path));
  ASSERT_TRUE(gif.ok) << gif.error;
  ASSERT_EQ(gif.frames.size(), 2u);
  EXPECT_EQ(gif.frames[0].rect, (Rect{0, 0, 64, 48}));
  // The smallest rectangle around (20,30) and (22,31), with right and bottom one past the last
  // changed pixel.
  EXPECT_EQ(gif.frames[1].rect, (Rect{20, 30, 23, 32}));
  EXPECT_EQ(gif.frames[1].canvas, screen);
  // The desktop stayed on screen until the change: its frame lasts to then.
  EXPECT_EQ(gif.frames[0].delayCs, 20);
}

TEST(RecordingBackend, EndsWithEscapeAndThenEndsTheRunAfterTheGraceTime) {
  Recorder r(1000000, "end.gif");
  const std::uint64_t t0 = r.standIn->now;
  std::vector<Event> got;
  // One millisecond short of the duration, where nothing may have been sent yet.
  ASSERT_TRUE(r.RunUntil(t0 + 999000, got));
  EXPECT_TRUE(got.empty());
  while (got.empty()) ASSERT_TRUE(r.backend->Wait(t0 + 5000000, got));
  // A press and its release arrive together, so the program is not left with the key held down.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, Event::Type::Key);
  EXPECT_EQ(got[0].vk, VK_ESCAPE);
  EXPECT_TRUE(got[0].down);
  EXPECT_EQ(got[0].ch, 0x1B);
  EXPECT_EQ(got[1].vk, VK_ESCAPE);
  EXPECT_FALSE(got[1].down);
  const std::uint64_t keyAt = r.standIn->now;
  // The wait asked for four seconds more, yet the clock stands exactly at the duration: the
  // recorder shortened the deadline to its own end.
  EXPECT_EQ(keyAt, t0 + 1000000);
  // The file is complete as soon as the key goes out.
  Gif gif = ReadGif(ReadFile(r.path));
  EXPECT_TRUE(gif.ok) << gif.error;
  // A password dialog keeps the run going: two seconds later the run ends.
  got.clear();
  bool alive = true;
  while (alive && r.standIn->now < keyAt + 10000000) alive = r.backend->Wait(keyAt + 10000000, got);
  EXPECT_FALSE(alive);
  EXPECT_TRUE(got.empty()) << "no second key";
  // The end may come up to 0.1 s after the two seconds but not before them, which leaves the
  // recorder some room in how it wakes.
  EXPECT_GE(r.standIn->now, keyAt + 2000000);
  EXPECT_LT(r.standIn->now, keyAt + 2100000);
  EXPECT_FALSE(r.backend->Wait(0, got)) << "and stays ended";
}

TEST(RecordingBackend, ALostDisplayFinishesTheFile) {
  Recorder r(5000000, "lost.gif");
  std::vector<Event> got;
  ASSERT_TRUE(r.RunUntil(r.standIn->now + 200000, got));
  r.standIn->alive = false;
  EXPECT_FALSE(r.backend->Wait(r.standIn->now + 100000, got));
  Gif gif = ReadGif(ReadFile(r.path));
  EXPECT_TRUE(gif.ok) << gif.error;
  // Nothing was presented, so the desktop is the one frame.
  EXPECT_EQ(gif.frames.size(), 1u);
}

TEST(RecordingBackend, AnUnwritableFileStillEndsTheRun) {
  auto inner = std::make_unique<StandIn>();
  StandIn* standIn = inner.get();
  plat::RecordOptions options;
  options.durationMicros = 500000;
  // Set by hand instead of through Recorder, which would put the file in the temporary folder,
  // where it could be written.
  options.file = "/nonexistent-zub-folder/x.gif";
  auto backend = plat::MakeRecordingBackend(std::move(inner), options);
  // The clock limit in the loop below keeps a recorder that never sends its key from hanging the
  // test.
  std::vector<Event> got;
  while (got.empty() && standIn->now < 10000000) ASSERT_TRUE(backend->Wait(standIn->now + 100000, got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].vk, VK_ESCAPE);
}

TEST(RecordOptions, ComeFromTheEnvironment) {
  ::unsetenv("ZUB_RECORD_SECONDS");
  ::unsetenv("ZUB_RECORD_FILE");
  plat::RecordOptions d = plat::RecordOptionsFromEnvironment();
  EXPECT_EQ(d.durationMicros, 6000000u);
  EXPECT_EQ(d.file, "zub-saver.gif");
  ::setenv("ZUB_RECORD_SECONDS", "2.5", 1);
  ::setenv("ZUB_RECORD_FILE", "out/run.gif", 1);
  plat::RecordOptions s = plat::RecordOptionsFromEnvironment();
  EXPECT_EQ(s.durationMicros, 2500000u);
  EXPECT_EQ(s.file, "out/run.gif");
  // Among these, 1e9 is a number but too large, 5s has text after the number, and 3600.5 lies just
  // past the limit. Each falls back to the six seconds. The empty text must do so too, but no
  // message is required for it.
  for (const char* bad : {"", "abc", "-3", "0", "1e9", "5s", "nan", "3600.5"}) {
    ::setenv("ZUB_RECORD_SECONDS", bad, 1);
    // Capturing starts and is read back once per value, so each message is checked against the
    // value that caused it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(plat::RecordOptionsFromEnvironment().durationMicros, 6000000u) << bad;
    std::string said = testing::internal::GetCapturedStderr();
    if (*bad) { // the rule it goes by
      EXPECT_NE(said.find("above 0 and at most 3600"), std::string::npos) << said;
    }
  }
  ::setenv("ZUB_RECORD_SECONDS", "3600", 1);
  // In microseconds this is more than the 2147483647 a signed 32-bit number holds, so it also
  // shows that the duration is not cut short on the way.
  EXPECT_EQ(plat::RecordOptionsFromEnvironment().durationMicros, 3600000000u) << "the most it takes";
  ::unsetenv("ZUB_RECORD_SECONDS");
  ::unsetenv("ZUB_RECORD_FILE");
}

TEST(RecordingBackend, NoInnerBackendNoRecorder) {
  // With no display to pass calls on to, the answer is null and not a recorder that would fail at
  // its first call.
  EXPECT_EQ(plat::MakeRecordingBackend(nullptr, plat::RecordOptions{}), nullptr);
}

} // namespace
