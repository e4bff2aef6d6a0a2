// The program's start-up: backend, USER, the program's module, the previous-instance check, then
// WinMain, then everything shut down again.
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/core/scale.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/kernel_state.h"
#include "platform/kernel/module.h"
#include "platform/startup/command_line.h"
#include "platform/startup/instance_lock.h"
#include "platform/startup/settings_at_start.h"
#include "platform/startup/startup.h"
#include "platform/user/dialogs/system_classes.h"
#include "platform/user/user.h"
#include "platform/guardian/link/guard_protocol.h"
#include "platform/kernel/lock_seam.h"
#ifdef ZUB_HAVE_X11
#include "platform/guardian/guardian_settings.h"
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

int RunProgramMain(int argc, char** argv, const Program& program) {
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
  if (int code = 0; AnswerInformationWords(commandLine, &code)) return code;
  const bool saver = IsSaverCommandLine(commandLine);
  // A drawing process under the lock's guardian: what the guardian knows, it knows too (the
  // settings file's last good text, the wrong passwords so far), and the guardian hears of each
  // wrong password. A link that does not check out is ignored (said on stderr there).
  const std::optional<guard::HandOver>& guarded = guard::TakeGuardLink();
  if (guarded) {
    // A connection the server closes must end in a lost display, not in SIGPIPE (which would
    // read as a saver that cannot start).
    ::signal(SIGPIPE, SIG_IGN);
    if (guarded->haveSettings) SeedProfileText("control.ini", guarded->settings);
    SeedWrongPasswordCount(guarded->wrong, [](unsigned n) { guard::SendToGuardian(guard::Msg(guard::Message::Kind::Wrong, n)); });
  }
  // Exit codes: 0 after saver mode, or when another copy holds the lock; 1 when saver mode could
  // not cover the screen and hold input (and after the configuration dialog); a guardian's 2 when
  // the lock ended without the password.
  if (ScaleChoice scale = ChooseScaleFromEnvironment(nullptr); !scale.error.empty()) {
    std::fprintf(stderr, "zub: %s; not starting\n", scale.error.c_str());
    return 1;
  }
  // A saver that cannot read its settings cannot know whether to lock: it does not start (the
  // guarded process is the guardian's, which read them already).
  if (saver && !guarded && !SettingsReadableAtStart()) return 1;
  const bool wayland = saver && SaverOnWayland();
  // A protected saver on Wayland starts as its guardian, which holds the input inhibitor.
  if (int code = 0; wayland && RunWaylandGuardianIfNeeded(argv, &code)) return code;
  // A lock that would not hold is no lock: refused before anything covers the screen.
  if (saver && (wayland ? RefusesWaylandLock() : !guarded && RefusesX11LockOnWayland())) return 1;
#ifdef ZUB_HAVE_X11
  // A protected saver on X11 starts as its own guardian, which runs the program in a second
  // process; it holds the instance lock for it.
  if (!wayland && !guarded && guard::GuardianNeeded(commandLine, SaverGuardianSettings())) {
    const char* named = std::getenv("DISPLAY");
    InstanceLock lock(named ? named : "");
    if (lock.AnotherCopyRuns()) {
      std::fprintf(stderr, "zub: another copy of Zub is running on this display; this one does not start\n");
      return 0;
    }
    return guard::RunGuardian(argv, SaverGuardianSettings());
  }
#endif
  std::unique_ptr<Backend> backend = ChooseBackend(saver, wayland);
  if (!backend) {
    if (!saver) return 1;
    // (ChooseBackend said why.)
    return guarded ? guard::kExitDisplayLost : 1; // a guardian tries again
  }
  std::string display = backend->DisplayName();
  SetCurrentBackend(std::move(backend));
  StartUser();
  RegisterSystemClasses();
  HINSTANCE instance = RegisterModule(program.module, ExecutablePath());
  int exitCode = 0;
  {
    // Under a guardian the guardian holds the lock for this process.
    std::optional<InstanceLock> lock;
    if (!guarded && !UnderWaylandKeeper()) lock.emplace(display);
    const bool another = lock && lock->AnotherCopyRuns();
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    exitCode = program.winMain(instance, another ? instance : 0, line.data(), SW_SHOWNORMAL);
    // The program gives up without a word when another copy runs; whoever started it (a locker)
    // should learn why the screen did not lock.
    if (another && exitCode == 0 && saver)
      std::fprintf(stderr, "zub: another copy of Zub is running on this display; this one does not start\n");
  }
  StopUser();
  StopSystemClasses();
  StopGdi();
  StopKernel();
  if (instance) UnregisterModule(instance);
  std::unique_ptr<Backend> ended = TakeCurrentBackend();
  const bool restart = ended && ended->RestartWanted();
  const int signalled = ended && ended->Embedded() ? ended->Embedded()->EndingSignal() : 0;
  const Backend::SaverEnd how = ended ? ended->HowSaverEnded() : Backend::SaverEnd::Normal;
  ended.reset();
  if (signalled) {
    std::fflush(nullptr);
    ::signal(signalled, SIG_DFL);
    ::raise(signalled);
  }
  if (saver && how == Backend::SaverEnd::Refused) return 1;
  if (saver && guarded && how == Backend::SaverEnd::Lost) return guard::kExitDisplayLost;
  if (restart) {
    // The same process (xscreensaver knows it by its id) on the window's new size.
    ::execv("/proc/self/exe", argv);
    std::fprintf(stderr, "zub: cannot start again on the new size: %s\n", std::strerror(errno));
  }
  return exitCode;
}

} // namespace plat
