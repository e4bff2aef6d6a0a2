// The stored form of the screen-saver password: upper-cased, then scrambled in two passes. Nothing
// ever decodes it; a check encodes what was typed and compares the two forms.
#include "password/password.h"

BYTE ScrambleKey = DefaultScrambleKey;

namespace {

// The byte values a scrambled character may take: no control characters, no blank, and none of the
// characters that would break a settings-file line ('=', '[', ']').
bool Accepted(BYTE c) {
  if (c <= 0x20) return false;
  if (c <= 0x7E) return c != 0x3D && c != 0x5B && c != 0x5D;
  if (c <= 0x90) return false;
  if (c <= 0x92) return true;
  return c >= 0xA0;
}

} // namespace

WORD TryXorChar(BYTE& character, WORD value) {
  BYTE candidate = static_cast<BYTE>(character ^ (value & 0xFF));
  if (!Accepted(candidate)) return 0;
  character = candidate;
  return 1;
}

void ScramblePassword(LPSTR text) {
  short n = lstrlen(text);
  short passes = n >= 2 ? 2 : n;
  BYTE* s = reinterpret_cast<BYTE*>(text);
  for (short pass = 0; pass < passes; ++pass) {
    for (short i = 0; i < n; ++i) {
      short j = pass == 0 ? i : static_cast<short>(n - 1 - i);
      BYTE c = s[j];
      if (i == 0) {
        TryXorChar(c, static_cast<WORD>(n));
        TryXorChar(c, ScrambleKey);
      } else {
        BYTE d = pass == 0 ? s[j - 1] : s[j + 1];
        TryXorChar(c, static_cast<WORD>(n));
        TryXorChar(c, static_cast<WORD>(j));
        TryXorChar(c, d);
      }
      s[j] = c;
    }
  }
}

void EncodePassword(LPSTR text) {
  AnsiUpper(text);
  ScramblePassword(text);
}
