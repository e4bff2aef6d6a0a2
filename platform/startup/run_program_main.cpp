// The program's start-up: backend, USER, the program's module, the previous-instance check, then
// WinMain, then everything shut down again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/core/scale.h"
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

namespace {
// "/s" or "-s" (any case) first: the screen saver runs, and a refusal must not look like a fault to
// whatever started it.
bool SaverMode(const std::string& line) {
  std::size_t i = line.find_first_not_of(' ');
  return i != std::string::npos && i + 1 < line.size() && (line[i] == '/' || line[i] == '-') &&
         (line[i + 1] == 's' || line[i + 1] == 'S');
}
} // namespace

int RunProgramMain(int argc, char** argv) {
  std::string commandLine = JoinCommandLine(argc, argv);
  if (ScaleChoice scale = ChooseScaleFromEnvironment(nullptr); !scale.error.empty()) {
    std::fprintf(stderr, "zub: %s; not starting\n", scale.error.c_str());
    return SaverMode(commandLine) ? 0 : 1;
  }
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
