// The platform's stock icons, drawn once at 32 x 32 in the classic style: a red stop sign with a
// white cross, a yellow warning sign with a black "!", a green question sign, a white balloon with a
// blue "i", and a little application window.
#include <cmath>

#include "platform/gdi/color.h"
#include "platform/gdi/font_face.h"
#include "platform/gdi/icon.h"

namespace plat {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

// Paints opaque pixels onto a transparent 32 x 32 picture; coordinates are pixel centres.
class IconPainter {
public:
  IconPainter() : s_(32, 32, false, 0) {}
  Surface Take() { return std::move(s_); }

  template <class Inside>
  void Paint(std::uint32_t rgb, Inside inside) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (inside(x + 0.5, y + 0.5)) s_.Set(x, y, kOpaque | rgb);
  }
  void Disc(double cx, double cy, double r, std::uint32_t rgb) {
    Paint(rgb, [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
  }
  void Box(int l, int t, int r, int b, std::uint32_t rgb) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) s_.Set(x, y, kOpaque | rgb);
  }
  // A bold character from the platform's font, centred on (cx, cy).
  void Character(unsigned char ch, double cx, double cy, std::uint32_t rgb) {
    FontFace& f = FontFace::Find(-33, FW_BOLD, "Helv");
    const Glyph& g = f.GlyphFor(ch);
    int ox = static_cast<int>(std::lround(cx - g.width / 2.0)), oy = static_cast<int>(std::lround(cy - g.height / 2.0));
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        if (g.bits[static_cast<std::size_t>(y * g.width + x)] && ox + x >= 0 && ox + x < 32 && oy + y >= 0 &&
            oy + y < 32)
          s_.Set(ox + x, oy + y, kOpaque | rgb);
  }

private:
  Surface s_;
};

// A round sign: black rim, coloured face.
void RoundSign(IconPainter& p, std::uint32_t face) {
  p.Disc(16, 16, 15, kBlack);
  p.Disc(16, 16, 13.8, face);
}

Surface Hand() {
  IconPainter p;
  RoundSign(p, PixelFromRgb(255, 0, 0));
  const double s2 = std::sqrt(2.0);
  p.Paint(kWhite, [=](double x, double y) {
    double u = (x - 16) + (y - 16), v = (x - 16) - (y - 16);
    bool a = std::fabs(v) / s2 <= 2.2 && std::fabs(u) / s2 <= 8.5;
    bool b = std::fabs(u) / s2 <= 2.2 && std::fabs(v) / s2 <= 8.5;
    return a || b;
  });
  return p.Take();
}

Surface Exclamation() {
  IconPainter p;
  RoundSign(p, PixelFromRgb(255, 255, 0));
  p.Box(14, 6, 18, 20, kBlack);
  p.Box(15, 20, 17, 21, kBlack); // the bar narrows at its foot
  p.Box(14, 23, 18, 27, kBlack);
  return p.Take();
}

Surface Question() {
  IconPainter p;
  RoundSign(p, PixelFromRgb(0, 128, 0));
  p.Character('?', 16, 16, kWhite);
  return p.Take();
}

Surface Asterisk() {
  IconPainter p;
  // A speech balloon: rim, white face, and a tail at the lower left.
  p.Paint(kBlack, [](double x, double y) {
    bool tail = y >= 22 && y <= 31 && x >= 4 && x <= 14 && (x - 4) >= (y - 22) * 0.2 && (x - 4) + (y - 22) * 0.9 <= 10;
    return ((x - 16) * (x - 16) + (y - 14) * (y - 14) <= 14.5 * 14.5) || tail;
  });
  p.Paint(kWhite, [](double x, double y) {
    bool tail = y >= 22 && y <= 29.5 && x >= 5.5 && x <= 12.5 && (x - 5.5) >= (y - 22) * 0.2 &&
                (x - 5.5) + (y - 22) * 0.9 <= 6.5;
    return ((x - 16) * (x - 16) + (y - 14) * (y - 14) <= 13.3 * 13.3) || tail;
  });
  const std::uint32_t blue = PixelFromRgb(0, 0, 255);
  p.Box(14, 5, 18, 9, blue);   // the dot
  p.Box(12, 11, 18, 13, blue); // the stem with its serifs
  p.Box(14, 13, 18, 22, blue);
  p.Box(12, 22, 20, 24, blue);
  return p.Take();
}

Surface Application() {
  IconPainter p;
  p.Box(2, 4, 30, 28, kBlack);
  p.Box(3, 5, 29, 27, kWhite);
  p.Box(3, 5, 29, 10, PixelFromRgb(0, 0, 128));
  p.Box(4, 6, 8, 9, PixelFromRgb(192, 192, 192)); // the system-menu box
  p.Box(3, 10, 29, 11, kBlack);
  return p.Take();
}

} // namespace

std::optional<Surface> DrawStockIcon(WORD id) {
  switch (id) {
  case 0x7F00: return Application();
  case 0x7F01: return Hand();
  case 0x7F02: return Question();
  case 0x7F03: return Exclamation();
  case 0x7F04: return Asterisk();
  default: return std::nullopt;
  }
}

} // namespace plat
