// What a screen reader is shown of a top-level window: its controls as plain
// snapshot nodes (accessibility/accessible_tree.h), named and grouped as a
// sighted user reads the layout. The display driver publishes them; this reads
// the window records, which only the common layer knows.

#include "platform/window/layer/accessibility/accessible_tree.h"
#include "platform/window/layer/codepage/codepage.h"
#include "platform/window/layer/common/layer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using accessible::Node;
using accessible::Role;

constexpr std::uint32_t ES_READONLY = 0x0800;

// On the screen, where an unaware window shows its 96-dpi size at its scale.
int scaledBy(int value, int percent) {
    return percent == 100 ? value : static_cast<int>(std::lround(static_cast<double>(value) * percent / 100));
}

std::string utf8(const std::string& ansi) { return x11::ansiToUtf8(ansi.data(), int(ansi.size())); }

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
    column.key = accessible::fillerKey(driver::accessibleKey(radios[0]->surface));
    column.parent = parentNode;
    column.role = Role::Filler;
    column.states = accessible::Enabled | accessible::Showing;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const Window* r : radios) {
        int scale = driver::shownScale(r->surface);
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
    n.key = w->surface ? driver::accessibleKey(w->surface) : 0;
    n.parent = parent;
    // On the screen, where an unaware window shows its 96-dpi size at its scale.
    int scale = w->surface ? driver::shownScale(w->surface) : 100;
    n.x = x, n.y = y, n.width = scaledBy(w->width, scale), n.height = scaledBy(w->height, scale);
    describe(n, w, focus, topFocused);
    int index = int(nodes.size());
    nodes.push_back(std::move(n));
    addLayoutChildren(nodes, layoutOf(w), -1, index, x, y, focus, topFocused);
}

}  // namespace

bool commonAccessibleSnapshot(Window* window, bool focused, const std::string& drawn,
                              std::vector<accessible::Node>& nodes) {
    using namespace accessible;
    nodes.clear();
    const Window* w = window;
    if (!w || w->destroyed || !w->visible) return false;
    const Window* focus = w->context ? w->context->focus : nullptr;
    int x = 0, y = 0;
    driver::surfaceOrigin(w->surface, &x, &y);
    addNodes(nodes, w, -1, x, y, focus, focused);
    Node& top = nodes[0];
    top.name = utf8(w->title);
    top.clickable = false;
    top.states &= ~(Focusable | Focused);
    if (focused) top.states |= Active;
    if (w->dialog) {
        // A box is an alert: a reader says its caption and its text (the label inside) once.
        top.role = w->dialog->messageBox ? Role::Alert : Role::Dialog;
        top.states |= Modal;
    } else {
        top.role = Role::Frame;
        top.hasText = true;
        if (!drawn.empty()) top.text = utf8(drawn);
    }
    relateRadios(nodes);
    return true;
}
