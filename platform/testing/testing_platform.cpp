// The platform for tests of single calls, and its message pump.
#include "platform/backend/headless/headless_backend.h"
#include "platform/testing/harness.h"
#include "platform/testing/script_runner.h"
#include "platform/user/user.h"

namespace plat::test {

struct Platform::Impl {
  explicit Impl(const Options& options) : harness(options) {}
  Harness harness;
};

Platform::Platform(const Options& options) : impl_(new Impl(options)) {}

Platform::~Platform() { delete impl_; }

HINSTANCE Platform::Instance() const { return impl_->harness.Instance(); }

Session& Platform::session() { return impl_->harness.session(); }

bool Platform::Pump(std::vector<Step> steps, const std::function<bool()>& done) {
  HeadlessBackend& backend = impl_->harness.Backend();
  // Clears the end-of-run mark before the loop, so that an earlier run's end does not count for
  // this one.
  ClearRunEnded();
  bool held = false;
  {
    ScriptRunner runner(impl_->harness.session(), std::move(steps), done);
    // The handler refers to the local runner, so it must be removed before the scope ends.
    backend.SetIdleHandler([&runner] { return runner.RunScript(); });
    MSG msg;
    for (;;) {
      if (done && done()) {
        held = true;
        break;
      }
      if (!GetMessage(&msg, 0, 0, 0)) {
        // GetMessage returns zero for WM_QUIT as well as when the steps run out. The condition is
        // asked once more, as the last step may have made it true.
        held = done && done();
        break;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    runner.ProgramDone();
    backend.SetIdleHandler(nullptr);
  }
  ClearRunEnded();
  return held;
}

} // namespace plat::test
