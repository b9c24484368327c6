/* The tests' keyboard and mouse on a Wayland seat: one virtual keyboard and
 * one virtual pointer, held for the whole scenario, driven by lines read from
 * a FIFO. A headless seat has no devices until these exist, so the harness
 * starts this before the program under test.
 *
 *   wl_input --commands FIFO --replies FILE [--layout L[:VARIANT]] [--extent WxH]
 *
 * Where the compositor offers neither virtual device (kwin), its fake input
 * (org_kde_kwin_fake_input, which it opens to any client when started with
 * KWIN_WAYLAND_NO_PERMISSION_CHECKS=1) takes the same commands: keys by
 * evdev code against the compositor's own keymap, so "layout" there only
 * tells this client which keys make which keysyms (the compositor's layout
 * is set in its configuration before it starts).
 * Where it offers neither of those (mutter), a remote-desktop session on the
 * session bus (org.gnome.Mutter.RemoteDesktop) does the same, held for as
 * long as this client runs (mutter ends it when this client leaves the bus).
 * Its absolute motion wants a screencast stream, so "abs" moves relatively:
 * the pointer is driven into the top-left corner once, and from there this
 * client knows where it is (mutter adds no acceleration to these motions).
 *
 * Keys go as evdev codes against a keymap compiled from the evdev rules, and
 * modifiers are pressed as keys, with the modifier state those keys make. Commands, one a line:
 *   press KEY | release KEY | tap KEY    KEY: an evdev code or a keysym name found at level 1
 *   type SYM                  the key that makes keysym SYM (a name, or one character), with
 *                             the modifier keys its level needs pressed around it
 *   text STRING               type each character of STRING
 *   layout L[:VARIANT]        compile that layout and send the keymap again
 *   extent W H                the size of the output layout, for abs
 *   abs X Y                   pointer to X Y in layout coordinates
 *   rel DX DY                 pointer moved by DX DY
 *   button press|release|click left|right|middle|CODE
 *   scroll DY                 vertical axis by DY
 *   sync TOKEN                once the compositor has answered all before, "sync TOKEN" in the replies
 * The replies file gets "ready" once the devices exist, and "error ..." lines.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <gio/gio.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

struct input {
  struct wl_display *display;
  struct wl_seat *seat;
  struct zwp_virtual_keyboard_manager_v1 *kb_manager;
  struct zwlr_virtual_pointer_manager_v1 *ptr_manager;
  struct zwp_virtual_keyboard_v1 *keyboard;
  struct zwlr_virtual_pointer_v1 *pointer;
  struct org_kde_kwin_fake_input *fake;  /* set: the devices are the compositor's fake input */
  uint32_t fake_version, fake_name;
  GDBusConnection *bus;  /* set: the devices are mutter's remote-desktop session */
  char *session;         /* its object path */
  double px, py;         /* where that session's pointer is */
  uint32_t caps;         /* the seat's capabilities, as last told */
  struct xkb_context *xkb;
  struct xkb_keymap *keymap;
  struct xkb_state *state;  /* what the keys pressed so far make: the compositor takes it from us */
  FILE *replies;
  unsigned extent_w, extent_h;
};

static void reply(struct input *in, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(in->replies, fmt, ap);
  va_end(ap);
  fputc('\n', in->replies);
  fflush(in->replies);
}

static uint32_t now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

/* ---- mutter's remote-desktop session ---- */

#define RD_NAME "org.gnome.Mutter.RemoteDesktop"

static int rd_call(struct input *in, const char *method, GVariant *args) {
  GError *err = NULL;
  GVariant *r = g_dbus_connection_call_sync(in->bus, RD_NAME, in->session, RD_NAME ".Session", method, args, NULL,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, NULL, &err);
  if (!r) {
    reply(in, "error %s: %s", method, err->message);
    g_error_free(err);
    return -1;
  }
  g_variant_unref(r);
  return 0;
}

static void seat_caps(void *data, struct wl_seat *seat, uint32_t caps) { (void)seat; ((struct input *)data)->caps = caps; }
static void seat_name(void *data, struct wl_seat *seat, const char *name) { (void)data; (void)seat; (void)name; }
static const struct wl_seat_listener seat_listener = {seat_caps, seat_name};

/* mutter gives its seat a keyboard only once the session's keyboard has
   sent something: a Shift tap (nothing has focus yet), then until the seat
   has one, for 5 s at most. */
static int rd_keyboard(struct input *in) {
  int i;
  if (!in->seat) return -1;
  wl_seat_add_listener(in->seat, &seat_listener, in);
  if (rd_call(in, "NotifyKeyboardKeycode", g_variant_new("(ub)", (uint32_t)KEY_LEFTSHIFT, TRUE)) < 0 ||
      rd_call(in, "NotifyKeyboardKeycode", g_variant_new("(ub)", (uint32_t)KEY_LEFTSHIFT, FALSE)) < 0)
    return -1;
  for (i = 0; i < 100 && !(in->caps & WL_SEAT_CAPABILITY_KEYBOARD); i++) {
    if (wl_display_roundtrip(in->display) < 0) return -1;
    if (!(in->caps & WL_SEAT_CAPABILITY_KEYBOARD)) g_usleep(50000);
  }
  if (in->caps & WL_SEAT_CAPABILITY_KEYBOARD) return 0;
  reply(in, "error the seat has no keyboard");
  return -1;
}

static int rd_open(struct input *in) {
  GError *err = NULL;
  GVariant *r;
  in->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &err);
  if (in->bus)
    r = g_dbus_connection_call_sync(in->bus, RD_NAME, "/org/gnome/Mutter/RemoteDesktop", RD_NAME, "CreateSession",
                                    NULL, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, NULL, &err);
  if (!in->bus || !r) {
    if (in->bus) g_clear_object(&in->bus);
    g_error_free(err);
    return -1;
  }
  g_variant_get(r, "(o)", &in->session);
  g_variant_unref(r);
  if (rd_call(in, "Start", NULL) < 0) return -1;
  /* Into the corner: the motion is clamped to the monitors. */
  in->px = in->py = 0;
  if (rd_call(in, "NotifyPointerMotionRelative", g_variant_new("(dd)", -1e5, -1e5)) < 0) return -1;
  return rd_keyboard(in);
}

static int rd_motion(struct input *in, double dx, double dy) {
  double x = in->px + dx, y = in->py + dy;
  if (in->extent_w) {  /* as the compositor clamps it */
    x = x < 0 ? 0 : x > in->extent_w - 1 ? in->extent_w - 1 : x;
    y = y < 0 ? 0 : y > in->extent_h - 1 ? in->extent_h - 1 : y;
  }
  if (rd_call(in, "NotifyPointerMotionRelative", g_variant_new("(dd)", x - in->px, y - in->py)) < 0) return -1;
  in->px = x, in->py = y;
  return 0;
}

/* ---- the keymap ---- */

static int send_keymap(struct input *in, struct xkb_keymap *keymap) {
  char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  size_t size = strlen(text) + 1;
  int fd = memfd_create("wl_input-keymap", MFD_CLOEXEC), ok;
  ok = fd >= 0 && write(fd, text, size) == (ssize_t)size;
  free(text);
  if (ok) {
    zwp_virtual_keyboard_v1_keymap(in->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    zwp_virtual_keyboard_v1_modifiers(in->keyboard, 0, 0, 0, 0);
  }
  if (fd >= 0) close(fd);
  return ok ? 0 : -1;
}

/* The compositor's fake input keeps the compositor's keymap: only ours changes. */
static int set_layout(struct input *in, const char *wanted) {
  char layout[64], *variant;
  struct xkb_rule_names names = {.rules = "evdev", .model = "pc105"};
  struct xkb_keymap *keymap;

  snprintf(layout, sizeof layout, "%s", wanted);
  variant = strchr(layout, ':');
  if (variant) *variant++ = '\0';
  names.layout = layout;
  names.variant = variant;
  keymap = xkb_keymap_new_from_names(in->xkb, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return -1;
  if (!in->fake && !in->bus && send_keymap(in, keymap) < 0) {
    xkb_keymap_unref(keymap);
    return -1;
  }
  xkb_state_unref(in->state);
  xkb_keymap_unref(in->keymap);
  in->keymap = keymap;
  in->state = xkb_state_new(keymap);
  return 0;
}

/* The modifier keys, tried first so that Shift is the left Shift and AltGr the right Alt. */
static const int preferred_modifier_keys[] = {KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_LEFTALT,
                                              KEY_RIGHTALT,  KEY_LEFTMETA,   KEY_RIGHTCTRL};

static int sets_only(struct input *in, xkb_keycode_t kc, xkb_mod_mask_t mask) {
  struct xkb_state *state = xkb_state_new(in->keymap);
  int yes;
  xkb_state_update_key(state, kc, XKB_KEY_DOWN);
  yes = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED) == mask;
  xkb_state_unref(state);
  return yes;
}

/* The evdev code of a key that by itself sets exactly the modifier MASK (one bit). */
static int key_for_modifier(struct input *in, xkb_mod_mask_t mask) {
  xkb_keycode_t kc, max = xkb_keymap_max_keycode(in->keymap);
  size_t i;
  for (i = 0; i < sizeof preferred_modifier_keys / sizeof *preferred_modifier_keys; i++)
    if (sets_only(in, (xkb_keycode_t)preferred_modifier_keys[i] + 8, mask)) return preferred_modifier_keys[i];
  for (kc = xkb_keymap_min_keycode(in->keymap); kc <= max; kc++)
    if (sets_only(in, kc, mask)) return (int)kc - 8;
  return -1;
}

static int popcount(uint32_t v) {
  int n = 0;
  for (; v; v &= v - 1) n++;
  return n;
}

/* The key and modifier mask that give SYM in the first layout: a key of the
 * main block (evdev codes below 128) first, then the lowest level, then the
 * lowest code; the mask with the fewest modifiers, and one without Lock when
 * there is a choice. */
static int find_keysym(struct input *in, xkb_keysym_t sym, int *code, xkb_mod_mask_t *mods) {
  xkb_keycode_t kc, min = xkb_keymap_min_keycode(in->keymap), max = xkb_keymap_max_keycode(in->keymap);
  xkb_mod_index_t lock = xkb_keymap_mod_get_index(in->keymap, XKB_MOD_NAME_CAPS);
  xkb_level_index_t level, best_level = (xkb_level_index_t)-1;
  int best = -1;

  for (kc = min; kc <= max; kc++) {
    xkb_level_index_t levels = xkb_keymap_num_levels_for_key(in->keymap, kc, 0);
    if (best >= 0 && best < 128 && kc - 8 >= 128) break;  /* codes rise: a main-block key stands */
    for (level = 0; level < levels && level < best_level; level++) {
      const xkb_keysym_t *syms;
      xkb_mod_mask_t masks[16];
      size_t nmasks, m;
      int chosen = -1;
      if (xkb_keymap_key_get_syms_by_level(in->keymap, kc, 0, level, &syms) != 1 || syms[0] != sym) continue;
      nmasks = xkb_keymap_key_get_mods_for_level(in->keymap, kc, 0, level, masks, 16);
      for (m = 0; m < nmasks; m++) {
        int with_lock = lock != XKB_MOD_INVALID && (masks[m] & (1u << lock));
        if (with_lock && nmasks > 1) continue;
        if (chosen < 0 || popcount(masks[m]) < popcount(masks[chosen])) chosen = (int)m;
      }
      if (chosen < 0) continue;
      best = (int)kc - 8;
      best_level = level;
      *mods = masks[chosen];
      break;
    }
  }
  if (best < 0) return -1;
  *code = best;
  return 0;
}

/* A virtual keyboard's keys do not move the compositor's modifier state:
 * after each key, the state it makes goes along, as a real keyboard's would. */
static void key(struct input *in, int code, int down) {
  enum xkb_state_component changed;
  if (in->bus) {
    rd_call(in, "NotifyKeyboardKeycode", g_variant_new("(ub)", (uint32_t)code, down));
    xkb_state_update_key(in->state, (xkb_keycode_t)code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    return;
  }
  if (in->fake) {  /* the compositor's own keyboard state follows these */
    org_kde_kwin_fake_input_keyboard_key(in->fake, (uint32_t)code, down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                                          : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(in->state, (xkb_keycode_t)code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    return;
  }
  zwp_virtual_keyboard_v1_key(in->keyboard, now_ms(),
                              (uint32_t)code, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  changed = xkb_state_update_key(in->state, (xkb_keycode_t)code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  if (changed & (XKB_STATE_MODS_EFFECTIVE | XKB_STATE_LAYOUT_EFFECTIVE))
    zwp_virtual_keyboard_v1_modifiers(in->keyboard, xkb_state_serialize_mods(in->state, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(in->state, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(in->state, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(in->state, XKB_STATE_LAYOUT_EFFECTIVE));
}

static int type_keysym(struct input *in, xkb_keysym_t sym, const char *what) {
  int code, mod_keys[32], n = 0, i;
  xkb_mod_mask_t mods, bit;

  if (find_keysym(in, sym, &code, &mods) < 0) {
    reply(in, "error no key for %s in this layout", what);
    return -1;
  }
  for (bit = 1; bit; bit <<= 1) {
    if (!(mods & bit)) continue;
    mod_keys[n] = key_for_modifier(in, bit);
    if (mod_keys[n] < 0) {
      reply(in, "error no modifier key for %s", what);
      return -1;
    }
    n++;
  }
  for (i = 0; i < n; i++) key(in, mod_keys[i], 1);
  key(in, code, 1);
  key(in, code, 0);
  for (i = n - 1; i >= 0; i--) key(in, mod_keys[i], 0);
  return 0;
}

/* KEY: an evdev code, or a keysym name that some key has at its first level. */
static int key_code(struct input *in, const char *arg) {
  char *end;
  long v = strtol(arg, &end, 10);
  xkb_keysym_t sym;
  xkb_mod_mask_t mods;
  int code;
  if (*arg && !*end) return v >= 0 && v < 0x300 ? (int)v : -1;
  sym = xkb_keysym_from_name(arg, XKB_KEYSYM_NO_FLAGS);
  if (sym == XKB_KEY_NoSymbol || find_keysym(in, sym, &code, &mods) < 0 || mods) return -1;
  return code;
}

/* One UTF-8 character at S into a keysym; the bytes it took in *len. */
static xkb_keysym_t utf8_keysym(const char *s, int *len) {
  const unsigned char *u = (const unsigned char *)s;
  uint32_t cp;
  int n, i;
  if (u[0] < 0x80) cp = u[0], n = 1;
  else if ((u[0] & 0xe0) == 0xc0) cp = u[0] & 0x1f, n = 2;
  else if ((u[0] & 0xf0) == 0xe0) cp = u[0] & 0x0f, n = 3;
  else if ((u[0] & 0xf8) == 0xf0) cp = u[0] & 0x07, n = 4;
  else return XKB_KEY_NoSymbol;
  for (i = 1; i < n; i++) {
    if ((u[i] & 0xc0) != 0x80) return XKB_KEY_NoSymbol;
    cp = cp << 6 | (u[i] & 0x3f);
  }
  *len = n;
  if (cp == '\n') return XKB_KEY_Return;
  if (cp == '\t') return XKB_KEY_Tab;
  return xkb_utf32_to_keysym(cp);
}

/* ---- the pointer ---- */

static int button_code(const char *arg) {
  char *end;
  long v;
  if (!strcmp(arg, "left")) return BTN_LEFT;
  if (!strcmp(arg, "right")) return BTN_RIGHT;
  if (!strcmp(arg, "middle")) return BTN_MIDDLE;
  v = strtol(arg, &end, 10);
  return *arg && !*end && v > 0 ? (int)v : -1;
}

static void button(struct input *in, int code, int down) {
  if (in->bus) {
    rd_call(in, "NotifyPointerButton", g_variant_new("(ib)", code, down));
    return;
  }
  if (in->fake) {
    org_kde_kwin_fake_input_button(in->fake, (uint32_t)code, down ? WL_POINTER_BUTTON_STATE_PRESSED
                                                                   : WL_POINTER_BUTTON_STATE_RELEASED);
    return;
  }
  zwlr_virtual_pointer_v1_button(in->pointer, now_ms(), (uint32_t)code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(in->pointer);
}

/* ---- commands ---- */

static int run(struct input *in, char *line) {
  char *cmd, *a, *b;
  int code, len;
  double x, y;

  if (!strncmp(line, "text ", 5)) {  /* the rest of the line, spaces included */
    char *s;
    for (s = line + 5; *s; s += len) {
      xkb_keysym_t sym = utf8_keysym(s, &len);
      if (sym == XKB_KEY_NoSymbol) return reply(in, "error text: not UTF-8"), -1;
      if (type_keysym(in, sym, s) < 0) return -1;
    }
    return 0;
  }
  cmd = strtok(line, " \t"), a = strtok(NULL, " \t"), b = strtok(NULL, " \t");
  if (!cmd) return 0;
  if (!strcmp(cmd, "press") || !strcmp(cmd, "release") || !strcmp(cmd, "tap")) {
    if (!a || (code = key_code(in, a)) < 0) return reply(in, "error %s: no key %s", cmd, a ? a : ""), -1;
    if (cmd[0] != 'r') key(in, code, 1);
    if (cmd[0] != 'p') key(in, code, 0);
  } else if (!strcmp(cmd, "type")) {
    xkb_keysym_t sym = a ? xkb_keysym_from_name(a, XKB_KEYSYM_NO_FLAGS) : XKB_KEY_NoSymbol;
    if (a && sym == XKB_KEY_NoSymbol) {
      sym = utf8_keysym(a, &len);
      if (a[len]) sym = XKB_KEY_NoSymbol;
    }
    if (sym == XKB_KEY_NoSymbol) return reply(in, "error type: no keysym %s", a ? a : ""), -1;
    return type_keysym(in, sym, a);
  } else if (!strcmp(cmd, "layout")) {
    if (!a || set_layout(in, a) < 0) return reply(in, "error layout %s does not compile", a ? a : ""), -1;
  } else if (!strcmp(cmd, "extent")) {
    if (!a || !b || atoi(a) <= 0 || atoi(b) <= 0) return reply(in, "error extent needs W H"), -1;
    in->extent_w = (unsigned)atoi(a);
    in->extent_h = (unsigned)atoi(b);
  } else if (!strcmp(cmd, "abs")) {
    if (!a || !b || !in->extent_w) return reply(in, "error abs needs X Y and an extent"), -1;
    x = atof(a), y = atof(b);
    if (x < 0 || y < 0 || x > in->extent_w || y > in->extent_h) return reply(in, "error abs outside the extent"), -1;
    if (in->bus) {
      if (rd_motion(in, x - in->px, y - in->py) < 0) return -1;
    } else if (in->fake) {
      org_kde_kwin_fake_input_pointer_motion_absolute(in->fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
    } else {
      zwlr_virtual_pointer_v1_motion_absolute(in->pointer, now_ms(), (uint32_t)x, (uint32_t)y, in->extent_w,
                                              in->extent_h);
      zwlr_virtual_pointer_v1_frame(in->pointer);
    }
  } else if (!strcmp(cmd, "rel")) {
    if (!a || !b) return reply(in, "error rel needs DX DY"), -1;
    if (in->bus) {
      if (rd_motion(in, atof(a), atof(b)) < 0) return -1;
    } else if (in->fake) {
      org_kde_kwin_fake_input_pointer_motion(in->fake, wl_fixed_from_double(atof(a)), wl_fixed_from_double(atof(b)));
    } else {
      zwlr_virtual_pointer_v1_motion(in->pointer, now_ms(), wl_fixed_from_double(atof(a)),
                                     wl_fixed_from_double(atof(b)));
      zwlr_virtual_pointer_v1_frame(in->pointer);
    }
  } else if (!strcmp(cmd, "button")) {
    code = b ? button_code(b) : -1;
    if (!a || code < 0) return reply(in, "error button needs press|release|click and a button"), -1;
    if (strcmp(a, "release")) button(in, code, 1);
    if (strcmp(a, "press")) button(in, code, 0);
  } else if (!strcmp(cmd, "scroll")) {
    if (!a) return reply(in, "error scroll needs DY"), -1;
    if (in->bus) {
      if (rd_call(in, "NotifyPointerAxis", g_variant_new("(ddu)", 0.0, atof(a), 0u)) < 0) return -1;
    } else if (in->fake) {
      org_kde_kwin_fake_input_axis(in->fake, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_double(atof(a)));
    } else {
      zwlr_virtual_pointer_v1_axis(in->pointer, now_ms(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                   wl_fixed_from_double(atof(a)));
      zwlr_virtual_pointer_v1_frame(in->pointer);
    }
  } else if (!strcmp(cmd, "sync")) {
    /* mutter answers a call before its input thread has handled the event it
       queued: a moment for that, then the main loop's answer. */
    if (in->bus) g_usleep(30000);
    if (wl_display_roundtrip(in->display) < 0) return -2;
    reply(in, "sync %s", a ? a : "");
  } else {
    return reply(in, "error unknown command %s", cmd), -1;
  }
  return 0;
}

static void global(void *data, struct wl_registry *reg, uint32_t name, const char *iface, uint32_t version) {
  struct input *in = data;
  if (!strcmp(iface, wl_seat_interface.name) && !in->seat)
    in->seat = wl_registry_bind(reg, name, &wl_seat_interface, 1);
  else if (!strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name))
    in->kb_manager = wl_registry_bind(reg, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
  else if (!strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name))
    in->ptr_manager = wl_registry_bind(reg, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  else if (!strcmp(iface, org_kde_kwin_fake_input_interface.name) && version >= 4) {
    in->fake_version = 4;
    in->fake_name = name;
  }
}
static void global_remove(void *data, struct wl_registry *reg, uint32_t name) { (void)data; (void)reg; (void)name; }
static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(int argc, char **argv) {
  struct input in = {0};
  struct wl_registry *registry;
  const char *commands = NULL, *replies = NULL, *layout = "us";
  char buf[4096];
  size_t have = 0;
  int i, fd;

  for (i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--commands")) commands = argv[i + 1];
    else if (!strcmp(argv[i], "--replies")) replies = argv[i + 1];
    else if (!strcmp(argv[i], "--layout")) layout = argv[i + 1];
    else if (!strcmp(argv[i], "--extent") && sscanf(argv[i + 1], "%ux%u", &in.extent_w, &in.extent_h) == 2) continue;
    else break;
  }
  if (i != argc || !commands || !replies) {
    fprintf(stderr, "usage: wl_input --commands FIFO --replies FILE [--layout L[:VARIANT]] [--extent WxH]\n");
    return 2;
  }
  in.replies = fopen(replies, "a");
  if (!in.replies) return perror(replies), 1;
  /* Read and write: the FIFO never reads as ended when a writer closes it. */
  fd = open(commands, O_RDWR | O_CLOEXEC);
  if (fd < 0) return perror(commands), 1;

  in.display = wl_display_connect(NULL);
  if (!in.display) return reply(&in, "error cannot connect to the Wayland display"), 1;
  registry = wl_display_get_registry(in.display);
  wl_registry_add_listener(registry, &registry_listener, &in);
  wl_display_roundtrip(in.display);
  if (in.seat && in.kb_manager && in.ptr_manager) {
    in.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(in.kb_manager, in.seat);
    in.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(in.ptr_manager, in.seat);
  } else if (in.fake_name) {
    in.fake = wl_registry_bind(registry, in.fake_name, &org_kde_kwin_fake_input_interface, in.fake_version);
    org_kde_kwin_fake_input_authenticate(in.fake, "quendra tests", "the tests' keyboard and mouse");
  } else if (rd_open(&in) < 0) {
    return reply(&in, "error the compositor offers neither zwp_virtual_keyboard_manager_v1 with "
                      "zwlr_virtual_pointer_manager_v1 nor org_kde_kwin_fake_input 4, and the session bus "
                      "no " RD_NAME), 1;
  }
  in.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!in.xkb || set_layout(&in, layout) < 0) return reply(&in, "error layout %s does not compile", layout), 1;
  if (wl_display_roundtrip(in.display) < 0) return reply(&in, "error the compositor refused the devices"), 1;
  reply(&in, "ready");

  for (;;) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {wl_display_get_fd(in.display), POLLIN, 0}};
    char *nl;
    ssize_t n;
    if (wl_display_flush(in.display) < 0) break;
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (wl_display_dispatch(in.display) < 0) break;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    n = read(fd, buf + have, sizeof buf - 1 - have);
    if (n <= 0) break;
    have += (size_t)n;
    buf[have] = '\0';
    while ((nl = strchr(buf, '\n'))) {
      *nl = '\0';
      if (!strcmp(buf, "quit")) goto out;
      if (run(&in, buf) == -2) goto out;
      have -= (size_t)(nl + 1 - buf);
      memmove(buf, nl + 1, have + 1);
    }
    if (have == sizeof buf - 1) have = 0;  /* a line longer than the buffer: dropped */
  }
out:
  if (wl_display_get_error(in.display)) reply(&in, "error the display ended the connection (%d)",
                                               wl_display_get_error(in.display));
  if (in.bus) {
    rd_call(&in, "Stop", NULL);
    g_object_unref(in.bus);
  } else if (in.fake) {
    org_kde_kwin_fake_input_destroy(in.fake);
  } else {
    zwp_virtual_keyboard_v1_destroy(in.keyboard);
    zwlr_virtual_pointer_v1_destroy(in.pointer);
  }
  wl_display_flush(in.display);
  wl_display_disconnect(in.display);
  return 0;
}
