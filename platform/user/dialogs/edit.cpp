/*
 * Implements a single-line text field driven wholly by window messages. Handle turns keys,
 * characters, mouse and edit messages into steps on buffer_, which holds the text, caret and
 * anchor, while the drawing and measuring code here turns that into pixels. Typed and pasted text
 * goes through InsertText, which applies case, length and width rules before Changed tells the
 * parent. Edits merely invalidate the window, and Paint later settles scroll_ and draws. Copied
 * text lives in the state shared by the edit controls, so it can be pasted into another field.
 */
#include "platform/user/dialogs/edit.h"

#include <algorithm>
#include <cstring>

#include "platform/core/refuse.h"
#include "platform/user/dialogs/dialog.h"
#include "platform/user/dialogs/dialogs_state.h"
#include "platform/user/dialogs/look.h"
#include "platform/user/dialogs/system_classes.h"

namespace plat::dialogs {

namespace {

WindowTable<EditControl>& Edits() { return Dialogs().edits; }
std::string& CopiedText() { return Dialogs().copiedText; }

constexpr int kMargin = 2; // from the field's edge to the text

// Selects the control's font into a DC for a scope.
class FontIn {
public:
  FontIn(HDC dc, HFONT font) : dc_(dc) { old_ = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT)); }
  ~FontIn() {
    if (old_) SelectObject(dc_, old_);
  }
  FontIn(const FontIn&) = delete;
  FontIn& operator=(const FontIn&) = delete;

private:
  HDC dc_;
  HGDIOBJ old_ = 0;
};

// A window DC with the control's font for a scope.
class MeasureDC {
public:
  MeasureDC(HWND window, HFONT font) : window_(window), dc_(GetDC(window)) {
    if (dc_) old_ = SelectObject(dc_, font ? font : GetStockObject(SYSTEM_FONT));
  }
  // The old font goes back in before the DC is released, so the control's font is not left
  // selected in it.
  ~MeasureDC() {
    if (!dc_) return;
    if (old_) SelectObject(dc_, old_);
    ReleaseDC(window_, dc_);
  }
  MeasureDC(const MeasureDC&) = delete;
  MeasureDC& operator=(const MeasureDC&) = delete;
  HDC dc() const { return dc_; }

private:
  HWND window_;
  HDC dc_;
  HGDIOBJ old_ = 0;
};

// GetKeyState sets the high bit while a key is down, which makes the signed result negative.
bool Shift() { return GetKeyState(VK_SHIFT) < 0; }
bool Control() { return GetKeyState(VK_CONTROL) < 0; }

} // namespace

bool EditControl::StyleSupported(LONG style) {
  if (style & ES_MULTILINE) {
    Refuse("CreateWindow", "edit style (multi-line)", ES_MULTILINE);
    return false;
  }
  return true;
}

// The masked text has exactly as many characters as the real one, so caret, selection and scroll
// positions index either without conversion.
std::string EditControl::Shown() const { return mask_ ? std::string(buffer_.Length(), mask_) : buffer_.Text(); }

bool EditControl::OwnBorder() const {
  if (!(StyleOf(window_) & WS_BORDER)) return false;
  RECT w, c;
  GetWindowRect(window_, &w);
  GetClientRect(window_, &c);
  // The window manager drew no frame around the client area: the field draws its own.
  return (w.right - w.left) == (c.right - c.left) && (w.bottom - w.top) == (c.bottom - c.top);
}

// The border takes one pixel on each side and the margin two more at left and right. A bordered
// client area of 100 by 20 gives left 3, top 1, right 97, bottom 19. A field too small for its
// insets yields an empty area, not an inverted one.
RECT EditControl::TextArea() const {
  RECT c;
  GetClientRect(window_, &c);
  const int inset = (OwnBorder() ? 1 : 0) + kMargin;
  RECT a{static_cast<short>(c.left + inset), static_cast<short>(c.top + (OwnBorder() ? 1 : 0)),
         static_cast<short>(c.right - inset), static_cast<short>(c.bottom - (OwnBorder() ? 1 : 0))};
  if (a.right < a.left) a.right = a.left;
  if (a.bottom < a.top) a.bottom = a.top;
  return a;
}

int EditControl::Width(HDC dc, std::size_t from, std::size_t to) const {
  if (to <= from || !dc) return 0;
  std::string shown = Shown();
  to = std::min(to, shown.size());
  if (to <= from) return 0;
  // GetTextExtent packs the width in the low word and the height in the high word.
  return LOWORD(GetTextExtent(dc, shown.c_str() + from, static_cast<short>(to - from)));
}

bool EditControl::Fits(HDC dc, const EditBuffer& candidate) const {
  if (StyleOf(window_) & ES_AUTOHSCROLL) return true;
  // With no DC nothing can be measured, so the width does not restrict the text.
  if (!dc) return true;
  std::string shown = mask_ ? std::string(candidate.Length(), mask_) : candidate.Text();
  RECT a = TextArea();
  int w = shown.empty() ? 0 : LOWORD(GetTextExtent(dc, shown.c_str(), static_cast<short>(shown.size())));
  return w <= (a.right - a.left) - 1; // one pixel left for the caret
}

// Needs the control's font already selected in dc. With 8-pixel characters, room for 40 pixels and
// the caret at the end of 10 characters, scroll_ rises from 0 to 5. If the text then shrinks to 6
// characters, the second loop brings scroll_ back to 1, where the remaining five fill the room.
void EditControl::KeepCaretInView(HDC dc) {
  const std::size_t caret = buffer_.Caret();
  // The text may have become shorter since the last paint, so scroll_ is brought back within it
  // before anything is measured.
  scroll_ = std::min(scroll_, buffer_.Length());
  if (caret < scroll_) scroll_ = caret;
  RECT a = TextArea();
  const int room = (a.right - a.left) - 1;
  while (scroll_ < caret && Width(dc, scroll_, caret) > room) ++scroll_;
  // Show as much text as fits: scroll back when there is room on the right.
  while (scroll_ > 0 && Width(dc, scroll_ - 1, buffer_.Length()) <= room) --scroll_;
}

// Finds the character boundary nearest to x, counting from the first shown character. With 8-pixel
// characters, an offset of 11 lies between 8 and 16 and gives boundary 1, while 12 is a tie and
// goes right to 2. Left of the text the answer is scroll_, and beyond its end it is the text
// length.
std::size_t EditControl::PositionAt(int x) {
  MeasureDC m(window_, font_);
  RECT a = TextArea();
  const int rel = x - a.left;
  std::size_t best = scroll_;
  for (std::size_t i = scroll_; i <= buffer_.Length(); ++i) {
    int w = Width(m.dc(), scroll_, i);
    if (w > rel) {
      int prev = Width(m.dc(), scroll_, i - (i > scroll_ ? 1 : 0));
      return (rel - prev < w - rel && i > scroll_) ? i - 1 : i;
    }
    best = i;
  }
  return best;
}

// No background erase is requested because Paint fills the whole client area itself.
void EditControl::Redraw() { InvalidateRect(window_, nullptr, FALSE); }

// Call this after buffer_ has been updated: the parent is notified from here and may read the text
// back at once.
void EditControl::Changed() {
  Redraw();
  NotifyParent(window_, EN_UPDATE);
  NotifyParent(window_, EN_CHANGE);
}

void EditControl::InsertText(std::string_view text) {
  std::string typed(text);
  const LONG style = StyleOf(window_);
  for (char& ch : typed) {
    unsigned char u = static_cast<unsigned char>(ch);
    // Only ASCII letters change case, by their fixed distance of 0x20: 'a' 0x61 becomes 'A' 0x41.
    // Bytes above 0x7F stay as they are.
    if (style & ES_UPPERCASE) {
      if (u >= 'a' && u <= 'z') ch = static_cast<char>(u - 0x20);
    } else if (style & ES_LOWERCASE) {
      if (u >= 'A' && u <= 'Z') ch = static_cast<char>(u + 0x20);
    }
  }
  MeasureDC m(window_, font_);
  // Works on a copy, so buffer_ stays untouched until a fitting result is found. Each retry starts
  // again from buffer_ with one character less: if two of "abcd" fit, it tries 4, 3, then 2.
  EditBuffer candidate = buffer_;
  std::size_t n = candidate.Insert(typed);
  while (n > 0 && !Fits(m.dc(), candidate)) {
    candidate = buffer_;
    n = candidate.Insert(std::string_view(typed).substr(0, n - 1));
  }
  // Typing the same character over a selected one moves the caret but leaves the text equal, so
  // buffer_ is updated without notifying the parent of a change.
  const bool changed = candidate.Text() != buffer_.Text();
  if (changed || candidate.Caret() != buffer_.Caret() || candidate.Anchor() != buffer_.Anchor()) buffer_ = candidate;
  if (changed) Changed();
  // Reached both when the length limit and when the width cut the text short. Whatever did fit has
  // already been stored and announced.
  if (n < typed.size()) {
    MessageBeep(0);
    NotifyParent(window_, EN_MAXTEXT);
  }
}

// Without a selection the earlier copied text is kept, not cleared.
void EditControl::Copy() const {
  if (mask_ || !buffer_.HasSelection()) return; // a password gives nothing away
  CopiedText() = buffer_.Selected();
}

void EditControl::Cut() {
  if (mask_ || !buffer_.HasSelection()) return;
  Copy();
  buffer_.DeleteSelection();
  Changed();
}

void EditControl::Paste() {
  std::string text = CopiedText();
  // One line only: a pasted text stops at its first line end.
  text = text.substr(0, text.find_first_of("\r\n"));
  if (!text.empty()) InsertText(text);
}

void EditControl::Paint(HDC dc) {
  RECT c;
  GetClientRect(window_, &c);
  look::Fill(dc, c, look::kWindow);
  if (OwnBorder()) look::Frame(dc, c, look::kText);
  RECT a = TextArea();
  FontIn f(dc, font_);
  // Must follow the font selection above, since it measures with this DC, and precede the drawing,
  // which starts at scroll_.
  KeepCaretInView(dc);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  const int th = tm.tmHeight > 0 ? tm.tmHeight : 13;
  // Centres the line vertically: 16-pixel text in an area 18 high starts one pixel down. Text
  // taller than the area starts at its top.
  const int y = a.top + std::max(0, ((a.bottom - a.top) - th) / 2);
  // Saved after the font was selected, so RestoreDC undoes the clipping, colour and background
  // mode but keeps the font until f goes out of scope.
  short saved = SaveDC(dc);
  IntersectClipRect(dc, a.left, a.top, a.right, a.bottom);
  std::string shown = Shown();
  if (scroll_ < shown.size()) {
    SetTextColor(dc, StyleEnabled(window_) ? look::kText : look::kGrayText);
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, a.left, static_cast<short>(y), shown.c_str() + scroll_, static_cast<short>(shown.size() - scroll_));
  }
  if (focused_) {
    // Inversion works on pixels already there, so it comes after the text. A selection scrolled
    // partly out starts at the first shown character: with scroll_ 3, a selection from 1 to 5
    // inverts 3 to 5.
    if (buffer_.HasSelection() && buffer_.SelEnd() > scroll_) {
      const int x0 = a.left + Width(dc, scroll_, std::max(buffer_.SelStart(), scroll_));
      const int x1 = a.left + Width(dc, scroll_, buffer_.SelEnd());
      RECT sel{static_cast<short>(x0), static_cast<short>(y), static_cast<short>(std::min<int>(x1, a.right)),
               static_cast<short>(std::min<int>(y + th, a.bottom))};
      InvertRect(dc, &sel);
    }
    const int cx = a.left + Width(dc, scroll_, buffer_.Caret());
    RECT caret{static_cast<short>(cx), static_cast<short>(y), static_cast<short>(cx + 1),
               static_cast<short>(std::min<int>(y + th, a.bottom))};
    InvertRect(dc, &caret);
  }
  RestoreDC(dc, saved);
}

LRESULT EditControl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_CREATE: {
    const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
    if (cs && cs->lpszName) buffer_.SetText(cs->lpszName);
    if (StyleOf(window_) & ES_PASSWORD) mask_ = '*';
    return 0;
  }
  // Asks the dialog code for characters and arrow keys, and says that EM_SETSEL is understood. Tab
  // is not claimed, so it stays available for moving between controls.
  case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  case WM_SETFONT:
    font_ = static_cast<HFONT>(wParam);
    if (lParam) Redraw();
    return 0;
  case WM_GETFONT: return font_;
  case WM_SETTEXT:
    buffer_.SetText(lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
    scroll_ = 0;
    Changed();
    return TRUE;
  case WM_GETTEXT: {
    char* out = reinterpret_cast<char*>(lParam);
    if (!out || wParam == 0) return 0;
    // wParam counts the terminating zero: a 5-byte buffer receives 4 characters and the zero, and
    // 4 is returned. The check for 0 above keeps the subtraction from wrapping.
    std::size_t n = std::min<std::size_t>(buffer_.Length(), wParam - 1u);
    std::memcpy(out, buffer_.Text().data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
  }
  case WM_GETTEXTLENGTH: return static_cast<LRESULT>(buffer_.Length());
  case WM_ENABLE: Redraw(); return 0;
  case WM_ERASEBKGND: return 1; // painted whole in WM_PAINT
  case WM_PAINT: return look::PaintWindow(window_, [this](HDC dc) { Paint(dc); });
  case WM_SETFOCUS:
    focused_ = true;
    Redraw();
    NoteControlFocus(window_);
    NotifyParent(window_, EN_SETFOCUS);
    return 0;
  case WM_KILLFOCUS:
    focused_ = false;
    // Losing the focus in mid-drag ends the drag, otherwise the mouse would stay captured.
    if (dragging_) {
      dragging_ = false;
      ReleaseCapture();
    }
    Redraw();
    NotifyParent(window_, EN_KILLFOCUS);
    return 0;
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK: {
    if (GetFocus() != window_) SetFocus(window_);
    // The coordinate is signed because, during capture, the mouse can be left of the window:
    // 0xFFFB means -5. Without Shift the anchor moves along, ready for the drag to extend from it.
    buffer_.MoveTo(PositionAt(static_cast<short>(LOWORD(lParam))), (wParam & MK_SHIFT) != 0);
    dragging_ = true;
    SetCapture(window_);
    Redraw();
    return 0;
  }
  case WM_MOUSEMOVE:
    if (dragging_) {
      buffer_.MoveTo(PositionAt(static_cast<short>(LOWORD(lParam))), true);
      Redraw();
    }
    return 0;
  case WM_LBUTTONUP:
    if (dragging_) {
      dragging_ = false;
      ReleaseCapture();
    }
    return 0;
  case WM_KEYDOWN:
    switch (wParam) {
    case VK_LEFT: buffer_.Left(Shift()); break;
    case VK_RIGHT: buffer_.Right(Shift()); break;
    case VK_HOME: buffer_.MoveTo(0, Shift()); break;
    case VK_END: buffer_.MoveTo(buffer_.Length(), Shift()); break;
    case VK_DELETE:
      if (Shift()) {
        Cut();
      } else if (buffer_.Delete()) {
        Changed();
      }
      break;
    case VK_INSERT:
      if (Control())
        Copy();
      else if (Shift())
        Paste();
      break;
    // Other keys go to the default procedure and skip the redraw below.
    default: return DefWindowProc(window_, message, wParam, lParam);
    }
    Redraw();
    return 0;
  case WM_CHAR: {
    const unsigned char ch = static_cast<unsigned char>(wParam);
    switch (ch) {
    case 0x08:
      if (buffer_.Backspace()) Changed();
      return 0;
    case 0x03: Copy(); return 0;  // Ctrl+C
    case 0x18: Cut(); return 0;   // Ctrl+X
    case 0x16: Paste(); return 0; // Ctrl+V
    default: break;
    }
    // Remaining control codes, such as Tab 0x09 and Enter 0x0D, are swallowed without a beep;
    // bytes from 0x80 up count as text.
    if (ch < 0x20 || ch == 0x7F) return 0;
    char one = static_cast<char>(ch);
    InsertText(std::string_view(&one, 1));
    return 0;
  }
  case WM_CUT: Cut(); return 0;
  case WM_COPY: Copy(); return 0;
  case WM_PASTE: Paste(); return 0;
  case WM_CLEAR:
    if (buffer_.DeleteSelection()) Changed();
    return 0;
  case EM_GETSEL: return MAKELONG(buffer_.SelStart(), buffer_.SelEnd());
  case EM_SETSEL: {
    // Read as signed words so that -1 can be recognised: start 0 with end -1 selects the whole
    // text, while start -1 drops the selection and leaves the caret in place.
    const short start = static_cast<short>(LOWORD(lParam)), end = static_cast<short>(HIWORD(lParam));
    if (start == -1) {
      buffer_.MoveTo(buffer_.Caret(), false); // no selection
    } else {
      buffer_.Select(start < 0 ? 0 : static_cast<std::size_t>(start),
                     end < 0 ? buffer_.Length() : static_cast<std::size_t>(end));
    }
    Redraw();
    return 0;
  }
  // A limit of 0 asks for the largest one, here 0x7FFE, or 32766 characters.
  case EM_LIMITTEXT: buffer_.SetLimit(wParam ? wParam : 0x7FFE); return 0;
  case EM_SETPASSWORDCHAR:
    mask_ = static_cast<char>(wParam);
    Redraw();
    return 0;
  default: break;
  }
  return DefWindowProc(window_, message, wParam, lParam);
}

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Edits().Dispatch(window, message, wParam, lParam);
}

} // namespace plat::dialogs
