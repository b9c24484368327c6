// What a display driver tells the accessibility module about its windows, and
// the way back for actions. The driver (UI threads) writes snapshots into the
// Hub; the module, loaded with dlopen only when a bus exists, serves them on
// its own thread. Both sides hold hub.mutex while they touch it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace accessible {

enum class Role : std::uint8_t { Frame, Dialog, Alert, PushButton, RadioButton, Text, PasswordText, Label, Panel,
                                  Filler };

enum State : std::uint32_t {
    Enabled = 1u << 0,
    Focusable = 1u << 1,
    Focused = 1u << 2,
    Checkable = 1u << 3,
    Checked = 1u << 4,
    Default = 1u << 5,
    Editable = 1u << 6,
    SingleLine = 1u << 7,
    Active = 1u << 8,     // a top level holding the keyboard focus
    Modal = 1u << 9,
    Showing = 1u << 10,
};

struct Node {
    std::uintptr_t key = 0;        // stable while the window lives (an X id, the Wayland driver's id, or fillerKey's)
    int parent = -1;               // index in the same snapshot, -1 for the top level
    Role role = Role::Panel;
    std::string name, description; // UTF-8
    bool hasText = false;          // edits and the main window: the Text interface
    std::string text;              // UTF-8; a password edit's is its mask, never what was typed
    int caret = 0, selectionStart = 0, selectionEnd = 0;  // characters
    bool clickable = false;        // the "click" action
    std::uint32_t states = 0;
    int x = 0, y = 0, width = 0, height = 0;  // screen pixels
    std::vector<std::uintptr_t> memberOf;     // a radio's whole set, itself included, last first

    bool operator==(const Node& o) const {
        return key == o.key && parent == o.parent && role == o.role && name == o.name &&
               description == o.description && hasText == o.hasText && text == o.text && caret == o.caret &&
               selectionStart == o.selectionStart && selectionEnd == o.selectionEnd && clickable == o.clickable &&
               states == o.states && x == o.x && y == o.y && width == o.width && height == o.height &&
               memberOf == o.memberOf;
    }
    bool operator!=(const Node& o) const { return !(*this == o); }
};

// The column a set of radios forms, which has no window of its own: keyed
// by its first radio, apart from every window's key (X ids, and the Wayland
// driver's, fit in 29 bits).
constexpr std::uintptr_t fillerKey(std::uintptr_t firstRadio) { return firstRadio | (std::uintptr_t(1) << 31); }

// One UI thread's way to be woken for actions (an eventfd its event wait polls).
struct Channel {
    int wakeFd = -1;
    std::vector<std::uintptr_t> clicks;  // keys of controls to click, in order
};

struct Top {
    Channel* channel = nullptr;
    std::uint64_t order = 0;       // when it first appeared: the application's child order
    std::vector<Node> nodes;       // nodes[0] is the top level
    // Snapshots published since the module last took them, oldest first, the
    // last one `nodes`: each is told as its own change, so two keys typed
    // before the module's thread runs are still two events. Bounded: when
    // full it starts again from the latest, the changes before it told as one.
    std::deque<std::vector<Node>> unseen;
};
constexpr std::size_t unseenLimit = 64;

// A key as a reader hears of it, in X's terms, before the input method or a
// control sees it. A reader may take it for itself (one of its commands).
struct Key {
    bool press = false;
    unsigned state = 0;            // the X modifier state
    unsigned keysym = 0;
    unsigned keycode = 0;
    std::uint32_t time = 0;
    std::string text;              // UTF-8, the character it types, if a printable one
    bool awaited = false;          // its thread waits for the answer
    bool answered = false, taken = false;
};

// Keys in order from every UI thread to the module's thread, and the answers
// back. Its own lock, never held while a reader is asked or waited for.
struct KeyQueue {
    std::mutex mutex;
    std::condition_variable answered;
    std::deque<std::shared_ptr<Key>> waiting;
    bool listening = false;        // set by the module: the bridge wants keys
    void (*wake)() = nullptr;      // set by the module: have its thread pass the keys on
    std::shared_ptr<Key> late;     // the last key whose wait ran out
};

struct Hub {
    KeyQueue keys;
    std::mutex mutex;
    std::map<std::uintptr_t, Top> tops;   // shown top levels, by key
    std::uint64_t nextOrder = 0;
    std::string applicationName;
    void (*changed)() = nullptr;          // set by the module: wakes its thread (any thread may call)
    bool abandoned = false;               // nothing serves: snapshots are not worth making
};

// The module's one entry point, called on the thread it is to serve from:
// returns only when it cannot serve (no bus after all, or the bridge would
// not start).
using ServeFunction = void (*)(Hub* hub);
constexpr const char* serveSymbol = "quendraAccessibilityServe";

}  // namespace accessible
