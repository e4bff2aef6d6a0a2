#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/backend/headless/headless_backend.h"
#include "platform/backend/record/recording_backend.h"
#include "platform/core/backend.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/profile_file.h"
#include "platform/startup/startup.h"
#ifdef ZUB_HAVE_X11
#include "platform/backend/x11/x11_backend.h"
#endif
#ifdef ZUB_HAVE_WAYLAND
#include "platform/backend/wayland/wayland_backend.h"
#include "platform/backend/wayland/wayland_guardian.h"
#include "platform/backend/wayland/wayland_windows.h"
#include "platform/backend/wayland/wayland_lock.h"
#endif
#include "platform/startup/instance_lock.h"
#if defined(ZUB_HAVE_X11) && defined(ZUB_HAVE_XRANDR)
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#endif

namespace plat {

namespace {

// WAYLAND_DISPLAY names a compositor that takes connections (a name alone may be stale).
bool CompositorRuns() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return false;
  std::string path = name;
  if (name[0] != '/') {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) return false;
    path = std::string(dir) + "/" + name;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return reached;
}

// The X server is Xwayland: its outputs are the compositor's, named XWAYLAND0 and on.
bool XServerIsXwayland() {
#if defined(ZUB_HAVE_X11) && defined(ZUB_HAVE_XRANDR)
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  Display* display = XOpenDisplay(name);
  if (!display) return false;
  bool xwayland = false;
  int event = 0, error = 0;
  if (XRRQueryExtension(display, &event, &error)) {
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display))) {
      for (int i = 0; i < res->noutput && !xwayland; ++i)
        if (XRROutputInfo* out = XRRGetOutputInfo(display, res, res->outputs[i])) {
          xwayland = out->name && std::strncmp(out->name, "XWAYLAND", 8) == 0;
          XRRFreeOutputInfo(out);
        }
      XRRFreeScreenResources(res);
    }
  }
  XCloseDisplay(display);
  return xwayland;
#else
  return false;
#endif
}

// "PWProtected" as the saver reads it; a file that gives nothing reads as off, as the saver's.
bool ProtectionOn() {
  std::string text = ProfileFile("control.ini").Read();
  std::optional<std::string> value = ProfileLookup(text, "Screen Saver.Zub", "PWProtected");
  return value && ProfileNumber(*value) != 0;
}

// "Clear" (Clear Screen First) as the saver reads it.
bool ClearOn() {
  std::string text = ProfileFile("control.ini").Read();
  std::optional<std::string> value = ProfileLookup(text, "Screen Saver.Zub", "Clear");
  return value && ProfileNumber(*value) != 0;
}

} // namespace

bool SaverOnWayland() {
#ifdef ZUB_HAVE_WAYLAND
  if (!WaylandAsked()) return false;
  const WaylandOffer offer = AskCompositor();
  // The session lock alone serves a protected saver; an unprotected one needs layer shell.
  return offer.layerShell || (offer.sessionLock && ProtectionOn());
#else
  return false;
#endif
}

bool RunWaylandGuardianIfNeeded(char** argv, int* exitCode) {
#ifdef ZUB_HAVE_WAYLAND
  if (!ProtectionOn() || wl::TakeGuardLink() >= 0 || UnderWaylandKeeper()) return false; // (the guarded process)
  const WaylandOffer offer = AskCompositor();
  if (offer.sessionLock) {
    // The lock that outlives its client, where there is one. The keeper holds the instance lock.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    InstanceLock lock(std::string("wayland:") + (name ? name : ""));
    if (lock.AnotherCopyRuns()) {
      std::fprintf(stderr, "zub: another copy of Zub is running on this display; this one does not start\n");
      *exitCode = 0;
      return true;
    }
    const int code = wl::RunLockKeeper(argv, ClearOn());
    if (code == -1) return false;
    *exitCode = code;
    return true;
  }
  if (!offer.inhibitor) return false;
  const std::function<bool()> protectedNow = [] { return ProtectionOn(); };
  const int code = wl::RunGuardian(argv, protectedNow, ClearOn());
  if (code == -1) return false;
  *exitCode = code == -2 ? 1 : code;
  return true;
#else
  (void)argv, (void)exitCode;
  return false;
#endif
}

bool UnderWaylandKeeper() {
#ifdef ZUB_HAVE_WAYLAND
  return wl::TakeLockLink() >= 0;
#else
  return false;
#endif
}

bool RefusesWaylandLock() {
#ifdef ZUB_HAVE_WAYLAND
  if (wl::TakeGuardLink() >= 0) return false;
#endif
  if (!ProtectionOn() || UnderWaylandKeeper()) return false;
  std::fprintf(stderr, "zub: the compositor offers neither a session lock (ext_session_lock_manager_v1) nor an input "
                       "inhibitor (zwlr_input_inhibit_manager_v1) to lock it with, so the password-protected screen "
                       "saver does not start\n");
  return true;
}

bool RefusesX11LockOnWayland() {
  // Inside xscreensaver the locking is xscreensaver's.
  if (const char* host = std::getenv("XSCREENSAVER_WINDOW"); host && *host) return false;
  if (!ProtectionOn()) return false;
  const char* why = nullptr;
  if (XServerIsXwayland())
    why = "the X server is Xwayland";
  else if (CompositorRuns())
    why = "WAYLAND_DISPLAY names a running compositor";
  if (!why) return false;
  std::fprintf(stderr,
               "zub: this is a Wayland session (%s): an X11 lock cannot keep keys from Wayland programs, so the "
               "password-protected screen saver does not start\n",
               why);
  return true;
}

// A real display when there is one; otherwise, for the saver, the headless screen on the real
// clock, recorded to an animated picture for a few seconds, so a run without a display still shows
// what it did. A dialog nobody can see or answer is not worth recording.
std::unique_ptr<Backend> ChooseBackend(bool saver, bool wayland) {
  std::string why = "built without X11";
#ifdef ZUB_HAVE_WAYLAND
  if (wayland) {
    if (auto b = MakeWaylandBackend(&why)) return b;
    std::fprintf(stderr, "zub: cannot show the screen saver on the compositor %s: %s\n",
                 std::getenv("WAYLAND_DISPLAY"), why.c_str());
    return nullptr;
  }
  // The dialogs as the compositor's own windows, where it has xdg-shell.
  if (!saver && WaylandWindowsOffered()) {
    if (auto b = MakeWaylandWindowsBackend(&why)) return b;
    std::fprintf(stderr, "zub: cannot show the configuration dialog on the compositor %s: %s\n",
                 std::getenv("WAYLAND_DISPLAY"), why.c_str());
    return nullptr;
  }
#else
  (void)wayland;
#endif
#ifdef ZUB_HAVE_X11
  NoDisplay kind = NoDisplay::Unnamed;
  if (auto x11 = MakeX11Backend(&why, &kind)) return x11;
  // A display named or reached is one the user means to look at: a picture recorded elsewhere
  // would help nobody (a locker would leave one in its working folder).
  const char* set = std::getenv("DISPLAY");
  const char* name = set ? set : "";
  if (kind == NoDisplay::Unsupported) {
    std::fprintf(stderr, "zub: the display %s is not supported: %s\n", name, why.c_str());
    return nullptr;
  }
  if (kind == NoDisplay::Unreachable) {
    std::fprintf(stderr, "zub: cannot open the display %s (with no DISPLAY set it records a run instead)\n", name);
    return nullptr;
  }
#endif
  // A hack of xscreensaver's has its window to draw in or nothing: a recording helps no one there.
  if (const char* host = std::getenv("XSCREENSAVER_WINDOW"); host && *host) {
    std::fprintf(stderr, "zub: cannot run inside xscreensaver's window: %s\n", why.c_str());
    return nullptr;
  }
  if (!saver) {
    std::fprintf(stderr, "zub: no X display (%s): the configuration dialog needs one\n", why.c_str());
    return nullptr;
  }
  auto headless = MakeHeadlessBackend(true);
  if (!headless) return nullptr;
  RecordOptions options = RecordOptionsFromEnvironment();
  std::fprintf(stderr, "zub: no X display (%s); running on the headless screen, recording %.1f s to %s\n", why.c_str(),
               static_cast<double>(options.durationMicros) / 1e6, options.file.c_str());
  return MakeRecordingBackend(std::move(headless), options);
}

} // namespace plat
