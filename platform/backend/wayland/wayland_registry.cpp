/*
 * Matches announced globals by interface name and binds each at the lower of the announced and
 * spoken versions, since asking for more than was announced is a protocol error.
 */
#include "platform/backend/wayland/wayland_registry.h"

#include <algorithm>
#include <cstring>

namespace plat::wl {

const wl_interface* BindGlobal(wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t version,
                               std::initializer_list<Wanted> wanted) {
  // The first name match settles it; a slot already filled gives null.
  for (const Wanted& w : wanted)
    if (std::strcmp(interface, w.interface->name) == 0)
      return w.bind(w.slot, r, name, w.interface, std::min(version, w.version)) ? w.interface : nullptr;
  return nullptr;
}

wl_output* BindOutput(wl_registry* r, std::uint32_t name, std::uint32_t version) {
  return static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, std::min(version, 2u)));
}

} // namespace plat::wl
