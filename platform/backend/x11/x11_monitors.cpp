// Monitors: the one the platform's dialogs appear on. The saver's window covers the whole screen as
// before; GetSystemMetrics(SM_CXSCREEN / SM_CYSCREEN) answers this monitor's near plus far edge (its
// size when it starts at the origin), so the saver's own centring (the password dialog at
// SM_CXSCREEN / 2 less half its width) and the platform's message boxes land on its centre, and USER
// widens a screen-covering popup of that size at the origin to the whole screen. The bird walks and
// wraps within the same size.
#include "platform/backend/x11/x11_internal.h"

#ifdef ZUB_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif
#ifdef ZUB_HAVE_XINERAMA
#include <X11/extensions/Xinerama.h>
#endif

namespace plat::x11 {

void X11Backend::FindMonitor() {
  std::vector<Rect> monitors;
  int primary = -1;
#ifdef ZUB_HAVE_XRANDR
  int event = 0, error = 0, major = 0, minor = 0;
  if (XRRQueryExtension(display_, &event, &error) && XRRQueryVersion(display_, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    if (XRRMonitorInfo* info = XRRGetMonitors(display_, root_, True, &n)) {
      for (int i = 0; i < n; ++i) {
        monitors.push_back(Rect{info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height});
        if (info[i].primary && primary < 0) primary = i;
      }
      XRRFreeMonitors(info);
    }
  }
#endif
#ifdef ZUB_HAVE_XINERAMA
  if (monitors.size() < 2) {
    int n = 0;
    if (XineramaIsActive(display_))
      if (XineramaScreenInfo* info = XineramaQueryScreens(display_, &n)) {
        monitors.clear();
        primary = -1;
        for (int i = 0; i < n; ++i)
          monitors.push_back(
              Rect{info[i].x_org, info[i].y_org, info[i].x_org + info[i].width, info[i].y_org + info[i].height});
        XFree(info);
      }
  }
#endif
  const Rect all{0, 0, width_, height_};
  Rect chosen = all;
  if (monitors.size() >= 2) {
    if (primary >= 0) {
      chosen = monitors[static_cast<std::size_t>(primary)];
    } else {
      Window r = 0, c = 0;
      int x = 0, y = 0, wx = 0, wy = 0;
      unsigned mask = 0;
      XQueryPointer(display_, root_, &r, &c, &x, &y, &wx, &wy, &mask);
      chosen = monitors.front();
      for (const Rect& m : monitors)
        if (m.Contains(x, y)) {
          chosen = m;
          break;
        }
    }
    chosen = chosen.Intersect(all);
    if (chosen.Empty()) chosen = all;
  }
  monitor_ = Rect{chosen.left / scale_, chosen.top / scale_, chosen.right / scale_, chosen.bottom / scale_};
}

} // namespace plat::x11
