// FontFace: one face at one pixel size, rasterised by FreeType into crisp one-bit glyphs, looked up
// by Windows-1252 character. Faces come from the platform's registry (FontFace::Find) and live for
// the whole run; fonts (HFONT) only point at them.
//
// "Helv", "MS Sans Serif" and the like use the X11 100 dpi Helvetica bitmap faces (PCF); the system
// font is their bold 10 point face. When those files are missing the face falls back to DejaVu
// Sans, rendered monochrome at the matching pixel size. A character the face lacks is taken from
// the scalable face when there is one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct Glyph {
  int advance = 0;
  int left = 0; // bitmap's left edge from the pen position
  int top = 0;  // bitmap's top row above the baseline
  int width = 0, height = 0;
  std::vector<std::uint8_t> bits; // width * height, 1 where the glyph has ink
};

class FontFace {
public:
  // height as CreateFont takes it: negative = character height in pixels, positive = cell height,
  // 0 = the default (8 points). `weight` 700 and above picks the bold face.
  static FontFace& Find(int height, int weight, std::string_view faceName);
  static FontFace& System(); // the system font

  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  int Ascent() const { return ascent_; }
  int Descent() const { return descent_; }
  int Height() const { return ascent_ + descent_; }
  int InternalLeading() const { return internalLeading_; }
  int AveCharWidth() const { return aveCharWidth_; }
  int MaxCharWidth() const { return maxCharWidth_; }
  bool Bold() const { return bold_; }
  const std::string& File() const { return file_; }

  const Glyph& GlyphFor(unsigned char ch);
  int Advance(unsigned char ch) { return GlyphFor(ch).advance; }

  // Where the bitmap faces are looked for (tests point it elsewhere to see the fallback).
  static void SetBitmapFolder(const std::string& folder);

  // Windows-1252 to Unicode (0 for the code page's holes).
  static char32_t ToUnicode(unsigned char ch);

  struct Impl;

private:
  FontFace(std::string file, int pixelSize, bool bold, std::string fallbackFile, int fallbackSize);
  FontFace* Fallback(); // the face for characters this one lacks, opened on first use
  bool RenderInto(char32_t code, Glyph& out);

  std::unique_ptr<Impl> impl_;
  std::string file_;
  bool bold_ = false;
  FontFace* fallback_ = nullptr; // for characters this face lacks
  std::string fallbackFile_;     // where it comes from, until it is opened
  int fallbackSize_ = 0;
  int ascent_ = 10, descent_ = 3, internalLeading_ = 2, aveCharWidth_ = 6, maxCharWidth_ = 10;
  std::array<std::optional<Glyph>, 256> glyphs_;

  friend class FontRegistry;
};

} // namespace plat
