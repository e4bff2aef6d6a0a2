// KERNEL and USER text calls over zero-terminated Windows-1252 strings: lengths, copies, the
// code page's case rules, and wsprintf with the 16-bit platform's argument widths.
#include <array>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/core/object.h"
#include "platform/kernel/ansi.h"
#include "platform/win16.h"

namespace plat {

namespace {

// The case pairs of Windows-1252, as a table from each character to its partner of the other case.
struct CaseTable {
  std::array<std::uint8_t, 256> upper{}, lower{};
  std::array<bool, 256> isUpper{}, isLower{};

  constexpr CaseTable() {
    // Every character starts as its own partner, so digits, signs and letters without a pair pass
    // through a conversion unchanged.
    for (int c = 0; c < 256; ++c) upper[c] = lower[c] = static_cast<std::uint8_t>(c);
    auto pair = [this](int small, int capital) {
      upper[small] = static_cast<std::uint8_t>(capital);
      lower[capital] = static_cast<std::uint8_t>(small);
      isLower[small] = true;
      isUpper[capital] = true;
    };
    for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 0x20);
    // The accented capitals also lie 0x20 lower, but 0xF7 is the division sign and 0xD7 the
    // multiplication sign, so that pair is left out.
    for (int c = 0xE0; c <= 0xFE; ++c)
      if (c != 0xF7) pair(c, c - 0x20);
    pair(0x9A, 0x8A); // s caron
    pair(0x9C, 0x8C); // oe
    pair(0x9E, 0x8E); // z caron
    // It stands outside the loop above because 0xFF - 0x20 would be 0xDF, the sharp s.
    pair(0xFF, 0x9F); // y diaeresis
    // Small letters without a capital in the code page.
    isLower[0xDF] = true; // sharp s
    isLower[0xB5] = true; // micro sign
    isLower[0x83] = true; // f hook
  }
};

// Built at compile time, so the case calls work even during the static initialization of other
// files.
constexpr CaseTable kCase;

} // namespace

std::uint8_t AnsiToUpper(std::uint8_t c) { return kCase.upper[c]; }
std::uint8_t AnsiToLower(std::uint8_t c) { return kCase.lower[c]; }
bool AnsiIsUpper(std::uint8_t c) { return kCase.isUpper[c]; }
bool AnsiIsLower(std::uint8_t c) { return kCase.isLower[c]; }
bool AnsiIsAlpha(std::uint8_t c) {
  return kCase.isUpper[c] || kCase.isLower[c] || c == 0xAA || c == 0xBA; // ordinal indicators
}

// Compares the capitals as unsigned bytes and gives exactly -1, 0 or 1. When one text is the start
// of the other, the shorter comes first: "ab" against "ABC" gives -1.
int AnsiCompareNoCase(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int x = kCase.upper[static_cast<std::uint8_t>(a[i])], y = kCase.upper[static_cast<std::uint8_t>(b[i])];
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace plat

namespace {

std::string_view View(LPCSTR s) { return s ? std::string_view(s) : std::string_view(); }

// Converts in place, or one character passed in the pointer's value.
LPSTR ConvertCase(LPSTR text, std::uint8_t (*convert)(std::uint8_t)) {
  // A null pointer takes this branch as well: character 0 converts to itself and null comes back,
  // so the loop below never sees it.
  if (IS_INTRESOURCE(text)) {
    auto c = static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(text) & 0xFF);
    return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(convert(c)));
  }
  for (char* p = text; *p; ++p) *p = static_cast<char>(convert(static_cast<std::uint8_t>(*p)));
  return text;
}

} // namespace

short lstrlen(LPCSTR text) {
  plat::Trace("lstrlen", {}, text);
  return text ? static_cast<short>(std::strlen(text)) : 0;
}

LPSTR lstrcpy(LPSTR dst, LPCSTR src) {
  plat::Trace("lstrcpy", {}, src);
  if (!dst) return nullptr;
  // The count includes the zero, so a null source stores an empty string. memmove lets the two
  // texts overlap.
  std::memmove(dst, src ? src : "", (src ? std::strlen(src) : 0) + 1);
  return dst;
}

LPSTR lstrcat(LPSTR dst, LPCSTR src) {
  plat::Trace("lstrcat", {}, src);
  if (!dst) return nullptr;
  std::size_t at = std::strlen(dst);
  // The source is measured before a byte moves, so appending a text to itself works: "ab" becomes
  // "abab".
  std::memmove(dst + at, src ? src : "", (src ? std::strlen(src) : 0) + 1);
  return dst;
}

short lstrcmp(LPCSTR a, LPCSTR b) {
  plat::Trace("lstrcmp", {}, a);
  // Case counts here, and bytes compare as unsigned: "Z" comes before "a", while lstrcmpi puts it
  // after. Null compares as an empty string.
  int r = View(a).compare(View(b));
  return static_cast<short>(r < 0 ? -1 : r > 0 ? 1 : 0);
}

short lstrcmpi(LPCSTR a, LPCSTR b) {
  plat::Trace("lstrcmpi", {}, a);
  return static_cast<short>(plat::AnsiCompareNoCase(View(a), View(b)));
}

LPSTR AnsiUpper(LPSTR text) {
  plat::Trace("AnsiUpper", {static_cast<long long>(reinterpret_cast<std::uintptr_t>(text))});
  return ConvertCase(text, plat::AnsiToUpper);
}

LPSTR AnsiLower(LPSTR text) {
  plat::Trace("AnsiLower", {static_cast<long long>(reinterpret_cast<std::uintptr_t>(text))});
  return ConvertCase(text, plat::AnsiToLower);
}

BOOL IsCharAlpha(char c) {
  plat::Trace("IsCharAlpha", {static_cast<std::uint8_t>(c)});
  return plat::AnsiIsAlpha(static_cast<std::uint8_t>(c));
}

BOOL IsCharUpper(char c) {
  plat::Trace("IsCharUpper", {static_cast<std::uint8_t>(c)});
  return plat::AnsiIsUpper(static_cast<std::uint8_t>(c));
}

BOOL IsCharLower(char c) {
  plat::Trace("IsCharLower", {static_cast<std::uint8_t>(c)});
  return plat::AnsiIsLower(static_cast<std::uint8_t>(c));
}

// wsprintf: %[-][#][0][width][.precision][l](d|i|u|x|X|s|c), %% for a percent sign. Without `l` a
// number is a 16-bit value (the argument arrives promoted to int and is cut to 16 bits); with `l`
// it is 32-bit. Output stops at 1024 bytes, the zero included, as on the platform.
short wsprintf(LPSTR buffer, LPCSTR format, ...) {
  plat::Trace("wsprintf", {}, format);
  if (!buffer) return 0;
  // One byte of the 1024 is kept for the zero.
  constexpr std::size_t kLimit = 1023;
  std::string out;
  va_list ap;
  va_start(ap, format);
  // The limit is tested only between pieces, so one wide field can still overshoot it; the resize
  // after the loop cuts that off.
  for (const char* f = format ? format : ""; *f && out.size() < kLimit; ++f) {
    if (*f != '%') {
      out += *f;
      continue;
    }
    // Keeps the place of the percent sign, so that an unfinished conversion can be copied out as
    // written.
    const char* start = f++;
    bool left = false, zero = false, alt = false;
    // Flags may come in any order and repeat. A 0 counts as a flag only before the width's first
    // other digit: in "%010d" the first 0 is the flag and the width is 10.
    for (;; ++f) {
      if (*f == '-')
        left = true;
      else if (*f == '0')
        zero = true;
      else if (*f == '#')
        alt = true;
      else
        break;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    // -1 means no precision was given; a lone "." means 0, which empties a string.
    int precision = -1;
    if (*f == '.') {
      precision = 0;
      ++f;
      while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
    }
    bool isLong = false;
    if (*f == 'l') {
      isLong = true;
      ++f;
    }
    std::string field;
    bool numeric = true, negative = false;
    switch (*f) {
    case 'd':
    case 'i': {
      int v = va_arg(ap, int);
      // Without `l`, 40000 is cut to 16 bits and prints as -25536. The wider n lets even the
      // lowest 32-bit value be negated below.
      long long n = isLong ? static_cast<std::int32_t>(v) : static_cast<std::int16_t>(v);
      // The sign is held apart from the digits so that zeros can later go between the two.
      negative = n < 0;
      field = std::to_string(negative ? -n : n);
      break;
    }
    case 'u': {
      unsigned v = va_arg(ap, unsigned);
      field = std::to_string(isLong ? static_cast<std::uint32_t>(v) : static_cast<std::uint16_t>(v));
      break;
    }
    case 'x':
    case 'X': {
      unsigned v = va_arg(ap, unsigned);
      std::uint32_t n = isLong ? static_cast<std::uint32_t>(v) : static_cast<std::uint16_t>(v);
      const char* digits = *f == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
      // The body runs at least once, so 0 prints as "0" and not as nothing.
      do {
        field.insert(field.begin(), digits[n & 15]);
        n >>= 4;
      } while (n);
      if (alt) field.insert(0, *f == 'x' ? "0x" : "0X");
      break;
    }
    case 's': {
      const char* s = va_arg(ap, const char*);
      field = s ? s : "(null)";
      // For a string the precision is a maximum: "%.3s" of "window" gives "win".
      if (precision >= 0 && field.size() > static_cast<std::size_t>(precision)) field.resize(precision);
      // Keeps zeros out of text: neither the precision nor the 0 flag pads a field that is not
      // numeric.
      numeric = false;
      break;
    }
    case 'c':
      field = static_cast<char>(va_arg(ap, int));
      numeric = false;
      break;
    case '\0': // a lone % at the end
      out.append(start, f);
      // Steps back so that the loop's own ++f lands on the zero again and ends there, instead of
      // running past the end of the format.
      --f;
      continue;
    // "%%" comes through here too, giving one percent sign. No argument is taken, so later
    // conversions still match theirs.
    default: // not a conversion: the character itself, as the platform does
      out += *f;
      continue;
    }
    // For a number the precision is the least count of digits, the sign not included: "%.3d" of -5
    // gives "-005".
    if (numeric && precision >= 0 && field.size() < static_cast<std::size_t>(precision))
      field.insert(0, precision - field.size(), '0');
    std::string sign = negative ? "-" : "";
    std::size_t len = sign.size() + field.size();
    // The sign takes up part of the width. For "%06d" of -42, len is 3 and pad is 3, giving
    // "-00042"; "%6d" puts three blanks before "-42". A width smaller than the text never cuts it.
    std::size_t pad = width > 0 && static_cast<std::size_t>(width) > len ? width - len : 0;
    // `-` is tested first, so it wins over 0: "%-06d" pads with blanks on the right.
    if (left)
      out += sign + field + std::string(pad, ' ');
    else if (zero && numeric)
      out += sign + std::string(pad, '0') + field;
    else
      out += std::string(pad, ' ') + sign + field;
  }
  va_end(ap);
  // The buffer's size is not known here: the caller must have room for the whole result, up to
  // 1024 bytes with the zero.
  if (out.size() > kLimit) out.resize(kLimit);
  std::memcpy(buffer, out.data(), out.size());
  buffer[out.size()] = '\0';
  return static_cast<short>(out.size());
}
