// The Wayland backend's windows, for the configuration dialog and what it opens: each top-level of
// the platform an xdg_toplevel (an owned caption-less popup, a menu, an xdg_popup by its owner),
// its picture in shared memory at the outputs' integer scale, the classic frame drawn by the
// platform (xdg-decoration asked for client-side where the compositor has it). A Wayland client
// does not know where its windows are: each keeps the place the platform gave it, and the pointer's
// surface-local places count from there.
#pragma once

#include <memory>
#include <string>

namespace plat {
class Backend;

// WAYLAND_DISPLAY names a compositor with xdg-shell (xdg_wm_base).
bool WaylandWindowsOffered();

// Connects to WAYLAND_DISPLAY for windows; none (the reason in `why`) when it cannot be used.
std::unique_ptr<Backend> MakeWaylandWindowsBackend(std::string* why);

} // namespace plat
