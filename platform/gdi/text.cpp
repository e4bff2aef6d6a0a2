// Text: TextOut, extents and metrics, and USER's DrawText (alignment, line breaks, word wrap,
// mnemonic prefixes). Characters are Windows-1252.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/color.h"
#include "platform/gdi/font_face.h"
#include "platform/gdi/gdi_internal.h"

namespace plat {

namespace {

// One character to draw and whether it carries the mnemonic underline.
struct Cell {
  // Unsigned, so that characters above 0x7F stay positive when widened.
  unsigned char ch;
  bool underline;
};

// Measures cells [from, to) in pixels. A tab moves to the next multiple of tabWidth, counted from
// 0 and not from startX: with tabWidth 40, x 25 goes to 40 and x 40 goes to 80. With tabWidth 0 a
// tab counts as an ordinary character.
int RunWidth(FontFace& font, const std::vector<Cell>& cells, std::size_t from, std::size_t to, int tabWidth,
             int startX = 0) {
  int x = startX;
  for (std::size_t i = from; i < to; ++i) {
    if (cells[i].ch == '\t' && tabWidth > 0)
      x = (x / tabWidth + 1) * tabWidth;
    else
      x += font.Advance(cells[i].ch);
  }
  return x - startX;
}

// Draws a run of characters with the top of its cell at DC point (x, y), clipped to `clip`
// (surface pixels); returns the run's width.
int DrawRun(DeviceContext& dc, const Canvas& c, FontFace& font, int x, int y, const std::vector<Cell>& cells,
            const Rect& clip, int tabWidth, Rect& changed) {
  const int width = RunWidth(font, cells, 0, cells.size(), tabWidth);
  const int sx0 = x + c.originX, sy0 = y + c.originY;
  const bool mono = c.Mono();
  // The background goes down before the glyphs, since a later fill would wipe them out. It spans
  // the whole run, tabs included, which is why the width is measured up front.
  if (dc.state.bkMode == OPAQUE) {
    Rect cell = Rect{sx0, sy0, sx0 + width, sy0 + font.Height()}.Intersect(clip);
    c.surface->Fill(cell, PixelFor(dc.state.bkColor, mono));
    changed = changed.Union(cell);
  }
  const std::uint32_t ink = PixelFor(dc.state.textColor, mono);
  const int baseline = sy0 + font.Ascent();
  int pen = sx0;
  for (const Cell& cell : cells) {
    int advance;
    if (cell.ch == '\t' && tabWidth > 0) {
      // Same tab stops as RunWidth, counted from the run's start, so drawn and measured widths
      // agree: 25 pixels in with tabWidth 40, the tab advances 15.
      advance = ((pen - sx0) / tabWidth + 1) * tabWidth - (pen - sx0);
    } else {
      const Glyph& g = font.GlyphFor(cell.ch);
      advance = g.advance;
      for (int gy = 0; gy < g.height; ++gy) {
        int py = baseline - g.top + gy;
        for (int gx = 0; gx < g.width; ++gx) {
          int px = pen + g.left + gx;
          // One entry per pixel, row by row. Clear pixels are skipped, so without an opaque
          // background whatever lay beneath shows through.
          if (!g.bits[static_cast<std::size_t>(gy * g.width + gx)] || !clip.Contains(px, py)) continue;
          c.surface->Set(px, py, ink);
          changed = changed.Union(Rect{px, py, px + 1, py + 1});
        }
      }
    }
    if (cell.underline) {
      // One pixel high, and as wide as the character's advance rather than its inked part.
      Rect line = Rect{pen, baseline + 1, pen + advance, baseline + 2}.Intersect(clip);
      c.surface->Fill(line, ink);
      changed = changed.Union(line);
    }
    pen += advance;
  }
  return width;
}

// Takes the text as it stands: '&' and line breaks become ordinary cells, as TextOut needs.
std::vector<Cell> PlainCells(const char* text, int count) {
  std::vector<Cell> cells;
  for (int i = 0; i < count; ++i) cells.push_back(Cell{static_cast<unsigned char>(text[i]), false});
  return cells;
}

// Splits DrawText's text into lines of cells.
std::vector<std::vector<Cell>> LayOut(FontFace& font, const char* text, int count, UINT format, int width,
                                      int tabWidth) {
  // Prefixes and hard breaks first.
  std::vector<std::vector<Cell>> hard(1);
  const bool prefixes = !(format & DT_NOPREFIX), single = format & DT_SINGLELINE;
  bool underlineNext = false;
  for (int i = 0; i < count; ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if (prefixes && ch == '&') {
      // A doubled '&' yields one literal '&', while a single one vanishes and underlines the next
      // character: "A&&B" gives A&B, "&File" gives File with F underlined. A lone '&' at the end
      // of the text leaves nothing behind.
      if (i + 1 < count && text[i + 1] == '&') {
        hard.back().push_back(Cell{'&', underlineNext});
        underlineNext = false;
        ++i;
      } else {
        underlineNext = true;
      }
      continue;
    }
    if (!single && (ch == '\r' || ch == '\n')) {
      // CR LF counts as one break, while a lone CR or LF is a break too. Text that ends in a break
      // gets an empty last line, which adds to the height.
      if (ch == '\r' && i + 1 < count && text[i + 1] == '\n') ++i;
      hard.emplace_back();
      underlineNext = false;
      continue;
    }
    hard.back().push_back(Cell{ch, underlineNext});
    underlineNext = false;
  }
  if (!(format & DT_WORDBREAK) || single) return hard;

  // Word wrap: break at blanks; a word wider than the line stands alone on its line.
  std::vector<std::vector<Cell>> lines;
  for (const std::vector<Cell>& line : hard) {
    std::size_t start = 0;
    while (true) {
      // npos means that no word has been accepted on this line yet.
      std::size_t end = start, lastFit = std::string::npos;
      while (end < line.size()) {
        std::size_t wordEnd = end;
        while (wordEnd < line.size() && line[wordEnd].ch == ' ') ++wordEnd;
        while (wordEnd < line.size() && line[wordEnd].ch != ' ') ++wordEnd;
        // The first word is accepted whatever its width, so each pass moves forward and the loop
        // ends. At 5 pixels a character and width 50, "aaa bbb ccc" measures 35 up to bbb and 55
        // up to ccc, so the line ends after bbb.
        if (RunWidth(font, line, start, wordEnd, tabWidth) > width && lastFit != std::string::npos) break;
        lastFit = end = wordEnd;
      }
      lines.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(start),
                         line.begin() + static_cast<std::ptrdiff_t>(end));
      while (end < line.size() && line[end].ch == ' ') ++end;
      if (end >= line.size()) break;
      // The blanks at the break have been skipped, so the next line starts with a word.
      start = end;
    }
  }
  // Trailing blanks of a wrapped line do not count for alignment.
  for (std::vector<Cell>& l : lines)
    while (!l.empty() && l.back().ch == ' ' && !l.back().underline) l.pop_back();
  return lines;
}

} // namespace

} // namespace plat

using namespace plat;

// Needs an explicit count: a negative one fails here, whereas DrawText takes it to mean
// zero-terminated text. Null text passes only with count 0.
BOOL TextOut(HDC dc, short x, short y, LPCSTR text, short count) {
  TraceText("TextOut", {dc, x, y, count}, text, count);
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d || count < 0 || (!text && count > 0)) return FALSE;
  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return FALSE;
  Rect changed;
  DrawRun(*d, *c, d->CurrentFont(), x, y, PlainCells(text, count), c->clip, 0, changed);
  d->Damaged(changed);
  return TRUE;
}

DWORD GetTextExtent(HDC dc, LPCSTR text, short count) {
  TraceText("GetTextExtent", {dc, count}, text, count);
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return 0;
  FontFace& font = d->CurrentFont();
  int width = 0;
  for (int i = 0; text && i < count; ++i) width += font.Advance(static_cast<unsigned char>(text[i]));
  // Width in the low word, height in the high word. The cap keeps the width positive when a caller
  // reads it as a signed 16-bit value.
  return static_cast<DWORD>(MAKELONG(std::min(width, 0x7FFF), font.Height()));
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
  Trace("GetTextMetrics", {dc});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d || !metrics) return FALSE;
  FontFace& f = d->CurrentFont();
  metrics->tmHeight = static_cast<short>(f.Height());
  metrics->tmAscent = static_cast<short>(f.Ascent());
  metrics->tmDescent = static_cast<short>(f.Descent());
  metrics->tmInternalLeading = static_cast<short>(f.InternalLeading());
  // DrawText likewise steps from line to line by the font height alone.
  metrics->tmExternalLeading = 0;
  metrics->tmAveCharWidth = static_cast<short>(f.AveCharWidth());
  metrics->tmMaxCharWidth = static_cast<short>(f.MaxCharWidth());
  return TRUE;
}

short DrawText(HDC dc, LPCSTR text, short count, LPRECT rect, UINT format) {
  // A negative count means zero-terminated text. The length is settled before tracing, so null
  // text is traced with length 0.
  const int n = !text ? 0 : count < 0 ? static_cast<int>(std::strlen(text)) : count;
  TraceText("DrawText", {dc, count, format}, text, n);
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d || !rect || !text) return 0;
  if (n == 0) {
    if (format & DT_CALCRECT) rect->right = rect->left, rect->bottom = rect->top;
    return 0;
  }
  FontFace& font = d->CurrentFont();
  // Tab stops stand 8 average characters apart, such as 48 pixels for an average of 6. Zero makes
  // tabs ordinary characters.
  const int tabWidth = (format & DT_EXPANDTABS) ? 8 * font.AveCharWidth() : 0;
  const int width = rect->right - rect->left;
  std::vector<std::vector<Cell>> lines = LayOut(font, text, n, format, width, tabWidth);
  const int lineHeight = font.Height();
  const int height = lineHeight * static_cast<int>(lines.size());

  // Measuring returns before a canvas is asked for, so nothing is drawn. The left and top edges
  // stay put, and the right edge follows the widest line, which may lie beyond the original one
  // when a word is too wide to wrap.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const auto& l : lines) widest = std::max(widest, RunWidth(font, l, 0, l.size(), tabWidth));
    rect->right = static_cast<short>(rect->left + widest);
    rect->bottom = static_cast<short>(rect->top + height);
    return static_cast<short>(height);
  }

  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return 0;
  Rect clip = c->clip;
  // The rectangle is in DC coordinates and the clip in surface pixels, hence the conversion.
  // DT_NOCLIP lifts only the rectangle's limit; the canvas's own clip still applies.
  if (!(format & DT_NOCLIP)) clip = clip.Intersect(ToSurface(*c, rect->left, rect->top, rect->right, rect->bottom));
  int y = rect->top;
  // Vertical placement applies to single-line text only. For DT_VCENTER, a 13-pixel line in a
  // 20-pixel rectangle starts 3 pixels down.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else if (format & DT_BOTTOM)
      y = rect->bottom - lineHeight;
  }
  Rect changed;
  for (const auto& l : lines) {
    int w = RunWidth(font, l, 0, l.size(), tabWidth);
    int x = rect->left;
    // Each line is aligned by its own width, and DT_CENTER wins when DT_RIGHT is set too. In a
    // rectangle 100 wide, a centred line of 31 starts 34 pixels in.
    if (format & DT_CENTER)
      x = rect->left + (width - w) / 2;
    else if (format & DT_RIGHT)
      x = rect->right - w;
    DrawRun(*d, *c, font, x, y, l, clip, tabWidth, changed);
    y += lineHeight;
  }
  // DrawRun adds to the same rectangle for each line, so the damage is reported once for the whole
  // text.
  d->Damaged(changed);
  // With vertical placement the result reaches from the rectangle's top to the text's bottom.
  return static_cast<short>(y - rect->top);
}
