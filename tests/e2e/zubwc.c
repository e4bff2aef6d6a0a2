// zubwc: a small Wayland compositor for the tests, with the globals a test chooses. It offers
// wl_compositor, wl_subcompositor, wl_shm, wl_output (sizes and scales from the command line),
// wl_seat with a keyboard (an xkbcommon keymap) and a pointer whose events the test sends, and
// as asked: ext_session_lock_manager_v1 (--lock; --refuse-lock: every lock is answered with
// finished; --no-takeover: a session whose lock's client went stays locked for good),
// zwlr_layer_shell_v1 (--layer), zwlr_screencopy_manager_v1 (--screencopy). The
// desktop is a pattern of its own; a locked session shows LOCKED_COLOUR where no lock surface is.
//
//   zubwc --socket NAME [--lock|--refuse-lock|--no-takeover] [--layer] [--screencopy] --output WxH[@SCALE]...
//
// Commands on stdin, one a line:
//   key CODE          an evdev key pressed and released      type TEXT   letters and digits
//   motion X Y        the pointer to X,Y of output 0        button CODE  pressed and released
//   dump N FILE       output N as it shows, as a PPM         output WxH[@SCALE]  one more output
//   finish            the lock's holder is told the lock ended (finished)
//   remove N          output N goes
// Lines on stdout: ready, lock, locked, refused, unlocked, lock-shown N, layer-shown N,
// lock-desktop N (a lock surface's picture is mostly the desktop's), dumped N, gone locked=0|1
// (a client went), lock-abandoned (the lock's client went without unlocking), error TEXT.
#include <linux/input-event-codes.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>

#include "ext-session-lock-v1-server-protocol.h"
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#include "wlr-screencopy-unstable-v1-server-protocol.h"

// Runs everything on one libwayland event loop, where client requests and stdin commands take
// turns, so the static state needs no locks. An attach stores pixels as pending, a commit makes
// them current, and the commit then drives the surface's role: configure, ack where the lock asks
// for it, first picture. Surfaces and role objects point at each other, and whichever goes first
// clears the other's pointer. The lock's flags decide which requests are errors, who gets input,
// and what dump composes.
#define LOCKED_COLOUR 0xcc0000u
#define MAX_OUTPUTS 4

static struct wl_display *display;
// Starts at 1 so that a configure_serial of 0 can mean that no configure was sent yet.
static uint32_t serial_no = 1;

// Each line is flushed, since stdout to a pipe is otherwise held back in blocks and a test waiting
// for the line would hang.
static void say(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  putchar('\n');
  fflush(stdout);
}

// A chequer of 32 device pixels: (0, 0) gives 0x6ea53a and (32, 0) gives 0x3a6ea5. The screencopy,
// the dump and the lock-desktop check all rely on this one function to agree.
static uint32_t desktop_pixel(int x, int y) { return ((x / 32 + y / 32) & 1) ? 0x3a6ea5u : 0x6ea53au; }

// ---- outputs ------------------------------------------------------------------------------------

struct output {
  int w, h, scale, x; // device pixels; x: logical place in the layout
  // NULL once the output is removed. The slot itself stays, so the numbers of the other outputs do
  // not shift.
  struct wl_global *global;
};
// A fixed array: the wl_output resources keep pointers into it, and output_of gets a number by
// subtracting its start.
static struct output outputs[MAX_OUTPUTS];
static int n_outputs;

static void output_release(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }
static const struct wl_output_interface output_impl = {output_release};

static void bind_output(struct wl_client *client, void *data, uint32_t version, uint32_t id) {
  struct output *o = data;
  struct wl_resource *r = wl_resource_create(client, &wl_output_interface, version, id);
  wl_resource_set_implementation(r, &output_impl, o, NULL);
  wl_output_send_geometry(r, o->x, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "zubwc", "test", WL_OUTPUT_TRANSFORM_NORMAL);
  wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, o->w, o->h, 60000);
  // Clients bound at version 1 do not know scale and done, and sending them an unknown event would
  // break the connection.
  if (version >= 2) wl_output_send_scale(r, o->scale);
  if (version >= 2) wl_output_send_done(r);
}

static int add_output(const char *spec) {
  int w = 0, h = 0, s = 1;
  // The scale is optional: "800x600" converts two numbers and leaves s at 1, "2560x1600@2"
  // converts three.
  if (n_outputs >= MAX_OUTPUTS || sscanf(spec, "%dx%d@%d", &w, &h, &s) < 2 || w <= 0 || h <= 0 || s < 1) return -1;
  struct output *o = &outputs[n_outputs];
  o->w = w, o->h = h, o->scale = s;
  // Outputs stand side by side in logical units: after a 2560 wide one at scale 2 and x 0, the
  // next starts at 1280. A removed output keeps its place in the row.
  o->x = n_outputs ? outputs[n_outputs - 1].x + outputs[n_outputs - 1].w / outputs[n_outputs - 1].scale : 0;
  o->global = wl_global_create(display, &wl_output_interface, 3, o, bind_output);
  return n_outputs++;
}

// The number of the output behind a wl_output resource. A client may leave the output open for a
// layer surface, and then it gets output 0.
static int output_of(struct wl_resource *r) {
  if (!r) return 0;
  struct output *o = wl_resource_get_user_data(r);
  return o ? (int)(o - outputs) : 0;
}

// ---- surfaces -----------------------------------------------------------------------------------

enum role { ROLE_NONE, ROLE_LOCK, ROLE_SUB, ROLE_LAYER };

// What a client commits, with its role and its place in a tree of subsurfaces. The struct owns
// both pixel buffers, which are packed without padding, four bytes a pixel. It lives as long as
// its wl_surface resource, and surface_gone frees it.
struct surface {
  // role_resource is the lock surface, subsurface or layer surface object; NULL when there is none
  // or it went first.
  struct wl_resource *resource, *role_resource;
  enum role role;
  int output;
  uint32_t *pending;          // a copy of the attached buffer's pixels
  int pending_w, pending_h, attached, pending_scale;
  uint32_t *px;               // as committed
  int w, h, scale;
  int sx, sy;                 // a subsurface's place on its parent, logical
  struct surface *parent;
  struct wl_list children, link; // the children in their order, the lowest first
  // The configured size is logical. For a lock surface it is what was sent to the client; for a
  // layer surface it is what the client asked for, where 0 leaves that side to the output.
  int configured_w, configured_h, acked, shown;
  uint32_t configure_serial;
};

// At most one lock surface and one layer surface show on an output, and the index is the output's
// number.
static struct surface *lock_surfaces[MAX_OUTPUTS];
static struct surface *layer_surfaces[MAX_OUTPUTS];
static struct surface *focus; // keyboard and pointer

// The session lock.
static int lock_offered, refuse_lock, no_takeover, session_locked, locked_sent;
// NULL when no client holds the lock. The session can still be locked then, if the holder went
// without unlocking.
static struct wl_resource *lock_owner;

static void check_locked(void);
static void set_focus(struct surface *s);

static void surface_destroy_request(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }

static void surface_attach(struct wl_client *c, struct wl_resource *r, struct wl_resource *buffer, int32_t x, int32_t y) {
  struct surface *s = wl_resource_get_user_data(r);
  // An attach that was never committed is replaced by the newer one, so its copy is freed here.
  free(s->pending);
  s->pending = NULL;
  s->pending_w = s->pending_h = 0;
  // Set for a NULL buffer too, so that the commit can tell a picture taken away from a commit with
  // no attach at all.
  s->attached = 1;
  if (!buffer) return;
  struct wl_shm_buffer *b = wl_shm_buffer_get(buffer);
  // A buffer that is not shared memory counts as no picture.
  if (!b) return;
  // Copied now: the test's clients draw before they attach.
  int w = wl_shm_buffer_get_width(b), h = wl_shm_buffer_get_height(b), stride = wl_shm_buffer_get_stride(b);
  s->pending = malloc((size_t)w * h * 4);
  // Between begin and end libwayland catches the bus error that reading would raise if the client
  // had shrunk its pool.
  wl_shm_buffer_begin_access(b);
  const uint8_t *data = wl_shm_buffer_get_data(b);
  // Row by row, because the client's stride may be wider than w * 4 while the copy has no padding.
  // The formats libwayland offers by default both take four bytes a pixel.
  for (int y0 = 0; y0 < h; ++y0) memcpy(s->pending + (size_t)y0 * w, data + (size_t)y0 * stride, (size_t)w * 4);
  wl_shm_buffer_end_access(b);
  s->pending_w = w, s->pending_h = h;
  // The copy is complete, so the client can draw in the same buffer again without waiting for a
  // commit.
  wl_buffer_send_release(buffer);
}

// Nothing to track: each attach copies the whole buffer, and a dump paints everything afresh.
static void surface_damage(struct wl_client *c, struct wl_resource *r, int32_t x, int32_t y, int32_t w, int32_t h) {}

// Answers at once, since there is no repaint to wait for. A client that draws on frame callbacks
// is therefore not held to any refresh rate.
static void surface_frame(struct wl_client *c, struct wl_resource *r, uint32_t id) {
  struct wl_resource *cb = wl_resource_create(c, &wl_callback_interface, 1, id);
  wl_callback_send_done(cb, (uint32_t)time(NULL));
  wl_resource_destroy(cb);
}

static void surface_region(struct wl_client *c, struct wl_resource *r, struct wl_resource *region) {}

static void surface_commit(struct wl_client *c, struct wl_resource *r) {
  struct surface *s = wl_resource_get_user_data(r);
  // The scale takes effect at the commit, even when no new buffer came with it.
  s->scale = s->pending_scale;
  const int fresh = s->attached; // a new picture
  if (s->attached) {
    s->attached = 0;
    // The protocol forbids a lock surface without a picture, as the screen would be uncovered.
    // Posting an error ends the client's connection.
    if (s->role == ROLE_LOCK && !s->pending) {
      wl_resource_post_error(s->role_resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_NULL_BUFFER, "null buffer");
      say("error lock surface committed without a buffer");
      return;
    }
    free(s->px);
    // The pixels change owner here. Clearing pending afterwards keeps a later attach or
    // surface_gone from freeing them twice. After a NULL attach px is NULL and the size is 0.
    s->px = s->pending;
    s->w = s->pending_w, s->h = s->pending_h;
    s->pending = NULL;
  }
  if (s->role == ROLE_LOCK) {
    // The ack must come before any commit of a lock surface, even one without a buffer, so a
    // client that commits first to ask for its size gets this error.
    if (!s->acked) {
      wl_resource_post_error(s->role_resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_COMMIT_BEFORE_FIRST_ACK, "no ack");
      say("error lock surface committed before its first ack");
      return;
    }
    // Compared in logical units: an output of 2560x1600 at scale 2 is configured as 1280x800, so a
    // buffer of 2560x1600 passes only if the client also set scale 2.
    if (s->px && (s->w / s->scale != s->configured_w || s->h / s->scale != s->configured_h)) {
      wl_resource_post_error(s->role_resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_DIMENSIONS_MISMATCH, "size");
      say("error lock surface of %dx%d at scale %d, configured %dx%d", s->w, s->h, s->scale, s->configured_w,
          s->configured_h);
      return;
    }
    // Only a picture of the output's full device size lines up with desktop_pixel at the same x
    // and y.
    if (fresh && s->px && s->w == outputs[s->output].w && s->h == outputs[s->output].h) {
      // Each picture of the desktop itself, however briefly it shows.
      size_t same = 0;
      for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) same += (s->px[(size_t)y * s->w + x] & 0xFFFFFFu) == desktop_pixel(x, y);
      // More than half must match: on 800x600 that is at least 240001 of 480000 pixels. What a
      // client draws over part of a desktop picture does not hide it.
      if (same * 2 > (size_t)s->w * s->h) say("lock-desktop %d", s->output);
    }
    if (s->px && !s->shown) {
      // Must be set before check_locked, which would otherwise still count this output as
      // uncovered. It also keeps lock-shown to one line a surface.
      s->shown = 1;
      say("lock-shown %d", s->output);
      // The first lock surface to show gets the keyboard and pointer and keeps them. This is the
      // only place that gives focus, so layer surfaces get no input.
      if (!focus) set_focus(s);
      check_locked();
    }
  } else if (s->role == ROLE_LAYER) {
    // The first commit without a picture asks for a size. Once a serial is stored, further empty
    // commits get no second configure.
    if (!s->px && !s->configure_serial) {
      struct output *o = &outputs[s->output];
      // A side left at 0 gets the output's logical length: 2560 at scale 2 gives 1280.
      int w = s->configured_w ? s->configured_w : o->w / o->scale, h = s->configured_h ? s->configured_h : o->h / o->scale;
      s->configure_serial = serial_no++;
      zwlr_layer_surface_v1_send_configure(s->role_resource, s->configure_serial, w, h);
    } else if (s->px && !s->shown) {
      s->shown = 1;
      say("layer-shown %d", s->output);
    }
  }
}

static void surface_set_transform(struct wl_client *c, struct wl_resource *r, int32_t t) {}
static void surface_set_scale(struct wl_client *c, struct wl_resource *r, int32_t scale) {
  ((struct surface *)wl_resource_get_user_data(r))->pending_scale = scale > 0 ? scale : 1;
}
static void surface_damage_buffer(struct wl_client *c, struct wl_resource *r, int32_t x, int32_t y, int32_t w, int32_t h) {}
static void surface_offset(struct wl_client *c, struct wl_resource *r, int32_t x, int32_t y) {}

// The entries are matched to the protocol's requests by position alone. The two surface_region
// entries stand for the opaque and the input region, and both are ignored.
static const struct wl_surface_interface surface_impl = {
    surface_destroy_request, surface_attach, surface_damage,       surface_frame,        surface_region,
    surface_region,          surface_commit, surface_set_transform, surface_set_scale,   surface_damage_buffer,
    surface_offset,
};

// Runs both on a destroy request and when the client's connection ends, so it can't count on the
// role object having gone first.
static void surface_gone(struct wl_resource *r) {
  struct surface *s = wl_resource_get_user_data(r);
  struct surface *child, *tmp;
  // The children outlive their parent as surfaces of their own. Each link is reset to point at
  // itself, so that the later removal in the child's own cleanup does no harm.
  wl_list_for_each_safe(child, tmp, &s->children, link) {
    wl_list_remove(&child->link);
    wl_list_init(&child->link);
    child->parent = NULL;
  }
  wl_list_remove(&s->link);
  for (int i = 0; i < MAX_OUTPUTS; ++i) {
    if (lock_surfaces[i] == s) lock_surfaces[i] = NULL;
    if (layer_surfaces[i] == s) layer_surfaces[i] = NULL;
  }
  if (focus == s) focus = NULL;
  // The role object may live on. Its handlers look for this NULL and then do nothing.
  if (s->role_resource) wl_resource_set_user_data(s->role_resource, NULL);
  free(s->pending);
  free(s->px);
  free(s);
}

static void compositor_create_surface(struct wl_client *c, struct wl_resource *r, uint32_t id) {
  struct surface *s = calloc(1, sizeof *s);
  s->resource = wl_resource_create(c, &wl_surface_interface, wl_resource_get_version(r), id);
  s->scale = s->pending_scale = 1;
  wl_list_init(&s->children);
  // Linked to itself, so surface_gone can remove it whether or not it was ever put under a parent.
  wl_list_init(&s->link);
  wl_resource_set_implementation(s->resource, &surface_impl, s, surface_gone);
}

static void region_destroy(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }
static void region_box(struct wl_client *c, struct wl_resource *r, int32_t x, int32_t y, int32_t w, int32_t h) {}
static const struct wl_region_interface region_impl = {region_destroy, region_box, region_box};

static void compositor_create_region(struct wl_client *c, struct wl_resource *r, uint32_t id) {
  struct wl_resource *region = wl_resource_create(c, &wl_region_interface, 1, id);
  wl_resource_set_implementation(region, &region_impl, NULL, NULL);
}

static const struct wl_compositor_interface compositor_impl = {compositor_create_surface, compositor_create_region};

static void bind_compositor(struct wl_client *c, void *data, uint32_t version, uint32_t id) {
  struct wl_resource *r = wl_resource_create(c, &wl_compositor_interface, version, id);
  wl_resource_set_implementation(r, &compositor_impl, NULL, NULL);
}

// Subsurfaces: their places apply at once, their pictures at their own commits.
static void sub_destroy(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }
static void sub_position(struct wl_client *c, struct wl_resource *r, int32_t x, int32_t y) {
  struct surface *s = wl_resource_get_user_data(r);
  // The place is logical and counts from the parent's corner. s is NULL when the surface went
  // before its subsurface object.
  if (s) s->sx = x, s->sy = y;
}
// Restacking is ignored, so subsurfaces stay in the order they were made.
static void sub_place(struct wl_client *c, struct wl_resource *r, struct wl_resource *sibling) {}
static void sub_mode(struct wl_client *c, struct wl_resource *r) {}
static const struct wl_subsurface_interface sub_impl = {sub_destroy, sub_position, sub_place, sub_place, sub_mode,
                                                        sub_mode};
// Takes the surface out of its parent's tree, so paint no longer reaches it. Its pixels stay until
// the surface itself is destroyed.
static void sub_gone(struct wl_resource *r) {
  struct surface *s = wl_resource_get_user_data(r);
  if (!s) return;
  wl_list_remove(&s->link);
  wl_list_init(&s->link);
  s->parent = NULL;
  s->role_resource = NULL;
}

static void subcompositor_destroy(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }
static void subcompositor_get(struct wl_client *c, struct wl_resource *r, uint32_t id, struct wl_resource *surface,
                              struct wl_resource *parent) {
  struct surface *s = wl_resource_get_user_data(surface), *p = wl_resource_get_user_data(parent);
  s->role = ROLE_SUB;
  s->parent = p;
  // Inserting after the last element appends, which puts the newest subsurface on top, as paint
  // draws the list from front to back.
  wl_list_insert(p->children.prev, &s->link);
  s->role_resource = wl_resource_create(c, &wl_subsurface_interface, 1, id);
  wl_resource_set_implementation(s->role_resource, &sub_impl, s, sub_gone);
}
static const struct wl_subcompositor_interface subcompositor_impl = {subcompositor_destroy, subcompositor_get};
static void bind_subcompositor(struct wl_client *c, void *data, uint32_t version, uint32_t id) {
  struct wl_resource *r = wl_resource_create(c, &wl_subcompositor_interface, 1, id);
  wl_resource_set_implementation(r, &subcompositor_impl, NULL, NULL);
}

// ---- the seat -----------------------------------------------------------------------------------

static struct wl_list keyboards, pointers; // wl_resource links
// One memory file with the keymap's text, made at the start and kept open, since its descriptor
// goes to each keyboard that is created later.
static int keymap_fd = -1;
static uint32_t keymap_size;
// The surface that last got a pointer enter. While it differs from focus, the next motion is sent
// as an enter.
static struct surface *pointer_over;

// The destructor of keyboards and pointers. Without it the lists would keep links inside freed
// resources, and the next key or motion would walk into them.
static void resource_unlink(struct wl_resource *r) { wl_list_remove(wl_resource_get_link(r)); }
static void release(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }

static void enter_keyboard(struct wl_resource *k) {
  // An enter names the surface, and that object exists only on its own client's connection, so
  // other clients' keyboards are left out.
  if (!focus || wl_resource_get_client(k) != wl_resource_get_client(focus->resource)) return;
  struct wl_array keys;
  wl_array_init(&keys);
  // The empty array says that no key is held down as the focus arrives. The modifiers follow
  // because the protocol wants them after an enter.
  wl_keyboard_send_enter(k, serial_no++, focus->resource, &keys);
  wl_array_release(&keys);
  wl_keyboard_send_modifiers(k, serial_no++, 0, 0, 0, 0);
}

static void set_focus(struct surface *s) {
  focus = s;
  // Makes the next motion begin with an enter, even if the same surface had the pointer before.
  pointer_over = NULL;
  struct wl_resource *k;
  wl_resource_for_each(k, &keyboards) enter_keyboard(k);
}

static const struct wl_keyboard_interface keyboard_impl = {release};
static void pointer_set_cursor(struct wl_client *c, struct wl_resource *r, uint32_t serial, struct wl_resource *s,
                               int32_t x, int32_t y) {}
static const struct wl_pointer_interface pointer_impl = {pointer_set_cursor, release};

static void seat_get_pointer(struct wl_client *c, struct wl_resource *r, uint32_t id) {
  struct wl_resource *p = wl_resource_create(c, &wl_pointer_interface, wl_resource_get_version(r), id);
  wl_resource_set_implementation(p, &pointer_impl, NULL, resource_unlink);
  wl_list_insert(&pointers, wl_resource_get_link(p));
}
static void seat_get_keyboard(struct wl_client *c, struct wl_resource *r, uint32_t id) {
  struct wl_resource *k = wl_resource_create(c, &wl_keyboard_interface, wl_resource_get_version(r), id);
  wl_resource_set_implementation(k, &keyboard_impl, NULL, resource_unlink);
  wl_list_insert(&keyboards, wl_resource_get_link(k));
  // The keymap goes first, since the client can't read any key without it.
  wl_keyboard_send_keymap(k, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymap_fd, keymap_size);
  // A rate of 0 turns key repeat off, so a slow client does not make extra characters out of one
  // key. The event exists from version 4 on.
  if (wl_resource_get_version(k) >= 4) wl_keyboard_send_repeat_info(k, 0, 0);
  // For a client that creates its keyboard after its surface got focus. In the other order
  // set_focus sends the enter.
  enter_keyboard(k);
}
static void seat_get_touch(struct wl_client *c, struct wl_resource *r, uint32_t id) {
  // Touch is not among the capabilities bind_seat announces, and asking for it anyway is a
  // protocol error.
  wl_resource_post_error(r, WL_SEAT_ERROR_MISSING_CAPABILITY, "no touch");
}
static const struct wl_seat_interface seat_impl = {seat_get_pointer, seat_get_keyboard, seat_get_touch, release};

static void bind_seat(struct wl_client *c, void *data, uint32_t version, uint32_t id) {
  struct wl_resource *r = wl_resource_create(c, &wl_seat_interface, version, id);
  wl_resource_set_implementation(r, &seat_impl, NULL, NULL);
  wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER);
  if (version >= 2) wl_seat_send_name(r, "seat0");
}

static int make_keymap(void) {
  struct xkb_context *ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // A US layout, which code_of depends on: it takes for granted that KEY_A types an a.
  struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
  struct xkb_keymap *map = ctx ? xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
  if (!map) return -1;
  char *text = xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1);
  // The size counts the closing zero byte, since clients read the mapped text as a C string.
  keymap_size = (uint32_t)strlen(text) + 1;
  keymap_fd = memfd_create("zubwc-keymap", MFD_CLOEXEC);
  // A short write counts as failure too: half a keymap would not compile in the client.
  if (keymap_fd < 0 || write(keymap_fd, text, keymap_size) != (ssize_t)keymap_size) return -1;
  free(text);
  xkb_keymap_unref(map);
  xkb_context_unref(ctx);
  return 0;
}

static void send_key(uint32_t code) {
  struct wl_resource *k;
  if (!focus) {
    say("error a key with no surface in focus");
    return;
  }
  // The first pass sends the press to each of the client's keyboards, the second the release. The
  // code is the plain evdev one; clients add 8 to get the xkb code.
  for (int down = 1; down >= 0; --down)
    wl_resource_for_each(k, &keyboards) if (wl_resource_get_client(k) == wl_resource_get_client(focus->resource))
        wl_keyboard_send_key(k, serial_no++, (uint32_t)time(NULL), code,
                             down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

// A table is needed because evdev codes follow the rows of the keyboard and not the alphabet.
static uint32_t code_of(char ch) {
  static const char *letters = "abcdefghijklmnopqrstuvwxyz";
  static const uint32_t codes[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                   KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                   KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  const char *at = strchr(letters, ch);
  // strchr also finds the closing zero, so without the test of ch a zero would give index 26, one
  // past the table.
  if (ch && at) return codes[at - letters];
  // KEY_1 to KEY_9 are consecutive, so '3' gives KEY_1 + 2. KEY_0 comes after KEY_9 and needs its
  // own line.
  if (ch >= '1' && ch <= '9') return KEY_1 + (uint32_t)(ch - '1');
  if (ch == '0') return KEY_0;
  // 0 means that no key types this character. The type command skips it, and capitals are among
  // those skipped.
  return 0;
}

static void send_motion(double x, double y) {
  struct wl_resource *p;
  if (!focus) return;
  struct wl_client *owner = wl_resource_get_client(focus->resource);
  wl_resource_for_each(p, &pointers) if (wl_resource_get_client(p) == owner) {
    // The first motion after a change of focus is sent as an enter that carries the position; the
    // second is a true motion.
    if (pointer_over != focus)
      wl_pointer_send_enter(p, serial_no++, focus->resource, wl_fixed_from_double(x), wl_fixed_from_double(y));
    else
      wl_pointer_send_motion(p, (uint32_t)time(NULL), wl_fixed_from_double(x), wl_fixed_from_double(y));
  }
  // Changed only after the loop, so that all pointers of the client get the same kind of event.
  pointer_over = focus;
}

// Sends no enter of its own, so a test moves the pointer first; a button event carries no
// position.
static void send_button(uint32_t button) {
  struct wl_resource *p;
  if (!focus) return;
  for (int down = 1; down >= 0; --down)
    wl_resource_for_each(p, &pointers) if (wl_resource_get_client(p) == wl_resource_get_client(focus->resource))
        wl_pointer_send_button(p, serial_no++, (uint32_t)time(NULL), button,
                               down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

// ---- the session lock ---------------------------------------------------------------------------

static int lock_request_made; // the lock object goes by a request, not by its client's end

// Sends locked once, and only when each output still present has a lock surface that has shown a
// picture. With two outputs, the first picture on output 0 changes nothing until output 1 has one
// too.
static void check_locked(void) {
  if (!session_locked || locked_sent || !lock_owner) return;
  for (int i = 0; i < n_outputs; ++i)
    if (outputs[i].global && (!lock_surfaces[i] || !lock_surfaces[i]->shown)) return;
  // From here on the client must leave by unlock: destroy becomes an error and unlock stops being
  // one.
  locked_sent = 1;
  ext_session_lock_v1_send_locked(lock_owner);
  say("locked");
}

static void lock_surface_destroy(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }
static void lock_surface_ack(struct wl_client *c, struct wl_resource *r, uint32_t serial) {
  struct surface *s = wl_resource_get_user_data(r);
  // Only the serial of the configure that was sent counts. Any other value leaves the surface
  // unacked, and its next commit is an error.
  if (s && serial == s->configure_serial) s->acked = 1;
}
static const struct ext_session_lock_surface_v1_interface lock_surface_impl = {lock_surface_destroy, lock_surface_ack};
static void lock_surface_gone(struct wl_resource *r) {
  struct surface *s = wl_resource_get_user_data(r);
  // NULL when the wl_surface went first or the lock was refused; no lock-surface-gone line appears
  // then.
  if (!s) return;
  say("lock-surface-gone %d", s->output);
  for (int i = 0; i < MAX_OUTPUTS; ++i)
    if (lock_surfaces[i] == s) lock_surfaces[i] = NULL;
  // Keeps surface_gone and surface_commit from using a role object that no longer exists.
  s->role_resource = NULL;
  if (focus == s) focus = NULL;
}

static void lock_destroy(struct wl_client *c, struct wl_resource *r) {
  // After locked, a plain destroy would leave it unclear whether the session should open, so the
  // protocol makes it an error.
  if (r == lock_owner && locked_sent) {
    wl_resource_post_error(r, EXT_SESSION_LOCK_V1_ERROR_INVALID_DESTROY, "destroy while locked");
    say("error destroy while locked");
    return;
  }
  if (r == lock_owner) session_locked = 0; // a lock that never took
  // Must be set before the destroy, which calls lock_gone at once, and lock_gone reads it.
  lock_request_made = 1;
  wl_resource_destroy(r);
}
static void lock_get_surface(struct wl_client *c, struct wl_resource *r, uint32_t id, struct wl_resource *surface,
                             struct wl_resource *output) {
  struct surface *s = wl_resource_get_user_data(surface);
  const int n = output_of(output);
  // Made before the checks, because the client already uses the new id and would fail on later
  // requests if no object stood behind it.
  struct wl_resource *role = wl_resource_create(c, &ext_session_lock_surface_v1_interface, 1, id);
  if (r != lock_owner) { // a refused lock's
    // An object without a surface behind it: acks and the destroy are accepted and have no effect.
    wl_resource_set_implementation(role, &lock_surface_impl, NULL, NULL);
    return;
  }
  if (lock_surfaces[n]) {
    wl_resource_post_error(r, EXT_SESSION_LOCK_V1_ERROR_DUPLICATE_OUTPUT, "duplicate output");
    say("error a second lock surface on output %d", n);
    return;
  }
  s->role = ROLE_LOCK;
  s->output = n;
  s->role_resource = role;
  wl_resource_set_implementation(role, &lock_surface_impl, s, lock_surface_gone);
  lock_surfaces[n] = s;
  // Logical size, so the client multiplies by its scale: 2560x1600 at scale 2 is sent as 1280x800.
  s->configured_w = outputs[n].w / outputs[n].scale;
  s->configured_h = outputs[n].h / outputs[n].scale;
  s->configure_serial = serial_no++;
  // Sent straight away, unlike for a layer surface, as a lock surface may not commit before it has
  // acked.
  ext_session_lock_surface_v1_send_configure(role, s->configure_serial, (uint32_t)s->configured_w,
                                             (uint32_t)s->configured_h);
  say("lock-surface %d", n);
}
static void lock_unlock(struct wl_client *c, struct wl_resource *r) {
  // The client may not unlock until it was told locked. Until then it has to use destroy to give
  // up.
  if (r == lock_owner && !locked_sent) {
    wl_resource_post_error(r, EXT_SESSION_LOCK_V1_ERROR_INVALID_UNLOCK, "unlock before locked");
    say("error unlock before locked");
    return;
  }
  if (r == lock_owner) {
    // Dumps show the desktop and the layer surface again from here on, even while the lock
    // surfaces still exist. locked_sent is cleared by lock_gone, which the destroy below calls.
    session_locked = 0;
    say("unlocked");
  }
  lock_request_made = 1;
  wl_resource_destroy(r);
}
static const struct ext_session_lock_v1_interface lock_impl = {lock_destroy, lock_get_surface, lock_unlock};

static void lock_gone(struct wl_resource *r) {
  // A refused lock never became the owner, so its end must not disturb the lock another client
  // holds.
  if (r != lock_owner) return;
  // Lets the next client lock. session_locked is left alone, so an abandoned session goes on
  // showing LOCKED_COLOUR.
  lock_owner = NULL;
  locked_sent = 0;
  // A client that went without a word leaves the session locked.
  if (!lock_request_made && session_locked) say("lock-abandoned");
  lock_request_made = 0;
}

static void manager_destroy(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }
static void manager_lock(struct wl_client *c, struct wl_resource *r, uint32_t id) {
  // The object is needed even for a refusal, since finished is an event on the lock itself.
  struct wl_resource *lock = wl_resource_create(c, &ext_session_lock_v1_interface, 1, id);
  wl_resource_set_implementation(lock, &lock_impl, NULL, lock_gone);
  // Refused when the test asked for it, when another client holds the lock, or when an abandoned
  // session may not be taken over.
  if (refuse_lock || lock_owner || (no_takeover && session_locked)) {
    ext_session_lock_v1_send_finished(lock);
    say("refused");
    return;
  }
  // A new client may take over a session whose lock's client went.
  lock_owner = lock;
  session_locked = 1;
  locked_sent = 0;
  lock_request_made = 0;
  // Takes the input away from whatever had it, so that the first lock surface to show can get it.
  focus = NULL;
  say("lock");
}
static const struct ext_session_lock_manager_v1_interface manager_impl = {manager_destroy, manager_lock};
static void bind_lock_manager(struct wl_client *c, void *data, uint32_t version, uint32_t id) {
  struct wl_resource *r = wl_resource_create(c, &ext_session_lock_manager_v1_interface, 1, id);
  wl_resource_set_implementation(r, &manager_impl, NULL, NULL);
}

// ---- layer shell --------------------------------------------------------------------------------

static void layer_size(struct wl_client *c, struct wl_resource *r, uint32_t w, uint32_t h) {
  struct surface *s = wl_resource_get_user_data(r);
  // Only kept here. The first commit without a picture reads it and sends it back as the
  // configured size.
  if (s) s->configured_w = (int)w, s->configured_h = (int)h;
}
static void layer_u32(struct wl_client *c, struct wl_resource *r, uint32_t v) {}
static void layer_i32(struct wl_client *c, struct wl_resource *r, int32_t v) {}
static void layer_margin(struct wl_client *c, struct wl_resource *r, int32_t a, int32_t b, int32_t d, int32_t e) {}
static void layer_popup(struct wl_client *c, struct wl_resource *r, struct wl_resource *p) {}
// The ack is not checked, so a layer surface can show a picture without it, unlike a lock surface.
static void layer_ack(struct wl_client *c, struct wl_resource *r, uint32_t serial) {}
static void layer_destroy(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }
// Again matched by position: the layer_u32 entries are the anchor, the keyboard interactivity and
// the layer, and layer_i32 is the exclusive zone. None of them changes what a dump shows.
static const struct zwlr_layer_surface_v1_interface layer_impl = {layer_size,   layer_u32, layer_i32, layer_margin,
                                                                  layer_u32,    layer_popup, layer_ack, layer_destroy,
                                                                  layer_u32};
static void layer_gone(struct wl_resource *r) {
  struct surface *s = wl_resource_get_user_data(r);
  if (!s) return;
  // A newer surface may have taken the slot since, so it is cleared only where it still holds this
  // one.
  for (int i = 0; i < MAX_OUTPUTS; ++i)
    if (layer_surfaces[i] == s) layer_surfaces[i] = NULL;
  s->role_resource = NULL;
}
static void shell_get_layer(struct wl_client *c, struct wl_resource *r, uint32_t id, struct wl_resource *surface,
                            struct wl_resource *output, uint32_t layer, const char *ns) {
  struct surface *s = wl_resource_get_user_data(surface);
  s->role = ROLE_LAYER;
  s->output = output_of(output);
  s->role_resource = wl_resource_create(c, &zwlr_layer_surface_v1_interface, wl_resource_get_version(r), id);
  wl_resource_set_implementation(s->role_resource, &layer_impl, s, layer_gone);
  // The latest layer surface on an output replaces the earlier one in the dump, whatever layer it
  // asked for. The configure waits for the first commit, after the client has set its size.
  layer_surfaces[s->output] = s;
}
static void shell_destroy(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }
static const struct zwlr_layer_shell_v1_interface shell_impl = {shell_get_layer, shell_destroy};
static void bind_layer_shell(struct wl_client *c, void *data, uint32_t version, uint32_t id) {
  struct wl_resource *r = wl_resource_create(c, &zwlr_layer_shell_v1_interface, version, id);
  wl_resource_set_implementation(r, &shell_impl, NULL, NULL);
}

// ---- screencopy: the desktop's pattern ----------------------------------------------------------

static void frame_copy(struct wl_client *c, struct wl_resource *r, struct wl_resource *buffer) {
  // The user data is the output's number itself and not a pointer, so there is nothing to free
  // when the frame goes.
  struct output *o = &outputs[(intptr_t)wl_resource_get_user_data(r)];
  struct wl_shm_buffer *b = wl_shm_buffer_get(buffer);
  // The buffer must have the size that capture announced. A wrong one gets failed, which lets the
  // client go on, where a protocol error would end it.
  if (!b || wl_shm_buffer_get_width(b) != o->w || wl_shm_buffer_get_height(b) != o->h) {
    zwlr_screencopy_frame_v1_send_failed(r);
    return;
  }
  wl_shm_buffer_begin_access(b);
  uint8_t *data = wl_shm_buffer_get_data(b);
  const int stride = wl_shm_buffer_get_stride(b);
  // Writes the pattern only: no surface appears in a capture, and a locked session does not change
  // it. This is the picture the lock-desktop check looks for.
  for (int y = 0; y < o->h; ++y)
    for (int x = 0; x < o->w; ++x) ((uint32_t *)(data + (size_t)y * stride))[x] = desktop_pixel(x, y);
  wl_shm_buffer_end_access(b);
  zwlr_screencopy_frame_v1_send_flags(r, 0);
  // Sent last, as the client may read the buffer as soon as it arrives.
  zwlr_screencopy_frame_v1_send_ready(r, 0, 0, 0);
}
static void frame_destroy(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }
// The third entry is the copy that waits for damage. The pattern never changes, so it is answered
// at once like a plain copy.
static const struct zwlr_screencopy_frame_v1_interface frame_impl = {frame_copy, frame_destroy, frame_copy};
static void capture(struct wl_client *c, struct wl_resource *r, uint32_t id, int32_t cursor, struct wl_resource *out) {
  const int n = output_of(out);
  struct wl_resource *f = wl_resource_create(c, &zwlr_screencopy_frame_v1_interface, wl_resource_get_version(r), id);
  wl_resource_set_implementation(f, &frame_impl, (void *)(intptr_t)n, NULL);
  // Tells the client which buffer to make: for an output 800 wide the stride is 3200 bytes.
  zwlr_screencopy_frame_v1_send_buffer(f, WL_SHM_FORMAT_XRGB8888, (uint32_t)outputs[n].w, (uint32_t)outputs[n].h,
                                       (uint32_t)outputs[n].w * 4);
  if (wl_resource_get_version(f) >= 3) zwlr_screencopy_frame_v1_send_buffer_done(f);
}
static void capture_region(struct wl_client *c, struct wl_resource *r, uint32_t id, int32_t cursor,
                           struct wl_resource *out, int32_t x, int32_t y, int32_t w, int32_t h) {
  // The region is not cut out: the client is told the size of the whole output and gets all of it.
  capture(c, r, id, cursor, out);
}
static void copy_manager_destroy(struct wl_client *c, struct wl_resource *r) { wl_resource_destroy(r); }
static const struct zwlr_screencopy_manager_v1_interface copy_impl = {capture, capture_region, copy_manager_destroy};
static void bind_screencopy(struct wl_client *c, void *data, uint32_t version, uint32_t id) {
  struct wl_resource *r = wl_resource_create(c, &zwlr_screencopy_manager_v1_interface, version, id);
  wl_resource_set_implementation(r, &copy_impl, NULL, NULL);
}

// ---- what shows ---------------------------------------------------------------------------------

// Surface `s` (and its subsurfaces above it) at logical (lx, ly) of output `o`.
static void paint(uint32_t *to, struct output *o, struct surface *s, int lx, int ly) {
  // A surface without a picture draws nothing itself, but its subsurfaces are still painted below.
  if (s->px && s->scale > 0) {
    const int lw = s->w / s->scale, lh = s->h / s->scale;
    for (int dy = ly * o->scale; dy < (ly + lh) * o->scale; ++dy)
      for (int dx = lx * o->scale; dx < (lx + lw) * o->scale; ++dx) {
        // Parts that hang over the edge of the output are dropped, as for a subsurface at a
        // negative place.
        if (dx < 0 || dy < 0 || dx >= o->w || dy >= o->h) continue;
        // Picks the nearest pixel from device to buffer: at output scale 2 and surface scale 1,
        // column 5 reads buffer column 2; the other way round it reads column 10.
        const int bx = (dx - lx * o->scale) * s->scale / o->scale, by = (dy - ly * o->scale) * s->scale / o->scale;
        // The alpha byte is dropped without blending, so a surface covers what lies under it even
        // where it is meant to be transparent.
        to[(size_t)dy * o->w + dx] = s->px[(size_t)by * s->w + bx] & 0xFFFFFFu;
      }
  }
  struct surface *child;
  // After the parent, so the children lie over it. Their offsets add up in logical units down the
  // tree.
  wl_list_for_each(child, &s->children, link) paint(to, o, child, lx + child->sx, ly + child->sy);
}

static void dump(int n, const char *path) {
  if (n < 0 || n >= n_outputs) {
    say("error no output %d", n);
    return;
  }
  struct output *o = &outputs[n];
  uint32_t *px = malloc((size_t)o->w * o->h * 4);
  for (int y = 0; y < o->h; ++y)
    for (int x = 0; x < o->w; ++x) px[(size_t)y * o->w + x] = session_locked ? LOCKED_COLOUR : desktop_pixel(x, y);
  // A locked session never shows a layer surface, even on an output whose lock surface is missing.
  struct surface *top = session_locked ? lock_surfaces[n] : layer_surfaces[n];
  if (top) paint(px, o, top, 0, 0);
  FILE *f = fopen(path, "wb");
  if (!f) {
    say("error cannot write %s", path);
    free(px);
    return;
  }
  fprintf(f, "P6\n%d %d\n255\n", o->w, o->h);
  for (size_t i = 0; i < (size_t)o->w * o->h; ++i) {
    const unsigned char rgb[3] = {(unsigned char)(px[i] >> 16), (unsigned char)(px[i] >> 8), (unsigned char)px[i]};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
  free(px);
  // Said only after the file is closed, so the test can read it as soon as the line arrives.
  say("dumped %d", n);
}

static char line[4096];
static size_t line_len;

static void command(char *l) {
  char text[1024], path[2048];
  int a = 0, b = 0;
  double x = 0, y = 0;
  // sscanf counts the conversions it made, so a line whose word matches but whose number is
  // missing falls through to the unknown command.
  if (sscanf(l, "key %d", &a) == 1) {
    send_key((uint32_t)a);
  } else if (sscanf(l, "type %1023s", text) == 1) {
    // The text ends at the first space, and a character without a key is left out while the rest
    // is still typed.
    for (char *p = text; *p; ++p)
      if (code_of(*p)) send_key(code_of(*p));
  } else if (sscanf(l, "motion %lf %lf", &x, &y) == 2) {
    send_motion(x, y);
  } else if (sscanf(l, "button %d", &a) == 1) {
    send_button((uint32_t)a);
  } else if (sscanf(l, "dump %d %2047s", &a, path) == 2) {
    dump(a, path);
  } else if (sscanf(l, "output %1023s", text) == 1) {
    if (add_output(text) < 0) say("error bad output %s", text);
    else say("output %d", n_outputs - 1);
  } else if (sscanf(l, "remove %d", &a) == 1) {
    if (a < 0 || a >= n_outputs || !outputs[a].global) say("error no output %d", a);
    else {
      // Clients learn of this through the registry. The wl_output objects they have bound stay,
      // and still point at the slot.
      wl_global_destroy(outputs[a].global); // (no dump of it after this)
      // Marks the slot as gone: check_locked no longer waits for this output, and a second remove
      // gets an error.
      outputs[a].global = NULL;
      say("removed %d", a);
    }
  } else if (strcmp(l, "finish") == 0) {
    // The compositor ends the lock by a way of its own.
    if (lock_owner && locked_sent) ext_session_lock_v1_send_finished(lock_owner);
    else say("error nothing to finish");
  } else if (strcmp(l, "quit") == 0) {
    wl_display_terminate(display);
  } else if (*l) {
    say("error unknown command: %s", l);
  }
  (void)b;
  // What the command queued goes out now and not at the loop's next turn.
  wl_display_flush_clients(display);
}

static int on_stdin(int fd, uint32_t mask, void *data) {
  char buf[1024];
  // A read may end in the middle of a line or hold several. The rest waits in line: "key 3" and
  // then "0" with a newline make "key 30".
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) {
    wl_display_terminate(display); // the test went
    return 0;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (buf[i] == '\n') {
      line[line_len] = 0;
      command(line);
      line_len = 0;
    } else if (line_len < sizeof line - 1) {
      // What exceeds the buffer is dropped up to the next newline, and the last byte stays free
      // for the closing zero.
      line[line_len++] = buf[i];
    }
  }
  return 0;
}

static int on_signal(int sig, void *data) {
  wl_display_terminate(display);
  return 0;
}

static void client_gone(struct wl_listener *l, void *data) {
  // libwayland calls this before it destroys the client's objects, so the line comes before any
  // lock-abandoned.
  say("gone locked=%d", session_locked);
  wl_list_remove(&l->link);
  free(l);
}
static void client_created(struct wl_listener *l, void *data) {
  // One listener for each client, as a listener can sit in only one list. client_gone frees it.
  struct wl_listener *gone = calloc(1, sizeof *gone);
  gone->notify = client_gone;
  wl_client_add_destroy_listener(data, gone);
}
static struct wl_listener created = {.notify = client_created};

int main(int argc, char **argv) {
  const char *socket = NULL;
  int layer = 0, screencopy = 0;
  // Made before the arguments are read, because each --output creates its global on the display at
  // once.
  display = wl_display_create();
  wl_list_init(&keyboards);
  wl_list_init(&pointers);
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--socket") && i + 1 < argc) socket = argv[++i];
    else if (!strcmp(argv[i], "--lock")) lock_offered = 1;
    else if (!strcmp(argv[i], "--refuse-lock")) lock_offered = refuse_lock = 1;
    else if (!strcmp(argv[i], "--no-takeover")) lock_offered = no_takeover = 1;
    else if (!strcmp(argv[i], "--layer")) layer = 1;
    else if (!strcmp(argv[i], "--screencopy")) screencopy = 1;
    else if (!strcmp(argv[i], "--output") && i + 1 < argc) {
      if (add_output(argv[++i]) < 0) {
        fprintf(stderr, "zubwc: bad output %s\n", argv[i]);
        return 2;
      }
    } else {
      fprintf(stderr, "zubwc: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  // At least one output is required, since output_of falls back to number 0.
  if (!socket || !n_outputs) {
    fprintf(stderr, "usage: zubwc --socket NAME [--lock|--refuse-lock|--no-takeover] [--layer] [--screencopy] --output WxH[@S]...\n");
    return 2;
  }
  if (make_keymap() != 0) {
    fprintf(stderr, "zubwc: no keymap from xkbcommon\n");
    return 1;
  }
  if (wl_display_add_socket(display, socket) != 0) {
    fprintf(stderr, "zubwc: cannot listen on %s\n", socket);
    return 1;
  }
  wl_display_init_shm(display);
  wl_global_create(display, &wl_compositor_interface, 4, NULL, bind_compositor);
  wl_global_create(display, &wl_subcompositor_interface, 1, NULL, bind_subcompositor);
  wl_global_create(display, &wl_seat_interface, 5, NULL, bind_seat);
  // The optional globals exist only when asked for, so a test can see how a client behaves without
  // them.
  if (lock_offered) wl_global_create(display, &ext_session_lock_manager_v1_interface, 1, NULL, bind_lock_manager);
  if (layer) wl_global_create(display, &zwlr_layer_shell_v1_interface, 4, NULL, bind_layer_shell);
  if (screencopy) wl_global_create(display, &zwlr_screencopy_manager_v1_interface, 1, NULL, bind_screencopy);
  wl_display_add_client_created_listener(display, &created);
  struct wl_event_loop *loop = wl_display_get_event_loop(display);
  wl_event_loop_add_fd(loop, 0, WL_EVENT_READABLE, on_stdin, NULL);
  // The loop delivers the signal as an ordinary event, so on_signal is not bound by the limits of
  // a real signal handler.
  wl_event_loop_add_signal(loop, SIGTERM, on_signal, NULL);
  // Writing to a closed pipe then returns an error and does not kill the process.
  signal(SIGPIPE, SIG_IGN);
  // Only now are the socket and the globals in place, so a test that waits for this line can start
  // its clients.
  say("ready");
  wl_display_run(display);
  // Before the display goes, so the destructors of the remaining clients still run against a live
  // one; their gone lines are printed here.
  wl_display_destroy_clients(display);
  wl_display_destroy(display);
  return 0;
}
