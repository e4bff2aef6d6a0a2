/*
 * Turns 8-bit characters into one-bit glyphs through FreeType. Find and System choose a file and
 * size, and the registry opens each combination once and owns the face. GlyphFor renders a
 * character on first use and caches the result in its face. A face that lacks a character, or
 * whose file did not open, borrows from a scalable face opened on demand. The bitmap folder is
 * shared and read at every lookup, so changing it leaves faces already handed out as they are.
 */
#include "platform/gdi/font_face.h"

#include <utility>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <tuple>

namespace plat {

struct FontFace::Impl {
  FT_Face face = nullptr;
};

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The 100 dpi Helvetica sizes and their pixel heights (points * 100 / 72, rounded).
struct PcfSize {
  int points;
  int pixels;
};
constexpr PcfSize kPcfSizes[] = {{8, 11}, {10, 14}, {12, 17}, {14, 19}, {18, 25}, {24, 33}};

// DejaVu Sans runs larger than Helvetica at one pixel size; this brings its cells to the same size.
int ScalableSize(int helveticaPixels) { return std::max(1, (helveticaPixels * 9 + 5) / 10); }

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// The platform's font registry: the FreeType library, where the bitmap faces live, and every face
// opened so far, for the process (faces only read their files, and fonts of every run use them).
class FontRegistry {
public:
  static FontRegistry& Get() {
    static FontRegistry r;
    return r;
  }
  FT_Library Library() const { return library_; }

  // Where the bitmap faces are looked for.
  std::string bitmapFolder = "/usr/share/fonts/X11/100dpi/";

  FontFace& Face(const std::string& file, int pixelSize, bool bold) {
    auto key = std::make_tuple(file, pixelSize, bold);
    auto it = faces_.find(key);
    if (it != faces_.end()) return *it->second;
    // A bitmap face borrows the characters it lacks from the scalable one, opened when first needed.
    std::string fallback;
    // Only a bitmap face is given a fallback file, so borrowing goes one step at most and cannot
    // loop.
    bool scalable = file.find(".pcf") == std::string::npos;
    const std::string scalableFile = bold ? kDejaVuBold : kDejaVu;
    if (!scalable && FileExists(scalableFile)) fallback = scalableFile;
    std::unique_ptr<FontFace> face(new FontFace(file, pixelSize, bold, fallback, ScalableSize(pixelSize)));
    FontFace& out = *face;
    // The constructor may already have called Face for its fallback, under another key. Map
    // insertion moves no other entry and the face lives on the heap, so references handed out stay
    // good.
    faces_.emplace(key, std::move(face));
    return out;
  }

private:
  FontRegistry() {
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      std::fprintf(stderr, "zub: FreeType did not start; text will not be drawn\n");
    }
  }
  ~FontRegistry() {
    // Faces close before the library does, since their destructor calls FT_Done_Face, which needs
    // a live library.
    faces_.clear();
    if (library_) FT_Done_FreeType(library_);
  }
  FT_Library library_ = nullptr;
  std::map<std::tuple<std::string, int, bool>, std::unique_ptr<FontFace>> faces_;
};

namespace {

std::string PcfPath(int points, bool bold) {
  char name[64];
  // For 8 points, not bold, this gives helvR08-ISO8859-1.pcf.gz.
  std::snprintf(name, sizeof name, "helv%c%02d-ISO8859-1.pcf.gz", bold ? 'B' : 'R', points);
  return FontRegistry::Get().bitmapFolder + name;
}

} // namespace

FontFace* FontFace::Fallback() {
  // The file name is emptied as it is passed on, so the fallback is looked up once; later calls
  // return the stored pointer, or null when there was no name. The registry owns the face.
  if (!fallback_ && !fallbackFile_.empty())
    fallback_ = &FontRegistry::Get().Face(std::exchange(fallbackFile_, std::string()), fallbackSize_, bold_);
  return fallback_;
}

FontFace::FontFace(std::string file, int pixelSize, bool bold, std::string fallbackFile, int fallbackSize)
    : impl_(std::make_unique<Impl>()), file_(std::move(file)), bold_(bold), fallbackFile_(std::move(fallbackFile)),
      fallbackSize_(fallbackSize) {
  FT_Library lib = FontRegistry::Get().Library();
  if (!lib || FT_New_Face(lib, file_.c_str(), 0, &impl_->face) != 0) {
    impl_->face = nullptr;
    std::fprintf(stderr, "zub: cannot open font %s; text will not be drawn with it\n", file_.c_str());
    // Text will be drawn with borrowed glyphs, so the fallback's metrics are taken over to keep
    // layout in step with them.
    if (Fallback()) {
      ascent_ = fallback_->ascent_;
      descent_ = fallback_->descent_;
      internalLeading_ = fallback_->internalLeading_;
      aveCharWidth_ = fallback_->aveCharWidth_;
      maxCharWidth_ = fallback_->maxCharWidth_;
    }
    return;
  }
  FT_Face f = impl_->face;
  int ppem = pixelSize;
  if (FT_IS_SCALABLE(f)) {
    FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixelSize));
  } else if (f->num_fixed_sizes > 0) {
    FT_Select_Size(f, 0);
    // Sizes are in 64ths of a pixel: 14 pixels is stored as 896, and (896 + 32) >> 6 gives 14.
    ppem = static_cast<int>((f->available_sizes[0].y_ppem + 32) >> 6);
  }
  // RenderInto looks characters up by Unicode value, so this must precede the first glyph request.
  FT_Select_Charmap(f, FT_ENCODING_UNICODE);
  // Both parts round up so the cell holds partial pixels: 845/64, about 13.2, becomes 14.
  // FreeType's descender is negative below the baseline, hence the sign change.
  ascent_ = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
  descent_ = static_cast<int>((-f->size->metrics.descender + 63) >> 6);
  internalLeading_ = std::max(0, ascent_ + descent_ - ppem);

  int sum = 0;
  for (char c = 'a'; c <= 'z'; ++c) sum += Advance(static_cast<unsigned char>(c));
  for (char c = 'A'; c <= 'Z'; ++c) sum += Advance(static_cast<unsigned char>(c));
  aveCharWidth_ = (sum + 26) / 52;
  maxCharWidth_ = 0;
  // Over the face's own characters: asking for the others would open the fallback face for nothing.
  for (int c = 0x20; c < 0x100; ++c)
    if (c < 0x7F || c >= 0xA0) maxCharWidth_ = std::max(maxCharWidth_, Advance(static_cast<unsigned char>(c)));
}

FontFace::~FontFace() {
  if (impl_ && impl_->face) FT_Done_Face(impl_->face);
}

void FontFace::SetBitmapFolder(const std::string& folder) {
  // PcfPath appends the file name directly, so a missing slash is added here; an empty folder
  // stays empty and gives a relative path.
  FontRegistry::Get().bitmapFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

char32_t FontFace::ToUnicode(unsigned char ch) {
  // Bytes 0x80 to 0x9F follow Windows-1252, so 0x80 becomes the euro sign, 0x20AC. Zero marks a
  // byte with no character, which RenderInto refuses; bytes outside that range equal their Unicode
  // value.
  static constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (ch >= 0x80 && ch < 0xA0) return kHigh[ch - 0x80];
  return ch;
}

// Each failure returns before `out` is touched, so GlyphFor can still use its empty glyph.
bool FontFace::RenderInto(char32_t code, Glyph& out) {
  FT_Face f = impl_->face;
  if (!f || code == 0) return false;
  FT_UInt index = FT_Get_Char_Index(f, code);
  // Index 0 is the font's missing-character glyph; refusing it lets the fallback supply the real
  // one.
  if (index == 0) return false;
  if (FT_Load_Glyph(f, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return false;
  FT_GlyphSlot slot = f->glyph;
  if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO && slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  out.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.width = static_cast<int>(slot->bitmap.width);
  out.height = static_cast<int>(slot->bitmap.rows);
  out.bits.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
  for (int y = 0; y < out.height; ++y) {
    // Pitch is the signed byte distance between rows, padding included, so it can differ from the
    // width.
    const unsigned char* row = slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch;
    for (int x = 0; x < out.width; ++x) {
      // Mono rows are packed with the leftmost pixel in the high bit: x = 10 reads bit 5 of byte
      // 1. Grey pixels count as ink from 128 up.
      bool ink = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] >= 128;
      out.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] = ink;
    }
  }
  return true;
}

const Glyph& FontFace::GlyphFor(unsigned char ch) {
  std::optional<Glyph>& slot = glyphs_[ch];
  if (slot) return *slot;
  Glyph g;
  char32_t code = ToUnicode(ch);
  if (!RenderInto(code, g)) {
    // Control codes and unassigned bytes skip the fallback and keep an empty glyph. Spaces try it
    // first, and get half the average width only when there is none.
    if (code >= 0x20 && Fallback()) {
      g = fallback_->GlyphFor(ch);
      // Keep the fallback glyph on this face's baseline.
    } else if (code == 0xA0 || code == 0x20) {
      g = Glyph{};
      g.advance = std::max(1, aveCharWidth_ / 2);
    }
  }
  // Failures are cached too, so a character that cannot be drawn is tried once per face.
  slot = std::move(g);
  return *slot;
}

FontFace& FontFace::Find(int height, int weight, std::string_view faceName) {
  (void)faceName; // every face the saver and its dialogs ask for maps to Helvetica
  bool bold = weight >= 700;
  // Character height in pixels; a positive (cell) height carries the internal leading as well.
  int em = height < 0 ? -height : height > 0 ? std::max(1, (height * 11 + 6) / 13) : 11;
  // The nearest size wins, and the strict comparison leaves a tie with the smaller one. Height 21
  // gives em (231 + 6) / 13 = 18, equally far from 17 and 19, so the 12-point file is chosen.
  const PcfSize* best = nullptr;
  for (const PcfSize& s : kPcfSizes)
    if (!best || std::abs(s.pixels - em) < std::abs(best->pixels - em)) best = &s;
  std::string pcf = PcfPath(best->points, bold);
  if (FileExists(pcf)) return FontRegistry::Get().Face(pcf, best->pixels, bold);
  // The scalable face is sized from em itself, not the nearest bitmap size: 18 becomes (162 + 5) /
  // 10 = 16.
  return FontRegistry::Get().Face(bold ? kDejaVuBold : kDejaVu, ScalableSize(em), bold);
}

FontFace& FontFace::System() {
  std::string pcf = PcfPath(10, true);
  // 14 is the pixel height of the 10-point file, so the key equals the one Find builds and both
  // share one face.
  if (FileExists(pcf)) return FontRegistry::Get().Face(pcf, 14, true);
  return FontRegistry::Get().Face(kDejaVuBold, ScalableSize(14), true);
}

} // namespace plat
