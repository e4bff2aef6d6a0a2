// The session lock (ext-session-lock-v1), with the lock keeper's link: the session locked before
// anything shows, a lock surface on every output (and on outputs that come later, black) in place
// of the layer surfaces, unlocked only when the saver ends itself (the password was given). Any
// other end leaves the session locked: the compositor keeps it so, and the keeper starts the
// drawing process again.
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

#include "platform/backend/wayland/wayland_internal.h"

namespace plat::wl {

namespace {

WaylandBackend* Self(void* data) { return static_cast<WaylandBackend*>(data); }

void LockLocked(void* data, ext_session_lock_v1*) { Self(data)->Locked(); }
void LockFinishedEvent(void* data, ext_session_lock_v1*) { Self(data)->LockFinished(); }
const ext_session_lock_v1_listener kLock = {LockLocked, LockFinishedEvent};

void SurfaceConfigure(void* data, ext_session_lock_surface_v1* s, std::uint32_t serial, std::uint32_t w,
                      std::uint32_t h) {
  Self(data)->LockConfigure(s, serial, w, h);
}
const ext_session_lock_surface_v1_listener kLockSurface = {SurfaceConfigure};

void OutGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                 const char*, const char*, std::int32_t) {
  static_cast<Output*>(data)->x = x;
  static_cast<Output*>(data)->y = y;
}
void OutMode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  static_cast<Output*>(data)->modeW = w;
  static_cast<Output*>(data)->modeH = h;
}
void OutDone(void* data, wl_output*) { static_cast<Output*>(data)->done = true; }
void OutScale(void* data, wl_output*, std::int32_t f) {
  static_cast<Output*>(data)->scale = std::clamp(f, 1, kMaxScale);
}
const wl_output_listener kLaterOutput = {OutGeometry, OutMode, OutDone, OutScale, nullptr, nullptr};

} // namespace

bool WaylandBackend::LockSession(std::string* why) {
  lock_ = ext_session_lock_manager_v1_lock(lockManager_);
  ext_session_lock_v1_add_listener(lock_, &kLock, this);
  for (auto& o : outputs_) MakeLockSurface(*o);
  // Every lock surface shows (configured, its first picture committed), then the compositor says
  // the session is locked; or it refuses.
  const std::uint64_t until = MonotonicMicros() + 5000000;
  auto ready = [&] {
    return std::all_of(outputs_.begin(), outputs_.end(), [](const std::unique_ptr<Output>& o) { return o->configured; });
  };
  while (!lockFinished_ && !(ready() && locked_) && MonotonicMicros() < until)
    if (!Dispatch(50)) {
      *why = "the compositor went away";
      return false;
    }
  if (lockFinished_ && !locked_) {
    *why = "the compositor refused to lock the session (ext_session_lock_v1 finished)";
    return false;
  }
  if (!locked_ || !ready()) {
    *why = "the compositor did not lock the session in time";
    return false;
  }
  return true;
}

void WaylandBackend::MakeLockSurface(Output& o) {
  o.surface = wl_compositor_create_surface(compositor_);
  o.lockSurface = ext_session_lock_v1_get_lock_surface(lock_, o.surface, o.output);
  ext_session_lock_surface_v1_add_listener(o.lockSurface, &kLockSurface, this);
  if (viewporter_) o.viewport = wp_viewporter_get_viewport(viewporter_, o.surface);
  o.solid = !o.haveDesktop;
  o.solidColour = 0;
  // Nothing is committed before the first configure: the protocol forbids it.
}

void WaylandBackend::LockConfigure(ext_session_lock_surface_v1* s, std::uint32_t serial, std::uint32_t w,
                                   std::uint32_t h) {
  for (auto& o : outputs_) {
    if (o->lockSurface != s) continue;
    ext_session_lock_surface_v1_ack_configure(s, serial);
    const int lw = static_cast<int>(w), lh = static_cast<int>(h);
    if (o->configured && (lw != o->width || lh != o->height)) {
      // The next picture must be of the new size: black, until the keeper starts the saver again.
      std::fprintf(stderr, "zub: an output changed size; the screen saver starts again on it\n");
      o->patches.clear();
      o->desktop.reset();
      o->solid = true;
      o->solidColour = 0;
      restart_ = true;
    }
    o->width = lw;
    o->height = lh;
    o->configured = true;
    // A lock surface's picture must be its size exactly: a desktop's of another, black instead.
    if (o->desktop && (o->deskW != lw * o->scale || o->deskH != lh * o->scale)) o->solid = true;
    ShowBase(*o);
    return;
  }
}

void WaylandBackend::Locked() {
  locked_ = true;
  if (lockLink_ >= 0) {
    [[maybe_unused]] ssize_t n = ::send(lockLink_, "L\n", 2, MSG_NOSIGNAL);
  }
}

void WaylandBackend::LockFinished() {
  lockFinished_ = true;
  if (!locked_) return; // (the lock is refused: LockSession says so)
  // The compositor ended the lock by a way of its own: the session is open, the saver ends.
  Unlock();
  Lost("the compositor ended the session lock");
}

void WaylandBackend::Unlock() {
  if (!lock_) return;
  if (locked_)
    ext_session_lock_v1_unlock_and_destroy(lock_);
  else
    ext_session_lock_v1_destroy(lock_);
  lock_ = nullptr;
  const bool was = locked_;
  locked_ = false;
  // The compositor has it before this process goes (or the keeper hears of it).
  if (!lost_ && wl_display_roundtrip(display_) < 0) Lost("the Wayland connection was lost");
  if (was && lockLink_ >= 0) {
    [[maybe_unused]] ssize_t n = ::send(lockLink_, "E\n", 2, MSG_NOSIGNAL);
  }
}

void WaylandBackend::AddLockedOutput(wl_registry* registry, std::uint32_t name) {
  // Off the saver's layout (it measured its outputs once), but covered: black.
  auto o = std::make_unique<Output>();
  o->name = name;
  o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
  wl_output_add_listener(o->output, &kLaterOutput, o.get());
  MakeLockSurface(*o);
  o->solid = true;
  outputs_.push_back(std::move(o));
}

void WaylandBackend::RemoveLockedOutput(Output& o) {
  if (pointerSurface_ == &o) pointerSurface_ = nullptr;
  o.patches.clear();
  if (o.lockSurface) ext_session_lock_surface_v1_destroy(o.lockSurface);
  o.lockSurface = nullptr;
  if (o.surface) wl_surface_destroy(o.surface);
  o.surface = nullptr;
  o.configured = false;
}

} // namespace plat::wl
