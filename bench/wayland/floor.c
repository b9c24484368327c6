/* bench_wayland_floor: the least a Wayland program does to show a window -
 * one xdg toplevel, one wl_shm buffer filled once, attached and committed on
 * the first configure - as the baseline of the Wayland start bench. Built
 * with FLOOR_TEXT (bench_wayland_floor_text) it also draws one line of text
 * with fontconfig and FreeType, as the X11 baseline does with Xft. */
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

#include "xdg-shell-client-protocol.h"

enum { WIDTH = 285, HEIGHT = 193 };

static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm;
static struct wl_surface* surface;
static struct wl_buffer* buffer;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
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

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) return 1;
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wm) return 1;
    xdg_wm_base_add_listener(wm, &wm_listener, NULL);
    surface = wl_compositor_create_surface(compositor);
    struct xdg_surface* xs = xdg_wm_base_get_xdg_surface(wm, surface);
    xdg_surface_add_listener(xs, &surface_listener, NULL);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_title(toplevel, "minimal");
    xdg_toplevel_set_app_id(toplevel, "bench-wayland-floor");
    wl_surface_commit(surface);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
