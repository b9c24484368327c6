// The accessibility module: ATK objects over the driver's snapshots, put on
// the bus by atk-bridge. Loaded with dlopen only when a bus exists. All GLib
// and ATK work happens on the one thread started here, which owns the default
// main context; UI threads only hand over snapshots and a wake-up.
#include "platform/window/layer/accessibility/accessible_tree.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unistd.h>

namespace {

using accessible::Node;
using accessible::Role;

enum Interface : unsigned { Component = 1, Action = 2, Text = 4, WindowSignals = 8 };

struct Entry {
    Node node;
    std::uintptr_t top = 0;
    AtkObject* object = nullptr;
    AtkObject* parent = nullptr;
    std::vector<AtkObject*> children;
};

struct Object {
    AtkObject parent;
    Entry* entry;  // null once its window is gone (the bridge may still hold it)
};

struct ObjectClass {
    AtkObjectClass parent;
};

accessible::Hub* hub = nullptr;
// Heap-held and never freed: the thread may still run while the process exits.
auto& entries = *new std::unordered_map<std::uintptr_t, Entry*>;
auto& rootEntry = *new Entry;
std::vector<std::uintptr_t>& topKeys = *new std::vector<std::uintptr_t>;  // the application's children
std::atomic<bool> applyQueued{false};

bool isWindow(Role role) { return role == Role::Frame || role == Role::Dialog || role == Role::Alert; }

Entry* entryOf(gpointer object) { return reinterpret_cast<Object*>(object)->entry; }
const Node* nodeOf(gpointer object) {
    Entry* e = entryOf(object);
    return e && e != &rootEntry ? &e->node : nullptr;
}

// ---- AtkObject ------------------------------------------------------------------

const gchar* objectName(AtkObject* object) {
    Entry* e = entryOf(object);
    if (e == &rootEntry) return hub->applicationName.c_str();
    return e ? e->node.name.c_str() : "";
}

const gchar* objectDescription(AtkObject* object) {
    const Node* n = nodeOf(object);
    return n ? n->description.c_str() : "";
}

AtkObject* objectParent(AtkObject* object) {
    Entry* e = entryOf(object);
    return e ? e->parent : nullptr;
}

gint childCount(AtkObject* object) {
    Entry* e = entryOf(object);
    return e ? gint(e->children.size()) : 0;
}

AtkObject* refChild(AtkObject* object, gint index) {
    Entry* e = entryOf(object);
    if (!e || index < 0 || std::size_t(index) >= e->children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(e->children[std::size_t(index)]));
}

gint indexInParent(AtkObject* object) {
    Entry* e = entryOf(object);
    if (!e || !e->parent) return -1;
    Entry* p = entryOf(e->parent);
    if (!p) return -1;
    auto found = std::find(p->children.begin(), p->children.end(), object);
    return found == p->children.end() ? -1 : gint(found - p->children.begin());
}

AtkRole objectRole(AtkObject* object) {
    Entry* e = entryOf(object);
    if (e == &rootEntry) return ATK_ROLE_APPLICATION;
    if (!e) return ATK_ROLE_UNKNOWN;
    switch (e->node.role) {
    case Role::Frame: return ATK_ROLE_FRAME;
    case Role::Dialog: return ATK_ROLE_DIALOG;
    case Role::Alert: return ATK_ROLE_ALERT;
    case Role::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case Role::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case Role::Text: return ATK_ROLE_TEXT;
    case Role::PasswordText: return ATK_ROLE_PASSWORD_TEXT;
    case Role::Label: return ATK_ROLE_LABEL;
    case Role::Panel: return ATK_ROLE_PANEL;
    case Role::Filler: return ATK_ROLE_FILLER;
    }
    return ATK_ROLE_UNKNOWN;
}

struct StateMap {
    std::uint32_t ours;
    AtkStateType atk;
};
constexpr StateMap stateMap[] = {
    {accessible::Enabled, ATK_STATE_ENABLED},     {accessible::Enabled, ATK_STATE_SENSITIVE},
    {accessible::Focusable, ATK_STATE_FOCUSABLE}, {accessible::Checkable, ATK_STATE_CHECKABLE},
    {accessible::Checked, ATK_STATE_CHECKED},     {accessible::Default, ATK_STATE_DEFAULT},
    {accessible::Editable, ATK_STATE_EDITABLE},   {accessible::SingleLine, ATK_STATE_SINGLE_LINE},
    {accessible::Active, ATK_STATE_ACTIVE},       {accessible::Modal, ATK_STATE_MODAL},
    {accessible::Showing, ATK_STATE_VISIBLE},     {accessible::Showing, ATK_STATE_SHOWING},
    {accessible::Focused, ATK_STATE_FOCUSED},  // last: a focus event follows the others
};

AtkStateSet* refStateSet(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    Entry* e = entryOf(object);
    if (!e) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    } else if (e != &rootEntry) {
        for (const StateMap& m : stateMap)
            if (e->node.states & m.ours) atk_state_set_add_state(set, m.atk);
    }
    return set;
}

// A radio names its whole set, last first as readers expect (they count back from the end).
AtkRelationSet* refRelationSet(AtkObject* object) {
    AtkRelationSet* set = atk_relation_set_new();
    const Node* n = nodeOf(object);
    if (!n || n->memberOf.empty()) return set;
    std::vector<AtkObject*> targets;
    for (std::uintptr_t key : n->memberOf) {
        auto found = entries.find(key);
        if (found != entries.end()) targets.push_back(found->second->object);
    }
    if (!targets.empty()) {
        AtkRelation* relation = atk_relation_new(targets.data(), gint(targets.size()), ATK_RELATION_MEMBER_OF);
        atk_relation_set_add(set, relation);
        g_object_unref(relation);
    }
    return set;
}

void objectClassInit(gpointer klass, gpointer) {
    AtkObjectClass* c = ATK_OBJECT_CLASS(klass);
    c->get_name = objectName;
    c->get_description = objectDescription;
    c->get_parent = objectParent;
    c->get_n_children = childCount;
    c->ref_child = refChild;
    c->get_index_in_parent = indexInParent;
    c->get_role = objectRole;
    c->ref_state_set = refStateSet;
    c->ref_relation_set = refRelationSet;
}

// ---- AtkComponent -------------------------------------------------------------

void extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType type) {
    *x = *y = *width = *height = 0;
    const Node* n = nodeOf(component);
    if (!n) return;
    *x = n->x, *y = n->y, *width = n->width, *height = n->height;
    const Node* relative = nullptr;
    Entry* e = entryOf(component);
    if (type == ATK_XY_WINDOW) {
        auto top = entries.find(e->top);
        if (top != entries.end()) relative = &top->second->node;
    } else if (type == ATK_XY_PARENT && e->parent) {
        relative = nodeOf(e->parent);
    }
    if (relative) *x -= relative->x, *y -= relative->y;
}

void componentInit(gpointer iface, gpointer) {
    reinterpret_cast<AtkComponentIface*>(iface)->get_extents = extents;
}

// ---- AtkAction ----------------------------------------------------------------

gint actionCount(AtkAction* action) {
    const Node* n = nodeOf(action);
    return n && n->clickable ? 1 : 0;
}

// The window's own thread does the click, as if the user had.
gboolean doAction(AtkAction* action, gint index) {
    const Node* n = nodeOf(action);
    if (!n || !n->clickable || index != 0 || !(n->states & accessible::Enabled)) return FALSE;
    std::lock_guard<std::mutex> lock(hub->mutex);
    auto top = hub->tops.find(entryOf(action)->top);
    if (top == hub->tops.end() || !top->second.channel) return FALSE;
    accessible::Channel* channel = top->second.channel;
    channel->clicks.push_back(n->key);
    std::uint64_t one = 1;
    return write(channel->wakeFd, &one, sizeof one) == sizeof one;
}

const gchar* actionName(AtkAction* action, gint index) {
    return index == 0 && actionCount(action) ? "click" : nullptr;
}

void actionInit(gpointer iface, gpointer) {
    auto* a = reinterpret_cast<AtkActionIface*>(iface);
    a->do_action = doAction;
    a->get_n_actions = actionCount;
    a->get_name = actionName;
    a->get_localized_name = actionName;
}

// ---- AtkText (edits, a password edit's mask, and the main window) ----------------

const std::string& textOf(gpointer object) {
    static const std::string none;
    const Node* n = nodeOf(object);
    return n && n->hasText ? n->text : none;
}

glong length(const std::string& s) { return g_utf8_strlen(s.c_str(), glong(s.size())); }

gunichar characterOf(const std::string& s, glong offset) {
    return g_utf8_get_char(g_utf8_offset_to_pointer(s.c_str(), offset));
}

gchar* slice(const std::string& s, glong start, glong end) {
    glong count = length(s);
    if (end < 0 || end > count) end = count;
    if (start < 0) start = 0;
    if (start > end) start = end;
    const gchar* from = g_utf8_offset_to_pointer(s.c_str(), start);
    const gchar* to = g_utf8_offset_to_pointer(s.c_str(), end);
    return g_strndup(from, gsize(to - from));
}

gchar* getText(AtkText* text, gint start, gint end) { return slice(textOf(text), start, end); }
gint characterCount(AtkText* text) { return gint(length(textOf(text))); }

gint caretOffset(AtkText* text) {
    const Node* n = nodeOf(text);
    return n && n->hasText ? n->caret : 0;
}

gunichar characterAt(AtkText* text, gint offset) {
    const std::string& s = textOf(text);
    if (offset < 0 || offset >= length(s)) return 0;
    return characterOf(s, offset);
}

// One line of text: a line or paragraph is all of it; a word runs to the next space.
gchar* stringAt(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    const std::string& s = textOf(text);
    gint count = gint(length(s));
    offset = std::max(0, std::min(offset, count));
    *start = 0, *end = count;
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        *start = offset, *end = std::min(count, offset + 1);
    } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        auto isSpace = [&](gint i) { return g_unichar_isspace(characterAt(text, i)); };
        gint b = offset, e = offset;
        while (b > 0 && !isSpace(b - 1)) --b;
        while (e < count && !isSpace(e)) ++e;
        while (e < count && isSpace(e)) ++e;
        *start = b, *end = e;
    }
    return slice(s, *start, *end);
}

gchar* textAt(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    AtkTextGranularity g = ATK_TEXT_GRANULARITY_LINE;
    if (boundary == ATK_TEXT_BOUNDARY_CHAR) g = ATK_TEXT_GRANULARITY_CHAR;
    else if (boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END)
        g = ATK_TEXT_GRANULARITY_WORD;
    return stringAt(text, offset, g, start, end);
}

gint selectionCount(AtkText* text) {
    const Node* n = nodeOf(text);
    return n && n->hasText && n->selectionStart != n->selectionEnd ? 1 : 0;
}

gchar* selection(AtkText* text, gint index, gint* start, gint* end) {
    const Node* n = nodeOf(text);
    *start = *end = 0;
    if (index != 0 || !selectionCount(text)) return nullptr;
    *start = n->selectionStart, *end = n->selectionEnd;
    return slice(n->text, *start, *end);
}

void textInit(gpointer iface, gpointer) {
    auto* t = reinterpret_cast<AtkTextIface*>(iface);
    t->get_text = getText;
    t->get_character_count = characterCount;
    t->get_caret_offset = caretOffset;
    t->get_character_at_offset = characterAt;
    t->get_text_at_offset = textAt;
    t->get_string_at_offset = stringAt;
    t->get_n_selections = selectionCount;
    t->get_selection = selection;
}

void noMethods(gpointer, gpointer) {}  // AtkWindow: signals only

// ---- Types, one per set of interfaces ---------------------------------------------

GType typeFor(unsigned interfaces) {
    static GType types[16];
    if (types[interfaces]) return types[interfaces];
    GTypeInfo info{};
    info.class_size = sizeof(ObjectClass);
    info.class_init = objectClassInit;
    info.instance_size = sizeof(Object);
    std::string name = "QuendraAccessible" + std::to_string(interfaces);
    GType type = g_type_register_static(ATK_TYPE_OBJECT, name.c_str(), &info, GTypeFlags(0));
    static const GInterfaceInfo component{componentInit, nullptr, nullptr}, action{actionInit, nullptr, nullptr},
        text{textInit, nullptr, nullptr}, window{noMethods, nullptr, nullptr};
    if (interfaces & Component) g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
    if (interfaces & Action) g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
    if (interfaces & Text) g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
    if (interfaces & WindowSignals) g_type_add_interface_static(type, ATK_TYPE_WINDOW, &window);
    return types[interfaces] = type;
}

AtkObject* newObject(unsigned interfaces, Entry* entry) {
    auto* object = static_cast<Object*>(g_object_new(typeFor(interfaces), nullptr));
    object->entry = entry;
    atk_object_initialize(ATK_OBJECT(object), nullptr);
    return ATK_OBJECT(object);
}

unsigned interfacesOf(const Node& n) {
    unsigned i = Component;
    if (n.clickable) i |= Action;
    if (n.hasText) i |= Text;
    if (isWindow(n.role)) i |= WindowSignals;
    return i;
}

// ---- Applying a new set of snapshots, with the events a reader follows -----------

Entry* create(const Node& n, std::uintptr_t top, AtkObject* parent) {
    auto* e = new Entry;
    e->node = n;
    e->top = top;
    e->parent = parent;
    e->object = newObject(interfacesOf(n), e);
    entries[n.key] = e;
    return e;
}

void release(Entry* e) {
    entries.erase(e->node.key);
    reinterpret_cast<Object*>(e->object)->entry = nullptr;
    atk_object_notify_state_change(e->object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(e->object);
    delete e;
}

void childAdded(Entry* parent, AtkObject* child) {
    auto at = std::find(parent->children.begin(), parent->children.end(), child);
    if (at != parent->children.end())
        g_signal_emit_by_name(parent->object, "children-changed::add", guint(at - parent->children.begin()), child);
}

// Takes an object off its parent, announced, and lets it go.
void detach(Entry* e) {
    if (Entry* parent = entryOf(e->parent)) {
        auto at = std::find(parent->children.begin(), parent->children.end(), e->object);
        if (at != parent->children.end()) {
            guint index = guint(at - parent->children.begin());
            parent->children.erase(at);
            g_signal_emit_by_name(e->parent, "children-changed::remove", index, e->object);
        }
    }
    release(e);
}

struct Pending {
    Entry* entry;
    Node before;
    bool fresh;
};

// Announces the characters [from, to) of s as removed or inserted; nothing when empty.
void emitTextChange(AtkObject* o, const char* signal, const std::string& s, glong from, glong to) {
    if (to <= from) return;
    gchar* part = slice(s, from, to);
    g_signal_emit_by_name(o, signal, gint(from), gint(to - from), part);
    g_free(part);
}

void emitChanges(const Pending& p, bool focusPass) {
    const Node& now = p.entry->node;
    AtkObject* o = p.entry->object;
    bool window = isWindow(now.role);
    if (focusPass) {
        bool was = !p.fresh && (p.before.states & accessible::Focused);
        bool is = now.states & accessible::Focused;
        if (was != is) atk_object_notify_state_change(o, ATK_STATE_FOCUSED, is);
        return;
    }
    if (p.fresh) {
        if (window) g_signal_emit_by_name(o, "create");
        if (window && (now.states & accessible::Active)) g_signal_emit_by_name(o, "activate");
        return;
    }
    const Node& old = p.before;
    if (old.name != now.name) g_object_notify(G_OBJECT(o), "accessible-name");
    if (old.description != now.description) g_object_notify(G_OBJECT(o), "accessible-description");
    if (now.hasText && old.text != now.text) {
        // The smallest change: common head and tail kept.
        glong oldCount = length(old.text), newCount = length(now.text), head = 0, tail = 0;
        while (head < oldCount && head < newCount && characterOf(old.text, head) == characterOf(now.text, head))
            ++head;
        while (tail < oldCount - head && tail < newCount - head &&
               characterOf(old.text, oldCount - 1 - tail) == characterOf(now.text, newCount - 1 - tail))
            ++tail;
        emitTextChange(o, "text-remove", old.text, head, oldCount - tail);
        emitTextChange(o, "text-insert", now.text, head, newCount - tail);
    }
    // A reader takes a window as new only from its activation: that comes before the window's
    // "active" state, and a deactivation after it.
    bool activeChanged = window && (old.states & accessible::Active) != (now.states & accessible::Active);
    if (activeChanged && (now.states & accessible::Active)) g_signal_emit_by_name(o, "activate");
    for (const StateMap& m : stateMap) {
        if (m.atk == ATK_STATE_FOCUSED) continue;
        bool was = old.states & m.ours, is = now.states & m.ours;
        if (was != is) atk_object_notify_state_change(o, m.atk, is);
    }
    if (activeChanged && !(now.states & accessible::Active)) g_signal_emit_by_name(o, "deactivate");
    if (now.hasText && old.caret != now.caret) g_signal_emit_by_name(o, "text-caret-moved", gint(now.caret));
    if (now.hasText && (old.selectionStart != now.selectionStart || old.selectionEnd != now.selectionEnd))
        g_signal_emit_by_name(o, "text-selection-changed");
}

void removeTop(std::uintptr_t key) {
    topKeys.erase(std::find(topKeys.begin(), topKeys.end(), key));
    Entry* top = entries[key];
    if (top->node.states & accessible::Active) g_signal_emit_by_name(top->object, "deactivate");
    g_signal_emit_by_name(top->object, "destroy");
    detach(top);
    std::vector<Entry*> gone;
    for (auto& e : entries)
        if (e.second->top == key) gone.push_back(e.second);
    for (Entry* e : gone) release(e);
}

// Brings the objects of one top level in line with its snapshot; the events
// wait in `pending` until every top level is done.
void updateTop(std::uintptr_t key, const std::vector<Node>& nodes, std::vector<Pending>& pending) {
    std::vector<Entry*> byIndex(nodes.size());
    std::vector<std::uintptr_t> seen;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        AtkObject* parent = n.parent < 0 ? rootEntry.object : byIndex[std::size_t(n.parent)]->object;
        auto found = entries.find(n.key);
        Entry* e = found == entries.end() ? nullptr : found->second;
        if (e && e->parent != parent) {  // moved: treat as new
            detach(e);
            e = nullptr;
        }
        if (e) {
            if (e->node != n) {
                pending.push_back({e, e->node, false});
                e->node = n;
            }
        } else {
            e = create(n, key, parent);
            pending.push_back({e, Node{}, true});
        }
        byIndex[i] = e;
        seen.push_back(n.key);
    }
    // Objects of this top level that are no longer shown.
    std::vector<Entry*> gone;
    for (auto& entry : entries)
        if (entry.second->top == key && std::find(seen.begin(), seen.end(), entry.first) == seen.end())
            gone.push_back(entry.second);
    for (Entry* e : gone) detach(e);
    // Children in snapshot order; the newly added ones announced.
    for (Entry* e : byIndex) {
        std::vector<AtkObject*> before = e->children;
        e->children.clear();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].parent >= 0 && byIndex[std::size_t(nodes[i].parent)] == e)
                e->children.push_back(byIndex[i]->object);
        for (AtkObject* c : e->children)
            if (std::find(before.begin(), before.end(), c) == before.end()) childAdded(e, c);
    }
}

// One step: the objects brought in line with one snapshot of each top level, and announced.
void applyStep(std::map<std::uintptr_t, accessible::Top>& tops) {
    for (std::uintptr_t key : std::vector<std::uintptr_t>(topKeys))
        if (!tops.count(key)) removeTop(key);
    std::vector<std::pair<std::uint64_t, std::uintptr_t>> order;
    for (auto& t : tops) order.emplace_back(t.second.order, t.first);
    std::sort(order.begin(), order.end());
    std::vector<Pending> pending;
    for (auto& o : order) {
        std::uintptr_t key = o.second;
        bool fresh = std::find(topKeys.begin(), topKeys.end(), key) == topKeys.end();
        updateTop(key, tops[key].nodes, pending);
        if (fresh) {
            topKeys.push_back(key);
            rootEntry.children.push_back(entries[key]->object);
            childAdded(&rootEntry, entries[key]->object);
        }
    }
    for (const Pending& p : pending) emitChanges(p, false);
    // Losses before gains, so the last focus event names the control that has it.
    for (const Pending& p : pending)
        if (!(p.entry->node.states & accessible::Focused)) emitChanges(p, true);
    for (const Pending& p : pending)
        if (p.entry->node.states & accessible::Focused) emitChanges(p, true);
}

bool applied = false;  // the first pass is done

// Every snapshot published since the last pass, in order, one step each: a
// top level with fewer stays at its latest meanwhile.
gboolean apply(gpointer) {
    applied = true;
    applyQueued = false;
    std::map<std::uintptr_t, accessible::Top> tops;
    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        tops = hub->tops;
        for (auto& t : hub->tops) t.second.unseen.clear();
    }
    std::size_t steps = 1;
    for (auto& t : tops) steps = std::max(steps, t.second.unseen.size());
    for (std::size_t step = 0; step < steps; ++step) {
        for (auto& t : tops) {
            std::deque<std::vector<Node>>& unseen = t.second.unseen;
            if (step < unseen.size()) t.second.nodes = std::move(unseen[step]);
        }
        applyStep(tops);
    }
    return G_SOURCE_REMOVE;
}

// Any thread: one pass over the latest snapshots soon, however many calls.
void wake() {
    if (!applyQueued.exchange(true)) g_idle_add(apply, nullptr);
}

// ---- A reader that comes after the windows ----------------------------------------

// The bridge hooks the objects' signals only once a reader listens, so what
// the first pass told before that went unheard: each top level is told again
// as new then, with its activation and its focus, as the first pass told it.
gboolean retell(gpointer) {
    std::vector<Pending> tops;
    for (std::uintptr_t key : topKeys) {
        childAdded(&rootEntry, entries[key]->object);
        tops.push_back({entries[key], Node{}, true});
    }
    for (const Pending& p : tops) emitChanges(p, false);
    for (auto& e : entries)
        if (e.second->node.states & accessible::Focused) emitChanges({e.second, Node{}, true}, true);
    return G_SOURCE_REMOVE;
}

// ATK's own, which the bridge's calls go on to.
guint (*atkAddListener)(GSignalEmissionHook, const gchar*) = nullptr;
void (*atkRemoveListener)(guint) = nullptr;
int hooks = 0;

guint addGlobalListener(GSignalEmissionHook listener, const gchar* type) {
    if (hooks++ == 0 && applied) g_idle_add(retell, nullptr);  // once the bridge has hooked them all
    return atkAddListener ? atkAddListener(listener, type) : 0;
}

void removeGlobalListener(guint id) {
    if (hooks > 0) --hooks;
    if (atkRemoveListener) atkRemoveListener(id);
}

// ---- Keys: the bridge's listeners hear each key before the program acts on it ----

struct KeyListener {
    guint id;
    AtkKeySnoopFunc listener;
    gpointer data;
};
std::vector<KeyListener>& keyListeners = *new std::vector<KeyListener>;
guint nextKeyListener = 1;

// Keys are offered only once the bridge is up and this thread serves them: a
// key offered while the bridge still starts (its calls to the buses may take
// a while when the module loads as the first window shows and the user types
// at once) would hold the typing for the whole wait.
bool bridgeUp = false;

void setListening() {
    std::lock_guard<std::mutex> lock(hub->keys.mutex);
    hub->keys.listening = bridgeUp && !keyListeners.empty();
}

guint addKeyListener(AtkKeySnoopFunc listener, gpointer data) {
    keyListeners.push_back({nextKeyListener, listener, data});
    setListening();
    return nextKeyListener++;
}

void removeKeyListener(guint id) {
    keyListeners.erase(std::remove_if(keyListeners.begin(), keyListeners.end(),
                                      [id](const KeyListener& l) { return l.id == id; }),
                       keyListeners.end());
    setListening();
}

// True when a listener takes the key (a reader's own command).
bool offerKey(const accessible::Key& key) {
    AtkKeyEventStruct event{};
    event.type = key.press ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
    event.state = key.state;
    event.keyval = key.keysym;
    event.length = gint(key.text.size());
    event.string = const_cast<gchar*>(key.text.c_str());
    event.keycode = guint16(key.keycode);
    event.timestamp = key.time;
    bool taken = false;
    for (const KeyListener& l : std::vector<KeyListener>(keyListeners)) taken |= l.listener(&event, l.data) != 0;
    return taken;
}

// The bridge waits for the reader's answer in a main loop of its own, which
// may run this again: the outer pass goes on until the queue is empty.
gboolean deliverKeys(gpointer) {
    static bool delivering = false;
    if (delivering) return G_SOURCE_REMOVE;
    delivering = true;
    accessible::KeyQueue& q = hub->keys;
    for (;;) {
        std::shared_ptr<accessible::Key> key;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.waiting.empty()) break;
            key = q.waiting.front();
            q.waiting.pop_front();
        }
        bool taken = offerKey(*key);
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            key->taken = taken;
            key->answered = true;
        }
        q.answered.notify_all();
    }
    delivering = false;
    return G_SOURCE_REMOVE;
}

// Any thread. Ahead of the tree's updates, so a reader hears a key before what it did.
void wakeKeys() { g_idle_add_full(G_PRIORITY_HIGH, deliverKeys, nullptr, nullptr); }

AtkObject* root() { return rootEntry.object; }
const gchar* toolkitName() { return "Quendra"; }
const gchar* toolkitVersion() { return "1"; }

void serve() {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return;
    rootEntry.object = newObject(0, &rootEntry);
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = root;
    util->get_toolkit_name = toolkitName;
    util->get_toolkit_version = toolkitVersion;
    // Before the bridge starts: it adds its key listener while it starts.
    util->add_key_event_listener = addKeyListener;
    atkAddListener = util->add_global_event_listener;
    atkRemoveListener = util->remove_global_event_listener;
    util->add_global_event_listener = addGlobalListener;
    util->remove_global_event_listener = removeGlobalListener;
    util->remove_key_event_listener = removeKeyListener;
    {
        std::lock_guard<std::mutex> lock(hub->keys.mutex);
        hub->keys.wake = wakeKeys;
    }
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {  // no bus after all: stay silent
        std::lock_guard<std::mutex> lock(hub->keys.mutex);
        hub->keys.listening = false;
        hub->keys.wake = nullptr;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        hub->changed = wake;
    }
    apply(nullptr);
    bridgeUp = true;
    setListening();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    g_main_loop_run(loop);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void quendraAccessibilityServe(accessible::Hub* h) {
    hub = h;
    serve();
}
