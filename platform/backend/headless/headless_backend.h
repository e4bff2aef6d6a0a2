// The headless backend: a screen in memory, for tests and for machines without a display.
//
// Implements:
//   - a virtual screen, 640 x 480 unless told otherwise, with a built-in classic desktop picture or
//     one given by a test; a whole-number scale (the platform's screen is the device's over it, each
//     platform pixel shown as a block, the desktop kept at the device's resolution where it shows);
//   - a virtual clock that only moves when the program waits or a test advances it, or the real
//     monotonic clock (Wait then sleeps until the deadline or injected input: an idle program uses
//     no CPU);
//   - input injected through the same Event path a display uses;
//   - the composed screen as presented, the pointer, the cursor's visibility, the top-level
//     windows as announced and what of their pictures was handed over, for tests to read (native
//     windows as a display with a window manager has them, which keeps their order and focus);
//   - an idle handler: when the program would wait, a test script runs instead.
// It does not show anything anywhere.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/backend.h"
#include "platform/core/scale.h"

namespace plat {

class HeadlessBackend : public Backend, public NativeWindows {
public:
  struct Config {
    int width = 640, height = 480;    // device pixels
    int scale = 1;                    // device pixels per platform pixel
    const Surface* desktop = nullptr; // at the device's size; none: the built-in picture
    bool realClock = false;
    std::uint64_t startMicros = 0;    // the virtual clock at start
    int pointerX = -1, pointerY = -1; // where the pointer rests at start (-1: the screen's centre),
                                      // device pixels over the scale
    // Two or more: the screen's monitors (device pixels), of which `primary` is the primary one
    // (-1: none, the one with the pointer then); the platform's origin is that monitor's corner.
    std::vector<Rect> monitors;
    int primary = -1;
    // It plays native windows; without them it is a screen alone, as a display that shows every
    // window in the composed screen is.
    bool nativeWindows = true;
  };
  explicit HeadlessBackend(const Config& config);

  const char* Name() const override { return "headless"; }
  int ScreenWidth() const override { return width_ / scale_; }
  int ScreenHeight() const override { return height_ / scale_; }
  Rect ScreenRect() const override { return layout_.screen; }
  Rect Monitor() const override { return layout_.monitor; }
  int Scale() const override { return scale_; }
  const Surface& Desktop() const override { return desktop_; }
  const Surface* DeviceDesktop() const override { return &deviceDesktop_; }
  std::uint64_t NowMicros() override;
  bool Wait(std::uint64_t deadline, std::vector<Event>& out) override;
  void WarpPointer(int x, int y) override;
  bool PointerAt(int& x, int& y) override;
  void SetCursorVisible(bool visible) override { cursorVisible_ = visible; }
  void Present(const Surface& screen, const std::vector<Rect>& dirty) override;
  void TopLevelChanged(const TopLevelInfo& info) override { topLevels_[info.window] = info; }
  void TopLevelDestroyed(std::uint16_t window) override { topLevels_.erase(window); }
  void PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) override;
  NativeWindows* Windows() override { return nativeWindows_ ? this : nullptr; }
  std::uint64_t ActiveNativeWindow() override { return activeNative_; }
  // The window manager's business; the platform's own order is what tests read.
  void TopLevelRaised(std::uint16_t) override {}
  void TopLevelActivated(std::uint16_t) override {}
  // Caption drags are recorded, not carried out: a test moves the window with a Moved event.
  struct Drag {
    std::uint16_t window;
    int x, y;
  };
  bool DragTopLevel(std::uint16_t window, int x, int y) override {
    drags_.push_back({window, x, y});
    return false;
  }
  const std::vector<Drag>& Drags() const { return drags_; }

  // Input, queued for the program's next read (any thread may inject); positions in device pixels
  // from the device's top-left (Motion, Button; the others' in platform coordinates).
  void Inject(const Event& event);
  // The virtual clock.
  void AdvanceClock(std::uint64_t micros) { now_ += micros; }
  // Time passes while the program waits, up to `micros` (its timers fire on the way).
  void AdvanceWhileWaiting(std::uint64_t micros) { target_ = now_ + micros; }
  bool Advancing() const { return target_ > now_; }
  // When the program would wait: the handler runs (a script step); false ends the run.
  using IdleHandler = std::function<bool()>;
  void SetIdleHandler(IdleHandler handler) { idle_ = std::move(handler); }

  // What the device shows, in device pixels from its top-left; the pointer too.
  const Surface& Screen() const { return screen_; }
  int PointerX() const { return pointerX_; }
  int PointerY() const { return pointerY_; }
  bool CursorVisible() const { return cursorVisible_; }
  const std::map<std::uint16_t, TopLevelInfo>& TopLevels() const { return topLevels_; }
  // Every Present call's dirty rectangles, for tests of what is drawn how often; and per top-level
  // window, the rectangles (window pixels) of its pictures handed over since the last ForgetPresents.
  const std::vector<std::vector<Rect>>& Presents() const { return presents_; }
  const std::map<std::uint16_t, std::vector<Rect>>& TopLevelPresents() const { return topLevelPresents_; }
  void ForgetPresents() {
    presents_.clear();
    topLevelPresents_.clear();
  }
  void SetActiveNativeWindow(std::uint64_t native) { activeNative_ = native; }

private:
  bool TakeInjected(std::vector<Event>& out);

  int width_, height_, scale_;
  ScreenLayout layout_;
  bool realClock_;
  bool nativeWindows_;
  Surface deviceDesktop_, desktop_, screen_;
  std::uint64_t now_ = 0, target_ = 0, realStart_ = 0, startMicros_ = 0;
  IdleHandler idle_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Event> injected_;
  int pointerX_ = 0, pointerY_ = 0;
  bool cursorVisible_ = true;
  std::map<std::uint16_t, TopLevelInfo> topLevels_;
  std::vector<std::vector<Rect>> presents_;
  std::map<std::uint16_t, std::vector<Rect>> topLevelPresents_;
  std::uint64_t activeNative_ = 0;
  std::vector<Drag> drags_;
};

// Shows `r` of the platform's `screen` on `device` (`scale` times its size): each platform pixel as
// a block, except a pixel that came from the desktop (kFromSource: `desktop` is the platform's
// picture of `deviceDesktop`, marked), which shows the desktop's own device pixels.
void ShowScaled(Surface& device, const Surface& screen, Rect r, int scale, const Surface& desktop,
                const Surface& deviceDesktop);

// The built-in desktop picture: teal, with a light weave and a few program icons with their names.
Surface ClassicDesktopPicture(int width, int height);

// A headless screen of the default size, on the virtual clock or the real one.
std::unique_ptr<Backend> MakeHeadlessBackend(bool realClock);

} // namespace plat
