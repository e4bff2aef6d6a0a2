// Presenting: the platform's frames as patches over the covers, and the shared-memory pictures.
#include "platform/backend/wayland/wayland_internal.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace plat::wl {

namespace {

void BufferRelease(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }
const wl_buffer_listener kBuffer = {BufferRelease};

} // namespace

ShmBuffer::~ShmBuffer() {
  if (buffer) wl_buffer_destroy(buffer);
  if (pool) wl_shm_pool_destroy(pool);
  if (pixels) ::munmap(pixels, bytes);
  if (fd >= 0) ::close(fd);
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
  b->format = format;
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
  wl_buffer_add_listener(b->buffer, &kBuffer, b.get());
  if (map) {
    b->pool = pool;
    b->fd = fd;
    return b;
  }
  wl_shm_pool_destroy(pool);
  if (keepFd)
    *keepFd = fd;
  else
    ::close(fd);
  return b;
}

bool ReshapeShmBuffer(ShmBuffer& b, int w, int h) {
  if (!b.pool || !b.pixels || b.busy) return false;
  if (b.width == w && b.height == h) return true;
  const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  if (bytes == 0 || bytes > INT32_MAX) return false;
  if (bytes > b.bytes) {
    if (::ftruncate(b.fd, static_cast<off_t>(bytes)) != 0) return false;
    void* p = ::mremap(b.pixels, b.bytes, bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
    b.pixels = static_cast<std::uint32_t*>(p);
    b.bytes = bytes;
    wl_shm_pool_resize(b.pool, static_cast<std::int32_t>(bytes));
  }
  wl_buffer_destroy(b.buffer);
  b.buffer = wl_shm_pool_create_buffer(b.pool, 0, w, h, w * 4, b.format);
  wl_buffer_add_listener(b.buffer, &kBuffer, &b);
  b.width = w;
  b.height = h;
  return true;
}

Patch::~Patch() {
  buffers.clear();
  if (sub) wl_subsurface_destroy(sub);
  if (surface) wl_surface_destroy(surface);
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
        o->differing.clear();
      } else if (desktop && o->solid) {
        o->solid = false;
        ShowBase(*o);
        std::fill(o->differs.begin(), o->differs.end(), 0);
        o->differing.clear();
      }
      break;
    }
    UpdatePatches(*o, screen, mine);
  }
  wl_display_flush(display_);
  if (saverHwnd_) quietUntil_ = MonotonicMicros() + kQuietMicros;
}

void WaylandBackend::UpdatePatches(Output& o, const Surface& screen, const std::vector<Rect>& dirty) {
  // The tiles to look at again: those drawn on, and those that differed (the platform may have
  // given pixels back to the desktop there without drawing).
  // (As indices in order: the whole grid of a large output is never walked.)
  std::vector<int> look = o.differing;
  for (const Rect& d : dirty) {
    const Rect r = d.Offset(-o.platform.left, -o.platform.top);
    for (int ty = std::max(0, r.top / kGrid); ty <= std::min(o.tilesY - 1, (r.bottom - 1) / kGrid); ++ty)
      for (int tx = std::max(0, r.left / kGrid); tx <= std::min(o.tilesX - 1, (r.right - 1) / kGrid); ++tx)
        look.push_back(ty * o.tilesX + tx);
  }
  std::sort(look.begin(), look.end());
  look.erase(std::unique(look.begin(), look.end()), look.end());
  o.differing.clear();
  for (const int i : look) {
    const int tx = i % o.tilesX, ty = i / o.tilesX;
    const Rect tile = Rect{o.platform.left + tx * kGrid, o.platform.top + ty * kGrid,
                           o.platform.left + (tx + 1) * kGrid, o.platform.top + (ty + 1) * kGrid}
                          .Intersect(o.platform);
    Evaluate(o, screen, tile, i);
    if (o.differs[static_cast<std::size_t>(i)]) o.differing.push_back(i);
  }
  // Boxes round the tiles that differ, touching ones together.
  std::vector<Rect> boxes;
  for (const int at : o.differing) {
    Rect t{at % o.tilesX, at / o.tilesX, at % o.tilesX + 1, at / o.tilesX + 1};
    for (bool again = true; again;) {
      again = false;
      for (std::size_t i = 0; i < boxes.size(); ++i)
        if (!Rect{boxes[i].left - 1, boxes[i].top - 1, boxes[i].right + 1, boxes[i].bottom + 1}.Intersect(t).Empty()) {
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
      if (drawn) DrawPatch(o, *p, screen, dirty);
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
    DrawPatch(o, *p, screen, dirty);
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

void WaylandBackend::DrawPatch(Output& o, Patch& p, const Surface& screen, const std::vector<Rect>& dirty) {
  const int s = o.scale;
  const int w = p.rect.Width() * s, h = p.rect.Height() * s;
  ShmBuffer* target = nullptr;
  // A picture the compositor let go of: best one of this place (only what changed since it was
  // drawn is drawn again), else of this size, else any in its new size.
  for (auto& b : p.buffers)
    if (!b->busy && b->width == w && b->height == h && (!target || b->shows == p.rect)) target = b.get();
  for (auto& b : p.buffers)
    if (!target && ReshapeShmBuffer(*b, w, h)) {
      target = b.get();
      target->shows = Rect{};
    }
  if (!target) {
    std::unique_ptr<ShmBuffer> b = MakeShmBuffer(shm_, w, h, WL_SHM_FORMAT_XRGB8888, true);
    if (!b) return;
    target = b.get();
    p.buffers.push_back(std::move(b));
  }
  // What changed here this frame is stale in the patch's other pictures of this place.
  std::vector<Rect> changed;
  for (const Rect& d : dirty)
    if (const Rect c = d.Intersect(p.rect); !c.Empty()) changed.push_back(c);
  for (auto& b : p.buffers) {
    if (b.get() == target) continue;
    if (b->shows != p.rect) b->shows = Rect{};
    if (b->shows.Empty())
      b->stale.clear();
    else
      b->stale.insert(b->stale.end(), changed.begin(), changed.end());
  }
  std::vector<Rect> redraw;
  if (target->shows == p.rect && target->stale.size() + changed.size() <= 16) {
    redraw = std::move(target->stale);
    redraw.insert(redraw.end(), changed.begin(), changed.end());
  } else {
    redraw = {p.rect};
  }
  target->stale.clear();
  target->shows = p.rect;
  std::uint32_t* px = target->pixels;
  const std::size_t stride = static_cast<std::size_t>(w);
  const Rect sr = p.rect.Offset(-layout_.screen.left, -layout_.screen.top);
  const bool overDesktop = screen.Source() == source_.get() && o.haveDesktop;
  for (const Rect& re : redraw) {
    const Rect area = re.Offset(-layout_.screen.left, -layout_.screen.top).Intersect(screen.Bounds());
    for (const Surface::Part& part : screen.Parts(area)) {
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
            ColoursOf(at + static_cast<std::size_t>(y) * stride, part.pixels + static_cast<std::size_t>(y) * part.stride,
                      static_cast<std::size_t>(dev.Width()));
          break;
        }
        // Blocks, except where a pixel came from the desktop (by its mark, never by its colour): the
        // desktop's own device pixels there. A row's runs of either kind at a time.
        for (int y = 0; y < local.Height(); ++y) {
          const std::uint32_t* from = part.pixels + static_cast<std::size_t>(y) * part.stride;
          std::uint32_t* row = at + static_cast<std::size_t>(y * s) * stride;
          const int n = local.Width();
          for (int x = 0; x < n;) {
            const bool desktop = overDesktop && (from[x] & kFromSource);
            int end = x + 1;
            while (end < n && (overDesktop && (from[end] & kFromSource)) == desktop) ++end;
            if (desktop) {
              ReadDeviceDesktop(o, Rect{deskDev.left + x * s, deskDev.top + y * s, deskDev.left + end * s,
                                        deskDev.top + (y + 1) * s},
                                row + x * s, stride);
            } else {
              for (int i = x; i < end; ++i) std::fill_n(row + i * s, s, from[i] & 0xFFFFFF);
              for (int j = 1; j < s; ++j)
                std::memcpy(row + static_cast<std::size_t>(j) * stride + x * s, row + x * s,
                            static_cast<std::size_t>(end - x) * s * 4);
            }
            x = end;
          }
        }
        break;
      }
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