// The ANSI code page (Windows-1252): its case pairs and case-blind comparison. Everything in the
// platform that matches names without regard to case (profile sections and keys, resource types,
// module names, lstrcmpi) goes through these, so they all agree.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat {

// The capital of a character, or the character itself when it has none (0xDF, 0xB5 have none).
std::uint8_t AnsiToUpper(std::uint8_t c);
// The small letter of a character, or the character itself.
std::uint8_t AnsiToLower(std::uint8_t c);
bool AnsiIsUpper(std::uint8_t c);
bool AnsiIsLower(std::uint8_t c);
bool AnsiIsAlpha(std::uint8_t c);

// Compares after folding both sides to capitals: <0, 0, >0.
int AnsiCompareNoCase(std::string_view a, std::string_view b);
inline bool AnsiEqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AnsiCompareNoCase(a, b) == 0;
}

} // namespace plat
