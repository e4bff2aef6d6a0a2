/* zubwl: the Wayland side of the end-to-end tests, a client of the compositor's.
 *
 *   zubwl pointer                      a virtual pointer, driven by lines on stdin:
 *                                        move DX DY | abs X Y W H | click BUTTON(1-3)
 *                                        | press BUTTON | release BUTTON
 *                                      each answered "ok" once the compositor has it
 *   zubwl shot OUTPUT FILE.ppm         output number OUTPUT (0 first) as the compositor shows it
 *                                      ("-": on stdout)
 *   zubwl walk REF.ppm SECONDS RESDIR SCALE OUTPUT
 *                                      the bird walks over REF on that output, in SCALE x SCALE
 *                                      blocks (judged as tests/e2e/zubx.c judges it on X)
 *   zubwl keylog SECONDS               a window that asks for the focus and counts the keys it
 *                                      gets: "ready", then "focus" and "keys N" as they come
 *   zubwl paint SECONDS                a window full of a pattern, "shown" once it shows
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "zubpic.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

/* Drives or watches a Wayland compositor over a single connection, one command per run. The
   connection is made first and the globals below are filled from the registry, since each command
   works through them. Replies from the compositor arrive as callbacks that run only while events
   are dispatched, so a command sends a request and then dispatches until the callback has changed
   the shared state. Captures pass from the frame callbacks through g_cap into an Image, which is
   written out or judged. Windows are drawn from the configure callback, and stdout is flushed
   after each progress line so that a reader on a pipe sees it at once. */
static struct wl_display* g_display;
static struct wl_compositor* g_compositor;
static struct wl_shm* g_shm;
static struct wl_seat* g_seat;
static struct xdg_wm_base* g_wm;
static struct zwlr_screencopy_manager_v1* g_copy;
static struct zwlr_virtual_pointer_manager_v1* g_vpm;
static struct wl_output* g_outputs[8];
static int g_noutputs;

/* Status 2 keeps trouble with the setup apart from a walk that was judged and failed, which ends
   with 1. */
static void die(const char* what) {
  fprintf(stderr, "zubwl: %s\n", what);
  exit(2);
}

/* The version given to each bind limits which events may come, and the listeners below count on
   that. The first seat is kept. Outputs are stored in the order they are announced, which gives
   the numbers used by shot and walk, and those past the eighth are ignored. */
static void global(void* data, struct wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
  (void)data;
  if (!strcmp(iface, wl_compositor_interface.name))
    g_compositor = wl_registry_bind(r, name, &wl_compositor_interface, 4);
  else if (!strcmp(iface, wl_shm_interface.name))
    g_shm = wl_registry_bind(r, name, &wl_shm_interface, 1);
  else if (!strcmp(iface, wl_seat_interface.name) && !g_seat)
    g_seat = wl_registry_bind(r, name, &wl_seat_interface, 4);
  else if (!strcmp(iface, xdg_wm_base_interface.name))
    g_wm = wl_registry_bind(r, name, &xdg_wm_base_interface, 1);
  else if (!strcmp(iface, zwlr_screencopy_manager_v1_interface.name))
    g_copy = wl_registry_bind(r, name, &zwlr_screencopy_manager_v1_interface, 1);
  else if (!strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name))
    g_vpm = wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  else if (!strcmp(iface, wl_output_interface.name) && g_noutputs < 8)
    g_outputs[g_noutputs++] = wl_registry_bind(r, name, &wl_output_interface, version < 2 ? version : 2);
}
/* A removed output keeps its slot, so the numbers of the others don't shift. */
static void global_remove(void* data, struct wl_registry* r, uint32_t name) { (void)data, (void)r, (void)name; }
static const struct wl_registry_listener registry_listener = {global, global_remove};

static void connect_display(void) {
  g_display = wl_display_connect(NULL);
  if (!g_display) die("cannot connect to the compositor");
  struct wl_registry* r = wl_display_get_registry(g_display);
  wl_registry_add_listener(r, &registry_listener, NULL);
  /* The registry announces its globals in answer to the request above. The roundtrip dispatches
     them, so the g_ pointers are set on return, or still null for what the compositor lacks. */
  wl_display_roundtrip(g_display);
}

/* Makes a buffer whose pixels both sides see, four bytes each with no padding between rows: 320 x
   240 takes 307200 bytes with a stride of 1280. The caller gets the buffer and the mapping, and
   has to release both. */
static struct wl_buffer* shm_buffer(int w, int h, uint32_t format, uint32_t** pixels) {
  size_t bytes = (size_t)w * (size_t)h * 4;
  int fd = memfd_create("zubwl", MFD_CLOEXEC);
  /* A new memfd is empty. It needs its full size before the mapping is touched, or the first write
     would raise SIGBUS. */
  if (fd < 0 || ftruncate(fd, (off_t)bytes) != 0) die("no shared memory");
  void* p = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) die("cannot map shared memory");
  struct wl_shm_pool* pool = wl_shm_create_pool(g_shm, fd, (int32_t)bytes);
  struct wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, format);
  /* The buffer keeps the pool's memory alive, and the mapping outlasts the descriptor, so neither
     handle is needed any longer. */
  wl_shm_pool_destroy(pool);
  close(fd);
  *pixels = p;
  return b;
}

/* ---- the screen ----------------------------------------------------------------------------- */

typedef struct {
  /* The buffer and pixels are two views of the same memory, kept from one grab to the next while
     size and format stay the same. */
  struct wl_buffer* buffer;
  uint32_t* pixels;
  /* Both outcomes set done, so the wait needs one flag, and failed then tells them apart. */
  int w, h, invert, done, failed;
  uint32_t format;
} Capture;

static void cap_buffer(void* data, struct zwlr_screencopy_frame_v1* f, uint32_t format, uint32_t w, uint32_t h,
                       uint32_t stride) {
  Capture* c = data;
  /* Both formats hold the colour in the low 24 bits of a 32-bit pixel. The stride has to match
     what shm_buffer sets up, and lets grab find a row by width alone. */
  if (stride != w * 4 || (format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888)) die("odd format");
  if (!c->buffer || c->w != (int)w || c->h != (int)h || c->format != format) {
    if (c->buffer) {
      /* The old mapping's length comes from the old width and height, so this has to happen before
         they are overwritten below. */
      wl_buffer_destroy(c->buffer);
      munmap(c->pixels, (size_t)c->w * (size_t)c->h * 4);
    }
    c->buffer = shm_buffer((int)w, (int)h, format, &c->pixels);
    c->w = (int)w;
    c->h = (int)h;
    c->format = format;
  }
  /* The copy is asked for here because the size and format are first known with this event. The
     compositor then answers with ready or failed. */
  zwlr_screencopy_frame_v1_copy(f, c->buffer);
}
static void cap_flags(void* data, struct zwlr_screencopy_frame_v1* f, uint32_t flags) {
  (void)f;
  ((Capture*)data)->invert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
static void cap_ready(void* data, struct zwlr_screencopy_frame_v1* f, uint32_t a, uint32_t b, uint32_t c) {
  (void)f, (void)a, (void)b, (void)c;
  ((Capture*)data)->done = 1;
}
static void cap_failed(void* data, struct zwlr_screencopy_frame_v1* f) {
  (void)f;
  ((Capture*)data)->failed = ((Capture*)data)->done = 1;
}
static void cap_damage(void* d, struct zwlr_screencopy_frame_v1* f, uint32_t a, uint32_t b, uint32_t c, uint32_t e) {
  (void)d, (void)f, (void)a, (void)b, (void)c, (void)e;
}
static void cap_dmabuf(void* d, struct zwlr_screencopy_frame_v1* f, uint32_t a, uint32_t b, uint32_t c) {
  (void)d, (void)f, (void)a, (void)b, (void)c;
}
static void cap_buffer_done(void* d, struct zwlr_screencopy_frame_v1* f) { (void)d, (void)f; }
/* The manager is bound at version 1, whose frames send only the first four events. The last three
   entries fill the listener's later slots. */
static const struct zwlr_screencopy_frame_v1_listener cap_listener = {
    cap_buffer, cap_flags, cap_ready, cap_failed, cap_damage, cap_dmabuf, cap_buffer_done};

static Capture g_cap;

/* Copies one frame of an output into img and returns 1, or 0 if the compositor reports a failed
   copy. The img must start zeroed or come from an earlier grab, as its pixels are reused, or freed
   and replaced when the size changes. */
static int grab(int output, Image* img) {
  if (!g_copy || output >= g_noutputs) die("no screencopy, or no such output");
  /* Only the flags are reset. A done left over from the last frame would end the wait before this
     one had arrived. */
  g_cap.done = g_cap.failed = 0;
  /* The 0 leaves the mouse cursor out of the picture. */
  struct zwlr_screencopy_frame_v1* f = zwlr_screencopy_manager_v1_capture_output(g_copy, 0, g_outputs[output]);
  zwlr_screencopy_frame_v1_add_listener(f, &cap_listener, &g_cap);
  while (!g_cap.done)
    if (wl_display_dispatch(g_display) < 0) die("the compositor went away");
  zwlr_screencopy_frame_v1_destroy(f);
  if (g_cap.failed) return 0;
  if (img->w != g_cap.w || img->h != g_cap.h) {
    free(img->px);
    img->w = g_cap.w;
    img->h = g_cap.h;
    img->px = malloc(sizeof(uint32_t) * (size_t)img->w * (size_t)img->h);
  }
  for (int y = 0; y < img->h; ++y) {
    /* An inverted frame has its bottom row first, so with a height of 480, row 0 of the image is
       read from row 479. */
    const uint32_t* row = g_cap.pixels + (size_t)(g_cap.invert ? img->h - 1 - y : y) * (size_t)img->w;
    /* Dropping the top byte leaves pure colour to compare: 0xFF123456 becomes 0x123456. */
    for (int x = 0; x < img->w; ++x) img->px[(size_t)y * img->w + x] = row[x] & 0xFFFFFF;
  }
  return 1;
}

/* ---- the bird (judged as zubx judges it) --------------------------------------------------- */

static int cmd_walk(const char* refPath, double seconds, const char* resdir, int scale, int output) {
  Image ref = {0, 0, NULL}, scr = {0, 0, NULL};
  if (!read_ppm(refPath, &ref)) die("cannot read the reference picture");
  static Sprite sprites[kSprites];
  if (!load_sprites(resdir, sprites)) die("cannot read the bird's bitmaps");
  /* The bird's box starts on a block's edge. */
  Stage stage = whole_screen(scale);
  stage.aligned = 1;
  Walk w;
  walk_start(&w);
  double start = now_ms();
  /* There is no sleep here: the pace is set by how fast grabs and judging finish. Time is checked
     between frames, so the last one may end a little after the limit. */
  while (now_ms() - start < seconds * 1000) {
    if (!grab(output, &scr)) die("cannot read the screen");
    if (scr.w != ref.w || scr.h != ref.h) die("the output's size is not the reference's");
    /* With ZUBWL_UNFIT set to a path, the screen is saved there when the frame is judged negative
       while the unfit count stands at 1. */
    if (walk_frame(&w, &stage, sprites, &ref, &scr, now_ms() - start, "zubwl") < 0 && w.unfit == 1 &&
        getenv("ZUBWL_UNFIT"))
      write_ppm(getenv("ZUBWL_UNFIT"), &scr);
  }
  printf("frames=%d with-bird=%d fits=%d unfit=%d steps=%d moving=%d wraps=%d rate=%.1f/s last-fits=%d\n", w.frames,
         w.seen, w.fits, w.unfit, w.steps, w.moving, w.wraps, walk_rate(&w), w.lastFit);
  return walk_ok(&w) ? 0 : 1;
}

/* ---- the pointer ---------------------------------------------------------------------------- */

static int cmd_pointer(void) {
  if (!g_vpm) die("the compositor has no virtual pointer");
  struct zwlr_virtual_pointer_v1* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_vpm, g_seat);
  /* By the time "ready" is printed, the compositor has handled the creation of the pointer. */
  wl_display_roundtrip(g_display);
  printf("ready\n");
  fflush(stdout);
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    double dx, dy;
    unsigned x, y, w, h;
    int b;
    uint32_t t = (uint32_t)now_ms();
    if (sscanf(line, "move %lf %lf", &dx, &dy) == 2) {
      /* Wayland's fixed-point numbers have 8 bits of fraction, so a move of 1.5 is sent as 384. */
      zwlr_virtual_pointer_v1_motion(p, t, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    } else if (sscanf(line, "abs %u %u %u %u", &x, &y, &w, &h) == 4) {
      /* The position is a share of the given extent: "abs 50 50 100 100" is the middle, whatever
         the real size. */
      zwlr_virtual_pointer_v1_motion_absolute(p, t, x, y, w, h);
    } else if (sscanf(line, "click %d", &b) == 1) {
      uint32_t code = b == 1 ? BTN_LEFT : b == 2 ? BTN_MIDDLE : BTN_RIGHT;
      zwlr_virtual_pointer_v1_button(p, t, code, WL_POINTER_BUTTON_STATE_PRESSED);
      /* The press gets a frame of its own, so that press and release arrive as two separate
         events. The release is closed by the shared frame below. */
      zwlr_virtual_pointer_v1_frame(p);
      zwlr_virtual_pointer_v1_button(p, t + 1, code, WL_POINTER_BUTTON_STATE_RELEASED);
    } else if (sscanf(line, "press %d", &b) == 1 || sscanf(line, "release %d", &b) == 1) {
      uint32_t code = b == 1 ? BTN_LEFT : b == 2 ? BTN_MIDDLE : BTN_RIGHT;
      /* Only "press" or "release" can have matched, so the first letter is enough to tell them
         apart. */
      zwlr_virtual_pointer_v1_button(p, t, code,
                                     line[0] == 'p' ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
      /* A line that matches no command gets no answer, so a driver waiting for "ok" after it would
         keep waiting. */
      continue;
    }
    /* The frame marks the end of a group of pointer events. The roundtrip after it is what makes
       "ok" mean that the compositor has handled them. */
    zwlr_virtual_pointer_v1_frame(p);
    wl_display_roundtrip(g_display);
    printf("ok\n");
    fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(p);
  /* Requests are only queued until flushed; this makes sure the destroy is sent before the program
     exits. */
  wl_display_roundtrip(g_display);
  return 0;
}

/* ---- windows -------------------------------------------------------------------------------- */

static struct wl_surface* g_surface;
static struct xdg_surface* g_xsurface;
static struct xdg_toplevel* g_toplevel;
/* The size is what the window takes when the compositor leaves the choice to it. */
static int g_width = 320, g_height = 240, g_configured, g_pattern, g_shown, g_keys;

static void wm_ping(void* d, struct xdg_wm_base* wm, uint32_t serial) {
  (void)d;
  /* A client that leaves pings unanswered may be treated as hung. */
  xdg_wm_base_pong(wm, serial);
}
static const struct xdg_wm_base_listener wm_listener = {wm_ping};

/* Makes a new buffer at the current size, fills it and attaches it. Nothing shows until the caller
   commits the surface. */
static void draw(void) {
  uint32_t* px;
  struct wl_buffer* b = shm_buffer(g_width, g_height, WL_SHM_FORMAT_XRGB8888, &px);
  for (int y = 0; y < g_height; ++y)
    for (int x = 0; x < g_width; ++x) {
      /* The plain window is light grey. In the pattern red grows from left to right, green from
         top to bottom, and blue alternates between 16-pixel squares. At 320 wide, pixel (16, 0)
         has red 16 * 255 / 319 = 12 and lies in an odd square, giving 0x0C00B0. The size checks
         avoid dividing by zero when a side is one pixel. */
      uint32_t c = 0xE0E0E0;
      if (g_pattern)
        c = (uint32_t)(x * 255 / (g_width > 1 ? g_width - 1 : 1)) << 16 |
            (uint32_t)(y * 255 / (g_height > 1 ? g_height - 1 : 1)) << 8 | ((((x / 16) + (y / 16)) & 1) ? 0xB0 : 0x40);
      px[(size_t)y * g_width + x] = c;
    }
  wl_surface_attach(g_surface, b, 0, 0);
  wl_surface_damage(g_surface, 0, 0, g_width, g_height);
}
/* Every configure asks for a frame callback, but only the first to arrive prints the line. A
   callback fires once, so it is destroyed here. */
static void frame_done(void* d, struct wl_callback* cb, uint32_t t) {
  (void)d, (void)t;
  wl_callback_destroy(cb);
  if (!g_shown) {
    g_shown = 1;
    printf(g_pattern ? "shown\n" : "ready\n");
    fflush(stdout);
  }
}
static const struct wl_callback_listener frame_listener = {frame_done};
static void xs_configure(void* d, struct xdg_surface* s, uint32_t serial) {
  (void)d;
  /* The acknowledgement has to come before the commit that answers this configure. The toplevel's
     own configure comes earlier in the sequence, so draw already sees the new size. */
  xdg_surface_ack_configure(s, serial);
  draw();
  /* The frame request belongs to the next commit, so it has to be made before it. */
  struct wl_callback* cb = wl_surface_frame(g_surface);
  wl_callback_add_listener(cb, &frame_listener, NULL);
  wl_surface_commit(g_surface);
  g_configured = 1;
}
static const struct xdg_surface_listener xs_listener = {xs_configure};
static void tl_configure(void* d, struct xdg_toplevel* t, int32_t w, int32_t h, struct wl_array* states) {
  (void)d, (void)t, (void)states;
  /* Zero means that the client may choose, so the size in use stays. */
  if (w > 0) g_width = w;
  if (h > 0) g_height = h;
}
/* A request to close is ignored: the window stays until its time is up. */
static void tl_close(void* d, struct xdg_toplevel* t) { (void)d, (void)t; }
/* With the shell bound at version 1, a toplevel sends only configure and close, so the last two
   entries are not called. */
static const struct xdg_toplevel_listener tl_listener = {tl_configure, tl_close, NULL, NULL};

static void kb_keymap(void* d, struct wl_keyboard* k, uint32_t f, int32_t fd, uint32_t s) {
  (void)d, (void)k, (void)f, (void)s;
  /* The descriptor belongs to the client once received, and would leak if left open. Keys are
     counted without being decoded, so the keymap isn't read. */
  close(fd);
}
static void kb_enter(void* d, struct wl_keyboard* k, uint32_t s, struct wl_surface* sf, struct wl_array* a) {
  (void)d, (void)k, (void)s, (void)sf, (void)a;
  printf("focus\n");
  fflush(stdout);
}
static void kb_leave(void* d, struct wl_keyboard* k, uint32_t s, struct wl_surface* sf) { (void)d, (void)k, (void)s, (void)sf; }
static void kb_key(void* d, struct wl_keyboard* k, uint32_t s, uint32_t t, uint32_t key, uint32_t state) {
  (void)d, (void)k, (void)s, (void)t, (void)key;
  /* Releases are not counted, so pressing and letting go of one key adds 1. The count carries on
     if the keyboard is replaced. */
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
    printf("keys %d\n", ++g_keys);
    fflush(stdout);
  }
}
static void kb_mods(void* d, struct wl_keyboard* k, uint32_t s, uint32_t a, uint32_t b, uint32_t c, uint32_t e) {
  (void)d, (void)k, (void)s, (void)a, (void)b, (void)c, (void)e;
}
static void kb_repeat(void* d, struct wl_keyboard* k, int32_t r, int32_t del) { (void)d, (void)k, (void)r, (void)del; }
static const struct wl_keyboard_listener kb_listener = {kb_keymap, kb_enter, kb_leave, kb_key, kb_mods, kb_repeat};

/* A keyboard exists only while some client's virtual one does (wtype's): taken as it comes. */
static struct wl_keyboard* g_keyboard;
/* A keyboard may be requested only while the seat has the capability. The null checks keep
   repeated events from taking a second one, and dropping it when the capability goes lets the next
   be taken afresh. */
static void seat_caps(void* d, struct wl_seat* seat, uint32_t caps) {
  (void)d;
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !g_keyboard) {
    g_keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(g_keyboard, &kb_listener, NULL);
  } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && g_keyboard) {
    wl_keyboard_destroy(g_keyboard);
    g_keyboard = NULL;
  }
}
static void seat_name(void* d, struct wl_seat* s, const char* n) { (void)d, (void)s, (void)n; }
static const struct wl_seat_listener seat_listener = {seat_caps, seat_name};

static int cmd_window(double seconds, int pattern) {
  if (!g_wm) die("no xdg_wm_base");
  g_pattern = pattern;
  xdg_wm_base_add_listener(g_wm, &wm_listener, NULL);
  /* Painting has no use for keys, so it leaves the seat without a listener and takes no keyboard. */
  if (!pattern && g_seat) wl_seat_add_listener(g_seat, &seat_listener, NULL);
  g_surface = wl_compositor_create_surface(g_compositor);
  g_xsurface = xdg_wm_base_get_xdg_surface(g_wm, g_surface);
  xdg_surface_add_listener(g_xsurface, &xs_listener, NULL);
  g_toplevel = xdg_surface_get_toplevel(g_xsurface);
  xdg_toplevel_add_listener(g_toplevel, &tl_listener, NULL);
  xdg_toplevel_set_title(g_toplevel, pattern ? "zubwl paint" : "zubwl keylog");
  /* This first commit has no buffer, as xdg-shell demands: it asks for the initial configure, and
     xs_configure does the drawing. */
  wl_surface_commit(g_surface);
  double start = now_ms();
  while (now_ms() - start < seconds * 1000) {
    /* poll sends nothing by itself, so requests still queued, such as a pong or a commit, have to
       be pushed out before waiting. */
    wl_display_flush(g_display);
    struct pollfd p = {wl_display_get_fd(g_display), POLLIN, 0};
    /* The 50 ms limit brings the loop back to its time check when no events come. A lost
       connection ends the loop early, still with status 0. */
    if (poll(&p, 1, 50) > 0 && wl_display_dispatch(g_display) < 0) break;
    wl_display_dispatch_pending(g_display);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) die("usage: zubwl pointer|shot|walk|keylog|paint ...");
  connect_display();
  /* A second roundtrip lets the compositor handle the binds made during the first, and dispatches
     what the new objects sent in return. */
  wl_display_roundtrip(g_display);
  if (!strcmp(argv[1], "pointer")) return cmd_pointer();
  if (!strcmp(argv[1], "shot") && argc >= 4) {
    Image img = {0, 0, NULL};
    if (!grab(atoi(argv[2]), &img)) die("the copy failed");
    return write_ppm(argv[3], &img) ? 0 : 2;
  }
  if (!strcmp(argv[1], "walk") && argc >= 7) return cmd_walk(argv[2], atof(argv[3]), argv[4], atoi(argv[5]), atoi(argv[6]));
  if (!strcmp(argv[1], "keylog") && argc >= 3) return cmd_window(atof(argv[2]), 0);
  if (!strcmp(argv[1], "paint") && argc >= 3) return cmd_window(atof(argv[2]), 1);
  die("usage: zubwl pointer|shot|walk|keylog|paint ...");
  return 2;
}
