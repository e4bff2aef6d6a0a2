// The platform's start-up code: picks a backend, registers the program's module, calls WinMain
// with the command line as the platform hands it over, and shuts everything down again.
#pragma once

#include "platform/win16.h"

// The program's entry, provided by the saver.
short PASCAL WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, short show);

namespace plat {

struct ModuleDef;
// The program's module tables, generated from its resource script and module-definition file.
const ModuleDef& ProgramModule();

// What the program hands the start-up code from above (the entry, main.cpp, is linked with it):
// its entry and its module tables.
struct Program {
  short(PASCAL* winMain)(HINSTANCE, HINSTANCE, LPSTR, short);
  const ModuleDef& module;
};

// Runs the whole program; returns the process's exit code.
int RunProgramMain(int argc, char** argv, const Program& program);

} // namespace plat

#include <memory>

namespace plat {

class Backend;

// Picks the backend for a run of the program (platform/startup/choose_backend.cpp); `saver`: the
// command line asks for the saver, the only mode that runs (recorded) without a display; `wayland`:
// the saver on the Wayland session (SaverOnWayland). Other command lines (the dialogs) show on the
// compositor WAYLAND_DISPLAY names when it has xdg-shell, unless ZUB_BACKEND asks for x11.
std::unique_ptr<Backend> ChooseBackend(bool saver, bool wayland = false);

// The saver shows on the Wayland session: WAYLAND_DISPLAY names a compositor with wlroots' layer
// shell (or the session lock, for a protected saver), and ZUB_BACKEND does not ask for x11.
bool SaverOnWayland();
// A password-protected saver on the Wayland backend, on a compositor with the session lock (the
// lock keeper) or else wlroots' input inhibitor (the guardian): runs it to the saver's end and
// returns true with the exit code.
bool RunWaylandGuardianIfNeeded(char** argv, int* exitCode);
// A password-protected saver on the Wayland backend that cannot lock (no session lock and no input
// inhibitor, or no guardian): says so and returns true.
bool RefusesWaylandLock();
// This is the drawing process of the Wayland lock keeper (which holds the instance lock for it).
bool UnderWaylandKeeper();

// A password-protected saver about to lock through X11 on a Wayland session (Xwayland, or a
// compositor running): an X11 grab keeps no keys from Wayland programs. Says so on stderr and
// returns true; the program then ends with 1 and covers nothing.
bool RefusesX11LockOnWayland();

} // namespace plat
