// The X11 backend's keyboard tables: X keysyms to virtual-key codes and to the Windows-1252
// character each key types. No display needed: keysyms are plain numbers.
#include <gtest/gtest.h>

#if __has_include(<X11/keysym.h>)
#define XK_PUBLISHING
#include <X11/keysym.h>

#include <cctype>
#include <cstring>
#include <cstdint>
#include <string>

#include "platform/backend/x11/x11_keys.h"
#include "platform/win16.h"

namespace {

using plat::x11::Cp1252For;
using plat::x11::Cp1252ForText;
using plat::x11::Cp1252ToUnicode;
using plat::x11::Cp1252ToUtf8;
using plat::x11::UnicodeToCp1252;
using plat::x11::VirtualKeyFor;

// X key codes of a PC keyboard (evdev code + 8).
constexpr unsigned kKeyA = 38, kKey1 = 10, kKeySemicolon = 47, kKeyKp1 = 87, kKeyLess = 94;

struct KeyCase {
  const char* name;
  std::uint32_t unshifted, typed;
  unsigned keycode;
  bool control;
  std::uint8_t vk, ch;
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, MapToTheirCodeAndCharacter) {
  const KeyCase& k = GetParam();
  EXPECT_EQ(VirtualKeyFor(k.unshifted, k.typed, k.keycode), k.vk) << k.name;
  EXPECT_EQ(Cp1252For(k.typed, k.control), k.ch) << k.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Keys,
    ::testing::Values(
        // Letters: the code is the capital; the character follows Shift and Caps Lock.
        KeyCase{"a", XK_a, XK_a, kKeyA, false, 'A', 'a'}, KeyCase{"shift a", XK_a, XK_A, kKeyA, false, 'A', 'A'},
        KeyCase{"z", XK_z, XK_z, 52, false, 'Z', 'z'},
        // Ctrl+letter types the control codes, as TranslateMessage makes them.
        KeyCase{"ctrl a", XK_a, XK_a, kKeyA, true, 'A', 0x01}, KeyCase{"ctrl z", XK_z, XK_z, 52, true, 'Z', 0x1A},
        KeyCase{"ctrl [", XK_bracketleft, XK_bracketleft, 34, true, VK_OEM_4, 0x1B},
        KeyCase{"ctrl enter", XK_Return, XK_Return, 36, true, VK_RETURN, 0x0A},
        KeyCase{"ctrl backspace", XK_BackSpace, XK_BackSpace, 22, true, VK_BACK, 0x7F},
        // Digits on the main block, shifted to their symbols.
        KeyCase{"1", XK_1, XK_1, kKey1, false, '1', '1'}, KeyCase{"shift 1", XK_1, XK_exclam, kKey1, false, '1', '!'},
        KeyCase{"0", XK_0, XK_0, 19, false, '0', '0'},
        // Keys that type nothing or a control character.
        KeyCase{"F1", XK_F1, XK_F1, 67, false, VK_F1, 0}, KeyCase{"F12", XK_F12, XK_F12, 96, false, VK_F12, 0},
        KeyCase{"left", XK_Left, XK_Left, 113, false, VK_LEFT, 0}, KeyCase{"up", XK_Up, XK_Up, 111, false, VK_UP, 0},
        KeyCase{"right", XK_Right, XK_Right, 114, false, VK_RIGHT, 0},
        KeyCase{"down", XK_Down, XK_Down, 116, false, VK_DOWN, 0},
        KeyCase{"home", XK_Home, XK_Home, 110, false, VK_HOME, 0}, KeyCase{"end", XK_End, XK_End, 115, false, VK_END, 0},
        KeyCase{"page up", XK_Page_Up, XK_Page_Up, 112, false, VK_PRIOR, 0},
        KeyCase{"page down", XK_Page_Down, XK_Page_Down, 117, false, VK_NEXT, 0},
        KeyCase{"insert", XK_Insert, XK_Insert, 118, false, VK_INSERT, 0},
        KeyCase{"delete", XK_Delete, XK_Delete, 119, false, VK_DELETE, 0},
        KeyCase{"backspace", XK_BackSpace, XK_BackSpace, 22, false, VK_BACK, 0x08},
        KeyCase{"tab", XK_Tab, XK_Tab, 23, false, VK_TAB, 0x09},
        KeyCase{"shift tab", XK_Tab, XK_ISO_Left_Tab, 23, false, VK_TAB, 0x09},
        KeyCase{"enter", XK_Return, XK_Return, 36, false, VK_RETURN, 0x0D},
        KeyCase{"escape", XK_Escape, XK_Escape, 9, false, VK_ESCAPE, 0x1B},
        KeyCase{"space", XK_space, XK_space, 65, false, VK_SPACE, ' '},
        // Modifiers; Alt (and AltGr) is VK_MENU.
        KeyCase{"shift", XK_Shift_L, XK_Shift_L, 50, false, VK_SHIFT, 0},
        KeyCase{"right shift", XK_Shift_R, XK_Shift_R, 62, false, VK_SHIFT, 0},
        KeyCase{"ctrl", XK_Control_L, XK_Control_L, 37, false, VK_CONTROL, 0},
        KeyCase{"right ctrl", XK_Control_R, XK_Control_R, 105, false, VK_CONTROL, 0},
        KeyCase{"alt", XK_Alt_L, XK_Alt_L, 64, false, VK_MENU, 0},
        KeyCase{"alt as meta", XK_Alt_L, XK_Meta_L, 64, false, VK_MENU, 0},
        KeyCase{"altgr", XK_ISO_Level3_Shift, XK_ISO_Level3_Shift, 108, false, VK_MENU, 0},
        KeyCase{"caps lock", XK_Caps_Lock, XK_Caps_Lock, 66, false, VK_CAPITAL, 0},
        // The punctuation keys of a US keyboard, both levels.
        KeyCase{";", XK_semicolon, XK_semicolon, kKeySemicolon, false, VK_OEM_1, ';'},
        KeyCase{":", XK_semicolon, XK_colon, kKeySemicolon, false, VK_OEM_1, ':'},
        KeyCase{"=", XK_equal, XK_equal, 21, false, VK_OEM_PLUS, '='},
        KeyCase{"+", XK_equal, XK_plus, 21, false, VK_OEM_PLUS, '+'},
        KeyCase{",", XK_comma, XK_comma, 59, false, VK_OEM_COMMA, ','},
        KeyCase{"-", XK_minus, XK_minus, 20, false, VK_OEM_MINUS, '-'},
        KeyCase{".", XK_period, XK_period, 60, false, VK_OEM_PERIOD, '.'},
        KeyCase{"/", XK_slash, XK_slash, 61, false, VK_OEM_2, '/'},
        KeyCase{"`", XK_grave, XK_grave, 49, false, VK_OEM_3, '`'},
        KeyCase{"~", XK_grave, XK_asciitilde, 49, false, VK_OEM_3, '~'},
        KeyCase{"[", XK_bracketleft, XK_bracketleft, 34, false, VK_OEM_4, '['},
        KeyCase{"\\", XK_backslash, XK_backslash, 51, false, VK_OEM_5, '\\'},
        KeyCase{"]", XK_bracketright, XK_bracketright, 35, false, VK_OEM_6, ']'},
        KeyCase{"'", XK_apostrophe, XK_apostrophe, 48, false, VK_OEM_7, '\''},
        KeyCase{"\"", XK_apostrophe, XK_quotedbl, 48, false, VK_OEM_7, '"'},
        KeyCase{"102nd key", XK_less, XK_less, kKeyLess, false, 0xE2, '<'},
        // The keypad: digits with Num Lock, cursor keys without; its operators either way.
        KeyCase{"kp 1 numlock", XK_KP_End, XK_KP_1, kKeyKp1, false, VK_NUMPAD0 + 1, '1'},
        KeyCase{"kp 1", XK_KP_End, XK_KP_End, kKeyKp1, false, VK_END, 0},
        KeyCase{"kp 0 numlock", XK_KP_Insert, XK_KP_0, 90, false, VK_NUMPAD0, '0'},
        KeyCase{"kp 5", XK_KP_Begin, XK_KP_Begin, 84, false, VK_CLEAR, 0},
        KeyCase{"kp .", XK_KP_Delete, XK_KP_Decimal, 91, false, VK_DECIMAL, '.'},
        KeyCase{"kp del", XK_KP_Delete, XK_KP_Delete, 91, false, VK_DELETE, 0},
        KeyCase{"kp +", XK_KP_Add, XK_KP_Add, 86, false, VK_ADD, '+'},
        KeyCase{"kp -", XK_KP_Subtract, XK_KP_Subtract, 82, false, VK_SUBTRACT, '-'},
        KeyCase{"kp *", XK_KP_Multiply, XK_KP_Multiply, 63, false, VK_MULTIPLY, '*'},
        KeyCase{"kp /", XK_KP_Divide, XK_KP_Divide, 106, false, VK_DIVIDE, '/'},
        KeyCase{"kp enter", XK_KP_Enter, XK_KP_Enter, 104, false, VK_RETURN, 0x0D},
        // Other layouts: keys whose caps are not US letters are named by their place.
        KeyCase{"german o umlaut", XK_odiaeresis, XK_odiaeresis, kKeySemicolon, false, VK_OEM_1, 0xF6},
        KeyCase{"french & (the 1 key)", XK_ampersand, XK_ampersand, kKey1, false, '1', '&'},
        KeyCase{"french shifted 1", XK_ampersand, XK_1, kKey1, false, '1', '1'},
        KeyCase{"russian ef (the A key)", 0x6c6 /* Cyrillic_ef */, 0x6c6, kKeyA, false, 'A', 0},
        // Beyond the main block, a key that types a character of the code page still comes, as
        // the platform's code for keys without one of their own; one that types none does not.
        KeyCase{"e acute beyond the main block", XK_eacute, XK_eacute, 200, false, 0xDF, 0xE9},
        KeyCase{"shifted E acute beyond the main block", XK_eacute, XK_Eacute, 200, false, 0xDF, 0xC9},
        KeyCase{"euro beyond the main block", XK_EuroSign, XK_EuroSign, 201, false, 0xDF, 0x80},
        KeyCase{"cyrillic beyond the main block", 0x6c6, 0x6c6, 200, false, 0, 0},
        // Characters of Windows-1252 beyond Latin-1, from legacy and Unicode keysyms.
        KeyCase{"euro (altgr e)", XK_e, XK_EuroSign, 26, false, 'E', 0x80},
        KeyCase{"euro as unicode", XK_e, 0x10020AC, 26, false, 'E', 0x80},
        KeyCase{"oe", XK_o, XK_oe, 32, false, 'O', 0x9C}, KeyCase{"S caron", XK_s, XK_Scaron, 39, false, 'S', 0x8A},
        KeyCase{"right quote", XK_apostrophe, XK_rightsinglequotemark, 48, false, VK_OEM_7, 0x92},
        KeyCase{"en dash as unicode", XK_minus, 0x1002013, 20, false, VK_OEM_MINUS, 0x96},
        // Latin-1 as it stands; what the code page lacks types nothing.
        KeyCase{"e acute", XK_eacute, XK_eacute, 26, false, 'E', 0xE9},
        KeyCase{"pound", XK_3, XK_sterling, 12, false, '3', 0xA3},
        KeyCase{"nbsp", XK_space, XK_nobreakspace, 65, false, VK_SPACE, 0xA0},
        KeyCase{"cyrillic zhe", XK_semicolon, 0x1000416, kKeySemicolon, false, VK_OEM_1, 0},
        KeyCase{"unicode control", XK_a, 0x1000001, kKeyA, false, 'A', 0}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
      std::string n;
      for (const char* c = info.param.name; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return n + "_" + std::to_string(info.index);
    });

// What the input method hands over (a dead key's or a compose sequence's result) is taken only
// when it is one character of the code page.
TEST(Keys, TextFromTheInputMethod) {
  struct Case {
    const char* text;
    std::uint8_t ch;
  } cases[] = {
      {"A", 'A'},
      {"\xC3\xA9", 0xE9},
      {"\xC3\x89", 0xC9},
      {"\xC3\xBF", 0xFF},
      {"\xC2\xA0", 0xA0},
      {"\xE2\x82\xAC", 0x80},
      {"\xC5\x92", 0x8C},
      {"\xE2\x80\x9E", 0x84},
      {"\xD0\xB6", 0},
      {"\xE2\x82\xBD", 0} /* rouble */,
      {"\xF0\x9F\x98\x80", 0},
      {"", 0},
      {"ab", 0},
      {"\xC3\xA9"
       "e",
       0},
      {"\x01", 0},
      {"\x7F", 0},
      {"\xC3", 0},
      {"\xC0\xA9", 0} /* overlong */,
      {"\xED\xA0\x80", 0},
      {"\xA9", 0},
      {"\xF8\x88\x80\x80\x80", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp1252ForText(c.text, std::strlen(c.text)), c.ch) << c.text;
  EXPECT_EQ(Cp1252ForText(nullptr, 0), 0);
}

TEST(Keys, EveryFunctionKeyInOrder) {
  for (int i = 0; i < 24; ++i)
    EXPECT_EQ(VirtualKeyFor(XK_F1 + static_cast<std::uint32_t>(i), XK_F1 + static_cast<std::uint32_t>(i), 0), VK_F1 + i);
}

TEST(Keys, UnknownKeysHaveNoCode) {
  EXPECT_EQ(VirtualKeyFor(0u, 0u, 0), 0);
  EXPECT_EQ(VirtualKeyFor(0x1008FF11 /* XF86AudioLowerVolume */, 0x1008FF11, 122), 0);
  EXPECT_EQ(Cp1252For(0u, false), 0);
  EXPECT_EQ(Cp1252For(XK_Shift_L, false), 0);
}

TEST(CodePage, EveryDefinedByteRoundTripsThroughUnicode) {
  int defined = 0;
  for (int b = 1; b < 256; ++b) {
    std::uint32_t cp = Cp1252ToUnicode(static_cast<std::uint8_t>(b));
    bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    if (undefined) {
      EXPECT_EQ(cp, static_cast<std::uint32_t>(b)) << b;
      continue;
    }
    ++defined;
    EXPECT_EQ(UnicodeToCp1252(cp), b) << b;
    // Typed as a Unicode keysym, each gives its byte back.
    if (b >= 0x20) {
      EXPECT_EQ(Cp1252For(0x1000000 | cp, false), b) << b;
    }
  }
  EXPECT_EQ(defined, 250);
  EXPECT_EQ(Cp1252ToUnicode(0x80), 0x20ACu);
  EXPECT_EQ(Cp1252ToUnicode(0x9F), 0x0178u);
  EXPECT_EQ(UnicodeToCp1252(0x20AC), 0x80);
  EXPECT_EQ(UnicodeToCp1252(0x0080), 0) << "the C1 controls are not characters of the code page";
  EXPECT_EQ(UnicodeToCp1252(0x0100), 0);
  EXPECT_EQ(UnicodeToCp1252(0x1F600), 0);
}

TEST(CodePage, TitlesInUtf8) {
  // Each character of the code page, alone, reads back as its byte: one, two and three bytes.
  for (int b = 0x20; b < 256; ++b) {
    // (DEL is a control the text reader refuses; the rest are not in the code page)
    if (b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    const std::string utf8 = Cp1252ToUtf8(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(utf8.size(), b < 0x80 ? 1u : Cp1252ToUnicode(static_cast<std::uint8_t>(b)) < 0x800 ? 2u : 3u) << b;
    EXPECT_EQ(Cp1252ForText(utf8.data(), utf8.size()), b) << b;
  }
  EXPECT_EQ(Cp1252ToUtf8(""), "");
  EXPECT_EQ(Cp1252ToUtf8("Caf\xE9 \x80 5"), "Caf\xC3\xA9 \xE2\x82\xAC 5");
}

} // namespace
#endif
