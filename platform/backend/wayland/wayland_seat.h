// The seat's keyboard and pointer, shared by the saver, the dialogs and the guardian
// (wayland_input.cpp).
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>

#include "platform/core/backend.h"

namespace plat::wl {

// The keymap the compositor sent (closes `fd`), replacing the one held; and a key as the platform's
// event (false: a key the platform has no code for).
bool LoadKeymap(xkb_context* context, std::uint32_t format, int fd, std::uint32_t size, xkb_keymap** keymap,
                xkb_state** state);
bool KeyEvent(xkb_state* xkbState, xkb_keymap* keymap, std::uint32_t key, std::uint32_t state, Event* out);
// The seat's keyboard and pointer taken or let go as its capabilities `caps` say, each heard with
// its listener and `data`.
void FollowSeat(wl_seat* seat, std::uint32_t caps, wl_keyboard*& keyboard, const wl_keyboard_listener& keys,
                wl_pointer*& pointer, const wl_pointer_listener& pointing, void* data);

} // namespace plat::wl
