#include "platform/backend/headless/headless_backend.h"

#include <chrono>

#include "platform/startup/startup.h"

namespace plat {

namespace {
std::uint64_t MonotonicMicros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}
} // namespace

HeadlessBackend::HeadlessBackend(const Config& config)
    : width_(config.width > 0 ? config.width : 640), height_(config.height > 0 ? config.height : 480),
      realClock_(config.realClock), now_(config.startMicros), startMicros_(config.startMicros) {
  if (config.desktop) {
    desktop_ = Surface(width_, height_, false, 0);
    desktop_.CopyFrom(*config.desktop, config.desktop->Bounds(), 0, 0);
  } else {
    desktop_ = ClassicDesktopPicture(width_, height_);
  }
  screen_ = desktop_;
  pointerX_ = config.pointerX >= 0 ? config.pointerX : width_ / 2;
  pointerY_ = config.pointerY >= 0 ? config.pointerY : height_ / 2;
  realStart_ = MonotonicMicros();
}

std::uint64_t HeadlessBackend::NowMicros() {
  if (realClock_) return startMicros_ + (MonotonicMicros() - realStart_);
  return now_;
}

void HeadlessBackend::Inject(const Event& event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    injected_.push_back(event);
    if (event.type == Event::Type::Motion || event.type == Event::Type::Button) {
      pointerX_ = event.x;
      pointerY_ = event.y;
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

bool HeadlessBackend::Wait(std::uint64_t deadline, std::vector<Event>& out) {
  if (TakeInjected(out)) return true;
  std::uint64_t now = NowMicros();
  if (deadline <= now) return true;
  if (realClock_) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto until = [&] { return !injected_.empty(); };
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
  bool more = idle_();
  TakeInjected(out);
  return more;
}

void HeadlessBackend::WarpPointer(int x, int y) {
  std::lock_guard<std::mutex> lock(mutex_);
  pointerX_ = x;
  pointerY_ = y;
}

bool HeadlessBackend::PointerAt(int& x, int& y) {
  std::lock_guard<std::mutex> lock(mutex_);
  x = pointerX_;
  y = pointerY_;
  return true;
}

void HeadlessBackend::Present(const Surface& screen, const std::vector<Rect>& dirty) {
  if (screen_.Width() != screen.Width() || screen_.Height() != screen.Height()) screen_ = Surface(screen.Width(), screen.Height());
  for (const Rect& r : dirty) screen_.CopyFrom(screen, r, r.left, r.top);
  presents_.push_back(dirty);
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
  return std::make_unique<HeadlessBackend>(config);
}

} // namespace plat
