// The globals the program's Wayland clients (the saver, the guardian and the dialogs) bind from the registry,
// at the versions this program speaks, in one place:
//
//   if (const wl_interface* i = BindGlobal(r, name, iface, version, {Want(compositor_), Want(shm_)})) ...
//
// binds the announced global into the member whose type it is, when it is one of those wanted and
// none is bound there yet (a second seat is not followed).
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <initializer_list>

#include "ext-session-lock-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace plat::wl {

// A global wanted: its interface, the newest version spoken, and where its object goes.
struct Wanted {
  const wl_interface* interface;
  std::uint32_t version;
  void* slot; // a T* to set
  bool (*bind)(void* slot, wl_registry* r, std::uint32_t name, const wl_interface* i, std::uint32_t version);
};

template <class T>
Wanted WantAt(T*& slot, const wl_interface& interface, std::uint32_t version) {
  return {&interface, version, &slot,
          [](void* s, wl_registry* r, std::uint32_t name, const wl_interface* i, std::uint32_t v) {
            T*& into = *static_cast<T**>(s);
            if (into) return false;
            into = static_cast<T*>(wl_registry_bind(r, name, i, v));
            return true;
          }};
}

inline Wanted Want(wl_compositor*& p) { return WantAt(p, wl_compositor_interface, 4); }
inline Wanted Want(wl_subcompositor*& p) { return WantAt(p, wl_subcompositor_interface, 1); }
inline Wanted Want(wl_shm*& p) { return WantAt(p, wl_shm_interface, 1); }
inline Wanted Want(wl_seat*& p) { return WantAt(p, wl_seat_interface, 4); }
inline Wanted Want(zwlr_layer_shell_v1*& p) { return WantAt(p, zwlr_layer_shell_v1_interface, 4); }
inline Wanted Want(zwlr_screencopy_manager_v1*& p) { return WantAt(p, zwlr_screencopy_manager_v1_interface, 1); }
inline Wanted Want(zwlr_input_inhibit_manager_v1*& p) {
  return WantAt(p, zwlr_input_inhibit_manager_v1_interface, 1);
}
inline Wanted Want(zxdg_output_manager_v1*& p) { return WantAt(p, zxdg_output_manager_v1_interface, 2); }
inline Wanted Want(wp_viewporter*& p) { return WantAt(p, wp_viewporter_interface, 1); }
inline Wanted Want(ext_session_lock_manager_v1*& p) {
  return WantAt(p, ext_session_lock_manager_v1_interface, 1);
}
inline Wanted Want(xdg_wm_base*& p) { return WantAt(p, xdg_wm_base_interface, 2); }
inline Wanted Want(zxdg_decoration_manager_v1*& p) {
  return WantAt(p, zxdg_decoration_manager_v1_interface, 1);
}

// Binds the global announced as `name` (`interface` at `version`) when it is one of `wanted`, at
// the lower of the two versions; the interface bound, or null.
const wl_interface* BindGlobal(wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t version,
                               std::initializer_list<Wanted> wanted);

// The output announced as `name` (wl_output at `version`), bound at version 2: no name or description.
wl_output* BindOutput(wl_registry* r, std::uint32_t name, std::uint32_t version);

} // namespace plat::wl
