// The driver's side of screen-reader support. Each UI thread turns its shown
// windows into plain snapshots (accessible_tree.h) when it goes idle; the
// module loaded from here serves them on a thread of its own, so a reader
// never waits for a UI thread (the main thread may sit in the connection
// sequence for half a minute, a box may run on the receiver's thread).
// Actions come back through an eventfd that the event wait polls.
#include "platform/window/layer/x11/accessibility.h"

// The window records are read here, fields only: the driver calls nothing of
// the common layer but its common* reports. Xlib's None would shadow ControlKind::None.
#undef None
#include "platform/window/layer/common/layer.h"
#include "platform/window/layer/x11/accessible_tree.h"
#include "platform/window/layer/x11/codepage.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <X11/keysym.h>

namespace x11::accessibility {
namespace {

using accessible::Node;
using accessible::Role;

constexpr std::uint32_t ES_READONLY = 0x0800;

accessible::Hub* hub = nullptr;  // set once, before any thread's channel exists; null: no bus

struct Local {
    accessible::Channel* channel = nullptr;
    std::unordered_map<const driver::Surface*, std::string> drawn;  // ANSI, top-level windows only
    std::map<std::uintptr_t, std::vector<Node>> published;
    std::bitset<256> takenPresses;     // keycodes whose press a reader took: their release goes too
    std::bitset<256> namelessPresses;  // keycodes pressed in a password edit: their release is nameless too
};
thread_local Local local;

bool nonEmpty(const char* value) { return value && *value; }

// Where libatspi itself looks, in its order, but without ever asking libdbus
// for a session bus that is not there: that would autolaunch a daemon
// through dbus-launch and leave it running.
bool busReachable(Connection& t) {
    const char* off = std::getenv("NO_AT_BRIDGE");
    if (off && std::strcmp(off, "1") == 0) return false;
    if (nonEmpty(std::getenv("AT_SPI_BUS_ADDRESS"))) return true;
    // With a session bus the answer is yes whatever the root window says (its
    // address is handed on only without one): no round trips to ask it.
    if (nonEmpty(std::getenv("DBUS_SESSION_BUS_ADDRESS"))) return true;
    Atom property = XInternAtom(t.display, "AT_SPI_BUS", True);
    if (property != 0) {
        const WindowProperty bus(t, t.root, property, 4096, XA_STRING);
        if (bus.data && bus.format == 8 && bus.count > 0) {
            // Hand libatspi the address so it never falls back to the session bus.
            std::string address(bus.items<char>(), bus.count);
            setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 0);
            return true;
        }
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string path = std::string(runtime) + "/bus";
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return true;
    }
    return false;
}

// Who may have written an entry on the module's way: root or this user. A
// folder others may write to is safe only when sticky (/tmp): an entry in it
// stays its owner's, and that entry is checked in turn. Group root is root's.
std::string unsafeBecause(const struct stat& info) {
    if (info.st_uid != 0 && info.st_uid != geteuid()) return "is owned by uid " + std::to_string(info.st_uid);
    if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) return {};
    if (info.st_mode & S_IWOTH) return "is writable by anyone";
    if ((info.st_mode & S_IWGRP) && info.st_gid != 0) return "is writable by group " + std::to_string(info.st_gid);
    return {};
}

// Opens a canonical path an entry at a time from the root, following no link,
// and checks each folder as opened and then the open file: what was checked
// is what gets loaded. -1, with the reason in why, when it may not be.
int openChecked(const std::string& path, std::string& why) {
    int at = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string where = "/";
    std::size_t from = 1;
    bool file = false;
    for (;;) {
        struct stat info;
        if (at < 0 || fstat(at, &info) != 0) {
            why = where + ": " + std::strerror(errno);
        } else if (std::string reason = unsafeBecause(info); !reason.empty()) {
            why = where + " " + reason;
        } else if (file) {
            if (S_ISREG(info.st_mode)) return at;
            why = "not a regular file";
        } else {
            const std::size_t slash = path.find('/', from);
            file = slash == std::string::npos;
            const std::string name = path.substr(from, file ? slash : slash - from);
            const int next = openat(at, name.c_str(), (file ? O_RDONLY | O_NONBLOCK : O_PATH | O_DIRECTORY) |
                                                          O_NOFOLLOW | O_CLOEXEC);
            close(at);
            at = next;
            where = file ? "the file" : path.substr(0, slash);
            from = slash + 1;
            continue;
        }
        if (at >= 0) close(at);
        return -1;
    }
}

// From where the program was installed, or from beside it; nothing else. The
// install folder counts only for the executable in the configured bindir: a
// copy elsewhere, or a build tree, must not reach above its own folder, where
// anyone may have made the folders it names.
void* loadModule() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return nullptr;
    exe[n] = 0;
    char* slash = std::strrchr(exe, '/');
    if (slash == nullptr) return nullptr;
    const std::string folder(exe, slash == exe ? 1 : slash - exe);
    std::vector<std::string> places;
    char bindir[PATH_MAX];
    if (realpath(QUENDRA_INSTALL_BINDIR, bindir) && folder == bindir) places.push_back(QUENDRA_ACCESSIBILITY_INSTALLED);
    places.push_back(std::string(exe, slash + 1) + "quendra-accessibility.so");
    // One line on stderr for each refusal, so a reader's user can find out
    // why the program has no reader support.
    auto notLoaded = [](const std::string& what, const char* why) {
        std::fprintf(stderr, "%s: screen-reader module %s not loaded: %s\n", program_invocation_short_name,
                     what.c_str(), why);
    };
    bool found = false;
    for (const std::string& place : places) {
        char path[PATH_MAX];
        if (!realpath(place.c_str(), path)) continue;  // not there
        found = true;
        std::string why;
        const int fd = openChecked(path, why);
        if (fd < 0) {
            notLoaded(path, why.c_str());
            continue;
        }
        void* module = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
        close(fd);
        if (module) return module;
        notLoaded(path, dlerror());
    }
    if (!found) notLoaded(places.size() > 1 ? places[0] + " or " + places[1] : places[0], "not there");
    return nullptr;
}

// The libraries load on the thread that will serve the bus, so the first
// window does not wait for them.
void load(Connection& t) {
    if (!busReachable(t)) return;
    hub = new accessible::Hub;  // lives as long as the process: the serving thread holds it
    hub->applicationName = program_invocation_short_name;
    std::thread([h = hub] {
        void* module = loadModule();
        auto serve = module ? reinterpret_cast<accessible::ServeFunction>(dlsym(module, accessible::serveSymbol))
                            : nullptr;
        if (serve) serve(h);
        std::lock_guard<std::mutex> lock(h->mutex);
        h->abandoned = true;
        h->changed = nullptr;
        h->tops.clear();
    }).detach();
}

bool abandoned() {
    std::lock_guard<std::mutex> lock(hub->mutex);
    return hub->abandoned;
}

std::string utf8(const std::string& ansi) { return ansiToUtf8(ansi.data(), int(ansi.size())); }

// A control's label as shown: "&x" underlines x, "&&" is one '&'.
std::string withoutPrefix(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

bool isLabelLike(const Window* w) {
    return w->kind == ControlKind::RadioButton || w->kind == ControlKind::Static;
}

// An edit has no text of its own to be named by. Its label is what a sighted
// user reads as one: the radio or static on its row just to its left, else
// the smallest group box around it.
std::string editName(const Window* edit) {
    const Window* parent = edit->parent;
    if (!parent) return {};
    const Window* best = nullptr;
    int bestGap = INT_MAX;
    int middle = edit->y + edit->height / 2;
    for (const Window* c : parent->children) {
        if (c == edit || c->destroyed || !isLabelLike(c)) continue;
        int gap = edit->x - (c->x + c->width);
        if (gap < 0 || middle < c->y || middle >= c->y + c->height) continue;
        if (gap < bestGap) best = c, bestGap = gap;
    }
    if (!best) {
        long bestArea = LONG_MAX;
        for (const Window* c : parent->children) {
            if (c->destroyed || c->kind != ControlKind::GroupBox) continue;
            bool around = c->x <= edit->x && c->y <= edit->y && c->x + c->width >= edit->x + edit->width &&
                          c->y + c->height >= edit->y + edit->height;
            long area = long(c->width) * c->height;
            if (around && area < bestArea) best = c, bestArea = area;
        }
    }
    if (!best) return {};
    return utf8((best->style & SS_NOPREFIX) && best->kind == ControlKind::Static ? best->title
                                                                                  : withoutPrefix(best->title));
}

bool isDefaultButton(const Window* w) {
    if ((w->style & 0xF) == BS_DEFPUSHBUTTON) return true;
    const Window* top = w;
    while (top->parent) top = top->parent;
    return top->dialog && top->dialog->defaultExplicit && top->dialog->defaultId == w->id;
}

void describe(Node& n, const Window* w, const Window* focus, bool topFocused) {
    using namespace accessible;
    if (w->enabled) n.states |= Enabled;
    n.states |= Showing;
    if (w == focus && topFocused) n.states |= Focused;
    switch (w->kind) {
    case ControlKind::PushButton:
        n.role = Role::PushButton;
        n.name = utf8(withoutPrefix(w->title));
        n.clickable = true;
        n.states |= Focusable;
        if (isDefaultButton(w)) n.states |= Default;
        break;
    case ControlKind::RadioButton:
        n.role = Role::RadioButton;
        n.name = utf8(withoutPrefix(w->title));
        n.clickable = true;
        n.states |= Focusable | Checkable;
        if (w->checked) n.states |= Checked;
        break;
    case ControlKind::GroupBox:
        n.role = Role::Panel;
        n.name = utf8(withoutPrefix(w->title));
        break;
    case ControlKind::Static:
        n.role = Role::Label;
        n.name = utf8((w->style & SS_NOPREFIX) ? w->title : withoutPrefix(w->title));
        break;
    case ControlKind::Edit:
        n.name = editName(w);
        n.states |= Focusable | SingleLine;
        if (!(w->style & ES_READONLY)) n.states |= Editable;
        if (!w->edit) break;
        {
            const EditState& e = *w->edit;
            n.role = (w->style & ES_PASSWORD) ? Role::PasswordText : Role::Text;
            n.hasText = true;
            // What the edit draws: for a password edit one mask per typed character (the
            // mask the edit paints), so a reader can tell that a key landed and how many
            // there are, never which. Otherwise one byte is one character in the
            // single-byte code page, so offsets carry over.
            if (w->style & ES_PASSWORD) {
                n.text.clear();
                for (std::size_t i = 0; i < e.text.length; ++i) n.text += driver::passwordMaskUtf8;
            } else {
                n.text = utf8(std::string(e.text.data, e.text.length));
            }
            n.caret = int(e.caret);
            n.selectionStart = int(std::min(e.caret, e.anchor));
            n.selectionEnd = int(std::max(e.caret, e.anchor));
        }
        break;
    case ControlKind::None:
        n.role = Role::Panel;
        break;
    }
}

bool shownControl(const Window* c) { return !c->destroyed && c->visible && c->surface; }

bool encloses(const Window* box, const Window* c) {
    return box->x <= c->x && box->y <= c->y && box->x + box->width >= c->x + c->width &&
           box->y + box->height >= c->y + c->height;
}

// A group box holds, for a reader, the controls inside its rectangle, as it
// does for the eye; a child's reader parent is the smallest group box around
// it (-1: the window itself). A box holds only smaller boxes, so none holds itself.
std::vector<int> layoutParents(const std::vector<const Window*>& children) {
    std::vector<int> parents(children.size(), -1);
    for (std::size_t i = 0; i < children.size(); ++i) {
        long best = LONG_MAX;
        long own = long(children[i]->width) * children[i]->height;
        for (std::size_t g = 0; g < children.size(); ++g) {
            const Window* box = children[g];
            if (g == i || box->kind != ControlKind::GroupBox || !encloses(box, children[i])) continue;
            long area = long(box->width) * box->height;
            if (children[i]->kind == ControlKind::GroupBox && area <= own) continue;
            if (area < best) best = area, parents[i] = int(g);
        }
    }
    return parents;
}

struct Layout {
    std::vector<const Window*> children;  // shown, in child (template) order
    std::vector<int> parents;             // layoutParents of them
    std::vector<std::size_t> place;       // where each stands among its siblings: its own
                                          // position or its first content's, if earlier
};

Layout layoutOf(const Window* w) {
    Layout l;
    for (const Window* c : w->children)
        if (shownControl(c)) l.children.push_back(c);
    l.parents = layoutParents(l.children);
    l.place.resize(l.children.size());
    for (std::size_t i = 0; i < l.children.size(); ++i) l.place[i] = i;
    for (std::size_t i = 0; i < l.children.size(); ++i)
        for (int up = l.parents[i]; up >= 0; up = l.parents[std::size_t(up)])
            l.place[std::size_t(up)] = std::min(l.place[std::size_t(up)], i);
    return l;
}

void addNodes(std::vector<Node>& nodes, const Window* w, int parent, int x, int y, const Window* focus,
              bool topFocused);

// A set of radios beside other controls stands in a column of its own, as it
// does for the eye; a reader counts "1 of 3" among its siblings.
int addRadioColumn(std::vector<Node>& nodes, const std::vector<const Window*>& radios, int parentNode, int x, int y) {
    Node column;
    column.key = accessible::fillerKey(radios[0]->surface->id);
    column.parent = parentNode;
    column.role = Role::Filler;
    column.states = accessible::Enabled | accessible::Showing;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const Window* r : radios) {
        int scale = r->surface->unaware ? r->surface->scale : 100;
        left = std::min(left, x + r->x), top = std::min(top, y + r->y);
        right = std::max(right, x + r->x + scaledBy(r->width, scale));
        bottom = std::max(bottom, y + r->y + scaledBy(r->height, scale));
    }
    column.x = left, column.y = top, column.width = right - left, column.height = bottom - top;
    nodes.push_back(std::move(column));
    return int(nodes.size()) - 1;
}

// The children of `w` whose reader parent is `container` (-1: w), placed, and what they hold.
void addLayoutChildren(std::vector<Node>& nodes, const Layout& l, int container, int parentNode, int x, int y,
                       const Window* focus, bool topFocused) {
    std::vector<std::size_t> mine;
    for (std::size_t i = 0; i < l.children.size(); ++i)
        if (l.parents[i] == container) mine.push_back(i);
    std::stable_sort(mine.begin(), mine.end(), [&](std::size_t a, std::size_t b) { return l.place[a] < l.place[b]; });
    std::vector<const Window*> radios;
    for (std::size_t i : mine)
        if (l.children[i]->kind == ControlKind::RadioButton) radios.push_back(l.children[i]);
    bool column = radios.size() > 1 && radios.size() < mine.size();
    int columnNode = -1;
    for (std::size_t i : mine) {
        const Window* c = l.children[i];
        int under = parentNode;
        if (column && c->kind == ControlKind::RadioButton) {
            if (columnNode < 0) columnNode = addRadioColumn(nodes, radios, parentNode, x, y);
            under = columnNode;
        }
        int index = int(nodes.size());
        addNodes(nodes, c, under, x + c->x, y + c->y, focus, topFocused);
        if (c->kind == ControlKind::GroupBox) addLayoutChildren(nodes, l, int(i), index, x, y, focus, topFocused);
    }
}

// Radios that share a reader parent are one set, whatever the group flags
// make of the arrow keys.
void relateRadios(std::vector<Node>& nodes) {
    std::map<int, std::vector<std::uintptr_t>> sets;
    for (const Node& n : nodes)
        if (n.role == Role::RadioButton) sets[n.parent].push_back(n.key);
    for (Node& n : nodes)
        if (n.role == Role::RadioButton) n.memberOf.assign(sets[n.parent].rbegin(), sets[n.parent].rend());
}

void addNodes(std::vector<Node>& nodes, const Window* w, int parent, int x, int y, const Window* focus,
              bool topFocused) {
    Node n;
    n.key = w->surface ? w->surface->id : 0;
    n.parent = parent;
    // On the screen, where an unaware window shows its 96-dpi size at its scale.
    int scale = w->surface && w->surface->unaware ? w->surface->scale : 100;
    n.x = x, n.y = y, n.width = scaledBy(w->width, scale), n.height = scaledBy(w->height, scale);
    describe(n, w, focus, topFocused);
    int index = int(nodes.size());
    nodes.push_back(std::move(n));
    addLayoutChildren(nodes, layoutOf(w), -1, index, x, y, focus, topFocused);
}

std::vector<Node> snapshot(const driver::Surface* s) {
    using namespace accessible;
    const Window* w = s->window;
    const Window* focus = w->context ? w->context->focus : nullptr;
    int x = 0, y = 0;
    driver::surfaceOrigin(const_cast<driver::Surface*>(s), &x, &y);
    std::vector<Node> nodes;
    addNodes(nodes, w, -1, x, y, focus, s->hasFocus);
    Node& top = nodes[0];
    top.name = utf8(w->title);
    top.clickable = false;
    top.states &= ~(Focusable | Focused);
    if (s->hasFocus) top.states |= Active;
    if (w->dialog) {
        // A box is an alert: a reader says its caption and its text (the label inside) once.
        top.role = w->dialog->messageBox ? Role::Alert : Role::Dialog;
        top.states |= Modal;
    } else {
        top.role = Role::Frame;
        top.hasText = true;
        auto drawn = local.drawn.find(s);
        if (drawn != local.drawn.end()) top.text = utf8(drawn->second);
    }
    relateRadios(nodes);
    return nodes;
}

void publish(std::map<std::uintptr_t, std::vector<Node>>&& now) {
    void (*changed)() = nullptr;
    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        for (auto& entry : local.published)
            if (!now.count(entry.first)) hub->tops.erase(entry.first);
        for (auto& entry : now) {
            auto inserted = hub->tops.try_emplace(entry.first);
            accessible::Top& top = inserted.first->second;
            if (inserted.second) {
                top.order = hub->nextOrder++;
                top.channel = local.channel;
            }
            top.nodes = entry.second;
        }
        changed = hub->changed;
    }
    local.published = std::move(now);
    if (changed) changed();
}

}  // namespace

void threadOpened(Connection& t) {
    static std::once_flag once;
    std::call_once(once, [&t] { load(t); });
    if (!hub) return;
    local = Local{};
    local.channel = new accessible::Channel;
    local.channel->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void threadClosing(Connection&) {
    if (!hub || !local.channel) return;
    publish({});
    {
        // The module touches a channel only under the lock, and only through a top that names it.
        std::lock_guard<std::mutex> lock(hub->mutex);
        if (local.channel->wakeFd >= 0) ::close(local.channel->wakeFd);
        delete local.channel;
    }
    local = Local{};
}

void sync(Connection& t) {
    if (!hub || !local.channel || abandoned()) return;
    std::map<std::uintptr_t, std::vector<Node>> now;
    for (auto& entry : t.surfaces) {
        const driver::Surface* s = entry.second;
        if (s->parent || !s->wantMapped || s->window->destroyed || !s->window->visible) continue;
        now.emplace(s->id, snapshot(s));
    }
    if (now != local.published) publish(std::move(now));
}

void surfaceGone(driver::Surface* surface) {
    if (hub) local.drawn.erase(surface);
}

void textDrawn(const driver::Surface* surface, const char* ansi, int length) {
    if (hub && local.channel && !surface->parent) local.drawn[surface].assign(ansi, std::size_t(length));
}

namespace {

// How long a key waits for a reader to say whether it takes it. Readers answer
// in milliseconds; one that hangs must not stall typing: after a wait runs out
// the key goes on as not taken, and until that key is answered the keys after
// it are told but not waited for.
constexpr auto readerWait = std::chrono::milliseconds(400);

// A key the input method handed back, or answered late, was told already.
bool toldBefore(const Connection& t, const XKeyEvent& e) {
    auto same = [&](const XKeyEvent& o) {
        return o.keycode == e.keycode && o.time == e.time && o.type == e.type && o.window == e.window;
    };
    for (const XKeyEvent& taken : t.keyboard.inFlight)
        if (same(taken)) return true;
    for (const KeptKey& kept : t.keyboard.kept)
        if (same(kept.event)) return true;
    // Handed back so late that it left the ring: keys come in the order pressed,
    // so one older than the newest key reported was told with it.
    const Time newest = t.keyboard.newestReported;
    return t.inputMethod && !t.inputMethodLocal && e.time && newest &&
           static_cast<std::int32_t>(static_cast<std::uint32_t>(e.time - newest)) < 0;
}

}  // namespace

bool keyForReaders(Connection& t, const XKeyEvent& e) {
    if (!hub || !local.channel || e.keycode == 0 || toldBefore(t, e)) return false;
    driver::Surface* s = surfaceOf(e.window);
    if (!s) return false;
    unsigned code = e.keycode & 0xFF;
    auto key = std::make_shared<accessible::Key>();
    key->press = e.type == KeyPress;
    key->time = std::uint32_t(e.time);
    bool nameless = key->press ? s->top->plainKeys : local.namelessPresses[code];
    local.namelessPresses[code] = key->press && nameless;
    if (nameless) {
        // In a password edit a reader learns that a key was pressed, never which.
        key->keysym = XK_VoidSymbol;
    } else {
        KeySym sym = NoSymbol;
        unsigned consumed = 0;
        XkbLookupKeySym(t.display, static_cast<KeyCode>(e.keycode), e.state, &consumed, &sym);
        key->keysym = unsigned(sym);
        key->keycode = e.keycode;
        key->state = e.state;
        key->text = keysymText(sym);
    }
    // A release, and a repeat, go the way the first press went: a key a reader
    // took leaves no key down and no lock toggled.
    bool followsTaken = local.takenPresses[code];
    if (!key->press) local.takenPresses[code] = false;
    void (*wake)() = nullptr;
    accessible::KeyQueue& q = hub->keys;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (!q.listening) return followsTaken;
        key->awaited = key->press && !followsTaken && !(q.late && !q.late->answered);
        q.waiting.push_back(key);
        wake = q.wake;
    }
    if (wake) wake();
    if (!key->awaited) return followsTaken;
    std::unique_lock<std::mutex> lock(q.mutex);
    if (!q.answered.wait_for(lock, readerWait, [&] { return key->answered; })) {
        q.late = key;
        return false;
    }
    if (key->taken) local.takenPresses[code] = true;
    return key->taken;
}

int wakeDescriptor() { return hub && local.channel ? local.channel->wakeFd : -1; }

bool runRequests(Connection&) {
    if (!hub || !local.channel) return false;
    std::uint64_t count;
    if (read(local.channel->wakeFd, &count, sizeof count) < 0 && errno == EAGAIN) return false;
    std::vector<std::uintptr_t> clicks;
    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        clicks.swap(local.channel->clicks);
    }
    bool posted = false;
    for (std::uintptr_t key : clicks) {
        // By X id, not by pointer: a window gone meanwhile is simply not found.
        if (driver::Surface* s = surfaceOf(static_cast<XWindow>(key))) posted |= commonAccessibleClick(s->window);
    }
    return posted;
}

}  // namespace x11::accessibility
