// The saver's settings the guardian goes by, read from the settings file as the saver reads them.
#pragma once

#include "platform/guardian/guardian.h"

namespace plat {

// Each call reads the file anew, so that a change made while the saver runs counts.
guard::Settings SaverGuardianSettings();

} // namespace plat
