// The Wayland windows backend's class, shared by its files: the connection and the windows
// (wayland_windows.cpp), their pictures (wayland_windows_picture.cpp), menus as popups
// (wayland_windows_popup.cpp) and the seat (wayland_windows_input.cpp).
#pragma once

#include <wayland-cursor.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/wayland/wayland_internal.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace plat::wl {

struct WinOutput {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  std::uint32_t name = 0;
  int x = 0, y = 0, modeW = 0, modeH = 0, scale = 1, logicalW = 0, logicalH = 0;
  ~WinOutput() {
    if (xdg) zxdg_output_v1_destroy(xdg);
    if (output) wl_output_destroy(output);
  }
  int Width() const { return logicalW > 0 ? logicalW : modeW / scale; }
  int Height() const { return logicalH > 0 ? logicalH : modeH / scale; }
};

// A picture the compositor may hold, and the parts of the window's picture it does not show yet.
struct WinBuffer {
  std::unique_ptr<ShmBuffer> shm;
  std::vector<Rect> stale; // platform pixels of the window
};

class WindowsBackend;

struct Win {
  WindowsBackend* backend = nullptr;
  TopLevelInfo info; // as the platform last described it (no icon kept)
  wl_surface* surface = nullptr;
  xdg_surface* xsurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  xdg_popup* popup = nullptr;
  std::uint16_t popupOf = 0; // the window the popup hangs from
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  bool configured = false;
  bool shown = false; // a picture went up since the surface was made
  int shownW = 0, shownH = 0;
  int scale = 1;
  std::vector<wl_output*> on; // the outputs the surface shows on
  std::vector<WinBuffer> buffers;
};

inline Event WindowEvent(Event::Type type, std::uint16_t window) {
  Event e;
  e.type = type;
  e.window = window;
  return e;
}

extern const wl_seat_listener kWinSeat; // wayland_windows_input.cpp

class WindowsBackend : public Backend, public NativeWindows {
public:
  static std::unique_ptr<WindowsBackend> Open(std::string* why);
  ~WindowsBackend() override;

  const char* Name() const override { return "wayland"; }
  std::string DisplayName() const override { return displayName_; }
  int ScreenWidth() const override { return screen_.Width(); }
  int ScreenHeight() const override { return screen_.Height(); }
  Rect ScreenRect() const override { return screen_; }
  Rect Monitor() const override { return monitor_; }
  const Surface& Desktop() const override { return desktop_; }
  std::uint64_t NowMicros() override { return MonotonicMicros(); }
  bool Wait(std::uint64_t deadline, std::vector<Event>& out) override;
  // No client moves the pointer: the platform keeps its own place.
  void WarpPointer(int, int) override {}
  bool PointerAt(int& x, int& y) override;
  void SetCursorVisible(bool visible) override;
  // Nothing shows the composed screen: each window shows its own picture.
  void Present(const Surface&, const std::vector<Rect>&) override {}
  void TopLevelChanged(const TopLevelInfo& info) override;
  void TopLevelDestroyed(std::uint16_t window) override;
  NativeWindows* Windows() override { return this; }
  // No other program's window is known to a Wayland client.
  std::uint64_t ActiveNativeWindow() override { return 0; }
  // The compositor stacks and focuses windows itself; a client can ask it for neither.
  void TopLevelRaised(std::uint16_t) override {}
  void TopLevelActivated(std::uint16_t) override {}
  bool DragTopLevel(std::uint16_t window, int x, int y) override;
  void PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) override;

  // Listener callbacks.
  void Global(wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version);
  void GlobalRemove(std::uint32_t name);
  void Capabilities(std::uint32_t caps);
  void Keymap(std::uint32_t format, int fd, std::uint32_t size) {
    LoadKeymap(xkb_, format, fd, size, &keymap_, &xkbState_);
  }
  void KeyboardEnter(wl_surface* surface);
  void KeyboardLeave() { repeatKey_ = 0; }
  void RepeatInfo(std::int32_t rate, std::int32_t delay) {
    repeatRate_ = std::max(rate, 0);
    repeatDelay_ = std::max(delay, 0);
  }
  void Key(std::uint32_t serial, std::uint32_t key, std::uint32_t state);
  void Modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    if (xkbState_) xkb_state_update_mask(xkbState_, depressed, latched, locked, 0, 0, group);
  }
  void PointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
  void PointerLeave(wl_surface* surface);
  void PointerMotion(wl_fixed_t x, wl_fixed_t y);
  void PointerButton(std::uint32_t serial, std::uint32_t button, std::uint32_t state);
  void SurfaceOutputs(Win& w, wl_output* output, bool entered);
  void Configured(Win& w, std::uint32_t serial);
  void PopupPlaced(Win& w, int x, int y);
  void CloseAsked(Win& w);
  xdg_wm_base* WmBase() const { return wmBase_; }

private:
  WindowsBackend() = default;
  bool Roundtrip();
  bool Dispatch(int timeoutMs);
  void Lost(const char* how);
  void LayOut();
  void Map(Win& w);
  void MakePopup(Win& w, Win& owner); // wayland_windows_popup.cpp
  void Unmap(Win& w);
  void SetParent(Win& w);
  void SetFixedSize(Win& w);
  Win* WinOf(wl_surface* surface);
  Win* Find(std::uint16_t window);
  int ScaleOf(const Win& w) const;
  void ShowCursor(std::uint32_t serial);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  std::uint32_t compositorVersion_ = 0;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  zxdg_decoration_manager_v1* decorations_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  std::vector<std::unique_ptr<WinOutput>> outputs_;
  std::map<std::uint16_t, std::unique_ptr<Win>> wins_;
  std::string displayName_;
  bool lost_ = false;
  std::vector<Event> pending_;

  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkbState_ = nullptr;
  // A held key repeats here: a Wayland compositor leaves that to its clients (an X server repeats
  // keys itself). The compositor's rate (keys a second) and delay (ms), as sway's defaults until it
  // gives its own.
  std::int32_t repeatRate_ = 25, repeatDelay_ = 600;
  std::uint32_t repeatKey_ = 0; // evdev code, 0 none
  std::uint64_t repeatAt_ = 0;
  void Repeat();

  Rect screen_{0, 0, 1024, 768}, monitor_{0, 0, 1024, 768};
  Surface desktop_;

  // The pointer: over which window, where in platform coordinates, and the serials the
  // compositor asks back (a move, the cursor, a menu's grab).
  std::uint16_t pointerWin_ = 0;
  int pointerX_ = 0, pointerY_ = 0;
  bool pointerKnown_ = false;
  std::uint32_t enterSerial_ = 0, buttonSerial_ = 0;
  std::uint32_t inputSerial_ = 0; // the last press of a key or button: a menu's grab names it
  bool cursorVisible_ = true;
  // The session's cursor theme, as the desktop's other programs show it, at the scale of the
  // window under the pointer (its size times that scale).
  int cursorSize_ = 24;
  int cursorScale_ = 0; // the theme's, 0 none loaded
  wl_cursor_theme* cursorTheme_ = nullptr;
  wl_cursor* cursor_ = nullptr;
  wl_surface* cursorSurface_ = nullptr;
  wl_cursor* CursorAt(int scale);
};

} // namespace plat::wl
