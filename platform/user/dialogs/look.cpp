/*
 * Draws and measures for the controls without leaving the DC's font, colour or background mode
 * changed. Text, MeasureText and Metrics each hold a FontScope, which selects a font and puts the
 * old one back on exit. Frame is built from Fill, while WindowText does no drawing and asks the
 * window by message.
 */
#include "platform/user/dialogs/look.h"

#include <algorithm>
#include <vector>

namespace plat::dialogs::look {

void Fill(HDC dc, const RECT& rect, COLORREF color) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  HBRUSH brush = CreateSolidBrush(color);
  if (!brush) return;
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  RECT r{static_cast<short>(left), static_cast<short>(top), static_cast<short>(right), static_cast<short>(bottom)};
  Fill(dc, r, color);
}

void Frame(HDC dc, const RECT& r, COLORREF color, int thickness) {
  for (int i = 0; i < thickness; ++i) {
    int l = r.left + i, t = r.top + i, rt = r.right - i, b = r.bottom - i;
    // Each ring lies one pixel further in, and the loop stops when none fits: a 3 by 3 rectangle
    // gets two rings even at thickness 5.
    if (rt <= l || b <= t) return;
    Fill(dc, l, t, rt, t + 1, color);
    Fill(dc, l, b - 1, rt, b, color);
    Fill(dc, l, t, l + 1, b, color);
    Fill(dc, rt - 1, t, rt, b, color);
  }
}

namespace {

// Selects `font` (or the system font) for the lifetime of the object.
class FontScope {
public:
  FontScope(HDC dc, HFONT font) : dc_(dc) {
    HFONT use = font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    old_ = SelectObject(dc, use);
  }
  ~FontScope() {
    // The owner may delete its font later, which requires that it is no longer selected into a DC.
    if (old_) SelectObject(dc_, old_);
  }
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

private:
  HDC dc_;
  HGDIOBJ old_ = 0;
};

} // namespace

short Text(HDC dc, HFONT font, COLORREF color, LPCSTR text, RECT rect, UINT format) {
  FontScope scope(dc, font);
  COLORREF oldColor = SetTextColor(dc, color);
  short oldMode = SetBkMode(dc, TRANSPARENT);
  short h = DrawText(dc, text, -1, &rect, format);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColor);
  return h;
}

RECT MeasureText(HDC dc, HFONT font, LPCSTR text, RECT rect, UINT format) {
  FontScope scope(dc, font);
  // DT_CALCRECT draws nothing and writes the size into rect, which is this function's own copy.
  DrawText(dc, text, -1, &rect, format | DT_CALCRECT);
  return rect;
}

TEXTMETRIC Metrics(HDC dc, HFONT font) {
  FontScope scope(dc, font);
  TEXTMETRIC tm{};
  if (!GetTextMetrics(dc, &tm)) {
    tm.tmHeight = 13;
    tm.tmAveCharWidth = 6;
  }
  return tm;
}

std::string WindowText(HWND window) {
  LRESULT n = SendMessage(window, WM_GETTEXTLENGTH, 0, 0);
  if (n <= 0) return {};
  // With the terminator the buffer is then at most 0x7FFF bytes, which fits a signed 16-bit count.
  if (n > 0x7FFE) n = 0x7FFE;
  std::vector<char> buffer(static_cast<std::size_t>(n) + 1, '\0');
  LRESULT got = SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(buffer.size()),
                            reinterpret_cast<LPARAM>(buffer.data()));
  if (got < 0) got = 0;
  // Trusts the window's count only up to the buffer's size less the terminator.
  return std::string(buffer.data(), std::min(static_cast<std::size_t>(got), buffer.size() - 1));
}

} // namespace plat::dialogs::look
