/*
 * Prints one stderr line for each refused request and returns; a negative number shows as 64-bit
 * two's complement, -1 as 0xFFFFFFFFFFFFFFFF.
 */
#include "platform/core/refuse.h"

#include <cstdio>

namespace plat {

void Refuse(const char* call, const char* what, long long value) {
  std::fprintf(stderr, "zub: %s refused: unsupported %s 0x%llX\n", call, what, static_cast<unsigned long long>(value));
}

void Refuse(const char* call, const char* what, const char* name) {
  std::fprintf(stderr, "zub: %s refused: unsupported %s \"%s\"\n", call, what, name ? name : "");
}

} // namespace plat
