/*
 * Maps between virtual keys and characters in both directions. Letters and the keypad digits are
 * computed; the remaining keys come from one table, which LayoutCharacter searches by key and
 * LayoutKeyFor by character. LayoutCharacter returns 0 when nothing is typed, LayoutKeyFor an
 * empty optional, so callers must test the result before using it.
 */
#include "platform/user/keyboard_layout.h"

namespace plat {

namespace {

struct Pair {
  BYTE vk;
  char plain, shifted;
};

// Keys other than letters that type a character.
constexpr Pair kKeys[] = {
    {'0', '0', ')'},         {'1', '1', '!'},          {'2', '2', '@'},          {'3', '3', '#'},
    {'4', '4', '$'},         {'5', '5', '%'},          {'6', '6', '^'},          {'7', '7', '&'},
    {'8', '8', '*'},         {'9', '9', '('},          {VK_SPACE, ' ', ' '},     {VK_OEM_1, ';', ':'},
    {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'},
    {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},     {VK_OEM_5, '\\', '|'},
    {VK_OEM_6, ']', '}'},    {VK_OEM_7, '\'', '"'},    {VK_RETURN, '\r', '\r'},  {VK_TAB, '\t', '\t'},
    {VK_BACK, '\b', '\b'},   {VK_ESCAPE, 27, 27},      {VK_MULTIPLY, '*', '*'},  {VK_ADD, '+', '+'},
    {VK_SUBTRACT, '-', '-'}, {VK_DECIMAL, '.', '.'},   {VK_DIVIDE, '/', '/'},
};

} // namespace

BYTE LayoutCharacter(BYTE vk, bool shift, bool capsLock, bool control) {
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl+C gives 'C' - 'A' + 1 = 3, whatever Shift and Caps Lock say.
    if (control) return static_cast<BYTE>(vk - 'A' + 1);
    // Shift and Caps Lock cancel each other: with both on, the letter comes out lower case.
    bool upper = shift != capsLock;
    return static_cast<BYTE>(upper ? vk : vk - 'A' + 'a');
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<BYTE>('0' + (vk - VK_NUMPAD0));
  // Letters and keypad digits have returned by now, so those still type with Ctrl held.
  if (control) return 0;
  for (const Pair& p : kKeys)
    if (p.vk == vk) return static_cast<BYTE>(shift ? p.shifted : p.plain);
  return 0;
}

std::optional<KeyStroke> LayoutKeyFor(BYTE ch) {
  if (ch >= 'a' && ch <= 'z') return KeyStroke{static_cast<BYTE>(ch - 'a' + 'A'), false};
  if (ch >= 'A' && ch <= 'Z') return KeyStroke{ch, true};
  if (ch == '\n') return KeyStroke{VK_RETURN, false};
  for (const Pair& p : kKeys) {
    if (p.vk >= VK_MULTIPLY && p.vk <= VK_DIVIDE) continue; // the main keys type these
    // The plain column goes first, so a space, which is in both, needs no Shift.
    if (static_cast<BYTE>(p.plain) == ch) return KeyStroke{p.vk, false};
    if (static_cast<BYTE>(p.shifted) == ch) return KeyStroke{p.vk, true};
  }
  return std::nullopt;
}

} // namespace plat
