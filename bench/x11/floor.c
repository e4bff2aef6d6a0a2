/* floor: the least a saver of this kind must do on X, to measure the real one against. It covers
 * the screen with a copy of the desktop the server keeps, grabs the keyboard and the pointer, and
 * on an 18.2 Hz clock puts the desktop back where its 64 x 64 box was and draws the box somewhere
 * new: two requests a tick, no pixels through the client. A key, a button or the pointer moving
 * ends it at once.
 *
 *   floor [SECONDS]    (runs until input, or for SECONDS when given)
 */
#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kBox = 64 };
static const int64_t kTickUs = 54945; /* 1 s / 18.2 */

static int64_t now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static int grab(Display* d, Window root, int* keyboard, int* pointer) {
  if (!*keyboard) *keyboard = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  if (!*pointer)
    *pointer = XGrabPointer(d, root, False, ButtonPressMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None,
                            None, CurrentTime) == GrabSuccess;
  return *keyboard && *pointer;
}

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 0;
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "floor: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen), depth = DefaultDepth(d, screen);

  /* The desktop as it is now, windows and all, kept in the server. */
  Pixmap desktop = XCreatePixmap(d, root, (unsigned)w, (unsigned)h, (unsigned)depth);
  XGCValues v;
  v.subwindow_mode = IncludeInferiors;
  v.graphics_exposures = False;
  GC copy = XCreateGC(d, root, GCSubwindowMode | GCGraphicsExposures, &v);
  XCopyArea(d, root, desktop, copy, 0, 0, (unsigned)w, (unsigned)h, 0, 0);
  GC gc = XCreateGC(d, root, GCGraphicsExposures, &v);

  /* The box's picture, drawn once. */
  Pixmap box = XCreatePixmap(d, root, kBox, kBox, (unsigned)depth);
  XSetForeground(d, gc, 0x202020);
  XFillRectangle(d, box, gc, 0, 0, kBox, kBox);
  XSetForeground(d, gc, 0xE0C040);
  XFillArc(d, box, gc, 8, 8, kBox - 16, kBox - 16, 0, 360 * 64);

  /* The cover: its background is the desktop's copy, so mapping it shows the desktop again. */
  XSetWindowAttributes a;
  a.override_redirect = True;
  a.background_pixmap = desktop;
  a.event_mask = ExposureMask;
  Window cover = XCreateWindow(d, root, 0, 0, (unsigned)w, (unsigned)h, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixmap | CWEventMask, &a);
  XMapRaised(d, cover);
  int keyboard = 0, pointer = 0, startX = -1, startY = -1;
  grab(d, root, &keyboard, &pointer);
  XFlush(d);

  int x = w / 3, y = h / 3, dx = 5, dy = 3, shown = 0;
  const int64_t start = now_us();
  int64_t next = start + kTickUs;
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == KeyPress || e.type == ButtonPress) goto done;
      if (e.type == MotionNotify) {
        if (startX < 0) {
          startX = e.xmotion.x_root;
          startY = e.xmotion.y_root;
        } else if (abs(e.xmotion.x_root - startX) + abs(e.xmotion.y_root - startY) > 8) {
          goto done;
        }
      }
      if (e.type == Expose && shown) XCopyArea(d, box, cover, gc, 0, 0, kBox, kBox, x, y);
    }
    int64_t t = now_us();
    if (seconds > 0 && t - start >= (int64_t)(seconds * 1e6)) break;
    if (t >= next) {
      if (!keyboard || !pointer) grab(d, root, &keyboard, &pointer);
      if (shown) XCopyArea(d, desktop, cover, gc, x, y, kBox, kBox, x, y); /* the old box: desktop again */
      x += dx;
      y += dy;
      if (x < 0 || x + kBox > w) dx = -dx, x += 2 * dx;
      if (y < 0 || y + kBox > h) dy = -dy, y += 2 * dy;
      XCopyArea(d, box, cover, gc, 0, 0, kBox, kBox, x, y); /* the new one */
      XFlush(d);
      shown = 1;
      next += kTickUs;
      if (next <= t) next = t + kTickUs; /* fell behind: no burst of ticks to catch up */
      continue;
    }
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, (int)((next - t + 999) / 1000));
  }
done:
  XDestroyWindow(d, cover);
  XCloseDisplay(d); /* flushes: the desktop is back as the server handles it */
  return 0;
}
