// Modal dialogs from templates in dialog units, the modal loop, and the
// dialog keyboard (Tab, arrows in a radio group, Enter, Esc) of IsDialogMessage.
#include "platform/window/layer/common/layer.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds a modal dialog from a template, runs its message loop and turns keys into focus moves and
// commands. dialogBox creates the window and its controls, calls the dialog procedure with
// WM_INITDIALOG and hands over to runModal, which passes messages through isDialogMessage before
// translating and dispatching the rest. Tab, arrow and group handling all rest on the order of the
// dialog's child list, so that list must stay in template order. endDialog just marks the dialog
// as ended and hides it; runModal then leaves its loop, re-enables the owner and destroys the
// window.
bool canTakeFocus(const Window* control) { return control->visible && control->enabled; }

}  // namespace

// The group of `control`: from the WS_GROUP control at or before it up to the next WS_GROUP.
std::vector<Window*> groupOf(Window* control) {
    std::vector<Window*>& all = control->parent->children;
    auto at = std::find(all.begin(), all.end(), control);
    if (at == all.end()) return {};
    // The walk back stops at the first child when no WS_GROUP is met. With children A(group) B
    // C(group) D, the group of B is {A, B}; a control that has WS_GROUP itself starts its own
    // group.
    auto first = at;
    while (first != all.begin() && !((*first)->style & WS_GROUP)) --first;
    // Starts one past the control, so that its own WS_GROUP does not end the group at once.
    auto last = at + 1;
    while (last != all.end() && !((*last)->style & WS_GROUP)) ++last;
    return {first, last};
}

namespace {

// Tab into a radio group lands on its checked radio, else its first.
Window* radioStop(Window* radio) {
    std::vector<Window*> group = groupOf(radio);
    for (Window* w : group)
        if (isRadio(w) && w->checked && canTakeFocus(w)) return w;
    for (Window* w : group)
        if (isRadio(w) && canTakeFocus(w)) return w;
    // Not reached from tabStops, which passes a radio that can itself take the focus.
    return radio;
}

struct TabStop {
    std::size_t position;   // template index that orders it
    Window* target;
};

// Lists the Tab targets in child order, with one entry per radio group however many of its radios
// carry WS_TABSTOP. The position is that of the radio that introduced the group, while the target
// may be another: with radios at 2, 3 and 4 and the last one checked, the entry is {2, radio 4}.
std::vector<TabStop> tabStops(Window* dialog) {
    std::vector<TabStop> stops;
    std::vector<Window*> groupsDone;
    const std::vector<Window*>& all = dialog->children;
    for (std::size_t i = 0; i < all.size(); ++i) {
        Window* w = all[i];
        if (!(w->style & WS_TABSTOP) || !canTakeFocus(w)) continue;
        if (isRadio(w)) {
            std::vector<Window*> group = groupOf(w);
            Window* head = group.empty() ? w : group.front();
            // The first control of the group serves as its identity, so later radios of the same
            // group are skipped.
            if (std::find(groupsDone.begin(), groupsDone.end(), head) != groupsDone.end()) continue;
            groupsDone.push_back(head);
            stops.push_back({i, radioStop(w)});
        } else {
            stops.push_back({i, w});
        }
    }
    return stops;
}

// Returns the child count when the control is not a direct child, which places it after all stops.
std::size_t indexOf(Window* dialog, Window* control) {
    auto& all = dialog->children;
    return std::size_t(std::find(all.begin(), all.end(), control) - all.begin());
}

// Finds the neighbour of `from` by position, wrapping at both ends; null means there are no stops
// at all. Suppose the stops are 0, 2 (a radio group whose checked radio is child 4) and 5, with
// the focus on child 4. Its position is taken as 2, so Shift+Tab goes to 0. With its own index 4,
// the search would find stop 2, whose target is child 4 again, and the focus would stick.
Window* nextTabStop(Window* dialog, Window* from, bool previous) {
    std::vector<TabStop> stops = tabStops(dialog);
    if (stops.empty()) return nullptr;
    // With no focus the position lies past the last child: backward then finds the last stop, and
    // forward takes the first through the `!from` test.
    std::size_t position = from ? indexOf(dialog, from) : dialog->children.size();
    // A focused radio stands where its group's stop stands.
    for (const TabStop& stop : stops)
        if (stop.target == from || (from && isRadio(from) && isRadio(stop.target) &&
                                    groupOf(stop.target).front() == groupOf(from).front()))
            position = stop.position;
    if (!previous) {
        for (const TabStop& stop : stops)
            if (stop.position > position || !from) return stop.target;
        return stops.front().target;
    }
    for (auto it = stops.rbegin(); it != stops.rend(); ++it)
        if (it->position < position) return it->target;
    return stops.back().target;
}

// Walks the group circularly from the control and does not look at WS_TABSTOP, so arrows reach
// radios that Tab skips. Null means that no other member can take the focus.
Window* nextInGroup(Window* control, bool previous) {
    std::vector<Window*> group = groupOf(control);
    auto at = std::find(group.begin(), group.end(), control);
    if (group.empty() || at == group.end()) return nullptr;
    std::size_t n = group.size(), i = std::size_t(at - group.begin());
    for (std::size_t step = 1; step < n; ++step) {
        // Adding n - step instead of subtracting keeps the unsigned index from wrapping below
        // zero: in a group of 3, going back from 0 gives (0 + 2) % 3 = 2.
        Window* w = group[(i + (previous ? n - step : step)) % n];
        if (!isStaticLike(w) && canTakeFocus(w)) return w;
    }
    return nullptr;
}

// Prefers a WS_TABSTOP control, then settles for one that can take the focus and is not a label or
// group box.
Window* firstTabStop(Window* dialog) {
    for (Window* w : dialog->children)
        if ((w->style & WS_TABSTOP) && canTakeFocus(w)) return w;
    for (Window* w : dialog->children)
        if (canTakeFocus(w) && !isStaticLike(w)) return w;
    return nullptr;
}

// A dialog without a procedure answers 0, which dialogWindowProc reads as "not handled".
std::intptr_t callDialogProc(Window* dialog, unsigned message, WParam wParam, LParam lParam) {
    DialogProc proc = dialog->dialog->proc;
    return proc ? proc(dialog, message, wParam, lParam) : 0;
}

void sendCommand(Window* dialog, int id, unsigned code, Window* control) {
    sendMessage(dialog, WM_COMMAND, makeWParam(unsigned(id), code), reinterpret_cast<LParam>(control));
}

// Esc, the close box and Alt+F4: Cancel, unless control 2 exists and is disabled.
bool cancel(Window* dialog) {
    // A dialog with no such control still gets the command, with a null control handle.
    Window* control = getDlgItem(dialog, IDCANCEL);
    if (control && !control->enabled) return false;
    sendCommand(dialog, IDCANCEL, BN_CLICKED, control);
    return true;
}

// Folds ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The control whose text marks `c` with '&' ("&OK" for 'o'), in template order.
Window* mnemonicOwner(Window* dialog, char c) {
    for (Window* w : dialog->children) {
        // Disabled controls are not skipped here: they keep their letter, and mnemonic() then
        // swallows it.
        if (!w->visible || w->kind == ControlKind::Edit) continue;
        const std::string& t = w->title;
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i] != '&') continue;
            // "&&" is a literal ampersand. In "R&&D &Now" the pair is stepped over and the
            // mnemonic is 'n'.
            if (t[i + 1] == '&') {
                ++i;
                continue;
            }
            if (lower(t[i + 1]) == lower(c)) return w;
            // The first single '&' decides; later ones in the same text do not count.
            break;
        }
    }
    return nullptr;
}

// Returns true once a control owns the letter, even if nothing can be done with it, so that the
// key is not processed further.
bool mnemonic(Window* dialog, char c) {
    Window* w = mnemonicOwner(dialog, c);
    if (!w) return false;
    if (isStaticLike(w)) {
        // a label names the control after it
        auto& all = dialog->children;
        for (auto it = std::find(all.begin(), all.end(), w) + 1; it != all.end(); ++it)
            if (((*it)->style & WS_TABSTOP) && canTakeFocus(*it)) {
                setFocusInternal(*it, true);
                break;
            }
        return true;
    }
    // A disabled button uses up its letter without being clicked.
    if (!w->enabled) return true;
    if (isRadio(w)) setFocusInternal(w, true);
    sendMessage(w, BM_CLICK, 0, 0);
    return true;
}

// Asks by message instead of reading the state, because the dialog procedure sees DM_GETDEFID
// first and may answer it. The cast to short restores negative ids: -1 travels as 0xFFFF and comes
// back as -1.
int defaultId(Window* dialog) {
    LResult r = sendMessage(dialog, DM_GETDEFID, 0, 0);
    return hiWord(std::uintptr_t(r)) == DC_HASDEFID ? short(loWord(std::uintptr_t(r))) : IDOK;
}

}  // namespace

// Accepts null, which isDialogMessage relies on when it tests a focus that may be absent.
bool isPushButton(const Window* w) { return w && w->kind == ControlKind::PushButton; }
bool isRadio(const Window* w) { return w && w->kind == ControlKind::RadioButton; }
bool isStaticLike(const Window* w) {
    return w && (w->kind == ControlKind::Static || w->kind == ControlKind::GroupBox);
}

void dialogFocusChanged(Window* dialog) {
    // A focused push button is drawn as default; the others follow it.
    for (Window* w : dialog->children)
        if (isPushButton(w)) invalidate(w);
}

LResult dialogWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    // dialogBox attaches the dialog state after the window is created, so messages sent during
    // creation take this default path.
    if (!window->dialog) return defWindowProc(window, message, wParam, lParam);
    std::intptr_t handled = 0;
    if (message != WM_CREATE) handled = callDialogProc(window, message, wParam, lParam);
    // The dialog procedure may have destroyed the window, so its state must not be touched before
    // this test.
    if (!isLive(window)) return handled;
    if (message == WM_INITDIALOG) return handled;
    // A nonzero answer becomes the result of the message and replaces the default handling below.
    if (handled) return handled;
    switch (message) {
    case WM_CLOSE:
        // Posted, as Win32 does, and not when Cancel is disabled.
        if (Window* c = getDlgItem(window, IDCANCEL); !c || c->enabled)
            postMessage(window, WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), reinterpret_cast<LParam>(c));
        return 0;
    case DM_GETDEFID:
        return LResult((std::uintptr_t(DC_HASDEFID) << 16) | (unsigned(window->dialog->defaultId) & 0xFFFF));
    case DM_SETDEFID:
        window->dialog->defaultId = int(short(wParam & 0xFFFF));
        // Marks the default as chosen, which keeps a BS_DEFPUSHBUTTON in the template from
        // overriding it in dialogBox.
        window->dialog->defaultExplicit = true;
        dialogFocusChanged(window);
        return 1;
    case WM_NEXTDLGCTL: {
        // A nonzero lParam means wParam is the control itself; otherwise wParam is a direction,
        // nonzero for the previous stop.
        Window* target = lParam ? reinterpret_cast<Window*>(wParam)
                                : nextTabStop(window, getFocus(), wParam != 0);
        if (isLive(target)) setFocusInternal(target, true);
        return 0;
    }
    case WM_SETFOCUS:
        // The dialog hands the focus on to the control that had it last. The test against the
        // window itself keeps it from focusing itself again from its own WM_SETFOCUS.
        if (isLive(window->lastFocus) && window->lastFocus != window) setFocusInternal(window->lastFocus, false);
        return 0;
    default:
        return defWindowProc(window, message, wParam, lParam);
    }
}

// Returns true when the key has been used up; the caller must then neither translate nor dispatch
// the message. The focused control is asked first through WM_GETDLGCODE which keys it wants to
// keep.
bool isDialogMessage(Window* dialog, const Message& m) {
    if (!isLive(dialog) || !m.window || !isAncestor(dialog, m.window)) return false;
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN && m.message != WM_SYSCHAR && m.message != WM_CHAR)
        return false;
    ThreadContext& ctx = context();
    // A focus outside this dialog counts as none, so a foreign control is not asked about its
    // keys.
    Window* focus = isLive(ctx.focus) && isAncestor(dialog, ctx.focus) ? ctx.focus : nullptr;
    LResult code = focus && focus != dialog
                       ? sendMessage(focus, WM_GETDLGCODE, m.wParam, reinterpret_cast<LParam>(&m))
                       : 0;
    if (code & DLGC_WANTALLKEYS) return false;
    if (m.message == WM_SYSCHAR) return mnemonic(dialog, char(m.wParam & 0xFF));
    if (m.message == WM_CHAR) {
        // a letter alone works as Alt+letter where the focus takes no characters
        unsigned char c = static_cast<unsigned char>(m.wParam & 0xFF);
        // Codes up to 0x20 (control characters and the space) are not treated as mnemonics.
        return !(code & DLGC_WANTCHARS) && c > 0x20 && mnemonic(dialog, char(c));
    }
    if (m.message == WM_SYSKEYDOWN) return false;  // Alt+F4 and the like: default handling
    switch (int(m.wParam)) {
    case VK_TAB: {
        if (code & DLGC_WANTTAB) return false;
        bool previous = getKeyState(VK_SHIFT) < 0;
        if (Window* target = nextTabStop(dialog, focus, previous)) setFocusInternal(target, true);
        return true;
    }
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: {
        // An edit answers DLGC_WANTARROWS, so there the arrows stay with the caret.
        if ((code & DLGC_WANTARROWS) || !focus || focus == dialog) return false;
        bool previous = m.wParam == unsigned(VK_LEFT) || m.wParam == unsigned(VK_UP);
        Window* target = nextInGroup(focus, previous);
        if (!target) return true;
        setFocusInternal(target, true);
        // Only arrows, the mouse and Space click a radio: never a focus the dialog gives.
        if (isRadio(target) && !target->checked && isLive(target)) clickRadio(target);
        return true;
    }
    case VK_RETURN: {
        // A focused push button takes Enter ahead of the default button.
        if (isPushButton(focus)) {
            sendCommand(dialog, focus->id, BN_CLICKED, focus);
            return true;
        }
        int id = defaultId(dialog);
        Window* control = getDlgItem(dialog, id);
        // A disabled default button swallows Enter, while an id without a control is still sent,
        // so a dialog with no OK button can react to IDOK.
        if (!control || control->enabled) sendCommand(dialog, id, BN_CLICKED, control);
        return true;
    }
    case VK_ESCAPE:
    case VK_CANCEL:
        if (!cancel(dialog)) driver::beep();
        return true;
    default:
        return false;
    }
}

// Runs until endDialog is called, the window is destroyed or WM_QUIT arrives, then cleans up and
// returns the result. Each pass with an empty queue takes one step: show the dialog, tell the
// owner it is idle, or pump driver events.
std::intptr_t runModal(Window* dialog, Window* owner) {
    ThreadContext& ctx = context();
    // An owner that was already disabled, for example by an outer dialog, is left that way at the
    // end.
    bool ownerWasEnabled = isLive(owner) && owner->enabled;
    if (ownerWasEnabled) enableWindow(owner, false);
    bool shown = false;
    bool idleSent = false;
    ++ctx.callDepth;  // keep destroyed windows until the loop has left them
    while (isLive(dialog) && !dialog->dialog->ended) {
        Message m{};
        if (!nextMessage(&m, false, nullptr)) {
            // A modal dialog becomes visible when its queue first goes empty.
            if (!shown) {
                shown = true;
                dialog->visible = true;
                invalidate(dialog);
                driver::showSurface(dialog->surface, true);
                if (dialog->style & DS_SETFOREGROUND) driver::requestForeground(dialog->surface);
                driver::focusSurface(dialog->surface);
                if (dialog->dialog->messageBox) driver::beep();
                if (!isLive(ctx.focus) || !isAncestor(dialog, ctx.focus)) {
                    Window* target = isLive(dialog->lastFocus) ? dialog->lastFocus : nullptr;
                    if (target) setFocusInternal(target, false);
                }
                continue;
            }
            if (!idleSent && isLive(owner) && !(dialog->style & DS_NOIDLEMSG)) {
                idleSent = true;
                sendMessage(owner, WM_ENTERIDLE, 0, reinterpret_cast<LParam>(dialog));
                // Looks at the queue again before pumping, since the owner's handler may have
                // posted something.
                continue;
            }
            idleSent = false;
            driver::pumpEvents(true);
            continue;
        }
        if (m.message == WM_QUIT) {
            // WM_QUIT has been taken from the queue here, so without posting it again the outer
            // loop would not end.
            postQuitMessage(int(m.wParam));  // for the loop outside
            break;
        }
        idleSent = false;
        if (isDialogMessage(dialog, m)) continue;
        translateMessage(&m);
        dispatchMessage(&m);
    }
    --ctx.callDepth;
    // Read before destroyWindow below; a dialog that was destroyed inside the loop yields 0.
    std::intptr_t result = isLive(dialog) ? dialog->dialog->result : 0;
    // The owner comes back before the dialog goes, so the focus can return to it.
    if (ownerWasEnabled && isLive(owner)) enableWindow(owner, true);
    if (isLive(dialog)) {
        // endDialog has already hidden the dialog, so this applies to other ways out, such as
        // WM_QUIT.
        if (dialog->visible) {
            dialog->visible = false;
            driver::hideSurface(dialog->surface);
        }
        destroyWindow(dialog);
    }
    if (isLive(owner) && owner->visible && owner->enabled) {
        setFocusInternal(isLive(owner->lastFocus) ? owner->lastFocus : owner, false);
        driver::focusSurface(owner->surface);
    }
    return result;
}

// Returns the value given to endDialog, or -1 if the dialog cannot be created or its WM_INITDIALOG
// handler destroys it.
std::intptr_t dialogBox(const DialogTemplate* t, WindowHandle owner, DialogProc dialogProc) {
    ThreadContext& ctx = context();
    if (!t || (t->itemCount > 0 && !t->items) || !ensureOpen(ctx)) return -1;
    if (owner && !isLive(owner)) return -1;
    Window* ownerTop = topLevel(owner);
    // Read once for the dialog: its font, and with it every unit of the template, grow with it.
    int scale = driver::desktopScale();
    driver::FontMetrics metrics = driver::fontMetrics(driver::FontKind::Dialog, t->pointSize, t->faceName, scale);
    // The extent divided by 52, rounded to the nearest pixel: 338 / 26 = 13, and (13 + 1) / 2 = 7.
    int baseX = (metrics.letterExtent / 26 + 1) / 2;
    int baseY = metrics.height;
    // Four horizontal units make one baseX and eight vertical units one baseY. With bases 6 and
    // 13, a 200 by 80 template becomes 300 by 130 pixels.
    int width = mulDiv(t->cx, baseX, 4), height = mulDiv(t->cy, baseY, 8);
    Rect area{};
    driver::workArea(&area);
    int x = 0, y = 0;
    if (ownerTop) {
        int ox = 0, oy = 0;
        if (isShowing(ownerTop)) {
            driver::surfaceOrigin(ownerTop->surface, &ox, &oy);
        } else {
            // A hidden owner at the default position has none yet: the work area's corner.
            ox = ownerTop->x == CW_USEDEFAULT ? area.left : ownerTop->x;
            oy = ownerTop->y == CW_USEDEFAULT ? area.top : ownerTop->y;
        }
        x = ox + mulDiv(t->x, baseX, 4);
        y = oy + mulDiv(t->y, baseY, 8);
    } else {
        // Without an owner the dialog is centred and the template's own position is ignored.
        x = area.left + (area.right - area.left - width) / 2;
        y = area.top + (area.bottom - area.top - height) / 2;
    }
    // The left and top limits are applied last, so a dialog larger than the work area keeps its
    // top-left corner in view. In an area from 0 to 1024, a width of 300 moves x from 900 to 724,
    // and a width of 1200 gives 0.
    x = std::max(area.left, std::min(x, area.right - width));
    y = std::max(area.top, std::min(y, area.bottom - height));

    Window* dialog = createWindowInternal({"Dialog", t->caption ? t->caption : "",
                                           (t->style & ~(WS_VISIBLE | WS_CHILD)) | DS_3DLOOK, x, y, width, height,
                                           nullptr, ownerTop, 0, true, "Dialog", driver::FontKind::Dialog, false,
                                           scale});
    if (!dialog) return -1;
    dialog->dialog = std::make_unique<DialogState>();
    dialog->dialog->proc = dialogProc;
    // Group boxes get their surfaces first, so that they lie below the
    // controls they frame (a later sibling covers an earlier one); the tab
    // and group order stays the template's.
    std::vector<Window*> made(std::size_t(std::max(t->itemCount, 0)), nullptr);
    // Pass 0 creates the group boxes, pass 1 everything else.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < t->itemCount; ++i) {
            const DialogItemTemplate& item = t->items[i];
            bool edit = item.className && std::strcmp(item.className, "Edit") == 0;
            bool groupBox = item.className && std::strcmp(item.className, "Button") == 0 &&
                            (item.style & 0xF) == BS_GROUPBOX;
            if (groupBox != (pass == 0)) continue;
            Window* control = createWindowInternal(
                {item.className, edit ? "" : item.text, (item.style | WS_CHILD) & ~WS_VISIBLE,
                 mulDiv(item.x, baseX, 4), mulDiv(item.y, baseY, 8), mulDiv(item.cx, baseX, 4),
                 mulDiv(item.cy, baseY, 8), dialog, nullptr, item.id, false, nullptr, driver::FontKind::Dialog});
            if (!control) {
                // The slot in `made` stays null, and the loops below skip it.
                if (t->style & DS_NOFAILCREATE) continue;
                destroyWindow(dialog);
                return -1;
            }
            made[std::size_t(i)] = control;
        }
    }
    // Puts the children back in template order. For the items edit, group box, button, creation
    // runs 1, 0, 2, and this restores 0, 1, 2 before anything looks up groups or tab stops.
    dialog->children.clear();
    for (Window* control : made)
        if (control) dialog->children.push_back(control);
    for (int i = 0; i < t->itemCount; ++i) {
        const DialogItemTemplate& item = t->items[i];
        Window* control = made[std::size_t(i)];
        if (!control) continue;
        if (control->kind == ControlKind::Edit && item.text && *item.text)
            sendMessage(control, WM_SETTEXT, 0, reinterpret_cast<LParam>(item.text));
        // The low four bits of the style hold the button type. Only the first default push button
        // counts, because it sets defaultExplicit.
        if (control->kind == ControlKind::PushButton && (item.style & 0xF) == BS_DEFPUSHBUTTON &&
            !dialog->dialog->defaultExplicit) {
            dialog->dialog->defaultId = item.id;
            dialog->dialog->defaultExplicit = true;
        }
        if (item.style & WS_VISIBLE) showWindow(control, SW_SHOW);
    }
    Window* first = firstTabStop(dialog);
    std::intptr_t answer = callDialogProc(dialog, WM_INITDIALOG, reinterpret_cast<WParam>(first), 0);
    if (!isLive(dialog)) return -1;
    // A zero answer means the handler has dealt with the focus itself. If it has already called
    // endDialog, runModal skips its loop and returns the result without showing the dialog.
    if (answer && !dialog->dialog->ended) {
        // Recomputed: a handler that moved WS_TABSTOP changes it.
        if (Window* target = firstTabStop(dialog)) {
            dialog->lastFocus = target;
            setFocusInternal(target, true);
        }
    }
    return runModal(dialog, ownerTop);
}

// Does not destroy the window, so a handler can go on using the dialog and its controls after this
// call. A second call replaces the result.
bool endDialog(WindowHandle dialog, std::intptr_t result) {
    if (!isLive(dialog) || !dialog->dialog) return false;
    dialog->dialog->ended = true;
    dialog->dialog->result = result;
    // Unmapped now (the driver waits for it), so a closed dialog never stays on screen.
    if (dialog->visible) {
        dialog->visible = false;
        driver::hideSurface(dialog->surface);
    }
    return true;
}

// Searches direct children only; when ids repeat, the first in child order wins.
WindowHandle getDlgItem(WindowHandle dialog, int id) {
    if (!isLive(dialog)) return nullptr;
    for (Window* w : dialog->children)
        if (w->id == id && !w->destroyed) return w;
    return nullptr;
}

bool setDlgItemText(WindowHandle dialog, int id, const char* text) {
    Window* control = getDlgItem(dialog, id);
    return control && setWindowText(control, text);
}

int getDlgItemText(WindowHandle dialog, int id, char* buffer, int capacity) {
    // Leaves an empty string in the buffer when the control does not exist.
    if (buffer && capacity > 0) buffer[0] = 0;
    Window* control = getDlgItem(dialog, id);
    return control ? getWindowText(control, buffer, capacity) : 0;
}

// Checks one id and clears the others in the inclusive range: for 10 to 12 with 11, the controls
// 10 and 12 are cleared. A checkId outside the range clears them all.
bool checkRadioButton(WindowHandle dialog, int firstId, int lastId, int checkId) {
    if (!isLive(dialog)) return false;
    // Iterates over a copy, because handling BM_SETCHECK could change the child list.
    for (Window* w : std::vector<Window*>(dialog->children))
        if (w->id >= firstId && w->id <= lastId)
            sendMessage(w, BM_SETCHECK, w->id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    return true;
}

bool checkDlgButton(WindowHandle dialog, int id, unsigned check) {
    Window* control = getDlgItem(dialog, id);
    if (!control) return false;
    sendMessage(control, BM_SETCHECK, check, 0);
    return true;
}

// A missing control reads as unchecked, so the result cannot tell the two cases apart.
unsigned isDlgButtonChecked(WindowHandle dialog, int id) {
    Window* control = getDlgItem(dialog, id);
    return control ? unsigned(sendMessage(control, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}
