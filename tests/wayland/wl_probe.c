/* A minimal Wayland client: one xdg-shell toplevel with a wl_shm buffer that
 * prints, a line each, what the compositor tells it (configure sizes, the
 * seat's devices, keys with their keysym and text, pointer events). The
 * harness's own tests read it to see what input arrived; the window bench
 * uses it as the least a Wayland client can cost.
 *
 *   wl_probe [--title T] [--app-id ID] [--size WxH] [--token]
 *
 * --token: once the keyboard enters, an xdg-activation token is asked for
 * (its seat, that serial, the surface), as a launcher would for what it starts.
 *
 * Lines (stdout, flushed each):
 *   seat capabilities [keyboard] [pointer] | none
 *   output scale N
 *   configure W H          the toplevel's configure (0 0: the client chooses)
 *   buffer W H             a buffer of that size was attached and committed
 *   keymap LAYOUT          the keyboard's first layout, by its name in the keymap
 *   keyboard enter|leave
 *   key CODE pressed|released KEYSYM "UTF8"    CODE is the evdev code
 *   composed "UTF8"        a dead key sequence finished
 *   modifiers DEPRESSED LATCHED LOCKED GROUP
 *   pointer enter X Y | pointer motion X Y | pointer leave
 *   pointer button CODE pressed|released
 *   pointer axis AXIS VALUE
 *   token NAME             the activation token the compositor gave
 */
#define _GNU_SOURCE
#include <errno.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

/* Prints one line for each seat, keyboard, pointer and window event of interest, and keeps a plain
   coloured window up so that there is something to receive them. main binds the globals, builds
   the toplevel and commits it bare; from then on the work happens in listener callbacks run by the
   dispatch loop, which share one struct probe through their data pointer. A toplevel configure
   leaves its size there, and the surface configure that follows acknowledges it and draws. Keys
   are read against an xkb state that kb_keymap creates and kb_modifiers updates, so both must have
   run before a key's name and text are right. */
struct probe {
  struct wl_display *display;
  struct wl_compositor *compositor;
  struct wl_shm *shm;
  struct xdg_wm_base *wm_base;
  struct wl_seat *seat;
  struct wl_keyboard *keyboard;
  struct wl_pointer *pointer;
  struct wl_surface *surface;
  struct xdg_surface *xdg_surface;
  struct xdg_toplevel *toplevel;
  struct wl_buffer *buffer;
  int width, height;          /* the size asked for when the compositor leaves it to us */
  int pending_w, pending_h;   /* from the last toplevel configure */
  /* The size of the buffer now attached, 0 0 before the first one; attach_buffer compares against
     it to avoid drawing again. */
  int buffer_w, buffer_h;
  /* Set by toplevel_close and read by the loop in main, where it tells a close request from a lost
     connection. */
  int closed;
  struct xkb_context *xkb;
  struct xkb_keymap *keymap;
  /* NULL until a keymap has arrived, which kb_key and kb_modifiers check for. */
  struct xkb_state *state;
  /* NULL when the locale has no compose table: dead keys then print as keys, without a composed
     line. */
  struct xkb_compose_state *compose;
  struct xdg_activation_v1 *activation;
  /* Cleared when the token is asked for, so one run asks once however often the focus returns. */
  int want_token;
};

/* For failures that leave nothing to report on: exit status 1, where wrong arguments give 2. */
static void die(const char *what) {
  fprintf(stderr, "wl_probe: %s\n", what);
  exit(1);
}

static void print_text(const char *prefix, const char *text) {
  /* Quoted so that a space or an empty string stays one field. */
  printf("%s\"%s\"\n", prefix, text);
}

/* ---- the buffer ---- */

static void buffer_release(void *data, struct wl_buffer *buffer) {
  (void)data;
  (void)buffer;
}
/* Nothing to do on release: the pixels are written once, before the buffer is attached, and a new
   size gets a new buffer. */
static const struct wl_buffer_listener buffer_listener = {buffer_release};

static void attach_buffer(struct probe *p, int w, int h) {
  /* Four bytes a pixel and no padding between rows: 400x300 gives a stride of 1600 and a size of
     480000. */
  int stride = w * 4, size = stride * h, fd;
  void *pixels;
  struct wl_shm_pool *pool;
  uint32_t *px;
  int i;

  /* The pixels already fit, but the commit is still needed: an acknowledged configure takes effect
     with the next commit. No buffer line is printed for this. */
  if (p->buffer && w == p->buffer_w && h == p->buffer_h) {
    wl_surface_commit(p->surface);
    return;
  }
  fd = memfd_create("wl_probe", MFD_CLOEXEC);
  /* A new memfd is empty, and writing to a mapping past the end of its file raises SIGBUS, so it
     gets its full size before mmap. */
  if (fd < 0 || ftruncate(fd, size) < 0) die("no shared memory");
  pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) die("mmap failed");
  px = pixels;
  for (i = 0; i < w * h; i++) px[i] = 0xff3366ccu;  /* one colour a screenshot can find */
  /* The pixels live in the memfd, not in this mapping, so the compositor still sees them through
     its own. */
  munmap(pixels, size);
  pool = wl_shm_create_pool(p->shm, fd, size);
  if (p->buffer) wl_buffer_destroy(p->buffer);
  p->buffer = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_XRGB8888);
  wl_buffer_add_listener(p->buffer, &buffer_listener, p);
  /* The buffer keeps the pool's memory alive, so the pool object can go as soon as the buffer is
     made. */
  wl_shm_pool_destroy(pool);
  /* libwayland duplicates a descriptor when the request is queued, so this one can be closed
     before anything has been flushed. */
  close(fd);
  wl_surface_attach(p->surface, p->buffer, 0, 0);
  /* An attach alone does not tell the compositor which pixels changed; the damage covers the whole
     new buffer. */
  wl_surface_damage(p->surface, 0, 0, w, h);
  wl_surface_commit(p->surface);
  p->buffer_w = w;
  p->buffer_h = h;
  printf("buffer %d %d\n", w, h);
}

/* ---- xdg-shell ---- */

static void wm_ping(void *data, struct xdg_wm_base *wm, uint32_t serial) {
  (void)data;
  /* The ping's own serial goes back; a client that stays silent may be treated as hung. */
  xdg_wm_base_pong(wm, serial);
}
static const struct xdg_wm_base_listener wm_listener = {wm_ping};

static void surface_configure(void *data, struct xdg_surface *s, uint32_t serial) {
  struct probe *p = data;
  /* The acknowledgement has to come before the commit in attach_buffer, which is the commit that
     answers this configure. */
  xdg_surface_ack_configure(s, serial);
  /* Width and height fall back separately: with the default size, configure 0 0 gives 400x300 and
     configure 800 0 gives 800x300. */
  attach_buffer(p, p->pending_w > 0 ? p->pending_w : p->width, p->pending_h > 0 ? p->pending_h : p->height);
}
static const struct xdg_surface_listener surface_listener = {surface_configure};

static void toplevel_configure(void *data, struct xdg_toplevel *t, int32_t w, int32_t h, struct wl_array *states) {
  struct probe *p = data;
  (void)t;
  (void)states;
  /* Stored, not applied: the xdg_surface configure that ends the sequence is what makes the size
     current. */
  p->pending_w = w;
  p->pending_h = h;
  printf("configure %d %d\n", w, h);
}
static void toplevel_close(void *data, struct xdg_toplevel *t) {
  (void)t;
  ((struct probe *)data)->closed = 1;
}
/* xdg_wm_base is bound at version 1, so configure and close are all the events a toplevel can get. */
static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure, .close = toplevel_close};

/* ---- keyboard ---- */

static void kb_keymap(void *data, struct wl_keyboard *kb, uint32_t format, int32_t fd, uint32_t size) {
  struct probe *p = data;
  char *text;
  (void)kb;
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    /* The descriptor belongs to the client once the event is delivered, so it is closed even when
       the keymap is of no use. */
    close(fd);
    printf("keymap none\n");
    return;
  }
  text = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  /* A mapping outlives its descriptor, so one close here serves both the good and the failed mmap. */
  close(fd);
  if (text == MAP_FAILED) die("cannot map the keymap");
  /* A keymap can be sent again while running, so the old pair is dropped first; both calls accept
     the NULL of the first time. */
  xkb_state_unref(p->state);
  xkb_keymap_unref(p->keymap);
  /* The size counts the terminating NUL, which is not part of the keymap text; strnlen leaves it
     out and stays within the mapping if there is none. */
  p->keymap = xkb_keymap_new_from_buffer(p->xkb, text, strnlen(text, size), XKB_KEYMAP_FORMAT_TEXT_V1,
                                         XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (!p->keymap) die("the compositor's keymap does not compile");
  /* The new state starts with no modifiers held; the next modifiers event fills them in. */
  p->state = xkb_state_new(p->keymap);
  printf("keymap %s\n", xkb_keymap_layout_get_name(p->keymap, 0) ? xkb_keymap_layout_get_name(p->keymap, 0) : "?");
}

static void token_done(void *data, struct xdg_activation_token_v1 *token, const char *name) {
  (void)data;
  printf("token %s\n", name);
  /* A token object gives one done event, so it has no further use. */
  xdg_activation_token_v1_destroy(token);
}
static const struct xdg_activation_token_v1_listener token_listener = {token_done};

static void kb_enter(void *data, struct wl_keyboard *kb, uint32_t serial, struct wl_surface *s, struct wl_array *keys) {
  struct probe *p = data;
  (void)kb; (void)s; (void)keys;
  printf("keyboard enter\n");
  /* Without the activation global nothing is asked and no token line appears. */
  if (p->want_token && p->activation) {
    struct xdg_activation_token_v1 *token = xdg_activation_v1_get_activation_token(p->activation);
    p->want_token = 0;
    xdg_activation_token_v1_add_listener(token, &token_listener, p);
    /* The serial and the surface must be set before the commit, which ends the request; the serial
       of this enter ties the token to the focus just received. */
    xdg_activation_token_v1_set_serial(token, serial, p->seat);
    xdg_activation_token_v1_set_surface(token, p->surface);
    xdg_activation_token_v1_commit(token);
  }
}
static void kb_leave(void *data, struct wl_keyboard *kb, uint32_t serial, struct wl_surface *s) {
  (void)data; (void)kb; (void)serial; (void)s;
  printf("keyboard leave\n");
}

static void kb_key(void *data, struct wl_keyboard *kb, uint32_t serial, uint32_t time, uint32_t key, uint32_t st) {
  struct probe *p = data;
  /* These stand in the line when no keymap has come yet: the name is ? and the text is empty. */
  char name[64] = "?", utf8[64] = "";
  xkb_keysym_t sym = XKB_KEY_NoSymbol;
  int pressed = st == WL_KEYBOARD_KEY_STATE_PRESSED;
  (void)kb; (void)serial; (void)time;
  if (p->state) {
    /* xkb keycodes are evdev codes plus 8: KEY_A, 30, is looked up as 38. The key is not fed into
       the state, because the compositor reports its effect in a modifiers event. */
    sym = xkb_state_key_get_one_sym(p->state, key + 8);
    xkb_keysym_get_name(sym, name, sizeof name);
    xkb_state_key_get_utf8(p->state, key + 8, utf8, sizeof utf8);
  }
  /* No newline here: print_text adds the quoted text and ends the line. A release has the same
     field, empty. */
  printf("key %u %s %s ", key, pressed ? "pressed" : "released", name);
  print_text("", pressed ? utf8 : "");
  /* Presses alone are fed, or a sequence would see its keys twice. Modifier keysyms are ignored by
     the compose state, so Shift in the middle does not break a sequence. */
  if (pressed && p->compose && xkb_compose_state_feed(p->compose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
    /* With a dead acute and then e, the first press leaves the sequence unfinished and prints
       nothing here, and the second prints composed "é". A key outside any sequence matches neither
       branch. */
    if (xkb_compose_state_get_status(p->compose) == XKB_COMPOSE_COMPOSED) {
      xkb_compose_state_get_utf8(p->compose, utf8, sizeof utf8);
      print_text("composed ", utf8);
      xkb_compose_state_reset(p->compose);
    } else if (xkb_compose_state_get_status(p->compose) == XKB_COMPOSE_CANCELLED) {
      xkb_compose_state_reset(p->compose);
    }
  }
}

static void kb_modifiers(void *data, struct wl_keyboard *kb, uint32_t serial, uint32_t dep, uint32_t lat, uint32_t lock,
                         uint32_t group) {
  struct probe *p = data;
  (void)kb; (void)serial;
  /* The protocol sends one group number for the layout, so it goes in as the locked layout with
     the depressed and latched ones at 0. */
  if (p->state) xkb_state_update_mask(p->state, dep, lat, lock, 0, 0, group);
  printf("modifiers %u %u %u %u\n", dep, lat, lock, group);
}
static void kb_repeat(void *data, struct wl_keyboard *kb, int32_t rate, int32_t delay) {
  (void)data; (void)kb; (void)rate; (void)delay;
}
/* Filled by position, so the order must stay that of the events in the protocol. */
static const struct wl_keyboard_listener keyboard_listener = {kb_keymap, kb_enter, kb_leave, kb_key, kb_modifiers,
                                                              kb_repeat};

/* ---- pointer ---- */

static void ptr_enter(void *data, struct wl_pointer *ptr, uint32_t serial, struct wl_surface *s, wl_fixed_t x, wl_fixed_t y) {
  (void)data; (void)ptr; (void)serial; (void)s;
  /* Coordinates are relative to the surface, in 1/256 steps: a raw 384 prints as 1.50. */
  printf("pointer enter %.2f %.2f\n", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
static void ptr_leave(void *data, struct wl_pointer *ptr, uint32_t serial, struct wl_surface *s) {
  (void)data; (void)ptr; (void)serial; (void)s;
  printf("pointer leave\n");
}
static void ptr_motion(void *data, struct wl_pointer *ptr, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  (void)data; (void)ptr; (void)time;
  printf("pointer motion %.2f %.2f\n", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
static void ptr_button(void *data, struct wl_pointer *ptr, uint32_t serial, uint32_t time, uint32_t button, uint32_t st) {
  (void)data; (void)ptr; (void)serial; (void)time;
  /* The button is an evdev code as well: the left one prints as 272. */
  printf("pointer button %u %s\n", button, st == WL_POINTER_BUTTON_STATE_PRESSED ? "pressed" : "released");
}
static void ptr_axis(void *data, struct wl_pointer *ptr, uint32_t time, uint32_t axis, wl_fixed_t value) {
  (void)data; (void)ptr; (void)time;
  /* Axis 0 is vertical and 1 horizontal. */
  printf("pointer axis %u %.2f\n", axis, wl_fixed_to_double(value));
}
/* Empty, but it must exist: libwayland aborts the client when an event arrives for a NULL handler.
   The same holds for the other empty handlers. */
static void ptr_frame(void *data, struct wl_pointer *ptr) { (void)data; (void)ptr; }
static void ptr_axis_source(void *data, struct wl_pointer *ptr, uint32_t source) { (void)data; (void)ptr; (void)source; }
static void ptr_axis_stop(void *data, struct wl_pointer *ptr, uint32_t time, uint32_t axis) {
  (void)data; (void)ptr; (void)time; (void)axis;
}
static void ptr_axis_discrete(void *data, struct wl_pointer *ptr, uint32_t axis, int32_t discrete) {
  (void)data; (void)ptr; (void)axis; (void)discrete;
}
/* Bound at version 5: the events after axis_discrete never come. */
static const struct wl_pointer_listener pointer_listener = {
    .enter = ptr_enter, .leave = ptr_leave, .motion = ptr_motion, .button = ptr_button, .axis = ptr_axis,
    .frame = ptr_frame, .axis_source = ptr_axis_source, .axis_stop = ptr_axis_stop,
    .axis_discrete = ptr_axis_discrete};

/* ---- seat, output, registry ---- */

static void seat_capabilities(void *data, struct wl_seat *seat, uint32_t caps) {
  struct probe *p = data;
  int kb = caps & WL_SEAT_CAPABILITY_KEYBOARD, ptr = caps & WL_SEAT_CAPABILITY_POINTER;
  printf("seat capabilities%s%s%s\n", kb ? " keyboard" : "", ptr ? " pointer" : "", kb || ptr ? "" : " none");
  /* Capabilities are sent again when a device comes or goes. A device already held is not fetched
     twice, which would print its events twice. */
  if (kb && !p->keyboard) {
    p->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(p->keyboard, &keyboard_listener, p);
  } else if (!kb && p->keyboard) {
    wl_keyboard_release(p->keyboard);
    /* Back to NULL, so that a keyboard that returns is fetched anew. */
    p->keyboard = NULL;
  }
  if (ptr && !p->pointer) {
    p->pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(p->pointer, &pointer_listener, p);
  } else if (!ptr && p->pointer) {
    wl_pointer_release(p->pointer);
    p->pointer = NULL;
  }
}
static void seat_name(void *data, struct wl_seat *seat, const char *name) { (void)data; (void)seat; (void)name; }
static const struct wl_seat_listener seat_listener = {seat_capabilities, seat_name};

static void out_geometry(void *data, struct wl_output *o, int32_t x, int32_t y, int32_t pw, int32_t ph, int32_t sub,
                         const char *make, const char *model, int32_t transform) {
  (void)data; (void)o; (void)x; (void)y; (void)pw; (void)ph; (void)sub; (void)make; (void)model; (void)transform;
}
static void out_mode(void *data, struct wl_output *o, uint32_t flags, int32_t w, int32_t h, int32_t refresh) {
  (void)data; (void)o; (void)flags; (void)w; (void)h; (void)refresh;
}
static void out_done(void *data, struct wl_output *o) { (void)data; (void)o; }
static void out_scale(void *data, struct wl_output *o, int32_t factor) {
  (void)data; (void)o;
  printf("output scale %d\n", factor);
}
static const struct wl_output_listener output_listener = {
    .geometry = out_geometry, .mode = out_mode, .done = out_done, .scale = out_scale};

static void global(void *data, struct wl_registry *reg, uint32_t name, const char *iface, uint32_t version) {
  struct probe *p = data;
  if (!strcmp(iface, wl_compositor_interface.name)) {
    /* A bind must not ask for more than is offered: an offer of 6 is bound at 4, an offer of 3 at
       3. */
    p->compositor = wl_registry_bind(reg, name, &wl_compositor_interface, version < 4 ? version : 4);
  } else if (!strcmp(iface, wl_shm_interface.name)) {
    p->shm = wl_registry_bind(reg, name, &wl_shm_interface, 1);
  } else if (!strcmp(iface, xdg_wm_base_interface.name)) {
    p->wm_base = wl_registry_bind(reg, name, &xdg_wm_base_interface, 1);
    xdg_wm_base_add_listener(p->wm_base, &wm_listener, p);
  } else if (!strcmp(iface, wl_seat_interface.name) && !p->seat) {
    /* Capped at 5 because the pointer and keyboard inherit the seat's version, and their listeners
       have no handlers for later events. */
    p->seat = wl_registry_bind(reg, name, &wl_seat_interface, version < 5 ? version : 5);
    wl_seat_add_listener(p->seat, &seat_listener, p);
  } else if (!strcmp(iface, xdg_activation_v1_interface.name)) {
    p->activation = wl_registry_bind(reg, name, &xdg_activation_v1_interface, 1);
  } else if (!strcmp(iface, wl_output_interface.name)) {
    /* The scale event exists from version 2; a compositor offering 1 gives no scale line. */
    struct wl_output *o = wl_registry_bind(reg, name, &wl_output_interface, version < 2 ? version : 2);
    wl_output_add_listener(o, &output_listener, p);
  }
}
static void global_remove(void *data, struct wl_registry *reg, uint32_t name) { (void)data; (void)reg; (void)name; }
static const struct wl_registry_listener registry_listener = {global, global_remove};

static void compose_init(struct probe *p) {
  /* LC_CTYPE alone is set, so the numbers printed with %.2f keep their decimal point in any
     locale. */
  const char *locale = setlocale(LC_CTYPE, "");
  struct xkb_compose_table *table;
  /* The harness runs under C; its compose table has no dead keys. */
  if (!locale || !strcmp(locale, "C") || !strcmp(locale, "POSIX")) locale = "en_US.UTF-8";
  table = xkb_compose_table_new_from_locale(p->xkb, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (!table) return;
  p->compose = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
  /* The compose state holds its own reference to the table. */
  xkb_compose_table_unref(table);
}

int main(int argc, char **argv) {
  struct probe p = {.width = 400, .height = 300};
  const char *title = "wl_probe", *app_id = "wl_probe";
  int i;

  for (i = 1; i < argc; i += 2) {
    if (!strcmp(argv[i], "--token")) {
      p.want_token = 1;
      /* The loop steps by two and this option has no value: with --token --title X, i goes from 1
         to 0, then to 2, then to 4, which equals argc. */
      i--;
      continue;
    }
    /* An option without its value leaves i short of argc, which the check after the loop turns
       into the usage message. */
    if (i + 1 >= argc) break;
    if (!strcmp(argv[i], "--title")) title = argv[i + 1];
    else if (!strcmp(argv[i], "--app-id")) app_id = argv[i + 1];
    else if (!strcmp(argv[i], "--size") && sscanf(argv[i + 1], "%dx%d", &p.width, &p.height) == 2) continue;
    else break;
  }
  if (i != argc || p.width <= 0 || p.height <= 0) {
    fprintf(stderr, "usage: wl_probe [--title T] [--app-id ID] [--size WxH] [--token]\n");
    return 2;
  }
  /* A pipe or file would otherwise be fully buffered, and a reader waiting for a line would not
     see it in time. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  p.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!p.xkb) die("no xkb context");
  compose_init(&p);

  p.display = wl_display_connect(NULL);
  if (!p.display) die("cannot connect to the Wayland display");
  wl_registry_add_listener(wl_display_get_registry(p.display), &registry_listener, &p);
  /* Returns once the compositor has announced its globals, so the check below sees the whole list.
     A seat and activation are optional. */
  wl_display_roundtrip(p.display);
  if (!p.compositor || !p.shm || !p.wm_base) die("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");

  p.surface = wl_compositor_create_surface(p.compositor);
  p.xdg_surface = xdg_wm_base_get_xdg_surface(p.wm_base, p.surface);
  xdg_surface_add_listener(p.xdg_surface, &surface_listener, &p);
  p.toplevel = xdg_surface_get_toplevel(p.xdg_surface);
  xdg_toplevel_add_listener(p.toplevel, &toplevel_listener, &p);
  xdg_toplevel_set_title(p.toplevel, title);
  xdg_toplevel_set_app_id(p.toplevel, app_id);
  /* The first commit carries no buffer: it asks for the first configure, and attaching a buffer
     before that is answered is a protocol error. The listeners are already in place for it. */
  wl_surface_commit(p.surface);

  /* Each dispatch also flushes the requests the callbacks queued, so they need no flush of their
     own. */
  while (!p.closed && wl_display_dispatch(p.display) != -1) {
  }
  /* Leaving the loop without a close request means the connection failed, and the exit status says
     so: 1 here, 0 after a close. */
  if (!p.closed) {
    fprintf(stderr, "wl_probe: the display went away (%s)\n", strerror(errno));
    return 1;
  }
  printf("closed\n");
  return 0;
}
