/*
 * Draws the static controls: text labels, icons, and plain filled or framed rectangles. StaticProc
 * passes each message through the table of controls to Handle, which keeps the font and icon it is
 * given and paints on WM_PAINT. The kind is the low four bits of the window's style, read afresh
 * each time instead of being stored. The two free functions at the end let dialog navigation tell
 * labels with a mnemonic from other controls.
 */
#include "platform/user/dialogs/static_control.h"

#include <string>

#include "platform/core/refuse.h"
#include "platform/user/dialogs/controls.h"
#include "platform/user/dialogs/dialog.h"
#include "platform/user/dialogs/dialogs_state.h"
#include "platform/user/dialogs/look.h"
#include "platform/user/dialogs/system_classes.h"

namespace plat::dialogs {

namespace {

WindowTable<StaticControl>& Statics() { return Dialogs().statics; }

// Static kinds beyond text and icons: filled and framed rectangles.
constexpr int kBlackRect = 4, kGrayRect = 5, kWhiteRect = 6, kBlackFrame = 7, kGrayFrame = 8, kWhiteFrame = 9;
constexpr int kLeftNoWordWrap = 0x0C;

} // namespace

// Looks at the low four bits alone: 0 to 9 and 12 pass, while 10, 11 and 13 to 15 are refused.
bool StaticControl::StyleSupported(LONG style) {
  int type = static_cast<int>(style & 0x0F);
  if (type <= kWhiteFrame || type == kLeftNoWordWrap) return true;
  Refuse("CreateWindow", "static style", type);
  return false;
}

int StaticControl::Type() const { return static_cast<int>(StyleOf(window_) & 0x0F); }
bool StaticControl::IsIcon() const { return Type() == SS_ICON; }
// Only the text kinds qualify, 0 to 2 and 12, so an '&' in the text of an icon or a rectangle does
// not count.
bool StaticControl::HasMnemonic() const {
  int t = Type();
  return (t <= SS_RIGHT || t == kLeftNoWordWrap) && !(StyleOf(window_) & SS_NOPREFIX);
}

void StaticControl::SetIcon(HICON icon) {
  icon_ = icon;
  FitIcon();
  InvalidateRect(window_, nullptr, TRUE);
}

// An icon control ignores the size it was made with and takes the icon's, as on the 16-bit
// platform (a template's 0 x 0 icon, or one that would reach over the text beside it).
void StaticControl::FitIcon() {
  const short w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
  RECT r;
  GetWindowRect(window_, &r);
  // Already the right size, so no move or repaint is needed.
  if (r.right - r.left == w && r.bottom - r.top == h) return;
  // GetWindowRect answers in screen coordinates, but MoveWindow places a child within its parent's
  // client area. With that area at (100, 80), a control at (110, 95) on the screen stays at (10,
  // 15).
  POINT at{r.left, r.top};
  if (HWND parent = GetParent(window_)) ScreenToClient(parent, &at);
  MoveWindow(window_, at.x, at.y, w, h, TRUE);
}

void StaticControl::Paint(HDC dc) {
  RECT c;
  GetClientRect(window_, &c);
  const int type = Type();
  switch (type) {
  case SS_ICON:
    // Filled first, so that the icon's transparent parts show the window colour and nothing of the
    // previous icon remains.
    look::Fill(dc, c, look::kWindow);
    if (icon_) DrawIcon(dc, 0, 0, icon_);
    return;
  case kBlackRect: look::Fill(dc, c, look::kText); return;
  case kGrayRect: look::Fill(dc, c, look::kShadow); return;
  case kWhiteRect: look::Fill(dc, c, look::kWindow); return;
  // Frames draw their edge alone; the inside keeps what was there, as WM_ERASEBKGND paints nothing
  // either.
  case kBlackFrame: look::Frame(dc, c, look::kText); return;
  case kGrayFrame: look::Frame(dc, c, look::kShadow); return;
  case kWhiteFrame: look::Frame(dc, c, look::kWindow); return;
  default: break;
  }
  look::Fill(dc, c, look::kWindow);
  // The left, centred and right kinds wrap at words; kLeftNoWordWrap breaks only at line feeds in
  // the text.
  UINT format = DT_EXPANDTABS;
  if (type == SS_LEFT) format |= DT_LEFT | DT_WORDBREAK;
  if (type == SS_CENTER) format |= DT_CENTER | DT_WORDBREAK;
  if (type == SS_RIGHT) format |= DT_RIGHT | DT_WORDBREAK;
  if (type == kLeftNoWordWrap) format |= DT_LEFT;
  if (StyleOf(window_) & SS_NOPREFIX) format |= DT_NOPREFIX;
  std::string text = look::WindowText(window_);
  look::Text(dc, font_, StyleEnabled(window_) ? look::kText : look::kGrayText, text.c_str(), c, format);
}

LRESULT StaticControl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_CREATE:
    if (IsIcon()) {
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      // The control's text names the icon, looked up in the instance that creates the control.
      // Without a name icon_ stays 0, and the control still takes the icon size.
      if (cs && cs->lpszName && cs->lpszName[0]) icon_ = LoadIcon(cs->hInstance, cs->lpszName);
      FitIcon();
    }
    return 0;
  case WM_GETDLGCODE: return DLGC_STATIC;
  case WM_NCHITTEST: return HTTRANSPARENT;
  case WM_SETFONT:
    font_ = static_cast<HFONT>(wParam);
    // The sender asks for the redraw through lParam; without it the new font shows at the next
    // paint.
    if (lParam) InvalidateRect(window_, nullptr, TRUE);
    return 0;
  case WM_GETFONT: return font_;
  case WM_SETTEXT: {
    // The default procedure stores the text first, because Paint reads it back from the window.
    LRESULT r = DefWindowProc(window_, message, wParam, lParam);
    InvalidateRect(window_, nullptr, TRUE);
    return r;
  }
  case WM_ENABLE: InvalidateRect(window_, nullptr, TRUE); return 0;
  case WM_ERASEBKGND: return 1; // painted whole in WM_PAINT
  case WM_PAINT: return look::PaintWindow(window_, [this](HDC dc) { Paint(dc); });
  case STM_SETICON: {
    if (!IsIcon()) return 0;
    // The old icon goes back to the sender and is not destroyed here.
    HICON old = icon_;
    SetIcon(static_cast<HICON>(wParam));
    return old;
  }
  case STM_GETICON: return IsIcon() ? icon_ : 0;
  default: break;
  }
  return DefWindowProc(window_, message, wParam, lParam);
}

bool IsStaticControl(HWND window) { return Statics().Find(window) != nullptr; }

bool StaticHasMnemonic(HWND window) {
  const StaticControl* s = Statics().Find(window);
  // A window that is not one of these controls has no entry in the table, and the answer is false.
  return s && s->HasMnemonic();
}

LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Statics().Dispatch(window, message, wParam, lParam);
}

} // namespace plat::dialogs
