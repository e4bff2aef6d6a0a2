// The X11 backend's classes, shared by its files. X11Backend holds the connection, the screen and
// input: opening (x11_backend.cpp), the desktop's picture (x11_desktop.cpp), presenting
// (x11_present.cpp), input (x11_input.cpp). Its modes are objects of their own: saver mode
// (SaverMode, x11_saver.cpp), configuration mode's native windows (WindowsMode, x11_windows.cpp) and
// the saver inside another program's window, xscreensaver's (EmbeddedMode, x11_embedded.cpp).
#pragma once

#include "platform/backend/x11/x11_backend.h"

// Before Xlib, whose macros (KeyPress, Expose, ...) would rename the platform's event types.
#include "platform/core/backend.h"

namespace plat::x11 {
constexpr Event::Type kExposeEvent = Event::Type::Expose;
} // namespace plat::x11

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/backend/x11/x11_errors.h"
#include "platform/backend/x11/x11_guard_link.h"
#include "platform/backend/x11/x11_image.h"
#include "platform/backend/x11/x11_keys.h"
#include "platform/core/scale.h"

namespace plat::x11 {

inline std::uint64_t MonotonicMicros() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

enum AtomId {
  WM_PROTOCOLS_,
  WM_DELETE_WINDOW_,
  NET_WM_NAME,
  NET_WM_ICON_NAME,
  UTF8_STRING_,
  NET_WM_ICON,
  NET_WM_STATE,
  NET_WM_STATE_FULLSCREEN,
  NET_WM_STATE_ABOVE,
  NET_ACTIVE_WINDOW,
  NET_SUPPORTING_WM_CHECK,
  NET_WM_WINDOW_TYPE,
  NET_WM_WINDOW_TYPE_DIALOG,
  NET_WM_WINDOW_TYPE_NORMAL,
  NET_WM_PID,
  NET_WM_BYPASS_COMPOSITOR,
  MOTIF_WM_HINTS,
  NET_WM_MOVERESIZE,
  NET_SUPPORTED,
  SCREENSAVER_SCREENSHOT,
  kAtomCount
};

// The root's own changes too: a screen that grows (RandR) is covered at once.
constexpr long kRootMask = SubstructureNotifyMask | StructureNotifyMask;
constexpr long kInputMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
constexpr long kNativeMask = kInputMask | EnterWindowMask | ExposureMask | StructureNotifyMask | FocusChangeMask;
constexpr unsigned kPointerGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
constexpr std::uint64_t kGrabRetryMicros = 2000000;
constexpr std::uint64_t kWarpEchoMicros = 250000;
// A new size counts once no other came for this long (a drag on a window's edge, RandR's steps).
constexpr std::uint64_t kResizeSettleMicros = 300000;

// An event that says where the pointer is (platform coordinates).
inline Event PointEvent(Event::Type type, int x, int y) {
  Event e;
  e.type = type;
  e.x = x;
  e.y = y;
  return e;
}

// A top-level window of the platform shown as a real X window (configuration mode).
struct NativeWindow {
  Window xid = 0;
  TopLevelInfo info;                       // as the platform last described it (icon not kept)
  int xLeft = 0, xTop = 0;                 // where the X window is on the screen, as last seen
  bool mapped = false;                     // MapNotify seen
  std::unique_ptr<x11::ImageBuffer> image; // what was last pushed
};

class X11Backend;

// Saver mode (x11_saver.cpp): a window of ours over the whole screen, keyboard and pointer grabbed
// (or held by the guardian, whose link brings their input), kept on top of everything.
class SaverMode {
public:
  explicit SaverMode(X11Backend& x);
  ~SaverMode();
  // The saver's window appeared: cover the screen (or refuse, when the keyboard cannot be had).
  void Start(const TopLevelInfo& info);
  void Stop();
  // The root's changes and input sent by other clients; true when the event is taken.
  bool Handle(XEvent& ev);
  // The root changed size under the saver: a new start when its monitors changed.
  bool Relayout();
  // Grabs not had yet are tried again while the saver runs (every 200 ms), and the pointer's place
  // noted once they are; GrabsPending: a wait must not sleep longer.
  void RetryGrabs();
  bool GrabsPending() const;
  // Takes what the guardian sent; once it is gone, this process holds its own input.
  void ReadGuardian();
  bool Guarded() const { return guard_.Guarded(); }
  int GuardFd() const { return guard_.Fd(); }
  bool KeyboardGrabbed() const { return keyboardGrabbed_; }
  bool Refused() const { return refused_; }
  bool BorrowedPicture() const { return borrowedPicture_; }
  bool Owns(Window xid) const { return saverFrame_ && xid == saverFrame_; }
  std::deque<XEvent>& LinkInput() { return linkInput_; } // the guardian's input, as events of the saver window
  void Ungrab();

private:
  bool TryGrabs();
  void MakeWindow();
  void Raise();
  // Another client changed the saver window, or the screen changed size: put it back.
  void Keep(XEvent& ev);
  // The desktop's picture for the saver window's background, taken before it shows.
  void CaptureDesktop();

  X11Backend& x_;
  Window saverFrame_ = 0; // the window manager's frame around it, if any
  std::string saverTitle_;
  int coverWidth_ = 0, coverHeight_ = 0; // the root's size: what the saver window covers
  GuardLink guard_;                      // to the guardian, when the saver is protected
  bool borrowedPicture_ = false;         // the desktop's pixmap is the guardian's
  std::unique_ptr<guard::LinkReader> linkReader_;
  std::deque<XEvent> linkInput_;
  bool relayout_ = false; // ending for new monitors: not the saver's own end
  bool refused_ = false;  // saver mode could not hold input: the program exits with 1
  bool keyboardGrabbed_ = false, pointerGrabbed_ = false;
  std::uint64_t nextPointerGrab_ = 0;
};

// Inside xscreensaver's window (x11_embedded.cpp): that window is the screen, the one monitor and
// the saver window; the saver takes no grab, makes no window, sees no input, and ends on SIGTERM or
// when the window goes away.
class EmbeddedMode final : public Embedding {
public:
  explicit EmbeddedMode(X11Backend& x) : x_(x) {}
  // The window XSCREENSAVER_WINDOW names: false (the reason in `why`) when it cannot be the screen.
  bool Open(const char* named, std::string* why);
  Window HostWindow() const { return host_; }
  void TakeScreenshot();
  void Start(const TopLevelInfo& info);
  void Stop();
  // The host window's changes and input; true when the event is taken.
  bool Handle(XEvent& ev);
  // A resize of the window settled: the run ends for a new start at the new size.
  bool Resized();
  int StopSignalFd() const;
  bool StopSignalled() const;
  int EndingSignal() const override;

private:
  X11Backend& x_;
  // That window (the saver's screen, never ours to destroy).
  Window host_ = 0;
};

// Configuration mode (x11_windows.cpp): each top-level of the platform a real X window, stacked
// and moved by the window manager (or by the backend, without one).
class WindowsMode final : public NativeWindows {
public:
  explicit WindowsMode(X11Backend& x) : x_(x) {}
  void TopLevelChanged(const TopLevelInfo& device); // the rectangle in the root's pixels
  void TopLevelDestroyed(std::uint16_t window);
  std::uint64_t ActiveNativeWindow() override;
  void TopLevelRaised(std::uint16_t window) override;
  void TopLevelActivated(std::uint16_t window) override;
  bool DragTopLevel(std::uint16_t window, int x, int y) override;
  void PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) override;
  // The native windows' events; true when the event is taken.
  bool Handle(XEvent& ev, std::vector<Event>& out);
  NativeWindow* NativeOf(Window xid);
  bool Owns(Window xid) const { return byXid_.count(xid) != 0; }
  void SetCursorVisible(bool visible);
  // Every window gone with the backend; Abandon: the display is gone, nothing is sent.
  void DestroyWindows();
  void Abandon() { natives_.clear(); }

private:
  void CreateNative(const TopLevelInfo& info);
  void UpdateNative(NativeWindow& native, const TopLevelInfo& info);
  void SetIcon(Window xid, const Surface* icon);
  void SetTransientFor(Window xid, const TopLevelInfo& info);
  void SetFixedSize(Window xid, const Rect& rect);
  Window TopLevelAncestor(Window xid);
  // Without a window manager: the window to the front, and the windows it owns above it.
  void RaiseWithOwned(NativeWindow& native, int depth = 0);
  void ReportPosition(NativeWindow& native, std::vector<Event>& out);

  X11Backend& x_;
  std::map<std::uint16_t, NativeWindow> natives_;
  std::unordered_map<Window, std::uint16_t> byXid_;
  // A caption drag the backend carries out itself (no window manager to do it).
  struct Drag {
    std::uint16_t window;
    Window xid;
    int fromX, fromY;  // the pointer, root coordinates, at the press
    int leftAt, topAt; // the window then
  };
  std::optional<Drag> drag_;
};

// The connection, the screen and input, shared by the modes; one of saver mode and configuration
// mode shows at a time (the saver's window, or native windows), or the saver is xscreensaver's guest.
class X11Backend final : public Backend {
public:
  static std::unique_ptr<X11Backend> Open(std::string* why, NoDisplay* kind);
  ~X11Backend() override;

  const char* Name() const override { return "x11"; }
  std::string DisplayName() const override;
  // Inside xscreensaver's window the saver is its guest, with no window of its own.
  NativeWindows* Windows() override { return windows_.get(); }
  Embedding* Embedded() override { return embedded_.get(); }
  bool RestartWanted() const override { return restart_; }
  SaverEnd HowSaverEnded() const override {
    return saverMode_ && saverMode_->Refused() ? SaverEnd::Refused : lost_ ? SaverEnd::Lost : SaverEnd::Normal;
  }
  // The platform's screen: the display's size over the scale.
  int ScreenWidth() const override { return width_ / scale_; }
  int ScreenHeight() const override { return height_ / scale_; }
  int Scale() const override { return scale_; }
  Rect ScreenRect() const override { return layout_.screen; }
  Rect Monitor() const override { return layout_.monitor; }
  const Surface& Desktop() const override { return desktop_; }
  std::uint64_t NowMicros() override { return MonotonicMicros(); }
  bool Wait(std::uint64_t deadline, std::vector<Event>& out) override;
  void WarpPointer(int x, int y) override;
  bool PointerAt(int& x, int& y) override; // platform pixels
  bool DevicePointer(int& x, int& y);      // the root window's pixels
  void SetCursorVisible(bool visible) override;
  void Present(const Surface& screen, const std::vector<Rect>& dirty) override;
  void TopLevelChanged(const TopLevelInfo& info) override;
  void TopLevelDestroyed(std::uint16_t window) override;

private:
  friend class SaverMode;
  friend class EmbeddedMode;
  friend class WindowsMode;
  X11Backend() = default;
  bool Alive() const { return !lost_ && !endRun_; }
  void Lost(const char* how);
  static void OnIoErrorExit(Display* display, void* self);

  // The saver's window came or went (ours, or xscreensaver's).
  void StartSaver(const TopLevelInfo& info);
  void StopSaver();
  // A settled new size (xscreensaver's window, or the root under the saver): true when the run
  // ends for it; and the milliseconds until a pending one settles (-1: none pending).
  bool ResizeSettled(std::uint64_t now);
  int ResizeWaitMillis(std::uint64_t now) const;
  void SetTitle(Window xid, const std::string& title);
  NativeWindow* NativeOf(Window xid) { return windows_ ? windows_->NativeOf(xid) : nullptr; }
  bool IsOurs(Window xid) const;
  // Pushing pixels: the shared-memory image must not be rewritten while the server may still be
  // reading the previous push.
  void WaitForPushes();
  std::size_t Push(x11::ImageBuffer& image, Window to, Rect rect);
  // A rectangle whose pixels do not fit in one request reaches a window in strips, and the screen
  // would show it half arrived (the first black screen of a large display): such a rectangle goes
  // to a pixmap first and to the window in one copy.
  bool FitsOneRequest(const Rect& r, int bytesPerPixel) const;
  Pixmap StagingPixmap(const Rect& r);
  void CopyStaged(Pixmap staged, Window to, const Rect& r);

  // Asks the server where the pointer is, for when it may have moved without our seeing it.
  void NotePointer();
  void Drain(std::vector<Event>& out, bool read);
  void Handle(XEvent& ev, std::vector<Event>& out);
  void HandleKey(XKeyEvent& key, std::vector<Event>& out);
  // Dead keys and compose sequences: Xlib's input method, one context per window keys come to.
  void OpenInputMethod();
  XIC InputContextFor(Window xid);
  // Whether a key now may need the input method (over the saver alone it does not).
  bool MayCompose() const;
  // The platform's visible windows over the saver (its dialogs), which it draws itself.
  void NoteOverSaver(std::uint16_t window, bool visible);
  std::vector<std::uint16_t> overSaver_;
  // The input method of a dialog over the saver ready before its first key, opened when a wait
  // has room for it.
  void InputMethodWhileIdle(std::uint64_t now, std::uint64_t deadline);
  void DropInputContext(Window xid);
  // A press the input method kept back goes out as a key that types nothing, unless the character
  // it completed follows at once.
  void ReleaseHeldPress(std::vector<Event>& out);
  bool PointerPosition(Window xid, int x, int y, int xRoot, int yRoot, int& sx, int& sy);
  void PrintStats();

  // The modes: saver and configuration on a display of our own, or embedded alone.
  std::unique_ptr<SaverMode> saverMode_;
  std::unique_ptr<WindowsMode> windows_;
  std::unique_ptr<EmbeddedMode> embedded_;

  Display* display_ = nullptr;
  std::string displayName_;
  int screen_ = 0;
  Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  int width_ = 0, height_ = 0;
  Atom atoms_[kAtomCount] = {};
  bool shm_ = false;
  bool ewmh_ = false;
  bool moveResize_ = false; // the window manager moves a window for us (_NET_WM_MOVERESIZE)
  GC gc_ = nullptr;
  Cursor invisible_ = 0;
  int scale_ = 1;
  ScreenLayout layout_; // the root's pixels and the platform's coordinates
  void FindMonitor();   // x11_monitors.cpp
  ScreenLayout ReadLayout(int width, int height);
  // The desktop's picture stays in the server; the platform reads it through the source, in tiles
  // (x11_desktop.h).
  class DesktopSource;
  std::shared_ptr<DesktopSource> desktopSource_;
  Pixmap desktopPixmap_ = 0;
  GC copyGc_ = nullptr; // IncludeInferiors: what the root window shows, windows and all
  Surface desktop_;
  // The device pixels of `device` from the desktop's picture as an image in the server's format.
  XImage* ReadDesktop(const Rect& device) const;
  bool lost_ = false;
  bool endRun_ = false;
  bool pushesPending_ = false;
  bool cursorVisible_ = true;
  std::uint64_t resizeAt_ = 0; // when a change of the screen's size counts, 0: none
  bool restart_ = false;

  // The window the composed screen shows in (ours, or xscreensaver's), once the saver's shows.
  std::uint16_t saverHwnd_ = 0;
  Window saver_ = 0;
  std::uint64_t lastRead_ = 0; // when the connection was last read for events
  // Where the display takes pixels as the composed screen holds them (the usual 32-bit layout) and
  // the scale is 1, stored rows are sent straight from the platform's picture.
  bool direct32_ = false;
  // Drawn rows reach the saver window through shared memory where the server has it.
  std::unique_ptr<x11::Stage> stage_;
  XImage* frameDesktop_ = nullptr; // at a scale, the desktop's device pixels under a frame's drawn parts
  Rect frameDesktopAt_;
  bool frameDesktopShared_ = false; // in readStage_'s memory
  std::unique_ptr<x11::Stage> readStage_;
  x11::Stage* ReadStage(); // made at the first read, none where shared memory cannot be had
  x11::Stage* DrawStage(); // made at the first drawn part, likewise
  bool readStageFailed_ = false;
  bool stageFailed_ = false;
  x11::PixelFormat format_;
  const Surface* shown_ = nullptr; // the composed screen last given, once there is one
  // Shows `r` (platform pixels) of `screen` in the saver window: the desktop's parts from the
  // server's own picture at full resolution, one colour as a fill, drawn rows as pixels, each
  // platform pixel a scale x scale block except where it still is the desktop's. `background`:
  // the window's background (the desktop) already shows there. Returns the bytes sent.
  std::size_t ShowScreen(const Surface& screen, Rect r, bool background);
  std::size_t ShowStored(const Surface::Part& part, std::size_t stride, bool desktopBeneath, Drawable to, int ox,
                         int oy);
  // Writes a stored part's blocks (`d`: its device pixels) into `out`, over the desktop's device
  // pixels from the tiles when `overDesktop`; false when the tiles do not serve them.
  bool StoredInto(const Surface::Part& part, std::size_t stride, bool overDesktop, const Rect& d, std::uint32_t* out,
                  std::size_t outStride);
  // A stored part too large for one quarter of the stage, sent through it in bands (to `to`, or to
  // a pixmap of its own copied to the window at once); false when it cannot.
  bool StoredInBands(const Surface::Part& part, std::size_t stride, bool overDesktop, const Rect& d, Drawable to,
                     int ox, int oy);
  // Every part of `whole` (device pixels) in one picture, one request (through the stage where
  // there is one): the desktop's pixels and the blocks from the tiles, the fills; false (nothing
  // sent) when the picture is too large or the tiles cannot serve it.
  bool ShowComposed(const Surface::PartList& parts, const Rect& whole);
  std::vector<std::uint32_t> composed_; // such a picture where there is no stage
  static constexpr std::size_t kComposedMax = 256 * 256;
  // The composed screen's (or a window picture's) pixels, from 0, to the device's.
  Rect ToDevice(const Rect& r) const { return {r.left * scale_, r.top * scale_, r.right * scale_, r.bottom * scale_}; }
  // Sends what Present pushed for the saver window and counts it (`given`: the dirty area).
  void FrameSent(std::size_t bytes, const Rect& given, const Rect& bounds, int bytesPerPixel);

  struct Warp {
    int x, y;
    std::uint64_t at;
  };
  std::deque<Warp> warps_;
  std::vector<Event> pending_; // made outside Wait (pointer positions), handed over by the next one
  XIM im_ = nullptr;
  bool imTried_ = false; // OpenInputMethod ran (at the first key that may compose, or idle under a dialog)
  std::unordered_map<Window, XIC> ics_;
  std::optional<XKeyEvent> heldPress_;
  struct Stats {
    bool on = false;
    std::uint64_t start = 0;
    std::uint64_t frames = 0, rects = 0, bytes = 0;
    // Frames that do not cover the whole screen (the ticks): bytes sent for each, and the sum of
    // the union of the rectangles the platform said had changed.
    std::vector<std::uint64_t> tickBytes;
    std::uint64_t tickUnionBytes = 0;
    std::optional<std::uint64_t> firstPartialFrame; // micros since start
    std::optional<std::uint64_t> mapped;            // when the saver window was mapped, micros since start
    std::uint64_t topLevelPushes = 0, topLevelBytes = 0;
  } stats_;
};

} // namespace plat::x11
