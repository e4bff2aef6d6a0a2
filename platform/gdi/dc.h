// Device contexts for the other layers: USER makes DCs on window surfaces; backends and controls
// read icon pixels.
#pragma once

#include <functional>

#include "platform/core/surface.h"
#include "platform/win16.h"

namespace plat {

// A DC drawing onto `target` (not owned): DC point (0,0) is target pixel (originX, originY); drawing
// is clipped to `clip` (target pixels); after each drawing call `damaged` receives the changed
// rectangle in target pixels (may be an empty std::function).
HDC CreateSurfaceDC(Surface* target, int originX, int originY, const Rect& clip,
                    std::function<void(const Rect&)> damaged);
void DestroySurfaceDC(HDC dc);

// The screen's size, which GetDeviceCaps reports as HORZRES and VERTRES: USER sets it when it starts
// on a backend and clears it (0 x 0) when it stops; without one, a DC reports its own surface's.
void SetScreenSize(int width, int height);

// Ends GDI's run: the stock objects, icons and cursors it made leave the handle table, and the next
// call to GDI starts afresh. Start-up calls it once USER has stopped.
void StopGdi();

// Icon pixels (32 x 32, 0xAARRGGBB, alpha 0 or 255) for backends and controls; none for a bad handle.
const Surface* IconPixels(HICON icon);
// The pixels of a module's first icon resource (the picture a desktop shows for the program), read
// without a handle or a trace; none when the module has no icon.
const Surface* ModuleIconPixels(HINSTANCE instance);

} // namespace plat

namespace plat {

// The shape of a cursor handle (0x7F00 for IDC_ARROW, 0x7F01 for IDC_IBEAM), 0 for a bad handle.
WORD CursorShape(HCURSOR cursor);

} // namespace plat
