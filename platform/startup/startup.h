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

// Runs the whole program; returns the process's exit code.
int RunProgramMain(int argc, char** argv);

} // namespace plat

#include <memory>
#include <string>

namespace plat {

class Backend;

// Backends the start-up can choose from. A factory returns none when its display cannot be had and
// says why in `why`.
std::unique_ptr<Backend> MakeHeadlessBackend(bool realClock);       // platform/backend/headless
std::unique_ptr<Backend> MakeX11Backend(std::string* why, bool* unusable = nullptr); // platform/backend/x11
// Picks the backend for a run of the program (platform/startup/choose_backend.cpp); none, said on
// stderr, when the display is there but cannot show the program.
std::unique_ptr<Backend> ChooseBackend();

// Registers the platform's own window classes ("button", "edit", "static", the dialog class, the
// help viewer); the dialog manager provides it and start-up calls it once the backend runs.
void RegisterSystemClasses();

} // namespace plat
