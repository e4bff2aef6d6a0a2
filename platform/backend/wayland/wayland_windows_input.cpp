// The windows' seat on Wayland: keys (repeated here), the pointer over a window, its cursor, and
// a drag of a window by its caption.

#include <algorithm>
#include <cstdlib>

#include "platform/backend/wayland/wayland_windows_internal.h"

namespace plat::wl {

namespace {

WindowsBackend* Self(void* data) { return static_cast<WindowsBackend*>(data); }

const wl_keyboard_listener kWinKeyboard = {
    [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
      Self(data)->Keymap(format, fd, size);
    },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) { Self(data)->KeyboardEnter(surface); },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) { Self(data)->KeyboardLeave(); },
    [](void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key, std::uint32_t state) {
      Self(data)->Key(serial, key, state);
    },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
       std::uint32_t group) { Self(data)->Modifiers(depressed, latched, locked, group); },
    [](void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) { Self(data)->RepeatInfo(rate, delay); }};

const wl_pointer_listener kWinPointer = {
    [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
      Self(data)->PointerEnter(serial, surface, x, y);
    },
    [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface) { Self(data)->PointerLeave(surface); },
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) { Self(data)->PointerMotion(x, y); },
    [](void* data, wl_pointer*, std::uint32_t serial, std::uint32_t, std::uint32_t button, std::uint32_t state) {
      Self(data)->PointerButton(serial, button, state);
    },
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

} // namespace

const wl_seat_listener kWinSeat = {
    [](void* data, wl_seat*, std::uint32_t caps) { Self(data)->Capabilities(caps); },
    [](void*, wl_seat*, const char*) {}};

bool WindowsBackend::DragTopLevel(std::uint16_t window, int x, int y) {
  Win* w = Find(window);
  if (lost_ || !w || !w->toplevel || !seat_ || !buttonSerial_) return false;
  // The compositor moves it and holds the pointer until the button comes up: that release never
  // reaches us, so the platform has it now. The window keeps its place in platform coordinates.
  xdg_toplevel_move(w->toplevel, seat_, buttonSerial_);
  wl_display_flush(display_);
  Event up;
  up.type = Event::Type::Button;
  up.button = 1;
  up.down = false;
  up.x = x;
  up.y = y;
  pending_.push_back(up);
  return true;
}

void WindowsBackend::Capabilities(std::uint32_t caps) {
  FollowSeat(seat_, caps, keyboard_, kWinKeyboard, pointer_, kWinPointer, this);
}

void WindowsBackend::KeyboardEnter(wl_surface* surface) {
  // The compositor gave a window the keyboard: it is the active one (the platform refuses a
  // disabled owner of a modal dialog, whose keys then go on to the dialog).
  if (Win* w = WinOf(surface)) pending_.push_back(WindowEvent(Event::Type::Activate, w->info.window));
}

void WindowsBackend::Key(std::uint32_t serial, std::uint32_t key, std::uint32_t state) {
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED) inputSerial_ = serial;
  Event e;
  if (!KeyEvent(xkbState_, keymap_, key, state, &e)) return;
  pending_.push_back(e);
  if (e.down && repeatRate_ > 0 && keymap_ && xkb_keymap_key_repeats(keymap_, key + 8)) {
    repeatKey_ = key;
    repeatAt_ = MonotonicMicros() + static_cast<std::uint64_t>(repeatDelay_) * 1000;
  } else if (!e.down && key == repeatKey_) {
    repeatKey_ = 0;
  }
}

void WindowsBackend::Repeat() {
  if (!repeatKey_ || repeatRate_ <= 0) return;
  const std::uint64_t now = MonotonicMicros(), step = 1000000 / static_cast<std::uint64_t>(repeatRate_);
  // A late wake types what came due, not a burst to catch up.
  if (now < repeatAt_) return;
  if (Event e; KeyEvent(xkbState_, keymap_, repeatKey_, WL_KEYBOARD_KEY_STATE_PRESSED, &e)) pending_.push_back(e);
  repeatAt_ = std::max(repeatAt_ + step, now + step / 2);
}

wl_cursor* WindowsBackend::CursorAt(int scale) {
  if (scale != cursorScale_) {
    if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
    cursorTheme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), cursorSize_ * scale, shm_);
    cursor_ = cursorTheme_ ? wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr") : nullptr;
    cursorScale_ = scale;
  }
  return cursor_;
}

void WindowsBackend::ShowCursor(std::uint32_t serial) {
  if (!pointer_) return;
  const Win* over = Find(pointerWin_);
  const int scale = over ? over->scale : 1;
  wl_cursor* cursor = cursorVisible_ ? CursorAt(scale) : nullptr;
  wl_cursor_image* image = cursor && cursor->image_count ? cursor->images[0] : nullptr;
  wl_buffer* buffer = image ? wl_cursor_image_get_buffer(image) : nullptr;
  if (!buffer || !cursorSurface_) {
    wl_pointer_set_cursor(pointer_, serial, nullptr, 0, 0);
    return;
  }
  // A picture of a size the scale does not divide is shown as it is (a theme without that size).
  const int width = static_cast<int>(image->width), height = static_cast<int>(image->height);
  const int s = width % scale == 0 && height % scale == 0 ? scale : 1;
  wl_pointer_set_cursor(pointer_, serial, cursorSurface_, static_cast<std::int32_t>(image->hotspot_x) / s,
                        static_cast<std::int32_t>(image->hotspot_y) / s);
  if (compositorVersion_ >= 3) wl_surface_set_buffer_scale(cursorSurface_, s);
  wl_surface_attach(cursorSurface_, buffer, 0, 0);
  wl_surface_damage(cursorSurface_, 0, 0, width / s, height / s);
  wl_surface_commit(cursorSurface_);
}

void WindowsBackend::PointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  enterSerial_ = serial;
  Win* w = WinOf(surface);
  if (!w) return;
  pointerWin_ = w->info.window;
  ShowCursor(serial); // (at the scale of the window it is over)
  pointerX_ = w->info.rect.left + wl_fixed_to_int(x);
  pointerY_ = w->info.rect.top + wl_fixed_to_int(y);
  pointerKnown_ = true;
  Event e;
  e.type = Event::Type::Pointer;
  e.x = pointerX_;
  e.y = pointerY_;
  pending_.push_back(e);
}

void WindowsBackend::PointerLeave(wl_surface* surface) {
  if (Win* w = WinOf(surface); w && w->info.window == pointerWin_) pointerWin_ = 0;
}

void WindowsBackend::PointerMotion(wl_fixed_t x, wl_fixed_t y) {
  Win* w = Find(pointerWin_);
  if (!w) return;
  // Surface-local, from where the platform has the window.
  pointerX_ = w->info.rect.left + wl_fixed_to_int(x);
  pointerY_ = w->info.rect.top + wl_fixed_to_int(y);
  Event e;
  e.type = Event::Type::Motion;
  e.x = pointerX_;
  e.y = pointerY_;
  pending_.push_back(e);
}

void WindowsBackend::PointerButton(std::uint32_t serial, std::uint32_t button, std::uint32_t state) {
  const int which = ButtonNumber(button);
  if (!which) return;
  buttonSerial_ = serial;
  if (state == WL_POINTER_BUTTON_STATE_PRESSED) inputSerial_ = serial;
  Event e;
  e.type = Event::Type::Button;
  e.button = which;
  e.down = state == WL_POINTER_BUTTON_STATE_PRESSED;
  e.x = pointerX_;
  e.y = pointerY_;
  pending_.push_back(e);
}

bool WindowsBackend::PointerAt(int& x, int& y) {
  if (!pointerKnown_ || !pointerWin_) return false;
  x = pointerX_;
  y = pointerY_;
  return true;
}

void WindowsBackend::SetCursorVisible(bool visible) {
  if (visible == cursorVisible_) return;
  cursorVisible_ = visible;
  if (pointerWin_ && enterSerial_) ShowCursor(enterSerial_);
}

} // namespace plat::wl
