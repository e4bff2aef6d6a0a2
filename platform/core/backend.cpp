/*
 * Keeps the one running backend in a function-local static, created on first use and reached
 * through current().
 */
#include "platform/core/backend.h"

namespace plat {

namespace {
std::unique_ptr<Backend>& current() {
  static std::unique_ptr<Backend> backend;
  return backend;
}
} // namespace

Backend* CurrentBackend() { return current().get(); }
void SetCurrentBackend(std::unique_ptr<Backend> backend) { current() = std::move(backend); }
// Leaves null behind, so CurrentBackend() returns null afterwards.
std::unique_ptr<Backend> TakeCurrentBackend() { return std::move(current()); }
NativeWindows* CurrentNativeWindows() { return current() ? current()->Windows() : nullptr; }

} // namespace plat
