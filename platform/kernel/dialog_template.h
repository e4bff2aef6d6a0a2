// Dialog templates in the 16-bit platform's binary layout, as the resource compiler writes them and
// the dialog manager reads them:
//   DWORD style; BYTE itemCount; WORD x, y, cx, cy; menu sz; class sz; caption sz;
//   [WORD pointSize; face sz]   when style has DS_SETFONT
//   then per item: WORD x, y, cx, cy; WORD id; DWORD style;
//                  class: one byte 0x80 button, 0x81 edit, 0x82 static, 0x83 listbox,
//                         0x84 scrollbar, 0x85 combobox, or a zero-terminated name;
//                  text sz; BYTE extra-byte count (then that many bytes)
// "sz" is a zero-terminated Windows-1252 string; all numbers little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct DialogItem {
  short x = 0, y = 0, cx = 0, cy = 0;
  std::uint16_t id = 0;
  std::uint32_t style = 0;
  std::string className; // lower case for the predefined classes: "button", "edit", "static", ...
  std::string text;
};

struct DialogTemplate {
  std::uint32_t style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string menu, className, caption;
  short pointSize = 0;
  std::string face;
  std::vector<DialogItem> items;
};

std::vector<std::uint8_t> SerializeDialog(const DialogTemplate& dialog);
// Refuses (nullopt) any template that runs past `size`.
std::optional<DialogTemplate> ParseDialog(const std::uint8_t* data, std::size_t size);

} // namespace plat
