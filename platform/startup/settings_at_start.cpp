/*
 * Reads control.ini once and turns the status of that read into a yes or no for starting the
 * saver.
 */
#include "platform/startup/settings_at_start.h"

#include <cstdio>

#include "platform/kernel/profile_file.h"

namespace plat {

bool SettingsReadableAtStart() {
  ProfileFile file("control.ini");
  ProfileRead r = file.ReadNow();
  // Refuses on these two statuses only; any other lets the saver start.
  if (r.status != ProfileRead::Status::Failed && r.status != ProfileRead::Status::NotText) return true;
  std::fprintf(stderr,
               "zub: cannot read the settings file %s (%s), so whether the screen should lock is not known; "
               "not starting\n",
               file.Path().c_str(), r.reason.c_str());
  return false;
}

} // namespace plat
