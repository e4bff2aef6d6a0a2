#include "platform/backend/x11/x11_backend.h"

#include "platform/backend/backend.h"

namespace plat {

std::unique_ptr<Backend> MakeX11Backend(std::string* why) {
  if (why) *why = "the X11 backend is not finished yet";
  return nullptr;
}

} // namespace plat
