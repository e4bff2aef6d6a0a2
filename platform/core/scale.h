// The display's whole-number scale: each platform pixel shown as a scale x scale block.
#pragma once

#include <optional>
#include <string>

namespace plat {

constexpr int kMaxScale = 8;

// ZUB_SCALE's value: a whole number from 1 to kMaxScale (blanks around it allowed), else none.
std::optional<int> ParseScale(const char* text);

struct ScaleChoice {
  int scale = 1;
  std::string error; // ZUB_SCALE was set but is not a scale: the program must not start
};
// ZUB_SCALE when set, else GDK_SCALE (a whole number 1..kMaxScale; anything else ignored), else
// Xft.dpi in `resources` (the server's resource database, XResourceManagerString) / 96 rounded
// down, at least 1 and at most kMaxScale. Any argument may be null.
ScaleChoice ChooseScale(const char* zubScale, const char* gdkScale, const char* resources);

// The same from the environment, the resources given.
ScaleChoice ChooseScaleFromEnvironment(const char* resources);

} // namespace plat
