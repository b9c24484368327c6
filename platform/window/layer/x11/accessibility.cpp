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

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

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
    Atom property = XInternAtom(t.display, "AT_SPI_BUS", True);
    if (property != 0) {
        const WindowProperty bus(t, t.root, property, 4096, XA_STRING);
        const bool found = bus.data && bus.format == 8 && bus.count > 0;
        if (found && !nonEmpty(std::getenv("DBUS_SESSION_BUS_ADDRESS"))) {
            // Hand libatspi the address so it never falls back to the session bus.
            std::string address(bus.items<char>(), bus.count);
            setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 0);
        }
        if (found) return true;
    }
    if (nonEmpty(std::getenv("DBUS_SESSION_BUS_ADDRESS"))) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string path = std::string(runtime) + "/bus";
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return true;
    }
    return false;
}

// Only from beside the program, found through /proc/self/exe: where the
// package installs it (next to the executable's folder), else the
// executable's own folder (the build tree). Nothing else is ever tried.
void* loadModule() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return nullptr;
    exe[n] = 0;
    char* slash = std::strrchr(exe, '/');
    if (slash == nullptr) return nullptr;
    for (const char* relative : {QUENDRA_ACCESSIBILITY_INSTALLED, "quendra-accessibility.so"}) {
        const std::string path = std::string(exe, slash + 1) + relative;
        if (access(path.c_str(), R_OK) == 0)
            if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    }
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
        if (w->style & ES_PASSWORD) {
            // Nothing of the password leaves the process: no text, no length, no caret.
            n.role = Role::PasswordText;
        } else if (w->edit) {
            const EditState& e = *w->edit;
            n.role = Role::Text;
            n.hasText = true;
            // One byte is one character in the single-byte code page.
            n.text = ansiToUtf8(e.text.data ? e.text.data : "", int(e.text.length));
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
    for (const Window* c : w->children)
        if (!c->destroyed && c->visible && c->surface)
            addNodes(nodes, c, index, x + c->x, y + c->y, focus, topFocused);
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
        top.role = Role::Dialog;
        top.states |= Modal;
        if (w->dialog->messageBox)
            for (const Window* c : w->children)
                if (!c->destroyed && c->kind == ControlKind::Static) {
                    if (!top.description.empty()) top.description += '\n';
                    top.description += utf8(c->title);
                }
    } else {
        top.role = Role::Frame;
        top.hasText = true;
        auto drawn = local.drawn.find(s);
        if (drawn != local.drawn.end()) top.text = utf8(drawn->second);
    }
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
