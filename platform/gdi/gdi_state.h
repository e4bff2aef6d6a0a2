// GDI's state for one run: the stock objects, the icons and cursors handed out, the screen's
// size, and the caches (decoded pictures, deleted bitmaps' pixels). Made on first use (GDI also works alone, without a run) and dropped by StopGdi, which takes
// the objects it made out of the handle table. Internal to platform/gdi.
#pragma once

#include <array>
#include <map>
#include <tuple>

#include "platform/gdi/decoded_dibs.h"
#include "platform/gdi/pixel_pool.h"
#include "platform/win16.h"

namespace plat {

inline constexpr int kStockCount = 17;

struct GdiState {
  ~GdiState(); // the objects below leave the handle table with it

  std::array<HGDIOBJ, kStockCount> stock{};
  // Icons and cursors handed out so far, so that the same resource gives the same handle. Handles
  // are checked before reuse.
  std::map<std::tuple<HINSTANCE, const void*>, HICON> moduleIcons;
  std::map<WORD, HICON> stockIcons;
  std::map<WORD, HCURSOR> stockCursors;
  int screenWidth = 0, screenHeight = 0; // 0 x 0: no screen (GDI alone)
  DecodedDibs decodedDibs;
  PixelPool pixelPool;
};

GdiState& Gdi();
GdiState* RunningGdi(); // none before the first use and after StopGdi: nothing is made

} // namespace plat
