// Keyboard translation for the X11 backend: X keysyms to the platform's virtual-key codes and to
// the Windows-1252 character a key types. Kept free of Xlib types (keysyms are plain numbers) so
// the tables can be tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::x11 {

// The virtual-key code for a key. `unshifted` is the keysym of the key's first level (what the
// key cap shows), `typed` the keysym with the current modifiers applied (it tells the keypad's
// digits from its cursor keys), `keycode` the X key code (positional fallback for punctuation
// keys of non-US layouts). 0 when the key has no code.
std::uint8_t VirtualKeyFor(std::uint32_t unshifted, std::uint32_t typed, unsigned keycode);

// The Windows-1252 character for a typed keysym, or 0 when it types none. `control` is whether
// Ctrl is held (Ctrl+letter types the control codes 1-26, as on the platform).
std::uint8_t Cp1252For(std::uint32_t typed, bool control);

// The Windows-1252 character that a UTF-8 text from the input method is (a dead key's or a
// compose sequence's result), or 0: empty, malformed, more than one character, a control
// character, or one the code page lacks.
std::uint8_t Cp1252ForText(const char* utf8, std::size_t length);

// A Unicode code point in Windows-1252, or 0 when the code page has no such character.
std::uint8_t UnicodeToCp1252(std::uint32_t codePoint);
// A Windows-1252 byte as a Unicode code point (undefined bytes map to themselves).
std::uint32_t Cp1252ToUnicode(std::uint8_t byte);
// A Windows-1252 text in UTF-8 (a title as the window manager or compositor shows it).
std::string Cp1252ToUtf8(const std::string& text);

// The hardware scan code the platform reports for an X key code (the evdev code, which is the PC's
// set-1 code for the main block).
inline std::uint16_t ScanCodeFor(unsigned keycode) {
  return keycode >= 8 ? static_cast<std::uint16_t>(keycode - 8) : 0;
}

} // namespace plat::x11
