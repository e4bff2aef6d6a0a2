#include <cstdio>

#include "platform/backend/backend.h"
#include "platform/startup/startup.h"

namespace plat {

std::unique_ptr<Backend> ChooseBackend() {
#ifdef ZUB_HAVE_X11
  std::string why;
  if (auto x11 = MakeX11Backend(&why)) return x11;
  std::fprintf(stderr, "zub: no X display (%s); running on the headless screen\n", why.c_str());
#endif
  return MakeHeadlessBackend(true);
}

} // namespace plat
