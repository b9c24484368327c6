// The message queue and loop, key and pointer input into messages, the key
// state as of the message being handled, translateMessage and accelerators.
#include "platform/window/layer/common/layer.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::uint8_t keyDown = 0x80, keyToggled = 0x01;
constexpr std::uint32_t doubleClickTime = 500;
constexpr int doubleClickDistance = 2;  // SM_CXDOUBLECLK 4 / 2 either way

void setDown(KeyState& state, int vk, bool down) {
    if (down) state[std::size_t(vk)] |= keyDown;
    else state[std::size_t(vk)] &= std::uint8_t(~keyDown);
}

bool isDown(const KeyState& state, int vk) { return state[std::size_t(vk)] & keyDown; }

void press(KeyState& state, int vk, bool down, bool repeat) {
    if (down && !repeat) state[std::size_t(vk)] ^= keyToggled;
    setDown(state, vk, down);
}

// A release delivered to another window must not leave a modifier down: the
// event's own modifier state is the truth for the down bits.
void repairModifiers(KeyState& state, bool shift, bool control, bool alt) {
    if (!shift) {
        setDown(state, VK_SHIFT, false), setDown(state, VK_LSHIFT, false), setDown(state, VK_RSHIFT, false);
    } else if (!isDown(state, VK_LSHIFT) && !isDown(state, VK_RSHIFT)) {
        setDown(state, VK_LSHIFT, true);
    }
    if (!control) {
        setDown(state, VK_CONTROL, false), setDown(state, VK_LCONTROL, false), setDown(state, VK_RCONTROL, false);
    } else if (!isDown(state, VK_LCONTROL) && !isDown(state, VK_RCONTROL)) {
        setDown(state, VK_LCONTROL, true);
    }
    if (!alt) {
        setDown(state, VK_MENU, false), setDown(state, VK_LMENU, false), setDown(state, VK_RMENU, false);
    } else if (!isDown(state, VK_LMENU) && !isDown(state, VK_RMENU)) {
        setDown(state, VK_LMENU, true);
    }
    setDown(state, VK_SHIFT, isDown(state, VK_LSHIFT) || isDown(state, VK_RSHIFT));
    setDown(state, VK_CONTROL, isDown(state, VK_LCONTROL) || isDown(state, VK_RCONTROL));
    setDown(state, VK_MENU, isDown(state, VK_LMENU) || isDown(state, VK_RMENU));
}

void setLock(KeyState& state, int vk, bool on) {
    if (on) state[std::size_t(vk)] |= keyToggled;
    else state[std::size_t(vk)] &= std::uint8_t(~keyToggled);
}

// The one-sided code that a key event changes, besides the generic one.
int sideOf(const KeyInput& input) {
    switch (input.virtualKey) {
    case VK_SHIFT: return input.scanCode == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return input.extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return input.extended ? VK_RMENU : VK_LMENU;
    default: return 0;
    }
}

// Keys go to the focus, as on Win32, whichever of our X windows the server
// delivered them to (the focus may sit in a modal dialog while the server
// still sends to its owner).
Window* keyTarget(Window* window) {
    ThreadContext& ctx = context();
    if (isLive(ctx.focus)) return ctx.focus;
    return isLive(window) ? topLevel(window) : nullptr;
}

// Input for a disabled window (the owner of a modal dialog) is dropped.
bool acceptsInput(Window* window) {
    for (Window* w = window; w; w = w->parent)
        if (!w->enabled) return false;
    return true;
}

void queueKeyMessage(Window* target, const KeyInput& input, int virtualKey, int scan, bool extended,
                     bool altHeld, bool controlHeld, bool contextAlt) {
    ThreadContext& ctx = context();
    bool system = (altHeld && !controlHeld) || virtualKey == VK_F10;
    unsigned message = input.down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    std::uint32_t data = 1u | (std::uint32_t(scan & 0xFF) << 16);
    if (extended) data |= KEYDATA_EXTENDED;
    if (contextAlt) data |= KEYDATA_ALT;
    if (!input.down || input.repeat) data |= KEYDATA_PREVIOUS;
    if (!input.down) data |= KEYDATA_TRANSITION;
    QueuedMessage q;
    KeyInput key = input;
    key.virtualKey = virtualKey;
    q.message = {target, message, WParam(virtualKey), LParam(std::int32_t(data)),
                 std::make_shared<const KeyInput>(key)};
    q.carriesKeyState = true;
    q.keyState = ctx.inputKeyState;
    if (!acceptsInput(target)) {
        ctx.keyState = ctx.inputKeyState;
        return;
    }
    ctx.inputQueue.push_back(q);
}

bool isNoCharKey(int vk) {
    switch (vk) {
    case VK_DELETE: case VK_INSERT: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: case VK_CLEAR:
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
    case VK_PAUSE: case VK_SNAPSHOT: case VK_LWIN: case VK_RWIN: case VK_APPS: case VK_HELP:
        return true;
    default:
        return (vk >= VK_F1 && vk <= VK_F1 + 23) || (vk >= VK_BROWSER_BACK && vk <= VK_LAUNCH_APP2);
    }
}

enum class CharRule { Table, Text, None };

// The WM_CHAR of a key-down: keys with Ctrl (without AltGr) and the named keys
// take theirs from the Windows table only, whatever the display's lookup gave.
CharRule charFor(const KeyInput& key, int vk, int* code) {
    bool control = key.controlDown && !key.altGrDown;
    if (key.committed) return CharRule::Text;
    if (isNoCharKey(vk)) return CharRule::None;
    switch (vk) {
    case VK_RETURN: *code = control ? 0x0A : 0x0D; return CharRule::Table;
    case VK_BACK: *code = control ? 0x7F : 0x08; return CharRule::Table;
    case VK_TAB: if (control) return CharRule::None; *code = 0x09; return CharRule::Table;
    case VK_ESCAPE: *code = 0x1B; return CharRule::Table;
    case VK_SPACE: *code = 0x20; return CharRule::Table;
    case VK_CANCEL: *code = 0x03; return CharRule::Table;
    default: break;
    }
    if (!control) return CharRule::Text;
    // Ctrl+Alt is AltGr on Windows: the driver gives the layout's third-level
    // character, or nothing (US).
    if (key.altDown) return CharRule::Text;
    if (vk >= 'A' && vk <= 'Z') { *code = vk - 'A' + 1; return CharRule::Table; }
    // By key position, so that DE/FR keys in the same places give the same codes.
    switch (key.scanCode) {
    case 0x1A: *code = 0x1B; return CharRule::Table;
    case 0x2B: *code = 0x1C; return CharRule::Table;
    case 0x1B: *code = 0x1D; return CharRule::Table;
    case 0x03: if (key.shiftDown) { *code = 0x00; return CharRule::Table; } return CharRule::None;
    case 0x07: if (key.shiftDown) { *code = 0x1E; return CharRule::Table; } return CharRule::None;
    case 0x0C: if (key.shiftDown) { *code = 0x1F; return CharRule::Table; } return CharRule::None;
    default: return CharRule::None;
    }
}

// The characters of a key-down into `queue`, with the key-down's lParam.
bool queueCharacters(std::deque<QueuedMessage>& queue, Window* window, const KeyInput& key, int vk, bool system,
                     LParam lParam) {
    auto post = [&](unsigned message, unsigned char code) {
        QueuedMessage q;
        q.message = {window, message, WParam(code), lParam};
        queue.push_back(q);
    };
    int code = 0;
    switch (charFor(key, vk, &code)) {
    case CharRule::None:
        return false;
    case CharRule::Table:
        post(system ? WM_SYSCHAR : WM_CHAR, static_cast<unsigned char>(code));
        return true;
    case CharRule::Text:
        if (key.textLength <= 0) return false;
        for (int i = 0; i < key.textLength && i < int(sizeof key.text); ++i)
            post(key.deadKey ? WM_DEADCHAR : (system ? WM_SYSCHAR : WM_CHAR), static_cast<unsigned char>(key.text[i]));
        return true;
    }
    return false;
}

}  // namespace

// ---- Queue ---------------------------------------------------------------------------

void postInternal(const QueuedMessage& message) { context().queue.push_back(message); }

bool postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    if (window && !isLive(window)) return false;  // also refuses another thread's window
    QueuedMessage q;
    q.message = {window, message, wParam, lParam};
    postInternal(q);
    return true;
}

void postQuitMessage(int exitValue) {
    ThreadContext& ctx = context();
    ctx.quitPending = true;
    ctx.quitValue = exitValue;
}

LResult sendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    if (!isLive(window) || !window->proc) return 0;
    ThreadContext& ctx = *window->context;
    ++ctx.callDepth;
    LResult result = window->proc(window, message, wParam, lParam);
    --ctx.callDepth;
    return result;
}

Window* nextWindowToPaint(ThreadContext& ctx) {
    for (auto& w : ctx.windows)
        if (w->invalid && !w->destroyed && isShowing(w.get())) return w.get();
    return nullptr;
}

bool nextMessage(Message* message, bool block, bool* idle) {
    ThreadContext& ctx = context();
    auto take = [&](std::deque<QueuedMessage>& queue, bool input) {
        while (!queue.empty()) {
            QueuedMessage q = queue.front();
            queue.pop_front();
            // A key goes to the focus as it is when the key is handed out, as
            // on Win32: keys the display reported together follow the focus
            // that the ones before them moved (a Tab, then the text typed).
            if (input && q.message.message >= WM_KEYDOWN && q.message.message <= WM_SYSCHAR) {
                q.message.window = keyTarget(q.message.window);
                if (!q.message.window || !acceptsInput(q.message.window)) {
                    if (q.carriesKeyState) ctx.keyState = q.keyState;
                    continue;
                }
            }
            if (q.message.window && !isLive(q.message.window)) continue;
            if (q.carriesKeyState) ctx.keyState = q.keyState;
            *message = q.message;
            return true;
        }
        return false;
    };
    for (;;) {
        // Win32's order: posted messages (a WM_CHAR from translateMessage among
        // them), the quit flag, input, then painting.
        if (take(ctx.queue, false)) return true;
        if (ctx.quitPending) {
            ctx.quitPending = false;
            *message = {nullptr, WM_QUIT, WParam(ctx.quitValue), 0};
            return true;
        }
        if (take(ctx.inputQueue, true)) return true;
        if (Window* w = nextWindowToPaint(ctx)) {
            *message = {w, WM_PAINT, 0, 0};
            return true;
        }
        if (!block) return false;
        if (idle) *idle = true;
        if (!ensureOpen(ctx)) {  // nothing can ever arrive
            *message = {nullptr, WM_QUIT, 0, 0};
            return true;
        }
        driver::pumpEvents(true);
    }
}

bool getMessage(Message* message) {
    ThreadContext& ctx = context();
    freeDestroyedWindows(ctx);
    Message m{};
    nextMessage(&m, true, nullptr);
    if (message) *message = m;
    return m.message != WM_QUIT;
}

LResult dispatchMessage(const Message* message) {
    if (!message || !isLive(message->window)) return 0;
    return sendMessage(message->window, message->message, message->wParam, message->lParam);
}

bool translateMessage(const Message* message) {
    if (!message || !isLive(message->window)) return false;
    if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN) return false;
    ThreadContext& ctx = context();
    int vk = int(message->wParam & 0xFF);
    // The display's report travels with its key message; a message the program
    // made itself is read from its own fields and the key state.
    KeyInput key{};
    if (message->key) {
        key = *message->key;
    } else {
        key.virtualKey = vk;
        key.scanCode = int((message->lParam >> 16) & 0xFF);
        key.shiftDown = getKeyState(VK_SHIFT) < 0;
        key.controlDown = getKeyState(VK_CONTROL) < 0;
        key.altDown = getKeyState(VK_MENU) < 0;
    }
    // An input method still holds the press: its characters come with its answer.
    if (key.characters == KeyCharacters::Later) return false;
    return queueCharacters(ctx.queue, message->window, key, vk, message->message == WM_SYSKEYDOWN, message->lParam);
}

bool translateAccelerator(WindowHandle window, const Accelerator* table, int count, const Message* message) {
    if (!isLive(window) || !table || !message) return false;
    unsigned m = message->message;
    bool character = m == WM_CHAR || m == WM_SYSCHAR;
    bool keyDownMessage = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    if (!character && !keyDownMessage) return false;
    bool altNow = getKeyState(VK_MENU) < 0;
    bool shiftNow = getKeyState(VK_SHIFT) < 0;
    bool controlNow = getKeyState(VK_CONTROL) < 0;
    for (int i = 0; i < count; ++i) {
        const Accelerator& entry = table[i];
        bool found = false;
        if (!(entry.flags & FVIRTKEY)) {
            if (character) {
                // Shift and Ctrl are not compared for character entries: Alt+Shift+/ gives '?'.
                found = (message->wParam & 0xFF) == entry.key && altNow == bool(entry.flags & FALT);
            } else {
                std::uint32_t data = std::uint32_t(message->lParam);
                found = (entry.flags & FALT) && message->wParam == entry.key && (data & KEYDATA_ALT) &&
                        !(data & KEYDATA_EXTENDED);
            }
        } else if (keyDownMessage && message->wParam == entry.key) {
            found = shiftNow == bool(entry.flags & FSHIFT) && controlNow == bool(entry.flags & FCONTROL) &&
                    altNow == bool(entry.flags & FALT);
        }
        if (found) {
            sendMessage(window, WM_COMMAND, makeWParam(entry.command, 1), 0);
            return true;
        }
    }
    return false;
}

short getKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    std::uint8_t s = context().keyState[std::size_t(virtualKey)];
    return short(((s & keyDown) ? 0x8000 : 0) | (s & keyToggled));
}

// ---- Reports from the driver: input ------------------------------------------------------

void commonKeyInput(Window* window, const KeyInput& input) {
    ThreadContext& ctx = context();
    Window* target = keyTarget(window);
    if (input.virtualKey == 0) {
        // Text an input method committed with no key of its own: characters only.
        if (!input.down || !target || !acceptsInput(target)) return;
        for (int i = 0; i < input.textLength && i < int(sizeof input.text); ++i) {
            QueuedMessage q;
            q.message = {target, WM_CHAR, WParam(static_cast<unsigned char>(input.text[i])), 1};
            ctx.inputQueue.push_back(q);
        }
        return;
    }
    if (input.characters == KeyCharacters::Only) {
        // The late answer to a press reported before: its characters, in input
        // order, with the lParam its key-down had.
        if (!input.down || !target || !acceptsInput(target)) return;
        bool control = input.controlDown || input.altGrDown || ctx.altGrControl;
        bool system = (input.altDown && !control) || input.virtualKey == VK_F10;
        std::uint32_t data = 1u | (std::uint32_t(input.scanCode & 0xFF) << 16);
        if (input.extended) data |= KEYDATA_EXTENDED;
        if (input.altDown || input.altGrDown) data |= KEYDATA_ALT;
        // They are read with the modifiers and locks of their press, not those of
        // whatever message came before them (Shift may be up by now).
        KeyState pressed = ctx.inputKeyState;
        repairModifiers(pressed, input.shiftDown, input.controlDown || input.altGrDown, input.altDown || input.altGrDown);
        setLock(pressed, VK_CAPITAL, input.capsLockOn);
        setLock(pressed, VK_NUMLOCK, input.numLockOn);
        std::size_t first = ctx.inputQueue.size();
        queueCharacters(ctx.inputQueue, target, input, input.virtualKey, system, LParam(std::int32_t(data)));
        for (std::size_t i = first; i < ctx.inputQueue.size(); ++i) {
            ctx.inputQueue[i].carriesKeyState = true;
            ctx.inputQueue[i].keyState = pressed;
        }
        return;
    }
    KeyState& s = ctx.inputKeyState;
    bool altGrPress = input.virtualKey == VK_MENU && input.altGrDown && input.down;
    bool altGrRelease = input.virtualKey == VK_MENU && !input.down && ctx.altGrControl;

    // AltGr is Ctrl+Alt on Windows: a fake left Ctrl goes down first and up first.
    if (altGrPress && !ctx.altGrControl && !input.repeat) {
        ctx.altGrControl = true;
        press(s, VK_LCONTROL, true, false);
        press(s, VK_CONTROL, true, false);
        KeyInput fake = input;
        fake.virtualKey = VK_CONTROL;
        if (target) queueKeyMessage(target, fake, VK_CONTROL, 0x1D, false, false, true, false);
    }
    if (altGrRelease) {
        ctx.altGrControl = false;
        press(s, VK_LCONTROL, false, false);
        press(s, VK_CONTROL, isDown(s, VK_RCONTROL), false);
        KeyInput fake = input;
        if (target) queueKeyMessage(target, fake, VK_CONTROL, 0x1D, false, false, false, false);
    }

    int side = sideOf(input);
    press(s, input.virtualKey, input.down, input.repeat);
    if (side) {
        press(s, side, input.down, input.repeat);
    }
    // AltGr released where we did not see it: its fake Ctrl goes with it.
    if (!input.altGrDown && input.virtualKey != VK_MENU) ctx.altGrControl = false;
    bool control = input.controlDown || ctx.altGrControl || input.altGrDown;
    bool alt = input.altDown || input.altGrDown || (input.virtualKey == VK_MENU && input.down);
    repairModifiers(s, input.shiftDown, control, alt);
    if (ctx.altGrControl) setDown(s, VK_LCONTROL, true), setDown(s, VK_CONTROL, true);
    setLock(s, VK_CAPITAL, input.capsLockOn);
    setLock(s, VK_NUMLOCK, input.numLockOn);
    if (!target) {
        ctx.keyState = s;
        return;
    }
    // Releasing Alt itself is still a system key; AltGr's keys count Ctrl as held.
    bool altHeld = alt || (input.virtualKey == VK_MENU && !input.down && !input.controlDown);
    bool contextAlt = input.altDown || input.altGrDown;
    queueKeyMessage(target, input, input.virtualKey, input.scanCode, input.extended, altHeld, control, contextAlt);
}

void commonKeysHeld(bool shiftDown, bool controlDown, bool altDown, bool capsLockOn, bool numLockOn) {
    ThreadContext& ctx = context();
    if (!controlDown) ctx.altGrControl = false;
    for (KeyState* s : {&ctx.inputKeyState, &ctx.keyState}) {
        repairModifiers(*s, shiftDown, controlDown || ctx.altGrControl, altDown);
        setLock(*s, VK_CAPITAL, capsLockOn);
        setLock(*s, VK_NUMLOCK, numLockOn);
    }
}

void commonPointerInput(Window* window, const PointerInput& input) {
    ThreadContext& ctx = context();
    if (!isLive(window)) return;
    KeyState& s = ctx.inputKeyState;
    static constexpr int buttonKeys[] = {0, VK_LBUTTON, VK_MBUTTON, VK_RBUTTON};
    if ((input.kind == PointerKind::Down || input.kind == PointerKind::Up) && input.button >= 1 && input.button <= 3)
        press(s, buttonKeys[input.button], input.kind == PointerKind::Down, false);
    setDown(s, VK_LBUTTON, input.flags & MK_LBUTTON);
    setDown(s, VK_RBUTTON, input.flags & MK_RBUTTON);
    setDown(s, VK_MBUTTON, input.flags & MK_MBUTTON);
    repairModifiers(s, input.flags & MK_SHIFT, (input.flags & MK_CONTROL) || ctx.altGrControl,
                    isDown(s, VK_MENU));
    // The capture holder gets everything, in its own client coordinates.
    // Without it, moves and releases outside the client area (the display
    // reports them while a press lasts) reach nobody, as on Win32.
    int x = input.x, y = input.y;
    Window* capture = isLive(ctx.capture) ? ctx.capture : nullptr;
    if (capture && input.kind != PointerKind::Wheel) {
        if (capture != window) {
            int fromX = 0, fromY = 0, toX = 0, toY = 0;
            driver::surfaceOrigin(window->surface, &fromX, &fromY);
            driver::surfaceOrigin(capture->surface, &toX, &toY);
            x += fromX - toX;
            y += fromY - toY;
        }
        window = capture;
    } else if (input.kind != PointerKind::Wheel &&
               (x < 0 || y < 0 || x >= std::max(window->width, 1) || y >= std::max(window->height, 1))) {
        ctx.keyState = s;
        return;
    }
    if (!acceptsInput(window)) {
        ctx.keyState = s;
        return;
    }
    QueuedMessage q;
    q.carriesKeyState = true;
    q.keyState = s;
    WParam flags = input.flags & 0xFFFF;
    LParam position = makeLParam(x, y);
    switch (input.kind) {
    case PointerKind::Move:
        q.message = {window, WM_MOUSEMOVE, flags, position};
        break;
    case PointerKind::Down:
    case PointerKind::Up: {
        static constexpr unsigned downs[] = {0, WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
        if (input.button < 1 || input.button > 3) return;
        unsigned message = downs[input.button] + (input.kind == PointerKind::Up ? 1 : 0);
        if (input.kind == PointerKind::Down) {
            std::uint32_t now = driver::milliseconds();
            bool dbl = window->windowClass && (window->windowClass->style & CS_DBLCLKS) &&
                       window->lastClickButton == input.button && now - window->lastClickTime <= doubleClickTime &&
                       std::abs(x - window->lastClickX) <= doubleClickDistance &&
                       std::abs(y - window->lastClickY) <= doubleClickDistance;
            if (dbl) {
                message += 2;
                window->lastClickButton = 0;  // a third press starts over
            } else {
                window->lastClickButton = input.button;
                window->lastClickTime = now;
                window->lastClickX = x;
                window->lastClickY = y;
            }
        }
        q.message = {window, message, flags, position};
        break;
    }
    case PointerKind::Wheel: {
        // Wheel messages go to the focus with screen coordinates.
        Window* target = isLive(ctx.focus) && topLevel(ctx.focus) == topLevel(window) ? ctx.focus : window;
        int sx = 0, sy = 0;
        driver::surfaceOrigin(window->surface, &sx, &sy);
        q.message = {target, WM_MOUSEWHEEL, makeWParam(unsigned(flags), unsigned(input.button * 120)),
                     makeLParam(sx + x, sy + y)};
        break;
    }
    }
    ctx.inputQueue.push_back(q);
}
