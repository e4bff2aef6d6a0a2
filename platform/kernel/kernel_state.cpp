/*
 * Keeps one KernelState behind a mutex that covers only its making and dropping, so a reference
 * from Kernel must not be used after StopKernel.
 */
#include "platform/kernel/kernel_state.h"

#include <memory>

namespace plat {

namespace {
std::mutex& StateMutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<KernelState>& current() {
  static std::unique_ptr<KernelState> state;
  return state;
}
} // namespace

KernelState& Kernel() {
  std::lock_guard<std::mutex> hold(StateMutex());
  auto& s = current();
  if (!s) s = std::make_unique<KernelState>();
  return *s;
}

void StopKernel() {
  std::lock_guard<std::mutex> hold(StateMutex());
  current().reset();
}

} // namespace plat
