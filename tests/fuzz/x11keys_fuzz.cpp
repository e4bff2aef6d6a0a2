// The X11 key translation over arbitrary keysyms and key codes: every lookup stays inside its
// tables, and the character mapping keeps its round trips (a Windows-1252 character typed through
// its Unicode keysym arrives as itself; a code point the code page has maps back to itself).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/backend/x11/x11_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plat::x11;
  // Each 9 bytes: the key's unshifted and typed keysyms, its key code, and Ctrl.
  for (std::size_t at = 0; at + 9 <= size; at += 9) {
    std::uint32_t unshifted, typed;
    std::memcpy(&unshifted, data + at, 4);
    std::memcpy(&typed, data + at + 4, 4);
    unsigned keycode = data[at + 8] & 0x7F;
    bool control = (data[at + 8] & 0x80) != 0;
    (void)VirtualKeyFor(unshifted, typed, keycode);
    std::uint8_t c = Cp1252For(typed, control);
    if (!control && c >= 0x20 && c != 0x7F) {
      // A printable character came from a keysym that stands for that very character.
      std::uint32_t cp = Cp1252ToUnicode(c);
      if (UnicodeToCp1252(cp) != c) std::abort();
      if (Cp1252For(0x01000000u | cp, false) != c) std::abort();
    }
    std::uint32_t point = typed & 0x1FFFFF;
    if (std::uint8_t b = UnicodeToCp1252(point)) {
      if (Cp1252ToUnicode(b) != point) std::abort();
    }
    (void)ScanCodeFor(keycode);
  }
  return 0;
}
