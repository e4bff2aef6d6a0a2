// The program's start-up: backend, USER, the program's module, the previous-instance check, then
// WinMain, then everything shut down again.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/core/scale.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/kernel_state.h"
#include "platform/kernel/module.h"
#include "platform/startup/command_line.h"
#include "platform/startup/instance_lock.h"
#include "platform/startup/startup.h"
#include "platform/user/dialogs/system_classes.h"
#include "platform/user/user.h"
#ifdef ZUB_HAVE_X11
#include "platform/startup/guardian_settings.h"
#endif

namespace plat {

std::string JoinCommandLine(int argc, char** argv, bool embedded) {
  std::string line;
  bool first = true;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i] ? argv[i] : "";
    if (embedded && (word == "--window-id" || word == "-window-id")) {
      ++i; // and the window's number
      continue;
    }
    if (!first) line += ' ';
    line += word;
    first = false;
  }
  return line;
}

bool IsSaverCommandLine(const std::string& line) {
  for (const char* word : {"/s", "-s", "s"})
    if (::strcasecmp(line.c_str(), word) == 0) return true;
  return false;
}

int RunProgramMain(int argc, char** argv) {
#if defined(__GLIBC__)
  // Wide pictures (a sprite's frame across a 4K screen) live for a tick or two: kept in their own
  // mappings they go back to the system when freed, instead of staying in the heap for good. A
  // frame's smaller pieces stay in the heap, not mapped and unmapped at every tick.
  mallopt(M_MMAP_THRESHOLD, 192 * 1024);
#endif
  // A hack of xscreensaver's: XSCREENSAVER_WINDOW names its window (the backend refuses to start
  // when it names none).
  const char* host = std::getenv("XSCREENSAVER_WINDOW");
  std::string commandLine = JoinCommandLine(argc, argv, host && *host);
  if (ScaleChoice scale = ChooseScaleFromEnvironment(nullptr); !scale.error.empty()) {
    std::fprintf(stderr, "zub: %s; not starting\n", scale.error.c_str());
    return IsSaverCommandLine(commandLine) ? 0 : 1;
  }
  const bool saver = IsSaverCommandLine(commandLine);
  const bool wayland = saver && SaverOnWayland();
  // A protected saver on Wayland starts as its guardian, which holds the input inhibitor.
  if (int code = 0; wayland && RunWaylandGuardianIfNeeded(argv, &code)) return code;
  // A lock that would not hold is no lock: refused before anything covers the screen.
  if (saver && (wayland ? RefusesWaylandLock() : RefusesX11LockOnWayland())) return 1;
#ifdef ZUB_HAVE_X11
  // A protected saver on X11 starts as its own guardian, which runs the program in a second process.
  if (int code = 0; !wayland && x11::RunGuardianIfNeeded(argc, argv, commandLine, SaverGuardianSettings(), &code))
    return code;
#endif
  std::unique_ptr<Backend> backend = ChooseBackend(wayland);
  // A saver that cannot start ends with 0, as any saver that cannot; the dialog with 1.
  if (!backend) return IsSaverCommandLine(commandLine) ? 0 : 1;
  std::string display = backend->DisplayName();
  SetCurrentBackend(std::move(backend));
  StartUser();
  RegisterSystemClasses();
  HINSTANCE instance = RegisterModule(ProgramModule(), ExecutablePath());
  int exitCode = 0;
  {
    InstanceLock lock(display);
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    exitCode = WinMain(instance, lock.AnotherCopyRuns() ? instance : 0, line.data(), SW_SHOWNORMAL);
    // The program gives up without a word when another copy runs; whoever started it (a locker)
    // should learn why the screen did not lock.
    if (lock.AnotherCopyRuns() && exitCode == 0 && IsSaverCommandLine(commandLine))
      std::fprintf(stderr, "zub: another copy of Zub is running on this display; this one does not start\n");
  }
  StopUser();
  StopSystemClasses();
  StopGdi();
  StopKernel();
  if (instance) UnregisterModule(instance);
  std::unique_ptr<Backend> ended = TakeCurrentBackend();
  const bool restart = ended && ended->RestartWanted();
  ended.reset();
  if (restart) {
    // The same process (xscreensaver knows it by its id) on the window's new size.
    ::execv("/proc/self/exe", argv);
    std::fprintf(stderr, "zub: cannot start again on the new size: %s\n", std::strerror(errno));
  }
  return exitCode;
}

} // namespace plat
