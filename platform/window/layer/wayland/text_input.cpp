// The input method: text-input-v3. Where the compositor relays an input-method
// server (sway: input-method-v2; KWin: the server it starts; GNOME: ibus),
// the compositor hands every key of a window that enabled text input to the
// server first. What the server does not use comes back on wl_keyboard, with
// the server's own keymap (input.cpp follows the switch); what it takes never
// reaches us, and its result comes here as committed text.
//
// What a window gets, then: a key handed back is the same press as without a
// server (its key message and its characters). A key the server takes sends
// nothing of its own, not even VK_PROCESSKEY: the compositor never tells which
// key it was, so there is no press to stand for, and a key message made up at
// the commit would reach the phone as a key nobody pressed. Its commit becomes
// WM_CHAR messages (lParam 1, as X11's commits without a key), at the point in
// the event stream where the compositor put it: one connection keeps the
// order of commits and handed-back keys as the server sent them. The preedit
// is not shown and never sent; delete_surrounding_text is not acted on, as no
// surrounding text is ever told (the characters have gone to the phone).
// A dead key then Space types the accent alone, as on Windows, whatever the
// server's compose table commits for it (xkb's gives an apostrophe for the
// acute): the server shows the dead key as its accent in the preedit, and a
// commit that the compose table makes of that dead key and Space becomes the
// accent.
//
// Every top level of the program enables text input while it has the
// keyboard (the main window forwards characters, the dialogs hold edits), as
// X11 gives each one an input context. A top level whose password edit has
// the focus disables it: no server sees the password's keys, which come
// straight from wl_keyboard and are composed by xkb_compose, as on X11 with
// Xlib's local input method. (Enabled with the password content type, the
// server would still be handed every key.)

#include "platform/window/layer/wayland/wayland.h"
#include "platform/window/layer/codepage/codepage.h"
#include "platform/secure/secure.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

namespace wl {
namespace {

void wipe(std::string& text) {
    secureWipe(text.data(), text.size());
    text.clear();
}

// What the compositor is told of the window: plain text, the cursor at its
// whole area (the driver has no caret position; a server's window then keeps
// clear of the program's).
void enable(Connection& t, Top* top) {
    TextInput& ti = t.textInput;
    zwp_text_input_v3_enable(ti.input);
    zwp_text_input_v3_set_content_type(ti.input, ZWP_TEXT_INPUT_V3_CONTENT_HINT_NONE,
                                       ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL);
    zwp_text_input_v3_set_cursor_rectangle(ti.input, 0, 0, top->width, top->height);
    zwp_text_input_v3_commit(ti.input);
    ti.enabled = true;
}

void disable(Connection& t) {
    TextInput& ti = t.textInput;
    zwp_text_input_v3_disable(ti.input);
    zwp_text_input_v3_commit(ti.input);
    ti.enabled = false;
}

// Enabled while a top level of ours that takes text has the focus, else not.
void follow(Connection& t) {
    TextInput& ti = t.textInput;
    bool wanted = ti.focus && !ti.focus->plainKeys;
    if (wanted && !ti.enabled) enable(t, ti.focus);
    else if (!wanted && ti.enabled && ti.focus) disable(t);
    else if (!ti.focus) ti.enabled = false;  // after leave the compositor ignores requests anyway
    wl_display_flush(t.display);
}

void enterEvent(void*, zwp_text_input_v3*, wl_surface* surface) {
    Connection& t = connection();
    t.textInput.focus = topOf(surface);
    t.textInput.enabled = false;
    follow(t);
}

// Disabled on leave too, though the compositor ignores requests until the next
// enter: sway 1.7 keeps a text input that was never disabled enabled across
// the leave, and then takes the enable on coming back for no change, so the
// server is never activated again and the window's keys bypass it.
void leaveEvent(void*, zwp_text_input_v3*, wl_surface*) {
    Connection& t = connection();
    TextInput& ti = t.textInput;
    if (ti.enabled) disable(t);
    ti.focus = nullptr;
    wipe(ti.pendingCommit);
    wipe(ti.pendingPreedit);
    wipe(ti.preedit);
}

void preeditEvent(void*, zwp_text_input_v3*, const char* text, std::int32_t, std::int32_t) {
    TextInput& ti = connection().textInput;
    wipe(ti.pendingPreedit);
    if (text) ti.pendingPreedit = text;
}

void commitEvent(void*, zwp_text_input_v3*, const char* text) {
    TextInput& ti = connection().textInput;
    wipe(ti.pendingCommit);
    if (text) ti.pendingCommit = text;
}

void deleteSurroundingEvent(void*, zwp_text_input_v3*, std::uint32_t, std::uint32_t) {}

// What the compose table makes of a dead key and Space.
std::string deadWithSpace(const Keyboard& k, xkb_keysym_t dead) {
    if (!k.composeTable) return {};
    xkb_compose_state* compose = xkb_compose_state_new(k.composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
    if (!compose) return {};
    std::string text;
    xkb_compose_state_feed(compose, dead);
    xkb_compose_state_feed(compose, XKB_KEY_space);
    if (xkb_compose_state_get_status(compose) == XKB_COMPOSE_COMPOSED) {
        char buffer[16];
        int n = xkb_compose_state_get_utf8(compose, buffer, sizeof buffer);
        text.assign(buffer, static_cast<std::size_t>(std::clamp(n, 0, int(sizeof buffer) - 1)));
    }
    xkb_compose_state_unref(compose);
    return text;
}

// The accent alone for a commit that ends the dead key shown as `preedit` with Space.
void accentForSpace(const Keyboard& k, const std::string& preedit, std::string& commit) {
    if (preedit.empty() || commit.empty()) return;
    for (xkb_keysym_t dead = XK_dead_grave; dead <= XK_dead_greek; ++dead) {
        if (x11::keysymText(dead) != preedit) continue;
        if (deadWithSpace(k, dead) == commit) {
            wipe(commit);
            commit = preedit;
        }
        return;
    }
}

// The commit, to the window with the keyboard: characters without a key, in
// pieces the size of a key's text. The serial is not checked: a done for a
// state older than our last commit is still applied (the text was typed),
// and nothing else of ours depends on it.
void doneEvent(void*, zwp_text_input_v3*, std::uint32_t) {
    Connection& t = connection();
    TextInput& ti = t.textInput;
    Keyboard& k = t.keyboard;
    accentForSpace(k, ti.preedit, ti.pendingCommit);
    ti.preedit.swap(ti.pendingPreedit);
    wipe(ti.pendingPreedit);
    std::string ansi = x11::utf8ToAnsi(ti.pendingCommit.data(), static_cast<int>(ti.pendingCommit.size()));
    wipe(ti.pendingCommit);
    if (!ansi.empty() && k.focus && ti.focus == k.focus) {
        KeyInput input{};
        input.down = true;
        for (std::size_t at = 0; at < ansi.size(); at += sizeof input.text) {
            std::size_t n = std::min(ansi.size() - at, sizeof input.text);
            std::memcpy(input.text, ansi.data() + at, n);
            input.textLength = static_cast<int>(n);
            commonKeyInput(k.focus->window, input);
        }
        secureWipe(&input, sizeof input);
        t.reported = true;
        wipe(k.pendingDead);  // whatever a dead key was waiting for, the server has answered it
    }
    wipe(ansi);
}

const zwp_text_input_v3_listener textInputListener = {enterEvent,  leaveEvent,            preeditEvent,
                                                      commitEvent, deleteSurroundingEvent, doneEvent};

}  // namespace

void openTextInput(Connection& t) {
    TextInput& ti = t.textInput;
    if (ti.input || !ti.manager || !t.seat) return;
    ti.input = zwp_text_input_manager_v3_get_text_input(ti.manager, t.seat);
    zwp_text_input_v3_add_listener(ti.input, &textInputListener, nullptr);
}

void textInputPlain(Connection& t, Top* top) {
    if (t.textInput.input && t.textInput.focus == top) follow(t);
}

void textInputTopGone(Connection& t, Top* top) {
    TextInput& ti = t.textInput;
    if (ti.focus != top) return;
    if (ti.enabled && ti.input) disable(t);
    ti.focus = nullptr;
}

void closeTextInput(Connection& t) {
    TextInput& ti = t.textInput;
    wipe(ti.pendingCommit);
    wipe(ti.pendingPreedit);
    wipe(ti.preedit);
    if (ti.input) zwp_text_input_v3_destroy(ti.input);
    if (ti.manager) zwp_text_input_manager_v3_destroy(ti.manager);
    ti = TextInput{};
}

}  // namespace wl
