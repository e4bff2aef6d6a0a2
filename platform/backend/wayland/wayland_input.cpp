// Input: the seat's keyboard and pointer as the platform's events, and the wait for them.
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/backend/wayland/wayland_internal.h"
#include "platform/backend/x11/x11_keys.h"

namespace plat::wl {

namespace {

// Turns what the compositor reports of keyboard and pointer, or the lines a guardian sends over
// its link, into events queued in pending_, which Wait hands out. The listener functions pass
// their arguments on to the backend they get as data. Keys need a keymap first: LoadKeymap builds
// the xkb state, Modifiers keeps it current and KeyEvent reads it. Pointer places from both
// sources meet in PointerTo, which keeps the real place apart from an offset to the place the
// platform believes in. FollowSeat, LoadKeymap and KeyEvent touch only what they are passed, so
// the guardian shares them.
WaylandBackend* Self(void* data) { return static_cast<WaylandBackend*>(data); }

void SeatCapabilities(void* data, wl_seat*, std::uint32_t caps) { Self(data)->Capabilities(caps); }
void SeatName(void*, wl_seat*, const char*) {}

void KeyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  Self(data)->Keymap(format, fd, size);
}
void KeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void KeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void KeyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
  Self(data)->Key(key, state);
}
void KeyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                       std::uint32_t locked, std::uint32_t group) {
  Self(data)->Modifiers(depressed, latched, locked, group);
}
void KeyboardRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

void PointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  Self(data)->PointerEnter(serial, surface, x, y);
}
void PointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void PointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  Self(data)->PointerMotion(x, y);
}
void PointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
  Self(data)->PointerButton(button, state);
}
void PointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}

const wl_keyboard_listener kKeyboard = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                        KeyboardKey,    KeyboardModifiers, KeyboardRepeat};
// libwayland aborts on an event whose slot is null, so the seat must be bound below version 5,
// where the events after axis begin.
const wl_pointer_listener kPointer = {PointerEnter, PointerLeave, PointerMotion, PointerButton, PointerAxis,
                                      nullptr,      nullptr,      nullptr,       nullptr,       nullptr};

} // namespace

// A const at namespace scope is private to its source file in C++; this extern declaration gives
// the definition below external linkage.
extern const wl_seat_listener kSeat;
const wl_seat_listener kSeat = {SeatCapabilities, SeatName};

void WaylandBackend::Capabilities(std::uint32_t caps) {
  FollowSeat(seat_, caps, keyboard_, kKeyboard, pointer_, kPointer, this);
}

// Brings the two objects in line with the capabilities: one that appeared is made and listened to,
// one that went is destroyed and the caller's pointer set to null. An unchanged capability leaves
// its object alone, so a repeated announcement is harmless.
void FollowSeat(wl_seat* seat, std::uint32_t caps, wl_keyboard*& keyboard, const wl_keyboard_listener& keys,
                wl_pointer*& pointer, const wl_pointer_listener& pointing, void* data) {
  const bool hasKeyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD, hasPointer = caps & WL_SEAT_CAPABILITY_POINTER;
  if (hasKeyboard && !keyboard) {
    keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(keyboard, &keys, data);
  } else if (!hasKeyboard && keyboard) {
    wl_keyboard_destroy(keyboard);
    keyboard = nullptr;
  }
  if (hasPointer && !pointer) {
    pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(pointer, &pointing, data);
  } else if (!hasPointer && pointer) {
    wl_pointer_destroy(pointer);
    pointer = nullptr;
  }
}

// Takes over fd and closes it on each path. On failure the caller's keymap and state stay as they
// were, so typing goes on with the old ones.
bool LoadKeymap(xkb_context* context, std::uint32_t format, int fd, std::uint32_t size, xkb_keymap** keymap,
                xkb_state** state) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !context || size == 0) {
    ::close(fd);
    return false;
  }
  void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (text == MAP_FAILED) return false;
  // The size sent may count a closing NUL, which must not reach the parser; strnlen stops there,
  // and at size if there is none.
  xkb_keymap* made = xkb_keymap_new_from_buffer(context, static_cast<const char*>(text),
                                                ::strnlen(static_cast<const char*>(text), size),
                                                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  ::munmap(text, size);
  if (!made) return false;
  xkb_state* fresh = xkb_state_new(made);
  if (!fresh) {
    xkb_keymap_unref(made);
    return false;
  }
  // The old pair goes only now that both new objects exist. The fresh state has no modifier down
  // until the next Modifiers call.
  if (*state) xkb_state_unref(*state);
  if (*keymap) xkb_keymap_unref(*keymap);
  *keymap = made;
  *state = fresh;
  return true;
}

void WaylandBackend::Keymap(std::uint32_t format, int fd, std::uint32_t size) {
  LoadKeymap(xkb_, format, fd, size, &keymap_, &xkbState_);
}

void WaylandBackend::Modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                               std::uint32_t group) {
  // Wayland sends one layout number with everything already worked in; it goes in as the locked
  // layout, and the depressed and latched ones stay 0.
  if (xkbState_) xkb_state_update_mask(xkbState_, depressed, latched, locked, 0, 0, group);
}

// Returns false and leaves out untouched when there is no keymap yet or the key has no virtual
// key.
bool KeyEvent(xkb_state* xkbState, xkb_keymap* keymap, std::uint32_t key, std::uint32_t state, Event* out) {
  if (!xkbState || !keymap) return false;
  const xkb_keycode_t code = key + 8; // evdev to XKB, as X numbers them
  const bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  const xkb_keysym_t typed = xkb_state_key_get_one_sym(xkbState, code);
  const xkb_keysym_t* syms = nullptr;
  // Level 0 is what the key gives without Shift in the layout now active. On a US layout Shift+1
  // types "!", but level 0 still gives "1", so the virtual key can follow the key and not the
  // character.
  const int n = xkb_keymap_key_get_syms_by_level(keymap, code, xkb_state_key_get_layout(xkbState, code), 0, &syms);
  const std::uint32_t unshifted = n > 0 ? syms[0] : typed;
  // The call returns -1 for a modifier the keymap doesn't know; comparing with 0 counts that as
  // not held.
  const bool control = xkb_state_mod_name_is_active(xkbState, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
  const bool alt = xkb_state_mod_name_is_active(xkbState, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
  std::uint8_t ch = down ? x11::Cp1252For(typed, control && !alt) : 0;
  if (control && alt) ch = 0; // as on X11: Ctrl with Alt types only what AltGr's level gives
  const std::uint8_t vk = x11::VirtualKeyFor(unshifted, typed, code);
  if (!vk) return false;
  Event e;
  e.type = Event::Type::Key;
  e.vk = vk;
  e.down = down;
  e.ch = ch;
  // Only a press can be marked as typing nothing; a release has ch 0 and noChar false.
  e.noChar = down && ch == 0;
  e.scan = x11::ScanCodeFor(code);
  *out = e;
  return true;
}

void WaylandBackend::Key(std::uint32_t key, std::uint32_t state) {
  if (Event e; KeyEvent(xkbState_, keymap_, key, state, &e)) pending_.push_back(e);
}

Output* WaylandBackend::OutputOf(wl_surface* surface) {
  for (auto& o : outputs_)
    if (o->surface == surface) return o.get();
  return nullptr;
}

// Layout place plus offset, cut to a whole number, less the origin: 500.7 with offset -100 and
// origin 200 gives 400 - 200 = 200.
void WaylandBackend::PlatformPointer(int& x, int& y) const {
  x = static_cast<int>(pointerX_ + offsetX_) - originX_;
  y = static_cast<int>(pointerY_ + offsetY_) - originY_;
}

void WaylandBackend::PointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  // Kept even when the surface is not one of ours: a later SetCursorVisible needs the serial of
  // the latest enter.
  enterSerial_ = serial;
  Output* o = OutputOf(surface);
  if (!o) return;
  if (!cursorVisible_ && pointer_) wl_pointer_set_cursor(pointer_, serial, nullptr, 0, 0);
  pointerSurface_ = o;
  PointerTo(o->x + wl_fixed_to_double(x), o->y + wl_fixed_to_double(y), true);
}

// Only an enter can be the first sighting; a move before it is dropped. Until started_ is set the
// place is noted, but no event is queued and sighted_ stays false.
void WaylandBackend::PointerTo(double x, double y, bool entered) {
  if (!entered && !sighted_) return;
  pointerX_ = x;
  pointerY_ = y;
  pointerKnown_ = true;
  if (!started_) return;
  Event e;
  if (!sighted_) {
    // The first sighting is where the platform has it already: no move, and the next ones count
    // from here.
    sighted_ = true;
    // With guess 300, origin 100 and the pointer first seen at 900, the offset is -500 and the
    // platform still reads 300; a move to 910 then reads 310.
    offsetX_ = guessX_ + originX_ - pointerX_;
    offsetY_ = guessY_ + originY_ - pointerY_;
    e.type = Event::Type::Pointer;
  } else {
    e.type = Event::Type::Motion;
  }
  PlatformPointer(e.x, e.y);
  pending_.push_back(e);
}

void WaylandBackend::PointerMotion(wl_fixed_t x, wl_fixed_t y) {
  if (!pointerSurface_) return;
  PointerTo(pointerSurface_->x + wl_fixed_to_double(x), pointerSurface_->y + wl_fixed_to_double(y), false);
}

// Reads once per call. A line cut off by the end of the buffer waits in guardPending_ for the
// rest.
void WaylandBackend::ReadGuard() {
  char buf[512];
  ssize_t n = ::read(guard_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // The guardian is gone: whoever holds the screen now, it is not this saver's to show.
    ::close(guard_);
    guard_ = -1;
    Lost("the guardian went away");
    return;
  }
  guardPending_.append(buf, static_cast<std::size_t>(n));
  // The erase is the loop's step, so a line that matches no form is dropped too and can't hold up
  // those behind it.
  for (std::size_t nl; (nl = guardPending_.find('\n')) != std::string::npos; guardPending_.erase(0, nl + 1)) {
    const std::string line = guardPending_.substr(0, nl);
    unsigned vk = 0, ch = 0, scan = 0;
    int noChar = 0, down = 0, button = 0;
    double x = 0, y = 0;
    if (std::sscanf(line.c_str(), "K %u %u %d %d %u", &vk, &ch, &noChar, &down, &scan) == 5) {
      Event e;
      e.type = Event::Type::Key;
      e.vk = static_cast<std::uint8_t>(vk);
      e.ch = static_cast<std::uint8_t>(ch);
      e.noChar = noChar != 0;
      e.down = down != 0;
      e.scan = static_cast<std::uint16_t>(scan);
      pending_.push_back(e);
    } else if (std::sscanf(line.c_str(), "P %lf %lf", &x, &y) == 2) {
      PointerTo(x, y, true);
    } else if (std::sscanf(line.c_str(), "M %lf %lf", &x, &y) == 2) {
      PointerTo(x, y, false);
    } else if (std::sscanf(line.c_str(), "B %d %d", &button, &down) == 2) {
      // Back to the kernel's button codes, because PointerButton takes those and numbers them
      // again.
      PointerButton(button == 1 ? BTN_LEFT : button == 2 ? BTN_MIDDLE : BTN_RIGHT,
                    down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    }
  }
}

int ButtonNumber(std::uint32_t button) {
  switch (button) {
  case BTN_LEFT: return 1;
  case BTN_MIDDLE: return 2;
  case BTN_RIGHT: return 3;
  default: return 0;
  }
}

void WaylandBackend::PointerButton(std::uint32_t button, std::uint32_t state) {
  const int which = ButtonNumber(button);
  if (!which) return;
  Event e;
  e.type = Event::Type::Button;
  e.button = which;
  e.down = state == WL_POINTER_BUTTON_STATE_PRESSED;
  // Before the first sighting the platform's place is the guess, so a click is reported there.
  if (sighted_)
    PlatformPointer(e.x, e.y);
  else
    e.x = guessX_, e.y = guessY_;
  pending_.push_back(e);
}

void WaylandBackend::WarpPointer(int x, int y) {
  // No client moves the pointer: the platform's place moves, and the pointer's moves count from it.
  if (!sighted_) {
    guessX_ = x;
    guessY_ = y;
    return;
  }
  // With the pointer at 900 and origin 100, a warp to 50 makes the offset -750, and
  // PlatformPointer gives 900 - 750 - 100 = 50. No event is queued.
  offsetX_ = x + originX_ - pointerX_;
  offsetY_ = y + originY_ - pointerY_;
}

bool WaylandBackend::PointerAt(int& x, int& y) {
  if (!sighted_) return false;
  PlatformPointer(x, y);
  return true;
}

void WaylandBackend::SetCursorVisible(bool visible) {
  cursorVisible_ = visible;
  // Without an enter yet there is no serial to use; PointerEnter then hides the cursor itself,
  // from cursorVisible_.
  if (pointer_ && enterSerial_ && !visible) wl_pointer_set_cursor(pointer_, enterSerial_, nullptr, 0, 0);
}

bool HandOver(std::vector<Event>& pending, std::vector<Event>& out) {
  if (pending.empty()) return false;
  out.insert(out.end(), pending.begin(), pending.end());
  pending.clear();
  return true;
}

// Microseconds to poll's milliseconds, rounded up: 1500 left gives 2, since rounding down would
// wake early and spin on 0 at the end. UINT64_MAX waits without limit; the cap of a minute keeps
// the value within an int, and Wait simply goes round again.
int PollTimeout(std::uint64_t until, std::uint64_t now) {
  if (until == UINT64_MAX) return -1;
  return static_cast<int>(std::min<std::uint64_t>((until > now ? until - now + 999 : 0) / 1000, 60000));
}

// True means events were added to out, or the deadline passed and out is unchanged; false means
// the saver must end.
bool WaylandBackend::Wait(std::uint64_t deadline, std::vector<Event>& out) {
  for (;;) {
    if (lost_ || restart_) {
      ending_ = true;
      return false;
    }
    // Comes before the deadline check, so queued events are delivered even when time is up, and
    // before Dispatch, so the wait never blocks on top of them.
    if (HandOver(pending_, out)) return true;
    const std::uint64_t now = MonotonicMicros();
    if (deadline != UINT64_MAX && now >= deadline) return true;
    if (!Dispatch(PollTimeout(deadline, now))) {
      ending_ = true;
      return false;
    }
    // Events that arrived in the meantime go round once more to be handed over, even past the
    // deadline.
    if (pending_.empty() && deadline != UINT64_MAX && MonotonicMicros() >= deadline) return true;
  }
}

} // namespace plat::wl
