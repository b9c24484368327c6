// A display driver's side of screen-reader support, the same for every
// display: finding the bus, starting the module's thread, publishing each UI
// thread's snapshots, offering keys and taking back the clicks a reader asks
// for. The driver tells what is on its screen and when; everything here is
// a no-op unless a bus was found when the first connection opened.
#pragma once

#include "platform/window/layer/accessibility/accessible_tree.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Window;

namespace accessible::readers {

// Once per process, when the first connection opens: whether a bus can be
// reached; if so the module is loaded and served on a thread of its own once
// the first window shows (windowShown).
// displayBus answers the address the display itself names (X's root window
// property), asked only where libatspi would ask it; empty: none.
// Then, on every UI thread, after its connection opened and before it closes.
void threadOpened(const std::function<std::string()>& displayBus);
void threadClosing();
// A top level's first picture is on its way to the screen (its map flushed,
// its first frame committed): the module's thread starts at the first.
void windowShown();

// A shown top level as the driver sees it.
struct Shown {
    std::uintptr_t key;    // its accessibleKey
    Window* window;
    bool focused;          // the keyboard focus is in it
    const void* surface;   // the driver's own, as textDrawn named it
};
// Publishes what this thread's shown top levels look like now, if it
// changed. The driver calls it where the thread goes idle, where a top level
// disappears, and (through syncAfterKey) after each key's messages.
void sync(const std::vector<Shown>& shown);
bool serving();  // sync would publish: worth gathering the top levels for
// A key press whose messages were posted: true when a reader is served; the
// thread then handles them before it reads more input, and the driver's next
// pump calls sync first (keyUntold), so the key's change is told on its own.
bool keyDispatched();
bool keyUntold();

// The text the program drew last in one of its top levels (the main window's line).
void textDrawn(const void* top, const char* ansi, int length);
void surfaceGone(const void* surface);

// A key as the display reported it, in X's terms (xkb keysyms and keycodes
// are X's), before anything else sees it. describe fills keysym, keycode,
// state and text; it is not called for a key of a password edit (plain:
// the password edit has the focus), which a reader hears only as a key.
// True when a reader took it: then it goes no further, nor its release.
bool offerKey(bool press, unsigned keycode, std::uint32_t time, bool plain, const std::function<void(Key&)>& describe);

// The descriptor the event wait also polls (-1 when not serving), and the
// keys of the controls a reader asked to click since the last call.
int wakeDescriptor();
std::vector<std::uintptr_t> clicksAsked();

}  // namespace accessible::readers
