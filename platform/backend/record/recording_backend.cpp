/*
 * Wraps another backend and keeps a copy of the screen from what Present is given, which it writes
 * to a GIF as timed frames. Present updates the copy and grows one box of changes; Wait is where
 * frames are taken and the end of the run is decided, so the recording advances while the program
 * waits. Times come from the inner backend's clock, so a virtual clock gives a recording in
 * virtual time. Once the set time is over, an Escape press and release go into the event list, and
 * after a grace time Wait returns false.
 */
#include "platform/backend/record/recording_backend.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/core/backend.h"
#include "platform/backend/headless/headless_backend.h"
#include "platform/backend/record/gif_writer.h"
#include "platform/win16.h"

namespace plat {

namespace {

// Serves the messages alone; the file is opened by the path as given. Nothing is resolved, so
// "../a.gif" keeps its dots, and when the current folder cannot be read the relative path is
// returned unchanged.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

class RecordingBackend final : public Backend {
public:
  RecordingBackend(std::unique_ptr<Backend> inner, const RecordOptions& options)
      : inner_(std::move(inner)), options_(options), scale_(inner_->Scale()),
        screen_(scale_ > 1 && inner_->DeviceDesktop() ? *inner_->DeviceDesktop() : inner_->Desktop()), shown_(screen_) {
    // Without a device picture screen_ is the platform's own: at scale 2 a desktop 320 wide gives
    // 320, not 640, so the recording falls back to platform pixels. Present relies on this, as it
    // uses DeviceDesktop without a check when scale_ is above 1.
    if (screen_.Width() != inner_->Desktop().Width() * scale_) scale_ = 1; // nothing at the device's size to show
    start_ = inner_->NowMicros();
    std::string error;
    gif_ = GifWriter::Create(options_.file, screen_.Width(), screen_.Height(), &error);
    // A missing file does not stop the run: gif_ stays null, and the timing and the closing Escape
    // work as they would with one.
    if (!gif_)
      std::fprintf(stderr, "zub: cannot record to %s: %s\n", AbsolutePath(options_.file).c_str(), error.c_str());
    changed_ = screen_.Bounds(); // the first frame is the whole screen
  }
  // The inner backend is still alive here, since members go after this body. After an earlier
  // finish the call does nothing.
  ~RecordingBackend() override { FinishRecording(inner_->NowMicros()); }

  const char* Name() const override { return "record"; }
  std::string DisplayName() const override { return inner_->DisplayName(); }
  bool RestartWanted() const override { return inner_->RestartWanted(); }
  int ScreenWidth() const override { return inner_->ScreenWidth(); }
  int ScreenHeight() const override { return inner_->ScreenHeight(); }
  Rect ScreenRect() const override { return inner_->ScreenRect(); }
  Rect Monitor() const override { return inner_->Monitor(); }
  // The inner backend's scale, not scale_, which may have dropped to 1 for the recording.
  int Scale() const override { return inner_->Scale(); }
  const Surface* DeviceDesktop() const override { return inner_->DeviceDesktop(); }
  const Surface& Desktop() const override { return inner_->Desktop(); }
  std::uint64_t NowMicros() override { return inner_->NowMicros(); }

  // Sleeps in slices: each inner wait ends at the caller's deadline or at the recording's next
  // duty, whichever is first, and Service then runs again. An inner wait that brings no event is
  // therefore not passed on as a wake-up until the deadline has come.
  bool Wait(std::uint64_t deadline, std::vector<Event>& out) override {
    // The caller's list may already hold events, so news is judged by growth, not by the list
    // being non-empty.
    const std::size_t before = out.size();
    for (;;) {
      if (!Service(out)) return false;
      if (out.size() > before) return true;
      const std::uint64_t now = inner_->NowMicros();
      if (deadline <= now) return true;
      if (!inner_->Wait(std::min(deadline, NextWake()), out)) {
        FinishRecording(inner_->NowMicros());
        return false;
      }
      if (out.size() > before) return true;
    }
  }

  void WarpPointer(int x, int y) override { inner_->WarpPointer(x, y); }
  bool PointerAt(int& x, int& y) override { return inner_->PointerAt(x, y); }
  void SetCursorVisible(bool visible) override { inner_->SetCursorVisible(visible); }
  void Present(const Surface& screen, const std::vector<Rect>& dirty) override {
    for (const Rect& r : dirty) {
      if (scale_ > 1) { // recorded as the device shows it
        ShowScaled(screen_, screen, r, scale_, inner_->Desktop(), *inner_->DeviceDesktop());
        // Edges scale along with the pixels: at scale 2, {10, 20, 30, 40} becomes {20, 40, 60,
        // 80}. changed_ is a single box, so two distant rectangles also take in what lies between
        // them; ReallyChanged trims that later.
        changed_ = changed_.Union(
            Rect{r.left * scale_, r.top * scale_, r.right * scale_, r.bottom * scale_}.Intersect(screen_.Bounds()));
        continue;
      }
      Rect c = r.Intersect(screen_.Bounds());
      screen_.CopyFrom(screen, c, c.left, c.top);
      changed_ = changed_.Union(c);
    }
    inner_->Present(screen, dirty);
  }
  void TopLevelChanged(const TopLevelInfo& info) override { inner_->TopLevelChanged(info); }
  void TopLevelDestroyed(std::uint16_t window) override { inner_->TopLevelDestroyed(window); }
  // The display's own windows are not recorded: its roles are the display's.
  NativeWindows* Windows() override { return inner_->Windows(); }
  Embedding* Embedded() override { return inner_->Embedded(); }

private:
  // Takes a frame when one is due, ends the recording and the run when their times come. False
  // once the run must end.
  bool Service(std::vector<Event>& out) {
    const std::uint64_t now = inner_->NowMicros();
    if (!finished_) {
      // Checked before the end of the run, so a change that is due in the last moment still gets
      // its frame.
      if (!changed_.Empty() && now >= nextFrame_) {
        // The first frame skips the comparison: shown_ starts as a copy of screen_, so an
        // untouched screen would show no difference and the GIF would lack its base picture.
        const Rect frame = frames_ == 0 ? screen_.Bounds() : ReallyChanged(changed_);
        // Something drawn and undone between two frames leaves nothing to write. nextFrame_ then
        // stays as it was, so the next real change need not wait another frame time.
        if (!frame.Empty()) {
          if (gif_) gif_->AddFrame(screen_, frame, now - start_);
          shown_.CopyFrom(screen_, frame, frame.left, frame.top);
          ++frames_;
          nextFrame_ = now + options_.frameMicros;
        }
        changed_ = Rect{};
      }
      if (now - start_ >= options_.durationMicros) {
        FinishRecording(now);
        // Ends the saver as a key would; in the configuration dialog it is Cancel.
        Event key;
        key.type = Event::Type::Key;
        key.vk = VK_ESCAPE;
        key.ch = 0x1B;
        key.scan = 1;
        key.down = true;
        out.push_back(key);
        key.down = false;
        out.push_back(key);
        keyAt_ = now;
      }
      return true;
    }
    // With the default grace, a recording finished at 6.0 s keeps the run going until 8.0 s.
    return now - keyAt_ < options_.graceMicros;
  }

  // The box around the pixels in `area` that differ from what the recording shows so far.
  Rect ReallyChanged(Rect area) const {
    // The area must lie inside both pictures, as rows are read without a check; what goes into
    // changed_ is clipped for this. Right and bottom edges are exclusive, hence the + 1 for a
    // single pixel.
    Rect box;
    for (int y = area.top; y < area.bottom; ++y) {
      const std::uint32_t* now = screen_.Row(y);
      const std::uint32_t* was = shown_.Row(y);
      for (int x = area.left; x < area.right; ++x)
        if (now[x] != was[x]) box = box.Union(Rect{x, y, x + 1, y + 1});
    }
    return box;
  }

  // When Service has just returned true this lies after the time it read: a due change has been
  // taken and a passed end has been handled, so Wait does not spin.
  std::uint64_t NextWake() const {
    if (finished_) return keyAt_ + options_.graceMicros;
    std::uint64_t wake = start_ + options_.durationMicros;
    if (!changed_.Empty()) wake = std::min(wake, nextFrame_);
    return wake;
  }

  // Reached from Service, a failed inner wait and the destructor; finished_ makes the first call
  // the one that counts. It is set before the check for a file, because the grace time runs from
  // keyAt_ even when nothing is written.
  void FinishRecording(std::uint64_t now) {
    if (finished_) return;
    finished_ = true;
    keyAt_ = now;
    if (!gif_) return;
    const int frames = gif_->Frames();
    const bool ok = gif_->Finish(now - start_);
    gif_.reset();
    if (ok)
      std::fprintf(stderr, "zub: no display; recorded %.1f s of the screen (%d frames) to %s\n",
                   static_cast<double>(now - start_) / 1e6, frames, AbsolutePath(options_.file).c_str());
    else
      std::fprintf(stderr, "zub: writing %s failed\n", AbsolutePath(options_.file).c_str());
  }

  // The constructor's initializers depend on this order: scale_ reads inner_, screen_ reads both,
  // and shown_ copies screen_.
  std::unique_ptr<Backend> inner_;
  RecordOptions options_;
  int scale_ = 1;
  Surface screen_; // what the screen shows, in device pixels
  Surface shown_;  // what the recording shows
  Rect changed_;   // since the last frame
  int frames_ = 0;
  std::unique_ptr<GifWriter> gif_;
  std::uint64_t start_ = 0;
  std::uint64_t nextFrame_ = 0;
  std::uint64_t keyAt_ = 0;
  bool finished_ = false;
};

} // namespace

RecordOptions RecordOptionsFromEnvironment() {
  RecordOptions options;
  if (const char* s = std::getenv("ZUB_RECORD_SECONDS"); s && *s) {
    char* end = nullptr;
    // strtod reports overflow through errno but does not clear it on success, so an old error
    // would reject a good value.
    errno = 0;
    double seconds = std::strtod(s, &end);
    // The whole text must be a number: "2.5" gives 2500000 microseconds, while "6s" stops at the s
    // and keeps the default.
    if (errno == 0 && end && *end == '\0' && std::isfinite(seconds) && seconds > 0 && seconds <= 3600)
      options.durationMicros = static_cast<std::uint64_t>(seconds * 1e6);
    else
      std::fprintf(stderr, "zub: ZUB_RECORD_SECONDS=%s is not a number of seconds above 0 and at most 3600; recording %.0f s\n", s,
                   static_cast<double>(options.durationMicros) / 1e6);
  }
  if (const char* f = std::getenv("ZUB_RECORD_FILE"); f && *f) options.file = f;
  return options;
}

std::unique_ptr<Backend> MakeRecordingBackend(std::unique_ptr<Backend> inner, const RecordOptions& options) {
  // The constructor uses the inner backend at once, so none in gives none out.
  if (!inner) return nullptr;
  return std::make_unique<RecordingBackend>(std::move(inner), options);
}

} // namespace plat
