// The classic look of the platform's controls: the colours, and small drawing helpers over a DC
// that the controls share (filled and framed rectangles as exact pixel runs, text in a colour).
#pragma once

#include <string>

#include "platform/win16.h"

namespace plat::dialogs::look {

inline constexpr COLORREF kWindow = RGB(255, 255, 255); // dialog client area, fields, labels
inline constexpr COLORREF kText = RGB(0, 0, 0);         // text and frames
inline constexpr COLORREF kFace = RGB(192, 192, 192);   // push-button face
inline constexpr COLORREF kShadow = RGB(128, 128, 128); // push-button shadow
inline constexpr COLORREF kHighlight = RGB(255, 255, 255);
inline constexpr COLORREF kGrayText = RGB(128, 128, 128); // disabled controls

// WM_PAINT of a control that paints its whole window: paint(dc) between BeginPaint and EndPaint.
template <class F>
LRESULT PaintWindow(HWND window, F&& paint) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc) paint(dc);
  EndPaint(window, &ps);
  return 0;
}

void Fill(HDC dc, const RECT& rect, COLORREF color);
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF color);
// A frame `thickness` pixels wide just inside `rect`.
void Frame(HDC dc, const RECT& rect, COLORREF color, int thickness = 1);

// Draws `text` with DrawText in `font` (none: the system font) and `color`, transparent, inside
// `rect` with the DrawText `format`. Returns DrawText's result (the text's height).
short Text(HDC dc, HFONT font, COLORREF color, LPCSTR text, RECT rect, UINT format);
// Measures `text` as DrawText would draw it with `format` inside `rect` (DT_CALCRECT).
RECT MeasureText(HDC dc, HFONT font, LPCSTR text, RECT rect, UINT format);
// The font's text height and average character width (system font when `font` is none).
TEXTMETRIC Metrics(HDC dc, HFONT font);

// The window's text as a std::string.
std::string WindowText(HWND window);

} // namespace plat::dialogs::look
