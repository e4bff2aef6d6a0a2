// USER's interface for the other layers of the platform: start-up, the dialog manager, backends and
// the test harness. The saver itself sees only win16.h.
#pragma once

#include <cstdint>

#include "platform/core/surface.h"
#include "platform/win16.h"

namespace plat {

// USER on the current backend: StartUser once the backend is set; StopUser destroys every window
// left, kills the timers, removes the hooks and forgets the classes and registered messages.
void StartUser();
void StopUser();
bool UserRunning();

// True once the backend said the run must end (display gone, script finished). From then on
// GetMessage returns 0, PeekMessage and WaitMessage FALSE, in every loop; modal loops must end.
bool RunEnded();
void ClearRunEnded(); // the test harness, before it pumps again

// Composes what changed since the last time and hands it to the backend.
void FlushScreen();
// The composed screen (after FlushScreen).
const Surface& ComposedScreen();

// GetWindowLong(GWL_WNDPROC) gives a 32-bit value, too small for a host pointer: it is a token of
// the platform's, and this turns it back into the procedure (none for a value that is no token).
WNDPROC WndProcFromLong(LONG value);
LONG LongFromWndProc(WNDPROC proc);

// The module GetSystemMetrics(SM_PENWINDOWS) reports (0: no pen extension).
void SetPenModule(HMODULE module);

// The window that is the platform's stand-in for another program's active window, if any.
HWND NativeProxyWindow();

// The top-level window that `window` belongs to (itself when it is one; 0 for no window).
HWND TopLevelOf(HWND window);

// Where the focus goes when the focused control of a dialog disables itself: the dialog manager,
// a floor above, registers its next tab stop here (none: the focus stays nowhere).
void SetNextTabItem(HWND (*next)(HWND dialog, HWND control));

} // namespace plat
