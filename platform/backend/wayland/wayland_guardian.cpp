// The guardian on Wayland: with password protection on, on a compositor with wlroots' layer shell
// and input inhibitor, the process that was started holds the inhibitor (while it does, the
// compositor sends input to its surfaces only) and a cover on every output showing the desktop's
// picture (black under Clear Screen First), then runs the same program again as the drawing
// process (ZUB_WL_GUARD_FD=<n>: its end of a Unix stream socket pair). The drawing process shows
// the saver in covers above the guardian's that take no input; the guardian hands it every key
// (translated as the backend would) and the pointer's places and buttons over the link:
//   K <vk> <ch> <noChar> <down> <scan>   a key
//   P <x> <y>                            the pointer came over a cover, at (x, y) of the layout
//   M <x> <y>                            it moved there
//   B <button> <down>                    a button (1 left, 2 middle, 3 right)
// and hears two lines back: "W", its covers show (the guardian makes its own again, under them: on
// sway the newest of a layer is the lowest), and "E", the saver ended itself (the password was
// given): the guardian gives the screen back and ends with the drawing process's exit code.
//
// A drawing process that ends with 0 before it ever showed ("W", its covers are up) could not start
// at all (another copy runs): the guardian gives the screen back and ends with 0.
// Any other end of the drawing process (a signal, an exit without "E") keeps the covers and the
// inhibitor; the guardian says so on stderr and starts it again after a pause that doubles from
// 250 ms to 30 s (afresh after a minute's run); if protection was switched off meanwhile, it gives
// the screen back instead. SIGTERM, SIGINT and SIGHUP go on to the drawing process; the guardian
// then gives the screen back and ends by the same signal.
//
// The protocol fails open: the compositor lifts the inhibitor when its client goes, so a SIGKILL
// of the guardian itself gives the desktop and the keyboard back at once.
#include "platform/backend/wayland/wayland_guardian.h"
#include "platform/backend/wayland/wayland_registry.h"
#include "platform/backend/wayland/wayland_seat.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/guardian/link/guard_child.h"
#include "platform/guardian/link/guard_signals.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace plat::wl {

namespace {

using guard::Now;

// One output's cover as shown: made again (newest at the bottom on sway) each time the drawing
// process shows its own, so that the guardian's stays under them.
struct Shown {
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  wp_viewport* viewport = nullptr;
  wl_buffer* buffer = nullptr;
  int width = 0, height = 0; // logical, as configured
  bool configured = false;
  ~Shown() {
    if (viewport) wp_viewport_destroy(viewport);
    if (layer) zwlr_layer_surface_v1_destroy(layer);
    if (surface) wl_surface_destroy(surface);
    if (buffer) wl_buffer_destroy(buffer);
  }
};

struct Cover {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  int x = 0, y = 0, scale = 1;
  std::unique_ptr<Shown> shown;
  wl_buffer* copyTarget = nullptr; // the desktop's memory, for screencopy
  int fd = -1;                     // the desktop's picture (XRGB), in memory only the compositor maps
  int w = 0, h = 0;
  bool copied = false, copyDone = false;
};

class Guardian {
public:
  Guardian(char** argv, const std::function<bool()>& protectedNow, bool black)
      : argv_(argv), protectedNow_(protectedNow), black_(black) {}
  ~Guardian();
  int Run();

  // Listener callbacks.
  void Global(wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version);
  void Keymap(std::uint32_t format, int fd, std::uint32_t size);
  void Key(std::uint32_t key, std::uint32_t state);
  void Modifiers(std::uint32_t d, std::uint32_t l, std::uint32_t k, std::uint32_t g) {
    if (state_) xkb_state_update_mask(state_, d, l, k, 0, 0, g);
  }
  void Enter(std::uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y);
  void Motion(wl_fixed_t x, wl_fixed_t y);
  void Button(std::uint32_t button, std::uint32_t state);
  void Capabilities(std::uint32_t caps);
  std::vector<std::unique_ptr<Cover>> covers_;
  wl_shm* shm_ = nullptr;

private:
  bool Dispatch(int timeoutMs);
  bool StartChild();
  void Send(const std::string& line);
  void ReadLink();
  void GiveBack();
  bool ShowCovers(); // (again) under whatever of the drawing process's shows
  int Terminate(int sig);

  char** argv_;
  const std::function<bool()>& protectedNow_;
  bool black_; // Clear Screen First: the covers are black, the desktop never shows
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  zwlr_input_inhibit_manager_v1* inhibitManager_ = nullptr;
  zwlr_input_inhibitor_v1* inhibitor_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  Cover* over_ = nullptr; // the cover the pointer is over
  pid_t child_ = -1;
  int link_ = -1;
  std::string pending_;
  bool ownEnd_ = false;
  bool everShown_ = false; // a drawing process ever showed its covers
  std::uint64_t childStarted_ = 0, restartAt_ = 0;
  int inARow_ = 0;
};

// ---- listeners ----------------------------------------------------------------------------------

Guardian* G(void* d) { return static_cast<Guardian*>(d); }

void OnGlobal(void* d, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
  G(d)->Global(r, name, iface, version);
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

void OutGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
                 const char*, std::int32_t) {}
void OutMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
void OutDone(void*, wl_output*) {}
void OutScale(void* d, wl_output*, std::int32_t f) { static_cast<Cover*>(d)->scale = std::clamp(f, 1, 8); }
const wl_output_listener kOutput = {OutGeometry, OutMode, OutDone, OutScale, nullptr, nullptr};

void XdgPos(void* d, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  static_cast<Cover*>(d)->x = x;
  static_cast<Cover*>(d)->y = y;
}
void XdgSize(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void XdgDone(void*, zxdg_output_v1*) {}
void XdgName(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdg = {XdgPos, XdgSize, XdgDone, XdgName, XdgName};

struct CopyCtx {
  Guardian* g;
  Cover* c;
};
void CopyBuffer(void* d, zwlr_screencopy_frame_v1* f, std::uint32_t format, std::uint32_t w, std::uint32_t h,
                std::uint32_t stride) {
  auto* ctx = static_cast<CopyCtx*>(d);
  Cover& c = *ctx->c;
  if ((format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888) || stride != w * 4 || !w || !h) {
    c.copyDone = true;
    return;
  }
  const std::size_t bytes = static_cast<std::size_t>(stride) * h;
  c.fd = ::memfd_create("zub-guardian", MFD_CLOEXEC);
  if (c.fd < 0 || ::ftruncate(c.fd, static_cast<off_t>(bytes)) != 0) {
    c.copyDone = true;
    return;
  }
  wl_shm_pool* pool = wl_shm_create_pool(ctx->g->shm_, c.fd, static_cast<std::int32_t>(bytes));
  c.copyTarget = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                           static_cast<std::int32_t>(stride), format);
  wl_shm_pool_destroy(pool);
  c.w = static_cast<int>(w);
  c.h = static_cast<int>(h);
  zwlr_screencopy_frame_v1_copy(f, c.copyTarget);
}
void CopyFlags(void*, zwlr_screencopy_frame_v1*, std::uint32_t) {}
void CopyReady(void* d, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  static_cast<CopyCtx*>(d)->c->copied = static_cast<CopyCtx*>(d)->c->copyDone = true;
}
void CopyFailed(void* d, zwlr_screencopy_frame_v1*) { static_cast<CopyCtx*>(d)->c->copyDone = true; }
void CopyDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void CopyDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void CopyBufferDone(void*, zwlr_screencopy_frame_v1*) {}
const zwlr_screencopy_frame_v1_listener kCopy = {CopyBuffer, CopyFlags,  CopyReady,     CopyFailed,
                                                 CopyDamage, CopyDmabuf, CopyBufferDone};

void LayerConfigure(void* d, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  auto* c = static_cast<Shown*>(d);
  c->configured = true;
  c->width = static_cast<int>(w);
  c->height = static_cast<int>(h);
}
void LayerClosed(void*, zwlr_layer_surface_v1*) {}
const zwlr_layer_surface_v1_listener kLayer = {LayerConfigure, LayerClosed};

void SeatCaps(void* d, wl_seat*, std::uint32_t caps) { G(d)->Capabilities(caps); }
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {SeatCaps, SeatName};

void KbKeymap(void* d, wl_keyboard*, std::uint32_t f, std::int32_t fd, std::uint32_t size) { G(d)->Keymap(f, fd, size); }
void KbEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void KbLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void KbKey(void* d, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
  G(d)->Key(key, state);
}
void KbMods(void* d, wl_keyboard*, std::uint32_t, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t e) {
  G(d)->Modifiers(a, b, c, e);
}
void KbRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboard = {KbKeymap, KbEnter, KbLeave, KbKey, KbMods, KbRepeat};

void PtEnter(void* d, wl_pointer*, std::uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y) {
  G(d)->Enter(serial, s, x, y);
}
void PtLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void PtMotion(void* d, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) { G(d)->Motion(x, y); }
void PtButton(void* d, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t b, std::uint32_t s) {
  G(d)->Button(b, s);
}
void PtAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
const wl_pointer_listener kPointer = {PtEnter, PtLeave, PtMotion, PtButton, PtAxis,
                                      nullptr, nullptr, nullptr,  nullptr,  nullptr};

// ---- the guardian -------------------------------------------------------------------------------

void Guardian::Global(wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
  const wl_interface* bound = BindGlobal(r, name, iface, version,
                                         {Want(compositor_), Want(shm_), Want(seat_), Want(layerShell_), Want(screencopy_),
                                          Want(inhibitManager_), Want(viewporter_), Want(xdgOutputs_)});
  if (bound == &wl_seat_interface) wl_seat_add_listener(seat_, &kSeat, this);
  if (bound || std::strcmp(iface, wl_output_interface.name) != 0) return;
  auto c = std::make_unique<Cover>();
  c->output = BindOutput(r, name, version);
  wl_output_add_listener(c->output, &kOutput, c.get());
  covers_.push_back(std::move(c));
}

void Guardian::Capabilities(std::uint32_t caps) {
  // Keyboards and pointers come and go (a virtual one with its client): a new one is a new object.
  FollowSeat(seat_, caps, keyboard_, kKeyboard, pointer_, kPointer, this);
  if (!pointer_) over_ = nullptr;
}

void Guardian::Keymap(std::uint32_t format, int fd, std::uint32_t size) {
  LoadKeymap(xkb_, format, fd, size, &keymap_, &state_);
}

void Guardian::Key(std::uint32_t key, std::uint32_t st) {
  Event e;
  if (!KeyEvent(state_, keymap_, key, st, &e)) return;
  char line[64];
  std::snprintf(line, sizeof line, "K %u %u %d %d %u\n", e.vk, e.ch, e.noChar, e.down, e.scan);
  Send(line);
}

void Guardian::Enter(std::uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y) {
  if (pointer_) wl_pointer_set_cursor(pointer_, serial, nullptr, 0, 0);
  over_ = nullptr;
  for (auto& c : covers_)
    if (c->shown && c->shown->surface == s) over_ = c.get();
  if (!over_) return;
  char line[64];
  std::snprintf(line, sizeof line, "P %.2f %.2f\n", over_->x + wl_fixed_to_double(x), over_->y + wl_fixed_to_double(y));
  Send(line);
}

void Guardian::Motion(wl_fixed_t x, wl_fixed_t y) {
  if (!over_) return;
  char line[64];
  std::snprintf(line, sizeof line, "M %.2f %.2f\n", over_->x + wl_fixed_to_double(x), over_->y + wl_fixed_to_double(y));
  Send(line);
}

void Guardian::Button(std::uint32_t button, std::uint32_t st) {
  const int which = button == BTN_LEFT ? 1 : button == BTN_MIDDLE ? 2 : button == BTN_RIGHT ? 3 : 0;
  if (!which) return;
  char line[32];
  std::snprintf(line, sizeof line, "B %d %d\n", which, st == WL_POINTER_BUTTON_STATE_PRESSED);
  Send(line);
}

void Guardian::Send(const std::string& line) {
  // Input while no drawing process runs goes nowhere.
  if (link_ < 0) return;
  [[maybe_unused]] ssize_t w = ::send(link_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool Guardian::Dispatch(int timeoutMs) {
  while (wl_display_prepare_read(display_) != 0)
    if (wl_display_dispatch_pending(display_) < 0) return false;
  wl_display_flush(display_);
  pollfd p[3] = {{wl_display_get_fd(display_), POLLIN, 0}, {link_, POLLIN, 0}, {guard::SignalPipeFd(), POLLIN, 0}};
  int r = ::poll(p, 3, timeoutMs);
  if (r > 0 && (p[0].revents & POLLIN)) {
    if (wl_display_read_events(display_) < 0) return false;
  } else {
    wl_display_cancel_read(display_);
  }
  if (wl_display_dispatch_pending(display_) < 0 || wl_display_get_error(display_)) return false;
  if (link_ >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadLink();
  return true;
}

void Guardian::ReadLink() {
  char buf[256];
  ssize_t n = ::read(link_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    ::close(link_);
    link_ = -1;
    return;
  }
  pending_.append(buf, static_cast<std::size_t>(n));
  for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
    if (pending_.compare(0, nl, "W") == 0 && !ownEnd_) {
      everShown_ = true;
      ShowCovers();
    }
    if (pending_.compare(0, nl, "E") == 0 && !ownEnd_) {
      ownEnd_ = true;
      GiveBack(); // the saver's covers still show: ours can go
    }
    pending_.erase(0, nl + 1);
  }
}

bool Guardian::StartChild() {
  const guard::StartedChild started = guard::StartLinkedChild({.linkVariable = "ZUB_WL_GUARD_FD", .argv = argv_});
  if (started.fault != guard::StartedChild::Fault::Nothing) return false;
  const pid_t pid = started.pid;
  link_ = started.link;
  pending_.clear();
  child_ = pid;
  childStarted_ = Now();
  return true;
}

void Guardian::GiveBack() {
  over_ = nullptr;
  for (auto& c : covers_) c->shown.reset();
  if (inhibitor_) zwlr_input_inhibitor_v1_destroy(inhibitor_);
  inhibitor_ = nullptr;
  if (display_) wl_display_flush(display_);
}

bool Guardian::ShowCovers() {
  std::vector<std::unique_ptr<Shown>> made;
  for (auto& c : covers_) {
    auto sh = std::make_unique<Shown>();
    sh->surface = wl_compositor_create_surface(compositor_);
    sh->layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, sh->surface, c->output,
                                                      ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "zub-guardian");
    zwlr_layer_surface_v1_add_listener(sh->layer, &kLayer, sh.get());
    zwlr_layer_surface_v1_set_anchor(sh->layer, 15);
    zwlr_layer_surface_v1_set_exclusive_zone(sh->layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(sh->layer, 1);
    wl_surface_commit(sh->surface);
    made.push_back(std::move(sh));
  }
  const std::uint64_t until = Now() + 3000000;
  auto configured = [&] {
    return std::all_of(made.begin(), made.end(), [](const std::unique_ptr<Shown>& m) { return m->configured; });
  };
  while (!configured() && Now() < until)
    if (!Dispatch(50)) return false;
  for (std::size_t i = 0; i < made.size(); ++i) {
    Cover& c = *covers_[i];
    Shown& sh = *made[i];
    const bool picture = c.copied && c.fd >= 0;
    // Black: the middle pixel of 3 x 3 stretched over the output (its neighbours catch what a
    // renderer reads past its edge: sway's pixman left the last column uncovered with a lone
    // pixel), else a whole output of memory nobody wrote.
    if (!picture && viewporter_) sh.viewport = wp_viewporter_get_viewport(viewporter_, sh.surface);
    const int w = picture ? c.w : sh.viewport ? 3 : std::max(1, sh.width * c.scale);
    const int h = picture ? c.h : sh.viewport ? 3 : std::max(1, sh.height * c.scale);
    int fd = picture ? c.fd : ::memfd_create("zub-guardian", MFD_CLOEXEC);
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    if (fd >= 0 && (picture || ::ftruncate(fd, static_cast<off_t>(bytes)) == 0)) {
      wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(bytes));
      sh.buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
      wl_shm_pool_destroy(pool);
    }
    if (fd >= 0 && !picture) ::close(fd);
    if (sh.viewport) {
      const wl_fixed_t one = wl_fixed_from_int(1);
      wp_viewport_set_source(sh.viewport, one, one, one, one);
      wp_viewport_set_destination(sh.viewport, sh.width, sh.height);
    }
    wl_surface_set_buffer_scale(sh.surface, sh.viewport ? 1 : c.scale);
    if (sh.buffer) wl_surface_attach(sh.surface, sh.buffer, 0, 0);
    wl_surface_damage(sh.surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(sh.surface);
  }
  if (wl_display_roundtrip(display_) < 0) return false;
  // The new ones show: the old ones can go.
  over_ = nullptr;
  for (std::size_t i = 0; i < made.size(); ++i) covers_[i]->shown = std::move(made[i]);
  // A commit lets the compositor look at its layers again, and give the keyboard to the new covers.
  for (auto& c : covers_) wl_surface_commit(c->shown->surface);
  wl_display_flush(display_);
  return true;
}

int Guardian::Terminate(int sig) {
  if (child_ > 0) {
    ::kill(child_, sig);
    guard::WaitOrKill(child_, Now() + 2000000);
    child_ = -1;
  }
  GiveBack();
  return guard::EndBySameSignal(sig);
}

Guardian::~Guardian() {
  GiveBack();
  for (auto& c : covers_) {
    if (c->copyTarget) wl_buffer_destroy(c->copyTarget);
    if (c->fd >= 0) ::close(c->fd);
    if (c->xdg) zxdg_output_v1_destroy(c->xdg);
    if (c->output) wl_output_destroy(c->output);
  }
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  if (link_ >= 0) ::close(link_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (pointer_) wl_pointer_destroy(pointer_);
  if (seat_) wl_seat_destroy(seat_);
  if (viewporter_) wp_viewporter_destroy(viewporter_);
  if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (inhibitManager_) zwlr_input_inhibit_manager_v1_destroy(inhibitManager_);
  if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
  if (shm_) wl_shm_destroy(shm_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
}

int Guardian::Run() {
  display_ = wl_display_connect(nullptr);
  if (!display_) return -1;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistry, this);
  wl_display_roundtrip(display_);
  if (!compositor_ || !shm_ || !layerShell_ || !inhibitManager_ || covers_.empty()) return -1;
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (xdgOutputs_)
    for (auto& c : covers_) {
      c->xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, c->output);
      zxdg_output_v1_add_listener(c->xdg, &kXdg, c.get());
    }
  wl_display_roundtrip(display_);
  // The desktop's picture, before anything of ours shows.
  std::vector<std::unique_ptr<CopyCtx>> ctx;
  std::vector<zwlr_screencopy_frame_v1*> frames;
  for (auto& c : covers_) {
    if (!screencopy_ || black_) {
      c->copyDone = true;
      continue;
    }
    ctx.push_back(std::make_unique<CopyCtx>(CopyCtx{this, c.get()}));
    frames.push_back(zwlr_screencopy_manager_v1_capture_output(screencopy_, 0, c->output));
    zwlr_screencopy_frame_v1_add_listener(frames.back(), &kCopy, ctx.back().get());
  }
  if (!guard::OpenSignalPipe()) return -1;
  const std::uint64_t copyBy = Now() + 3000000;
  while (Now() < copyBy &&
         !std::all_of(covers_.begin(), covers_.end(), [](const std::unique_ptr<Cover>& c) { return c->copyDone; }))
    if (!Dispatch(50)) return -1;
  for (auto* f : frames) zwlr_screencopy_frame_v1_destroy(f);
  // Input to our surfaces only, from now on; refused when another client holds it (a locker).
  inhibitor_ = zwlr_input_inhibit_manager_v1_get_inhibitor(inhibitManager_);
  if (wl_display_roundtrip(display_) < 0 || wl_display_get_error(display_)) {
    std::fprintf(stderr, "zub: another program holds the input (the compositor refused Zub's input inhibitor); the "
                         "screen saver does not lock\n");
    return -2;
  }
  if (!ShowCovers()) return -1;

  guard::CatchSignals();
  if (!StartChild()) return -1;

  for (;;) {
    int timeout = 200;
    const std::uint64_t now = Now();
    if (restartAt_) timeout = static_cast<int>(restartAt_ > now ? (restartAt_ - now + 999) / 1000 : 0);
    if (!Dispatch(timeout)) {
      // The compositor is gone: nothing is left to cover.
      if (child_ > 0) {
        ::kill(child_, SIGTERM);
        ::waitpid(child_, nullptr, 0);
      }
      return 0;
    }
    while (const int sig = guard::NextSignal())
      if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) return Terminate(sig);
    int status = 0;
    if (child_ > 0 && ::waitpid(child_, &status, WNOHANG) == child_) {
      child_ = -1;
      while (link_ >= 0) ReadLink(); // what it said before it went (an "E" may be there)
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (ownEnd_) {
        GiveBack();
        return code < 0 ? 0 : code;
      }
      if (!everShown_ && code == 0) { // it could not start at all (another copy runs)
        GiveBack();
        return 0;
      }
      restartAt_ = Now() + guard::SayRestart(status, Now() - childStarted_, inARow_, "screen");
    }
    if (restartAt_ && Now() >= restartAt_) {
      restartAt_ = 0;
      if (!protectedNow_()) {
        GiveBack();
        return 0;
      }
      if (!StartChild()) restartAt_ = Now() + 1000000;
    }
  }
}

} // namespace

int RunGuardian(char** argv, const std::function<bool()>& protectedNow, bool black) {
  Guardian guardian(argv, protectedNow, black);
  int code = guardian.Run();
  guard::RestoreSignals();
  return code;
}

} // namespace plat::wl
