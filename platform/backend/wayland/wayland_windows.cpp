// Configuration mode on Wayland: each top-level of the platform a window of the compositor's.
#include "platform/backend/wayland/wayland_windows.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend/wayland/wayland_registry.h"
#include "platform/backend/wayland/wayland_windows_internal.h"
#include "platform/backend/x11/x11_keys.h"

namespace plat::wl {

namespace {

// ------------------------------------------------------------------------------------------------
// Listeners

WindowsBackend* Self(void* data) { return static_cast<WindowsBackend*>(data); }

// These run only while events are dispatched, so globals are bound from inside Roundtrip or
// Dispatch, the first of them in Open.
const wl_registry_listener kRegistry = {
    [](void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
      Self(data)->Global(r, name, iface, version);
    },
    [](void* data, wl_registry*, std::uint32_t name) { Self(data)->GlobalRemove(name); }};

// The position given here counts only until the output has an xdg_output, whose logical position
// then replaces it. The two null entries, name and description, belong to version 4; BindOutput
// stops at 2, so they are not called.
const wl_output_listener kWinOutput = {
    [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t) {
      auto* o = static_cast<WinOutput*>(data);
      if (!o->xdg) o->x = x, o->y = y;
    },
    [](void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
      auto* o = static_cast<WinOutput*>(data);
      // An output may announce several modes; only the current one gives its size.
      if (flags & WL_OUTPUT_MODE_CURRENT) o->modeW = w, o->modeH = h;
    },
    [](void*, wl_output*) {},
    [](void* data, wl_output*, std::int32_t factor) {
      // At least 1, as ShowCursor takes remainders by a window's scale, which comes from here.
      static_cast<WinOutput*>(data)->scale = std::clamp(factor, 1, kMaxScale);
    },
    nullptr, nullptr};

const zxdg_output_v1_listener kWinXdgOutput = {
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

// A client that leaves pings unanswered may be taken for hung. The pong goes out only as events
// are dispatched, so long work between calls of Wait delays it.
const xdg_wm_base_listener kWmBase = {[](void*, xdg_wm_base* base, std::uint32_t serial) {
  xdg_wm_base_pong(base, serial);
}};

// The listeners hold the address of the Win itself, so it must not move while its surface lives;
// wins_ keeps each one behind a unique_ptr for that.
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

const zxdg_toplevel_decoration_v1_listener kDecoration = {
    [](void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {}};

} // namespace

// ------------------------------------------------------------------------------------------------
// Opening and closing

void WindowsBackend::Global(wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
  // A second global of a wanted type finds its slot filled and gives null, then leaves at the
  // output test below with nothing bound.
  const wl_interface* bound = BindGlobal(r, name, iface, version,
                                         {Want(compositor_), Want(shm_), Want(seat_), Want(wmBase_),
                                          Want(decorations_), Want(xdgOutputs_)});
  // Buffer scale exists from compositor version 3 on; ScaleOf and ShowCursor look here before they
  // use it.
  if (bound == &wl_compositor_interface)
    compositorVersion_ = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(compositor_));
  // Attached in the same callback as the bind, before the seat's first events can be dispatched,
  // so its capabilities are not missed.
  if (bound == &wl_seat_interface) wl_seat_add_listener(seat_, &kWinSeat, this);
  if (bound == &xdg_wm_base_interface) xdg_wm_base_add_listener(wmBase_, &kWmBase, this);
  if (bound || std::strcmp(iface, wl_output_interface.name) != 0) return;
  // On the heap, because the listeners keep its address while outputs_ may grow and move its
  // elements.
  auto o = std::make_unique<WinOutput>();
  o->name = name;
  o->output = BindOutput(r, name, version);
  wl_output_add_listener(o->output, &kWinOutput, o.get());
  if (xdgOutputs_) {
    o->xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o->output);
    zxdg_output_v1_add_listener(o->xdg, &kWinXdgOutput, o.get());
  }
  outputs_.push_back(std::move(o));
}

void WindowsBackend::GlobalRemove(std::uint32_t name) {
  // The windows keep their places: an output's going only changes the scales they are drawn at.
  for (auto& o : outputs_)
    if (o->name == name)
      for (auto& [hwnd, w] : wins_) SurfaceOutputs(*w, o->output, false);
  // Last, since the windows hold bare wl_output pointers in `on` and had to drop them first. A
  // name that is no output's changes nothing.
  std::erase_if(outputs_, [&](const std::unique_ptr<WinOutput>& o) { return o->name == name; });
}

// Only the first loss is printed. The flag is never cleared: Roundtrip, Dispatch, Wait,
// TopLevelChanged and DragTopLevel all turn back on it.
void WindowsBackend::Lost(const char* how) {
  if (!lost_) std::fprintf(stderr, "zub: %s; ending\n", how);
  lost_ = true;
}

// Blocks until the compositor has answered all that was sent before, running the listeners on the
// way; this is why Open can read what was bound straight after.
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
  if (!PrepareRead(display_)) {
    Lost("the Wayland connection was lost");
    return false;
  }
  pollfd p{wl_display_get_fd(display_), POLLIN, 0};
  const int r = ::poll(&p, 1, timeoutMs);
  // Called on a timeout too, so that PrepareRead is matched on both paths. A hangup or error
  // counts as something to read, to let the read meet the broken connection; a timeout (0) or a
  // failed poll (-1) passes false.
  if (!FinishRead(display_, r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))) {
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
      // With the first output at (1920, 0) and a second at (0, 0), both 1920x1080, the first
      // becomes (0, 0, 1920, 1080) and the second (-1920, 0, 0, 1080). The screen is then 3840
      // wide and starts at -1920, so platform coordinates can be negative.
      const Rect r{o->x - first.x, o->y - first.y, o->x - first.x + o->Width(), o->y - first.y + o->Height()};
      all = all.Empty() ? r : all.Union(r);
    }
    screen_ = all;
    monitor_ = Rect{0, 0, first.Width(), first.Height()};
  }
  desktop_ = Surface(screen_.Width(), screen_.Height());
}

std::unique_ptr<WindowsBackend> WindowsBackend::Open(std::string* why) {
  // `why` may be null. Once `b` exists, a failure also runs its destructor on a half-built
  // backend, which is why each step there tests its pointer.
  auto fail = [&](std::string reason) -> std::unique_ptr<WindowsBackend> {
    if (why) *why = std::move(reason);
    return nullptr;
  };
  // Tested first because wl_display_connect(nullptr) falls back to a default socket name when the
  // variable is unset.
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
        zxdg_output_v1_add_listener(o->xdg, &kWinXdgOutput, o.get());
      }
  // What was bound in the first roundtrip answers in a later one: LayOut needs the outputs' modes,
  // scales and logical sizes from here. The second of the two leaves room for replies to requests
  // made during the first, such as the keymap of a keyboard just taken.
  if (!b->Roundtrip() || !b->Roundtrip()) return fail("the compositor went away");
  if (!b->compositor_ || !b->shm_) return fail("the compositor lacks a core interface");
  if (!b->wmBase_) return fail("the compositor has no xdg-shell (xdg_wm_base)");
  b->LayOut();
  b->xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // The session's cursor size (its theme is loaded at the scale the pointer meets).
  if (const char* s = std::getenv("XCURSOR_SIZE"); s && std::atoi(s) > 0)
    b->cursorSize_ = std::min(std::atoi(s), 256);
  b->cursorSurface_ = wl_compositor_create_surface(b->compositor_);
  // Loaded now for the scale a window first shows at, not when the pointer first comes in.
  b->CursorAt(b->outputs_.empty() || b->compositorVersion_ < 3 ? 1 : b->outputs_.front()->scale);
  return b;
}

WindowsBackend::~WindowsBackend() {
  // Popups before the windows they hang from.
  for (int round = 0; round < 2; ++round)
    for (auto& [hwnd, w] : wins_)
      if ((round == 0) == (w->popup != nullptr)) Unmap(*w);
  // Cleared here and not left to the members' own destruction, which would come after the
  // disconnect below.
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
  // Destroy requests are only queued until a flush, and they need the connection, so it goes last.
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
  // An event can name a surface already destroyed here, which arrives as null. Without this test
  // it would match a hidden window, whose surface is null too.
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
  // Zero means that no known output matched. A window across outputs of scale 1 and 2 gets 2, and
  // so is sharp on the finer one.
  if (!s) s = outputs_.empty() ? 1 : outputs_.front()->scale;
  return compositorVersion_ >= 3 ? s : 1;
}

void WindowsBackend::SetParent(Win& w) {
  if (!w.toplevel) return;
  Win* owner = Find(w.info.owner);
  // No parent is set when the owner is unknown, not mapped, a popup or the window itself. When
  // such an owner is mapped as a toplevel later, Map comes back here for the windows it owns.
  xdg_toplevel_set_parent(w.toplevel, owner && owner->toplevel && owner != &w ? owner->toplevel : nullptr);
}

void WindowsBackend::SetFixedSize(Win& w) {
  // The same least and most size: a dialog's, which tiling compositors float.
  const int width = std::max(w.info.rect.Width(), 1), height = std::max(w.info.rect.Height(), 1);
  // Never zero, which xdg-shell reads as no limit: an empty rectangle would otherwise free the
  // size.
  xdg_toplevel_set_min_size(w.toplevel, width, height);
  xdg_toplevel_set_max_size(w.toplevel, width, height);
}

// Expects w.info filled in and no surface yet. Nothing may be drawn until Configured has run for
// the new surface.
void WindowsBackend::Map(Win& w) {
  w.surface = wl_compositor_create_surface(compositor_);
  wl_surface_add_listener(w.surface, &kWinSurface, &w);
  w.xsurface = xdg_wm_base_get_xdg_surface(wmBase_, w.surface);
  xdg_surface_add_listener(w.xsurface, &kXdgSurface, &w);
  // `on` is still empty here, so this is the first output's scale; SurfaceOutputs corrects it once
  // the compositor says where the window shows.
  w.scale = ScaleOf(w);
  Win* owner = Find(w.info.owner);
  // Only a caption-less window with a mapped owner can be a popup, as an xdg_popup hangs from a
  // parent surface. Without one, even a menu becomes a toplevel.
  if (owner && owner != &w && owner->xsurface && !w.info.hasCaption) {
    MakePopup(w, *owner);
  } else {
    w.toplevel = xdg_surface_get_toplevel(w.xsurface);
    xdg_toplevel_add_listener(w.toplevel, &kToplevel, &w);
    // The protocol takes titles in UTF-8 only.
    xdg_toplevel_set_title(w.toplevel, x11::Cp1252ToUtf8(w.info.title).c_str());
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

// Takes down the Wayland objects but keeps the Win, so a hidden window can be mapped again. The
// recursion clears a chain of nested popups from the innermost outwards, and does not alter wins_
// while it is being walked.
void WindowsBackend::Unmap(Win& w) {
  // Popups go before the surface they hang from.
  for (auto& [hwnd, other] : wins_)
    if (other.get() != &w && other->popup && other->popupOf == w.info.window) Unmap(*other);
  w.buffers.clear();
  // xdg-shell fixes this order: the decoration before its toplevel, the role object before the
  // xdg_surface, and that before the wl_surface.
  if (w.decoration) zxdg_toplevel_decoration_v1_destroy(w.decoration);
  if (w.toplevel) xdg_toplevel_destroy(w.toplevel);
  if (w.popup) xdg_popup_destroy(w.popup);
  if (w.xsurface) xdg_surface_destroy(w.xsurface);
  if (w.surface) wl_surface_destroy(w.surface);
  // A null surface is how TopLevelChanged knows to map again, and a cleared `configured` makes the
  // next first configure ask for a picture.
  w.decoration = nullptr;
  w.toplevel = nullptr;
  w.popup = nullptr;
  w.xsurface = nullptr;
  w.surface = nullptr;
  w.popupOf = 0;
  w.configured = w.shown = false;
  w.on.clear();
  // Otherwise motion would still be counted from a window that no longer shows.
  if (pointerWin_ == w.info.window) pointerWin_ = 0;
  if (display_) wl_display_flush(display_);
}

void WindowsBackend::TopLevelChanged(const TopLevelInfo& info) {
  if (lost_) return;
  // The first call for a window makes an empty entry; a window that starts hidden gets a Win but
  // no surface.
  auto& slot = wins_[info.window];
  if (!slot) {
    slot = std::make_unique<Win>();
    slot->backend = this;
  }
  Win& w = *slot;
  // Copied before the overwrite, since the comparisons below need the old state. SetParent,
  // SetFixedSize and Map read the new one from w.info.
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
  // For a toplevel a mere move sends no new place, as xdg-shell has no request for one: going from
  // left 100, right 300 to left 150, right 350 keeps the width at 200, and only the origin for
  // pointer coordinates shifts.
  const bool resized = info.rect.Width() != was.rect.Width() || info.rect.Height() != was.rect.Height();
  if (w.popup) {
    // A popup is placed once: another place or size is another popup.
    const bool moved = info.rect.left != was.rect.left || info.rect.top != was.rect.top;
    // The new popup starts unconfigured, so Configured will queue another Expose to fill it.
    if (resized || moved || info.owner != was.owner) {
      Unmap(w);
      Map(w);
    }
    return;
  }
  if (info.title != was.title) xdg_toplevel_set_title(w.toplevel, x11::Cp1252ToUtf8(info.title).c_str());
  if (info.owner != was.owner) SetParent(w);
  // The limits are pending state, which takes hold with the surface's next commit.
  if (resized) SetFixedSize(w);
  wl_display_flush(display_);
}

// Unmap comes before the erase, because the surface's listeners point at the Win being freed.
void WindowsBackend::TopLevelDestroyed(std::uint16_t window) {
  Win* w = Find(window);
  if (!w) return;
  Unmap(*w);
  wins_.erase(window);
}

// The ack must precede the commit that answers it. The first configure after Map queues an Expose;
// a later one, with a picture already up, needs only a bare commit. Configured but not yet shown,
// the ack waits for the first picture's commit.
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

// Only a request: the window stays mapped until the platform hides or destroys it.
void WindowsBackend::CloseAsked(Win& w) { pending_.push_back(WindowEvent(Event::Type::CloseRequest, w.info.window)); }

// A window moving from an output of scale 1 to one of scale 2 is drawn again on entering the
// second, when the larger scale wins; leaving the first then changes nothing.
void WindowsBackend::SurfaceOutputs(Win& w, wl_output* output, bool entered) {
  if (entered) {
    if (std::find(w.on.begin(), w.on.end(), output) == w.on.end()) w.on.push_back(output);
  } else {
    std::erase(w.on, output);
  }
  const int s = ScaleOf(w);
  if (s == w.scale) return;
  w.scale = s;
  // Drawn again at the new scale, and the cursor over it too.
  if (w.configured) pending_.push_back(WindowEvent(Event::Type::Expose, w.info.window));
  // Setting a cursor needs the serial of the pointer's last enter; zero means there has been none.
  if (pointerWin_ == w.info.window && enterSerial_) ShowCursor(enterSerial_);
}

// False means the connection is lost. True with nothing added to `out` means the deadline passed;
// UINT64_MAX stands for no deadline.
bool WindowsBackend::Wait(std::uint64_t deadline, std::vector<Event>& out) {
  for (;;) {
    if (lost_) return false;
    Repeat();
    // Before the deadline is looked at, so that a deadline already past still delivers what is
    // waiting.
    if (HandOver(pending_, out)) return true;
    const std::uint64_t now = MonotonicMicros();
    if (deadline != UINT64_MAX && now >= deadline) return true;
    // A key held wakes it for its next repeat.
    if (!Dispatch(PollTimeout(repeatKey_ ? std::min(deadline, repeatAt_) : deadline, now))) return false;
    Repeat();
    // With something pending the loop goes round once more, and HandOver passes it on even though
    // time is up.
    if (pending_.empty() && deadline != UINT64_MAX && MonotonicMicros() >= deadline) return true;
  }
}

} // namespace plat::wl

namespace plat {

// Looks over a short connection of its own and binds nothing, so it can be asked before a backend
// is made.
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
  // The globals are announced before the roundtrip's answer, so `offered` is settled when it
  // returns. The listener writes to a local, which is sound because the connection closes before
  // the function ends.
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return offered;
}

std::unique_ptr<Backend> MakeWaylandWindowsBackend(std::string* why) { return wl::WindowsBackend::Open(why); }

} // namespace plat
