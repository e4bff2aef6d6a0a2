/*
 * Finds the character a single '&' marks in a control's text and compares two such characters
 * through a Windows-1252 upper-case mapping, so either case matches.
 */
#include "platform/user/dialogs/mnemonic.h"

namespace plat::dialogs {

char MnemonicOf(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i; // a literal ampersand
      continue;
    }
    return text[i + 1];
  }
  return 0;
}

unsigned char UpperAnsi(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
  case 0x9A: return 0x8A; // s caron
  case 0x9C: return 0x8C; // oe
  case 0x9E: return 0x8E; // z caron
  case 0xFF: return 0x9F; // y diaeresis
  default: return c;
  }
}

bool SameMnemonic(char a, char b) {
  // 0 means no mnemonic, so two controls without one never match.
  if (a == 0 || b == 0) return false;
  return UpperAnsi(static_cast<unsigned char>(a)) == UpperAnsi(static_cast<unsigned char>(b));
}

} // namespace plat::dialogs
