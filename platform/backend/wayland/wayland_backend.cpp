// Opening the connection, the outputs and their covers, the desktop's picture, and pixels.
#include "platform/backend/wayland/wayland_internal.h"
#include "platform/backend/wayland/wayland_guardian.h"
#include "platform/backend/wayland/wayland_lock.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace plat::wl {

namespace {

constexpr int kTile = 64;  // platform pixels a side of the desktop's tiles
constexpr int kGrid = 32;  // and of the patches' grid: a bird's box and its last step in 3 x 3 of them
constexpr std::size_t kTiles = 12; // desktop tiles kept: a bird's old and new boxes need at most 9

// The listeners of the registry, the outputs and the buffers.
struct Listeners {
  static void Global(void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
    static_cast<WaylandBackend*>(data)->Global(r, name, iface, version);
  }
  static void GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WaylandBackend*>(data)->GlobalRemove(name);
  }
  static void Geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                       std::int32_t, const char*, const char*, std::int32_t) {
    auto* o = static_cast<Output*>(data);
    o->x = x;
    o->y = y;
  }
  static void Mode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
    auto* o = static_cast<Output*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
      o->modeW = w;
      o->modeH = h;
    }
  }
  static void Done(void* data, wl_output*) { static_cast<Output*>(data)->done = true; }
  static void Scale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = std::clamp(factor, 1, kMaxScale);
  }
  static void Release(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }
};

void XdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
  o->logical = true;
}
void XdgSize(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void XdgDone(void*, zxdg_output_v1*) {}
void XdgName(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutput = {XdgPosition, XdgSize, XdgDone, XdgName, XdgName};

const wl_registry_listener kRegistry = {Listeners::Global, Listeners::GlobalRemove};
// (Bound at version 2: no name or description.)
const wl_output_listener kOutput = {Listeners::Geometry, Listeners::Mode, Listeners::Done, Listeners::Scale, nullptr,
                                    nullptr};
const wl_buffer_listener kBuffer = {Listeners::Release};

struct CopyState {
  WaylandBackend* backend;
  Output* output;
  wl_shm* shm;
  std::uint32_t format = 0;
};

void CopyBuffer(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format, std::uint32_t w, std::uint32_t h,
                std::uint32_t stride) {
  auto* c = static_cast<CopyState*>(data);
  Output& o = *c->output;
  // 32-bit pixels in the words a surface holds (the alpha byte aside) are the only ones read.
  if ((format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888) || stride != w * 4 || w == 0 || h == 0 ||
      w > 16384 || h > 16384) {
    o.copyDone = true;
    return;
  }
  int fd = -1;
  o.desktop = MakeShmBuffer(c->shm, static_cast<int>(w), static_cast<int>(h), WL_SHM_FORMAT_XRGB8888, false, &fd);
  if (!o.desktop) {
    o.copyDone = true;
    return;
  }
  o.desktopFd = fd;
  o.deskW = static_cast<int>(w);
  o.deskH = static_cast<int>(h);
  o.deskStride = static_cast<int>(stride);
  if (format == WL_SHM_FORMAT_XRGB8888) {
    o.copyTarget = nullptr;
    zwlr_screencopy_frame_v1_copy(frame, o.desktop->buffer);
  } else {
    // The copy must be of the format offered; the cover shows the same memory without its alpha.
    wl_shm_pool* pool = wl_shm_create_pool(c->shm, fd, static_cast<std::int32_t>(stride * h));
    o.copyTarget = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                             static_cast<std::int32_t>(stride), format);
    wl_shm_pool_destroy(pool);
    zwlr_screencopy_frame_v1_copy(frame, o.copyTarget);
  }
}
void CopyFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  static_cast<CopyState*>(data)->output->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void CopyReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  Output& o = *static_cast<CopyState*>(data)->output;
  o.haveDesktop = o.desktop != nullptr;
  o.copyDone = true;
}
void CopyFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<CopyState*>(data)->output->copyDone = true; }
void CopyDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void CopyDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void CopyBufferDone(void*, zwlr_screencopy_frame_v1*) {}
const zwlr_screencopy_frame_v1_listener kCopy = {CopyBuffer, CopyFlags,  CopyReady,     CopyFailed,
                                                 CopyDamage, CopyDmabuf, CopyBufferDone};

void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
  static_cast<WaylandBackend*>(data)->LayerConfigure(layer, serial, w, h);
}
void LayerClosed(void* data, zwlr_layer_surface_v1* layer) { static_cast<WaylandBackend*>(data)->LayerClosed(layer); }
const zwlr_layer_surface_v1_listener kLayer = {LayerConfigure, LayerClosed};

// The desktop's picture as the platform reads it.
class DesktopSource : public PixelSource {
public:
  explicit DesktopSource(const WaylandBackend* b) : backend_(b) {}
  void Read(const Rect& r, std::uint32_t* out, std::size_t stride) const override {
    backend_->ReadDesktop(r, out, stride);
    // Marked as the desktop's: at a scale such a pixel shows the desktop's own device pixels.
    for (int y = 0; y < r.Height(); ++y) {
      std::uint32_t* row = out + static_cast<std::size_t>(y) * stride;
      for (int x = 0; x < r.Width(); ++x) row[x] |= kFromSource;
    }
  }

private:
  const WaylandBackend* backend_;
};

} // namespace

std::uint64_t MonotonicMicros() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000u;
}

ShmBuffer::~ShmBuffer() {
  if (buffer) wl_buffer_destroy(buffer);
  if (pixels) ::munmap(pixels, bytes);
}

std::unique_ptr<ShmBuffer> MakeShmBuffer(wl_shm* shm, int w, int h, std::uint32_t format, bool map, int* keepFd) {
  const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  if (!shm || bytes == 0 || bytes > INT32_MAX) return nullptr;
  int fd = ::memfd_create("zub", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto b = std::make_unique<ShmBuffer>();
  b->bytes = bytes;
  b->width = w;
  b->height = h;
  if (map) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      ::close(fd);
      return nullptr;
    }
    b->pixels = static_cast<std::uint32_t*>(p);
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
  b->buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, format);
  wl_shm_pool_destroy(pool);
  wl_buffer_add_listener(b->buffer, &kBuffer, b.get());
  if (keepFd)
    *keepFd = fd;
  else
    ::close(fd);
  return b;
}

Patch::~Patch() {
  buffers.clear();
  if (sub) wl_subsurface_destroy(sub);
  if (surface) wl_surface_destroy(surface);
}

Output::~Output() {
  patches.clear();
  solidBuffer.reset();
  desktop.reset();
  if (copyTarget) wl_buffer_destroy(copyTarget);
  if (desktopFd >= 0) ::close(desktopFd);
  if (viewport) wp_viewport_destroy(viewport);
  if (lockSurface) ext_session_lock_surface_v1_destroy(lockSurface);
  if (layer) zwlr_layer_surface_v1_destroy(layer);
  if (surface) wl_surface_destroy(surface);
  if (xdgOutput) zxdg_output_v1_destroy(xdgOutput);
  if (output) wl_output_destroy(output);
}

// ------------------------------------------------------------------------------------------------
// Opening and closing

void WaylandBackend::Global(wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
  auto bind = [&](const wl_interface* i, std::uint32_t most) {
    return wl_registry_bind(r, name, i, std::min(version, most));
  };
  const std::string n = iface;
  if (n == wl_compositor_interface.name) {
    compositorVersion_ = std::min(version, 4u);
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (n == wl_subcompositor_interface.name) {
    subcompositor_ = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
  } else if (n == wl_shm_interface.name) {
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (n == wl_seat_interface.name && !seat_) {
    seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 4));
    wl_seat_add_listener(seat_, &kSeat, this);
  } else if (n == zwlr_layer_shell_v1_interface.name) {
    layerShell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
  } else if (n == zwlr_screencopy_manager_v1_interface.name) {
    screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 1));
  } else if (n == zxdg_output_manager_v1_interface.name) {
    xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 2));
  } else if (n == wp_viewporter_interface.name) {
    viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
  } else if (n == ext_session_lock_manager_v1_interface.name) {
    lockManager_ = static_cast<ext_session_lock_manager_v1*>(bind(&ext_session_lock_manager_v1_interface, 1));
  } else if (n == wl_output_interface.name) {
    if (started_ && lock_) return AddLockedOutput(r, name);
    if (started_) {
      // The bird measures its output once: another layout is another start.
      std::fprintf(stderr, "zub: the outputs changed; the screen saver starts again on them\n");
      restart_ = true;
      return;
    }
    auto o = std::make_unique<Output>();
    o->name = name;
    o->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    wl_output_add_listener(o->output, &kOutput, o.get());
    outputs_.push_back(std::move(o));
  }
}

void WaylandBackend::GlobalRemove(std::uint32_t name) {
  for (auto& o : outputs_)
    if (o->name == name && started_ && lock_) {
      RemoveLockedOutput(*o);
    } else if (o->name == name && started_) {
      std::fprintf(stderr, "zub: the outputs changed; the screen saver starts again on them\n");
      restart_ = true;
    }
}

void WaylandBackend::Lost(const char* how) {
  if (!lost_) std::fprintf(stderr, "zub: %s; ending\n", how);
  lost_ = true;
}

bool WaylandBackend::Roundtrip() {
  if (lost_) return false;
  if (wl_display_roundtrip(display_) < 0) {
    Lost("the Wayland connection was lost");
    return false;
  }
  return true;
}

bool WaylandBackend::Dispatch(int timeoutMs) {
  if (lost_) return false;
  while (wl_display_prepare_read(display_) != 0)
    if (wl_display_dispatch_pending(display_) < 0) break;
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    Lost("the Wayland connection was lost");
    return false;
  }
  pollfd ps[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {guard_, POLLIN, 0}};
  pollfd& p = ps[0];
  int r = ::poll(ps, 2, timeoutMs);
  if (guard_ >= 0 && (ps[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadGuard();
  if (r > 0 && (p.revents & POLLIN)) {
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

std::unique_ptr<WaylandBackend> WaylandBackend::Open(std::string* why) {
  auto fail = [&](std::string reason) -> std::unique_ptr<WaylandBackend> {
    if (why) *why = std::move(reason);
    return nullptr;
  };
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return fail("WAYLAND_DISPLAY is not set");
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return fail(std::string("cannot connect to the compositor ") + name);
  std::unique_ptr<WaylandBackend> b(new WaylandBackend);
  b->display_ = display;
  b->displayName_ = std::string("wayland:") + name;
  b->registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(b->registry_, &kRegistry, b.get());
  if (!b->Roundtrip() || !b->Roundtrip()) return fail("the compositor went away");
  if (!b->compositor_ || !b->shm_ || !b->subcompositor_) return fail("the compositor lacks a core interface");
  b->lockLink_ = TakeLockLink();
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
    if (!b->Roundtrip()) return fail("the compositor went away");
  }
  b->xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  b->guard_ = TakeGuardLink();
  if (b->layerShell_ && b->lockLink_ < 0) b->FindFocusedOutput(); // (a locked session shows no probe)
  // The desktop first, before anything of ours shows on it (none when the keeper says black).
  char line[2];
  b->black_ = b->lockLink_ >= 0 && ::recv(b->lockLink_, line, 2, MSG_DONTWAIT) == 2 && line[0] == 'B';
  if (!b->black_) b->CaptureDesktops();
  if (b->lockLink_ >= 0) {
    std::string reason;
    if (!b->LockSession(&reason)) return fail(reason);
  } else {
    b->MakeCovers();
  }
  const std::uint64_t until = MonotonicMicros() + 3000000;
  auto configured = [&] {
    return std::all_of(b->outputs_.begin(), b->outputs_.end(),
                       [](const std::unique_ptr<Output>& o) { return o->configured || o->closed; });
  };
  while (!configured() && MonotonicMicros() < until)
    if (!b->Dispatch(50)) return fail("the compositor went away");
  std::erase_if(b->outputs_, [](const std::unique_ptr<Output>& o) { return !o->configured; });
  if (b->outputs_.empty()) return fail("the compositor showed no cover on any output");
  b->LayOut();
  b->started_ = true;
  // The guardian puts its covers under ours once they show.
  if (b->guard_ >= 0 && b->Roundtrip()) {
    [[maybe_unused]] ssize_t n = ::send(b->guard_, "W\n", 2, MSG_NOSIGNAL);
  }
  return b;
}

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
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }
}

namespace {
struct Probe {
  std::uint32_t serial = 0;
  bool configured = false, closed = false;
  wl_output* entered = nullptr;
};
void ProbeConfigure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t, std::uint32_t) {
  static_cast<Probe*>(data)->serial = serial;
  static_cast<Probe*>(data)->configured = true;
}
void ProbeClosed(void* data, zwlr_layer_surface_v1*) { static_cast<Probe*>(data)->closed = true; }
const zwlr_layer_surface_v1_listener kProbeLayer = {ProbeConfigure, ProbeClosed};
void ProbeEnter(void* data, wl_surface*, wl_output* output) { static_cast<Probe*>(data)->entered = output; }
void ProbeLeave(void*, wl_surface*, wl_output*) {}
const wl_surface_listener kProbeSurface = {ProbeEnter, ProbeLeave};
} // namespace

void WaylandBackend::FindFocusedOutput() {
  // One clear pixel on no output in particular: the compositor puts it on the one in focus.
  Probe probe;
  wl_surface* surface = wl_compositor_create_surface(compositor_);
  wl_surface_add_listener(surface, &kProbeSurface, &probe);
  zwlr_layer_surface_v1* layer =
      zwlr_layer_shell_v1_get_layer_surface(layerShell_, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "zub");
  zwlr_layer_surface_v1_add_listener(layer, &kProbeLayer, &probe);
  zwlr_layer_surface_v1_set_size(layer, 1, 1);
  zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
  wl_surface_commit(surface);
  std::unique_ptr<ShmBuffer> clear;
  const std::uint64_t until = MonotonicMicros() + 500000;
  while (!probe.closed && !probe.entered && MonotonicMicros() < until) {
    if (!Dispatch(20)) break;
    if (probe.configured && !clear) {
      zwlr_layer_surface_v1_ack_configure(layer, probe.serial);
      clear = MakeShmBuffer(shm_, 1, 1, WL_SHM_FORMAT_ARGB8888, true);
      if (!clear) break;
      clear->pixels[0] = 0;
      wl_surface_attach(surface, clear->buffer, 0, 0);
      wl_surface_damage(surface, 0, 0, 1, 1);
      wl_surface_commit(surface);
    }
  }
  zwlr_layer_surface_v1_destroy(layer);
  wl_surface_destroy(surface);
  for (auto& o : outputs_)
    if (o->output == probe.entered) focused_ = o.get();
  Roundtrip();
}

void WaylandBackend::CaptureDesktops() {
  if (!screencopy_) return;
  std::vector<std::unique_ptr<CopyState>> states;
  std::vector<zwlr_screencopy_frame_v1*> frames;
  for (auto& o : outputs_) {
    states.push_back(std::make_unique<CopyState>(CopyState{this, o.get(), shm_}));
    zwlr_screencopy_frame_v1* f = zwlr_screencopy_manager_v1_capture_output(screencopy_, 0, o->output);
    zwlr_screencopy_frame_v1_add_listener(f, &kCopy, states.back().get());
    frames.push_back(f);
  }
  const std::uint64_t until = MonotonicMicros() + 3000000;
  auto done = [&] {
    return std::all_of(outputs_.begin(), outputs_.end(), [](const std::unique_ptr<Output>& o) { return o->copyDone; });
  };
  while (!done() && MonotonicMicros() < until && Dispatch(50)) {
  }
  for (zwlr_screencopy_frame_v1* f : frames) zwlr_screencopy_frame_v1_destroy(f);
  for (auto& o : outputs_) {
    if (o->copyTarget) {
      wl_buffer_destroy(o->copyTarget);
      o->copyTarget = nullptr;
    }
    if (!o->haveDesktop) { // black instead
      o->desktop.reset();
      if (o->desktopFd >= 0) ::close(o->desktopFd);
      o->desktopFd = -1;
    }
  }
}

void WaylandBackend::MakeCovers() {
  for (auto& o : outputs_) {
    o->surface = wl_compositor_create_surface(compositor_);
    o->layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, o->surface, o->output,
                                                     ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "zub");
    zwlr_layer_surface_v1_add_listener(o->layer, &kLayer, this);
    zwlr_layer_surface_v1_set_anchor(o->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(o->layer, 0, 0);
    // Over panels too, whatever room they keep for themselves.
    zwlr_layer_surface_v1_set_exclusive_zone(o->layer, -1);
    // Guarded, the input is the guardian's: pointer and keys go to its covers under these.
    zwlr_layer_surface_v1_set_keyboard_interactivity(o->layer,
                                                     guard_ >= 0 ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
                                                                 : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    if (guard_ >= 0) {
      wl_region* none = wl_compositor_create_region(compositor_);
      wl_surface_set_input_region(o->surface, none);
      wl_region_destroy(none);
    }
    if (viewporter_) o->viewport = wp_viewporter_get_viewport(viewporter_, o->surface);
    o->solid = !o->haveDesktop;
    o->solidColour = 0;
    wl_surface_commit(o->surface);
  }
}

void WaylandBackend::LayerConfigure(zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t w,
                                    std::uint32_t h) {
  for (auto& o : outputs_) {
    if (o->layer != layer) continue;
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    const int lw = w ? static_cast<int>(w) : o->modeW / o->scale, lh = h ? static_cast<int>(h) : o->modeH / o->scale;
    if (o->configured && (lw != o->width || lh != o->height)) {
      std::fprintf(stderr, "zub: an output changed size; the screen saver starts again on it\n");
      restart_ = true;
    }
    if (!o->configured) {
      o->width = lw;
      o->height = lh;
      o->configured = true;
      ShowBase(*o);
    }
    return;
  }
}

void WaylandBackend::LayerClosed(zwlr_layer_surface_v1* layer) {
  for (auto& o : outputs_)
    if (o->layer == layer) {
      o->closed = true;
      if (started_) {
        std::fprintf(stderr, "zub: the compositor took a cover away; the screen saver starts again\n");
        restart_ = true;
      }
    }
}

void WaylandBackend::ShowBase(Output& o) {
  if (!o.configured) return;
  if (o.solid || !o.desktop) {
    if (!o.solidBuffer || o.solidBuffer->pixels[0] != o.solidColour) {
      // The middle pixel of 3 x 3 stretched over the output (a lone one left the last column
      // uncovered on sway's pixman renderer); without a viewporter, a whole output of it.
      const int w = o.viewport ? 3 : o.width * o.scale, h = o.viewport ? 3 : o.height * o.scale;
      std::unique_ptr<ShmBuffer> b = MakeShmBuffer(shm_, w, h, WL_SHM_FORMAT_XRGB8888, true);
      if (!b) return;
      std::fill_n(b->pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h), o.solidColour);
      o.solidBuffer = std::move(b);
    }
    if (o.viewport) {
      const wl_fixed_t one = wl_fixed_from_int(1);
      wp_viewport_set_source(o.viewport, one, one, one, one);
      wp_viewport_set_destination(o.viewport, o.width, o.height);
      wl_surface_set_buffer_scale(o.surface, 1);
    } else {
      wl_surface_set_buffer_scale(o.surface, o.scale);
    }
    wl_surface_attach(o.surface, o.solidBuffer->buffer, 0, 0);
  } else {
    if (o.viewport) {
      const wl_fixed_t none = wl_fixed_from_int(-1);
      wp_viewport_set_source(o.viewport, none, none, none, none);
      wp_viewport_set_destination(o.viewport, -1, -1);
    }
    wl_surface_set_buffer_scale(o.surface, o.scale);
    wl_surface_set_buffer_transform(o.surface, o.yInvert ? WL_OUTPUT_TRANSFORM_FLIPPED_180 : WL_OUTPUT_TRANSFORM_NORMAL);
    wl_surface_attach(o.surface, o.desktop->buffer, 0, 0);
  }
  if (compositorVersion_ >= 4)
    wl_surface_damage_buffer(o.surface, 0, 0, INT32_MAX, INT32_MAX);
  else
    wl_surface_damage(o.surface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(o.surface);
}

void WaylandBackend::LayOut() {
  Rect all;
  for (auto& o : outputs_) all = all.Union(Rect{o->x, o->y, o->x + o->width, o->y + o->height});
  std::vector<Rect> monitors;
  for (auto& o : outputs_)
    monitors.push_back(Rect{o->x - all.left, o->y - all.top, o->x - all.left + o->width, o->y - all.top + o->height});
  // Wayland tells a client neither a primary output nor the pointer's place until it is over one
  // of its surfaces: the output the compositor has in focus stands for the pointer's.
  int px = -1, py = -1;
  if (focused_) {
    px = focused_->x - all.left + focused_->width / 2;
    py = focused_->y - all.top + focused_->height / 2;
  }
  layout_ = LayOutScreen(all.Width(), all.Height(), 1, monitors, -1, px, py);
  originX_ = all.left + layout_.originX;
  originY_ = all.top + layout_.originY;
  for (auto& o : outputs_) {
    o->platform = Rect{o->x - originX_, o->y - originY_, o->x - originX_ + o->width, o->y - originY_ + o->height};
    if (o->platform == layout_.monitor) chosenScale_ = o->scale;
    o->tilesX = (o->width + kGrid - 1) / kGrid;
    o->tilesY = (o->height + kGrid - 1) / kGrid;
    // Black covers differ from the desktop everywhere only once the platform says so.
    o->differs.assign(static_cast<std::size_t>(o->tilesX) * static_cast<std::size_t>(o->tilesY), 0);
  }
  // Where the platform puts the pointer when the display cannot say.
  guessX_ = (layout_.screen.left + layout_.screen.right) / 2;
  guessY_ = (layout_.screen.top + layout_.screen.bottom) / 2;
  sighted_ = pointerKnown_;
  source_ = std::make_shared<DesktopSource>(this);
  desktopSurface_ = Surface::FromSource(ScreenWidth(), ScreenHeight(), source_);
}

// ------------------------------------------------------------------------------------------------
// The desktop's pixels

const WaylandBackend::Tile& WaylandBackend::TileOf(const Output& o, int tx, int ty) const {
  ++clock_;
  for (Tile& t : tiles_)
    if (t.output == &o && t.tx == tx && t.ty == ty) {
      t.used = clock_;
      return t;
    }
  Tile* t = nullptr;
  if (tiles_.size() < kTiles) {
    tiles_.emplace_back();
    t = &tiles_.back();
  } else {
    t = &*std::min_element(tiles_.begin(), tiles_.end(), [](const Tile& a, const Tile& b) { return a.used < b.used; });
  }
  const int s = o.scale, side = kTile * s;
  t->output = &o;
  t->tx = tx;
  t->ty = ty;
  t->used = clock_;
  const int x0 = tx * side, y0 = ty * side;
  t->w = std::max(0, std::min(side, o.deskW - x0));
  t->h = std::max(0, std::min(side, o.deskH - y0));
  t->px.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
  for (int y = 0; y < t->h && o.desktopFd >= 0; ++y) {
    const int row = o.yInvert ? o.deskH - 1 - (y0 + y) : y0 + y;
    const off_t at = static_cast<off_t>(row) * o.deskStride + static_cast<off_t>(x0) * 4;
    [[maybe_unused]] ssize_t n =
        ::pread(o.desktopFd, t->px.data() + static_cast<std::size_t>(y) * side, static_cast<std::size_t>(t->w) * 4, at);
  }
  for (std::uint32_t& p : t->px) p &= 0xFFFFFF;
  return *t;
}

void WaylandBackend::ReadDeviceDesktop(const Output& o, const Rect& device, std::uint32_t* out,
                                       std::size_t stride) const {
  const int side = kTile * o.scale;
  for (int y = 0; y < device.Height(); ++y) std::fill_n(out + static_cast<std::size_t>(y) * stride, device.Width(), 0u);
  if (o.desktopFd < 0) return;
  const Rect d = device.Intersect(Rect{0, 0, o.deskW, o.deskH});
  if (d.Empty()) return;
  for (int ty = d.top / side; ty <= (d.bottom - 1) / side; ++ty)
    for (int tx = d.left / side; tx <= (d.right - 1) / side; ++tx) {
      const Tile& t = TileOf(o, tx, ty);
      const Rect part = Rect{tx * side, ty * side, tx * side + t.w, ty * side + t.h}.Intersect(d);
      for (int y = part.top; y < part.bottom; ++y)
        std::memcpy(out + static_cast<std::size_t>(y - device.top) * stride + (part.left - device.left),
                    t.px.data() + static_cast<std::size_t>(y - ty * side) * side + (part.left - tx * side),
                    static_cast<std::size_t>(part.Width()) * 4);
    }
}

void WaylandBackend::ReadDesktop(const Rect& r, std::uint32_t* out, std::size_t stride) const {
  // Screen-surface coordinates to the platform's; outside every output the desktop is black.
  const Rect p = r.Offset(layout_.screen.left, layout_.screen.top);
  for (int y = 0; y < r.Height(); ++y) std::fill_n(out + static_cast<std::size_t>(y) * stride, r.Width(), 0u);
  std::vector<std::uint32_t> row;
  for (const auto& o : outputs_) {
    const Rect part = p.Intersect(o->platform);
    if (part.Empty() || o->desktopFd < 0) continue;
    const int s = o->scale;
    // Each platform pixel is its block's top-left device pixel.
    const Rect device{(part.left - o->platform.left) * s, (part.top - o->platform.top) * s,
                      (part.right - o->platform.left) * s, (part.bottom - o->platform.top) * s};
    if (s == 1) {
      ReadDeviceDesktop(*o, device,
                        out + static_cast<std::size_t>(part.top - p.top) * stride + (part.left - p.left), stride);
      continue;
    }
    row.resize(static_cast<std::size_t>(device.Width()));
    for (int y = part.top; y < part.bottom; ++y) {
      const int dy = (y - o->platform.top) * s;
      ReadDeviceDesktop(*o, Rect{device.left, dy, device.right, dy + 1}, row.data(), row.size());
      std::uint32_t* to = out + static_cast<std::size_t>(y - p.top) * stride + (part.left - p.left);
      for (int x = 0; x < part.Width(); ++x) to[x] = row[static_cast<std::size_t>(x * s)];
    }
  }
}

// ------------------------------------------------------------------------------------------------
// Pixels

void WaylandBackend::TopLevelChanged(const TopLevelInfo& info) {
  // The covers show from the start; the saver's window is the composed screen over them.
  if (info.popupCoversScreen && info.visible) saverHwnd_ = info.window;
}

void WaylandBackend::TopLevelDestroyed(std::uint16_t window) {
  if (window != saverHwnd_) return;
  saverHwnd_ = 0;
  // The saver closed itself: the guardian gives the screen back. Not when the run ends for another
  // reason (the outputs changed, the connection broke): the guardian starts it again.
  if (guard_ >= 0 && !ending_) {
    [[maybe_unused]] ssize_t n = ::send(guard_, "E\n", 2, MSG_NOSIGNAL);
  }
  if (lock_ && !ending_) Unlock();
  // The saver's end: the covers go at once, not with the process.
  for (auto& o : outputs_) {
    o->patches.clear();
    if (o->lockSurface) ext_session_lock_surface_v1_destroy(o->lockSurface);
    o->lockSurface = nullptr;
    if (o->layer) zwlr_layer_surface_v1_destroy(o->layer);
    o->layer = nullptr;
    if (o->surface) wl_surface_destroy(o->surface);
    o->surface = nullptr;
  }
  if (display_) wl_display_flush(display_);
}

void WaylandBackend::Evaluate(Output& o, const Surface& screen, const Rect& tile, int index) {
  // The tile in screen-surface coordinates.
  const Rect r = tile.Offset(-layout_.screen.left, -layout_.screen.top).Intersect(screen.Bounds());
  bool differs = false;
  for (const Surface::Part& part : screen.Parts(r)) {
    if (o.solid) // (without a picture of it, the desktop is black)
      differs = !((part.kind == Surface::Kind::Solid && (part.fill & 0xFFFFFF) == o.solidColour) ||
                  (part.kind == Surface::Kind::Source && !o.haveDesktop && o.solidColour == 0));
    else
      differs = part.kind != Surface::Kind::Source || screen.Source() != source_.get() || screen.SourceDx() != 0 ||
                screen.SourceDy() != 0;
    if (differs) break;
  }
  o.differs[static_cast<std::size_t>(index)] = differs;
}

void WaylandBackend::Present(const Surface& screen, const std::vector<Rect>& dirty) {
  if (lost_ || dirty.empty()) return;
  for (auto& o : outputs_) {
    if (!o->surface || !o->configured) continue;
    std::vector<Rect> mine;
    for (const Rect& d : dirty) {
      const Rect p = d.Offset(layout_.screen.left, layout_.screen.top).Intersect(o->platform);
      if (!p.Empty()) mine.push_back(p);
    }
    if (mine.empty()) continue;
    // A frame that makes the whole output one colour, or the desktop again, changes the cover.
    for (const Rect& p : mine) {
      if (p != o->platform) continue;
      const Surface::PartList parts =
          screen.Parts(o->platform.Offset(-layout_.screen.left, -layout_.screen.top).Intersect(screen.Bounds()));
      bool oneColour = !parts.empty(), desktop = !parts.empty() && o->haveDesktop && screen.Source() == source_.get();
      for (const Surface::Part& part : parts) {
        oneColour = oneColour && part.kind == Surface::Kind::Solid && part.fill == parts[0].fill;
        desktop = desktop && part.kind == Surface::Kind::Source;
      }
      if (oneColour && (!o->solid || o->solidColour != (parts[0].fill & 0xFFFFFF))) {
        o->solid = true;
        o->solidColour = parts[0].fill & 0xFFFFFF;
        ShowBase(*o);
        std::fill(o->differs.begin(), o->differs.end(), 0);
      } else if (desktop && o->solid) {
        o->solid = false;
        ShowBase(*o);
        std::fill(o->differs.begin(), o->differs.end(), 0);
      }
      break;
    }
    UpdatePatches(*o, screen, mine);
  }
  wl_display_flush(display_);
}

void WaylandBackend::UpdatePatches(Output& o, const Surface& screen, const std::vector<Rect>& dirty) {
  // The tiles to look at again: those drawn on, and those that differed (the platform may have
  // given pixels back to the desktop there without drawing).
  std::vector<std::uint8_t> look(o.differs.size(), 0);
  for (std::size_t i = 0; i < o.differs.size(); ++i) look[i] = o.differs[i];
  for (const Rect& d : dirty) {
    const Rect r = d.Offset(-o.platform.left, -o.platform.top);
    for (int ty = std::max(0, r.top / kGrid); ty <= std::min(o.tilesY - 1, (r.bottom - 1) / kGrid); ++ty)
      for (int tx = std::max(0, r.left / kGrid); tx <= std::min(o.tilesX - 1, (r.right - 1) / kGrid); ++tx)
        look[static_cast<std::size_t>(ty * o.tilesX + tx)] = 1;
  }
  for (int ty = 0; ty < o.tilesY; ++ty)
    for (int tx = 0; tx < o.tilesX; ++tx) {
      const int i = ty * o.tilesX + tx;
      if (!look[static_cast<std::size_t>(i)]) continue;
      const Rect tile = Rect{o.platform.left + tx * kGrid, o.platform.top + ty * kGrid,
                             o.platform.left + (tx + 1) * kGrid, o.platform.top + (ty + 1) * kGrid}
                            .Intersect(o.platform);
      Evaluate(o, screen, tile, i);
    }
  // Boxes round the tiles that differ, touching ones together.
  std::vector<Rect> boxes;
  for (int ty = 0; ty < o.tilesY; ++ty)
    for (int tx = 0; tx < o.tilesX; ++tx)
      if (o.differs[static_cast<std::size_t>(ty * o.tilesX + tx)]) {
        Rect t{tx, ty, tx + 1, ty + 1};
        for (bool again = true; again;) {
          again = false;
          for (std::size_t i = 0; i < boxes.size(); ++i)
            if (!Rect{boxes[i].left - 1, boxes[i].top - 1, boxes[i].right + 1, boxes[i].bottom + 1}
                     .Intersect(t)
                     .Empty()) {
              t = t.Union(boxes[i]);
              boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(i));
              again = true;
              break;
            }
        }
        boxes.push_back(t);
      }
  for (Rect& b : boxes)
    b = Rect{o.platform.left + b.left * kGrid, o.platform.top + b.top * kGrid, o.platform.left + b.right * kGrid,
             o.platform.top + b.bottom * kGrid}
            .Intersect(o.platform);
  // Patches hidden since the last frame (the cover's commit took their pictures away) keep no memory.
  for (auto& p : o.patches)
    if (p->rect.Empty()) p->buffers.clear();
  // Each box to a patch: the one already there, else the one nearest (it moves), else a new one.
  std::vector<Patch*> free;
  for (auto& p : o.patches) free.push_back(p.get());
  std::vector<std::pair<Rect, Patch*>> placed;
  for (const Rect& b : boxes) {
    auto same = std::find_if(free.begin(), free.end(), [&](Patch* p) { return p->rect == b; });
    if (same != free.end()) {
      placed.push_back({b, *same});
      free.erase(same);
    } else {
      placed.push_back({b, nullptr});
    }
  }
  for (auto& [b, p] : placed) {
    if (p) {
      bool drawn = false;
      for (const Rect& d : dirty) drawn = drawn || !d.Intersect(b).Empty();
      if (drawn) DrawPatch(o, *p, screen);
      continue;
    }
    if (!free.empty()) {
      const Rect box = b;
      auto near = std::min_element(free.begin(), free.end(), [&](Patch* x, Patch* y) {
        auto gap = [&](Patch* q) {
          return q->rect.Empty() ? INT_MAX : std::abs(q->rect.left - box.left) + std::abs(q->rect.top - box.top);
        };
        return gap(x) < gap(y);
      });
      p = *near;
      free.erase(near);
    } else {
      auto made = std::make_unique<Patch>();
      made->surface = wl_compositor_create_surface(compositor_);
      made->sub = wl_subcompositor_get_subsurface(subcompositor_, made->surface, o.surface);
      // The pointer stays the cover's: its places are the cover's.
      wl_region* none = wl_compositor_create_region(compositor_);
      wl_surface_set_input_region(made->surface, none);
      wl_region_destroy(none);
      p = made.get();
      o.patches.push_back(std::move(made));
    }
    p->rect = b;
    wl_subsurface_set_position(p->sub, b.left - o.platform.left, b.top - o.platform.top);
    DrawPatch(o, *p, screen);
  }
  // Patches no box needs: hidden (kept for the next).
  bool hid = false;
  for (Patch* p : free) {
    if (p->rect.Empty()) continue;
    p->rect = Rect{};
    wl_surface_attach(p->surface, nullptr, 0, 0);
    wl_surface_commit(p->surface);
    hid = true;
  }
  // More than a few hidden ones go.
  std::size_t hidden = 0;
  std::erase_if(o.patches, [&](const std::unique_ptr<Patch>& p) { return p->rect.Empty() && ++hidden > 2; });
  (void)hid;
  // The patches' new pictures and places show together, with the cover's commit.
  wl_surface_commit(o.surface);
}

void WaylandBackend::DrawPatch(Output& o, Patch& p, const Surface& screen) {
  const int s = o.scale;
  const int w = p.rect.Width() * s, h = p.rect.Height() * s;
  ShmBuffer* target = nullptr;
  for (auto& b : p.buffers)
    if (!b->busy && b->width == w && b->height == h) target = b.get();
  if (!target) {
    // Pictures of another size are of no more use.
    std::erase_if(p.buffers, [&](const std::unique_ptr<ShmBuffer>& b) { return !b->busy; });
    std::unique_ptr<ShmBuffer> b = MakeShmBuffer(shm_, w, h, WL_SHM_FORMAT_XRGB8888, true);
    if (!b) return;
    target = b.get();
    p.buffers.push_back(std::move(b));
  }
  std::uint32_t* px = target->pixels;
  const std::size_t stride = static_cast<std::size_t>(w);
  const Rect sr = p.rect.Offset(-layout_.screen.left, -layout_.screen.top);
  const bool overDesktop = screen.Source() == source_.get() && o.haveDesktop;
  for (const Surface::Part& part : screen.Parts(sr.Intersect(screen.Bounds()))) {
    const Rect local = part.rect.Offset(-sr.left, -sr.top); // platform pixels within the patch
    const Rect dev{local.left * s, local.top * s, local.right * s, local.bottom * s};
    std::uint32_t* at = px + static_cast<std::size_t>(dev.top) * stride + dev.left;
    const Rect outDev = Rect{(part.rect.left + layout_.screen.left - o.platform.left) * s,
                             (part.rect.top + layout_.screen.top - o.platform.top) * s, 0, 0};
    const Rect deskDev{outDev.left, outDev.top, outDev.left + dev.Width(), outDev.top + dev.Height()};
    switch (part.kind) {
    case Surface::Kind::Source: ReadDeviceDesktop(o, deskDev, at, stride); break;
    case Surface::Kind::Solid:
      for (int y = 0; y < dev.Height(); ++y)
        std::fill_n(at + static_cast<std::size_t>(y) * stride, dev.Width(), part.fill & 0xFFFFFF);
      break;
    case Surface::Kind::Stored:
      if (s == 1) {
        for (int y = 0; y < dev.Height(); ++y)
          for (int x = 0; x < dev.Width(); ++x)
            at[static_cast<std::size_t>(y) * stride + x] = part.pixels[static_cast<std::size_t>(y) * part.stride + x] &
                                                           0xFFFFFF;
        break;
      }
      // Blocks, except where a pixel came from the desktop (by its mark, never by its colour): the
      // desktop's own device pixels there.
      if (overDesktop) ReadDeviceDesktop(o, deskDev, at, stride);
      for (int y = 0; y < local.Height(); ++y)
        for (int x = 0; x < local.Width(); ++x) {
          const std::uint32_t p = part.pixels[static_cast<std::size_t>(y) * part.stride + x];
          const std::uint32_t c = p & 0xFFFFFF;
          std::uint32_t* block = at + static_cast<std::size_t>(y * s) * stride + x * s;
          if (overDesktop && (p & kFromSource)) continue;
          for (int j = 0; j < s; ++j) std::fill_n(block + static_cast<std::size_t>(j) * stride, s, c);
        }
      break;
    }
  }
  wl_surface_set_buffer_scale(p.surface, s);
  wl_surface_attach(p.surface, target->buffer, 0, 0);
  if (compositorVersion_ >= 4)
    wl_surface_damage_buffer(p.surface, 0, 0, w, h);
  else
    wl_surface_damage(p.surface, 0, 0, p.rect.Width(), p.rect.Height());
  target->busy = true;
  wl_surface_commit(p.surface);
}

} // namespace plat::wl

namespace plat {

bool WaylandAsked() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return false;
  const char* backend = std::getenv("ZUB_BACKEND");
  return !(backend && std::strcmp(backend, "x11") == 0);
}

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
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return offer;
}

std::unique_ptr<Backend> MakeWaylandBackend(std::string* why) { return wl::WaylandBackend::Open(why); }

} // namespace plat
