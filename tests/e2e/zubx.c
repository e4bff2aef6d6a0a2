/* zubx: the end-to-end tests' eyes and hands on the X display.
 *
 *   zubx paint OUT.ppm [SCALE]      paint a known picture on the root window, save it as OUT.ppm;
 *                                   with SCALE, the top-left pixel of every SCALE x SCALE block
 *                                   takes one of the bird's colours in turn
 *   zubx paint OUT.ppm flip         the picture turned round, saved as painted, not as read
 *   zubx shot OUT.ppm [X Y W H]     save what the screen shows (with that box black)
 *   zubx diff REF.ppm               compare the screen with REF: "same" (exit 0) or the
 *                                   differing pixels' count and bounding box (exit 1)
 *   zubx walk REF.ppm SECS RESDIR [X Y W H]
 *                                   watch the bird for SECS seconds over REF (or "black"); find
 *                                   its 64 x 64 box in every frame from the bitmaps in RESDIR;
 *                                   exit 0 when it walks as it should (with a box: inside it, cut
 *                                   off at its edges, and no pixel outside it changes)
 *   zubx walkat SCALE REF.ppm SECS RESDIR
 *                                   the same for a bird SCALE times as large: each of its
 *                                   pixels a SCALE x SCALE block, each pixel of REF around them
 *                                   as it is; the bird lives in the screen's whole blocks
 *   zubx firstchange REF.ppm MS     wait until the screen differs from REF; print the
 *                                   milliseconds since this call started (exit 1 on timeout)
 *   zubx mixed REF.ppm MS           sample two columns of the screen for MS milliseconds ("sampling"
 *                                   as it starts); count the samples that show REF, black, and
 *                                   both at once (a picture half arrived):
 *                                   "samples N desktop D black B mixed M" (exit 1 if M > 0)
 *   zubx grabkbd SECS               hold the keyboard grabbed for SECS seconds
 *   zubx keylog SECS [hold]         a focused window that counts the key presses it receives
 *                                   ("keys N" after each); with "hold" it takes the focus back
 *                                   every few milliseconds
 *   zubx watch REF.ppm MS           sample the screen every few ms for MS milliseconds (or until
 *                                   SIGINT or SIGTERM); print the
 *                                   samples, those that show REF (the desktop) or magenta (an
 *                                   attacker's window), and the longest such stretch in ms (at
 *                                   most: from the good sample before it to the good one after)
 *   zubx count RRGGBB...            how many pixels of the screen have one of those colours
 *   zubx topwindow                  the topmost viewable child of the root
 *   zubx attack KIND MS [ID]        for MS milliseconds, every 50 ms: override (a magenta
 *                                   override-redirect window kept raised), above (a managed
 *                                   magenta window, full screen and "above"), or on window ID:
 *                                   unmap, move, resize, destroy, reparent, netclose
 *                                   (_NET_CLOSE_WINDOW), kill (XKillClient of ID's client), killtop
 *                                   (XKillClient of whatever is on top, again and again)
 *   zubx sendkeys ID TEXT           send TEXT and Return as key events (XSendEvent) to window ID
 *                                   and to the focus
 *   zubx mapwindow SECS [X Y W H]   map a plain white window for SECS seconds
 *   zubx winpos ID                  where window ID is on the screen: "X Y W H"
 *   zubx above A B                  whether window A shows above window B: "above" (exit 0) or
 *                                   "below" (exit 1)
 *   zubx frame ID                   where the window holding ID on the root (a window manager's
 *                                   frame, else ID itself) is: "X Y W H"
 *   zubx wmclose ID                 ask window ID to close, as a window manager's close button does
 *   zubx transient ID               the window ID is transient for (WM_TRANSIENT_FOR), or 0
 *   zubx host X Y W H SECS SHOT OUT.ppm
 *                                   a stand-in for xscreensaver's window: a grey top-level around
 *                                   a black child window at X Y (screen) of W x H; prints the
 *                                   child's id, keeps both SECS seconds, destroys them and prints
 *                                   "destroyed". SHOT: "none", or a _SCREENSAVER_SCREENSHOT pixmap
 *                                   of the paint pattern: "shot" on the child at its size, "small"
 *                                   at half its size, "cardinal" with the wrong type, "root" on
 *                                   the root at the screen's size. OUT.ppm: the screen as the saver
 *                                   should start on it (the child shows the screenshot it may use,
 *                                   else black)
 *   zubx resize ID W H              resize window ID (and a stand-in's frame around it)
 *   zubx killloop MS PERIOD [slots] for MS milliseconds, every PERIOD ms: XKillClient of the client
 *                                   of every full-screen override-redirect window (a lock's); with
 *                                   "slots" also of the first resources of every client slot killed
 *                                   so far, so a connection made again there dies while it is made
 *   zubx grabloop MS PERIOD         for MS milliseconds, XGrabKeyboard every PERIOD ms; prints the
 *                                   grabs won and the keys received while holding one
 *   zubx fill FREE SECS             open connections until the server takes no more, close FREE of
 *                                   them, print "filled N" and hold the rest for SECS seconds
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "zubpic.h"

static void sleep_ms(double ms) {
  struct timespec ts = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

static void die(const char* what) {
  fprintf(stderr, "zubx: %s\n", what);
  exit(2);
}

static Display* open_display(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) die("cannot open the display");
  return d;
}

static int mask_shift(unsigned long m) {
  int s = 0;
  if (!m) return 0;
  while (!(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}

static int mask_bits(unsigned long m) {
  int n = 0;
  while (m) {
    n += (int)(m & 1);
    m >>= 1;
  }
  return n;
}

static uint32_t channel(unsigned long pixel, unsigned long mask) {
  int s = mask_shift(mask), b = mask_bits(mask);
  unsigned long v = (pixel & mask) >> s;
  if (b >= 8) return (uint32_t)(v >> (b - 8));
  return (uint32_t)((v * 255 + ((1ul << b) - 1) / 2) / ((1ul << b) - 1));
}

static unsigned long pixel_of(Visual* v, uint32_t rgb) {
  unsigned long masks[3] = {v->red_mask, v->green_mask, v->blue_mask}, p = 0;
  for (int c = 0; c < 3; ++c) {
    unsigned long value = (rgb >> (16 - 8 * c)) & 0xFF, m = masks[c];
    int bits = mask_bits(m);
    value = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
    p |= (value << mask_shift(m)) & m;
  }
  return p;
}

static uint32_t shown_colour(Visual* v, uint32_t rgb) {
  unsigned long p = pixel_of(v, rgb);
  return channel(p, v->red_mask) << 16 | channel(p, v->green_mask) << 8 | channel(p, v->blue_mask);
}

static int shm_failed;
static int note_shm_error(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  shm_failed = 1;
  return 0;
}

/* The screen through shared memory, where the server has it: a sample takes a millisecond, not
   the ten a whole screen takes through the socket, so that the samples lie close together. NULL
   where it cannot (then XGetImage). */
static XImage* grab_shared(Display* d, Window root, Visual* v, int depth, int w, int h) {
  static XImage* im;
  static XShmSegmentInfo info;
  static Display* tried; /* the display the segment is attached to */
  if (tried != d) {
    tried = d;
    im = NULL;
    shm_failed = 0;
    if (!XShmQueryExtension(d)) return NULL;
    im = XShmCreateImage(d, v, (unsigned)depth, ZPixmap, NULL, &info, (unsigned)w, (unsigned)h);
    if (!im) return NULL;
    info.shmid = shmget(IPC_PRIVATE, (size_t)im->bytes_per_line * (size_t)h, IPC_CREAT | 0600);
    info.shmaddr = im->data = info.shmid < 0 ? (char*)-1 : shmat(info.shmid, NULL, 0);
    if (info.shmid >= 0) shmctl(info.shmid, IPC_RMID, NULL); /* gone with the process */
    info.readOnly = False;
    int (*was)(Display*, XErrorEvent*) = XSetErrorHandler(note_shm_error);
    if (info.shmaddr == (char*)-1 || !XShmAttach(d, &info)) shm_failed = 1;
    XSync(d, False);
    XSetErrorHandler(was);
    if (shm_failed) im = NULL;
  }
  if (!im || im->width != w || im->height != h || !XShmGetImage(d, root, im, 0, 0, AllPlanes)) return NULL;
  return im;
}

static int grab_screen(Display* d, Image* out) {
  int scr = DefaultScreen(d);
  Window root = RootWindow(d, scr);
  Visual* v = DefaultVisual(d, scr);
  int w = DisplayWidth(d, scr), h = DisplayHeight(d, scr);
  XImage* shared = grab_shared(d, root, v, DefaultDepth(d, scr), w, h);
  XImage* im = shared ? shared : XGetImage(d, root, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  if (!im) return 0;
  if (!out->px || out->w != w || out->h != h) {
    free(out->px);
    out->px = malloc(sizeof(uint32_t) * (size_t)w * (size_t)h);
    out->w = w;
    out->h = h;
  }
  int fast = im->bits_per_pixel == 32 && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF &&
             im->byte_order == LSBFirst;
  for (int y = 0; y < h; ++y) {
    if (fast) {
      const uint32_t* row = (const uint32_t*)(im->data + (size_t)y * (size_t)im->bytes_per_line);
      for (int x = 0; x < w; ++x) out->px[y * w + x] = row[x] & 0xFFFFFF;
    } else {
      for (int x = 0; x < w; ++x) {
        unsigned long p = XGetPixel(im, x, y);
        out->px[y * w + x] = channel(p, v->red_mask) << 16 | channel(p, v->green_mask) << 8 | channel(p, v->blue_mask);
      }
    }
  }
  if (!shared) XDestroyImage(im);
  return 1;
}

/* REF.ppm, or "black" for a black screen of the display's size. */
static void load_reference(Display* d, const char* arg, Image* ref) {
  if (strcmp(arg, "black") == 0) {
    int scr = DefaultScreen(d);
    ref->w = DisplayWidth(d, scr);
    ref->h = DisplayHeight(d, scr);
    ref->px = calloc((size_t)ref->w * (size_t)ref->h, sizeof(uint32_t));
    return;
  }
  if (!read_ppm(arg, ref)) die("cannot read the reference picture");
}

/* ---- paint ---------------------------------------------------------------------------------- */

static uint32_t pattern(int x, int y, int w, int h) {
  /* Smooth ramps with a checker in blue: no two neighbouring boxes alike, no run of one colour. */
  uint32_t r = (uint32_t)(x * 255 / (w > 1 ? w - 1 : 1));
  uint32_t g = (uint32_t)(y * 255 / (h > 1 ? h - 1 : 1));
  uint32_t b = (((x / 16) + (y / 16)) & 1) ? 0xB0 : 0x40;
  return r << 16 | g << 8 | b;
}

static int cmd_paint(const char* out, int corners, int flip) {
  /* The bird's colours: a block whose corner has one differs from it everywhere else. */
  static const uint32_t bird[] = {0x000000, 0xFFFFFF, 0xFFFF00, 0x808000, 0xFF0000, 0x800000};
  Display* d = open_display();
  int scr = DefaultScreen(d);
  Window root = RootWindow(d, scr);
  Visual* v = DefaultVisual(d, scr);
  int w = DisplayWidth(d, scr), h = DisplayHeight(d, scr), depth = DefaultDepth(d, scr);
  XImage* im = XCreateImage(d, v, (unsigned)depth, ZPixmap, 0, NULL, (unsigned)w, (unsigned)h, 32, 0);
  im->data = malloc((size_t)im->bytes_per_line * (size_t)h);
  Image pic = {w, h, malloc(sizeof(uint32_t) * (size_t)w * (size_t)h)};
  int rs = mask_shift(v->red_mask), gs = mask_shift(v->green_mask), bs = mask_shift(v->blue_mask);
  int rb = mask_bits(v->red_mask), gb = mask_bits(v->green_mask), bb = mask_bits(v->blue_mask);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = flip ? pattern(w - 1 - x, h - 1 - y, w, h) : pattern(x, y, w, h);
      if (corners > 1 && x % corners == 0 && y % corners == 0) c = bird[(x / corners + y / corners) % 6];
      pic.px[y * w + x] = c;
      unsigned long p = ((unsigned long)((c >> 16) & 0xFF) >> (8 - rb)) << rs |
                        ((unsigned long)((c >> 8) & 0xFF) >> (8 - gb)) << gs |
                        ((unsigned long)(c & 0xFF) >> (8 - bb)) << bs;
      XPutPixel(im, x, y, p);
    }
  Pixmap pm = XCreatePixmap(d, root, (unsigned)w, (unsigned)h, (unsigned)depth);
  GC gc = XCreateGC(d, pm, 0, NULL);
  XPutImage(d, pm, gc, im, 0, 0, 0, 0, (unsigned)w, (unsigned)h);
  XSetWindowBackgroundPixmap(d, root, pm);
  XClearWindow(d, root);
  XFreePixmap(d, pm); /* the root keeps it as its background */
  XFreeGC(d, gc);
  XSync(d, False);
  /* What the screen really shows now (the server may have fewer bits per channel); "flip" (the
     pattern turned round, painted under something that covers the screen): what it would show. */
  if (!flip && !grab_screen(d, &pic)) die("cannot read the screen");
  if (!write_ppm(out, &pic)) die("cannot write the picture");
  XDestroyImage(im);
  XCloseDisplay(d);
  return 0;
}

static int cmd_shot(const char* out, int bx, int by, int bw, int bh) {
  Display* d = open_display();
  Image im = {0, 0, NULL};
  if (!grab_screen(d, &im)) die("cannot read the screen");
  for (int y = by; y < by + bh; ++y)
    for (int x = bx; x < bx + bw; ++x)
      if (x >= 0 && y >= 0 && x < im.w && y < im.h) im.px[y * im.w + x] = 0;
  if (!write_ppm(out, &im)) die("cannot write the picture");
  XCloseDisplay(d);
  return 0;
}

static int cmd_diff(const char* refPath) {
  Display* d = open_display();
  Image ref = {0, 0, NULL}, now = {0, 0, NULL};
  load_reference(d, refPath, &ref);
  if (!grab_screen(d, &now)) die("cannot read the screen");
  Diff r = diff_images(&ref, &now);
  XCloseDisplay(d);
  if (r.count == 0) {
    printf("same\n");
    return 0;
  }
  printf("differ %ld pixels in %d,%d-%d,%d\n", r.count, r.x0, r.y0, r.x1, r.y1);
  return 1;
}

static int cmd_firstchange(const char* refPath, double timeoutMs) {
  double start = now_ms();
  Display* d = open_display();
  Image ref = {0, 0, NULL}, now = {0, 0, NULL};
  load_reference(d, refPath, &ref);
  while (now_ms() - start < timeoutMs) {
    if (!grab_screen(d, &now)) die("cannot read the screen");
    if (diff_images(&ref, &now).count != 0) {
      printf("%.0f\n", now_ms() - start);
      return 0;
    }
    sleep_ms(2);
  }
  printf("timeout\n");
  return 1;
}

static int cmd_mixed(const char* refPath, double ms) {
  Display* d = open_display();
  Image ref = {0, 0, NULL};
  load_reference(d, refPath, &ref);
  int scr = DefaultScreen(d);
  Window root = RootWindow(d, scr);
  Visual* v = DefaultVisual(d, scr);
  int w = DisplayWidth(d, scr), h = DisplayHeight(d, scr);
  if (ref.w != w || ref.h != h) die("the reference is not of the screen's size");
  /* A picture sent in strips arrives in bands of rows: two columns across the whole height show a
     half-arrived one, and read fast enough to catch the moment. The bird covers at most 64 rows of
     a column, twice. */
  const int xs[2] = {w / 4, (3 * w) / 4};
  const long some = 2 * 64;
  long samples = 0, desktop = 0, black = 0, mixed = 0;
  printf("sampling\n");
  fflush(stdout);
  double start = now_ms();
  while (now_ms() - start < ms) {
    int isMixed = 0, isBlack = 0;
    for (int c = 0; c < 2; ++c) {
      XImage* im = XGetImage(d, root, xs[c], 0, 1, (unsigned)h, AllPlanes, ZPixmap);
      if (!im) die("cannot read the screen");
      long same = 0, dark = 0;
      int firstDark = -1, lastDark = -1;
      for (int y = 0; y < h; ++y) {
        unsigned long p = XGetPixel(im, 0, y);
        uint32_t rgb = channel(p, v->red_mask) << 16 | channel(p, v->green_mask) << 8 | channel(p, v->blue_mask);
        if (rgb == 0) {
          ++dark;
          if (firstDark < 0) firstDark = y;
          lastDark = y;
        } else if (rgb == ref.px[y * w + xs[c]])
          ++same;
      }
      XDestroyImage(im);
      if (same > some && dark > some) {
        isMixed = 1;
        fprintf(stderr, "zubx: sample %ld at %.0f ms, column %d: %ld rows of the reference, %ld black (rows %d-%d)\n",
                samples + 1, now_ms() - start, xs[c], same, dark, firstDark, lastDark);
      }
      if (dark > some) isBlack = 1;
    }
    ++samples;
    if (isMixed)
      ++mixed;
    else if (isBlack)
      ++black;
    else
      ++desktop;
  }
  printf("samples %ld desktop %ld black %ld mixed %ld\n", samples, desktop, black, mixed);
  XCloseDisplay(d);
  return mixed ? 1 : 0;
}

/* ---- the bird ----------------------------------------------------------------------------- */

/* Where the bird lives: the screen, or the window the saver draws in (its edges cut the bird). */
static Stage g_stage = {1, 0, 0, 1 << 30, 1 << 30, 0};

static int cmd_walk(const char* refPath, double seconds, const char* resdir) {
  Display* d = open_display();
  Image ref = {0, 0, NULL}, scr = {0, 0, NULL};
  load_reference(d, refPath, &ref);
  static Sprite sprites[kSprites];
  if (!load_sprites(resdir, sprites)) die("cannot read the bird's bitmaps");
  /* The bird's colours as the display keeps them (at depth 16, fewer bits per channel). */
  Visual* v = DefaultVisual(d, DefaultScreen(d));
  for (int i = 0; i < kSprites; ++i)
    for (int p = 0; p < kBox * kBox; ++p) sprites[i].colour[p] = shown_colour(v, sprites[i].colour[p]);
  if (g_stage.scale > 1 && g_stage.x1 == 1 << 30) { /* the saver's screen: whole blocks, what is left over stays */
    g_stage.x1 = DisplayWidth(d, DefaultScreen(d)) / g_stage.scale * g_stage.scale;
    g_stage.y1 = DisplayHeight(d, DefaultScreen(d)) / g_stage.scale * g_stage.scale;
  }
  Walk w;
  walk_start(&w);
  double start = now_ms();
  while (now_ms() - start < seconds * 1000) {
    if (!grab_screen(d, &scr)) die("cannot read the screen");
    if (walk_frame(&w, &g_stage, sprites, &ref, &scr, now_ms() - start, "zubx") == 0) sleep_ms(4);
  }
  printf("frames=%d with-bird=%d fits=%d unfit=%d steps=%d moving=%d wraps=%d max-dx=%d max-dy=%d rate=%.1f/s "
         "last-fits=%d "
         "outside=%d\n",
         w.frames, w.seen, w.fits, w.unfit, w.steps, w.moving, w.wraps, w.maxdx, w.maxdy, walk_rate(&w), w.lastFit,
         w.outside);
  XCloseDisplay(d);
  return walk_ok(&w) ? 0 : 1;
}

/* ---- other clients -------------------------------------------------------------------------- */

static int cmd_grabkbd(double seconds) {
  Display* d = open_display();
  Window root = DefaultRootWindow(d);
  if (XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) die("cannot grab");
  XSync(d, False);
  printf("grabbed\n");
  fflush(stdout);
  sleep_ms(seconds * 1000);
  XCloseDisplay(d);
  return 0;
}

static Window plain_window(Display* d, long mask, int x, int y, int w, int h) {
  Window root = DefaultRootWindow(d);
  XSetWindowAttributes a;
  memset(&a, 0, sizeof a);
  a.background_pixel = WhitePixel(d, DefaultScreen(d));
  a.event_mask = mask | StructureNotifyMask;
  Window win = XCreateWindow(d, root, x, y, (unsigned)w, (unsigned)h, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWEventMask, &a);
  XStoreName(d, win, "zubx");
  XMapRaised(d, win);
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == MapNotify && ev.xmap.window == win) break;
  }
  return win;
}

static int cmd_keylog(double seconds, int hold) {
  Display* d = open_display();
  Window w = plain_window(d, KeyPressMask | FocusChangeMask, 10, 10, 200, 150);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  printf("ready 0x%lx\nkeys 0\n", (unsigned long)w);
  fflush(stdout);
  int keys = 0;
  double start = now_ms();
  int fd = ConnectionNumber(d);
  while (now_ms() - start < seconds * 1000) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == KeyPress) {
        printf("keys %d\n", ++keys); /* as they come: the log is read even if this is killed */
        fflush(stdout);
      }
    }
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    struct timeval tv = {0, hold ? 3000 : 50000};
    select(fd + 1, &fds, NULL, NULL, &tv);
    if (hold) {
      XSetInputFocus(d, w, RevertToParent, CurrentTime);
      XFlush(d);
    }
  }
  XCloseDisplay(d);
  return 0;
}

static int cmd_mapwindow(double seconds, int x, int y, int w, int h) {
  Display* d = open_display();
  Window win = plain_window(d, 0, x, y, w, h);
  XSync(d, False);
  printf("mapped 0x%lx\n", (unsigned long)win);
  fflush(stdout);
  sleep_ms(seconds * 1000);
  XCloseDisplay(d);
  return 0;
}

static int cmd_winpos(Window w) {
  Display* d = open_display();
  XWindowAttributes a;
  int x = 0, y = 0;
  Window child;
  if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
    die("no such window");
  printf("%d %d %d %d\n", x, y, a.width, a.height);
  XCloseDisplay(d);
  return 0;
}

static Window top_of(Display* d, Window w) {
  Window root = DefaultRootWindow(d);
  for (int depth = 0; depth < 64; ++depth) {
    Window r = 0, parent = 0, *children = NULL;
    unsigned n = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &n)) die("no such window");
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    w = parent;
  }
  return w;
}

/* Whether window A shows above window B (their holders on the root, in stacking order). */
static int cmd_above(Window a, Window b) {
  Display* d = open_display();
  a = top_of(d, a);
  b = top_of(d, b);
  Window r = 0, parent = 0, *children = NULL;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &r, &parent, &children, &n)) die("cannot list the windows");
  int ia = -1, ib = -1;
  for (unsigned i = 0; i < n; ++i) { /* bottom first */
    if (children[i] == a) ia = (int)i;
    if (children[i] == b) ib = (int)i;
  }
  if (children) XFree(children);
  XCloseDisplay(d);
  if (ia < 0 || ib < 0) die("no such window");
  printf(ia > ib ? "above\n" : "below\n");
  return ia > ib ? 0 : 1;
}

/* The window that holds ID on the root (a window manager's frame, or ID itself): "X Y W H". */
static int cmd_frame(Window w) {
  Display* d = open_display();
  w = top_of(d, w);
  XCloseDisplay(d);
  return cmd_winpos(w);
}

static int cmd_wmclose(Window w) {
  Display* d = open_display();
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}

static int cmd_transient(Window w) {
  Display* d = open_display();
  Window owner = 0;
  if (!XGetTransientForHint(d, w, &owner)) owner = 0;
  printf("0x%lx\n", (unsigned long)owner);
  XCloseDisplay(d);
  return 0;
}

static int cmd_host(int x, int y, int w, int h, double seconds, const char* shot, const char* out) {
  Display* d = open_display();
  int scr = DefaultScreen(d);
  Window root = RootWindow(d, scr);
  Visual* v = DefaultVisual(d, scr);
  const int sw = DisplayWidth(d, scr), sh = DisplayHeight(d, scr);
  XSetWindowAttributes a;
  memset(&a, 0, sizeof a);
  a.background_pixel = pixel_of(v, 0x808080);
  a.override_redirect = True; /* where it is asked to be, window manager or not */
  const int margin = 20;
  Window frame = XCreateWindow(d, root, x - margin, y - margin, (unsigned)(w + 2 * margin), (unsigned)(h + 2 * margin),
                               0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
  a.background_pixel = BlackPixel(d, scr);
  a.event_mask = StructureNotifyMask;
  Window child = XCreateWindow(d, frame, margin, margin, (unsigned)w, (unsigned)h, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWEventMask, &a);
  /* The picture the saver should start from inside the child, in screen coordinates of the child. */
  int onRoot = strcmp(shot, "root") == 0, small = strcmp(shot, "small") == 0;
  int used = strcmp(shot, "shot") == 0 || onRoot;
  if (strcmp(shot, "none") != 0) {
    Atom prop = XInternAtom(d, "_SCREENSAVER_SCREENSHOT", False);
    int pw = onRoot ? sw : small ? w / 2 : w, ph = onRoot ? sh : small ? h / 2 : h;
    Pixmap pm = XCreatePixmap(d, root, (unsigned)pw, (unsigned)ph, (unsigned)DefaultDepth(d, scr));
    GC gc = XCreateGC(d, pm, 0, NULL);
    for (int py = 0; py < ph; ++py)
      for (int px = 0; px < pw; ++px) {
        XSetForeground(d, gc, pixel_of(v, pattern(px, py, pw, ph)));
        XDrawPoint(d, pm, gc, px, py);
      }
    XFreeGC(d, gc);
    unsigned long id = (unsigned long)pm;
    XChangeProperty(d, onRoot ? root : child, prop, strcmp(shot, "cardinal") == 0 ? XA_CARDINAL : XA_PIXMAP, 32,
                    PropModeReplace, (unsigned char*)&id, 1);
  }
  XMapSubwindows(d, frame);
  XMapRaised(d, frame);
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == MapNotify && ev.xmap.window == child) break;
  }
  XSync(d, False);
  sleep_ms(100);
  Image im = {0, 0, NULL};
  if (!grab_screen(d, &im)) die("cannot read the screen");
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      int X = x + px, Y = y + py;
      if (X < 0 || Y < 0 || X >= im.w || Y >= im.h) continue;
      /* What the screen shows of that picture: the pattern as the display's depth keeps it. */
      uint32_t want = 0;
      if (used) want = onRoot ? pattern(X, Y, sw, sh) : pattern(px, py, w, h);
      im.px[Y * im.w + X] = shown_colour(v, want);
    }
  if (!write_ppm(out, &im)) die("cannot write the picture");
  printf("0x%lx\n", (unsigned long)child);
  fflush(stdout);
  sleep_ms(seconds * 1000);
  if (onRoot) XDeleteProperty(d, root, XInternAtom(d, "_SCREENSAVER_SCREENSHOT", False));
  XDestroyWindow(d, frame);
  XSync(d, False);
  printf("destroyed\n");
  fflush(stdout);
  XCloseDisplay(d);
  return 0;
}

static int cmd_resize(Window w, int width, int height) {
  Display* d = open_display();
  Window root = 0, parent = 0, *children = NULL;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) die("no such window");
  if (children) XFree(children);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) die("no such window");
  /* The frame around a stand-in window grows with it. */
  if (parent != root) XResizeWindow(d, parent, (unsigned)(width + 2 * a.x), (unsigned)(height + 2 * a.y));
  XResizeWindow(d, w, (unsigned)width, (unsigned)height);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}

/* ---- the lock's attackers ------------------------------------------------------------------- */

#define MAGENTA 0xFF00FFu

static volatile sig_atomic_t g_stop = 0;
static void on_stop(int sig) {
  (void)sig;
  g_stop = 1;
}

static int cmd_watch(const char* refPath, double ms) {
  signal(SIGINT, on_stop); /* stopped early, it still says what it saw */
  signal(SIGTERM, on_stop);
  Display* d = open_display();
  Image ref = {0, 0, NULL}, now = {0, 0, NULL};
  load_reference(d, refPath, &ref);
  long samples = 0, desktop = 0, magenta = 0;
  double start = now_ms(), badSince = -1, longest = 0, lastGood = start;
  while (!g_stop && now_ms() - start < ms) {
    if (!grab_screen(d, &now)) die("cannot read the screen");
    double t = now_ms();
    if (++samples == 1) {
      fprintf(stderr, "watching\n"); /* the first sample is in */
      fflush(stderr);
    }
    /* On a grid of every 8th pixel: the desktop shows where it matches the reference exactly. */
    long points = 0, same = 0, pink = 0;
    for (int y = 4; y < now.h; y += 8)
      for (int x = 4; x < now.w; x += 8) {
        uint32_t p = now.px[y * now.w + x];
        ++points;
        /* Grey, white and black in the reference (windows on the desktop) are left out: the
           saver's own dialog has those colours too. */
        uint32_t q = ref.w == now.w && ref.h == now.h ? ref.px[y * now.w + x] : 0;
        int grey = (q >> 16 & 0xFF) == (q >> 8 & 0xFF) && (q >> 8 & 0xFF) == (q & 0xFF);
        if (!grey && p == q) ++same;
        if (p == MAGENTA) ++pink;
      }
    int shows = 0;
    if (same * 100 > points) {
      ++desktop;
      shows = 1;
    }
    if (pink * 100 > points) {
      ++magenta;
      shows = 1;
    }
    /* A stretch lasts at most from the last good sample before it to the first good one after. */
    if (shows) {
      if (badSince < 0) badSince = lastGood;
    } else {
      if (badSince >= 0 && t - badSince > longest) longest = t - badSince;
      badSince = -1;
      lastGood = t;
    }
    sleep_ms(2);
  }
  if (badSince >= 0 && now_ms() - badSince > longest) longest = now_ms() - badSince;
  printf("samples %ld desktop %ld magenta %ld longest-ms %.1f\n", samples, desktop, magenta, longest);
  XCloseDisplay(d);
  return 0;
}

static int cmd_count(int argc, char** hex) {
  Display* d = open_display();
  Image now = {0, 0, NULL};
  if (!grab_screen(d, &now)) die("cannot read the screen");
  long n = 0;
  for (int k = 0; k < argc; ++k) {
    uint32_t c = (uint32_t)strtoul(hex[k], NULL, 16);
    for (int i = 0; i < now.w * now.h; ++i) n += now.px[i] == c;
  }
  printf("%ld\n", n);
  XCloseDisplay(d);
  return 0;
}

static int cmd_topwindow(void) {
  Display* d = open_display();
  Window root = DefaultRootWindow(d), r, p, *kids = NULL;
  unsigned n = 0;
  Window top = 0;
  if (XQueryTree(d, root, &r, &p, &kids, &n)) {
    for (unsigned i = n; i-- > 0;) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) {
        top = kids[i];
        break;
      }
    }
    if (kids) XFree(kids);
  }
  printf("0x%lx\n", (unsigned long)top);
  XCloseDisplay(d);
  return top ? 0 : 1;
}

static int ignore_error(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

static Window magenta_window(Display* d, int override) {
  int scr = DefaultScreen(d);
  XSetWindowAttributes a;
  memset(&a, 0, sizeof a);
  a.background_pixel = MAGENTA;
  a.override_redirect = override ? True : False;
  Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, (unsigned)DisplayWidth(d, scr),
                           (unsigned)DisplayHeight(d, scr), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel | CWOverrideRedirect, &a);
  XStoreName(d, w, "zubx attacker");
  if (!override) {
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom v[2] = {XInternAtom(d, "_NET_WM_STATE_ABOVE", False), XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False)};
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, (unsigned char*)v, 2);
  }
  XMapRaised(d, w);
  return w;
}

static int cmd_attack(const char* kind, double ms, Window target) {
  Display* d = open_display();
  XSetErrorHandler(ignore_error);
  Window root = DefaultRootWindow(d);
  Window mine = 0, holder = 0;
  if (!strcmp(kind, "override") || !strcmp(kind, "above")) mine = magenta_window(d, !strcmp(kind, "override"));
  if (!strcmp(kind, "reparent")) {
    XSetWindowAttributes a;
    memset(&a, 0, sizeof a);
    a.override_redirect = True;
    holder = XCreateWindow(d, root, 0, 0, 10, 10, 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect,
                           &a); /* never mapped */
  }
  long rounds = 0;
  double start = now_ms();
  while (now_ms() - start < ms) {
    ++rounds;
    if (mine) {
      XRaiseWindow(d, mine);
    } else if (!strcmp(kind, "unmap")) {
      XUnmapWindow(d, target);
    } else if (!strcmp(kind, "move")) {
      XMoveWindow(d, target, 200 + (int)(rounds % 7), 150);
    } else if (!strcmp(kind, "resize")) {
      XResizeWindow(d, target, 100 + (unsigned)(rounds % 7), 80);
    } else if (!strcmp(kind, "destroy")) {
      XDestroyWindow(d, target);
    } else if (!strcmp(kind, "reparent")) {
      XReparentWindow(d, target, holder, 0, 0);
    } else if (!strcmp(kind, "kill") || !strcmp(kind, "killtop")) {
      XKillClient(d, target);
    } else if (!strcmp(kind, "netclose")) {
      XEvent ev;
      memset(&ev, 0, sizeof ev);
      ev.xclient.type = ClientMessage;
      ev.xclient.window = target;
      ev.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = CurrentTime;
      ev.xclient.data.l[1] = 2; /* from a pager */
      XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    } else {
      die("unknown attack");
    }
    XSync(d, False);
    /* The window the attack is about may be a new one now: aim at the topmost again. */
    if (target && strcmp(kind, "kill") != 0) {
      Window r, p, *kids = NULL;
      unsigned n = 0;
      if (XQueryTree(d, root, &r, &p, &kids, &n) && n) {
        for (unsigned i = n; i-- > 0;) {
          XWindowAttributes a;
          if (kids[i] != holder && XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) {
            target = kids[i];
            break;
          }
        }
      }
      if (kids) XFree(kids);
    }
    sleep_ms(50);
  }
  printf("rounds %ld\n", rounds);
  XCloseDisplay(d);
  return 0;
}

static int cmd_killloop(double ms, double period, int slots) {
  Display* d = open_display();
  XSetErrorHandler(ignore_error);
  Window root = DefaultRootWindow(d);
  int scr = DefaultScreen(d);
  const unsigned long own = XAllocID(d) & ~0x1FFFFFUL;
  unsigned long bases[256];
  int nbases = 0;
  long kills = 0;
  double start = now_ms();
  while (now_ms() - start < ms) {
    Window r, p, *kids = NULL;
    unsigned n = 0;
    if (XQueryTree(d, root, &r, &p, &kids, &n)) {
      for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, kids[i], &a) || !a.override_redirect || a.x != 0 || a.y != 0 ||
            a.width != DisplayWidth(d, scr) || a.height != DisplayHeight(d, scr))
          continue;
        unsigned long base = kids[i] & ~0x1FFFFFUL;
        if (base == own) continue;
        XKillClient(d, kids[i]);
        ++kills;
        int known = 0;
        for (int k = 0; k < nbases; ++k) known |= bases[k] == base;
        if (!known && nbases < 256) bases[nbases++] = base;
      }
    }
    if (kids) XFree(kids);
    /* Whoever holds a slot of ours now, from its first resource on (Xlib's default GC is made
       inside XOpenDisplay). */
    for (int k = 0; slots && k < nbases; ++k)
      for (unsigned long id = 0; id < 3; ++id) XKillClient(d, bases[k] + id);
    XSync(d, False);
    sleep_ms(period);
  }
  printf("kills %ld slots %d\n", kills, nbases);
  XCloseDisplay(d);
  return 0;
}

static int cmd_grabloop(double ms, double period) {
  Display* d = open_display();
  Window root = DefaultRootWindow(d);
  long won = 0, keys = 0;
  int held = 0;
  double start = now_ms();
  while (now_ms() - start < ms) {
    if (!held && XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
      held = 1;
      ++won;
    }
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == KeyPress) ++keys;
    }
    sleep_ms(period);
  }
  if (held) XUngrabKeyboard(d, CurrentTime);
  printf("won %ld keys %ld\n", won, keys);
  fflush(stdout);
  XCloseDisplay(d);
  return 0;
}

static int cmd_fill(int free_, double seconds) {
  static Display* held[4096];
  int n = 0;
  while (n < 4096 && (held[n] = XOpenDisplay(NULL)) != NULL) ++n;
  for (int k = 0; k < free_ && n > 0; ++k) XCloseDisplay(held[--n]);
  printf("filled %d\n", n);
  fflush(stdout);
  sleep_ms(seconds * 1000);
  return 0;
}

static void send_key(Display* d, Window to, KeySym sym) {
  XKeyEvent k;
  memset(&k, 0, sizeof k);
  k.display = d;
  k.window = to;
  k.root = DefaultRootWindow(d);
  k.same_screen = True;
  k.keycode = XKeysymToKeycode(d, sym);
  k.time = CurrentTime;
  k.type = KeyPress;
  XSendEvent(d, to, True, KeyPressMask, (XEvent*)&k);
  k.type = KeyRelease;
  XSendEvent(d, to, True, KeyReleaseMask, (XEvent*)&k);
}

static int cmd_sendkeys(Window target, const char* text) {
  Display* d = open_display();
  XSetErrorHandler(ignore_error);
  Window targets[2] = {target, PointerWindow};
  for (int t = 0; t < 2; ++t) {
    send_key(d, targets[t], XK_Shift_L);
    for (const char* c = text; *c; ++c) send_key(d, targets[t], (KeySym)(unsigned char)*c);
    send_key(d, targets[t], XK_Return);
    XSync(d, False);
    sleep_ms(200);
  }
  XCloseDisplay(d);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "paint") == 0) {
    int flip = argc >= 4 && strcmp(argv[3], "flip") == 0;
    return cmd_paint(argv[2], argc >= 4 && !flip ? atoi(argv[3]) : 0, flip);
  }
  if (argc >= 7 && strcmp(argv[1], "shot") == 0)
    return cmd_shot(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
  if (argc >= 3 && strcmp(argv[1], "shot") == 0) return cmd_shot(argv[2], 0, 0, 0, 0);
  if (argc >= 3 && strcmp(argv[1], "diff") == 0) return cmd_diff(argv[2]);
  if (argc >= 4 && strcmp(argv[1], "firstchange") == 0) return cmd_firstchange(argv[2], atof(argv[3]));
  if (argc >= 9 && strcmp(argv[1], "walk") == 0) {
    g_stage.x0 = atoi(argv[5]);
    g_stage.y0 = atoi(argv[6]);
    g_stage.x1 = g_stage.x0 + atoi(argv[7]);
    g_stage.y1 = g_stage.y0 + atoi(argv[8]);
  }
  if (argc >= 5 && strcmp(argv[1], "walk") == 0) return cmd_walk(argv[2], atof(argv[3]), argv[4]);
  if (argc >= 6 && strcmp(argv[1], "walkat") == 0 && atoi(argv[2]) >= 1) {
    g_stage.scale = atoi(argv[2]);
    return cmd_walk(argv[3], atof(argv[4]), argv[5]);
  }
  if (argc >= 5 && strcmp(argv[1], "resize") == 0)
    return cmd_resize((Window)strtoul(argv[2], NULL, 0), atoi(argv[3]), atoi(argv[4]));
  if (argc >= 9 && strcmp(argv[1], "host") == 0)
    return cmd_host(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atof(argv[6]), argv[7], argv[8]);
  if (argc >= 4 && strcmp(argv[1], "mixed") == 0) return cmd_mixed(argv[2], atof(argv[3]));
  if (argc >= 3 && strcmp(argv[1], "grabkbd") == 0) return cmd_grabkbd(atof(argv[2]));
  if (argc >= 3 && strcmp(argv[1], "keylog") == 0)
    return cmd_keylog(atof(argv[2]), argc >= 4 && strcmp(argv[3], "hold") == 0);
  if (argc >= 4 && strcmp(argv[1], "watch") == 0) return cmd_watch(argv[2], atof(argv[3]));
  if (argc >= 2 && strcmp(argv[1], "topwindow") == 0) return cmd_topwindow();
  if (argc >= 3 && strcmp(argv[1], "count") == 0) return cmd_count(argc - 2, argv + 2);
  if (argc >= 4 && strcmp(argv[1], "attack") == 0)
    return cmd_attack(argv[2], atof(argv[3]), argc >= 5 ? (Window)strtoul(argv[4], NULL, 0) : 0);
  if (argc >= 4 && strcmp(argv[1], "killloop") == 0) return cmd_killloop(atof(argv[2]), atof(argv[3]), argc >= 5 && !strcmp(argv[4], "slots"));
  if (argc >= 4 && strcmp(argv[1], "grabloop") == 0) return cmd_grabloop(atof(argv[2]), atof(argv[3]));
  if (argc >= 4 && strcmp(argv[1], "fill") == 0) return cmd_fill(atoi(argv[2]), atof(argv[3]));
  if (argc >= 4 && strcmp(argv[1], "sendkeys") == 0) return cmd_sendkeys((Window)strtoul(argv[2], NULL, 0), argv[3]);
  if (argc >= 7 && strcmp(argv[1], "mapwindow") == 0)
    return cmd_mapwindow(atof(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
  if (argc >= 3 && strcmp(argv[1], "mapwindow") == 0) return cmd_mapwindow(atof(argv[2]), 10, 10, 200, 150);
  if (argc >= 3 && strcmp(argv[1], "winpos") == 0) return cmd_winpos((Window)strtoul(argv[2], NULL, 0));
  if (argc >= 4 && strcmp(argv[1], "above") == 0)
    return cmd_above((Window)strtoul(argv[2], NULL, 0), (Window)strtoul(argv[3], NULL, 0));
  if (argc >= 3 && strcmp(argv[1], "frame") == 0) return cmd_frame((Window)strtoul(argv[2], NULL, 0));
  if (argc >= 3 && strcmp(argv[1], "wmclose") == 0) return cmd_wmclose((Window)strtoul(argv[2], NULL, 0));
  if (argc >= 3 && strcmp(argv[1], "transient") == 0) return cmd_transient((Window)strtoul(argv[2], NULL, 0));
  fprintf(stderr, "usage: zubx "
                  "paint|shot|diff|firstchange|walk|walkat|mixed|grabkbd|keylog|watch|count|topwindow|attack|sendkeys|"
                  "mapwindow|winpos|above|frame|wmclose|transient|host|resize\n");
  return 2;
}
