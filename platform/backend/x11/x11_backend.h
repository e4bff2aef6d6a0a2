// X11 backend (Xlib, MIT-SHM). Implemented:
//  [x] Screen size from the default screen; the desktop's picture taken from the root window at
//      start, before anything of ours is mapped.
//  [x] Saver mode (a visible top-level with popupCoversScreen): one window over the whole screen,
//      _NET_WM_STATE_FULLSCREEN + _NET_WM_STATE_ABOVE under an EWMH window manager, else
//      override-redirect; raised again whenever another window maps or is restacked; keyboard and
//      pointer grabbed (retried for 2 s; without the keyboard the run ends with a message); no
//      cursor; only the composed screen is shown, only its changed rectangles are pushed.
//  [x] Configuration mode: each other top-level a real X window of its rect: WM_NAME and
//      _NET_WM_NAME from the Windows-1252 caption, _NET_WM_ICON from the class icon,
//      WM_TRANSIENT_FOR its owner (ours or a native window), fixed size (min = max), the window
//      manager's close as CloseRequest, FocusIn as Activate, moves as Moved; pictures from
//      PresentTopLevel; Expose answered from the client-side mirror of what was pushed.
//  [x] Input: keys as virtual-key codes with the Windows-1252 character they type (no
//      auto-repeat key-ups), pointer motion and buttons 1-3 in screen pixels (wheel ignored);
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
//  [ ] Visuals other than TrueColor (the backend then refuses to start, and the run is recorded).
#pragma once

#include <memory>
#include <string>

namespace plat {
class Backend;
// Opens $DISPLAY; none (and the reason in `why`) when it cannot be used.
std::unique_ptr<Backend> MakeX11Backend(std::string* why);
} // namespace plat
