/*
 * Picks the whole-number display scale and maps the monitors onto platform coordinates.
 * ChooseScale tries its sources in order, reading each through Number, and the first usable one
 * ends the search. LayOutScreen takes the scale as a plain number, works in device pixels until
 * the origin is fixed, and then divides down to platform pixels.
 */
#include "platform/core/scale.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// A decimal number with optional blanks around it and an optional fraction ("144.5"); none for
// anything else.
std::optional<double> Number(const char* s, const char* end, bool fraction) {
  while (s < end && std::isspace(static_cast<unsigned char>(*s))) ++s;
  while (end > s && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  if (s == end) return std::nullopt;
  double value = 0;
  bool digits = false;
  for (; s < end && std::isdigit(static_cast<unsigned char>(*s)); ++s) {
    value = value * 10 + (*s - '0');
    digits = true;
    // Keeps the value small enough for the later casts to int, however many digits the text has.
    if (value > 1e6) return std::nullopt;
  }
  if (fraction && s < end && *s == '.') {
    ++s;
    double unit = 0.1;
    for (; s < end && std::isdigit(static_cast<unsigned char>(*s)); ++s, unit /= 10) {
      value += (*s - '0') * unit;
      digits = true;
    }
  }
  // A lone "." has no digit and "2x" leaves text over, so both give none.
  if (!digits || s != end) return std::nullopt;
  return value;
}

std::optional<int> WholeScale(const char* text) {
  if (!text) return std::nullopt;
  std::optional<double> v = Number(text, text + std::strlen(text), false);
  if (!v || *v < 1 || *v > kMaxScale) return std::nullopt;
  return static_cast<int>(*v);
}

// The value of Xft.dpi in a resource database's text ("Xft.dpi:\t192\n"), none when absent or junk.
std::optional<double> XftDpi(const char* resources) {
  if (!resources) return std::nullopt;
  std::optional<double> found;
  for (const char* line = resources; *line;) {
    const char* eol = std::strchr(line, '\n');
    if (!eol) eol = line + std::strlen(line);
    const char* s = line;
    while (s < eol && (*s == ' ' || *s == '\t')) ++s;
    static const char kName[] = "Xft.dpi";
    const std::size_t n = sizeof kName - 1;
    if (static_cast<std::size_t>(eol - s) > n && std::strncmp(s, kName, n) == 0) {
      const char* colon = s + n;
      while (colon < eol && (*colon == ' ' || *colon == '\t')) ++colon;
      // The colon must follow the name, so a longer name that starts the same is passed over. A
      // later junk entry also replaces an earlier good one with none.
      if (colon < eol && *colon == ':') found = Number(colon + 1, eol, true); // the last entry counts
    }
    line = *eol ? eol + 1 : eol;
  }
  return found;
}

} // namespace

std::optional<int> ParseScale(const char* text) { return WholeScale(text); }

ScaleChoice ChooseScale(const char* zubScale, const char* gdkScale, const char* resources) {
  ScaleChoice c;
  if (zubScale) {
    if (std::optional<int> s = WholeScale(zubScale)) {
      c.scale = *s;
    } else {
      c.error = std::string("ZUB_SCALE=\"") + zubScale + "\" is not a whole number from 1 to " +
                std::to_string(kMaxScale);
    }
    // Returns even after an error, so a bad or empty ZUB_SCALE is reported and not covered by a
    // fallback.
    return c;
  }
  if (std::optional<int> s = WholeScale(gdkScale)) {
    c.scale = *s;
    return c;
  }
  if (std::optional<double> dpi = XftDpi(resources)) {
    // 192 gives 2 and 144.5 gives 1; 50 gives 0, which the clamp raises to 1.
    int s = static_cast<int>(*dpi / 96.0);
    c.scale = s < 1 ? 1 : s > kMaxScale ? kMaxScale : s;
  }
  return c;
}

ScaleChoice ChooseScaleFromEnvironment(const char* resources) {
  return ChooseScale(std::getenv("ZUB_SCALE"), std::getenv("GDK_SCALE"), resources);
}

} // namespace plat

namespace plat {

ScreenLayout LayOutScreen(int width, int height, int scale, const std::vector<Rect>& monitors, int primary,
                          int pointerX, int pointerY) {
  ScreenLayout l;
  l.scale = std::max(scale, 1);
  const int s = l.scale;
  const Rect all{0, 0, width, height};
  Rect chosen = all;
  if (monitors.size() >= 2) {
    if (primary >= 0 && static_cast<std::size_t>(primary) < monitors.size()) {
      chosen = monitors[static_cast<std::size_t>(primary)];
    } else {
      chosen = monitors.front();
      for (const Rect& m : monitors)
        if (m.Contains(pointerX, pointerY)) {
          // The first match wins where monitors overlap; with the pointer on none, the front one
          // stays.
          chosen = m;
          break;
        }
    }
    chosen = chosen.Intersect(all);
  }
  // Rounds up to a block's edge: left 1366 at scale 4 gives 1368. The clip above keeps left and
  // top from being negative.
  l.originX = (chosen.left + s - 1) / s * s;
  l.originY = (chosen.top + s - 1) / s * s;
  l.monitor = Rect{0, 0, (chosen.right - l.originX) / s, (chosen.bottom - l.originY) / s};
  if (chosen.Empty() || l.monitor.Empty()) { // no monitor left on the display: it is one
    l.originX = l.originY = 0;
    l.monitor = Rect{0, 0, width / s, height / s};
  }
  // The origin is a multiple of the scale, so this divides exactly: 1368 at scale 4 puts the
  // screen's left at -342.
  l.screen = Rect{0, 0, width / s, height / s}.Offset(-l.originX / s, -l.originY / s);
  l.monitor = l.monitor.Intersect(l.screen);
  return l;
}

} // namespace plat
