#include "platform/backend/headless/headless_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/core/scale.h"

namespace plat {

namespace {
std::uint64_t MonotonicMicros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}
} // namespace

HeadlessBackend::HeadlessBackend(const Config& config)
    : width_(config.width > 0 ? config.width : 640), height_(config.height > 0 ? config.height : 480),
      scale_(std::clamp(config.scale, 1, kMaxScale)), realClock_(config.realClock),
      nativeWindows_(config.nativeWindows), now_(config.startMicros),
      startMicros_(config.startMicros) {
  if (width_ / scale_ < 1 || height_ / scale_ < 1) scale_ = 1;
  if (config.desktop) {
    deviceDesktop_ = Surface(width_, height_, false, 0);
    deviceDesktop_.CopyFrom(*config.desktop, config.desktop->Bounds(), 0, 0);
  } else {
    deviceDesktop_ = ClassicDesktopPicture(width_, height_);
  }
  if (scale_ == 1) {
    desktop_ = deviceDesktop_;
  } else {
    // Each platform pixel is its block's top-left device pixel, marked as the desktop's: where one
    // still is, the block shows the desktop's own device pixels.
    desktop_ = Surface(width_ / scale_, height_ / scale_, false, 0);
    for (int y = 0; y < desktop_.Height(); ++y)
      for (int x = 0; x < desktop_.Width(); ++x)
        desktop_.Set(x, y, deviceDesktop_.At(x * scale_, y * scale_) | kFromSource);
  }
  screen_ = deviceDesktop_;
  pointerX_ = config.pointerX >= 0 ? config.pointerX * scale_ : width_ / 2;
  pointerY_ = config.pointerY >= 0 ? config.pointerY * scale_ : height_ / 2;
  layout_ = LayOutScreen(width_, height_, scale_, config.monitors, config.primary, pointerX_, pointerY_);
  realStart_ = MonotonicMicros();
}

void ShowScaled(Surface& device, const Surface& screen, Rect r, int scale, const Surface& desktop,
                const Surface& deviceDesktop) {
  r = r.Intersect(screen.Bounds()).Intersect(desktop.Bounds()); // (the desktop's size: whole blocks)
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const std::uint32_t p = screen.At(x, y);
      const Rect block{x * scale, y * scale, (x + 1) * scale, (y + 1) * scale};
      if (p & kFromSource)
        device.CopyFrom(deviceDesktop, block, block.left, block.top);
      else
        device.Fill(block, p & 0xFFFFFF);
    }
}

std::uint64_t HeadlessBackend::NowMicros() {
  // Real time counts from construction on top of startMicros_, so both clocks begin at the same
  // value.
  if (realClock_) return startMicros_ + (MonotonicMicros() - realStart_);
  return now_;
}

void HeadlessBackend::Inject(const Event& event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    injected_.push_back(event);
    if (event.type == Event::Type::Motion || event.type == Event::Type::Button) {
      // The pointer is kept in device pixels; only the queued copy is converted below.
      pointerX_ = event.x;
      pointerY_ = event.y;
      // The platform sees the block the device pixel lies in.
      injected_.back().x = layout_.ToPlatformX(event.x);
      injected_.back().y = layout_.ToPlatformY(event.y);
    }
  }
  arrived_.notify_all();
}

bool HeadlessBackend::TakeInjected(std::vector<Event>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (injected_.empty()) return false;
  out.insert(out.end(), injected_.begin(), injected_.end());
  injected_.clear();
  return true;
}

// True lets the program go on, with or without events; false ends the run. Queued input comes
// first, even when the deadline has passed.
bool HeadlessBackend::Wait(std::uint64_t deadline, std::vector<Event>& out) {
  if (TakeInjected(out)) return true;
  std::uint64_t now = NowMicros();
  if (deadline <= now) return true;
  if (realClock_) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto until = [&] { return !injected_.empty(); };
    // UINT64_MAX stands for no deadline and must not become a duration, since the count of
    // microseconds is signed.
    if (deadline == UINT64_MAX)
      arrived_.wait(lock, until);
    else
      arrived_.wait_for(lock, std::chrono::microseconds(deadline - now), until);
    out.insert(out.end(), injected_.begin(), injected_.end());
    injected_.clear();
    return true;
  }
  // Virtual time: pass what a test asked to pass, stopping at each deadline on the way.
  if (target_ > now_) {
    // With now_ at 0, target_ at 50000 and a deadline of 20000, the clock stops at 20000 so the
    // program can act on it. A next deadline of 80000 moves it to 50000 and goes on to the idle
    // step.
    if (deadline <= target_) {
      now_ = deadline;
      return true;
    }
    now_ = target_;
  }
  if (!idle_) {
    // Nobody scripts this run: waiting forever would never end, a deadline simply comes.
    if (deadline == UINT64_MAX) return false;
    now_ = deadline;
    return true;
  }
  // Called without the mutex held, since the handler may call Inject, which locks it. What it
  // injected is delivered by this same call.
  bool more = idle_();
  TakeInjected(out);
  return more;
}

void HeadlessBackend::WarpPointer(int x, int y) {
  std::lock_guard<std::mutex> lock(mutex_);
  pointerX_ = layout_.ToDeviceX(x);
  pointerY_ = layout_.ToDeviceY(y);
}

bool HeadlessBackend::PointerAt(int& x, int& y) {
  std::lock_guard<std::mutex> lock(mutex_);
  x = layout_.ToPlatformX(pointerX_);
  y = layout_.ToPlatformY(pointerY_);
  return true;
}

void HeadlessBackend::Present(const Surface& screen, const std::vector<Rect>& dirty) {
  if (scale_ > 1) {
    for (const Rect& r : dirty) ShowScaled(screen_, screen, r, scale_, desktop_, deviceDesktop_);
  } else {
    if (screen_.Width() != screen.Width() || screen_.Height() != screen.Height())
      screen_ = Surface(screen.Width(), screen.Height());
    for (const Rect& r : dirty) screen_.CopyFrom(screen, r, r.left, r.top);
  }
  // What is the desktop's picture again costs nothing, as on the platform's own surfaces.
  screen_.ReleaseClean();
  presents_.push_back(dirty);
  // Drops the oldest calls to bound the memory: of 4097 entries, 2049 stay.
  if (presents_.size() > 4096) presents_.erase(presents_.begin(), presents_.begin() + 2048);
}

void HeadlessBackend::PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) {
  (void)picture;
  std::vector<Rect>& list = topLevelPresents_[window];
  list.insert(list.end(), dirty.begin(), dirty.end());
  if (list.size() > 4096) list.erase(list.begin(), list.begin() + 2048);
}

std::unique_ptr<Backend> MakeHeadlessBackend(bool realClock) {
  HeadlessBackend::Config config;
  config.realClock = realClock;
  // No display: ZUB_SCALE alone sets the scale (the screen grows with it).
  if (std::optional<int> scale = ParseScale(std::getenv("ZUB_SCALE"))) {
    // Scale 2 makes the device 1280 x 960, so the program still sees 640 x 480.
    config.scale = *scale;
    config.width *= *scale;
    config.height *= *scale;
  }
  return std::make_unique<HeadlessBackend>(config);
}

} // namespace plat
