// The program's start-up: backend, USER, the program's module, the previous-instance check, then
// WinMain, then everything shut down again.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/kernel/module.h"
#include "platform/startup/command_line.h"
#include "platform/startup/harness.h"
#include "platform/startup/instance_lock.h"
#include "platform/startup/startup.h"
#include "platform/user/user.h"

namespace plat {

std::string JoinCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i] ? argv[i] : "";
  }
  return line;
}

bool IsSaverCommandLine(const std::string& line) {
  for (const char* word : {"/s", "-s", "s"})
    if (::strcasecmp(line.c_str(), word) == 0) return true;
  return false;
}

int RunProgramMain(int argc, char** argv) {
  std::string commandLine = JoinCommandLine(argc, argv);
  std::unique_ptr<Backend> backend = ChooseBackend();
  // A saver that cannot start ends with 0, as any saver that cannot; the dialog with 1.
  if (!backend) return IsSaverCommandLine(commandLine) ? 0 : 1;
  const char* envDisplay = std::getenv("DISPLAY");
  std::string display = std::strcmp(backend->Name(), "headless") == 0 || !envDisplay ? "headless" : envDisplay;
  SetCurrentBackend(std::move(backend));
  StartUser();
  RegisterSystemClasses();
  HINSTANCE instance = RegisterModule(ProgramModule(), test::ExecutablePath());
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
  if (instance) UnregisterModule(instance);
  TakeCurrentBackend().reset();
  return exitCode;
}

} // namespace plat
