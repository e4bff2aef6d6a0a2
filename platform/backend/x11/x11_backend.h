// X11 backend (Xlib, MIT-SHM). Implemented:
//  [x] Screen size from the default screen; the desktop's picture taken from the root window at
//      start, before anything of ours is mapped.
//  [x] Saver mode (a visible top-level with popupCoversScreen): one override-redirect window over
//      the whole screen, with or without a window manager; raised again whenever another window
//      maps or is restacked, mapped, put back and made again when another client unmaps, moves,
//      resizes, reparents or destroys it, grown with the screen (RandR); keyboard and pointer
//      grabbed (retried for 2 s; without the keyboard the run ends with a message); events sent by
//      other clients (send_event) are not input; no cursor; only the composed screen is shown, only
//      its changed rectangles are pushed.
//  [x] With protection on, a guardian process (platform/guardian/) keeps the screen covered and the
//      input held for the whole lock and starts the drawing process again when it dies; under it the
//      backend takes no grab and gets its input over the link (x11_guard_link.cpp), and draws from
//      the guardian's picture of the desktop; a picture too large for one request goes through a
//      pixmap, so it appears whole.
//  [x] Configuration mode: each other top-level a real X window of its rect: WM_NAME and
//      _NET_WM_NAME from the Windows-1252 caption, _NET_WM_ICON from the class icon,
//      WM_TRANSIENT_FOR its owner (ours or a native window), fixed size (min = max), the window
//      manager's close as CloseRequest, FocusIn as Activate, moves as Moved; pictures from
//      PresentTopLevel; Expose answered from the client-side mirror of what was pushed;
//      _MOTIF_WM_HINTS without decorations (the platform draws its own frame); caption drags
//      through _NET_WM_MOVERESIZE, else moved by the backend itself; without a window manager a
//      clicked or activated window raised, with the windows it owns above it.
//  [x] Input: keys as virtual-key codes with the Windows-1252 character they type, through the
//      X input method of a UTF-8 locale (dead keys and compose; no auto-repeat key-ups; a changed
//      key map looked up anew), pointer motion and buttons 1-3 in screen pixels (wheel ignored);
//      the pointer's place asked of the server at start, after the grabs and on entering a window;
//      WarpPointer with its echo swallowed; ActiveNativeWindow from _NET_ACTIVE_WINDOW (or the
//      input focus without a window manager).
//  [x] CLOCK_MONOTONIC; Wait sleeps in poll() on the connection; a lost connection ends the run
//      (Wait returns false); protocol errors are recorded and ignored.
//  [x] Inside xscreensaver (XSCREENSAVER_WINDOW, x11_embedded.cpp): that window is the screen, the
//      one monitor and the saver window; the desktop's picture is the _SCREENSAVER_SCREENSHOT
//      pixmap on it (or on the root), copied to a server-side pixmap of ours, else black; no grab,
//      no window of our own, no input, no pointer warps; SIGTERM or the window's end ends the run;
//      a settled resize ends it with RestartWanted (the start-up runs the program again). Bad
//      values refuse to open with the reason. Embedded() says so to the platform.
//  [x] ZUB_STATS=1: frames and bytes pushed, printed on stderr at exit. ZUB_NO_SHM=1: XPutImage.
//  [ ] Visuals other than TrueColor: the backend refuses the display as unusable, and the program
//      says so and ends.
#pragma once

#include <memory>
#include <string>

namespace plat {
class Backend;
// Why there is no display to show on: none named, one named that cannot be reached (a stale
// DISPLAY, a refused connection), or one reached that cannot show the program (a visual other
// than TrueColor, say).
enum class NoDisplay { Unnamed, Unreachable, Unsupported };
// Opens $DISPLAY; none (the reason in `why`, its kind in `kind`) when it cannot be used.
std::unique_ptr<Backend> MakeX11Backend(std::string* why, NoDisplay* kind = nullptr);
} // namespace plat
