// Fuzzes the settings-file text logic: any text read, any change made, and the invariants of
// tests/fixtures/kernel/profile_invariants.h kept.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/fixtures/kernel/profile_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string problem = profile_check::Check(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "profile invariant broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
