/*
 * Brings the platform up on a headless backend and takes it down again, in the same order as
 * RunProgramMain but without calling WinMain. The backend becomes the current one, which owns it;
 * the harness and its session only refer to it.
 */
#include "platform/testing/harness.h"

#include "platform/backend/headless/headless_backend.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/kernel_state.h"
#include "platform/startup/startup.h"
#include "platform/user/dialogs/system_classes.h"
#include "platform/user/user.h"

namespace plat::test {

Harness::Harness(const Options& options) {
  HeadlessBackend::Config config;
  config.width = options.width;
  config.height = options.height;
  config.scale = options.scale;
  config.desktop = options.desktop;
  config.pointerX = options.pointerX;
  config.pointerY = options.pointerY;
  config.monitors = options.monitors;
  config.primary = options.primary;
  config.nativeWindows = options.nativeWindows;
  // Milliseconds to microseconds, widened first: the default 1000000 gives 1000000000, but a tick
  // above 4294967 would overflow 32 bits.
  config.startMicros = static_cast<std::uint64_t>(options.startTick) * 1000;
  auto backend = std::make_unique<HeadlessBackend>(config);
  // Taken before the move below, which leaves `backend` empty.
  backend_ = backend.get();
  SetCurrentBackend(std::move(backend));
  StartUser();
  RegisterSystemClasses();
  instance_ = RegisterModule(ProgramModule(), ExecutablePath());
  if (options.penRegister) {
    penExports_[0] = ExportEntry{"RegisterPenApp", 1, options.penRegister};
    // Points at penExports_, so both are members and outlive this constructor.
    penModule_ = ModuleDef{"PENWIN", "Pen extension", penExports_, 1, nullptr, 0};
    pen_ = RegisterModule(penModule_, "penwin.dll");
    SetPenModule(pen_);
  }
  session_ = std::make_unique<Session>(*backend_);
}

Harness::~Harness() {
  StopUser();
  StopSystemClasses();
  StopGdi();
  StopKernel();
  if (pen_) UnregisterModule(pen_);
  if (instance_) UnregisterModule(instance_);
  // The session holds a reference to the backend, so it goes first.
  session_.reset();
  TakeCurrentBackend().reset();
}

} // namespace plat::test
