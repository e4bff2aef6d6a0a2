/*
 * Turns X keysyms and key codes into the platform's virtual-key codes and Windows-1252 characters,
 * and converts characters and text between that code page, Unicode and UTF-8. A key press has two
 * separate answers: VirtualKeyFor tells which key it is, Cp1252For which character it types, and
 * the first falls back on the second when no table names the key. Text that arrives as UTF-8 goes
 * through Cp1252ForText instead. The conversions in both directions read the one table kHigh, so
 * they agree on the bytes it defines. Nothing here keeps state between calls, and 0 means that
 * there is no key or no character.
 */
#include "platform/backend/x11/x11_keys.h"

// The publishing and technical groups hold the typographic characters of Windows-1252.
#define XK_PUBLISHING
#define XK_TECHNICAL
#include <X11/keysym.h>

#include <array>
#include <utility>

#include "platform/win16.h"

namespace plat::x11 {

namespace {

// Windows-1252 0x80-0x9F as Unicode; 0 where the code page leaves the byte undefined.
constexpr std::array<std::uint16_t, 32> kHigh = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Legacy keysyms of the characters that Windows-1252 has beyond Latin-1.
constexpr std::pair<std::uint32_t, std::uint32_t> kLegacy[] = {
    {XK_EuroSign, 0x20AC},
    {XK_Scaron, 0x0160},
    {XK_scaron, 0x0161},
    {XK_Zcaron, 0x017D},
    {XK_zcaron, 0x017E},
    {XK_OE, 0x0152},
    {XK_oe, 0x0153},
    {XK_Ydiaeresis, 0x0178},
    {XK_function, 0x0192},
    {XK_emdash, 0x2014},
    {XK_endash, 0x2013},
    {XK_ellipsis, 0x2026},
    {XK_trademark, 0x2122},
    {XK_leftsinglequotemark, 0x2018},
    {XK_rightsinglequotemark, 0x2019},
    {XK_leftdoublequotemark, 0x201C},
    {XK_rightdoublequotemark, 0x201D},
    {XK_permille, 0x2030},
    {XK_enfilledcircbullet, 0x2022},
    {XK_dagger, 0x2020},
    {XK_doubledagger, 0x2021},
    {XK_singlelowquotemark, 0x201A},
    {XK_doublelowquotemark, 0x201E},
};

// VirtualKeyFor searches this table with the unshifted keysym. Shifted symbols of a US keyboard
// are listed as well because another layout may have them unshifted: a French key that gives a
// colon without Shift becomes VK_OEM_1.
constexpr std::pair<std::uint32_t, std::uint8_t> kNamedKeys[] = {
    {XK_BackSpace, VK_BACK},
    {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_TAB},
    {XK_Clear, VK_CLEAR},
    {XK_Return, VK_RETURN},
    {XK_Pause, VK_PAUSE},
    {XK_Break, VK_CANCEL},
    {XK_Scroll_Lock, VK_SCROLL},
    {XK_Escape, VK_ESCAPE},
    {XK_Delete, VK_DELETE},
    {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_Page_Up, VK_PRIOR},
    {XK_Page_Down, VK_NEXT},
    {XK_End, VK_END},
    {XK_Begin, VK_CLEAR},
    {XK_Select, VK_SELECT},
    {XK_Print, VK_SNAPSHOT},
    {XK_Insert, VK_INSERT},
    {XK_Help, VK_HELP},
    {XK_Num_Lock, VK_NUMLOCK},
    {XK_Caps_Lock, VK_CAPITAL},
    {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},
    {XK_ISO_Level3_Shift, VK_MENU},
    {XK_Mode_switch, VK_MENU},
    {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},
    {XK_space, VK_SPACE},
    // The punctuation keys, by what a US key cap shows.
    {XK_semicolon, VK_OEM_1},
    {XK_colon, VK_OEM_1},
    {XK_equal, VK_OEM_PLUS},
    {XK_plus, VK_OEM_PLUS},
    {XK_comma, VK_OEM_COMMA},
    {XK_less, 0xE2},
    {XK_minus, VK_OEM_MINUS},
    {XK_underscore, VK_OEM_MINUS},
    {XK_period, VK_OEM_PERIOD},
    {XK_slash, VK_OEM_2},
    {XK_question, VK_OEM_2},
    {XK_grave, VK_OEM_3},
    {XK_asciitilde, VK_OEM_3},
    {XK_bracketleft, VK_OEM_4},
    {XK_braceleft, VK_OEM_4},
    {XK_backslash, VK_OEM_5},
    {XK_bar, VK_OEM_5},
    {XK_bracketright, VK_OEM_6},
    {XK_braceright, VK_OEM_6},
    {XK_apostrophe, VK_OEM_7},
    {XK_quotedbl, VK_OEM_7},
};

// The keypad once Num Lock (or Shift) has been applied.
constexpr std::pair<std::uint32_t, std::uint8_t> kKeypad[] = {
    {XK_KP_Space, VK_SPACE},
    {XK_KP_Tab, VK_TAB},
    {XK_KP_Enter, VK_RETURN},
    {XK_KP_F1, VK_F1},
    {XK_KP_F2, VK_F2},
    {XK_KP_F3, VK_F3},
    {XK_KP_F4, VK_F4},
    {XK_KP_Home, VK_HOME},
    {XK_KP_Left, VK_LEFT},
    {XK_KP_Up, VK_UP},
    {XK_KP_Right, VK_RIGHT},
    {XK_KP_Down, VK_DOWN},
    {XK_KP_Page_Up, VK_PRIOR},
    {XK_KP_Page_Down, VK_NEXT},
    {XK_KP_End, VK_END},
    {XK_KP_Begin, VK_CLEAR},
    {XK_KP_Insert, VK_INSERT},
    {XK_KP_Delete, VK_DELETE},
    {XK_KP_Equal, VK_OEM_PLUS},
    {XK_KP_Multiply, VK_MULTIPLY},
    {XK_KP_Add, VK_ADD},
    {XK_KP_Separator, VK_SEPARATOR},
    {XK_KP_Subtract, VK_SUBTRACT},
    {XK_KP_Decimal, VK_DECIMAL},
    {XK_KP_Divide, VK_DIVIDE},
};

// X key codes (evdev + 8) of a PC keyboard's main block, for layouts whose key caps are not
// US letters and punctuation: the platform names those keys by their place.
constexpr std::pair<unsigned, std::uint8_t> kByPlace[] = {
    {10, '1'},      {11, '2'}, {12, '3'},          {13, '4'},           {14, '5'},          {15, '6'},
    {16, '7'},      {17, '8'}, {18, '9'},          {19, '0'},           {20, VK_OEM_MINUS}, {21, VK_OEM_PLUS},
    {24, 'Q'},      {25, 'W'}, {26, 'E'},          {27, 'R'},           {28, 'T'},          {29, 'Y'},
    {30, 'U'},      {31, 'I'}, {32, 'O'},          {33, 'P'},           {34, VK_OEM_4},     {35, VK_OEM_6},
    {38, 'A'},      {39, 'S'}, {40, 'D'},          {41, 'F'},           {42, 'G'},          {43, 'H'},
    {44, 'J'},      {45, 'K'}, {46, 'L'},          {47, VK_OEM_1},      {48, VK_OEM_7},     {49, VK_OEM_3},
    {51, VK_OEM_5}, {52, 'Z'}, {53, 'X'},          {54, 'C'},           {55, 'V'},          {56, 'B'},
    {57, 'N'},      {58, 'M'}, {59, VK_OEM_COMMA}, {60, VK_OEM_PERIOD}, {61, VK_OEM_2},     {94, 0xE2},
};

// The first match wins, and the result has the type of the table's second column. A missing key
// gives 0, so no table may use 0 as a real value: callers test the result as a condition or pass
// the 0 on.
template <class Table, class Key>
auto Lookup(const Table& table, Key key) -> decltype(table[0].second) {
  for (const auto& [k, v] : table)
    if (k == key) return v;
  return 0;
}

bool IsKeypad(std::uint32_t keysym) { return keysym >= XK_KP_Space && keysym <= XK_KP_9; }

// A key the tables do not name that types a character of the code page (a letter of another
// layout on a key beyond the PC's main block): the platform's code for such keys.
constexpr std::uint8_t kVkOem8 = 0xDF;

} // namespace

// Goes from the most specific rule to the loosest, and the first hit decides. Outside the keypad
// the unshifted keysym names the key, so Shift does not change it: a US semicolon key pressed with
// Shift types a colon but stays VK_OEM_1.
std::uint8_t VirtualKeyFor(std::uint32_t unshifted, std::uint32_t typed, unsigned keycode) {
  if (IsKeypad(unshifted)) {
    // On the keypad the typed keysym decides, since Num Lock turns one key into another: unshifted
    // XK_KP_Home with XK_KP_7 typed gives VK_NUMPAD0 + 7, and with XK_KP_Home typed gives VK_HOME.
    // A typed keysym from outside the keypad is ignored.
    std::uint32_t k = IsKeypad(typed) ? typed : unshifted;
    if (k >= XK_KP_0 && k <= XK_KP_9) return static_cast<std::uint8_t>(VK_NUMPAD0 + (k - XK_KP_0));
    return Lookup(kKeypad, k);
  }
  // Letter keys have the code of the capital letter: XK_q is 16 places after XK_a and gives 'Q'.
  if (unshifted >= XK_a && unshifted <= XK_z) return static_cast<std::uint8_t>('A' + (unshifted - XK_a));
  if (unshifted >= XK_A && unshifted <= XK_Z) return static_cast<std::uint8_t>(unshifted);
  if (unshifted >= XK_0 && unshifted <= XK_9) return static_cast<std::uint8_t>(unshifted);
  if (unshifted >= XK_F1 && unshifted <= XK_F24) return static_cast<std::uint8_t>(VK_F1 + (unshifted - XK_F1));
  if (std::uint8_t vk = Lookup(kNamedKeys, unshifted)) return vk;
  // Must come after the letters and named keys, or layouts that move Latin letters would get the
  // US ones. A French 'a' on key code 24 has already returned 'A' above; a Cyrillic letter on the
  // same key gets here and becomes 'Q'.
  if (std::uint8_t vk = Lookup(kByPlace, keycode)) return vk;
  // The limit 0x20 leaves out both 0 (no character) and the control characters.
  if (Cp1252For(unshifted, false) >= 0x20 || Cp1252For(typed, false) >= 0x20) return kVkOem8;
  return 0;
}

// A code point that the code page lacks gives 0, the same as code point 0 itself. U+0080 to U+009F
// are not passed through, because those byte values stand for other characters: U+2019, at index
// 18 of kHigh, becomes 0x92.
std::uint8_t UnicodeToCp1252(std::uint32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<std::uint8_t>(codePoint);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] != 0 && kHigh[i] == codePoint) return static_cast<std::uint8_t>(0x80 + i);
  return 0;
}

// Always gives a value: a byte the code page leaves undefined comes back as its own number, 0x81
// as U+0081. UnicodeToCp1252 does not take that one back; it returns 0 for it.
std::uint32_t Cp1252ToUnicode(std::uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0 && kHigh[byte - 0x80] != 0) return kHigh[byte - 0x80];
  return byte;
}

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    const std::uint32_t cp = Cp1252ToUnicode(c);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Three bytes are enough, as the largest code point in kHigh is U+2122. Byte 0x80 becomes
      // U+20AC and is written as E2 82 AC.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// With `control`, letters of either case become 1 to 26, so Ctrl+C gives 3. Whatever the control
// block does not list goes on to the ordinary rules: Ctrl+1 still gives '1', and Ctrl+Tab gives
// 0x09.
std::uint8_t Cp1252For(std::uint32_t typed, bool control) {
  if (control) {
    if (typed >= XK_a && typed <= XK_z) return static_cast<std::uint8_t>(typed - XK_a + 1);
    if (typed >= XK_A && typed <= XK_Z) return static_cast<std::uint8_t>(typed - XK_A + 1);
    switch (typed) {
    case XK_bracketleft: return 0x1B;
    case XK_backslash: return 0x1C;
    case XK_bracketright: return 0x1D;
    case XK_Return:
    case XK_KP_Enter: return 0x0A;
    case XK_BackSpace: return 0x7F;
    default: break;
    }
  }
  // These keysyms have values far above 0xFF, so their characters cannot be taken from the number
  // and are spelled out.
  switch (typed) {
  case XK_BackSpace: return 0x08;
  case XK_Tab:
  case XK_ISO_Left_Tab:
  case XK_KP_Tab: return 0x09;
  case XK_Return:
  case XK_KP_Enter: return 0x0D;
  case XK_Escape: return 0x1B;
  case XK_KP_Space: return ' ';
  case XK_KP_Equal: return '=';
  case XK_KP_Multiply: return '*';
  case XK_KP_Add: return '+';
  case XK_KP_Separator: return ',';
  case XK_KP_Subtract: return '-';
  case XK_KP_Decimal: return '.';
  case XK_KP_Divide: return '/';
  default: break;
  }
  if (typed >= XK_KP_0 && typed <= XK_KP_9) return static_cast<std::uint8_t>('0' + (typed - XK_KP_0));
  // Latin-1 keysyms equal their character codes, and Windows-1252 agrees with Latin-1 in these two
  // ranges, so the number is the answer.
  if ((typed >= 0x20 && typed <= 0x7E) || (typed >= 0xA0 && typed <= 0xFF)) return static_cast<std::uint8_t>(typed);
  // Keysyms of this form carry a Unicode code point in the low 24 bits: 0x010020AC holds U+20AC
  // and gives 0x80. Code points under 0x20 give 0, so no control character comes out this way.
  if ((typed & 0xFF000000u) == 0x01000000u) {
    std::uint32_t cp = typed & 0x00FFFFFFu;
    return cp >= 0x20 ? UnicodeToCp1252(cp) : 0;
  }
  // Older keysyms have numbers of their own and take two steps: XK_Scaron to U+0160, then to byte
  // 0x8A.
  if (std::uint32_t cp = Lookup(kLegacy, typed)) return UnicodeToCp1252(cp);
  return 0;
}

// Accepts exactly one well-formed UTF-8 character, with `length` in bytes. Empty, malformed or
// longer text gives 0, as does a character the code page lacks.
std::uint8_t Cp1252ForText(const char* utf8, std::size_t length) {
  if (!utf8 || length == 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  std::uint32_t cp = 0;
  std::size_t n = 0;
  // The lead byte tells the length and holds the top bits. For C3 A9, n is 2 and cp starts as 3;
  // the loop below shifts in 0x29 and makes 0xE9.
  if (p[0] < 0x80) {
    cp = p[0], n = 1;
  } else if ((p[0] & 0xE0) == 0xC0) {
    cp = p[0] & 0x1Fu, n = 2;
  } else if ((p[0] & 0xF0) == 0xE0) {
    cp = p[0] & 0x0Fu, n = 3;
  } else if ((p[0] & 0xF8) == 0xF0) {
    cp = p[0] & 0x07u, n = 4;
  } else {
    return 0;
  }
  // Has to stand before the loop, which reads n bytes: a sequence cut short would otherwise be
  // read past its end.
  if (length != n) return 0; // one character, nothing more
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  // Indexed by n, the smallest code point that needs that many bytes. C0 80 decodes to 0, less
  // than 0x80, and is refused.
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0; // overlong or no character
  // Control characters are refused here, though Cp1252For does return them for keys such as Return
  // and Escape.
  if (cp < 0x20 || cp == 0x7F) return 0;
  return UnicodeToCp1252(cp);
}

} // namespace plat::x11
