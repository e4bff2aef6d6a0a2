// The millisecond clock: the running backend's (virtual in tests) when there is one, else the
// host's monotonic clock.
#include <ctime>

#include "platform/core/backend.h"
#include "platform/core/object.h"
#include "platform/win16.h"

DWORD GetTickCount() {
  plat::Trace("GetTickCount", {});
  if (plat::Backend* backend = plat::CurrentBackend()) return static_cast<DWORD>(backend->NowMicros() / 1000);
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<DWORD>(static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
                            static_cast<std::uint64_t>(ts.tv_nsec) / 1000000);
}

DWORD GetCurrentTime() {
  plat::Trace("GetCurrentTime", {});
  return GetTickCount();
}
