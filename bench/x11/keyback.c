/* keyback: how long after a key the desktop comes back. Waits until a saver holds the keyboard
 * and covers the screen, lets it run for a while, presses a key through XTEST and prints the
 * milliseconds from the key to the cover's going (its unmap or destruction, after which the server
 * shows the desktop again).
 *
 *   keyback [RUN_MS] [KEYSYM]    (default 3000 ms, "x")
 */
#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The topmost viewable override-redirect window covering the whole screen, or 0. */
static Window find_cover(Display* d, Window root, int w, int h) {
  Window r, p, *kids = NULL, found = 0;
  unsigned n = 0;
  if (!XQueryTree(d, root, &r, &p, &kids, &n)) return 0;
  for (unsigned i = n; i-- > 0 && !found;) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable && a.override_redirect && a.x <= 0 &&
        a.y <= 0 && a.x + a.width >= w && a.y + a.height >= h)
      found = kids[i];
  }
  if (kids) XFree(kids);
  return found;
}

int main(int argc, char** argv) {
  const int run_ms = argc > 1 ? atoi(argv[1]) : 3000;
  const char* key = argc > 2 ? argv[2] : "x";
  Display* d = XOpenDisplay(NULL);
  int ev, er, maj, min;
  if (!d || !XTestQueryExtension(d, &ev, &er, &maj, &min)) {
    fprintf(stderr, "keyback: no display with XTEST\n");
    return 2;
  }
  const Window root = DefaultRootWindow(d);
  const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  XSelectInput(d, root, SubstructureNotifyMask);
  /* Up to 20 s for a cover of the whole screen, then for its saver to hold the keyboard (a grab of
   * ours before the saver's own would stop it starting). */
  Window cover = 0;
  int held = 0;
  for (int i = 0; i < 2000 && !held; ++i) {
    if (!cover) cover = find_cover(d, root, w, h);
    if (cover) {
      held = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == AlreadyGrabbed;
      if (!held) XUngrabKeyboard(d, CurrentTime);
    }
    if (!held) usleep(10000);
  }
  if (!held) {
    fprintf(stderr, "keyback: no saver holds the keyboard\n");
    return 1;
  }
  usleep((useconds_t)run_ms * 1000); /* its steady state, not a wait for something */
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
  }
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key));
  const double t0 = now_ms();
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
  for (;;) {
    if (!XPending(d)) {
      struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
      if (poll(&p, 1, 10000) == 0) {
        fprintf(stderr, "keyback: the cover stayed\n");
        return 1;
      }
    }
    XEvent e;
    XNextEvent(d, &e);
    if ((e.type == UnmapNotify && e.xunmap.window == cover) ||
        (e.type == DestroyNotify && e.xdestroywindow.window == cover))
      break;
  }
  printf("%.2f\n", now_ms() - t0);
  return 0;
}
