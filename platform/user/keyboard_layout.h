#pragma once

#include <optional>

#include "platform/win16.h"

namespace plat {

// The US keyboard layout, for keys whose display gave no character (and for typing text in tests).
// Characters are Windows-1252; Ctrl with a letter gives the control character.
BYTE LayoutCharacter(BYTE vk, bool shift, bool capsLock, bool control);

struct KeyStroke {
  BYTE vk;
  bool shift;
};
// The key that types `ch` on the layout, if there is one.
std::optional<KeyStroke> LayoutKeyFor(BYTE ch);

} // namespace plat
