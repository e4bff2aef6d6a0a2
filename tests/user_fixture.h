// A platform on a fresh headless screen with probe window classes that log every message they
// get; the census must be back where it started when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "platform/backend/headless/headless_backend.h"
#include "platform/testing.h"

namespace usertest {

// Windows of three probe classes share one window procedure, which appends each message to the
// running test's log through a static pointer and then lets an optional hook or DefWindowProc
// answer. SetUp builds the platform and registers the classes; TearDown destroys it and compares
// the census with the one taken beforehand. A test makes windows, injects device events, calls
// Drain so that they become messages, and then asks the log what arrived.
struct Entry {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class UserTest : public ::testing::Test {
public:
  // A window procedure gets no user pointer, so the running fixture is found here. It is null
  // outside a test, when Probe does nothing but default handling.
  static inline UserTest* current = nullptr;
  std::vector<Entry> log;
  // Answers a message before the default handling does; nullopt lets the default run.
  std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> answer;

  static LRESULT CALLBACK Probe(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (current) {
      // Logged before anything handles it, so messages sent while handling this one come after it
      // in the log.
      current->log.push_back({h, m, w, l});
      if (current->answer)
        if (auto r = current->answer(h, m, w, l)) return *r;
    }
    return DefWindowProc(h, m, w, l);
  }

protected:
  void SetUp() override {
    plat::test::ClearFaults();
    // Taken before the platform exists, so whatever outlives it shows up as a difference in
    // TearDown.
    before_ = plat::TakeCensus();
    platform_ = std::make_unique<plat::test::Platform>(PlatformOptions());
    current = this;
    WNDCLASS wc{};
    wc.lpfnWndProc = Probe;
    wc.hInstance = Instance();
    wc.cbWndExtra = 6;
    wc.lpszClassName = "Probe"; // erases nothing
    ASSERT_NE(RegisterClass(&wc), 0);
    wc.style = CS_DBLCLKS;
    wc.lpszClassName = "ProbeDbl";
    ASSERT_NE(RegisterClass(&wc), 0);
    // The same structure is reused, so the double-click style must be cleared or the white class
    // would have it too.
    wc.style = 0;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "ProbeWhite";
    ASSERT_NE(RegisterClass(&wc), 0);
  }
  void TearDown() override {
    // The platform goes first: the closing census must not count it, and a probe called while it
    // shuts down still finds this log.
    platform_.reset();
    current = nullptr;
    plat::test::ClearFaults();
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }
  virtual plat::test::Options PlatformOptions() { return {}; }

  HINSTANCE Instance() { return platform_->Instance(); }
  plat::test::Session& session() { return platform_->session(); }
  plat::HeadlessBackend& backend() { return session().Backend(); }
  plat::test::Platform& platform() { return *platform_; }

  HWND Popup(int x, int y, int w, int h, DWORD style = WS_POPUP | WS_VISIBLE, DWORD ex = 0, HWND owner = 0,
             const char* cls = "Probe") {
    return CreateWindowEx(ex, cls, "", style, static_cast<short>(x), static_cast<short>(y), static_cast<short>(w),
                          static_cast<short>(h), owner, 0, Instance(), nullptr);
  }
  HWND Child(HWND parent, int x, int y, int w, int h, WORD id = 0, DWORD style = WS_CHILD | WS_VISIBLE,
             const char* cls = "Probe") {
    return CreateWindowEx(0, cls, "", style, static_cast<short>(x), static_cast<short>(y), static_cast<short>(w),
                          static_cast<short>(h), parent, id, Instance(), nullptr);
  }
  // Everything pending, read and dispatched the way a message loop does.
  void Drain() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // Black over cx x cy of w's client area at (x, y), after a screen that showed all before it (and
  // with no present left over from that).
  void BlackAfterAScreen(HWND w, int x, int y, int cx, int cy) {
    Drain();
    session().Screen();
    backend().ForgetPresents();
    HDC dc = GetDC(w);
    PatBlt(dc, x, y, cx, cy, BLACKNESS);
    ReleaseDC(w, dc);
  }
  // The messages among `kinds` that reached `window` (0: any window), in order.
  std::vector<Entry> Got(HWND window, std::initializer_list<UINT> kinds) const {
    std::vector<Entry> out;
    for (const Entry& e : log)
      if ((!window || e.hwnd == window) && std::find(kinds.begin(), kinds.end(), e.message) != kinds.end())
        out.push_back(e);
    return out;
  }
  int Count(HWND window, UINT message) const { return static_cast<int>(Got(window, {message}).size()); }
  void Inject(plat::Event e) { backend().Inject(e); }
  void KeyEvent(BYTE vk, bool down, BYTE ch = 0) {
    plat::Event e;
    e.type = plat::Event::Type::Key;
    e.vk = vk;
    e.down = down;
    e.ch = ch;
    Inject(e);
  }
  void MotionEvent(int x, int y) {
    plat::Event e;
    e.type = plat::Event::Type::Motion;
    e.x = x;
    e.y = y;
    Inject(e);
  }
  void ButtonEvent(int button, bool down, int x, int y) {
    plat::Event e;
    e.type = plat::Event::Type::Button;
    e.button = button;
    e.down = down;
    e.x = x;
    e.y = y;
    Inject(e);
  }

private:
  plat::Census before_{};
  std::unique_ptr<plat::test::Platform> platform_;
};

} // namespace usertest
