// Wayland backend (libwayland-client, xkbcommon), for the saver on compositors with wlroots' layer
// shell. Implemented:
//  [x] Saver mode: one overlay layer surface on every output, anchored to all its edges, above
//      panels (no exclusive zone), taking the keyboard; the platform's screen is the compositor's
//      layout of outputs in its logical pixels, (0, 0) at the chosen output's corner: the one the
//      compositor has in focus (it puts a surface asked for on no output there), standing for X11's
//      output with the pointer, which a Wayland client cannot ask for; else the first.
//  [x] The desktop's picture from wlr-screencopy, taken before anything of ours shows, straight
//      into shared memory the compositor reads and this process never maps: each cover shows it
//      as it is, and the platform reads its pieces through a few tiles kept here. Without
//      screencopy the desktop is black.
//  [x] What the platform draws over it goes up in small subsurfaces (patches) over the tiles of
//      32 x 32 that differ from the cover's own picture, each picture of a patch drawn again only
//      where the composed screen changed since, and shown together with one commit of the cover;
//      a cover all of one colour (Clear Screen First) is one pixel stretched by wp_viewporter.
//      Memory stays that of the patches and the tiles at every output size. Between the saver's
//      frames the process wakes only for its timer: the compositor's answer to a frame (the
//      release of the picture before) is read with the next one, and so is the saver's own input
//      (which only ends it), at most 60 ms later; the guardian's comes at once.
//  [x] Each output's integer scale: its buffers at the device's resolution, each platform pixel
//      a scale x scale block, the desktop kept at full resolution where it shows.
//  [x] Input from wl_seat: keys through xkbcommon as virtual-key codes with the Windows-1252
//      character they type (as on X11), pointer motion and buttons 1-3 in platform pixels; the
//      pointer's place is learnt only when it first comes over a cover (on sway, at its first
//      move), where the platform already has it, and its moves count from there; no cursor over
//      the covers. Outputs that come, go or change size start the program again.
//  [x] Configuration mode (the dialogs as xdg-shell windows of their own): a backend of its own,
//      wayland_windows.h.
//  [ ] WarpPointer: a Wayland client cannot move the pointer; the platform keeps its own place.
#pragma once

#include <memory>
#include <string>

namespace plat {
class Backend;

// The run asks for Wayland: WAYLAND_DISPLAY is set and ZUB_BACKEND does not say "x11".
bool WaylandAsked();

// What the compositor named by WAYLAND_DISPLAY offers the saver.
struct WaylandOffer {
  bool reached = false;    // a connection was made
  bool layerShell = false; // zwlr_layer_shell_v1
  bool inhibitor = false;  // zwlr_input_inhibit_manager_v1
  bool sessionLock = false; // ext_session_lock_manager_v1
};
WaylandOffer AskCompositor();

// Connects to WAYLAND_DISPLAY for the saver; none (the reason in `why`) when it cannot be used.
std::unique_ptr<Backend> MakeWaylandBackend(std::string* why);

} // namespace plat
