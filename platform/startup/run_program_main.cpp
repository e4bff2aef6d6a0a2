// The program's start-up: backend, USER, the program's module, the previous-instance check, then
// WinMain, then everything shut down again.
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/module.h"
#include "platform/startup/command_line.h"
#include "platform/startup/instance_lock.h"
#include "platform/startup/startup.h"
#include "platform/user/dialogs/system_classes.h"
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

int RunProgramMain(int argc, char** argv) {
  std::string commandLine = JoinCommandLine(argc, argv);
  std::unique_ptr<Backend> backend = ChooseBackend();
  if (!backend) return 1;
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
  }
  StopUser();
  StopSystemClasses();
  StopGdi();
  if (instance) UnregisterModule(instance);
  TakeCurrentBackend().reset();
  return exitCode;
}

} // namespace plat
