// The saver's settings the X11 guardian goes by, read from the settings file as the saver reads
// them (the guardian, on the backend's floor, reads no files).
#pragma once

#include "platform/backend/x11/x11_guardian.h"

namespace plat {

// Each call reads the file anew, so that a change made while the saver runs counts.
x11::GuardianSettings SaverGuardianSettings();

} // namespace plat
