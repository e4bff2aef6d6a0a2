/*
 * Runs and draws push buttons, check boxes, radio buttons and group boxes. ButtonProc hands each
 * message to the Button kept for that window, and Handle turns mouse and key input into the
 * pressed, focused and checked state, from which the next WM_PAINT draws. A mouse release inside,
 * the release of Space and ClickButton all end in Click, which updates an automatic button's check
 * before the parent hears of it. The kind of button is not stored but read from the window style
 * each time, so a change by BM_SETSTYLE counts from the next message on.
 */
#include "platform/user/dialogs/button.h"

#include <algorithm>
#include <string>

#include "platform/core/refuse.h"
#include "platform/user/dialogs/controls.h"
#include "platform/user/dialogs/dialog.h"
#include "platform/user/dialogs/dialogs_state.h"
#include "platform/user/dialogs/look.h"
#include "platform/user/dialogs/system_classes.h"

namespace plat::dialogs {

namespace {

WindowTable<Button>& Buttons() { return Dialogs().buttons; }

constexpr int kBoxSize = 13;   // the check box square
constexpr int kRadioSize = 12; // the radio button circle
constexpr int kTextGap = 4;    // from the box to the text

// The radio button's circle, row by row: 'X' outline, '.' inside, ' ' outside.
constexpr const char* kRadioRows[kRadioSize] = {
    "    XXXX    ", "  XX....XX  ", " X........X ", " X........X ", "X..........X", "X..........X",
    "X..........X", "X..........X", " X........X ", " X........X ", "  XX....XX  ", "    XXXX    ",
};

RECT Rect(int l, int t, int r, int b) {
  return RECT{static_cast<short>(l), static_cast<short>(t), static_cast<short>(r), static_cast<short>(b)};
}

// The coordinates are signed: with the mouse captured the pointer can be left of or above the
// window, and 0xFFFF must then mean -1, not 65535. PtInRect leaves out the right and bottom edges.
bool PointInClient(HWND window, LPARAM lParam) {
  RECT r;
  GetClientRect(window, &r);
  POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  return PtInRect(&r, p) != 0;
}

} // namespace

bool Button::StyleSupported(LONG style) {
  // The low four bits hold the kind of button; the bits above are flags such as BS_LEFTTEXT and
  // don't matter here.
  switch (style & 0x0F) {
  case BS_PUSHBUTTON:
  case BS_DEFPUSHBUTTON:
  case BS_CHECKBOX:
  case BS_AUTOCHECKBOX:
  case BS_RADIOBUTTON:
  case BS_3STATE:
  case BS_AUTO3STATE:
  case BS_GROUPBOX:
  case BS_AUTORADIOBUTTON: return true;
  default: Refuse("CreateWindow", "button style", style & 0x0F); return false;
  }
}

int Button::Type() const { return static_cast<int>(StyleOf(window_) & 0x0F); }
bool Button::IsPush() const { return Type() == BS_PUSHBUTTON || Type() == BS_DEFPUSHBUTTON; }
bool Button::IsCheck() const {
  int t = Type();
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool Button::IsRadio() const { return Type() == BS_RADIOBUTTON || Type() == BS_AUTORADIOBUTTON; }

void Button::Redraw() { InvalidateRect(window_, nullptr, FALSE); }

void Button::SetPushed(bool pushed) {
  if (pushed_ == pushed) return;
  pushed_ = pushed;
  Redraw();
}

// Clears the other radio buttons of the group. A group runs from a control with WS_GROUP up to the
// next one that has it. With A (WS_GROUP), B, C and D (WS_GROUP), a click on C walks back to A,
// then visits A, B and C and stops at D.
void Button::UncheckGroupSiblings() {
  HWND parent = GetParent(window_);
  if (!parent) return;
  HWND first = window_;
  // Back to the control that starts the group, then forward over the group.
  for (HWND c = window_; c; c = GetWindow(c, GW_HWNDPREV)) {
    first = c;
    if (StyleOf(c) & WS_GROUP) break;
  }
  for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
    // The first control normally carries WS_GROUP itself and must not end the walk before it
    // begins.
    if (c != first && (StyleOf(c) & WS_GROUP)) break;
    // Radio buttons are known by their dialog code, not their class, so check boxes and texts
    // within the group are left alone. BM_SETCHECK sends no BN_CLICKED, so the parent hears only
    // of the clicked button.
    if (c != window_ && (DialogCodeOf(c) & DLGC_RADIOBUTTON)) SendMessage(c, BM_SETCHECK, 0, 0);
  }
}

void Button::Click() {
  switch (Type()) {
  case BS_AUTOCHECKBOX:
    check_ = check_ ? 0 : 1;
    Redraw();
    break;
  case BS_AUTO3STATE:
    // Goes round from 0 (unchecked) to 1 (checked) to 2 (the third state) and back to 0.
    check_ = (check_ + 1) % 3;
    Redraw();
    break;
  case BS_AUTORADIOBUTTON:
    if (!check_) {
      check_ = 1;
      Redraw();
    }
    // Done even when this button was already checked, since the program may have checked another
    // one of the group by message.
    UncheckGroupSiblings();
    break;
  case BS_GROUPBOX: return;
  // The kinds that aren't automatic keep their check; the parent sets it with BM_SETCHECK when it
  // gets the click.
  default: break;
  }
  // Must stay last: the parent's handler may destroy the window, so no member is touched after it.
  NotifyParent(window_, BN_CLICKED);
}

void Button::PaintPush(HDC dc, const RECT& c, bool isDefault, bool enabled) {
  const int w = c.right, h = c.bottom;
  look::Fill(dc, c, look::kFace);
  // The black outline with its corners rounded off; the default button's is two pixels.
  const int border = isDefault ? 2 : 1;
  look::Frame(dc, c, look::kText, border);
  // The corner pixels take the window colour, which is also the dialog's default background, so
  // the outline looks rounded.
  const POINT corners[] = {{0, 0},
                           {static_cast<short>(w - 1), 0},
                           {0, static_cast<short>(h - 1)},
                           {static_cast<short>(w - 1), static_cast<short>(h - 1)}};
  for (const POINT& p : corners) look::Fill(dc, p.x, p.y, p.x + 1, p.y + 1, look::kWindow);
  RECT in = Rect(border, border, w - border, h - border);
  int shift = 0;
  if (pushed_) {
    // Sunk: a shadow line along the top and left, the text moved down and right.
    look::Fill(dc, in.left, in.top, in.right, in.top + 1, look::kShadow);
    look::Fill(dc, in.left, in.top, in.left + 1, in.bottom, look::kShadow);
    shift = 1;
  } else {
    look::Fill(dc, in.left, in.top, in.right - 1, in.top + 1, look::kHighlight);
    look::Fill(dc, in.left, in.top, in.left + 1, in.bottom - 1, look::kHighlight);
    // The raised shadow is two pixels wide. It starts one pixel in from the left and from the top,
    // so the highlight keeps those corners.
    look::Fill(dc, in.left + 1, in.bottom - 2, in.right, in.bottom, look::kShadow);
    look::Fill(dc, in.right - 2, in.top + 1, in.right, in.bottom, look::kShadow);
  }
  std::string text = look::WindowText(window_);
  RECT size = look::MeasureText(dc, font_, text.c_str(), Rect(0, 0, w, h), DT_SINGLELINE);
  const int tw = size.right - size.left, th = size.bottom - size.top;
  // Centres the text within the border. In a button 50 wide with a border of 1, the inside runs
  // from 1 to 49, so a text 20 wide starts at 1 + 14 = 15, or at 16 while pressed. The measured
  // box is used instead of DT_CENTER because the focus rectangle needs it too.
  const int tx = in.left + (in.right - in.left - tw) / 2 + shift;
  const int ty = in.top + (in.bottom - in.top - th) / 2 + shift;
  look::Text(dc, font_, enabled ? look::kText : look::kGrayText, text.c_str(), Rect(tx, ty, tx + tw, ty + th),
             DT_SINGLELINE | DT_NOCLIP);
  if (focused_) {
    RECT f = Rect(tx - 2, ty - 1, tx + tw + 2, ty + th + 1);
    // Kept inside the border: a long text would otherwise push the focus rectangle over the
    // outline.
    IntersectRect(&f, &f, &in);
    if (!IsRectEmpty(&f)) DrawFocusRect(dc, &f);
  }
}

void Button::PaintCheck(HDC dc, const RECT& c, bool enabled) {
  const int w = c.right, h = c.bottom;
  look::Fill(dc, c, look::kWindow);
  const bool leftText = (StyleOf(window_) & BS_LEFTTEXT) != 0;
  const bool radio = IsRadio();
  const int box = radio ? kRadioSize : kBoxSize;
  const int bx = leftText ? w - box : 0, by = (h - box) / 2;
  if (radio) {
    for (int row = 0; row < kRadioSize; ++row)
      for (int col = 0; col < kRadioSize; ++col) {
        char k = kRadioRows[row][col];
        if (k == 'X') look::Fill(dc, bx + col, by + row, bx + col + 1, by + row + 1, look::kText);
        // The inside is filled only while pressed; otherwise the window colour laid down at the
        // start shows through.
        if (k == '.' && pushed_) look::Fill(dc, bx + col, by + row, bx + col + 1, by + row + 1, look::kFace);
      }
    // The dot is 4 x 4 pixels, in columns and rows 4 to 7 of the 12, which leaves four free on
    // each side.
    if (check_) look::Fill(dc, bx + 4, by + 4, bx + 8, by + 8, look::kText);
  } else {
    RECT square = Rect(bx, by, bx + box, by + box);
    look::Frame(dc, square, look::kText, pushed_ ? 2 : 1);
    // The third state fills the square with the face colour. The inset of 2 leaves room for the
    // heavier frame of a pressed box.
    if (check_ == 2) {
      look::Fill(dc, bx + 2, by + 2, bx + box - 2, by + box - 2, look::kFace);
    } else if (check_) {
      // Draws both diagonals of the X, row by row and clear of the outline. With a box of 13, i
      // runs from 1 to 11 and the second stroke is at column 12 - i, so the two meet at 6.
      for (int i = 1; i < box - 1; ++i) {
        look::Fill(dc, bx + i, by + i, bx + i + 1, by + i + 1, look::kText);
        look::Fill(dc, bx + box - 1 - i, by + i, bx + box - i, by + i + 1, look::kText);
      }
    }
  }
  std::string text = look::WindowText(window_);
  const int textLeft = leftText ? 0 : box + kTextGap;
  const int textRight = leftText ? w - box - kTextGap : w;
  RECT size = look::MeasureText(dc, font_, text.c_str(), Rect(0, 0, w, h), DT_SINGLELINE);
  // Cuts the text to the room beside the box: in a client area 80 wide with a check box on the
  // left, it starts at 17 and has at most 63 pixels.
  const int tw = std::min<int>(size.right - size.left, textRight - textLeft), th = size.bottom - size.top;
  const int ty = (h - th) / 2;
  RECT where = Rect(textLeft, ty, textLeft + tw, ty + th);
  look::Text(dc, font_, enabled ? look::kText : look::kGrayText, text.c_str(), where, DT_SINGLELINE);
  if (focused_ && !text.empty()) {
    RECT f = Rect(textLeft - 1, ty - 1, textLeft + tw + 1, ty + th + 1);
    RECT clip = Rect(0, 0, w, h);
    // The rectangle reaches one pixel beyond the text, which with BS_LEFTTEXT starts at 0, so its
    // left side would fall at -1.
    IntersectRect(&f, &f, &clip);
    DrawFocusRect(dc, &f);
  }
}

void Button::PaintGroup(HDC dc, const RECT& c, bool enabled) {
  std::string text = look::WindowText(window_);
  TEXTMETRIC tm = look::Metrics(dc, font_);
  const int th = tm.tmHeight;
  // The frame's top line runs through the middle of the title: with a text height of 16 it lies at
  // 8.
  RECT frame = Rect(0, th / 2, c.right, c.bottom);
  look::Frame(dc, frame, look::kText);
  if (text.empty()) return;
  RECT size = look::MeasureText(dc, font_, text.c_str(), Rect(0, 0, c.right, c.bottom), DT_SINGLELINE);
  // The title starts 8 pixels in and leaves 8 free on the right, so a box 100 wide gives it at
  // most 84.
  const int tx = 8, tw = std::min<int>(size.right - size.left, c.right - 2 * tx);
  // The title interrupts the top line.
  look::Fill(dc, tx - 2, 0, tx + tw + 2, th, look::kWindow);
  look::Text(dc, font_, enabled ? look::kText : look::kGrayText, text.c_str(), Rect(tx, 0, tx + tw, th), DT_SINGLELINE);
}

void Button::Paint(HDC dc) {
  RECT c;
  GetClientRect(window_, &c);
  const bool enabled = StyleEnabled(window_);
  switch (Type()) {
  case BS_PUSHBUTTON: PaintPush(dc, c, false, enabled); break;
  case BS_DEFPUSHBUTTON: PaintPush(dc, c, true, enabled); break;
  case BS_GROUPBOX: PaintGroup(dc, c, enabled); break;
  default: PaintCheck(dc, c, enabled); break;
  }
}

LRESULT Button::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  // The dialog code steers other code: the two push button codes let the dialog manager move the
  // default look, DLGC_RADIOBUTTON lets UncheckGroupSiblings find its siblings, and a group box
  // passes for static text.
  case WM_GETDLGCODE:
    switch (Type()) {
    case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    default: return DLGC_BUTTON;
    }
  case WM_NCHITTEST:
    // Lets the mouse through to the controls that the group box surrounds.
    if (Type() == BS_GROUPBOX) return HTTRANSPARENT;
    break;
  case WM_SETFONT:
    font_ = static_cast<HFONT>(wParam);
    if (lParam) Redraw();
    return 0;
  case WM_GETFONT: return font_;
  case WM_SETTEXT: {
    LRESULT r = DefWindowProc(window_, message, wParam, lParam);
    Redraw();
    return r;
  }
  case WM_ENABLE: Redraw(); return 0;
  case WM_ERASEBKGND: return 1; // painted whole in WM_PAINT
  case WM_PAINT: return look::PaintWindow(window_, [this](HDC dc) { Paint(dc); });
  case WM_SETFOCUS:
    focused_ = true;
    Redraw();
    // Records this control as the dialog's saved focus and moves the default look to it, for which
    // a BM_SETSTYLE may come back to this button before the call returns.
    NoteControlFocus(window_);
    return 0;
  // Losing the focus cancels a press without a click. With tracking_ and spaceDown_ cleared, the
  // release that follows finds nothing to finish.
  case WM_KILLFOCUS:
    focused_ = false;
    if (tracking_) {
      tracking_ = false;
      ReleaseCapture();
    }
    spaceDown_ = false;
    pushed_ = false;
    Redraw();
    return 0;
  case WM_LBUTTONDOWN:
  // The second press of a double click comes as its own message and must count as a press, or
  // every other fast click would be lost.
  case WM_LBUTTONDBLCLK:
    if (Type() == BS_GROUPBOX) return 0;
    if (GetFocus() != window_) SetFocus(window_);
    SetCapture(window_);
    tracking_ = true;
    SetPushed(true);
    return 0;
  case WM_MOUSEMOVE:
    // While the mouse button is held, sliding off the button lets it spring up and sliding back
    // presses it again.
    if (tracking_) SetPushed(PointInClient(window_, lParam));
    return 0;
  case WM_LBUTTONUP:
    if (!tracking_) return 0;
    tracking_ = false;
    ReleaseCapture();
    if (pushed_ && PointInClient(window_, lParam)) {
      // The look is reset before Click, because the window may be gone after it.
      SetPushed(false);
      Click();
    } else {
      SetPushed(false);
    }
    return 0;
  case WM_KEYDOWN:
    // Space is ignored while the mouse holds the button, so the two presses don't mix. Repeated
    // key-downs change nothing, as SetPushed returns early; the click comes with the key's
    // release.
    if (wParam == VK_SPACE && Type() != BS_GROUPBOX && !tracking_) {
      spaceDown_ = true;
      SetPushed(true);
      return 0;
    }
    break;
  case WM_KEYUP:
    if (wParam == VK_SPACE && spaceDown_) {
      spaceDown_ = false;
      SetPushed(false);
      Click();
      return 0;
    }
    break;
  case BM_GETCHECK: return IsCheck() || IsRadio() ? check_ : 0;
  case BM_SETCHECK: {
    if (!IsCheck() && !IsRadio()) return 0;
    UINT want = wParam;
    // Only the three-state kinds accept 2; for the others 2 becomes 1, as does a value above 2 for
    // every kind.
    if (want > 2 || (want == 2 && Type() != BS_3STATE && Type() != BS_AUTO3STATE)) want = 1;
    if (want != check_) {
      check_ = want;
      Redraw();
    }
    return 0;
  }
  // The low two bits are the check, 4 is pressed and 8 is focused: a checked box with the focus
  // answers 9.
  case BM_GETSTATE: return (IsCheck() || IsRadio() ? check_ : 0) | (pushed_ ? 0x0004 : 0) | (focused_ ? 0x0008 : 0);
  // Changes only the look; no click follows and the parent isn't told.
  case BM_SETSTATE: SetPushed(wParam != 0); return 0;
  case BM_SETSTYLE: {
    LONG style = StyleOf(window_);
    // Replaces the kind and keeps the remaining style bits. The dialog manager uses this to turn a
    // push button into the default one and back.
    LONG next = (style & ~0x0FL) | (wParam & 0x0F);
    if (!StyleSupported(next)) return 0;
    if (next != style) SetWindowLong(window_, GWL_STYLE, next);
    if (LOWORD(lParam)) Redraw();
    return 0;
  }
  default: break;
  }
  return DefWindowProc(window_, message, wParam, lParam);
}

// Clicks without showing the pressed look. The Button isn't used after Click, since the parent may
// have destroyed the window by then.
bool ClickButton(HWND window) {
  Button* b = Buttons().Find(window);
  if (!b) return false;
  b->Click();
  return true;
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Buttons().Dispatch(window, message, wParam, lParam);
}

} // namespace plat::dialogs
