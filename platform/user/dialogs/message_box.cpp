// MessageBox: a modal dialog made in memory: the caption, the icon the type asks for, the text
// (line feeds kept, long lines wrapped) and a row of buttons, sized to its text and centred on the
// screen. It runs the dialog manager's modal loop with the message-box filter code.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/refuse.h"
#include "platform/kernel/dialog_template.h"
#include "platform/user/dialogs/dialog.h"
#include "platform/user/dialogs/look.h"

namespace plat::dialogs {

namespace {

constexpr WORD kIconId = 0x14;
constexpr WORD kTextId = 0xFFFF;

struct BoxButton {
  WORD id;
  const char* text;
};

// What the box's procedure lays out, handed over as WM_INITDIALOG's value.
struct BoxSpec {
  // In order from left to right. It must not be empty, because WM_INITDIALOG indexes it for the
  // default button.
  std::vector<BoxButton> buttons;
  std::size_t defaultIndex = 0;
  LPCSTR icon = nullptr; // a stock icon, or none
};

// An empty optional means that the button bits name no known set; MessageBox then refuses the
// call.
std::optional<std::vector<BoxButton>> ButtonsFor(UINT type) {
  switch (type & MB_TYPEMASK) {
  case MB_OK: return std::vector<BoxButton>{{IDOK, "OK"}};
  case MB_OKCANCEL: return std::vector<BoxButton>{{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
  case MB_ABORTRETRYIGNORE:
    return std::vector<BoxButton>{{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
  case MB_YESNOCANCEL: return std::vector<BoxButton>{{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
  case MB_YESNO: return std::vector<BoxButton>{{IDYES, "&Yes"}, {IDNO, "&No"}};
  case MB_RETRYCANCEL: return std::vector<BoxButton>{{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
  default: return std::nullopt;
  }
}

// Has two ways to say none: a null pointer inside the optional is a valid box without an icon,
// while an empty optional means unknown icon bits and makes MessageBox refuse.
std::optional<LPCSTR> IconFor(UINT type) {
  switch (type & MB_ICONMASK) {
  case 0x00: return nullptr;
  case MB_ICONHAND: return IDI_HAND;
  case MB_ICONQUESTION: return IDI_QUESTION;
  case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
  case MB_ICONASTERISK: return IDI_ASTERISK;
  default: return std::nullopt;
  }
}

void Place(HWND control, int x, int y, int w, int h) {
  MoveWindow(control, static_cast<short>(x), static_cast<short>(y), static_cast<short>(w), static_cast<short>(h), FALSE);
}

// Lays the box out in pixels of its font (the system font, as the 16-bit platform's boxes had).
void Layout(HWND box, const BoxSpec& spec) {
  HDC dc = GetDC(box);
  if (!dc) return;
  TEXTMETRIC tm = look::Metrics(dc, 0);
  // The lower bounds keep margins and buttons from collapsing if the font reports very small
  // metrics.
  const int cx = std::max<int>(tm.tmAveCharWidth, 4), cy = std::max<int>(tm.tmHeight, 8);
  const int margin = cx * 2;
  const int iconSize = GetSystemMetrics(SM_CXICON);
  // Text wraps at five eighths of the screen width, which is 400 pixels on a 640-pixel screen.
  const int maxText = GetSystemMetrics(SM_CXSCREEN) * 5 / 8;

  HWND text = GetDlgItem(box, static_cast<short>(kTextId));
  std::string body = look::WindowText(text);
  RECT bounds{0, 0, static_cast<short>(maxText), 0};
  // A single space is measured in place of an empty text, so the box keeps the height of a line.
  RECT measured = look::MeasureText(dc, 0, body.empty() ? " " : body.c_str(), bounds,
                                    DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  // All buttons share one width: that of the widest label plus three average characters, but at
  // least ten characters.
  int buttonW = cx * 10;
  for (const BoxButton& b : spec.buttons) {
    RECT r = look::MeasureText(dc, 0, b.text, RECT{0, 0, 400, 100}, DT_SINGLELINE);
    buttonW = std::max(buttonW, r.right - r.left + cx * 3);
  }
  ReleaseDC(box, dc);

  const int textW = measured.right - measured.left, textH = measured.bottom - measured.top;
  const int buttonH = cy * 7 / 4, gap = cx * 2;
  const int n = static_cast<int>(spec.buttons.size());
  // There is one gap fewer than there are buttons: three buttons of 80 with gaps of 16 take 272
  // pixels.
  const int rowW = n * buttonW + (n - 1) * gap;
  const int textLeft = spec.icon ? margin + iconSize + margin : margin;
  // The taller of icon and text sets the height and the other is centred against it. Beside a
  // 32-pixel icon, a 16-pixel line of text starts 8 pixels lower.
  const int contentH = std::max(textH, spec.icon ? iconSize : 0);
  const int textTop = margin + (contentH - textH) / 2;
  // Whichever is wider, the text with its icon or the button row, decides the width, so neither is
  // cut off.
  const int clientW = std::max(textLeft + textW + margin, rowW + 2 * margin);
  const int buttonsTop = margin + contentH + margin;
  const int clientH = buttonsTop + buttonH + margin * 3 / 4;

  if (spec.icon) Place(GetDlgItem(box, kIconId), margin, margin + (contentH - iconSize) / 2, iconSize, iconSize);
  Place(text, textLeft, textTop, textW, textH);
  int x = (clientW - rowW) / 2;
  for (const BoxButton& b : spec.buttons) {
    Place(GetDlgItem(box, static_cast<short>(b.id)), x, buttonsTop, buttonW, buttonH);
    x += buttonW + gap;
  }

  RECT outer, inner;
  GetWindowRect(box, &outer);
  GetClientRect(box, &inner);
  // MoveWindow takes the outer size, so the frame and caption are added to the client size worked
  // out above.
  const int w = clientW + (outer.right - outer.left) - (inner.right - inner.left);
  const int h = clientH + (outer.bottom - outer.top) - (inner.bottom - inner.top);
  Place(box, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h);
}

// Lays the box out and sets the default button on WM_INITDIALOG, then ends the modal loop with the
// id of the chosen button. That id becomes MessageBox's result.
BOOL CALLBACK BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_INITDIALOG: {
    // Points at the local spec in MessageBox, which is still alive because the box is created
    // inside that call.
    const BoxSpec& spec = *reinterpret_cast<const BoxSpec*>(lParam);
    if (spec.icon) SendDlgItemMessage(box, kIconId, STM_SETICON, LoadIcon(0, spec.icon), 0);
    Layout(box, spec);
    const BoxButton& def = spec.buttons[spec.defaultIndex];
    SendMessage(box, DM_SETDEFID, def.id, 0);
    SetDialogFocus(box, GetDlgItem(box, static_cast<short>(def.id)));
    // FALSE tells the dialog manager that the focus is already set; with TRUE it would move it to
    // a control of its own choice.
    return FALSE;
  }
  case WM_COMMAND: {
    // Recognises push buttons by their dialog code, so a command carrying the id of the icon or
    // the text does not close the box.
    auto isButton = [](HWND c) { return c && (DialogCodeOf(c) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)); };
    if (isButton(GetDlgItem(box, static_cast<short>(wParam)))) {
      EndDialog(box, static_cast<short>(wParam));
      return TRUE;
    }
    // Escape (or Close) in a box without a Cancel button: a box with OK alone takes it as OK.
    if (wParam == IDCANCEL) {
      // A box that has a Cancel button was already ended by the test above. Yes and No count as
      // two, so Escape leaves such a box open until one of them is chosen.
      int buttons = 0;
      for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) buttons += isButton(c) ? 1 : 0;
      if (buttons == 1 && GetDlgItem(box, IDOK)) EndDialog(box, IDOK);
    }
    return TRUE;
  }
  default: return FALSE;
  }
}

} // namespace

} // namespace plat::dialogs

using namespace plat::dialogs;

short MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  plat::Trace("MessageBox", {owner, type}, text);
  if (plat::ShouldFail("MessageBox")) return 0;
  // No owner at all is allowed, but a handle that is no longer a window fails the call.
  if (owner && !IsWindow(owner)) return 0;
  auto buttons = ButtonsFor(type);
  auto icon = IconFor(type);
  if (!buttons || !icon) {
    plat::Refuse("MessageBox", "type", type);
    return 0;
  }
  BoxSpec spec;
  spec.buttons = *buttons;
  spec.icon = *icon;
  // The default-button bits become an index, so MB_DEFBUTTON2 gives 1. The cap keeps it inside the
  // list: MB_DEFBUTTON3 with only OK and Cancel picks index 1, Cancel.
  spec.defaultIndex = std::min<std::size_t>((type & MB_DEFMASK) >> 8, spec.buttons.size() - 1);

  plat::DialogTemplate tmpl;
  tmpl.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  // Only a null caption becomes "Error"; an empty one stays empty.
  tmpl.caption = caption ? caption : "Error";
  // Provisional, like the zero rectangles of the items below; Layout works out the real sizes in
  // pixels once the controls exist and can be measured.
  tmpl.cx = 100;
  tmpl.cy = 50;
  if (spec.icon) tmpl.items.push_back({0, 0, 0, 0, kIconId, WS_CHILD | WS_VISIBLE | SS_ICON, "static", ""});
  tmpl.items.push_back(
      {0, 0, 0, 0, kTextId, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX, "static", text ? text : ""});
  bool first = true;
  for (const BoxButton& b : spec.buttons) {
    // WS_GROUP on the first button ends the group begun by the text and puts the buttons in one
    // group, within which the arrow keys move.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (first ? WS_GROUP : 0) | BS_PUSHBUTTON;
    tmpl.items.push_back({0, 0, 0, 0, b.id, style, "button", b.text});
    first = false;
  }
  HINSTANCE instance = owner ? GetWindowWord(owner, GWW_HINSTANCE) : 0;
  // Passes the address of spec, which arrives as the lParam of WM_INITDIALOG.
  HWND box = CreateDialogFromTemplate(instance, tmpl, owner, BoxProc, reinterpret_cast<LPARAM>(&spec));
  if (!box) return 0;
  short r = RunModal(box, owner, MSGF_MESSAGEBOX);
  // A negative result is turned into 0, the same answer as for a box that could not be made.
  return r < 0 ? 0 : r;
}
