// The Wayland backend's class, shared by its files: the connection (wayland_backend.cpp), outputs
// and the desktop (wayland_outputs.cpp), presenting (wayland_present.cpp) and input
// (wayland_input.cpp).
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/wayland/wayland_seat.h"
#include "platform/backend/wayland/wayland_backend.h"
#include "platform/core/backend.h"
#include "platform/core/scale.h"
#include "ext-session-lock-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace plat::wl {

std::uint64_t MonotonicMicros();
// A wait's read of the display, around the caller's poll of its descriptor: the events queued
// dispatched and the requests sent, then the events read (`readable`) or the read given up and
// those read dispatched; false when the connection is lost.
bool PrepareRead(wl_display* display);
bool FinishRead(wl_display* display, bool readable);
// For a backend's Wait: the events held handed to `out` (false: none held), and the poll timeout
// from `now` until `until` (UINT64_MAX: none, -1), in ms rounded up, at most a minute.
bool HandOver(std::vector<Event>& pending, std::vector<Event>& out);
int PollTimeout(std::uint64_t until, std::uint64_t now);
extern const wl_seat_listener kSeat; // wayland_input.cpp
// The platform's number of an evdev button (1 left, 2 middle, 3 right), or 0 for another.
int ButtonNumber(std::uint32_t button);
extern const wl_output_listener kOutput;          // wayland_outputs.cpp
extern const zxdg_output_v1_listener kXdgOutput; // wayland_outputs.cpp
// Rows of pixels in steps of 8, which the compiler makes vector loops of: `from`'s colours without
// their marks, and a mark added.
inline void ColoursOf(std::uint32_t* __restrict to, const std::uint32_t* __restrict from, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = 0; k < 8; ++k) to[i + k] = from[i + k] & 0xFFFFFF;
  for (; i < n; ++i) to[i] = from[i] & 0xFFFFFF;
}
inline void Mark(std::uint32_t* row, std::size_t n, std::uint32_t mark) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = 0; k < 8; ++k) row[i + k] |= mark;
  for (; i < n; ++i) row[i] |= mark;
}

constexpr std::uint64_t kQuietMicros = 60000; // a tick of the saver's timer (55 ms) and a little

// Platform pixels a side of the patches' grid: a bird's box and its last step in 3 x 3 of them.
constexpr int kGrid = 32;

// A picture in shared memory the compositor reads: 0x00RRGGBB words, `width` of them a row.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr; // mapped here (null for the desktop's, which only the compositor maps)
  std::size_t bytes = 0;           // mapped, at least width x height pixels
  int width = 0, height = 0;
  bool busy = false; // the compositor may read it until it lets go
  // A mapped picture keeps its memory's file and pool, to change size without new memory each time.
  int fd = -1;
  wl_shm_pool* pool = nullptr;
  std::uint32_t format = 0;
  // A patch's picture: the place it was drawn for, and what changed there since.
  Rect shows;
  std::vector<Rect> stale;
  ~ShmBuffer();
};
// `w` x `h` pixels of `format`, mapped here when `map`; `fd` (when given) keeps the memory's file.
std::unique_ptr<ShmBuffer> MakeShmBuffer(wl_shm* shm, int w, int h, std::uint32_t format, bool map, int* fd = nullptr);
// A mapped picture, not busy, as `w` x `h` pixels of the same memory (grown when it must be).
bool ReshapeShmBuffer(ShmBuffer& b, int w, int h);

// A subsurface over part of a cover, showing what the platform drew there.
struct Patch {
  wl_surface* surface = nullptr;
  wl_subsurface* sub = nullptr;
  Rect rect; // platform pixels; empty while hidden
  std::vector<std::unique_ptr<ShmBuffer>> buffers;
  ~Patch();
};

struct Output {
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr; // its place in the layout (wl_output's geometry says 0, 0 on wlroots)
  std::uint32_t name = 0;
  int x = 0, y = 0;               // logical position in the compositor's layout
  int modeW = 0, modeH = 0;       // device pixels
  int scale = 1;
  bool done = false;
  // The cover.
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  ext_session_lock_surface_v1* lockSurface = nullptr; // instead of the layer, with the session lock
  wp_viewport* viewport = nullptr;
  int width = 0, height = 0; // logical size, as configured
  bool configured = false, closed = false;
  bool logical = false; // xdg-output gave its place
  // The desktop's picture, in memory only the compositor maps: read with pread.
  int desktopFd = -1;
  std::unique_ptr<ShmBuffer> desktop; // shown, as XRGB
  wl_buffer* copyTarget = nullptr;    // the same memory in the format screencopy gave
  int deskW = 0, deskH = 0, deskStride = 0;
  bool yInvert = false, haveDesktop = false, copyDone = false;
  // What the cover itself shows: the desktop, or one colour.
  bool solid = false;
  std::uint32_t solidColour = 0;
  std::unique_ptr<ShmBuffer> solidBuffer;
  // 32 x 32 tiles of the platform's pixels that differ from the cover's own picture.
  int tilesX = 0, tilesY = 0;
  std::vector<std::uint8_t> differs;
  std::vector<int> differing; // the same tiles' indices, in order
  std::vector<std::unique_ptr<Patch>> patches;
  Rect platform; // the output in platform coordinates
  ~Output();
};

class WaylandBackend : public Backend {
public:
  static std::unique_ptr<WaylandBackend> Open(std::string* why);
  ~WaylandBackend() override;

  const char* Name() const override { return "wayland"; }
  std::string DisplayName() const override { return displayName_; }
  // Guarded, the guardian starts it again instead (it still holds the screen).
  bool RestartWanted() const override { return restart_ && guard_ < 0 && lockLink_ < 0; }
  int ScreenWidth() const override { return layout_.screen.Width(); }
  int ScreenHeight() const override { return layout_.screen.Height(); }
  Rect ScreenRect() const override { return layout_.screen; }
  Rect Monitor() const override { return layout_.monitor; }
  int Scale() const override { return chosenScale_; }
  const Surface& Desktop() const override { return desktopSurface_; }
  std::uint64_t NowMicros() override { return MonotonicMicros(); }
  bool Wait(std::uint64_t deadline, std::vector<Event>& out) override;
  void WarpPointer(int x, int y) override;
  bool PointerAt(int& x, int& y) override;
  void SetCursorVisible(bool visible) override;
  void Present(const Surface& screen, const std::vector<Rect>& dirty) override;
  void TopLevelChanged(const TopLevelInfo& info) override;
  void TopLevelDestroyed(std::uint16_t window) override;

  // The desktop's pixels, for the platform (platform pixels, screen-surface coordinates) and for
  // the patches (an output's device pixels).
  void ReadDesktop(const Rect& r, std::uint32_t* out, std::size_t stride) const;
  void ReadDeviceDesktop(const Output& o, const Rect& device, std::uint32_t* out, std::size_t stride) const;

  // Listener callbacks.
  void Global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void GlobalRemove(std::uint32_t name);
  void Capabilities(std::uint32_t caps);
  void Keymap(std::uint32_t format, int fd, std::uint32_t size);
  void Key(std::uint32_t key, std::uint32_t state);
  void Modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
  void PointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
  void PointerMotion(wl_fixed_t x, wl_fixed_t y);
  void PointerButton(std::uint32_t button, std::uint32_t state);
  void LayerConfigure(zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t w, std::uint32_t h);
  void LayerClosed(zwlr_layer_surface_v1* layer);
  void LockConfigure(ext_session_lock_surface_v1* surface, std::uint32_t serial, std::uint32_t w, std::uint32_t h);
  void Locked();
  void LockFinished();

private:
  WaylandBackend() = default;
  bool Roundtrip();
  bool Dispatch(int timeoutMs); // reads and handles what arrives within the time; false: connection gone
  void CaptureDesktops();
  void MakeCovers();
  void LayOut();
  void ShowBase(Output& o);
  void Evaluate(Output& o, const Surface& screen, const Rect& tile, int index);
  void UpdatePatches(Output& o, const Surface& screen, const std::vector<Rect>& dirty);
  void DrawPatch(Output& o, Patch& p, const Surface& screen, const std::vector<Rect>& dirty);
  Output* OutputOf(wl_surface* surface);
  void Lost(const char* how);
  // With the lock keeper's link (wayland_lock.cpp): the session locked, a lock surface on every
  // output instead of a layer surface; unlocked only when the saver ends itself.
  bool LockSession(std::string* why);
  void MakeLockSurface(Output& o);
  void AddLockedOutput(wl_registry* registry, std::uint32_t name);
  void RemoveLockedOutput(Output& o);
  void Unlock();
  int lockLink_ = -1;
  bool black_ = false; // the keeper asked for covers without the desktop's picture
  ext_session_lock_manager_v1* lockManager_ = nullptr;
  ext_session_lock_v1* lock_ = nullptr;
  bool locked_ = false, lockFinished_ = false;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  std::uint32_t compositorVersion_ = 0;
  wl_subcompositor* subcompositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  Output* focused_ = nullptr; // the output the compositor puts a surface on when asked for none
  void FindFocusedOutput();
  std::vector<std::unique_ptr<Output>> outputs_;
  bool started_ = false; // the layout is fixed: outputs coming or going end the run
  bool restart_ = false, lost_ = false;
  bool ending_ = false; // Wait said the run must end: windows going now are no end of the saver's own
  std::string displayName_;

  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkbState_ = nullptr;

  ScreenLayout layout_;
  int originX_ = 0, originY_ = 0; // the compositor's logical pixel of the platform's (0, 0)
  int chosenScale_ = 1;
  std::shared_ptr<PixelSource> source_;
  Surface desktopSurface_;

  // The pointer, in the compositor's logical pixels.
  bool pointerKnown_ = false;
  double pointerX_ = 0, pointerY_ = 0;
  std::uint32_t enterSerial_ = 0;
  Output* pointerSurface_ = nullptr; // the cover the pointer is over
  // A client learns where the pointer is only once it comes over one of its surfaces (on sway,
  // at its first move): until then the platform has it where it guessed (the screen's centre, or
  // where it put it), and from the first sighting on, the pointer's moves count from there.
  bool sighted_ = false;
  double offsetX_ = 0, offsetY_ = 0; // the platform's place less the compositor's
  int guessX_ = 0, guessY_ = 0;      // the platform's place before the first sighting
  void PlatformPointer(int& x, int& y) const;
  // At (x, y) of the compositor's layout: over a cover for the first time in a while (`entered`),
  // or moved there.
  void PointerTo(double x, double y, bool entered);
  // With a guardian (wayland_guardian.cpp), input comes over its link: the compositor sends it only
  // to the guardian, which holds the input inhibitor.
  int guard_ = -1;
  std::string guardPending_;
  void ReadGuard();
  bool cursorVisible_ = true;
  std::vector<Event> pending_;
  std::uint64_t quietUntil_ = 0; // the saver's last frame went out: no wake for the display until then

  // Desktop tiles of the platform's 128 x 32 pixels at the device's resolution, the last used kept.
  struct Tile {
    const Output* output = nullptr;
    int tx = 0, ty = 0;
    std::vector<std::uint32_t> px; // (128 x 32) x scale squared, cut at the output's edges
    int w = 0, h = 0;
    std::uint64_t used = 0;
  };
  const Tile& TileOf(const Output& o, int tx, int ty) const;
  mutable std::vector<Tile> tiles_;
  mutable std::uint64_t clock_ = 0;
  std::uint16_t saverHwnd_ = 0;
};

} // namespace plat::wl
