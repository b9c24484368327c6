/* bench_wayland_floor: the least a Wayland program does to show a window -
 * one xdg toplevel, one wl_shm buffer filled once, attached and committed on
 * the first configure - as the baseline of the Wayland start bench. Built
 * with FLOOR_TEXT (bench_wayland_floor_text) it also draws one line of text
 * with fontconfig and FreeType, as the X11 baseline does with Xft. Built with
 * FLOOR_KEYS (quendra-bench-floor-wl ADDRESS PORT) it is the key-to-datagram
 * bench's floor: the seat's keyboard through xkbcommon, and one 172-byte
 * datagram to ADDRESS:PORT per key pressed, as the Xlib floor sends. With
 * --text-input it is the floor behind an input-method server: text-input-v3
 * enabled while it has the keyboard, as any program taking text does, and one
 * datagram per key the server hands back and per character it commits. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#ifdef FLOOR_TEXT
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

#ifdef FLOOR_KEYS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <xkbcommon/xkbcommon.h>
#endif

#include "xdg-shell-client-protocol.h"
#ifdef FLOOR_KEYS
#include "text-input-unstable-v3-client-protocol.h"
#endif

enum { WIDTH = 285, HEIGHT = 193 };

static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm;
static struct wl_surface* surface;
static struct wl_buffer* buffer;

#ifdef FLOOR_KEYS
/* tools/netns_guard's check (C++), for a program that sends to another address */
int bench_require_test_namespace(const char* program);

static struct wl_seat* seat;
static struct wl_keyboard* keyboard;
static struct xkb_context* xkb;
static struct xkb_keymap* keymap;
static struct xkb_state* state;
static int sender = -1;
static struct sockaddr_in phone;
static int want_text_input;
static struct zwp_text_input_manager_v3* text_inputs;
static struct zwp_text_input_v3* text_input;

static void send_key(uint32_t keycode) {
    static unsigned char frame[172] = {0, 20, 0, 67, 0, 21, 0, 8, 1, 0};
    frame[12] = (unsigned char)(keycode >> 8);
    frame[13] = (unsigned char)keycode;
    sendto(sender, frame, sizeof frame, 0, (struct sockaddr*)&phone, sizeof phone);
}

static void keymap_event(void* data, struct wl_keyboard* k, uint32_t format, int32_t fd, uint32_t size) {
    (void)data, (void)k;
    char* text = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 ? mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (text == MAP_FAILED) return;
    struct xkb_keymap* fresh = xkb_keymap_new_from_string(xkb, text, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (!fresh) return;
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    keymap = fresh;
    state = xkb_state_new(keymap);
}
static void enter(void* data, struct wl_keyboard* k, uint32_t serial, struct wl_surface* s, struct wl_array* keys) {
    (void)data, (void)k, (void)serial, (void)s, (void)keys;
}
static void leave(void* data, struct wl_keyboard* k, uint32_t serial, struct wl_surface* s) {
    (void)data, (void)k, (void)serial, (void)s;
}
static void key(void* data, struct wl_keyboard* k, uint32_t serial, uint32_t time, uint32_t code, uint32_t pressed) {
    (void)data, (void)k, (void)serial, (void)time;
    if (pressed != WL_KEYBOARD_KEY_STATE_PRESSED || !state) return;
    /* What any program does with a key: its keysym through the keymap. */
    if (xkb_state_key_get_one_sym(state, code + 8) == XKB_KEY_NoSymbol) return;
    send_key(code + 8);
}
static void modifiers(void* data, struct wl_keyboard* k, uint32_t serial, uint32_t depressed, uint32_t latched,
                      uint32_t locked, uint32_t group) {
    (void)data, (void)k, (void)serial;
    if (state) xkb_state_update_mask(state, depressed, latched, locked, 0, 0, group);
}
static void repeat_info(void* data, struct wl_keyboard* k, int32_t rate, int32_t delay) {
    (void)data, (void)k, (void)rate, (void)delay;
}
static const struct wl_keyboard_listener keyboard_listener = {keymap_event, enter, leave, key, modifiers, repeat_info};

/* Enabled on entering, as the compositor wants it, and disabled on leaving
 * (sway 1.7 would otherwise not activate the server on the next enter); what
 * the server commits arrives with done, one datagram per character (UTF-8
 * lead bytes). */
static char* commit;
static void ti_enter(void* data, struct zwp_text_input_v3* ti, struct wl_surface* s) {
    (void)data, (void)s;
    zwp_text_input_v3_enable(ti);
    zwp_text_input_v3_set_content_type(ti, ZWP_TEXT_INPUT_V3_CONTENT_HINT_NONE, ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL);
    zwp_text_input_v3_commit(ti);
}
static void ti_leave(void* data, struct zwp_text_input_v3* ti, struct wl_surface* s) {
    (void)data, (void)s;
    zwp_text_input_v3_disable(ti);
    zwp_text_input_v3_commit(ti);
}
static void ti_preedit(void* data, struct zwp_text_input_v3* ti, const char* text, int32_t begin, int32_t end) {
    (void)data, (void)ti, (void)text, (void)begin, (void)end;
}
static void ti_commit(void* data, struct zwp_text_input_v3* ti, const char* text) {
    (void)data, (void)ti;
    free(commit);
    commit = text ? strdup(text) : NULL;
}
static void ti_delete(void* data, struct zwp_text_input_v3* ti, uint32_t before, uint32_t after) {
    (void)data, (void)ti, (void)before, (void)after;
}
static void ti_done(void* data, struct zwp_text_input_v3* ti, uint32_t serial) {
    (void)data, (void)ti, (void)serial;
    for (const unsigned char* c = (const unsigned char*)commit; c && *c; ++c)
        if ((*c & 0xc0) != 0x80) send_key(*c);
    free(commit);
    commit = NULL;
}
static const struct zwp_text_input_v3_listener text_input_listener = {ti_enter, ti_leave, ti_preedit,
                                                                     ti_commit, ti_delete, ti_done};

static void capabilities(void* data, struct wl_seat* s, uint32_t caps) {
    (void)data;
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard) {
        keyboard = wl_seat_get_keyboard(s);
        wl_keyboard_add_listener(keyboard, &keyboard_listener, NULL);
    }
}
static void seat_name(void* data, struct wl_seat* s, const char* name) { (void)data, (void)s, (void)name; }
static const struct wl_seat_listener seat_listener = {capabilities, seat_name};
#endif

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
#ifdef FLOOR_KEYS
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 5);
        wl_seat_add_listener(seat, &seat_listener, NULL);
    } else if (strcmp(interface, zwp_text_input_manager_v3_interface.name) == 0 && want_text_input)
        text_inputs = wl_registry_bind(registry, name, &zwp_text_input_manager_v3_interface, 1);
#endif
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

static void ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
    (void)data;
    xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener wm_listener = {ping};

#ifdef FLOOR_TEXT
static void draw_text(uint32_t* pixels) {
    FcPattern* pattern = FcNameParse((const FcChar8*)"sans:pixelsize=11");
    FcConfigSubstitute(NULL, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(NULL, pattern, &result);
    FcChar8* file = NULL;
    FT_Library library;
    FT_Face face;
    if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || FT_Init_FreeType(&library) ||
        FT_New_Face(library, (const char*)file, 0, &face) || FT_Set_Pixel_Sizes(face, 0, 11))
        exit(1);
    int x = 10;
    for (const char* c = "One line of text"; *c; ++c) {
        if (FT_Load_Char(face, (unsigned char)*c, FT_LOAD_RENDER)) continue;
        FT_GlyphSlot g = face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                int px = x + g->bitmap_left + (int)col, py = 20 - g->bitmap_top + (int)row;
                if (px < 0 || px >= WIDTH || py < 0 || py >= HEIGHT) continue;
                uint32_t v = 0xc0u - 0xc0u * g->bitmap.buffer[row * g->bitmap.pitch + col] / 255u;
                pixels[py * WIDTH + px] = 0xff000000u | v << 16 | v << 8 | v;
            }
        x += (int)(g->advance.x >> 6);
    }
}
#endif

static struct wl_buffer* make_buffer(void) {
    const int stride = WIDTH * 4, size = stride * HEIGHT;
    int fd = memfd_create("floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return NULL;
    uint32_t* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return NULL;
    for (int i = 0; i < WIDTH * HEIGHT; ++i) pixels[i] = 0xffc0c0c0;
#ifdef FLOOR_TEXT
    draw_text(pixels);
#endif
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, WIDTH, HEIGHT, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return b;
}

static void configure(void* data, struct xdg_surface* xs, uint32_t serial) {
    (void)data;
    xdg_surface_ack_configure(xs, serial);
    if (buffer) return;  /* one buffer, drawn once */
    buffer = make_buffer();
    if (!buffer) exit(1);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, WIDTH, HEIGHT);
    wl_surface_commit(surface);
}
static const struct xdg_surface_listener surface_listener = {configure};

static void toplevel_configure(void* data, struct xdg_toplevel* t, int32_t w, int32_t h, struct wl_array* states) {
    (void)data, (void)t, (void)w, (void)h, (void)states;
}
static void toplevel_close(void* data, struct xdg_toplevel* t) {
    (void)data, (void)t;
    exit(0);
}
static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure, .close = toplevel_close};

int main(int argc, char** argv) {
#ifdef FLOOR_KEYS
    want_text_input = argc == 4 && strcmp(argv[3], "--text-input") == 0;
    if (argc != 3 && !want_text_input) {
        fprintf(stderr, "usage: %s ADDRESS PORT [--text-input]\n", argv[0]);
        return 2;
    }
    /* It sends to ADDRESS, the bench's phone in another namespace. */
    if (!bench_require_test_namespace("quendra-bench-floor-wl")) return 2;
    phone.sin_family = AF_INET;
    phone.sin_port = htons((uint16_t)atoi(argv[2]));
    if (inet_pton(AF_INET, argv[1], &phone.sin_addr) != 1) return 2;
    sender = socket(AF_INET, SOCK_DGRAM, 0);
    xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (sender < 0 || !xkb) return 1;
#else
    (void)argc, (void)argv;
#endif
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) return 1;
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wm) return 1;
#ifdef FLOOR_KEYS
    if (want_text_input) {
        if (!text_inputs || !seat) {
            fprintf(stderr, "quendra-bench-floor-wl: the compositor offers no text-input-v3\n");
            return 1;
        }
        text_input = zwp_text_input_manager_v3_get_text_input(text_inputs, seat);
        zwp_text_input_v3_add_listener(text_input, &text_input_listener, NULL);
    }
#endif
    xdg_wm_base_add_listener(wm, &wm_listener, NULL);
    surface = wl_compositor_create_surface(compositor);
    struct xdg_surface* xs = xdg_wm_base_get_xdg_surface(wm, surface);
    xdg_surface_add_listener(xs, &surface_listener, NULL);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
#ifdef FLOOR_KEYS
    xdg_toplevel_set_title(toplevel, "quendra-bench-floor");
    xdg_toplevel_set_app_id(toplevel, "quendra-bench-floor");
#else
    xdg_toplevel_set_title(toplevel, "minimal");
    xdg_toplevel_set_app_id(toplevel, "bench-wayland-floor");
#endif
    wl_surface_commit(surface);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
