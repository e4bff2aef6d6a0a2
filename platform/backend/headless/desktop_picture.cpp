// The headless screen's desktop: the classic teal with a light weave, and three program icons
// with their names in a small pixel font, so that a picture drawn over it (or not) is plain to see.
#include <cstring>
#include <string>

#include "platform/backend/headless/headless_backend.h"

namespace plat {

namespace {

constexpr std::uint32_t kTeal = 0x008080;
constexpr std::uint32_t kWeave = 0x008C8C;
constexpr std::uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kDark = 0x808080;
constexpr std::uint32_t kNavy = 0x000080, kYellow = 0xFFFF00, kOlive = 0x808000, kRed = 0xFF0000;

// 5 x 7 glyphs, one row per byte, bit 4 the left column.
struct Glyph {
  char c;
  std::uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
};

void Label(Surface& s, const std::string& text, int centreX, int y) {
  int width = static_cast<int>(text.size()) * 6 - 1;
  int x = centreX - width / 2;
  s.Fill({x - 2, y - 1, x + width + 2, y + 8}, kNavy);
  for (char c : text) {
    for (const Glyph& g : kGlyphs) {
      if (g.c != c) continue;
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g.rows[row] & (0x10 >> col)) s.Fill({x + col, y + row, x + col + 1, y + row + 1}, kWhite);
    }
    x += 6;
  }
}

// A program group: a small window with a title bar and three tiny icons inside.
void GroupIcon(Surface& s, int x, int y) {
  s.Fill({x + 2, y + 4, x + 30, y + 28}, kBlack);
  s.Fill({x + 3, y + 5, x + 29, y + 27}, kWhite);
  s.Fill({x + 3, y + 5, x + 29, y + 10}, kNavy);
  s.Fill({x + 6, y + 14, x + 11, y + 19}, kRed);
  s.Fill({x + 14, y + 14, x + 19, y + 19}, kOlive);
  s.Fill({x + 22, y + 14, x + 27, y + 19}, kDark);
}

// A clock face with its hands at ten past two.
void ClockIcon(Surface& s, int x, int y) {
  int cx = x + 16, cy = y + 16;
  for (int dy = -13; dy <= 13; ++dy)
    for (int dx = -13; dx <= 13; ++dx) {
      int d = dx * dx + dy * dy;
      if (d <= 169) s.Set(cx + dx, cy + dy, d >= 132 ? kBlack : kWhite);
    }
  for (int i = 0; i < 9; ++i) s.Set(cx, cy - i, kBlack);
  for (int i = 0; i < 7; ++i) s.Set(cx + i, cy - i / 2, kBlack);
  s.Fill({cx - 1, cy - 1, cx + 2, cy + 2}, kRed);
}

// A file cabinet drawer's folder.
void FolderIcon(Surface& s, int x, int y) {
  s.Fill({x + 3, y + 7, x + 14, y + 11}, kBlack);
  s.Fill({x + 4, y + 8, x + 13, y + 11}, kYellow);
  s.Fill({x + 3, y + 10, x + 29, y + 27}, kBlack);
  s.Fill({x + 4, y + 11, x + 28, y + 26}, kYellow);
  s.Fill({x + 4, y + 24, x + 28, y + 26}, kOlive);
}

} // namespace

Surface ClassicDesktopPicture(int width, int height) {
  Surface s(width, height, false, kTeal);
  for (int y = 0; y < height; ++y)
    for (int x = (y % 4) * 2 % 8; x < width; x += 8) s.Set(x, y, kWeave);
  struct Icon {
    void (*draw)(Surface&, int, int);
    const char* name;
  };
  const Icon icons[] = {{GroupIcon, "MAIN"}, {ClockIcon, "CLOCK"}, {FolderIcon, "FILES"}};
  int y = 16;
  for (const Icon& icon : icons) {
    if (y + 50 > height || width < 80) break;
    icon.draw(s, 24, y);
    Label(s, icon.name, 40, y + 36);
    y += 70;
  }
  return s;
}

} // namespace plat
