// Configuration mode on Wayland: each top-level of the platform a window of the compositor's.
#include "platform/backend/wayland/wayland_windows.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/backend/wayland/wayland_internal.h"
#include "platform/backend/x11/x11_keys.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace plat::wl {

namespace {

std::string Utf8Of(const std::string& cp1252) {
  std::string out;
  for (unsigned char c : cp1252) {
    const std::uint32_t cp = x11::Cp1252ToUnicode(c);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

struct WinOutput {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  std::uint32_t name = 0;
  int x = 0, y = 0, modeW = 0, modeH = 0, scale = 1, logicalW = 0, logicalH = 0;
  ~WinOutput() {
    if (xdg) zxdg_output_v1_destroy(xdg);
    if (output) wl_output_destroy(output);
  }
  int Width() const { return logicalW > 0 ? logicalW : modeW / scale; }
  int Height() const { return logicalH > 0 ? logicalH : modeH / scale; }
};

// A picture the compositor may hold, and the parts of the window's picture it does not show yet.
struct WinBuffer {
  std::unique_ptr<ShmBuffer> shm;
  std::vector<Rect> stale; // platform pixels of the window
};

class WindowsBackend;

struct Win {
  WindowsBackend* backend = nullptr;
  TopLevelInfo info; // as the platform last described it (no icon kept)
  wl_surface* surface = nullptr;
  xdg_surface* xsurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  xdg_popup* popup = nullptr;
  std::uint16_t popupOf = 0; // the window the popup hangs from
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  bool configured = false;
  bool shown = false; // a picture went up since the surface was made
  int shownW = 0, shownH = 0;
  int scale = 1;
  std::vector<wl_output*> on; // the outputs the surface shows on
  std::vector<WinBuffer> buffers;
};

class WindowsBackend : public Backend, public NativeWindows {
public:
  static std::unique_ptr<WindowsBackend> Open(std::string* why);
  ~WindowsBackend() override;

  const char* Name() const override { return "wayland"; }
  std::string DisplayName() const override { return displayName_; }
  int ScreenWidth() const override { return screen_.Width(); }
  int ScreenHeight() const override { return screen_.Height(); }
  Rect ScreenRect() const override { return screen_; }
  Rect Monitor() const override { return monitor_; }
  const Surface& Desktop() const override { return desktop_; }
  std::uint64_t NowMicros() override { return MonotonicMicros(); }
  bool Wait(std::uint64_t deadline, std::vector<Event>& out) override;
  // No client moves the pointer: the platform keeps its own place.
  void WarpPointer(int, int) override {}
  bool PointerAt(int& x, int& y) override;
  void SetCursorVisible(bool visible) override;
  // Nothing shows the composed screen: each window shows its own picture.
  void Present(const Surface&, const std::vector<Rect>&) override {}
  void TopLevelChanged(const TopLevelInfo& info) override;
  void TopLevelDestroyed(std::uint16_t window) override;
  NativeWindows* Windows() override { return this; }
  // No other program's window is known to a Wayland client.
  std::uint64_t ActiveNativeWindow() override { return 0; }
  // The compositor stacks and focuses windows itself; a client can ask it for neither.
  void TopLevelRaised(std::uint16_t) override {}
  void TopLevelActivated(std::uint16_t) override {}
  bool DragTopLevel(std::uint16_t window, int x, int y) override;
  void PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) override;

  // Listener callbacks.
  void Global(wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version);
  void GlobalRemove(std::uint32_t name);
  void Capabilities(std::uint32_t caps);
  void Keymap(std::uint32_t format, int fd, std::uint32_t size) {
    LoadKeymap(xkb_, format, fd, size, &keymap_, &xkbState_);
  }
  void KeyboardEnter(wl_surface* surface);
  void KeyboardLeave() { repeatKey_ = 0; }
  void RepeatInfo(std::int32_t rate, std::int32_t delay) {
    repeatRate_ = std::max(rate, 0);
    repeatDelay_ = std::max(delay, 0);
  }
  void Key(std::uint32_t serial, std::uint32_t key, std::uint32_t state);
  void Modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    if (xkbState_) xkb_state_update_mask(xkbState_, depressed, latched, locked, 0, 0, group);
  }
  void PointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
  void PointerLeave(wl_surface* surface);
  void PointerMotion(wl_fixed_t x, wl_fixed_t y);
  void PointerButton(std::uint32_t serial, std::uint32_t button, std::uint32_t state);
  void SurfaceOutputs(Win& w, wl_output* output, bool entered);
  void Configured(Win& w, std::uint32_t serial);
  void PopupPlaced(Win& w, int x, int y);
  void CloseAsked(Win& w);
  xdg_wm_base* WmBase() const { return wmBase_; }

private:
  WindowsBackend() = default;
  bool Roundtrip();
  bool Dispatch(int timeoutMs);
  void Lost(const char* how);
  void LayOut();
  void Map(Win& w);
  void Unmap(Win& w);
  void SetParent(Win& w);
  void SetFixedSize(Win& w);
  Win* WinOf(wl_surface* surface);
  Win* Find(std::uint16_t window);
  int ScaleOf(const Win& w) const;
  void ShowCursor(std::uint32_t serial);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  std::uint32_t compositorVersion_ = 0;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  zxdg_decoration_manager_v1* decorations_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  std::vector<std::unique_ptr<WinOutput>> outputs_;
  std::map<std::uint16_t, std::unique_ptr<Win>> wins_;
  std::string displayName_;
  bool lost_ = false;
  std::vector<Event> pending_;

  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkbState_ = nullptr;
  // A held key repeats here: a Wayland compositor leaves that to its clients (an X server repeats
  // keys itself). The compositor's rate (keys a second) and delay (ms), as sway's defaults until it
  // gives its own.
  std::int32_t repeatRate_ = 25, repeatDelay_ = 600;
  std::uint32_t repeatKey_ = 0; // evdev code, 0 none
  std::uint64_t repeatAt_ = 0;
  void Repeat();

  Rect screen_{0, 0, 1024, 768}, monitor_{0, 0, 1024, 768};
  Surface desktop_;

  // The pointer: over which window, where in platform coordinates, and the serials the
  // compositor asks back (a move, the cursor).
  std::uint16_t pointerWin_ = 0;
  int pointerX_ = 0, pointerY_ = 0;
  bool pointerKnown_ = false;
  std::uint32_t enterSerial_ = 0, buttonSerial_ = 0;
  bool cursorVisible_ = true;
  wl_cursor_theme* cursorTheme_ = nullptr;
  wl_cursor* cursor_ = nullptr;
  wl_surface* cursorSurface_ = nullptr;
};

// ------------------------------------------------------------------------------------------------
// Listeners

WindowsBackend* Self(void* data) { return static_cast<WindowsBackend*>(data); }

const wl_registry_listener kRegistry = {
    [](void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
      Self(data)->Global(r, name, iface, version);
    },
    [](void* data, wl_registry*, std::uint32_t name) { Self(data)->GlobalRemove(name); }};

const wl_output_listener kOutput = {
    [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t) {
      auto* o = static_cast<WinOutput*>(data);
      if (!o->xdg) o->x = x, o->y = y;
    },
    [](void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
      auto* o = static_cast<WinOutput*>(data);
      if (flags & WL_OUTPUT_MODE_CURRENT) o->modeW = w, o->modeH = h;
    },
    [](void*, wl_output*) {},
    [](void* data, wl_output*, std::int32_t factor) {
      static_cast<WinOutput*>(data)->scale = std::clamp(factor, 1, kMaxScale);
    },
    nullptr, nullptr};

const zxdg_output_v1_listener kXdgOutput = {
    [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
      auto* o = static_cast<WinOutput*>(data);
      o->x = x, o->y = y;
    },
    [](void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
      auto* o = static_cast<WinOutput*>(data);
      o->logicalW = w, o->logicalH = h;
    },
    [](void*, zxdg_output_v1*) {}, [](void*, zxdg_output_v1*, const char*) {},
    [](void*, zxdg_output_v1*, const char*) {}};

const xdg_wm_base_listener kWmBase = {[](void*, xdg_wm_base* base, std::uint32_t serial) {
  xdg_wm_base_pong(base, serial);
}};

const wl_seat_listener kWinSeat = {
    [](void* data, wl_seat*, std::uint32_t caps) { Self(data)->Capabilities(caps); },
    [](void*, wl_seat*, const char*) {}};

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

Win* WinData(void* data) { return static_cast<Win*>(data); }

const wl_surface_listener kWinSurface = {
    [](void* data, wl_surface*, wl_output* output) { WinData(data)->backend->SurfaceOutputs(*WinData(data), output, true); },
    [](void* data, wl_surface*, wl_output* output) {
      WinData(data)->backend->SurfaceOutputs(*WinData(data), output, false);
    }};

const xdg_surface_listener kXdgSurface = {[](void* data, xdg_surface*, std::uint32_t serial) {
  WinData(data)->backend->Configured(*WinData(data), serial);
}};

// The size asked for is not taken: a dialog keeps its own.
const xdg_toplevel_listener kToplevel = {
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    [](void* data, xdg_toplevel*) { WinData(data)->backend->CloseAsked(*WinData(data)); }, nullptr, nullptr};

const xdg_popup_listener kPopup = {
    [](void* data, xdg_popup*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t) {
      WinData(data)->backend->PopupPlaced(*WinData(data), x, y);
    },
    [](void*, xdg_popup*) {}, nullptr};

const zxdg_toplevel_decoration_v1_listener kDecoration = {
    [](void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {}};

Event WindowEvent(Event::Type type, std::uint16_t window) {
  Event e;
  e.type = type;
  e.window = window;
  return e;
}

// ------------------------------------------------------------------------------------------------
// Opening and closing

void WindowsBackend::Global(wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
  auto bind = [&](const wl_interface* i, std::uint32_t most) {
    return wl_registry_bind(r, name, i, std::min(version, most));
  };
  const std::string n = iface;
  if (n == wl_compositor_interface.name) {
    compositorVersion_ = std::min(version, 4u);
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (n == wl_shm_interface.name) {
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (n == wl_seat_interface.name && !seat_) {
    seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 4));
    wl_seat_add_listener(seat_, &kWinSeat, this);
  } else if (n == xdg_wm_base_interface.name) {
    wmBase_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
    xdg_wm_base_add_listener(wmBase_, &kWmBase, this);
  } else if (n == zxdg_decoration_manager_v1_interface.name) {
    decorations_ = static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
  } else if (n == zxdg_output_manager_v1_interface.name) {
    xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 2));
  } else if (n == wl_output_interface.name) {
    auto o = std::make_unique<WinOutput>();
    o->name = name;
    o->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    wl_output_add_listener(o->output, &kOutput, o.get());
    if (xdgOutputs_) {
      o->xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o->output);
      zxdg_output_v1_add_listener(o->xdg, &kXdgOutput, o.get());
    }
    outputs_.push_back(std::move(o));
  }
}

void WindowsBackend::GlobalRemove(std::uint32_t name) {
  // The windows keep their places: an output's going only changes the scales they are drawn at.
  for (auto& o : outputs_)
    if (o->name == name)
      for (auto& [hwnd, w] : wins_) SurfaceOutputs(*w, o->output, false);
  std::erase_if(outputs_, [&](const std::unique_ptr<WinOutput>& o) { return o->name == name; });
}

void WindowsBackend::Lost(const char* how) {
  if (!lost_) std::fprintf(stderr, "zub: %s; ending\n", how);
  lost_ = true;
}

bool WindowsBackend::Roundtrip() {
  if (lost_) return false;
  if (wl_display_roundtrip(display_) < 0) {
    Lost("the Wayland connection was lost");
    return false;
  }
  return true;
}

bool WindowsBackend::Dispatch(int timeoutMs) {
  if (lost_) return false;
  while (wl_display_prepare_read(display_) != 0)
    if (wl_display_dispatch_pending(display_) < 0) break;
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    Lost("the Wayland connection was lost");
    return false;
  }
  pollfd p{wl_display_get_fd(display_), POLLIN, 0};
  const int r = ::poll(&p, 1, timeoutMs);
  if (r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
    if (wl_display_read_events(display_) < 0) {
      Lost("the Wayland connection was lost");
      return false;
    }
  } else {
    wl_display_cancel_read(display_);
  }
  if (wl_display_dispatch_pending(display_) < 0 || wl_display_get_error(display_)) {
    Lost("the Wayland connection was lost");
    return false;
  }
  return true;
}

void WindowsBackend::LayOut() {
  // The platform's (0, 0) at the first output's corner, its screen all of them; without an
  // output, a screen of the old system's usual size.
  std::erase_if(outputs_, [](const std::unique_ptr<WinOutput>& o) { return o->Width() <= 0 || o->Height() <= 0; });
  if (!outputs_.empty()) {
    const WinOutput& first = *outputs_.front();
    Rect all;
    for (auto& o : outputs_) {
      const Rect r{o->x - first.x, o->y - first.y, o->x - first.x + o->Width(), o->y - first.y + o->Height()};
      all = all.Empty() ? r : all.Union(r);
    }
    screen_ = all;
    monitor_ = Rect{0, 0, first.Width(), first.Height()};
  }
  desktop_ = Surface(screen_.Width(), screen_.Height());
}

std::unique_ptr<WindowsBackend> WindowsBackend::Open(std::string* why) {
  auto fail = [&](std::string reason) -> std::unique_ptr<WindowsBackend> {
    if (why) *why = std::move(reason);
    return nullptr;
  };
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return fail("WAYLAND_DISPLAY is not set");
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return fail(std::string("cannot connect to the compositor ") + name);
  std::unique_ptr<WindowsBackend> b(new WindowsBackend);
  b->display_ = display;
  b->displayName_ = std::string("wayland:") + name;
  b->registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(b->registry_, &kRegistry, b.get());
  if (!b->Roundtrip()) return fail("the compositor went away");
  if (b->xdgOutputs_)
    for (auto& o : b->outputs_)
      if (!o->xdg) { // (outputs announced before the manager)
        o->xdg = zxdg_output_manager_v1_get_xdg_output(b->xdgOutputs_, o->output);
        zxdg_output_v1_add_listener(o->xdg, &kXdgOutput, o.get());
      }
  if (!b->Roundtrip() || !b->Roundtrip()) return fail("the compositor went away");
  if (!b->compositor_ || !b->shm_) return fail("the compositor lacks a core interface");
  if (!b->wmBase_) return fail("the compositor has no xdg-shell (xdg_wm_base)");
  b->LayOut();
  b->xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // The session's cursor theme, as the desktop's other programs show it.
  int size = 24;
  if (const char* s = std::getenv("XCURSOR_SIZE"); s && std::atoi(s) > 0) size = std::min(std::atoi(s), 256);
  b->cursorTheme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size, b->shm_);
  if (b->cursorTheme_) b->cursor_ = wl_cursor_theme_get_cursor(b->cursorTheme_, "left_ptr");
  if (b->cursor_) b->cursorSurface_ = wl_compositor_create_surface(b->compositor_);
  return b;
}

WindowsBackend::~WindowsBackend() {
  // Popups before the windows they hang from.
  for (int round = 0; round < 2; ++round)
    for (auto& [hwnd, w] : wins_)
      if ((round == 0) == (w->popup != nullptr)) Unmap(*w);
  wins_.clear();
  outputs_.clear();
  if (cursorSurface_) wl_surface_destroy(cursorSurface_);
  if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
  if (xkbState_) xkb_state_unref(xkbState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (pointer_) wl_pointer_destroy(pointer_);
  if (seat_) wl_seat_destroy(seat_);
  if (decorations_) zxdg_decoration_manager_v1_destroy(decorations_);
  if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (wmBase_) xdg_wm_base_destroy(wmBase_);
  if (shm_) wl_shm_destroy(shm_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) {
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }
}

// ------------------------------------------------------------------------------------------------
// Windows

Win* WindowsBackend::Find(std::uint16_t window) {
  auto it = wins_.find(window);
  return it == wins_.end() ? nullptr : it->second.get();
}

Win* WindowsBackend::WinOf(wl_surface* surface) {
  if (!surface) return nullptr;
  for (auto& [hwnd, w] : wins_)
    if (w->surface == surface) return w.get();
  return nullptr;
}

int WindowsBackend::ScaleOf(const Win& w) const {
  // The largest scale of the outputs it shows on; before it shows, the first output's.
  int s = 0;
  for (auto& o : outputs_)
    if (std::find(w.on.begin(), w.on.end(), o->output) != w.on.end()) s = std::max(s, o->scale);
  if (!s) s = outputs_.empty() ? 1 : outputs_.front()->scale;
  return compositorVersion_ >= 3 ? s : 1;
}

void WindowsBackend::SetParent(Win& w) {
  if (!w.toplevel) return;
  Win* owner = Find(w.info.owner);
  xdg_toplevel_set_parent(w.toplevel, owner && owner->toplevel && owner != &w ? owner->toplevel : nullptr);
}

void WindowsBackend::SetFixedSize(Win& w) {
  // The same least and most size: a dialog's, which tiling compositors float.
  const int width = std::max(w.info.rect.Width(), 1), height = std::max(w.info.rect.Height(), 1);
  xdg_toplevel_set_min_size(w.toplevel, width, height);
  xdg_toplevel_set_max_size(w.toplevel, width, height);
}

void WindowsBackend::Map(Win& w) {
  w.surface = wl_compositor_create_surface(compositor_);
  wl_surface_add_listener(w.surface, &kWinSurface, &w);
  w.xsurface = xdg_wm_base_get_xdg_surface(wmBase_, w.surface);
  xdg_surface_add_listener(w.xsurface, &kXdgSurface, &w);
  w.scale = ScaleOf(w);
  Win* owner = Find(w.info.owner);
  if (owner && owner != &w && owner->xsurface && !w.info.hasCaption) {
    // A menu: beside its owner, where the platform put it (the compositor may slide it to fit).
    xdg_positioner* pos = xdg_wm_base_create_positioner(wmBase_);
    xdg_positioner_set_size(pos, std::max(w.info.rect.Width(), 1), std::max(w.info.rect.Height(), 1));
    xdg_positioner_set_anchor_rect(pos, w.info.rect.left - owner->info.rect.left,
                                   w.info.rect.top - owner->info.rect.top, 1, 1);
    xdg_positioner_set_anchor(pos, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(pos, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_constraint_adjustment(pos, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                                                      XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
    w.popup = xdg_surface_get_popup(w.xsurface, owner->xsurface, pos);
    xdg_positioner_destroy(pos);
    xdg_popup_add_listener(w.popup, &kPopup, &w);
    w.popupOf = owner->info.window;
  } else {
    w.toplevel = xdg_surface_get_toplevel(w.xsurface);
    xdg_toplevel_add_listener(w.toplevel, &kToplevel, &w);
    xdg_toplevel_set_title(w.toplevel, Utf8Of(w.info.title).c_str());
    xdg_toplevel_set_app_id(w.toplevel, "zub");
    SetParent(w);
    SetFixedSize(w);
    if (decorations_) {
      // The platform draws the classic frame and caption: the compositor is asked to add none.
      w.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(decorations_, w.toplevel);
      zxdg_toplevel_decoration_v1_add_listener(w.decoration, &kDecoration, &w);
      zxdg_toplevel_decoration_v1_set_mode(w.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
    }
    // Windows it owns that showed before it now have their parent.
    for (auto& [hwnd, other] : wins_)
      if (other.get() != &w && other->info.owner == w.info.window) SetParent(*other);
  }
  // The first commit has no picture: the compositor answers with a configure.
  wl_surface_commit(w.surface);
  wl_display_flush(display_);
}

void WindowsBackend::Unmap(Win& w) {
  // Popups go before the surface they hang from.
  for (auto& [hwnd, other] : wins_)
    if (other.get() != &w && other->popup && other->popupOf == w.info.window) Unmap(*other);
  w.buffers.clear();
  if (w.decoration) zxdg_toplevel_decoration_v1_destroy(w.decoration);
  if (w.toplevel) xdg_toplevel_destroy(w.toplevel);
  if (w.popup) xdg_popup_destroy(w.popup);
  if (w.xsurface) xdg_surface_destroy(w.xsurface);
  if (w.surface) wl_surface_destroy(w.surface);
  w.decoration = nullptr;
  w.toplevel = nullptr;
  w.popup = nullptr;
  w.xsurface = nullptr;
  w.surface = nullptr;
  w.popupOf = 0;
  w.configured = w.shown = false;
  w.on.clear();
  if (pointerWin_ == w.info.window) pointerWin_ = 0;
  if (display_) wl_display_flush(display_);
}

void WindowsBackend::TopLevelChanged(const TopLevelInfo& info) {
  if (lost_) return;
  auto& slot = wins_[info.window];
  if (!slot) {
    slot = std::make_unique<Win>();
    slot->backend = this;
  }
  Win& w = *slot;
  const TopLevelInfo was = w.info;
  w.info = info;
  w.info.icon = nullptr;
  if (!info.visible) {
    if (w.surface) Unmap(w);
    return;
  }
  if (!w.surface) {
    Map(w);
    return;
  }
  const bool resized = info.rect.Width() != was.rect.Width() || info.rect.Height() != was.rect.Height();
  if (w.popup) {
    // A popup is placed once: another place or size is another popup.
    const bool moved = info.rect.left != was.rect.left || info.rect.top != was.rect.top;
    if (resized || moved || info.owner != was.owner) {
      Unmap(w);
      Map(w);
    }
    return;
  }
  if (info.title != was.title) xdg_toplevel_set_title(w.toplevel, Utf8Of(info.title).c_str());
  if (info.owner != was.owner) SetParent(w);
  if (resized) SetFixedSize(w);
  wl_display_flush(display_);
}

void WindowsBackend::TopLevelDestroyed(std::uint16_t window) {
  Win* w = Find(window);
  if (!w) return;
  Unmap(*w);
  wins_.erase(window);
}

void WindowsBackend::Configured(Win& w, std::uint32_t serial) {
  xdg_surface_ack_configure(w.xsurface, serial);
  if (!w.configured) {
    w.configured = true;
    // Now it may show a picture: the platform pushes the whole of it.
    pending_.push_back(WindowEvent(Event::Type::Expose, w.info.window));
  } else if (w.shown) {
    // An ack goes up with the next commit.
    wl_surface_commit(w.surface);
  }
}

void WindowsBackend::PopupPlaced(Win& w, int x, int y) {
  Win* owner = Find(w.popupOf);
  if (!owner) return;
  const int left = owner->info.rect.left + x, top = owner->info.rect.top + y;
  if (left == w.info.rect.left && top == w.info.rect.top) return;
  // Slid to fit the output: the platform learns where it is.
  w.info.rect = w.info.rect.Offset(left - w.info.rect.left, top - w.info.rect.top);
  Event e = WindowEvent(Event::Type::Moved, w.info.window);
  e.x = left;
  e.y = top;
  pending_.push_back(e);
}

void WindowsBackend::CloseAsked(Win& w) { pending_.push_back(WindowEvent(Event::Type::CloseRequest, w.info.window)); }

void WindowsBackend::SurfaceOutputs(Win& w, wl_output* output, bool entered) {
  if (entered) {
    if (std::find(w.on.begin(), w.on.end(), output) == w.on.end()) w.on.push_back(output);
  } else {
    std::erase(w.on, output);
  }
  const int s = ScaleOf(w);
  if (s == w.scale) return;
  w.scale = s;
  // Drawn again at the new scale.
  if (w.configured) pending_.push_back(WindowEvent(Event::Type::Expose, w.info.window));
}

void WindowsBackend::PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) {
  Win* w = Find(window);
  if (lost_ || !w || !w->surface || !w->configured) return; // (the whole picture follows the configure)
  const int s = w->scale;
  const int width = picture.Width() * s, height = picture.Height() * s;
  if (width <= 0 || height <= 0) return;
  // Pictures of another size are of no more use.
  std::erase_if(w->buffers, [&](const WinBuffer& b) {
    return !b.shm->busy && (b.shm->width != width || b.shm->height != height);
  });
  WinBuffer* target = nullptr;
  for (WinBuffer& b : w->buffers)
    if (!b.shm->busy && b.shm->width == width && b.shm->height == height) target = &b;
  if (!target) {
    std::unique_ptr<ShmBuffer> made = MakeShmBuffer(shm_, width, height, WL_SHM_FORMAT_XRGB8888, true);
    if (!made) return;
    w->buffers.push_back(WinBuffer{std::move(made), {picture.Bounds()}});
    target = &w->buffers.back();
  }
  const bool whole = !w->shown || w->shownW != width || w->shownH != height;
  std::vector<Rect> draw = target->stale;
  if (whole) draw.assign(1, picture.Bounds());
  else
    draw.insert(draw.end(), dirty.begin(), dirty.end());
  std::uint32_t* px = target->shm->pixels;
  const std::size_t stride = static_cast<std::size_t>(width);
  for (Rect r : draw) {
    r = r.Intersect(picture.Bounds());
    for (int y = r.top; y < r.bottom; ++y) {
      const std::uint32_t* in = picture.Row(y);
      std::uint32_t* row = px + static_cast<std::size_t>(y * s) * stride;
      if (s == 1) {
        for (int x = r.left; x < r.right; ++x) row[x] = in[x] & 0xFFFFFF;
        continue;
      }
      for (int x = r.left; x < r.right; ++x) std::fill_n(row + x * s, s, in[x] & 0xFFFFFF);
      for (int j = 1; j < s; ++j)
        std::memcpy(row + static_cast<std::size_t>(j) * stride + r.left * s, row + r.left * s,
                    static_cast<std::size_t>(r.Width() * s) * 4);
    }
  }
  target->stale.clear();
  // The other pictures miss what changed here, to be drawn when they are used again.
  for (WinBuffer& b : w->buffers) {
    if (&b == target) continue;
    b.stale.insert(b.stale.end(), dirty.begin(), dirty.end());
    if (b.stale.size() > 16) {
      Rect all;
      for (const Rect& r : b.stale) all = all.Empty() ? r : all.Union(r);
      b.stale.assign(1, all);
    }
  }
  if (compositorVersion_ >= 3) wl_surface_set_buffer_scale(w->surface, s);
  wl_surface_attach(w->surface, target->shm->buffer, 0, 0);
  for (const Rect& r : whole ? std::vector<Rect>{picture.Bounds()} : dirty) {
    const Rect d = r.Intersect(picture.Bounds());
    if (d.Empty()) continue;
    if (compositorVersion_ >= 4)
      wl_surface_damage_buffer(w->surface, d.left * s, d.top * s, d.Width() * s, d.Height() * s);
    else
      wl_surface_damage(w->surface, d.left, d.top, d.Width(), d.Height());
  }
  target->shm->busy = true;
  wl_surface_commit(w->surface);
  w->shown = true;
  w->shownW = width;
  w->shownH = height;
  wl_display_flush(display_);
}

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

// ------------------------------------------------------------------------------------------------
// Input

void WindowsBackend::Capabilities(std::uint32_t caps) {
  const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD, pointer = caps & WL_SEAT_CAPABILITY_POINTER;
  if (keyboard && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kWinKeyboard, this);
  } else if (!keyboard && keyboard_) {
    wl_keyboard_destroy(keyboard_);
    keyboard_ = nullptr;
  }
  if (pointer && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kWinPointer, this);
  } else if (!pointer && pointer_) {
    wl_pointer_destroy(pointer_);
    pointer_ = nullptr;
  }
}

void WindowsBackend::KeyboardEnter(wl_surface* surface) {
  // The compositor gave a window the keyboard: it is the active one (the platform refuses a
  // disabled owner of a modal dialog, whose keys then go on to the dialog).
  if (Win* w = WinOf(surface)) pending_.push_back(WindowEvent(Event::Type::Activate, w->info.window));
}

void WindowsBackend::Key(std::uint32_t, std::uint32_t key, std::uint32_t state) {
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

void WindowsBackend::ShowCursor(std::uint32_t serial) {
  if (!pointer_) return;
  wl_cursor_image* image = cursor_ && cursorVisible_ && cursor_->image_count ? cursor_->images[0] : nullptr;
  wl_buffer* buffer = image ? wl_cursor_image_get_buffer(image) : nullptr;
  if (!buffer || !cursorSurface_) {
    wl_pointer_set_cursor(pointer_, serial, nullptr, 0, 0);
    return;
  }
  wl_pointer_set_cursor(pointer_, serial, cursorSurface_, static_cast<std::int32_t>(image->hotspot_x),
                        static_cast<std::int32_t>(image->hotspot_y));
  wl_surface_attach(cursorSurface_, buffer, 0, 0);
  wl_surface_damage(cursorSurface_, 0, 0, static_cast<std::int32_t>(image->width),
                    static_cast<std::int32_t>(image->height));
  wl_surface_commit(cursorSurface_);
}

void WindowsBackend::PointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  enterSerial_ = serial;
  Win* w = WinOf(surface);
  if (!w) return;
  ShowCursor(serial);
  pointerWin_ = w->info.window;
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
  int which = 0;
  switch (button) {
  case BTN_LEFT: which = 1; break;
  case BTN_MIDDLE: which = 2; break;
  case BTN_RIGHT: which = 3; break;
  default: return;
  }
  buttonSerial_ = serial;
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

bool WindowsBackend::Wait(std::uint64_t deadline, std::vector<Event>& out) {
  for (;;) {
    if (lost_) return false;
    Repeat();
    if (!pending_.empty()) {
      out.insert(out.end(), pending_.begin(), pending_.end());
      pending_.clear();
      return true;
    }
    const std::uint64_t now = MonotonicMicros();
    if (deadline != UINT64_MAX && now >= deadline) return true;
    const std::uint64_t until = repeatKey_ ? std::min(deadline, repeatAt_) : deadline;
    int timeout = -1;
    if (until != UINT64_MAX)
      timeout = static_cast<int>(std::min<std::uint64_t>((until > now ? until - now + 999 : 0) / 1000, 60000));
    if (!Dispatch(timeout)) return false;
    Repeat();
    if (pending_.empty() && deadline != UINT64_MAX && MonotonicMicros() >= deadline) return true;
  }
}

} // namespace

} // namespace plat::wl

namespace plat {

bool WaylandWindowsOffered() {
  if (!WaylandAsked()) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  bool offered = false;
  wl_registry* registry = wl_display_get_registry(display);
  static const wl_registry_listener listener = {
      [](void* data, wl_registry*, std::uint32_t, const char* iface, std::uint32_t) {
        if (std::strcmp(iface, "xdg_wm_base") == 0) *static_cast<bool*>(data) = true;
      },
      [](void*, wl_registry*, std::uint32_t) {}};
  wl_registry_add_listener(registry, &listener, &offered);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return offered;
}

std::unique_ptr<Backend> MakeWaylandWindowsBackend(std::string* why) { return wl::WindowsBackend::Open(why); }

} // namespace plat
