#include "platform/kernel/lock_seam.h"

#include "platform/kernel/kernel_state.h"
#include "platform/kernel/profile_file.h"
#include "platform/win16.h"

namespace plat {

void SeedProfileText(const char* name, std::string text) {
  const std::string path = ProfileFile(name).Path();
  KernelState& k = Kernel();
  std::lock_guard<std::mutex> hold(k.profileMutex);
  k.goodTexts.emplace(path, std::move(text));
}

void SeedWrongPasswordCount(unsigned count, std::function<void(unsigned)> changed) {
  KernelState& k = Kernel();
  k.wrongPasswords = count;
  k.wrongPasswordsChanged = std::move(changed);
}

} // namespace plat

WORD GetWrongPasswordCount() { return static_cast<WORD>(plat::Kernel().wrongPasswords); }

void SetWrongPasswordCount(WORD count) {
  plat::KernelState& k = plat::Kernel();
  if (k.wrongPasswords == count) return;
  k.wrongPasswords = count;
  if (k.wrongPasswordsChanged) k.wrongPasswordsChanged(count);
}
