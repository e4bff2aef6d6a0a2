// The program's start-up: backend, USER, the program's module, the previous-instance check, then
// WinMain, then everything shut down again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/core/scale.h"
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

namespace {
// The saver's own words ("/s", "-s", "s", whole and in any case): a refusal must not look like a
// fault to whatever started the saver.
bool SaverMode(const std::string& line) {
  if (line.empty() || line.size() > 2) return false;
  std::string word = line.size() == 2 && (line[0] == '/' || line[0] == '-') ? line.substr(1) : line;
  return word == "s" || word == "S";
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
