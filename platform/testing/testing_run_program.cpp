// Runs the whole program on the headless screen under a test's script.
#include <vector>

#include "platform/backend/headless/headless_backend.h"
#include "platform/testing/harness.h"
#include "platform/testing/script_runner.h"
#include "platform/startup/startup.h"
#include "platform/user/user.h"

namespace plat::test {

RunResult RunProgram(const std::string& commandLine, std::vector<Step> steps, const Options& options) {
  RunResult result;
  Harness harness(options);
  // Declared after the harness, so it is destroyed first, while the session it refers to still
  // exists.
  ScriptRunner runner(harness.session(), std::move(steps), nullptr);
  harness.Backend().SetIdleHandler([&runner] { return runner.RunScript(); });
  // WinMain takes a writable, zero-terminated string, hence the copy.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  // The program's own instance handle serves as the previous one.
  HINSTANCE previous = options.previousInstance ? harness.Instance() : 0;
  result.exitCode = WinMain(harness.Instance(), previous, line.data(), SW_SHOWNORMAL);
  result.finished = !RunEnded();
  runner.ProgramDone();
  // Read after ProgramDone, when no further step can start and the count is final.
  result.stepsLeft = runner.StepsLeft();
  harness.Backend().SetIdleHandler(nullptr);
  return result;
}

} // namespace plat::test
