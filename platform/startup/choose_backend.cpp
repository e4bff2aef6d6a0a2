#include <cstdio>
#include <cstdlib>

#include "platform/backend/headless/headless_backend.h"
#include "platform/backend/record/recording_backend.h"
#include "platform/core/backend.h"
#include "platform/startup/startup.h"
#ifdef ZUB_HAVE_X11
#include "platform/backend/x11/x11_backend.h"
#endif

namespace plat {

// A real display when there is one; otherwise, for the saver, the headless screen on the real
// clock, recorded to an animated picture for a few seconds, so a run without a display still shows
// what it did. A dialog nobody can see or answer is not worth recording.
std::unique_ptr<Backend> ChooseBackend(bool saver) {
  std::string why = "built without X11";
#ifdef ZUB_HAVE_X11
  NoDisplay kind = NoDisplay::Unnamed;
  if (auto x11 = MakeX11Backend(&why, &kind)) return x11;
  // A display named or reached is one the user means to look at: a picture recorded elsewhere
  // would help nobody (a locker would leave one in its working folder).
  const char* set = std::getenv("DISPLAY");
  const char* name = set ? set : "";
  if (kind == NoDisplay::Unsupported) {
    std::fprintf(stderr, "zub: the display %s is not supported: %s\n", name, why.c_str());
    return nullptr;
  }
  if (kind == NoDisplay::Unreachable) {
    std::fprintf(stderr, "zub: cannot open the display %s (with no DISPLAY set it records a run instead)\n", name);
    return nullptr;
  }
#endif
  // A hack of xscreensaver's has its window to draw in or nothing: a recording helps no one there.
  if (const char* host = std::getenv("XSCREENSAVER_WINDOW"); host && *host) {
    std::fprintf(stderr, "zub: cannot run inside xscreensaver's window: %s\n", why.c_str());
    return nullptr;
  }
  if (!saver) {
    std::fprintf(stderr, "zub: no X display (%s): the configuration dialog needs one\n", why.c_str());
    return nullptr;
  }
  auto headless = MakeHeadlessBackend(true);
  if (!headless) return nullptr;
  RecordOptions options = RecordOptionsFromEnvironment();
  std::fprintf(stderr, "zub: no X display (%s); running on the headless screen, recording %.1f s to %s\n", why.c_str(),
               static_cast<double>(options.durationMicros) / 1e6, options.file.c_str());
  return MakeRecordingBackend(std::move(headless), options);
}

} // namespace plat
