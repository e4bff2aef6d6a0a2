/*
 * Reports on stderr a call turned down for an unsupported value, printed in hex.
 */
#include "platform/gdi/refuse.h"

#include <cstdio>

namespace plat {

void Refuse(const char* call, const char* what, long long value) {
  std::fprintf(stderr, "zub: %s refused: unsupported %s 0x%llX\n", call, what, static_cast<unsigned long long>(value));
}

} // namespace plat
