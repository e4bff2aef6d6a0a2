// Monitors: the one whose top-left corner is the platform's origin, as the old system's primary
// monitor's was: the RandR primary, else the one with the pointer. Other monitors lie at negative
// coordinates or beyond its size. GetSystemMetrics(SM_CXSCREEN / SM_CYSCREEN) answers its size, so
// the saver's own centring (the password dialog at SM_CXSCREEN / 2 less half its width) and the
// platform's message boxes land on its centre, a dialog without an owner is placed from its corner,
// and the bird walks and wraps within it; USER widens the saver's popup of that size at the origin
// to the whole screen, every monitor.
#include "platform/backend/x11/x11_internal.h"

#ifdef ZUB_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif
#ifdef ZUB_HAVE_XINERAMA
#include <X11/extensions/Xinerama.h>
#endif

namespace plat::x11 {

void X11Backend::FindMonitor() { layout_ = ReadLayout(width_, height_); }

ScreenLayout X11Backend::ReadLayout(int width, int height) {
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
  int x = 0, y = 0;
  if (monitors.size() >= 2 && primary < 0) {
    Window r = 0, c = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, root_, &r, &c, &x, &y, &wx, &wy, &mask);
  }
  return LayOutScreen(width, height, scale_, monitors, primary, x, y);
}

} // namespace plat::x11
