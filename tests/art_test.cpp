// The bird's committed bitmaps and icon: made from the art source, and laid out as the loader, the
// sprite engine and the bird's walk expect them. The files are read here with a reader of their
// own, not the generator's code, so a fault in the generator's writer shows up.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both roots come from build definitions, so the tests do not depend on the folder they are
// started in.
const fs::path kSource = ZUB_SOURCE_DIR;
const fs::path kBinary = ZUB_BINARY_DIR;

// A file that cannot be opened yields an empty vector, not an error, so callers have to notice
// that themselves.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Values are little-endian: the bytes 0x76 0x08 give 0x0876, or 2166. Using at() makes a file that
// is too short throw and fail the test instead of being read past its end.
std::uint32_t U16(const Bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }
std::uint32_t U32(const Bytes& b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

fs::path Resource(int id) { return kSource / "resources" / ("bird" + std::to_string(id) + ".bmp"); }

// A fresh, empty folder that goes away with the test.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "zub_art_XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    path = mkdtemp(templ.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

struct RunResult {
  int status = -1;
  std::string err;
};
// The output folder must exist already, because the shell opens the error file in it before the
// generator starts. The status is the raw result of system(), of which the tests use only whether
// it is zero.
RunResult RunGenerator(const fs::path& art, const fs::path& out) {
  fs::path errFile = out / "stderr.txt";
  std::string cmd = "'" + (kBinary / "birdart").string() + "' '" + art.string() + "' '" + out.string() + "' 2>'" +
                    errFile.string() + "'";
  RunResult r;
  r.status = std::system(cmd.c_str());
  r.err = ReadText(errFile);
  // Removed so that the folder holds nothing but the generator's output; the refusal test requires
  // it to be empty.
  fs::remove(errFile);
  return r;
}

// A decoded 64 x 64 picture or mask: colour index per pixel, rows top-down.
struct Dib {
  int bits = 0;
  std::array<std::array<int, 64>, 64> px{};
  int At(int x, int y) const { return px[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]; }
};
// Assumes 64 x 64 pixels and takes only the depth and the offset of the bits from the file; the
// header test checks the dimensions themselves.
Dib Decode(const Bytes& b) {
  Dib d;
  d.bits = static_cast<int>(U16(b, 28));
  // 64 pixels take 32 bytes at 4 bits and 8 bytes at 1 bit. Both are multiples of 4, so the rows
  // have no padding.
  std::size_t off = U32(b, 10), stride = d.bits == 4 ? 32 : 8;
  for (int y = 0; y < 64; ++y) {
    // The file stores the bottom row first, so picture row 0 is the last one, stored row 63.
    std::size_t row = off + static_cast<std::size_t>(63 - y) * stride;
    for (int x = 0; x < 64; ++x) {
      // The leftmost pixel sits in the highest bits. Pixel 5 is the low half of byte 2 at 4 bits,
      // and bit 2 of byte 0 at 1 bit.
      std::uint8_t byte = b.at(row + static_cast<std::size_t>(d.bits == 4 ? x / 2 : x / 8));
      d.px[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = d.bits == 4 ? (x % 2 ? byte & 0x0F : byte >> 4)
                                                                                   : (byte >> (7 - x % 8)) & 1;
    }
  }
  return d;
}
Dib Load(int id) { return Decode(ReadFile(Resource(id))); }
bool Bird(const Dib& mask, int x, int y) { return mask.At(x, y) == 0; } // black = bird

// Written as 0xRRGGBB, with the position as the pixel value: index 9 is red, 11 yellow and 15
// white, the numbers the colour tests below use.
constexpr std::array<std::uint32_t, 16> kStandard = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                                     0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                     0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Entries are stored as blue, green, red and a zero byte, so 0x800000 must appear as 00 00 80 00.
void ExpectColourTable(const Bytes& b, std::size_t at, const std::vector<std::uint32_t>& rgb, const std::string& what) {
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    std::size_t e = at + 4 * i;
    EXPECT_EQ(b.at(e + 2), rgb[i] >> 16 & 0xFF) << what << " entry " << i << " red";
    EXPECT_EQ(b.at(e + 1), rgb[i] >> 8 & 0xFF) << what << " entry " << i << " green";
    EXPECT_EQ(b.at(e + 0), rgb[i] & 0xFF) << what << " entry " << i << " blue";
    EXPECT_EQ(b.at(e + 3), 0u) << what << " entry " << i << " reserved";
  }
}

struct Box {
  // The edges are inclusive, and the start values are inside out: if no pixel matches, left stays
  // 99 and right -1, which equals no box the tests expect.
  int left = 99, top = 99, right = -1, bottom = -1;
};
template <class F>
Box BoundsOf(F inside) {
  Box b;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (inside(x, y)) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// --- The files are what the source makes -----------------------------------------------------

TEST(ArtFiles, GeneratorRemakesTheCommittedFilesFromTheSource) {
  TempDir out;
  RunResult r = RunGenerator(kSource / "resources/art/bird.art", out.path);
  // Stops here on failure, since comparing files from a failed run would only bury the generator's
  // own message.
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names{"zub.ico"};
  for (int id = 101; id <= 116; ++id) names.push_back("bird" + std::to_string(id) + ".bmp");
  for (const std::string& n : names) {
    Bytes made = ReadFile(out.path / n), committed = ReadFile(kSource / "resources" / n);
    // Two missing files would both read as empty and compare as equal, so an empty result is ruled
    // out first.
    ASSERT_FALSE(made.empty()) << n << " was not made";
    EXPECT_TRUE(made == committed) << n << " differs from what resources/art/bird.art makes; run make_art";
  }
}

// --- Headers ----------------------------------------------------------------------------------

TEST(ArtFiles, EveryHeaderFieldIsAsTheLoaderExpects) {
  for (int id = 101; id <= 116; ++id) {
    SCOPED_TRACE("bird" + std::to_string(id) + ".bmp");
    // Odd ids are pictures and the even id after each is its mask; ids from 109 on face right.
    bool picture = id % 2 == 1, rightFacing = id >= 109;
    Bytes b = ReadFile(Resource(id));
    // A picture has 14 + 40 header bytes and 16 colours of 4 bytes, so its bits start at 118, and
    // 2048 bytes of them make 2166. A mask has 2 colours, so 62 + 512 = 574.
    std::uint32_t size = picture ? 2166 : 574, offBits = picture ? 118 : 62, image = picture ? 2048 : 512;
    // Must end the test on a wrong size, because b[0] and b[1] below are read without a bounds
    // check.
    ASSERT_EQ(b.size(), size);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), size) << "bfSize";
    EXPECT_EQ(U16(b, 6), 0u) << "bfReserved1";
    EXPECT_EQ(U16(b, 8), 0u) << "bfReserved2";
    EXPECT_EQ(U32(b, 10), offBits) << "bfOffBits";
    EXPECT_EQ(U32(b, 14), 40u) << "biSize";
    EXPECT_EQ(U32(b, 18), 64u) << "biWidth";
    EXPECT_EQ(U32(b, 22), 64u) << "biHeight (positive: bottom-up)";
    EXPECT_EQ(U16(b, 26), 1u) << "biPlanes";
    EXPECT_EQ(U16(b, 28), picture ? 4u : 1u) << "biBitCount";
    EXPECT_EQ(U32(b, 30), 0u) << "biCompression";
    // The left-facing files leave the size at zero, for which the loader works out the same 2048
    // or 512 bytes from the dimensions.
    EXPECT_EQ(U32(b, 34), rightFacing ? image : 0u) << "biSizeImage";
    EXPECT_EQ(U32(b, 38), rightFacing ? 4724u : 0u) << "biXPelsPerMeter";
    EXPECT_EQ(U32(b, 42), rightFacing ? 4724u : 0u) << "biYPelsPerMeter";
    // Zero means the full table for the depth; the loader then counts 16 or 2 entries, which is
    // what places the bits at 118 or 62.
    EXPECT_EQ(U32(b, 46), 0u) << "biClrUsed";
    EXPECT_EQ(U32(b, 50), 0u) << "biClrImportant";
    // The bits fill the file exactly from bfOffBits, as the loader's default size says.
    EXPECT_EQ(offBits + image, size);
    if (picture)
      ExpectColourTable(b, 54, {kStandard.begin(), kStandard.end()}, "picture");
    else
      ExpectColourTable(b, 54, {0x000000, 0xFFFFFF}, "mask");
  }
}

// --- Pixels -----------------------------------------------------------------------------------

TEST(ArtPixels, PictureIsBlackOutsideItsMaskAndTheMaskIsItsOutline) {
  for (int id = 101; id <= 115; id += 2) {
    SCOPED_TRACE("picture " + std::to_string(id));
    // MoveSprite ANDs the mask and then ORs the picture, so a coloured pixel outside the mask
    // would blend with the background instead of replacing it.
    Dib pic = Load(id), mask = Load(id + 1);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        bool coloured = pic.At(x, y) != 0;
        // Looks at the pixel and its eight neighbours: a single coloured pixel at (10, 10)
        // requires mask pixels from 9 to 11 in both directions.
        bool nearColour = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (x + dx >= 0 && y + dy >= 0 && x + dx < 64 && y + dy < 64 && pic.At(x + dx, y + dy) != 0)
              nearColour = true;
        if (coloured) {
          EXPECT_TRUE(Bird(mask, x, y)) << "coloured pixel outside the mask at " << x << "," << y;
        }
        // One pixel of black edge all round, and no more: the mask is the coloured pixels grown by one.
        EXPECT_EQ(Bird(mask, x, y), nearColour) << "mask at " << x << "," << y;
      }
  }
}

TEST(ArtPixels, TheBirdIsPaleYellowWithRedParts) {
  // Only the left-facing pictures are counted; the mirror test below carries the result over to
  // the right-facing ones.
  for (int id = 101; id <= 107; id += 2) {
    SCOPED_TRACE("picture " + std::to_string(id));
    Dib pic = Load(id);
    std::map<int, int> count;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) ++count[pic.At(x, y)];
    // Only the hen's colours: black, dark red, dark yellow, red, yellow, white.
    for (auto [c, n] : count) EXPECT_TRUE(c == 0 || c == 1 || c == 3 || c == 9 || c == 11 || c == 15) << "colour " << c;
    // These are loose lower limits out of 4096 pixels, so small changes to the drawing do not fail
    // the test.
    EXPECT_GT(count[11], 300) << "yellow";
    EXPECT_GT(count[15], 300) << "white";
    EXPECT_GT(count[3], 50) << "dark yellow shading";
    EXPECT_GT(count[9], 40) << "red comb, wattle and feet";
    EXPECT_GT(count[1], 10) << "dark red";
    // Black lines inside the bird: black pixels under the mask with bird all round them.
    Dib mask = Load(id + 1);
    int lines = 0;
    // The border is left out so that x - 1 and x + 1 stay in the grid. Only the left and right
    // neighbours are compared, so a line counts where it is one pixel wide across the row.
    for (int y = 1; y < 63; ++y)
      for (int x = 1; x < 63; ++x)
        if (pic.At(x, y) == 0 && pic.At(x - 1, y) != 0 && pic.At(x + 1, y) != 0 && Bird(mask, x, y)) ++lines;
    EXPECT_GT(lines, 5) << "wing and feather lines";
  }
}

struct PoseBox {
  int id;
  const char* pose;
  Box mask;
};
// The right-facing boxes are the left-facing ones mirrored by 63 - x: columns 11 to 58 become 5 to
// 52, and 0 to 58 become 5 to 63.
const PoseBox kPoseBoxes[] = {
    {101, "standing", {11, 0, 58, 61}},
    {103, "peck", {0, 19, 58, 61}},
    {105, "between pecks", {0, 19, 58, 61}},
    {107, "looking back", {11, 0, 58, 61}},
    {109, "standing, right", {5, 0, 52, 61}},
    {111, "peck, right", {5, 19, 63, 61}},
    {113, "between pecks, right", {5, 19, 63, 61}},
    {115, "looking back, right", {5, 0, 52, 61}},
};

TEST(ArtPixels, EachPoseFillsItsBoxAndStandsOnTheSameLine) {
  for (const PoseBox& p : kPoseBoxes) {
    SCOPED_TRACE(std::string(p.pose) + " " + std::to_string(p.id));
    Dib pic = Load(p.id), mask = Load(p.id + 1);
    Box m = BoundsOf([&](int x, int y) { return Bird(mask, x, y); });
    EXPECT_EQ(m.left, p.mask.left);
    EXPECT_EQ(m.right, p.mask.right);
    EXPECT_EQ(m.top, p.mask.top);
    EXPECT_EQ(m.bottom, p.mask.bottom);
    Box c = BoundsOf([&](int x, int y) { return pic.At(x, y) != 0; });
    // The mask box ends one row lower, at 61, because the black edge adds a row below the feet.
    EXPECT_EQ(c.bottom, 60) << "the feet end on row 60";
    for (int y = 62; y < 64; ++y)
      for (int x = 0; x < 64; ++x) EXPECT_FALSE(Bird(mask, x, y)) << "row " << y << " must stay empty";
  }
}

TEST(ArtPixels, RightFacingBitmapsMirrorTheLeftFacingOnes) {
  // Covers masks as well as pictures, since all eight left-facing ids are compared with the id 8
  // higher.
  for (int id = 101; id <= 108; ++id) {
    Dib left = Load(id), right = Load(id + 8);
    int differences = 0;
    // Differences are summed so that a wrong mirror gives one failure per pair, not one for each
    // of up to 4096 pixels.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) differences += left.At(x, y) != right.At(63 - x, y);
    EXPECT_EQ(differences, 0) << id << " and " << id + 8;
  }
}

TEST(ArtPixels, TheFeetStayPutWhateverThePose) {
  // The saver swaps poses in place, so the legs and feet (rows 52 to 60, right of the pecking
  // head) must be the same pixels in all four poses.
  Dib standing = Load(101);
  for (int id : {103, 105, 107}) {
    Dib other = Load(id);
    for (int y = 52; y <= 60; ++y)
      for (int x = 20; x < 64; ++x) ASSERT_EQ(standing.At(x, y), other.At(x, y)) << id << " at " << x << "," << y;
  }
}

TEST(ArtPixels, ThePeckTouchesTheGroundAndTheNextFrameLiftsTheHeadTwoPixels) {
  Dib peck = Load(103), lifted = Load(105);
  // Left of column 20 is the head; the feet are further right.
  auto headBottom = [](const Dib& d) {
    // Gives -1 if nothing is coloured left of column 20, so a missing head fails both checks
    // below.
    return BoundsOf([&](int x, int y) { return x < 20 && d.At(x, y) != 0; }).bottom;
  };
  EXPECT_EQ(headBottom(peck), 60) << "the beak tip lies on the row of the feet";
  EXPECT_EQ(headBottom(lifted), 58) << "the beak tip is two pixels above the ground";
  // Between pecks the head only rises: the rest of the body is as in the peck.
  for (int y = 0; y < 64; ++y)
    for (int x = 20; x < 64; ++x) ASSERT_EQ(peck.At(x, y), lifted.At(x, y)) << x << "," << y;
  // And its head really is the peck's head two rows higher.
  int moved = 0, total = 0;
  // Starts at row 2 so that y - 2 stays inside the grid.
  for (int y = 2; y < 64; ++y)
    for (int x = 0; x < 16; ++x) {
      total += peck.At(x, y) != 0;
      moved += peck.At(x, y) != 0 && lifted.At(x, y - 2) == peck.At(x, y);
    }
  // Keeps the share below from being judged on a handful of pixels.
  EXPECT_GT(total, 50);
  // More than 80 percent in whole numbers: of 100 head pixels, at least 81 must reappear two rows
  // up.
  EXPECT_GT(moved * 10, total * 8) << "most of the head's pixels are the peck's, two rows up";
}

TEST(ArtPixels, StandingPosesShareTheBodyAndDifferInTheHead) {
  Dib standing = Load(101), looking = Load(107);
  int bodyDiff = 0, headDiff = 0;
  // Row 24 is the dividing line: the conditional picks which counter the difference is added to,
  // the head's above it and the body's from there down.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) (y >= 24 ? bodyDiff : headDiff) += standing.At(x, y) != looking.At(x, y);
  EXPECT_LT(bodyDiff, 60) << "below the neck the two standing poses are nearly the same";
  EXPECT_GT(headDiff, 100) << "the head is drawn anew when the bird looks back";
}

// --- The icon ---------------------------------------------------------------------------------

TEST(ArtIcon, IsOne32x32SixteenColourImage) {
  Bytes b = ReadFile(kSource / "resources/zub.ico");
  // The parts are the icon header, one directory entry, the info header, 16 colours, 32 rows of 16
  // colour bytes and 32 rows of 4 mask bytes, 766 bytes in all.
  ASSERT_EQ(b.size(), 6u + 16 + 40 + 64 + 512 + 128);
  EXPECT_EQ(U16(b, 0), 0u) << "reserved";
  EXPECT_EQ(U16(b, 2), 1u) << "type: icon";
  EXPECT_EQ(U16(b, 4), 1u) << "one image";
  EXPECT_EQ(b[6], 32) << "width";
  EXPECT_EQ(b[7], 32) << "height";
  EXPECT_EQ(b[8], 16) << "colours";
  EXPECT_EQ(b[9], 0) << "reserved";
  EXPECT_EQ(U16(b, 10), 1u) << "planes";
  EXPECT_EQ(U16(b, 12), 4u) << "bits";
  // The entry counts everything after the directory: 40 + 64 + 512 + 128. The offset below is the
  // directory itself, 6 + 16.
  EXPECT_EQ(U32(b, 14), 744u) << "bytes in the image";
  EXPECT_EQ(U32(b, 18), 22u) << "image offset";
  EXPECT_EQ(U32(b, 22), 40u) << "biSize";
  EXPECT_EQ(U32(b, 26), 32u) << "biWidth";
  // An icon's header gives the height of both images together, so 32 rows are stated as 64.
  EXPECT_EQ(U32(b, 30), 64u) << "biHeight: XOR and AND images";
  EXPECT_EQ(U16(b, 34), 1u) << "biPlanes";
  EXPECT_EQ(U16(b, 36), 4u) << "biBitCount";
  EXPECT_EQ(U32(b, 38), 0u) << "biCompression";
  ExpectColourTable(b, 62, {kStandard.begin(), kStandard.end()}, "icon");
}

TEST(ArtIcon, ShowsTheBirdOnATransparentGround) {
  Bytes b = ReadFile(kSource / "resources/zub.ico");
  // The colour bits start at 126 and the mask bits at 638.
  const std::size_t xorAt = 22 + 40 + 64, andAt = xorAt + 512;
  int opaque = 0;
  std::map<int, int> count;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Both images are stored bottom-up, so one row number serves for the two.
      std::size_t row = static_cast<std::size_t>(31 - y);
      std::uint8_t c = b.at(xorAt + row * 16 + static_cast<std::size_t>(x / 2));
      int colour = x % 2 ? c & 0x0F : c >> 4;
      // A set mask bit keeps the screen pixel, the reverse of Bird(), where 0 also means bird but
      // is read from a separate bitmap.
      bool transparent = (b.at(andAt + row * 4 + static_cast<std::size_t>(x / 8)) >> (7 - x % 8)) & 1;
      if (transparent) {
        // The colour image is XORed onto the screen, so any colour but black here would change the
        // background that should show through.
        EXPECT_EQ(colour, 0) << "transparent pixel " << x << "," << y << " must be black";
      }
      opaque += !transparent;
      ++count[colour];
    }
  EXPECT_GT(opaque, 200);
  // The upper limit catches a mask left entirely opaque, which the check above would accept.
  EXPECT_LT(opaque, 32 * 32 - 100) << "the corners show through";
  EXPECT_GT(count[11] + count[15], 100) << "pale yellow bird";
  EXPECT_GT(count[9], 10) << "red comb";
}

// --- The generator refuses broken art, naming the rule -----------------------------------------

struct ArtText {
  std::vector<std::string> lines;
  std::map<int, std::size_t> start; // drawing id -> index of its first row
  explicit ArtText(const std::string& text) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind("pose ", 0) == 0 || lines[i].rfind("icon ", 0) == 0)
        start[std::stoi(lines[i].substr(5))] = i + 1;
  }
  // Returns a reference, so an edit changes the stored text. The start indexes stay valid because
  // the edits alter characters within rows, not the number of lines; an unknown id throws.
  std::string& Row(int id, int y) { return lines.at(start.at(id) + static_cast<std::size_t>(y)); }
  std::string Text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
};

struct BrokenArt {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything and work only on
  // the art they are given.
  void (*edit)(ArtText&);
  // A fragment that must occur in the generator's error output, not the whole message.
  const char* message;
};

bool IsBeak(char c) { return c == 'b' || c == 'B'; }

// The edits are placed against the boxes above: column 10 of drawing 101 lies just left of its
// box, which starts at 11, and row 10 of drawing 103 lies above its box, which starts at 19.
const BrokenArt kBroken[] = {
    {"a feather left of the standing box", [](ArtText& a) { a.Row(101, 30)[10] = 'p'; }, "rule 'mask box'"},
    {"a feather above the pecking box", [](ArtText& a) { a.Row(103, 10)[40] = 'p'; }, "rule 'mask box'"},
    {"a toe below the ground line", [](ArtText& a) { a.Row(107, 61)[34] = 'R'; }, "rule 'standing line'"},
    {"the peck misses the ground",
     [](ArtText& a) {
       // Clears the beak from row 60, the row the peck has to reach, and leaves the feet on that
       // row alone.
       for (char& c : a.Row(103, 60))
         if (IsBeak(c)) c = '.';
     },
     "rule 'peck'"},
    {"the lifted beak hangs one row too low",
     [](ArtText& a) {
       // Copies the beak's lowest row from 58 to 59, which leaves it one pixel above the ground
       // instead of two.
       std::string& row = a.Row(105, 58);
       for (std::size_t x = 0; x < row.size(); ++x)
         if (IsBeak(row[x])) a.Row(105, 59)[x] = row[x];
     },
     "rule 'between pecks'"},
    {"the body moves between pecks", [](ArtText& a) { a.Row(105, 40)[40] = 'R'; }, "rule 'between pecks'"},
    {"the look-back without a beak",
     [](ArtText& a) {
       // Recolours the beak instead of erasing it, so the outline stays the same and only the
       // missing beak is left to object to.
       for (int y = 0; y < 64; ++y)
         for (char& c : a.Row(107, y))
           if (IsBeak(c)) c = 'p';
     },
     "rule 'beak'"},
    {"a line pixel in empty space", [](ArtText& a) { a.Row(101, 40)[3] = 'k'; }, "outside the mask"},
    {"a character not in the legend", [](ArtText& a) { a.Row(100, 5)[5] = '?'; }, "not in the legend"},
    {"a short row", [](ArtText& a) { a.Row(107, 20).pop_back(); }, "characters, not 64"},
};

TEST(ArtGenerator, RefusesArtThatBreaksARuleAndWritesNothing) {
  const std::string source = ReadText(kSource / "resources/art/bird.art");
  // Without this an unreadable source would surface as an exception from Row() in the first edit.
  ASSERT_FALSE(source.empty());
  for (const BrokenArt& b : kBroken) {
    SCOPED_TRACE(b.what);
    // Parsed anew for each case so that the edits do not add up and each run breaks only its own
    // rule.
    ArtText art(source);
    b.edit(art);
    TempDir dir;
    // The broken art lies beside the output folder, not in it, so the emptiness check sees only
    // what the generator wrote.
    fs::path artFile = dir.path / "broken.art", out = dir.path / "out";
    fs::create_directory(out);
    std::ofstream(artFile) << art.Text();
    RunResult r = RunGenerator(artFile, out);
    EXPECT_NE(r.status, 0);
    // A nonzero status alone could also come from a generator that failed to start; the message
    // shows that the intended rule refused the art.
    EXPECT_NE(r.err.find(b.message), std::string::npos) << "message was: " << r.err;
    EXPECT_TRUE(fs::is_empty(out)) << "no file may be written from broken art";
  }
}

} // namespace
