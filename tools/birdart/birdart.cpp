// birdart: turns the bird's text art (resources/art/bird.art) into the sixteen "DIB" bitmap files,
// the program's icon and, on request, a preview picture.
//
//   birdart <bird.art> <output folder> [--preview <png>] [--icon-preview <png>] [--sketch]
//
// --sketch is for work in progress: broken rules are only reported, and only the previews are
// written.
// The art file holds one character per pixel; its legend maps characters to colours. The tool
// checks the rules the saver relies on (where the bird stands in its box, the peck's beak on the
// ground line, lines covered by the mask) and refuses art that breaks one, naming the rule.
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/core/surface.h"

namespace {

constexpr int kSize = 64;
constexpr int kIconSize = 32;
constexpr int kPeckBodyColumn = 20; // the pecking head and neck lie left of it

// The platform's standard sixteen colours, in the order of its colour tables.
constexpr std::array<std::uint32_t, 16> kColours = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                                    0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                    0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

struct ArtError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One legend entry: a solid colour, or a checkerboard of two chosen by the pixel's parity.
struct Ink {
  int even = 0, odd = 0; // colour index where (x + y) is even / odd
  bool line = false;     // a black line inside the bird: must end up under the mask
  bool beak = false;     // the beak: its tip is checked against the ground line
};

struct Drawing {
  std::string name;
  int id = 0;
  int line = 0; // where it starts in the art file, for messages
  std::vector<std::string> rows;
};

struct Art {
  std::map<char, Ink> legend;
  std::vector<Drawing> drawings;
};

// A 64 x 64 (or 32 x 32) picture of colour indices plus its mask (true = bird).
struct Image {
  int w = 0, h = 0;
  std::vector<int> colour;
  std::vector<bool> mask;
  std::vector<bool> beak;
  int& At(int x, int y) { return colour[static_cast<std::size_t>(y * w + x)]; }
  int At(int x, int y) const { return colour[static_cast<std::size_t>(y * w + x)]; }
  bool Mask(int x, int y) const { return mask[static_cast<std::size_t>(y * w + x)]; }
};

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

int ParseColour(const std::string& word, int lineNo) {
  try {
    std::size_t used = 0;
    int v = std::stoi(word, &used);
    if (used == word.size() && v >= 0 && v < 16) return v;
  } catch (const std::exception&) {
  }
  throw ArtError("line " + std::to_string(lineNo) + ": colour '" + word + "' is not 0 to 15");
}

// Format:
//   # comment
//   legend <char> <colour>[/<colour>] [line] [beak]     (colours are indices 0-15)
//   pose <id> <name>       followed by 64 rows of 64 characters
//   icon <id> <name>       followed by 32 rows of 32 characters
Art ParseArt(std::istream& in) {
  Art art;
  std::string raw;
  int lineNo = 0;
  Drawing* open = nullptr;
  std::size_t want = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (open && open->rows.size() < want) {
      if (raw.size() != want)
        throw ArtError("line " + std::to_string(lineNo) + ": row of " + open->name + " has " +
                       std::to_string(raw.size()) + " characters, not " + std::to_string(want));
      for (char c : raw)
        if (!art.legend.count(c))
          throw ArtError("line " + std::to_string(lineNo) + ": character '" + std::string(1, c) +
                         "' is not in the legend");
      open->rows.push_back(raw);
      continue;
    }
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "legend") {
      std::string ch, colours, flag;
      words >> ch >> colours;
      if (ch.size() != 1 || colours.empty())
        throw ArtError("line " + std::to_string(lineNo) + ": legend needs a character and a colour");
      Ink ink;
      std::size_t slash = colours.find('/');
      ink.even = ParseColour(colours.substr(0, slash), lineNo);
      ink.odd = slash == std::string::npos ? ink.even : ParseColour(colours.substr(slash + 1), lineNo);
      while (words >> flag) {
        if (flag == "line")
          ink.line = true;
        else if (flag == "beak")
          ink.beak = true;
        else
          throw ArtError("line " + std::to_string(lineNo) + ": unknown legend flag '" + flag + "'");
      }
      if (ink.line && (ink.even != 0 || ink.odd != 0))
        throw ArtError("line " + std::to_string(lineNo) + ": a line character must be black (0)");
      art.legend[ch[0]] = ink;
    } else if (kind == "pose" || kind == "icon") {
      Drawing d;
      words >> d.id >> d.name;
      if (d.id <= 0 || d.name.empty())
        throw ArtError("line " + std::to_string(lineNo) + ": " + kind + " needs an id and a name");
      d.line = lineNo;
      art.drawings.push_back(d);
      open = &art.drawings.back();
      want = kind == "pose" ? kSize : kIconSize;
    } else {
      throw ArtError("line " + std::to_string(lineNo) + ": unknown line '" + line + "'");
    }
  }
  if (open && open->rows.size() < want)
    throw ArtError(open->name + " has " + std::to_string(open->rows.size()) + " rows, not " + std::to_string(want));
  return art;
}

const Drawing& Find(const Art& art, int id) {
  for (const Drawing& d : art.drawings)
    if (d.id == id) return d;
  throw ArtError("the art has no drawing with id " + std::to_string(id));
}

// Colours the drawing and builds its mask: every coloured pixel and its eight neighbours.
Image Render(const Art& art, const Drawing& d) {
  Image img;
  img.h = static_cast<int>(d.rows.size());
  img.w = img.h;
  std::size_t n = static_cast<std::size_t>(img.w * img.h);
  img.colour.assign(n, 0);
  img.mask.assign(n, false);
  img.beak.assign(n, false);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const Ink& ink = art.legend.at(d.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
      img.At(x, y) = (x + y) % 2 == 0 ? ink.even : ink.odd;
      img.beak[static_cast<std::size_t>(y * img.w + x)] = ink.beak;
    }
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      if (img.At(x, y) == 0) continue;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < img.w && ny < img.h)
            img.mask[static_cast<std::size_t>(ny * img.w + nx)] = true;
        }
    }
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      if (art.legend.at(d.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]).line && !img.Mask(x, y))
        throw ArtError(d.name + ": the line at column " + std::to_string(x) + ", row " + std::to_string(y) +
                       " lies outside the mask (a line pixel needs a coloured neighbour)");
  return img;
}

Image Mirror(const Image& src) {
  Image m = src;
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      std::size_t to = static_cast<std::size_t>(y * src.w + x),
                  from = static_cast<std::size_t>(y * src.w + src.w - 1 - x);
      m.colour[to] = src.colour[from];
      m.mask[to] = src.mask[from];
      m.beak[to] = src.beak[from];
    }
  return m;
}

struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1; // inclusive
  bool Empty() const { return right < 0; }
};

template <class Pred>
Box Bounds(const Image& img, Pred inside) {
  Box b;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      if (inside(x, y)) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

std::string Describe(const Box& b) {
  return "columns " + std::to_string(b.left) + " to " + std::to_string(b.right) + ", rows " + std::to_string(b.top) +
         " to " + std::to_string(b.bottom);
}

// The rules of a facing-left pose. Standing poses (101, 107) and pecking poses (103, 105) each fill
// a fixed box, so the bird stands on one line whatever it does.
void CheckPose(const Drawing& d, const Image& img) {
  bool standing = d.id == 101 || d.id == 107;
  Box want = standing ? Box{11, 0, 58, 61} : Box{0, 19, 58, 61};
  Box painted = Bounds(img, [&](int x, int y) { return img.At(x, y) != 0; });
  if (painted.Empty()) throw ArtError(d.name + ": the drawing is empty");
  if (painted.bottom != 60)
    throw ArtError(d.name + ": rule 'standing line': the feet must end on row 60, the drawing ends on row " +
                   std::to_string(painted.bottom));
  Box mask = Bounds(img, [&](int x, int y) { return img.Mask(x, y); });
  if (mask.left != want.left || mask.right != want.right || mask.top != want.top || mask.bottom != want.bottom)
    throw ArtError(d.name + " (" + std::to_string(d.id) + "): rule 'mask box': the mask must fill exactly " +
                   Describe(want) + " but fills " + Describe(mask));
  Box beak = Bounds(img, [&](int x, int y) { return img.beak[static_cast<std::size_t>(y * img.w + x)]; });
  if (beak.Empty()) throw ArtError(d.name + ": rule 'beak': the pose has no beak");
  if (d.id == 103 && beak.bottom != 60)
    throw ArtError(d.name + ": rule 'peck': the beak tip must touch the ground row 60, it ends on row " +
                   std::to_string(beak.bottom));
  if (d.id == 105 && beak.bottom != 58)
    throw ArtError(d.name +
                   ": rule 'between pecks': the beak tip must end two rows above the ground (row 58), "
                   "it ends on row " +
                   std::to_string(beak.bottom));
  // Which way the beak points: it reaches past everything else of the head's rows.
  Box others = Bounds(img, [&](int x, int y) {
    return y >= beak.top && y <= beak.bottom && img.At(x, y) != 0 && !img.beak[static_cast<std::size_t>(y * img.w + x)];
  });
  if (d.id == 107) {
    Box head = Bounds(img, [&](int x, int y) {
      return y >= beak.top && y <= beak.bottom && x < beak.left && img.At(x, y) != 0;
    });
    if (head.Empty() || beak.right <= head.right)
      throw ArtError(d.name + ": rule 'look back': the beak must point right, away from the head");
  } else if (d.id == 101 && beak.left > others.left) {
    throw ArtError(d.name + ": rule 'beak points left': something reaches further left than the beak in its rows");
  }
}

// --- File writers -----------------------------------------------------------------------------
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutInfoHeader(std::vector<std::uint8_t>& b, int w, int h, int bits, std::uint32_t sizeImage, std::uint32_t ppm) {
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(w));
  Put32(b, static_cast<std::uint32_t>(h));
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(bits));
  Put32(b, 0); // BI_RGB
  Put32(b, sizeImage);
  Put32(b, ppm);
  Put32(b, ppm);
  Put32(b, 0); // biClrUsed: the loader takes the default table length
  Put32(b, 0);
}
void PutColour(std::vector<std::uint8_t>& b, std::uint32_t rgb) {
  b.push_back(static_cast<std::uint8_t>(rgb));
  b.push_back(static_cast<std::uint8_t>(rgb >> 8));
  b.push_back(static_cast<std::uint8_t>(rgb >> 16));
  b.push_back(0);
}
// Rows bottom-up, each padded to four bytes.
void PutColourBits(std::vector<std::uint8_t>& b, const Image& img) {
  int stride = (img.w * 4 + 31) / 32 * 4;
  for (int y = img.h - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
    for (int x = 0; x < img.w; ++x)
      row[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>(img.At(x, y) << (x % 2 ? 0 : 4));
    b.insert(b.end(), row.begin(), row.end());
  }
}
// A set bit is the background (white in a mask, transparent in an icon's AND mask).
void PutMaskBits(std::vector<std::uint8_t>& b, const Image& img) {
  int stride = (img.w + 31) / 32 * 4;
  for (int y = img.h - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
    for (int x = 0; x < img.w; ++x)
      if (!img.Mask(x, y)) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
}

// The left-facing resources store no image size or resolution; the right-facing ones do.
std::vector<std::uint8_t> PictureFile(const Image& img, bool full) {
  std::vector<std::uint8_t> b;
  Put16(b, 0x4D42);
  Put32(b, 2166);
  Put16(b, 0);
  Put16(b, 0);
  Put32(b, 118);
  PutInfoHeader(b, kSize, kSize, 4, full ? 2048 : 0, full ? 4724 : 0);
  for (std::uint32_t c : kColours) PutColour(b, c);
  PutColourBits(b, img);
  return b;
}

std::vector<std::uint8_t> MaskFile(const Image& img, bool full) {
  std::vector<std::uint8_t> b;
  Put16(b, 0x4D42);
  Put32(b, 574);
  Put16(b, 0);
  Put16(b, 0);
  Put32(b, 62);
  PutInfoHeader(b, kSize, kSize, 1, full ? 512 : 0, full ? 4724 : 0);
  PutColour(b, 0x000000);
  PutColour(b, 0xFFFFFF);
  PutMaskBits(b, img);
  return b;
}

// One 32 x 32 16-colour image: directory, entry, header of double height, table, XOR bits, AND bits.
std::vector<std::uint8_t> IconFile(const Image& img) {
  const std::uint32_t bytes = 40 + 64 + 512 + 128;
  std::vector<std::uint8_t> b;
  Put16(b, 0);
  Put16(b, 1); // an icon
  Put16(b, 1); // one image
  b.push_back(kIconSize);
  b.push_back(kIconSize);
  b.push_back(16);
  b.push_back(0);
  Put16(b, 1);
  Put16(b, 4);
  Put32(b, bytes);
  Put32(b, 6 + 16);
  PutInfoHeader(b, kIconSize, kIconSize * 2, 4, 512 + 128, 0);
  for (std::uint32_t c : kColours) PutColour(b, c);
  PutColourBits(b, img);
  PutMaskBits(b, img);
  return b;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Draws the sprite as the saver does: mask with AND, then picture with OR.
void Blit(plat::Surface& s, const Image& img, int ox, int oy, int scale) {
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      for (int sy = 0; sy < scale; ++sy)
        for (int sx = 0; sx < scale; ++sx) {
          int px = ox + x * scale + sx, py = oy + y * scale + sy;
          std::uint32_t under = s.At(px, py);
          std::uint32_t maskColour = img.Mask(x, y) ? 0x000000 : 0xFFFFFF;
          s.Set(px, py, (under & maskColour) | kColours[static_cast<std::size_t>(img.At(x, y))]);
        }
}

void Preview(const std::vector<Image>& images, int columns, int scale, const std::string& path) {
  const int gap = 16, cell = images.front().w * scale;
  int rows = static_cast<int>((images.size() + static_cast<std::size_t>(columns) - 1) /
                              static_cast<std::size_t>(columns));
  plat::Surface s(gap + columns * (cell + gap), gap + rows * (cell + gap), false, 0x808080);
  for (std::size_t i = 0; i < images.size(); ++i) {
    int c = static_cast<int>(i) % columns, r = static_cast<int>(i) / columns;
    Blit(s, images[i], gap + c * (cell + gap), gap + r * (cell + gap), scale);
  }
  if (!plat::WritePng(s, path)) throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: birdart <bird.art> <output folder> [--preview <png>] [--icon-preview <png>] [--sketch]\n";
    return 2;
  }
  std::string artPath = argv[1], outDir = argv[2], preview, iconPreview;
  bool sketch = false;
  for (int i = 3; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--sketch")
      sketch = true;
    else if (opt == "--preview" && i + 1 < argc)
      preview = argv[++i];
    else if (opt == "--icon-preview" && i + 1 < argc)
      iconPreview = argv[++i];
    else {
      std::cerr << "birdart: unknown option " << opt << "\n";
      return 2;
    }
  }
  try {
    std::ifstream in(artPath);
    if (!in) throw std::runtime_error("cannot read " + artPath);
    Art art = ParseArt(in);
    if (!art.legend.count('.') || art.legend.at('.').even != 0 || art.legend.at('.').odd != 0)
      throw ArtError("the legend must map '.' to black (0), the outside of the bird");

    std::vector<Image> left, right;
    for (int pose = 0; pose < 4; ++pose) {
      const Drawing& d = Find(art, 101 + 2 * pose);
      if (d.rows.size() != kSize) throw ArtError(d.name + " must be a 64 x 64 pose");
      Image img = Render(art, d);
      try {
        CheckPose(d, img);
      } catch (const ArtError& e) {
        if (!sketch) throw;
        std::cerr << "birdart: " << e.what() << "\n";
      }
      left.push_back(img);
      right.push_back(Mirror(img));
    }
    // Between pecks only the head moves: the body and feet stay as in the peck.
    for (int y = 0; y < kSize; ++y)
      for (int x = kPeckBodyColumn; x < kSize; ++x)
        if (left[1].At(x, y) != left[2].At(x, y)) {
          std::string msg = "between-pecks (105): rule 'between pecks': from column " +
                            std::to_string(kPeckBodyColumn) + " on the pose must match the peck (103); column " +
                            std::to_string(x) + ", row " + std::to_string(y) + " differs";
          if (!sketch) throw ArtError(msg);
          std::cerr << "birdart: " << msg << "\n";
          y = kSize;
          break;
        }
    const Drawing& iconArt = Find(art, 100);
    if (iconArt.rows.size() != kIconSize) throw ArtError(iconArt.name + " must be a 32 x 32 icon");
    Image icon = Render(art, iconArt);

    for (int pose = 0; !sketch && pose < 4; ++pose) {
      for (int facing = 0; facing < 2; ++facing) {
        const Image& img = facing ? right[static_cast<std::size_t>(pose)] : left[static_cast<std::size_t>(pose)];
        int id = 101 + 8 * facing + 2 * pose;
        WriteFile(outDir + "/bird" + std::to_string(id) + ".bmp", PictureFile(img, facing == 1));
        WriteFile(outDir + "/bird" + std::to_string(id + 1) + ".bmp", MaskFile(img, facing == 1));
      }
    }
    if (!sketch) WriteFile(outDir + "/zub.ico", IconFile(icon));

    if (!preview.empty()) {
      std::vector<Image> all = left;
      all.insert(all.end(), right.begin(), right.end());
      Preview(all, 4, 4, preview);
    }
    if (!iconPreview.empty()) Preview({icon}, 1, 8, iconPreview);
  } catch (const std::exception& e) {
    std::cerr << "birdart: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
