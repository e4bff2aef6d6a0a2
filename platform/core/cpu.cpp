#include "platform/core/cpu.h"

namespace plat {

bool HasAvx2() {
#if defined(__x86_64__)
  static const bool avx2 = [] { // also right when first asked before the run's constructors
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
#else
  return false;
#endif
}

} // namespace plat
