#include "platform/guardian/guardian_settings.h"

#include <optional>
#include <string>

#include "platform/kernel/profile.h"
#include "platform/kernel/profile_file.h"

namespace plat {

namespace {

// A setting of the saver's section as GetPrivateProfileInt gives it (a missing one: 0); none when
// the file gives nothing at all.
std::optional<std::uint16_t> SaverSetting(const char* key) {
  std::string text = ProfileFile("control.ini").Read();
  if (text.empty()) return std::nullopt;
  std::optional<std::string> value = ProfileLookup(text, "Screen Saver.Zub", key);
  return value ? ProfileNumber(*value) : 0;
}

} // namespace

guard::Settings SaverGuardianSettings() {
  guard::Settings settings;
  settings.protection = [] {
    std::optional<std::uint16_t> on = SaverSetting("PWProtected");
    if (!on) return guard::Protection::Unknown;
    return *on ? guard::Protection::On : guard::Protection::Off;
  };
  settings.clear = [] { return SaverSetting("Clear").value_or(0) != 0; };
  settings.text = [] { return ProfileFile("control.ini").Read(); };
  return settings;
}

} // namespace plat
