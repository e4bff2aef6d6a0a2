// X protocol errors never end the program: the handler records them and the caller asks whether
// a request it cares about failed (MIT-SHM attach, grabs).
#pragma once

#include <X11/Xlib.h>

namespace plat::x11 {

void InstallErrorHandler();
// Errors seen so far; compare before and after an XSync to learn whether requests failed.
unsigned long ErrorCount();

} // namespace plat::x11
