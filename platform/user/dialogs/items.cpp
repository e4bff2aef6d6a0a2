// The dialog item calls: finding controls by id and reading or setting their text, numbers and
// check states, and dialog units.
#include <cstdlib>
#include <string>

#include "platform/core/object.h"
#include "platform/user/dialogs/dialog.h"
#include "platform/user/dialogs/look.h"

namespace plat::dialogs {

namespace {

// Packs the system font's average character width in the low word and its height in the high word,
// with 8 by 16 as the fallback when no memory DC can be made.
DWORD SystemBaseUnits() {
  HDC dc = CreateCompatibleDC(0);
  if (!dc) return MAKELONG(8, 16);
  TEXTMETRIC tm = look::Metrics(dc, 0);
  DeleteDC(dc);
  return static_cast<DWORD>(MAKELONG(tm.tmAveCharWidth, tm.tmHeight));
}

} // namespace

} // namespace plat::dialogs

using namespace plat::dialogs;

HWND GetDlgItem(HWND dialog, short id) {
  plat::Trace("GetDlgItem", {dialog, id});
  if (!IsWindow(dialog)) return 0;
  // Looks at direct children only and takes the first match, so a repeated id finds the earliest
  // sibling. Comparing as WORD lets negative ids match: -1 is compared as 0xFFFF.
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetWindowWord(c, GWW_ID) == static_cast<WORD>(id)) return c;
  return 0;
}

short GetDlgCtrlID(HWND window) {
  plat::Trace("GetDlgCtrlID", {window});
  if (!IsWindow(window) || !(StyleOf(window) & WS_CHILD)) return 0;
  return static_cast<short>(GetWindowWord(window, GWW_ID));
}

LRESULT SendDlgItemMessage(HWND dialog, short id, UINT message, WPARAM wParam, LPARAM lParam) {
  plat::Trace("SendDlgItemMessage", {dialog, id, message, wParam, static_cast<long long>(lParam)});
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessage(c, message, wParam, lParam) : 0;
}

void SetDlgItemText(HWND dialog, short id, LPCSTR text) {
  plat::Trace("SetDlgItemText", {dialog, id}, text);
  if (HWND c = GetDlgItem(dialog, id)) SendMessage(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

short GetDlgItemText(HWND dialog, short id, LPSTR buffer, short size) {
  plat::Trace("GetDlgItemText", {dialog, id, size});
  if (!buffer || size <= 0) return 0;
  // Emptied before the lookup, so a missing control still leaves the caller a terminated string.
  buffer[0] = '\0';
  HWND c = GetDlgItem(dialog, id);
  if (!c) return 0;
  std::string text = look::WindowText(c);
  // One byte is kept for the terminator: a size of 10 copies at most 9 characters and cuts the
  // rest.
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  text.copy(buffer, n);
  buffer[n] = '\0';
  return static_cast<short>(n);
}

void SetDlgItemInt(HWND dialog, short id, UINT value, BOOL isSigned) {
  plat::Trace("SetDlgItemInt", {dialog, id, value, isSigned});
  // Signed takes the low 16 bits as a short, so 65535 is written as "-1"; unsigned it is written
  // as "65535".
  std::string text = isSigned ? std::to_string(static_cast<short>(value)) : std::to_string(value);
  if (HWND c = GetDlgItem(dialog, id)) SendMessage(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Accepts spaces, a minus sign if signed, digits and more spaces, and nothing else. As 0 is also a
// valid number, `translated` is what tells a failure apart; it turns TRUE only after the last
// check.
UINT GetDlgItemInt(HWND dialog, short id, BOOL* translated, BOOL isSigned) {
  plat::Trace("GetDlgItemInt", {dialog, id, isSigned});
  if (translated) *translated = FALSE;
  HWND c = GetDlgItem(dialog, id);
  if (!c) return 0;
  std::string text = look::WindowText(c);
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (isSigned && i < text.size() && text[i] == '-') negative = true, ++i;
  long value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + (text[i] - '0');
    // Testing after each digit keeps the long from overflowing, however many digits follow.
    if (value > 65535) return 0; // out of range
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // Refuses text without digits and text with anything left over, such as "-" or "12a".
  if (digits == 0 || i != text.size()) return 0;
  if (negative) value = -value;
  // The final range depends on the sign mode: 40000 passes as unsigned but fails as signed, while
  // -32768 is still accepted.
  if (isSigned ? (value < -32768 || value > 32767) : value > 65535) return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(value);
}

void CheckDlgButton(HWND dialog, short id, UINT check) {
  plat::Trace("CheckDlgButton", {dialog, id, check});
  if (HWND c = GetDlgItem(dialog, id)) SendMessage(c, BM_SETCHECK, check, 0);
}

UINT IsDlgButtonChecked(HWND dialog, short id) {
  plat::Trace("IsDlgButtonChecked", {dialog, id});
  HWND c = GetDlgItem(dialog, id);
  return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

void MapDialogRect(HWND dialog, LPRECT rect) {
  plat::Trace("MapDialogRect", {dialog});
  if (!rect) return;
  int bx, by;
  // A known dialog converts by its own base units; other windows fall back to those of the system
  // font.
  if (Dialog* d = FindDialog(dialog)) {
    bx = d->BaseX(), by = d->BaseY();
  } else {
    DWORD units = SystemBaseUnits();
    bx = LOWORD(units), by = HIWORD(units);
  }
  // Horizontal units are quarters of the base width and vertical ones eighths of the base height.
  // With a base of 8 by 16, 40 by 14 units become 80 by 28 pixels.
  rect->left = static_cast<short>(rect->left * bx / 4);
  rect->right = static_cast<short>(rect->right * bx / 4);
  rect->top = static_cast<short>(rect->top * by / 8);
  rect->bottom = static_cast<short>(rect->bottom * by / 8);
}

DWORD GetDialogBaseUnits() {
  plat::Trace("GetDialogBaseUnits", {});
  return SystemBaseUnits();
}
