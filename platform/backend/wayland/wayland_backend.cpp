// The connection: the registry's globals, the wait for events, opening and closing.
#include "platform/backend/wayland/wayland_internal.h"
#include "platform/backend/wayland/wayland_guardian.h"
#include "platform/backend/wayland/wayland_lock.h"
#include "platform/backend/wayland/wayland_registry.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace plat::wl {

namespace {

// The registry's listener.
struct Listeners {
  // C callbacks cannot be member functions; data is the backend pointer handed over with the
  // listener.
  static void Global(void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
    static_cast<WaylandBackend*>(data)->Global(r, name, iface, version);
  }
  static void GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WaylandBackend*>(data)->GlobalRemove(name);
  }
};
// libwayland keeps the pointer to this table, not a copy, so it has to outlive the registry.
const wl_registry_listener kRegistry = {Listeners::Global, Listeners::GlobalRemove};

} // namespace

// Counts from an arbitrary start and is unaffected by changes to the wall clock, so it suits
// deadlines and differences. Parts of a microsecond are cut off: 5 s and 250000999 ns give
// 5250000.
std::uint64_t MonotonicMicros() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000u;
}

// First half of a read that can sleep in poll. libwayland refuses to prepare while events are
// queued, so those are dispatched first; otherwise poll could sleep with work already waiting. A
// true result leaves a prepared read that FinishRead has to end.
bool PrepareRead(wl_display* display) {
  while (wl_display_prepare_read(display) != 0)
    if (wl_display_dispatch_pending(display) < 0) break;
  // EAGAIN means the socket is full for now, not that the connection is gone; what is left stays
  // buffered for a later flush.
  if (wl_display_flush(display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display);
    return false;
  }
  return true;
}

// Second half: the prepared read is either carried out or cancelled, since one left open would
// hold up other readers of the display. Handlers run in the dispatch that follows, and the last
// check catches protocol errors too.
bool FinishRead(wl_display* display, bool readable) {
  if (readable) {
    if (wl_display_read_events(display) < 0) return false;
  } else {
    wl_display_cancel_read(display);
  }
  return wl_display_dispatch_pending(display) >= 0 && !wl_display_get_error(display);
}

// ------------------------------------------------------------------------------------------------
// Opening and closing

void WaylandBackend::Global(wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
  const wl_interface* bound = BindGlobal(r, name, iface, version,
                                         {Want(compositor_), Want(subcompositor_), Want(shm_), Want(seat_),
                                          Want(layerShell_), Want(screencopy_), Want(xdgOutputs_), Want(viewporter_),
                                          Want(lockManager_)});
  if (bound == &wl_compositor_interface)
    compositorVersion_ = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(compositor_));
  // Added right after binding, because libwayland drops events for an object without a listener
  // and the seat soon announces its capabilities.
  if (bound == &wl_seat_interface) wl_seat_add_listener(seat_, &kSeat, this);
  if (bound || std::strcmp(iface, wl_output_interface.name) != 0) return;
  // Under a session lock a new output joins the running lock instead of causing a restart.
  if (started_ && lock_) return AddLockedOutput(r, name);
  if (started_) {
    // The bird measures its output once: another layout is another start.
    std::fprintf(stderr, "zub: the outputs changed; the screen saver starts again on them\n");
    restart_ = true;
    return;
  }
  // The listener keeps the raw address of the Output, so it lives on the heap, where growth of
  // outputs_ does not move it.
  auto o = std::make_unique<Output>();
  o->name = name;
  o->output = BindOutput(r, name, version);
  wl_output_add_listener(o->output, &kOutput, o.get());
  outputs_.push_back(std::move(o));
}

// A removal carries just the number the global was announced with, so that is matched against the
// outputs; numbers of other globals match none of them.
void WaylandBackend::GlobalRemove(std::uint32_t name) {
  for (auto& o : outputs_)
    if (o->name == name && started_ && lock_) {
      RemoveLockedOutput(*o);
    } else if (o->name == name && started_) {
      std::fprintf(stderr, "zub: the outputs changed; the screen saver starts again on them\n");
      restart_ = true;
    }
}

// lost_ stays set: Roundtrip and Dispatch then fail without touching the connection, and the first
// reason is the one printed.
void WaylandBackend::Lost(const char* how) {
  if (!lost_) std::fprintf(stderr, "zub: %s; ending\n", how);
  lost_ = true;
}

// Blocks until the compositor has handled the requests sent so far and the events it sent before
// its answer have been dispatched.
bool WaylandBackend::Roundtrip() {
  if (lost_) return false;
  if (wl_display_roundtrip(display_) < 0) {
    Lost("the Wayland connection was lost");
    return false;
  }
  return true;
}

// One turn of the event loop over two sources, the display and the guardian's link. A timeout of 0
// does not wait and a negative one waits without limit. False means the connection is lost; a turn
// that brings nothing is still true.
bool WaylandBackend::Dispatch(int timeoutMs) {
  if (lost_) return false;
  // After a frame of the saver's the compositor answers at once with the release of the picture
  // before, and waking for that alone costs as much as the frame: the display is read again at the
  // next tick (within kQuietMicros). The saver's own input then waits at most that long (it only
  // ends it); the guardian's, which a lock types into, comes at once.
  const std::uint64_t now = quietUntil_ && timeoutMs != 0 ? MonotonicMicros() : 0;
  if (now && now < quietUntil_) {
    // Rounded up, so 1500 microseconds left become 2 ms; rounding down would wake with quiet time
    // still to go.
    int quiet = static_cast<int>((quietUntil_ - now + 999) / 1000);
    if (timeoutMs > 0) quiet = std::min(quiet, timeoutMs);
    // poll ignores a negative descriptor, so a run without a guardian simply sleeps out the quiet
    // time here.
    pollfd g = {guard_, POLLIN, 0};
    if (::poll(&g, 1, quiet) > 0 && guard_ >= 0 && (g.revents & (POLLIN | POLLHUP | POLLERR))) {
      ReadGuard();
      // The guardian's input should reach the caller at once, so the display is still read below
      // but no longer waited for.
      timeoutMs = 0;
    } else if (timeoutMs > 0) {
      // The time slept comes off the caller's: 100 ms with 40 ms of quiet leaves 60. A negative
      // timeout stays unlimited.
      timeoutMs = std::max(0, timeoutMs - quiet);
    }
  }
  if (!PrepareRead(display_)) {
    Lost("the Wayland connection was lost");
    return false;
  }
  pollfd ps[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {guard_, POLLIN, 0}};
  pollfd& p = ps[0];
  int r = ::poll(ps, 2, timeoutMs);
  // A hang-up or an error also counts, so that ReadGuard gets to see the link's end.
  if (guard_ >= 0 && (ps[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadGuard();
  // A timeout or an interrupted poll is no loss: the read is cancelled and dispatching goes on.
  if (!FinishRead(display_, r > 0 && (p.revents & POLLIN))) {
    Lost("the Wayland connection was lost");
    return false;
  }
  return true;
}

// The steps build on one another: globals, the choice between lock and layer shell, output
// details, the desktop's picture, then the covers and their layout. A failure after the connection
// is made returns through fail, and b's destructor then releases whatever exists so far.
std::unique_ptr<WaylandBackend> WaylandBackend::Open(std::string* why) {
  auto fail = [&](std::string reason) -> std::unique_ptr<WaylandBackend> {
    if (why) *why = std::move(reason);
    return nullptr;
  };
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return fail("WAYLAND_DISPLAY is not set");
  // Given no name, libwayland reads WAYLAND_DISPLAY itself; the variable was read above for the
  // check and the messages.
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return fail(std::string("cannot connect to the compositor ") + name);
  std::unique_ptr<WaylandBackend> b(new WaylandBackend);
  b->display_ = display;
  b->displayName_ = std::string("wayland:") + name;
  b->registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(b->registry_, &kRegistry, b.get());
  // The first round trip brings the globals, which are bound as they arrive; the second brings
  // what the bound objects say about themselves, such as the outputs' modes.
  if (!b->Roundtrip() || !b->Roundtrip()) return fail("the compositor went away");
  if (!b->compositor_ || !b->shm_ || !b->subcompositor_) return fail("the compositor lacks a core interface");
  b->lockLink_ = TakeLockLink();
  // A lock link decides which interface is required: with one it is the session lock, without one
  // the layer shell.
  if (b->lockLink_ >= 0 && !b->lockManager_)
    return fail("the compositor has no session lock (ext_session_lock_manager_v1)");
  if (!b->layerShell_ && b->lockLink_ < 0) return fail("the compositor has no layer shell (zwlr_layer_shell_v1)");
  std::erase_if(b->outputs_, [](const std::unique_ptr<Output>& o) { return o->modeW <= 0 || o->modeH <= 0; });
  if (b->outputs_.empty()) return fail("the compositor shows no output");
  if (b->xdgOutputs_) {
    for (auto& o : b->outputs_) {
      o->xdgOutput = zxdg_output_manager_v1_get_xdg_output(b->xdgOutputs_, o->output);
      zxdg_output_v1_add_listener(o->xdgOutput, &kXdgOutput, o.get());
    }
    // The xdg outputs were just asked for, so their answers need a round trip of their own.
    if (!b->Roundtrip()) return fail("the compositor went away");
  }
  b->xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  b->guard_ = TakeGuardLink();
  if (b->layerShell_ && b->lockLink_ < 0) b->FindFocusedOutput(); // (a locked session shows no probe)
  // The desktop first, before anything of ours shows on it (none when the keeper says black).
  char line[2];
  // Does not wait: black takes two bytes already there, starting with B. An empty link or a
  // shorter message leaves the desktop to be captured.
  b->black_ = b->lockLink_ >= 0 && ::recv(b->lockLink_, line, 2, MSG_DONTWAIT) == 2 && line[0] == 'B';
  if (!b->black_) b->CaptureDesktops();
  if (b->lockLink_ >= 0) {
    std::string reason;
    if (!b->LockSession(&reason)) return fail(reason);
  } else {
    b->MakeCovers();
  }
  // Up to three seconds for the covers to be configured. An output that has closed counts as
  // settled, so it does not use up that time, and the clock is looked at again after at most about
  // 50 ms of waiting.
  const std::uint64_t until = MonotonicMicros() + 3000000;
  auto configured = [&] {
    return std::all_of(b->outputs_.begin(), b->outputs_.end(),
                       [](const std::unique_ptr<Output>& o) { return o->configured || o->closed; });
  };
  while (!configured() && MonotonicMicros() < until)
    if (!b->Dispatch(50)) return fail("the compositor went away");
  // Slow outputs are dropped rather than failing the start, as long as one cover is configured.
  std::erase_if(b->outputs_, [](const std::unique_ptr<Output>& o) { return !o->configured; });
  if (b->outputs_.empty()) return fail("the compositor showed no cover on any output");
  b->LayOut();
  // Set after the layout is made: until now a new output was simply added to the list, from here
  // on it means a restart or, under a lock, another locked output.
  b->started_ = true;
  // The guardian puts its covers under ours once they show.
  if (b->guard_ >= 0 && b->Roundtrip()) {
    // The round trip before it makes sure the compositor has handled our requests first.
    // MSG_NOSIGNAL turns a vanished guardian into an ignored error instead of a SIGPIPE that would
    // end the process.
    [[maybe_unused]] ssize_t n = ::send(b->guard_, "W\n", 2, MSG_NOSIGNAL);
  }
  return b;
}

// Also cleans up after an Open that failed halfway, hence the check before each release. The
// outputs go first, while the connection and the globals their objects came from still exist.
WaylandBackend::~WaylandBackend() {
  outputs_.clear();
  // A session still locked stays so (that lock may only go by the password).
  if (lock_ && !locked_) ext_session_lock_v1_destroy(lock_);
  if (lockManager_) ext_session_lock_manager_v1_destroy(lockManager_);
  if (lockLink_ >= 0) ::close(lockLink_);
  if (guard_ >= 0) ::close(guard_);
  if (xkbState_) xkb_state_unref(xkbState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (pointer_) wl_pointer_destroy(pointer_);
  if (seat_) wl_seat_destroy(seat_);
  if (viewporter_) wp_viewporter_destroy(viewporter_);
  if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
  if (shm_) wl_shm_destroy(shm_);
  if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) {
    // The destroy requests above may still be buffered, and disconnecting does not send them.
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }
}
} // namespace plat::wl

namespace plat {

// The comparison is exact: an unset ZUB_BACKEND or a value other than "x11" leaves the choice with
// WAYLAND_DISPLAY.
bool WaylandAsked() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return false;
  const char* backend = std::getenv("ZUB_BACKEND");
  return !(backend && std::strcmp(backend, "x11") == 0);
}

// Uses a short connection of its own and binds nothing, noting just the names announced. Without a
// connection all fields stay false.
WaylandOffer AskCompositor() {
  WaylandOffer offer;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return offer;
  offer.reached = true;
  wl_registry* registry = wl_display_get_registry(display);
  static const wl_registry_listener listener = {
      [](void* data, wl_registry*, std::uint32_t, const char* iface, std::uint32_t) {
        auto* o = static_cast<WaylandOffer*>(data);
        const std::string n = iface;
        if (n == "zwlr_layer_shell_v1") o->layerShell = true;
        if (n == "zwlr_input_inhibit_manager_v1") o->inhibitor = true;
        if (n == "ext_session_lock_manager_v1") o->sessionLock = true;
      },
      [](void*, wl_registry*, std::uint32_t) {}};
  wl_registry_add_listener(registry, &listener, &offer);
  // One round trip is enough, since the names come with the registry itself. The listener writes
  // into the local offer, and the registry is gone before that is returned.
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return offer;
}

std::unique_ptr<Backend> MakeWaylandBackend(std::string* why) { return wl::WaylandBackend::Open(why); }

} // namespace plat
