// Keyboard: X key events to Windows key reports. The virtual key never moves
// with Shift or Num Lock (it comes from the level-0 keysym), text comes from
// the input method and is converted to the code page here, once.
//
// What becomes of a press, step by step. An input-method server (ibus, fcitx5)
// takes every key event (XFilterEvent) and answers it later: it hands the
// same event back (same keycode, time and type) when it has no use for it, or
// commits text as a key event with keycode 0. A taken event waits in
// Keyboard::inFlight; one reported without an answer of its own is remembered
// in Keyboard::kept, should the server still answer it. Each report becomes a
// key message that carries its KeyInput (commonKeyInput, common/messages.cpp),
// and translateMessage posts its characters from that. Releases are left out
// below: they take the same way and type nothing. US layout, 'a' is keycode 38.
//
// (A) Answered at once: 'a'.
//   1. KeyPress 'a' arrives; the server takes it: keyArrived puts it in
//      inFlight and reports nothing.
//   2. The server hands it back; inFlightIndex finds it: reportAnswered ->
//      reportKey(HandedBack, the text Xutf8LookupString gives on the returned
//      event). Out: WM_KEYDOWN 41 001E0001, then from translateMessage
//      WM_CHAR 61 001E0001.
//   A server that commits "a" instead: the keycode-0 event goes to the oldest
//   press in flight that can have text (Given), with the same two messages;
//   the press goes into kept as answered, so a hand-back after the commit
//   (a server passes on the key that ended a word) adds characters only.
//   Xlib's own input method answers inside XFilterEvent: the commit is at the
//   head of the queue at once (commitQueued), or the key was kept (a dead key).
//
// (B) Handed back late: 'a' while the server is stopped.
//   1. KeyPress 'a' taken: in inFlight, nothing reported.
//   2. pumpEvents' wait (pendingKeyWait, 1 s; awaitKeyAnswers gives pointer
//      and focus events 0.5 s) runs out: settlePendingKey -> reportKept(
//      Unanswered). The press goes into kept, not answered, and is reported
//      with KeyCharacters::Later. Out: WM_KEYDOWN 41 001E0001 alone:
//      translateMessage posts nothing for a Later key.
//   3. The server hands 'a' back: not in flight, but keptFor finds it (the
//      slot is used up and wiped): reportKey(LateLookup). Out, with
//      KeyCharacters::Only: WM_CHAR 61 001E0001, the lParam of its key-down.
//
// (C) Given up and committed late: Shift+'a' while the server is stopped,
//   Shift let go before it answers.
//   1.-2. As (B): Out: WM_KEYDOWN 10 002A0001 (Shift, also given up), then
//      WM_KEYDOWN 41 001E0001 without characters.
//   3. The server commits "A" (keycode 0): nothing in flight, so keptFor finds
//      the oldest given-up press of that window without text that can have
//      text (not a modifier, not a dead key), marks it answered:
//      reportKey(LateGiven). The late report takes its modifiers from the
//      press's own X event (Shift down), not from the keys held now, and the
//      common layer reads the WM_CHAR with that state. Out: WM_CHAR 41 001E0001.
//   A press typed after the given-up ones and before the server catches up
//   is in flight: a commit then goes to it (Given), even one the server made
//   of the given-up keys, and those stay without text.
//
// (D) A dead key: German layout, dead_acute (keycode 21) then 'e'.
//   1. KeyPress dead_acute taken: in inFlight, nothing reported.
//   2. KeyPress 'e' taken: in inFlight behind it.
//   3. The server commits "é": the oldest press in flight that can have text
//      is 'e' (a dead key's text is never committed for it): reportAnswered
//      first reports the presses before it as Swallowed (a server answers in
//      order, so it kept them): the dead key gets its spacing accent and is
//      remembered in pendingDead. Out: WM_KEYDOWN DD 000D0001 and, from
//      translateMessage, WM_DEADCHAR B4 000D0001. Then 'e' with the commit
//      (Given). Out: WM_KEYDOWN 45 00120001, WM_CHAR E9 00120001.
//   Any answer after the dead key (its release handed back) reports it the
//   same way, at that point. ibus hands back the letter's release before it
//   commits for the letter's press: reportKept then reports that press as
//   given up (Later, the accent kept pending) rather than typing its own
//   guess, and the commit that follows goes to it as in (C), once. Space
//   after a dead key types the accent alone, as on Windows, whatever the
//   compose table commits. Given up (the server stopped), a dead key is still
//   reported as one (Unanswered keeps deadKey).

#include "platform/window/layer/keys/keymap.h"
#include "platform/window/layer/keys/key_roles.h"

#include "platform/window/layer/codepage/codepage.h"
#include "platform/window/layer/x11/keyboard.h"
#include "platform/window/layer/x11/x11.h"
#include "platform/secure/secure.h"

#include <X11/keysym.h>
#include <cstring>

namespace x11 {

namespace {

bool isHeld(const Keyboard& k, unsigned code) { return x11::isHeld(k.held, code); }
void setHeld(Keyboard& k, unsigned code, bool down) { x11::setHeld(k.held, code, down); }
bool roleHeld(const Keyboard& k, KeyRole role) { return x11::roleHeld(k.codes, k.held, role); }

unsigned modifierMaskOf(XThread& t, const XModifierKeymap* map, const KeySym* wanted, int wantedCount) {
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < map->max_keypermod; ++i) {
            KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (!code) continue;
            KeySym sym = XkbKeycodeToKeysym(t.display, code, 0, 0);
            for (int w = 0; w < wantedCount; ++w)
                if (sym == wanted[w]) mask |= 1u << modifier;
        }
    return mask;
}

// A key's text may be a password's: every copy on the way to the report is wiped.
void report(driver::Surface* s, KeyInput& input) {
    commonKeyInput(s->window, input);
    secureWipe(&input, sizeof input);
}

void wipe(std::string& text) {
    secureWipe(text.data(), text.size());
    text.clear();
}

void setText(KeyInput& input, std::string& utf8) {
    std::string ansi = utf8ToAnsi(utf8.data(), static_cast<int>(utf8.size()));
    int n = static_cast<int>(std::min(ansi.size(), sizeof input.text));
    std::memcpy(input.text, ansi.data(), static_cast<size_t>(n));
    input.textLength = n;
    wipe(ansi);
    wipe(utf8);
}

// What the input context typed for an event it passed (or a commit); without
// one, the key's own symbol.
std::string lookupText(XThread& t, driver::Surface* top, XKeyEvent& event) {
    if (!top->inputContext) {
        KeySym plain = NoSymbol;
        unsigned mods = 0;
        XkbLookupKeySym(t.display, static_cast<KeyCode>(event.keycode), event.state, &mods, &plain);
        return keysymText(plain);
    }
    char buffer[64];
    KeySym sym = NoSymbol;
    Status status = 0;
    int n = Xutf8LookupString(top->inputContext, &event, buffer, sizeof buffer - 1, &sym, &status);
    std::string text;
    if (status == XLookupChars || status == XLookupBoth) text.assign(buffer, static_cast<size_t>(n > 0 ? n : 0));
    secureWipe(buffer, sizeof buffer);
    return text;
}

// Where a press's text comes from; the letters are the sequences at the top.
enum class TextFrom {
    Lookup,      // the input method did not take the event: look it up
    HandedBack,  // (A) a server handed it back: the text looked up on the returned event
    Given,       // (A, D) the input method committed this text for it
    Swallowed,   // (D) the input method kept it (a dead key, a compose step): it answered a later key
    Unanswered,  // (B, C) no answer within the wait: the key now, its characters with a late answer
    LateGiven,   // (C) that answer, a commit: its text, after the key
    LateLookup,  // (B) that answer, the press handed back: its own characters, after the key
};

void reportKey(XThread& t, driver::Surface* top, XKeyEvent& event, TextFrom from, const std::string& given) {
    Keyboard& k = t.keyboard;
    unsigned code = event.keycode & 0xFF;
    const KeyCodeInfo& info = k.codes[code];
    bool down = event.type == KeyPress;
    bool late = from == TextFrom::LateGiven || from == TextFrom::LateLookup;
    bool repeat = !late && down && isHeld(k, code);
    if (!late) setHeld(k, code, down);
    if (!late && event.time) k.newestReported = event.time;

    bool caps = (event.state & LockMask) != 0, num = (event.state & k.numLockMask) != 0;
    if (!late && info.role == RoleCapsLock) caps = lockAfter(caps, down, repeat, k.capsLockedBeforePress);
    if (!late && info.role == RoleNumLock) num = lockAfter(num, down, repeat, k.numLockedBeforePress);
    if (info.virtualKey == 0) return;

    KeySym eventSym = NoSymbol;
    unsigned consumed = 0;
    XkbLookupKeySym(t.display, static_cast<KeyCode>(event.keycode), event.state, &consumed, &eventSym);
    KeyIdentity key = keyAtEventTime(KeyIdentity{info.virtualKey, info.scanCode, info.extended}, eventSym,
                                     (event.state & k.numLockMask) != 0);

    // A late answer types with the modifiers of its press, whatever is held now.
    bool shift = late ? (event.state & ShiftMask) != 0 : roleHeld(k, RoleShift);
    bool control = late ? (event.state & ControlMask) != 0 : roleHeld(k, RoleControl);
    bool alt = late ? (event.state & k.altMask) != 0 : roleHeld(k, RoleAlt);
    bool altGr = late ? (event.state & k.levelThreeMask) != 0 : roleHeld(k, RoleAltGr);
    KeyInput input{};
    input.down = down;
    input.repeat = repeat;
    input.shiftDown = shift;
    input.controlDown = control;
    input.altDown = alt;
    input.altGrDown = altGr;
    input.capsLockOn = caps;
    input.numLockOn = num;
    input.virtualKey = key.virtualKey;
    input.scanCode = key.scanCode;
    input.extended = key.extended;
    if (late) input.characters = KeyCharacters::Only;
    if (down) {
        std::string utf8;
        bool dead = eventSym >= XK_dead_grave && eventSym <= XK_dead_greek;
        if (from == TextFrom::Given || from == TextFrom::LateGiven) {
            // What the input method committed stands for the key's own character, a table key's too.
            utf8 = given;
            input.committed = true;
            // A dead key then Space types the accent alone on Windows, whatever the compose
            // table makes of it (X's gives an apostrophe for the acute).
            if (key.virtualKey == VK_SPACE && !k.pendingDead.empty() && !control && !alt) utf8 = k.pendingDead;
        } else if (!typesInputMethodText(eventSym, control, alt, altGr)) {
            // The common layer's table gives this key's character.
        } else if (control && alt && !altGr) {
            // Ctrl+Alt is AltGr on Windows: the layout's third-level character, if it has one.
            KeySym third = NoSymbol, plain = NoSymbol;
            unsigned mods = 0;
            unsigned base = event.state & ~(ControlMask | k.altMask);
            XkbLookupKeySym(t.display, static_cast<KeyCode>(event.keycode), base | k.levelThreeMask, &mods, &third);
            XkbLookupKeySym(t.display, static_cast<KeyCode>(event.keycode), base, &mods, &plain);
            if (third != plain) utf8 = keysymText(third);
        } else if ((from == TextFrom::Swallowed || from == TextFrom::Unanswered) && dead) {
            input.deadKey = true;
            utf8 = keysymText(eventSym);
            k.pendingDead = utf8;
        } else if (from == TextFrom::Swallowed) {
            // A letter the accent does not combine with: Windows types both, Xlib drops the accent.
            if (!k.pendingDead.empty()) utf8 = k.pendingDead + keysymText(eventSym);
        } else if (from == TextFrom::HandedBack) {
            utf8 = given;
        } else if (from != TextFrom::Unanswered) {
            utf8 = lookupText(t, top, event);
        }
        // Unanswered: whatever the server says later is its text, nothing before.
        if (from == TextFrom::Unanswered && !input.deadKey) input.characters = KeyCharacters::Later;
        if ((!late || from == TextFrom::LateGiven) && !input.deadKey && info.role == RoleNone) wipe(k.pendingDead);
        setText(input, utf8);
    }
    if (late && (!down || (input.textLength == 0 && input.committed))) {
        secureWipe(&input, sizeof input);
        return;
    }
    report(top, input);
}

void reportText(driver::Surface* top, std::string& utf8) {
    if (utf8.empty()) return;
    KeyInput input{};
    input.down = true;
    setText(input, utf8);
    report(top, input);
}

bool sameKeyEvent(const XKeyEvent& a, const XKeyEvent& b) {
    return a.keycode == b.keycode && a.time == b.time && a.type == b.type && a.window == b.window;
}

}  // namespace

void ensureKeyboard(XThread& t) {
    if (t.keyboard.loaded) return;
    // Repeats then come as presses alone, not as release + press pairs.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(t.display, True, &supported);
    loadKeyboard(t);
}

void loadKeyboard(XThread& t) {
    Keyboard& k = t.keyboard;
    k.loaded = true;
    int minCode = 8, maxCode = 255;
    XDisplayKeycodes(t.display, &minCode, &maxCode);
    KeySym at10 = XkbKeycodeToKeysym(t.display, 0x10 + 8, 0, 0);
    KeySym at15 = XkbKeycodeToKeysym(t.display, 0x15 + 8, 0, 0);
    k.layout = layoutFromKeys(at10, at15);
    for (int code = 0; code < 256; ++code) {
        KeyCodeInfo& info = k.codes[code];
        info = KeyCodeInfo{};
        if (code < minCode || code > maxCode) continue;
        info.keysym = XkbKeycodeToKeysym(t.display, static_cast<KeyCode>(code), 0, 0);
        if (info.keysym == NoSymbol) continue;
        KeyIdentity key = keyFromLevelZero(info.keysym, code, k.layout);
        info.virtualKey = key.virtualKey;
        info.scanCode = key.scanCode;
        info.extended = key.extended;
        info.role = roleOf(info.keysym);
    }
    const KeySym numLock[] = {XK_Num_Lock};
    const KeySym alt[] = {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R};
    const KeySym levelThree[] = {XK_ISO_Level3_Shift, XK_Mode_switch};
    k.numLockMask = k.altMask = k.levelThreeMask = 0;
    if (XModifierKeymap* map = XGetModifierMapping(t.display)) {
        k.numLockMask = modifierMaskOf(t, map, numLock, 1);
        k.altMask = modifierMaskOf(t, map, alt, 4);
        k.levelThreeMask = modifierMaskOf(t, map, levelThree, 2);
        XFreeModifiermap(map);
    }
}

void keysHeldFromServer(XThread& t) {
    ensureKeyboard(t);
    char keys[32];
    XQueryKeymap(t.display, keys);
    std::memcpy(t.keyboard.held, keys, sizeof keys);
    XkbStateRec state{};
    XkbGetState(t.display, XkbUseCoreKbd, &state);
    const Keyboard& k = t.keyboard;
    bool altGr = roleHeld(k, RoleAltGr);
    commonKeysHeld(roleHeld(k, RoleShift), roleHeld(k, RoleControl) || altGr, roleHeld(k, RoleAlt) || altGr,
                   (state.locked_mods & LockMask) != 0, (state.locked_mods & k.numLockMask) != 0);
}

namespace {

void remember(Keyboard& k, const XKeyEvent& event, bool answered) {
    k.kept[k.nextKept] = KeptKey{event, answered};
    k.nextKept = (k.nextKept + 1) % (sizeof k.kept / sizeof k.kept[0]);
}

bool mayCommit(XThread& t, const XKeyEvent& press);

// Reports the first `count` key events the input method took without an answer
// of their own (D, B at the top): Swallowed when a later event was answered (a server answers in
// order, so it kept these), Unanswered when the wait ran out (it may still answer).
void reportKept(XThread& t, std::size_t count, TextFrom from) {
    Keyboard& k = t.keyboard;
    for (; count > 0 && !k.inFlight.empty(); --count) {
        XKeyEvent event = k.inFlight.front();
        secureWipe(&k.inFlight.front(), sizeof event);  // a popped slot keeps its bytes
        k.inFlight.pop_front();
        // The key after a dead key: a server answers it with a commit, which can come
        // after it hands back that key's release. Given up, not kept: the commit then
        // types once, after this key, and still finds the accent (Space types it alone).
        bool commitDue = from == TextFrom::Swallowed && !t.inputMethodLocal && event.type == KeyPress &&
                         !k.pendingDead.empty() && mayCommit(t, event);
        std::string accent = commitDue ? k.pendingDead : std::string();
        remember(k, event, from != TextFrom::Unanswered && !commitDue);
        if (driver::Surface* s = surfaceOf(event.window))
            reportKey(t, s->top, event, commitDue ? TextFrom::Unanswered : from, {});
        if (commitDue) k.pendingDead.swap(accent);
        wipe(accent);
    }
}

// A press whose answer can be committed text: not a modifier, not a dead key
// (those an input method keeps, so text after them is for a later press).
bool mayCommit(XThread& t, const XKeyEvent& press) {
    if (t.keyboard.codes[press.keycode & 0xFF].role != RoleNone) return false;
    KeySym sym = NoSymbol;
    unsigned consumed = 0;
    XkbLookupKeySym(t.display, static_cast<KeyCode>(press.keycode), press.state, &consumed, &sym);
    return !(sym >= XK_dead_grave && sym <= XK_dead_greek);
}

// Where `event` (a hand-back) or, for a commit, the oldest press of that window
// that can have text waits; -1 if nowhere.
int inFlightIndex(XThread& t, const XKeyEvent& event, bool commit) {
    const std::deque<XKeyEvent>& inFlight = t.keyboard.inFlight;
    for (std::size_t i = 0; i < inFlight.size(); ++i) {
        const XKeyEvent& taken = inFlight[i];
        bool match = commit ? taken.type == KeyPress && taken.window == event.window && mayCommit(t, taken)
                            : sameKeyEvent(taken, event);
        if (match) return static_cast<int>(i);
    }
    return -1;
}

// A reported key event a late answer is for (B, C at the top): the same event
// handed back, or, for a commit, the oldest given-up press of that window still without text.
KeptKey* keptFor(XThread& t, const XKeyEvent& event, bool commit) {
    Keyboard& k = t.keyboard;
    constexpr unsigned size = sizeof k.kept / sizeof k.kept[0];
    for (unsigned i = 0; i < size; ++i) {
        KeptKey& kept = k.kept[(k.nextKept + i) % size];
        if (!kept.event.window) continue;
        bool match = commit ? kept.event.type == KeyPress && kept.event.window == event.window && !kept.answered &&
                                  mayCommit(t, kept.event)
                            : sameKeyEvent(kept.event, event);
        if (match) return &kept;
    }
    return nullptr;
}

// Reports the taken event at `index` with its text, after the ones before it (A, D).
void reportAnswered(XThread& t, int index, driver::Surface* top, const std::string& text, bool committed) {
    Keyboard& k = t.keyboard;
    reportKept(t, static_cast<std::size_t>(index), TextFrom::Swallowed);
    XKeyEvent event = k.inFlight.front();
    secureWipe(&k.inFlight.front(), sizeof event);
    k.inFlight.pop_front();
    // Answered by a commit: a server may still hand the press back (after committing a word
    // it passes the key that ended it); that adds the key's own characters, not a second key.
    if (committed) {
        // Answered in order: the presses given up before it get no commit of their own now.
        for (KeptKey& kept : k.kept)
            if (kept.event.window == event.window) kept.answered = true;
        remember(k, event, true);
    }
    reportKey(t, top, event, committed ? TextFrom::Given : TextFrom::HandedBack, text);
    secureWipe(&event, sizeof event);
}

// Xlib's own input method answers inside XFilterEvent: the commit it made of the
// key is at the head of the queue, or the key was kept (a dead key, a compose step).
bool commitQueued(XThread& t) {
    if (XEventsQueued(t.display, QueuedAlready) == 0) return false;
    XEvent next;
    XPeekEvent(t.display, &next);
    return next.type == KeyPress && next.xkey.keycode == 0;
}

}  // namespace

bool settlePendingKey(XThread& t) {
    if (t.keyboard.inFlight.empty()) return false;
    reportKept(t, t.keyboard.inFlight.size(), TextFrom::Unanswered);
    return true;
}

void forgetKeys(XThread& t) {
    Keyboard& k = t.keyboard;
    for (XKeyEvent& event : k.inFlight) secureWipe(&event, sizeof event);
    k.inFlight.clear();
    secureWipe(k.kept, sizeof k.kept);
    k.nextKept = 0;
    wipe(k.pendingDead);
}

bool keyArrived(XThread& t, XEvent& e) {
    openInputMethod(t);
    ensureKeyboard(t);
    Keyboard& k = t.keyboard;
    // The input method may rewrite the event it takes (Xlib's own one turns it
    // into the commit it puts back): the key itself is read from a copy.
    XKeyEvent event = e.xkey;
    bool taken = XFilterEvent(&e, 0);
    driver::Surface* s = surfaceOf(event.window);
    if (!s) return false;
    driver::Surface* top = s->top;
    t.lastUserTime = event.time;

    if (event.keycode == 0) {
        if (taken) return false;
        // Text an input method committed: for the oldest press it took, else for the oldest
        // press given up on without text (after that key), else without a key of its own.
        std::string text = lookupText(t, top, event);
        // Xlib's own one holds nothing but the press it just turned into this commit
        // (a dead key too: a second dead key composes with the first).
        int index = t.inputMethodLocal && !k.inFlight.empty() && k.inFlight.back().type == KeyPress
                        ? static_cast<int>(k.inFlight.size()) - 1
                        : inFlightIndex(t, event, true);
        if (index >= 0) {
            reportAnswered(t, index, top, text, true);
        } else if (KeptKey* kept = keptFor(t, event, true)) {
            kept->answered = true;
            reportKey(t, top, kept->event, TextFrom::LateGiven, text);
        } else {
            reportText(top, text);
        }
        wipe(text);
        return true;
    }
    if (taken) {
        // Its answer (handed back, text committed, or none: kept) decides what it typed.
        k.inFlight.push_back(event);
        if (t.inputMethodLocal && !commitQueued(t)) {
            reportKept(t, k.inFlight.size(), TextFrom::Swallowed);
            return true;
        }
        if (k.inFlight.size() <= maxInFlight) return false;
        reportKept(t, 1, TextFrom::Unanswered);
        return true;
    }
    int index = inFlightIndex(t, event, false);
    if (index >= 0) {
        // Handed back: the same press or release, its text looked up on the returned event.
        std::string text = event.type == KeyPress ? lookupText(t, top, event) : std::string();
        reportAnswered(t, index, top, text, false);
        wipe(text);
        return true;
    }
    if (KeptKey* kept = keptFor(t, event, false)) {
        // Handed back after it was reported: only its characters are left, after its key.
        // Used up, and wiped: the keys of a password are as secret as its text.
        secureWipe(kept, sizeof *kept);
        reportKey(t, top, event, TextFrom::LateLookup, {});
        return true;
    }
    // Older than a key already reported: a server's answer so late that the key left the
    // ring; keys reach us in the order they were pressed, so this one was reported too.
    bool server = t.inputMethod && !t.inputMethodLocal && !top->plainKeys;
    if (server && event.time && k.newestReported &&
        static_cast<std::int32_t>(static_cast<std::uint32_t>(event.time - k.newestReported)) < 0) {
        reportKey(t, top, event, TextFrom::LateLookup, {});
        return true;
    }
    settlePendingKey(t);
    reportKey(t, top, event, TextFrom::Lookup, {});
    return true;
}

}  // namespace x11
