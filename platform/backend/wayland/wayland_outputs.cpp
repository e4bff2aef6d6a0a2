// The outputs and their covers, the desktop's picture (wlr-screencopy) and its pixels.
#include "platform/backend/wayland/wayland_internal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plat::wl {

namespace {

// The desktop's tiles, in platform pixels: one read a device row, so wide and low (the bird walks
// across); 12 kept, as its old and new boxes together (at most 128 x 128) need at most 10 of them.
constexpr int kTileW = 128, kTileH = 32;
constexpr std::size_t kTiles = 12;

// Writes the same x and y as XdgPosition, so whichever event comes last decides where LayOut puts
// the output.
void OutputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
}
void OutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
  auto* o = static_cast<Output*>(data);
  // An output may announce several modes, and only the current one counts. Its size is in device
  // pixels; LayerConfigure divides it by the scale when the compositor leaves the cover's size
  // open.
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    o->modeW = w;
    o->modeH = h;
  }
}
void OutputDone(void* data, wl_output*) { static_cast<Output*>(data)->done = true; }
void OutputScale(void* data, wl_output*, std::int32_t factor) {
  // Never below 1: LayerConfigure divides by the scale, and the tile sizes are multiplied by it.
  static_cast<Output*>(data)->scale = std::clamp(factor, 1, kMaxScale);
}

void XdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
  o->logical = true;
}
// The size is not needed, as LayerConfigure takes it from the cover itself. The empty handlers
// must still exist, because libwayland aborts on an event whose listener entry is null.
void XdgSize(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void XdgDone(void*, zxdg_output_v1*) {}
void XdgName(void*, zxdg_output_v1*, const char*) {}

// What the listeners of one screencopy frame share. It has to live as long as its frame, which
// CaptureDesktops sees to.
struct CopyState {
  WaylandBackend* backend;
  Output* output;
  wl_shm* shm;
  std::uint32_t format = 0;
};

void CopyBuffer(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format, std::uint32_t w, std::uint32_t h,
                std::uint32_t stride) {
  // The compositor has said what buffer it needs: make one and ask for the copy into it. Every
  // early return sets copyDone but leaves haveDesktop alone, so the wait in CaptureDesktops ends
  // and the output gets a black cover.
  auto* c = static_cast<CopyState*>(data);
  Output& o = *c->output;
  // 32-bit pixels in the words a surface holds (the alpha byte aside) are the only ones read.
  if ((format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888) || stride != w * 4 || w == 0 || h == 0 ||
      w > 16384 || h > 16384) {
    o.copyDone = true;
    return;
  }
  int fd = -1;
  // Not mapped: the descriptor comes back through fd instead, and TileOf reads the picture from it
  // piece by piece. The Output owns it from here on and closes it.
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
    // A second buffer over the same memory as o.desktop. The size limits above keep stride * h at
    // 16384 * 4 * 16384 = 1073741824 at most, which fits the 32-bit sizes of the protocol.
    o.copyTarget = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                             static_cast<std::int32_t>(stride), format);
    // The buffer keeps the pool's memory alive, so the pool object can go at once.
    wl_shm_pool_destroy(pool);
    zwlr_screencopy_frame_v1_copy(frame, o.copyTarget);
  }
}
void CopyFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  // Remembered for both users of the picture: ShowBase flips the surface, TileOf reads the rows
  // from the bottom up.
  static_cast<CopyState*>(data)->output->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void CopyReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  Output& o = *static_cast<CopyState*>(data)->output;
  // The only place that sets haveDesktop here: a picture counts only once the compositor has
  // finished writing it.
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
  // Keeps a plain pointer, so the backend must outlive every surface that still reads from this
  // source.
  explicit DesktopSource(const WaylandBackend* b) : backend_(b) {}
  void Read(const Rect& r, std::uint32_t* out, std::size_t stride) const override {
    // The read overwrites whole pixels, marks included, so the marking has to come after it.
    // DrawPatch looks for these marks when the scale is above 1.
    backend_->ReadDesktop(r, out, stride);
    // Marked as the desktop's: at a scale such a pixel shows the desktop's own device pixels.
    for (int y = 0; y < r.Height(); ++y)
      Mark(out + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(r.Width()), kFromSource);
  }

private:
  const WaylandBackend* backend_;
};

} // namespace

// (Bound at version 2: no name or description.)
const wl_output_listener kOutput = {OutputGeometry, OutputMode, OutputDone, OutputScale, nullptr, nullptr};
// Name and description events have the same signature, so one empty handler serves both.
const zxdg_output_v1_listener kXdgOutput = {XdgPosition, XdgSize, XdgDone, XdgName, XdgName};

// Goes from the dependent objects to those they hang on: patches are subsurfaces of the cover, and
// the viewport and the lock or layer role must go before the wl_surface they belong to. Each
// pointer is tested because TopLevelDestroyed may have destroyed some already and set them to
// null.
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

namespace {
// What the probe's listeners report back to the loop in FindFocusedOutput. It lives on that
// function's stack.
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

// Learns the focused output from the enter event of a tiny surface. The steps are fixed by the
// protocol: commit without a buffer, wait for configure, acknowledge it, attach a pixel, and only
// then can the surface enter an output.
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
  // This commit carries no buffer on purpose: a layer surface may not have one before its first
  // configure is acknowledged.
  wl_surface_commit(surface);
  std::unique_ptr<ShmBuffer> clear;
  // Half a second at most, so a compositor that never sends the enter event only delays the start.
  const std::uint64_t until = MonotonicMicros() + 500000;
  while (!probe.closed && !probe.entered && MonotonicMicros() < until) {
    if (!Dispatch(20)) break;
    // The test of clear makes this happen once, however many configures arrive.
    if (probe.configured && !clear) {
      zwlr_layer_surface_v1_ack_configure(layer, probe.serial);
      clear = MakeShmBuffer(shm_, 1, 1, WL_SHM_FORMAT_ARGB8888, true);
      if (!clear) break;
      // A zero ARGB word is fully transparent, so the probe cannot be seen.
      clear->pixels[0] = 0;
      wl_surface_attach(surface, clear->buffer, 0, 0);
      wl_surface_damage(surface, 0, 0, 1, 1);
      wl_surface_commit(surface);
    }
  }
  // Both objects must go before the function returns, as their listeners point at the local probe.
  zwlr_layer_surface_v1_destroy(layer);
  wl_surface_destroy(surface);
  // Without an enter event nothing here changes focused_; if it is null, LayOut passes -1, -1 for
  // the pointer.
  for (auto& o : outputs_)
    if (o->output == probe.entered) focused_ = o.get();
  Roundtrip();
}

// Has to run before MakeCovers, which chooses between picture and black by haveDesktop; covers
// already on screen would also end up in the picture.
void WaylandBackend::CaptureDesktops() {
  if (!screencopy_) return;
  std::vector<std::unique_ptr<CopyState>> states;
  std::vector<zwlr_screencopy_frame_v1*> frames;
  for (auto& o : outputs_) {
    // Each state is allocated on its own, so the address given to the listener stays good while
    // the vector grows.
    states.push_back(std::make_unique<CopyState>(CopyState{this, o.get(), shm_}));
    // The 0 leaves the mouse pointer out of the picture.
    zwlr_screencopy_frame_v1* f = zwlr_screencopy_manager_v1_capture_output(screencopy_, 0, o->output);
    zwlr_screencopy_frame_v1_add_listener(f, &kCopy, states.back().get());
    frames.push_back(f);
  }
  // Three seconds for all outputs together, not for each. Outputs not ready by then are treated
  // like failed ones below.
  const std::uint64_t until = MonotonicMicros() + 3000000;
  auto done = [&] {
    return std::all_of(outputs_.begin(), outputs_.end(), [](const std::unique_ptr<Output>& o) { return o->copyDone; });
  };
  while (!done() && MonotonicMicros() < until && Dispatch(50)) {
  }
  // Destroyed while the states still exist, so that a late event for a frame that ran out of time
  // cannot reach a freed CopyState.
  for (zwlr_screencopy_frame_v1* f : frames) zwlr_screencopy_frame_v1_destroy(f);
  for (auto& o : outputs_) {
    // Only the copy needed this buffer; the cover shows the same memory through o->desktop.
    if (o->copyTarget) {
      wl_buffer_destroy(o->copyTarget);
      o->copyTarget = nullptr;
    }
    if (!o->haveDesktop) { // black instead
      o->desktop.reset();
      if (o->desktopFd >= 0) ::close(o->desktopFd);
      // The value -1 makes ReadDesktop and ReadDeviceDesktop give black, and keeps the destructor
      // from closing the descriptor a second time.
      o->desktopFd = -1;
    }
  }
}

// Creates the covers without any content. Each first commit asks for a configure event, and
// LayerConfigure then calls ShowBase to attach the first buffer.
void WaylandBackend::MakeCovers() {
  for (auto& o : outputs_) {
    o->surface = wl_compositor_create_surface(compositor_);
    o->layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, o->surface, o->output,
                                                     ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "zub");
    zwlr_layer_surface_v1_add_listener(o->layer, &kLayer, this);
    zwlr_layer_surface_v1_set_anchor(o->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // Zero by zero together with all four anchors asks the compositor to choose the size that
    // fills the output.
    zwlr_layer_surface_v1_set_size(o->layer, 0, 0);
    // Over panels too, whatever room they keep for themselves.
    zwlr_layer_surface_v1_set_exclusive_zone(o->layer, -1);
    // Guarded, the input is the guardian's: pointer and keys go to its covers under these.
    zwlr_layer_surface_v1_set_keyboard_interactivity(o->layer,
                                                     guard_ >= 0 ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
                                                                 : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    if (guard_ >= 0) {
      // An empty input region lets the pointer through to the surfaces below. The compositor
      // copies the region, so it can be destroyed at once.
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

// The first configure fixes the cover's size for the whole run. A later one of another size asks
// for a restart instead of resizing, because LayOut has built the platform's screen and the tile
// grid from the first; one of the same size is only acknowledged.
void WaylandBackend::LayerConfigure(zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t w,
                                    std::uint32_t h) {
  for (auto& o : outputs_) {
    if (o->layer != layer) continue;
    // Must come before ShowBase commits a buffer, or the compositor treats the commit as a
    // protocol error.
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    // Zero means the client may choose: a 3840 x 2160 mode at scale 2 then gives a cover of 1920 x
    // 1080.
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
      // Before the start only the flag is set; a restart is asked for only when the saver is
      // already running.
      o->closed = true;
      if (started_) {
        std::fprintf(stderr, "zub: the compositor took a cover away; the screen saver starts again\n");
        restart_ = true;
      }
    }
}

// Puts the cover's own content on screen, either one colour or the captured desktop, with patches
// lying over it. LayerConfigure calls it first, and Present again when the whole output changes
// between the two.
void WaylandBackend::ShowBase(Output& o) {
  if (!o.configured) return;
  if (o.solid || !o.desktop) {
    // One pixel is enough to compare, since the buffer is always filled with a single colour.
    if (!o.solidBuffer || o.solidBuffer->pixels[0] != o.solidColour) {
      // The middle pixel of 3 x 3 stretched over the output (a lone one left the last column
      // uncovered on sway's pixman renderer); without a viewporter, a whole output of it.
      const int w = o.viewport ? 3 : o.width * o.scale, h = o.viewport ? 3 : o.height * o.scale;
      std::unique_ptr<ShmBuffer> b = MakeShmBuffer(shm_, w, h, WL_SHM_FORMAT_XRGB8888, true);
      // The old buffer is replaced only after the new one exists, so on failure the cover stays as
      // it was.
      if (!b) return;
      std::fill_n(b->pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h), o.solidColour);
      o.solidBuffer = std::move(b);
    }
    if (o.viewport) {
      // Offset 1, 1 and size 1 x 1 pick the middle of the 3 x 3 pixels.
      const wl_fixed_t one = wl_fixed_from_int(1);
      wp_viewport_set_source(o.viewport, one, one, one, one);
      wp_viewport_set_destination(o.viewport, o.width, o.height);
      // The viewport sets the size here, and a buffer's sides must be multiples of its scale,
      // which 3 is not at scale 2.
      wl_surface_set_buffer_scale(o.surface, 1);
    } else {
      wl_surface_set_buffer_scale(o.surface, o.scale);
    }
    wl_surface_attach(o.surface, o.solidBuffer->buffer, 0, 0);
  } else {
    if (o.viewport) {
      // Values of -1 unset the viewport. Otherwise the crop to one pixel from the solid case would
      // still apply to the picture.
      const wl_fixed_t none = wl_fixed_from_int(-1);
      wp_viewport_set_source(o.viewport, none, none, none, none);
      wp_viewport_set_destination(o.viewport, -1, -1);
    }
    wl_surface_set_buffer_scale(o.surface, o.scale);
    // FLIPPED_180 mirrors top to bottom. The solid case needs no reset of it, since one colour
    // looks the same flipped.
    wl_surface_set_buffer_transform(o.surface, o.yInvert ? WL_OUTPUT_TRANSFORM_FLIPPED_180 : WL_OUTPUT_TRANSFORM_NORMAL);
    wl_surface_attach(o.surface, o.desktop->buffer, 0, 0);
  }
  // Damage in buffer coordinates exists from wl_surface version 4 on. Either way the huge size
  // stands for the whole surface.
  if (compositorVersion_ >= 4)
    wl_surface_damage_buffer(o.surface, 0, 0, INT32_MAX, INT32_MAX);
  else
    wl_surface_damage(o.surface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(o.surface);
}

// Needs the covers configured, as it works from their widths and heights. The outputs are shifted
// so that the leftmost and topmost edges are 0: two 1920 wide outputs at x = -1920 and x = 0
// become monitors at 0 and 1920.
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
    // From here on the output is placed in platform coordinates; presenting and reading both
    // convert through this rectangle.
    o->platform = Rect{o->x - originX_, o->y - originY_, o->x - originX_ + o->width, o->y - originY_ + o->height};
    if (o->platform == layout_.monitor) chosenScale_ = o->scale;
    // Rounded up, so a width one pixel over a multiple of kGrid gets one more tile. UpdatePatches
    // clips such edge tiles to the output.
    o->tilesX = (o->width + kGrid - 1) / kGrid;
    o->tilesY = (o->height + kGrid - 1) / kGrid;
    // Black covers differ from the desktop everywhere only once the platform says so.
    o->differs.assign(static_cast<std::size_t>(o->tilesX) * static_cast<std::size_t>(o->tilesY), 0);
    // Lists the indices set in differs; the two have to be cleared and refilled together.
    o->differing.clear();
  }
  // Where the platform puts the pointer when the display cannot say.
  guessX_ = (layout_.screen.left + layout_.screen.right) / 2;
  guessY_ = (layout_.screen.top + layout_.screen.bottom) / 2;
  sighted_ = pointerKnown_;
  // Presenting compares a surface's source with this very pointer to tell the desktop from other
  // pictures, so surfaces made from an earlier source no longer count as the desktop.
  source_ = std::make_shared<DesktopSource>(this);
  desktopSurface_ = Surface::FromSource(ScreenWidth(), ScreenHeight(), source_);
}

// ------------------------------------------------------------------------------------------------
// The desktop's pixels

const WaylandBackend::Tile& WaylandBackend::TileOf(const Output& o, int tx, int ty) const {
  // Finds the tile in the cache or reads it in, stamping it with a running count for the choice of
  // which to drop. The reference holds only until the next call, which may move the tiles or reuse
  // this one.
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
    // The cache is full: the tile unused for longest is overwritten in place.
    t = &*std::min_element(tiles_.begin(), tiles_.end(), [](const Tile& a, const Tile& b) { return a.used < b.used; });
  }
  // Tiles grow with the scale, in device pixels: at scale 2 one is 256 x 64.
  const int s = o.scale, tw = kTileW * s, th = kTileH * s;
  t->output = &o;
  t->tx = tx;
  t->ty = ty;
  t->used = clock_;
  const int x0 = tx * tw, y0 = ty * th;
  // Tiles at the right and bottom edges are cut short: with a picture 2000 wide at scale 1, tile
  // 15 starts at 1920 and holds 80 pixels a row.
  t->w = std::max(0, std::min(tw, o.deskW - x0));
  t->h = std::max(0, std::min(th, o.deskH - y0));
  // Always full size, so a row is tw pixels apart even in a cut tile. The zeros leave black
  // wherever a read below brings nothing.
  t->px.assign(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th), 0);
  for (int y = 0; y < t->h && o.desktopFd >= 0; ++y) {
    // In an upside-down picture of 1080 rows, row 0 is read from row 1079.
    const int row = o.yInvert ? o.deskH - 1 - (y0 + y) : y0 + y;
    const off_t at = static_cast<off_t>(row) * o.deskStride + static_cast<off_t>(x0) * 4;
    [[maybe_unused]] ssize_t n =
        ::pread(o.desktopFd, t->px.data() + static_cast<std::size_t>(y) * tw, static_cast<std::size_t>(t->w) * 4, at);
  }
  // Leaves only the colour: the top byte may hold alpha or undefined bits from the compositor.
  for (std::uint32_t& p : t->px) p &= 0xFFFFFF;
  return *t;
}

void WaylandBackend::ReadDeviceDesktop(const Output& o, const Rect& device, std::uint32_t* out,
                                       std::size_t stride) const {
  // The rectangle is in device pixels of this output, with out at its top left corner and stride
  // counted in pixels, not bytes.
  const int tw = kTileW * o.scale, th = kTileH * o.scale;
  // Without a picture the intersection is empty, so the whole rectangle is filled with black.
  const Rect d = o.desktopFd < 0 ? Rect{} : device.Intersect(Rect{0, 0, o.deskW, o.deskH});
  // Black beyond the picture (the tiles hold every pixel within it).
  if (d != device)
    for (int y = 0; y < device.Height(); ++y) std::fill_n(out + static_cast<std::size_t>(y) * stride, device.Width(), 0u);
  if (d.Empty()) return;
  // The last pixel inside decides the last tile: at scale 1, rows 0 to 32 exclusive touch only
  // tile row 0, as (32 - 1) / 32 is 0.
  for (int ty = d.top / th; ty <= (d.bottom - 1) / th; ++ty)
    for (int tx = d.left / tw; tx <= (d.right - 1) / tw; ++tx) {
      // Copied out completely before the next TileOf call, which may invalidate the reference.
      const Tile& t = TileOf(o, tx, ty);
      const Rect part = Rect{tx * tw, ty * th, tx * tw + t.w, ty * th + t.h}.Intersect(d);
      for (int y = part.top; y < part.bottom; ++y)
        std::memcpy(out + static_cast<std::size_t>(y - device.top) * stride + (part.left - device.left),
                    t.px.data() + static_cast<std::size_t>(y - ty * th) * tw + (part.left - tx * tw),
                    static_cast<std::size_t>(part.Width()) * 4);
    }
}

void WaylandBackend::ReadDesktop(const Rect& r, std::uint32_t* out, std::size_t stride) const {
  // Screen-surface coordinates to the platform's; outside every output the desktop is black.
  const Rect p = r.Offset(layout_.screen.left, layout_.screen.top);
  // Cleared first, because gaps between outputs and outputs without a picture are skipped below.
  for (int y = 0; y < r.Height(); ++y) std::fill_n(out + static_cast<std::size_t>(y) * stride, r.Width(), 0u);
  std::vector<std::uint32_t> row;
  for (const auto& o : outputs_) {
    const Rect part = p.Intersect(o->platform);
    if (part.Empty() || o->desktopFd < 0) continue;
    const int s = o->scale;
    // Each platform pixel is its block's top-left device pixel.
    const Rect device{(part.left - o->platform.left) * s, (part.top - o->platform.top) * s,
                      (part.right - o->platform.left) * s, (part.bottom - o->platform.top) * s};
    // Platform and device pixels are the same size here, so the part is copied straight to its
    // place.
    if (s == 1) {
      ReadDeviceDesktop(*o, device,
                        out + static_cast<std::size_t>(part.top - p.top) * stride + (part.left - p.left), stride);
      continue;
    }
    // Holds one device row of the part and is reused for each line.
    row.resize(static_cast<std::size_t>(device.Width()));
    for (int y = part.top; y < part.bottom; ++y) {
      const int dy = (y - o->platform.top) * s;
      ReadDeviceDesktop(*o, Rect{device.left, dy, device.right, dy + 1}, row.data(), row.size());
      std::uint32_t* to = out + static_cast<std::size_t>(y - p.top) * stride + (part.left - p.left);
      for (int x = 0; x < part.Width(); ++x) to[x] = row[static_cast<std::size_t>(x * s)];
    }
  }
}

} // namespace plat::wl
