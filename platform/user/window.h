// Window records and window classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/surface.h"
#include "platform/win16.h"

namespace plat {

// A registered window class: what RegisterClass was given, plus its class bytes. Classes are shared
// by their windows, so unregistering one that still has windows is refused.
struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  short clsExtra = 0, wndExtra = 0;
  HINSTANCE instance = 0;
  HICON icon = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;
  std::vector<BYTE> extra;
  int windows = 0; // live windows of the class
};

// One window: its class and procedure, styles, place on the screen, family (parent, owner,
// children in z-order), text, extra bytes, what of it needs painting, and for a top-level window
// its own picture. Every field is in screen pixels unless it says otherwise.
class Window : public Object {
public:
  static constexpr Kind kKind = Kind::Window;

  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0; // WS_VISIBLE and WS_DISABLED are the window's state
  DWORD exStyle = 0;
  Rect rect;   // the whole window
  Rect client; // the client area
  // The saver's popup widened from the monitor at the origin to every monitor: its client area as
  // asked for (client coordinates; empty for every other window), and where client coordinates
  // start, from the client area's top-left corner. Its coordinates stay those it asked for, and a
  // DC from GetDC draws only there: the bird walking within SM_CXSCREEN stays on the monitor, even
  // half off its edge. Painting (the erase) reaches every monitor.
  Rect asked;
  POINT originShift{0, 0};
  HWND parent = 0;            // child windows only
  HWND owner = 0;             // top-level windows only
  std::vector<HWND> children; // topmost first
  std::string text;
  WORD id = 0;
  HINSTANCE instance = 0;
  std::vector<BYTE> extra;

  Rect update;           // client coordinates; empty: nothing to paint
  bool erase = false;    // the background must be erased before painting
  bool ncDirty = false;  // the frame must be drawn again before painting
  bool ncActive = false; // the caption is drawn as active
  bool destroying = false;

  HMENU sysMenu = 0;                // the window's own copy of the system menu, once asked for
  std::shared_ptr<Surface> surface; // top-level windows: the window's picture
  std::vector<Rect> pictureDirty;   // window pixels changed since the last present
  std::uint64_t nativeWindow = 0;   // a proxy for another program's window
  bool internal = false;            // the platform's own (proxy, menus): never shown to the backend
  // Shown with its owner but not part of it (the platform's help viewer, a program of its own on
  // the old platform): when the owner goes, it passes to the owner's owner instead of going too.
  bool outlivesOwner = false;

  bool IsChild() const { return (style & WS_CHILD) != 0; }
  bool Visible() const { return (style & WS_VISIBLE) != 0; }
  bool Enabled() const { return (style & WS_DISABLED) == 0; }
  int ClientWidth() const { return client.Width(); }
  int ClientHeight() const { return client.Height(); }
  // Client coordinates (0, 0) on the screen, and the client area in client coordinates (from (0, 0)
  // unless shifted).
  POINT ClientOrigin() const {
    return POINT{static_cast<short>(client.left + originShift.x), static_cast<short>(client.top + originShift.y)};
  }
  Rect ClientArea() const { return client.Offset(-ClientOrigin().x, -ClientOrigin().y); }
};

inline Window* WindowOf(HWND window) { return Find<Window>(window); }

} // namespace plat
