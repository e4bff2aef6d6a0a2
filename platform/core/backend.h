// The backend interface, by the roles a backend plays: a screen (its size, the desktop's picture, the
// composed screen shown on it), input (a clock, events, the pointer), and, where a display has them,
// native top-level windows (each one's picture, its stacking, caption drags) and a guest's place in
// another program's window. USER owns windows, composition and the queue; a backend only shows
// pixels and reports input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/surface.h"

namespace plat {

struct Event {
  enum class Type : std::uint8_t {
    Key,          // vk, down, ch (the Windows-1252 character the key types with the current
                  // modifiers, 0 for none), scan
    Motion,       // x, y: the pointer's screen position
    Button,       // button (1 left, 2 middle, 3 right), down, x, y
    CloseRequest, // window: the window manager asks a top-level window to close (SC_CLOSE)
    Activate,     // window: the window manager gave a top-level window the focus
    Moved,        // window, x, y: the window manager moved a top-level window
    Expose,       // window: a native window must be shown again (its picture is pushed again)
    Pointer,      // x, y: where the pointer is, learnt without a move of its own (no move message)
  };
  Type type = Type::Key;
  std::uint8_t vk = 0;
  std::uint8_t ch = 0;
  bool noChar = false; // Key: ch is 0 because the key types nothing (a dead key, a character the
                       // code page lacks), not because the backend leaves it to the layout
  bool down = false;
  std::uint16_t scan = 0;
  int button = 0;
  int x = 0, y = 0;
  std::uint16_t window = 0; // HWND of a top-level window
};

// What the platform tells a backend about one top-level window (for native windows).
struct TopLevelInfo {
  std::uint16_t window = 0; // HWND
  std::uint16_t owner = 0;  // HWND of the owner, 0 none
  Rect rect;                // platform coordinates
  std::string title;        // Windows-1252
  bool visible = false;
  bool topmost = false;
  bool popupCoversScreen = false; // a WS_POPUP | WS_EX_TOPMOST window over the whole screen (the saver)
  bool hasCaption = false;
  const Surface* icon = nullptr; // the class icon as pixels (32 x 32), none for no icon; alpha in bits 24-31
  std::uint64_t nativeOwner = 0; // the owner is a window of another program (see ActiveNativeWindow)
};

// The screen a backend presents to: its size and scale, the desktop's picture, and the composed
// screen shown on it. Every top-level window of the platform is told to it, as one of them (the
// saver's, over the whole screen) is what a display covers the screen with.
class Screen {
public:
  virtual ~Screen() = default;
  // The platform's screen, in platform pixels.
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  // Platform coordinates put (0, 0) at the top-left corner of one monitor (the primary one, else the
  // one with the pointer), as the old system put it at its primary monitor's: monitors to its left
  // or above lie at negative coordinates. This is the whole screen in those coordinates (left and
  // top at most 0, ScreenWidth x ScreenHeight); with one monitor it starts at (0, 0). Everything a
  // backend exchanges with USER is in them (events, warps, PointerAt, TopLevelInfo::rect, drags),
  // except the composed screen: a surface from 0, whose (0, 0) is this rectangle's top-left.
  virtual Rect ScreenRect() const { return Rect{0, 0, ScreenWidth(), ScreenHeight()}; }
  // That monitor (platform coordinates, so it starts at (0, 0)); the whole screen when there is one.
  virtual Rect Monitor() const { return ScreenRect(); }
  // Device pixels per platform pixel: each platform pixel shows as a scale x scale block.
  virtual int Scale() const { return 1; }
  // The desktop's picture at the device's resolution, when the backend keeps one (headless).
  virtual const Surface* DeviceDesktop() const { return nullptr; }
  // The desktop's picture as it was when the backend started, at the screen's size. A backend may
  // empty it once a saver window covers the screen for good (the X11 backend does); the platform
  // then composes nothing from it.
  virtual const Surface& Desktop() const = 0;
  // The composed screen changed inside `dirty` (the surface's pixels, already clipped).
  virtual void Present(const Surface& screen, const std::vector<Rect>& dirty) = 0;
  // A top-level window appeared, changed or went (a window of its own where the display shows
  // them, or the saver's window, which covers the screen).
  virtual void TopLevelChanged(const TopLevelInfo& info) = 0;
  virtual void TopLevelDestroyed(std::uint16_t window) = 0;
};

// Input, and the clock it is timed by.
class Input {
public:
  virtual ~Input() = default;
  // Monotonic clock in microseconds.
  virtual std::uint64_t NowMicros() = 0;
  // Appends pending input to `out`, waiting until something arrives or the clock reaches `deadline`
  // (NowMicros units; UINT64_MAX: no deadline; 0 or a past value: do not wait). Returns false when
  // the display is gone or the run must end; the platform then ends every loop.
  virtual bool Wait(std::uint64_t deadline, std::vector<Event>& out) = 0;
  // The pointer, kept on the screen by the platform before it calls this (platform coordinates).
  virtual void WarpPointer(int x, int y) = 0;
  // Where the pointer is now, asked of the display; false when the backend cannot tell.
  virtual bool PointerAt(int& x, int& y) {
    (void)x, (void)y;
    return false;
  }
  virtual void SetCursorVisible(bool visible) = 0;
};

// A display that shows the platform's top-level windows as windows of its own (a window manager
// frames, moves and stacks them), and has windows of other programs to own dialogs by.
class NativeWindows {
public:
  virtual ~NativeWindows() = default;
  // The display's active window when it belongs to another program (0: none or unknown). USER
  // represents it by a proxy window, so "/c" can own its dialog by the desktop's active window.
  virtual std::uint64_t ActiveNativeWindow() = 0;
  // A top-level came to the top of the platform's order (activated, or kept above its owner).
  virtual void TopLevelRaised(std::uint16_t window) = 0;
  // The platform made a top-level its active window (the keyboard's): without a window manager
  // the display gives it the input focus, also when the window that had it has just gone.
  virtual void TopLevelActivated(std::uint16_t window) = 0;
  // The left button went down on a top-level's caption at (x, y) (platform coordinates): the display moves
  // the window with the pointer until the button is released (through its window manager, or by
  // itself) and reports each move as Moved. False when it cannot; the window then stays.
  virtual bool DragTopLevel(std::uint16_t window, int x, int y) = 0;
  // A native top-level's own picture changed inside `dirty` (window pixels).
  virtual void PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) = 0;
};

// The saver as a guest in another program's window (xscreensaver's): that program owns the screen,
// the input and locking, so the saver takes no grab, makes no window of its own, sees no input and
// needs no one to keep the screen covered for it.
class Embedding {
public:
  virtual ~Embedding() = default;
  // The run ended because that program stopped it with this signal (SIGTERM): once it has cleaned
  // up, the program dies of the same signal, as that program's own hacks do. 0: no signal.
  virtual int EndingSignal() const = 0;
};

// A backend: a screen and input, and the optional roles it plays, asked for by the platform.
class Backend : public Screen, public Input {
public:
  virtual const char* Name() const = 0;
  // The X display the backend shows on, as $DISPLAY named it; copies of the program see each other
  // per display (inside xscreensaver, per window: it runs one hack on each monitor). Empty for a
  // screen of the backend's own.
  virtual std::string DisplayName() const { return {}; }
  // The run ended for a new start on a changed screen (another size of the window the saver is a
  // guest in, other monitors): the program starts again on it.
  virtual bool RestartWanted() const { return false; }
  // Why saver mode ended other than by the saver: it could not cover the screen and hold input
  // (Refused: the program exits with 1), or the display went away (Lost).
  enum class SaverEnd { Normal, Refused, Lost };
  virtual SaverEnd HowSaverEnded() const { return SaverEnd::Normal; }

  // The roles a backend may play; none where it does not.
  virtual NativeWindows* Windows() { return nullptr; }
  virtual Embedding* Embedded() { return nullptr; }
};

// The running backend (set by the platform's start-up), or none.
Backend* CurrentBackend();
void SetCurrentBackend(std::unique_ptr<Backend> backend);
std::unique_ptr<Backend> TakeCurrentBackend();
// The running backend's native windows, when it has them.
NativeWindows* CurrentNativeWindows();

} // namespace plat
