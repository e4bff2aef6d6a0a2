// The program's start-up: backend, USER, the program's module, the previous-instance check, then
// WinMain, then everything shut down again.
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
#ifdef ZUB_HAVE_X11
#include "platform/backend/x11/x11_guardian.h"
#endif

namespace plat {

std::string JoinCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i] ? argv[i] : "";
  }
  return line;
}

int RunProgramMain(int argc, char** argv) {
  std::string commandLine = JoinCommandLine(argc, argv);
#ifdef ZUB_HAVE_X11
  // A protected saver on X11 starts as its own guardian, which runs the program in a second process.
  if (int code = 0; x11::RunGuardianIfNeeded(argc, argv, commandLine, &code)) return code;
#endif
  std::unique_ptr<Backend> backend = ChooseBackend();
  if (!backend) return 1;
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
  }
  StopUser();
  if (instance) UnregisterModule(instance);
  TakeCurrentBackend().reset();
  return exitCode;
}

} // namespace plat
