#!/usr/bin/python3
# The screen reader's side of the accessibility test: starts the bus launcher
# inside the session bus the caller made, runs layer_probe in its modes, and
# reads each window the way a screen reader does. Prints one FAIL line per
# mismatch and a summary; exit status 1 on any failure.
import os
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import seat  # noqa: E402
from seat import WAYLAND, focus, press_keys, sway_window, type_text, wl_input, xdotool  # noqa: E402

# accessibility_client.py LAYER_PROBE WORK_DIR [keys]                                (keys: only the keys a reader hears)
# accessibility_client.py program WORK_DIR NETNS CLIENT MAC PASSWORD TITLE LINE   (the whole program in NETNS)
# accessibility_client.py nophone WORK_DIR NETNS CLIENT TITLE                     (the same, no phone answering)
# Keys and clicks go through tests/lib/seat.py: xdotool on X11, the session's input client and
# sway on Wayland (QUENDRA_WL_COMMANDS set).
PROBE, WORK = sys.argv[1], sys.argv[2]
SECRET = "s3cr3t-Pa55"
fails = 0
passes = 0


def check(label, expected, actual):
    global fails, passes
    if expected == actual:
        passes += 1
    else:
        fails += 1
        print(f"FAIL {label}\n  expected: {expected!r}\n  actual:   {actual!r}", flush=True)


def pump(seconds, until=None):
    """Runs the main loop (bounded) until `until()` is true; answers its last value."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        value = until() if until else None
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(0.02)


seat.wait = pump  # the main loop is served while keys go out: a key listener answers meanwhile


def type_keys(title, *names):
    focus(title)
    press_keys(30, *names)


def click(node, title):
    """A real click at the middle of a control. On Wayland a reader learns a control's place in its
    window only, as GTK and Qt report it there; where the window lies, sway tells."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    if not WAYLAND:
        xdotool("mousemove", str(x), str(y), "click", "1")
        return
    window = sway_window(title)
    origin = (window["rect"]["x"] + window["window_rect"]["x"], window["rect"]["y"] + window["window_rect"]["y"])
    wl_input(f"abs {origin[0] + x} {origin[1] + y}", "button click left")


class Events:
    """Every event of the classes a screen reader listens to, kept as text."""
    TYPES = ["object", "window", "focus"]

    def __init__(self):
        self.seen = []
        pyatspi.Registry.registerEventListener(self.record, *self.TYPES)

    def record(self, event):
        try:
            name, role = event.source.name, event.source.getRoleName()
        except Exception:
            name, role = "?", "?"
        self.seen.append((event.type, event.detail1, event.detail2, str(event.any_data), name, role))

    def mark(self):
        return len(self.seen)

    def since(self, mark, prefix):
        return [e for e in self.seen[mark:] if e[0].startswith(prefix)]

    def last_focus(self, mark):
        gained = [e for e in self.since(mark, "object:state-changed:focused") if e[1] == 1]
        return (gained[-1][5], gained[-1][4]) if gained else None

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.record, *self.TYPES)


class Keys:
    """Every key event the program tells readers, as (pressed, keysym, keycode, text, shift); a listener
    that takes the presses of the keysyms in `take` (a reader's own commands), and those in `late` too,
    but only after a second (a reader that hangs)."""
    def __init__(self, take=(), late=()):
        self.seen, self.take, self.late = [], set(take), set(late)
        pyatspi.Registry.registerKeystrokeListener(
            self.record, mask=pyatspi.allModifiers(), kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
            synchronous=True, preemptive=True)

    def record(self, event):
        pressed = event.type == pyatspi.KEY_PRESSED_EVENT
        self.seen.append((pressed, event.id, event.hw_code, event.event_string, bool(event.modifiers & 1)))
        if pressed and event.id in self.late:
            time.sleep(1.0)
            return True
        return pressed and event.id in self.take

    def since(self, mark):
        return self.seen[mark:]

    def close(self):
        pyatspi.Registry.deregisterKeystrokeListener(
            self.record, mask=pyatspi.allModifiers(), kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT))


class Probe:
    """layer_probe in one of its modes, or (command) another program, found on the bus by its name."""
    def __init__(self, mode, *args, command=None, name=None):
        self.out_path = os.path.join(WORK, f"a11y-{mode}.out")
        self.out = open(self.out_path, "w")
        self.name = name
        self.process = subprocess.Popen(command or [PROBE, mode, *args], stdout=self.out, stderr=subprocess.STDOUT)

    def lines(self):
        with open(self.out_path) as f:
            return f.read().splitlines()

    def wait_line(self, prefix, seconds=10):
        return pump(seconds, lambda: next((l for l in self.lines() if l.startswith(prefix)), None))

    def application(self):
        def find():
            for app in pyatspi.Registry.getDesktop(0):
                try:
                    mine = app.name == self.name if self.name else app.get_process_id() == self.process.pid
                    if app and mine and app.childCount:
                        return app
                except Exception:
                    pass
            return None
        return pump(15, find)

    def end(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.out.close()


def top_level(app, name, seconds=10):
    def find():
        try:
            return next((w for w in app if w and w.name == name), None)
        except GLib.Error:  # a window that went while being listed
            return None
    return pump(seconds, find)


SHOWN_STATES = {
    pyatspi.STATE_FOCUSED: "focused", pyatspi.STATE_CHECKED: "checked", pyatspi.STATE_ENABLED: "enabled",
    pyatspi.STATE_IS_DEFAULT: "default", pyatspi.STATE_EDITABLE: "editable", pyatspi.STATE_MODAL: "modal",
}


def row(node):
    states = node.getState()
    shown = " ".join(n for s, n in SHOWN_STATES.items() if states.contains(s))
    return f"{node.getRoleName()} | {node.name} | {shown}"


def descendants(node, depth=0):
    """node's subtree in reading order, with each one's depth below node."""
    out = [(node, depth)]
    if depth < 5:
        for c in node:
            out += descendants(c, depth + 1)
    return out


def tree(window):
    """Every object of the window, each row indented by its depth."""
    return ["  " * depth + row(node) for node, depth in descendants(window)]


def controls(window):
    return [node for node, depth in descendants(window)][1:]


def interfaces(node):
    out = []
    try:
        action = node.queryAction()
        out.append("action:" + ",".join(action.getName(i) for i in range(action.nActions)))
    except NotImplementedError:
        pass
    try:
        node.queryText()
        out.append("text")
    except NotImplementedError:
        pass
    return " ".join(out)


def child(window, role, name):
    """The first object of that role and name anywhere in the window."""
    return next(c for c in controls(window) if c.getRoleName() == role and c.name == name)


def members(node):
    """The names of the set a radio says it belongs to, in the relation's order."""
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_MEMBER_OF:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


def settle(predicate, seconds=5):
    return pump(seconds, predicate)


def settle_on(expected, current):
    """Waits (bounded) until current() answers expected; answers expected then, else its latest answer."""
    return settle(lambda: current() == expected and expected) or current()


# The first run's configuration dialog, as a reader lists it: the group box
# holds what lies inside it, the radios stand in a column of their own.
CONFIG_TREE = [
    "dialog | IP Phone Configuration | enabled modal",
    "  panel | Settings | enabled",
    "    filler |  | enabled",
    "      radio button | E164 Value | focused enabled",
    "      radio button | MAC Address | enabled",
    "      radio button | IP Address | enabled",
    "    text | E164 Value | enabled editable",
    "    text | MAC Address | enabled editable",
    "    text | IP Address | enabled editable",
    "  push button | OK | ",
    "  push button | Cancel | enabled",
]
# Each radio's set, last first, as readers count it.
RADIO_SET = ["IP Address", "MAC Address", "E164 Value"]


def config_dialog():
    events = Events()
    probe = Probe("config")
    try:
        app = probe.application()
        check("config: the program is on the bus", True, app is not None)
        if not app:
            return
        dialog = top_level(app, "IP Phone Configuration")
        settle(lambda: dialog.getState().contains(pyatspi.STATE_ACTIVE))
        # A reader announces a new dialog by its activation.
        check("config: the dialog's activation event", True,
              bool(settle(lambda: [e for e in events.since(0, "window:activate") if e[4] == dialog.name])))
        check("config: the tree", CONFIG_TREE, tree(dialog))
        check("config: interfaces", ["", ""] + ["action:click"] * 3 + ["text"] * 3 + ["action:click"] * 2,
              [interfaces(c) for c in controls(dialog)])
        check("config: every radio names the three as its set", [RADIO_SET] * 3,
              [members(child(dialog, "radio button", n)) for n in ("E164 Value", "MAC Address", "IP Address")])
        # The panel's extents are the group box's, its contents inside them.
        panel = child(dialog, "panel", "Settings")
        box = panel.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        inside = [c.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) for c in controls(panel)]
        check("config: the panel's contents lie inside it", [True] * 7,
              [e.x >= box.x and e.y >= box.y and e.x + e.width <= box.x + box.width and
               e.y + e.height <= box.y + box.height for e in inside])
        if WAYLAND:
            # No place on the screen is known to a client: the dialog lies at 0, 0 (GTK 4's and Qt's
            # answer there) with the logical size sway gives it, whatever the scale, and a control's
            # screen and window extents agree.
            shown_rect = sway_window("IP Phone Configuration")["window_rect"]
            whole = dialog.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            check("config: on Wayland the dialog at 0, 0 with its logical size",
                  (0, 0, shown_rect["width"], shown_rect["height"]), (whole.x, whole.y, whole.width, whole.height))
            in_window = panel.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            check("config: on Wayland a control's screen and window extents agree",
                  (box.x, box.y, box.width, box.height),
                  (in_window.x, in_window.y, in_window.width, in_window.height))

        # Tab skips the disabled OK; each focus event names the control that has it.
        for name, expected in [("Tab", ("push button", "Cancel")), ("Tab", ("text", "E164 Value")),
                               ("shift+Tab", ("push button", "Cancel")), ("Tab", ("text", "E164 Value"))]:
            mark = events.mark()
            type_keys("IP Phone Configuration", name)
            check(f"config: focus event after {name}", expected, settle_on(expected, lambda: events.last_focus(mark)))

        mark = events.mark()
        type_keys("IP Phone Configuration", "4", "2", "Left")
        edit = child(dialog, "text", "E164 Value")
        text = edit.queryText()
        settle(lambda: text.caretOffset == 1)
        check("config: edit contents and caret", ("42", 1), (text.getText(0, -1), text.caretOffset))
        # A call is answered at once; the events it caused come in through the main loop after it.
        settle(lambda: "".join(e[3] for e in events.since(mark, "object:text-changed:insert")) == "42"
               and events.since(mark, "object:text-caret-moved"))
        inserted = "".join(e[3] for e in events.since(mark, "object:text-changed:insert"))
        check("config: text inserted events", "42", inserted)
        check("config: caret events", True, bool(events.since(mark, "object:text-caret-moved")))
        ok = child(dialog, "push button", "OK")
        settle(lambda: ok.getState().contains(pyatspi.STATE_ENABLED))
        check("config: OK enabled by the probe once the E.164 edit holds text", True,
              ok.getState().contains(pyatspi.STATE_ENABLED))
        check("config: its enabled event", True,
              bool(settle(lambda: any(e[4] == "OK" and e[1] == 1
                                      for e in events.since(mark, "object:state-changed:enabled")))))

        # A radio clicked by its action: checked, with its event, and the dialog told as for a mouse click.
        mark = events.mark()
        mac = child(dialog, "radio button", "MAC Address")
        check("config: radio action accepted", True, mac.queryAction().doAction(0))
        settle(lambda: mac.getState().contains(pyatspi.STATE_CHECKED))
        check("config: radios after the action", ["", "checked", ""],
              [("checked" if child(dialog, "radio button", n).getState().contains(pyatspi.STATE_CHECKED) else "")
               for n in ("E164 Value", "MAC Address", "IP Address")])
        settle(lambda: events.since(mark, "object:state-changed:checked"))
        check("config: checked event", [("radio button", "MAC Address", 1)],
              [(e[5], e[4], e[1]) for e in events.since(mark, "object:state-changed:checked")])
        check("config: the dialog got the radio's command", "DLG COMMAND 1001 0", probe.wait_line("DLG COMMAND 1001"))

        # A disabled control does nothing; OK by its action closes the dialog as a click does.
        mark = events.mark()
        check("config: OK action", True, ok.queryAction().doAction(0))
        check("config: the dialog ended with OK", "RESULT 1", probe.wait_line("RESULT"))
        lines = probe.lines()
        check("config: what the dialog saw", ["DLG COMMAND 1 0", "TEXT 1008 3432"],
              [l for l in lines if l.startswith("DLG COMMAND 1 ") or l.startswith("TEXT 1008")])
        # The probe ends right after its dialog: the reader sees the window go, or the whole program.
        def gone():
            if events.since(mark, "window:destroy"):
                return True
            try:
                return all(w.name != "IP Phone Configuration" for w in app if w)
            except GLib.Error:
                return True
        check("config: the dialog left the bus", True, bool(settle(gone)))
    finally:
        probe.end()
        events.close()


def everything_said(node, depth=0):
    """Names, descriptions and any text of a subtree."""
    said = [node.name or "", node.description or ""]
    try:
        said.append(node.queryText().getText(0, -1))
    except NotImplementedError:
        pass
    if depth < 5:
        for c in node:
            said += everything_said(c, depth + 1)
    return said


def leaks(recorded, node, pieces):
    """The recorded events and the strings of node's subtree that carry any of pieces."""
    found = [e for e in recorded for p in pieces if p in " ".join(str(v) for v in e)]
    return found + [s for s in everything_said(node) for p in pieces if p in s]


def password_dialog():
    events = Events()
    keys = Keys()
    probe = Probe("password", SECRET)
    try:
        app = probe.application()
        check("password: the program is on the bus", True, app is not None)
        if not app:
            return
        dialog = top_level(app, "IP Phone Password Entry")
        ok = child(dialog, "push button", "OK")
        settle(lambda: ok.getState().contains(pyatspi.STATE_FOCUSED))
        # The probe leaves the first focus to the platform (the program's dialog moves it to the edit itself).
        check("password: the tree", [
            "dialog | IP Phone Password Entry | enabled modal",
            "  push button | OK | focused enabled default",
            "  push button | Cancel | enabled",
            "  panel | User Password | enabled",
            "    password text | User Password | enabled editable",
        ], tree(dialog))
        edit = child(dialog, "password text", "User Password")
        check("password: the password edit's Text interface (its mask)", "text", interfaces(edit))
        mark, keys_mark = events.mark(), len(keys.seen)
        type_keys("IP Phone Password Entry", "Tab", "Tab")
        expected = ("password text", "User Password")
        check("password: focus event on the edit", expected, settle_on(expected, lambda: events.last_focus(mark)))
        check("password: keys outside the edit told as they are (a release as its press)",
              [(True, TAB), (False, TAB)] * 2, [(p, sym) for p, sym, code, _, _ in keys.since(keys_mark) if code > 0])

        mark, keys_mark = events.mark(), len(keys.seen)
        typed = ["s", "3", "c", "r", "3", "t", "minus", "shift+p", "a", "5", "5", "BackSpace", "5", "Left", "Home"]
        type_keys("IP Phone Password Entry", *typed)
        mask = edit.queryText()
        settle(lambda: mask.characterCount == len(SECRET) and mask.caretOffset == 0)
        recorded = events.seen[mark:]
        check("password: events and tree that carry the password", [],
              leaks(recorded, dialog, {SECRET, SECRET[:5], SECRET[-5:]}))
        # One mask character per typed one, the caret where the keys left it.
        shown = mask.getText(0, -1)
        check("password: its text is the mask, one per character, and the caret",
              (len(SECRET), 1, False, 0), (len(shown), len(set(shown)), shown[:1].isalnum(), mask.caretOffset))
        inserted = [e[3] for e in recorded if e[0].startswith("object:text-changed:insert")]
        check("password: each key told as an inserted mask character", ([shown[:1]] * (len(SECRET) + 1)),
              inserted)
        check("password: caret events", True, bool([e for e in recorded if e[0] == "object:text-caret-moved"]))
        # In the edit a reader hears that a key went down and up, never which: no keysym, code or text.
        settle(lambda: len(keys.since(keys_mark)) >= 2 * len(typed) + 2)
        nameless = [(pressed, VOID_SYMBOL, 0, "", False) for name in typed
                    for pressed in ((True, True, False, False) if "+" in name else (True, False))]
        check("password: its keys told as keys without a name", nameless, keys.since(keys_mark))
        check("password: the events were recorded at all", True, len(events.seen) > 0)

        check("password: OK action", True, ok.queryAction().doAction(0))
        check("password: the dialog got the password", "PASSWORD length=11 match=1", probe.wait_line("PASSWORD"))
        check("password: the dialog ended with OK", "RESULT 1", probe.wait_line("RESULT"))
    finally:
        probe.end()
        events.close()
        keys.close()
    with open(probe.out_path) as f:
        check("password: nothing printed it", False, SECRET in f.read())


def message_box():
    probe = Probe("box")
    try:
        app = probe.application()
        check("box: the program is on the bus", True, app is not None)
        if not app:
            return
        box = top_level(app, "Probe Warning")
        text = "The phone did not answer.\n  Check the cable & try again."
        # Its text is said once: as the label inside the alert, not again as a description.
        check("box: an alert named by its caption, no description", ("alert", "Probe Warning", ""),
              (box.getRoleName(), box.name, box.description))
        settle(lambda: child(box, "push button", "OK").getState().contains(pyatspi.STATE_FOCUSED))
        check("box: the tree", ["alert | Probe Warning | enabled modal", f"  label | {text} | enabled",
                                "  push button | OK | focused enabled default"], tree(box))
        # Read while the program's main thread only sleeps: the bus is served by a thread of its own.
        check("box: main thread asleep meanwhile", True, bool(probe.wait_line("TICK")))
        check("box: OK action", True, child(box, "push button", "OK").queryAction().doAction(0))
        check("box: the box answered OK", "BOX 1", probe.wait_line("BOX"))
    finally:
        probe.end()


def main_window():
    probe = Probe("main")
    try:
        app = probe.application()
        check("main: the program is on the bus", True, app is not None)
        if not app:
            return
        frame = top_level(app, "layer probe")
        text = frame.queryText()
        settle(lambda: text.getText(0, -1))
        check("main: a frame named by its caption, its text what it shows",
              ("frame", "layer probe", "Layer probe", 0), (frame.getRoleName(), frame.name, text.getText(0, -1),
                                                           frame.childCount))
    finally:
        probe.end()


ROUNDS = 12


def opening_order(events, mark, name):
    """For the window called `name` that opened after mark: where its activation, its "active" state
    and the first focus event after its creation stand among the events (None: not seen)."""
    seen = events.seen[mark:]
    created = next((i for i, e in enumerate(seen) if e[0] == "window:create" and e[4] == name), None)
    if created is None:
        return None
    def first(test):
        return next((i for i, e in enumerate(seen) if i > created and test(e)), None)
    return (first(lambda e: e[0] == "window:activate" and e[4] == name),
            first(lambda e: e[0] == "object:state-changed:active" and e[1] == 1 and e[4] == name),
            first(lambda e: e[0] == "object:state-changed:focused" and e[1] == 1))


def in_reading_order(order):
    """Activation first, then the state (when it comes as a change at all), then the focus."""
    if not order or order[0] is None or order[2] is None:
        return False
    return order[0] < order[2] and (order[1] is None or order[0] < order[1] < order[2])


def dialog_rounds():
    """The program's two dialogs one after the other, again and again: each opening is announced by
    its activation before its "active" state and its first focus, the second (opened right after the
    first is destroyed) as well as the first."""
    events = Events()
    probe = Probe("rounds", str(ROUNDS))
    try:
        app = probe.application()
        check("rounds: the program is on the bus", True, app is not None)
        if not app:
            return
        wrong, mark = [], 0
        for round_ in range(1, ROUNDS + 1):
            for name, button in (("IP Phone Configuration", "Cancel"), ("IP Phone Password Entry", "OK")):
                dialog = top_level(app, name)
                if not dialog:
                    wrong.append((round_, name, "not shown"))
                    break
                settle(lambda: in_reading_order(opening_order(events, mark, name)))
                order = opening_order(events, mark, name)
                if not in_reading_order(order):
                    wrong.append((round_, name, order))
                mark = events.mark()
                child(dialog, "push button", button).queryAction().doAction(0)
                # Gone from the bus before the next one is looked for.
                settle(lambda: name not in (shown(app) or [name]))
        check(f"rounds: {2 * ROUNDS} openings in reading order", [], wrong)
        check("rounds: the probe went through every round", f"ROUND {ROUNDS}", probe.wait_line(f"ROUND {ROUNDS}"))
    finally:
        probe.end()
        events.close()


def registry_process():
    """The pid of this test's registry (its environment carries the test's mark), or None."""
    mark = "QUENDRA_ACCESSIBILITY_TEST=" + os.environ.get("QUENDRA_ACCESSIBILITY_TEST", "")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() != "at-spi2-registr":
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mark.encode() in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            pass
    return None


def registry_late():
    """The registry answers the program only after its first dialog is up (a session starting many
    programs at once): the bridge starts listening after the dialog was announced, and a reader still
    hears it open, in reading order, and which control has the focus."""
    events = Events()
    registry = registry_process()
    check("late registry: the registry found", True, registry is not None)
    if not registry:
        events.close()
        return
    name = "IP Phone Configuration"
    probe = None
    os.kill(registry, signal.SIGSTOP)
    try:
        probe = Probe("config")
        # Shown and idle: the module has loaded and announced it, its bridge waits for the registry.
        sway_window(name) if WAYLAND else seat.x_window(name)
        probe.wait_line("STATE", 5)
        time.sleep(0.5)
        os.kill(registry, signal.SIGCONT)
        settle(lambda: in_reading_order(opening_order(events, 0, name)), 10)
        check("late registry: the dialog's creation, activation and focus, in reading order", True,
              in_reading_order(opening_order(events, 0, name)))
        check("late registry: the focus heard", ("radio button", "E164 Value"), events.last_focus(0))
    finally:
        os.kill(registry, signal.SIGCONT)  # never left stopped, whichever step above failed
        if probe:
            probe.end()  # a probe left up would be found by the scenarios after this one
        events.close()


VOID_SYMBOL, SHIFT_L, LEFT, TAB = 0xFFFFFF, 0xFFE1, 0xFF51, 0xFF09


def key_messages(probe):
    """The key messages the main window got, as (message, virtual key)."""
    return [tuple(l.split()[1:3]) for l in probe.lines() if l.startswith(("MSG WM_KEY", "MSG WM_CHAR"))]


def key_events():
    """The keys readers hear, in order, once each, before the program acts on them; the ones a
    reader takes reach neither the window nor its key state (a taken press's release goes too)."""
    keys = Keys(take={ord("x"), SHIFT_L}, late={ord("z")})
    probe = Probe("main")
    try:
        app = probe.application()
        check("keys: the program is on the bus", True, app is not None)
        if not app:
            return
        top_level(app, "layer probe")
        keys_mark = len(keys.seen)
        focus("layer probe")
        press_keys(40, "a", "x", "b", "Left", "shift+c")
        settle(lambda: len(keys.since(keys_mark)) >= 12)
        a, x, b, c = ord("a"), ord("x"), ord("b"), ord("C")  # xdotool lets Shift go before C
        seen = keys.since(keys_mark)
        check("keys: each press and release told once, in order, with keysym, text and shift",
              [(True, a, "a", False), (False, a, "a", False), (True, x, "x", False), (False, x, "x", False),
               (True, b, "b", False), (False, b, "b", False), (True, LEFT, "", False), (False, LEFT, "", False),
               (True, SHIFT_L, "", False), (True, c, "C", True), (False, SHIFT_L, "", True), (False, ord("c"), "c", False)],
              [(p, sym, text if text.isprintable() and len(text) == 1 else "", shift)
               for p, sym, _, text, shift in seen])
        check("keys: each with its keycode", True, all(code > 0 for _, _, code, _, _ in seen))
        settle(lambda: ("WM_KEYUP", "43") in key_messages(probe))
        # x is taken: nothing of it; the taken Shift: no Shift message before or after C, which still
        # types the capital the server's own Shift state gives it.
        check("keys: what the window got", [
            ("WM_KEYDOWN", "41"), ("WM_CHAR", "61"), ("WM_KEYUP", "41"),
            ("WM_KEYDOWN", "42"), ("WM_CHAR", "62"), ("WM_KEYUP", "42"),
            ("WM_KEYDOWN", "25"), ("WM_KEYUP", "25"),
            ("WM_KEYDOWN", "43"), ("WM_CHAR", "43"), ("WM_KEYUP", "43"),
        ], key_messages(probe))
        # A reader that does not answer in time (the program's wait, or the bridge's, runs out): the key
        # goes on as not taken, and so do the keys typed meanwhile; its late answer changes nothing.
        before = len(key_messages(probe))
        press_keys(40, "z", "a")
        settle(lambda: ("WM_KEYUP", "41") in key_messages(probe)[before:], 10)
        check("keys: a key whose reader answers late, and the next", [
            ("WM_KEYDOWN", "5A"), ("WM_CHAR", "7A"), ("WM_KEYUP", "5A"),
            ("WM_KEYDOWN", "41"), ("WM_CHAR", "61"), ("WM_KEYUP", "41"),
        ], key_messages(probe)[before:])
    finally:
        probe.end()
        keys.close()


def typing_while_reader_busy():
    """Keys typed while the bridge's thread waits on a reader that answers late: each still reaches the
    reader as a change of its own, in order, not merged with the ones typed meanwhile."""
    events = Events()
    keys = Keys(late={ord("1")})
    probe = Probe("config")
    try:
        app = probe.application()
        check("busy reader: the program is on the bus", True, app is not None)
        if not app:
            return
        dialog = top_level(app, "IP Phone Configuration")
        expected = ("text", "E164 Value")
        mark = events.mark()
        type_keys("IP Phone Configuration", "Tab", "Tab")
        settle_on(expected, lambda: events.last_focus(mark))
        text = child(dialog, "text", "E164 Value").queryText()
        mark = events.mark()
        # The reader holds "1" for a second; the program goes on after its own wait, and the keys
        # after it are typed while the bridge's thread still waits.
        press_keys(60, "1", "2", "3", "4", "5", "6")
        settle(lambda: text.getText(0, -1) == "123456" and
               len(events.since(mark, "object:text-changed:insert")) >= 6, 10)
        check("busy reader: the edit's text", "123456", text.getText(0, -1))
        check("busy reader: each key told as its own insert, in order", list("123456"),
              [e[3] for e in events.since(mark, "object:text-changed:insert")])
    finally:
        probe.end()
        events.close()
        keys.close()


def shown(app):
    try:
        return sorted(w.name for w in app if w)
    except GLib.Error:
        return None


def client_probe(mode, netns, client):
    """The client itself in NETNS, found on the bus by its program name."""
    return Probe(mode, command=["setsid", "ip", "netns", "exec", netns, "timeout", "--kill-after=2", "90", client],
                 name=os.path.basename(client))


def whole_program(netns, client, mac, password, title, line):
    """The client itself, first run, through both dialogs to its main window."""
    events = Events()
    program = client_probe("program", netns, client)
    try:
        app = program.application()
        check("program: on the bus", True, app is not None)
        if not app:
            return
        dialog = top_level(app, "IP Phone Configuration")
        settle(lambda: dialog.getState().contains(pyatspi.STATE_ACTIVE))
        check("program: the configuration dialog on a first run", CONFIG_TREE, tree(dialog))
        mac_radio = child(dialog, "radio button", "MAC Address")
        check("program: MAC chosen by its action", True, mac_radio.queryAction().doAction(0))
        settle(lambda: mac_radio.getState().contains(pyatspi.STATE_CHECKED))
        mark = events.mark()
        click(child(dialog, "text", "MAC Address"), "IP Phone Configuration")
        expected = ("text", "MAC Address")
        check("program: focus event on the MAC edit", expected, settle_on(expected, lambda: events.last_focus(mark)))
        type_text(30, mac)
        text = child(dialog, "text", "MAC Address").queryText()
        settle(lambda: text.getText(0, -1) == mac)
        check("program: the MAC edit's text and caret", (mac, len(mac)), (text.getText(0, -1), text.caretOffset))
        ok = child(dialog, "push button", "OK")
        settle(lambda: ok.getState().contains(pyatspi.STATE_ENABLED))
        check("program: OK enabled by a valid MAC", True, ok.getState().contains(pyatspi.STATE_ENABLED))
        check("program: OK by its action", True, ok.queryAction().doAction(0))

        box = top_level(app, "IP Phone Password Entry")
        edit = child(box, "password text", "User Password")
        settle(lambda: edit.getState().contains(pyatspi.STATE_FOCUSED))
        check("program: only the password dialog is shown now", ["IP Phone Password Entry"],
              settle_on(["IP Phone Password Entry"], lambda: shown(app)))
        check("program: the password dialog, the caret in its edit", [
            "dialog | IP Phone Password Entry | enabled modal",
            "  push button | OK | enabled default",
            "  push button | Cancel | enabled",
            "  panel | User Password | enabled",
            "    password text | User Password | focused enabled editable",
        ], tree(box))
        mark = events.mark()
        type_text(30, password)
        pump(1.0)
        check("program: events and tree that carry the password", [],
              leaks(events.seen[mark:], box, {password, password[:4], password[-4:]}))
        check("program: password OK by its action", True, child(box, "push button", "OK").queryAction().doAction(0))

        frame = top_level(app, title, 30)
        check("program: the main window after login", True, frame is not None)
        if frame:
            main_text = frame.queryText()
            settle(lambda: main_text.getText(0, -1) == line)
            check("program: a frame named by its caption, its text the phone's line",
                  ("frame", line), (frame.getRoleName(), main_text.getText(0, -1)))
            check("program: only the main window is shown now", [title], shown(app))
    finally:
        program.end()
        events.close()


def no_phone(netns, client, title):
    """The stored configuration, no phone answering: the main thread sits in the connection
    sequence, then a warning box ends the program."""
    program = client_probe("nophone", netns, client)
    try:
        app = program.application()
        check("no phone: on the bus", True, app is not None)
        if not app:
            return
        dialog = top_level(app, "IP Phone Configuration")
        ok = child(dialog, "push button", "OK")
        settle(lambda: ok.getState().contains(pyatspi.STATE_ENABLED))
        check("no phone: stored MAC, OK enabled", True, ok.getState().contains(pyatspi.STATE_ENABLED))
        ok.queryAction().doAction(0)
        password = top_level(app, "IP Phone Password Entry")
        child(password, "push button", "OK").queryAction().doAction(0)
        # While the search runs (ten seconds here), every call a reader makes is answered, under
        # libatspi's own call timeout, which it otherwise relaxes for a program's first seconds.
        Atspi.set_timeout(800, 0)
        answers, errors = [], []

        def ask():
            try:
                answers.append((app.name, app.childCount))
                box = next((w for w in app if w and w.getRoleName() == "alert" and w.name == title), None)
            except GLib.Error as error:
                errors.append(repr(error))
                return None
            return box
        box = pump(60, ask)
        # A window that went between listing and asking is an answer too; a stalled program gives
        # none, which pyatspi reports as a child count of -1.
        check("no phone: calls during the connection sequence that went unanswered", [],
              [e for e in errors if "imeout" in e or "NoReply" in e] + [a for a in answers if a[1] < 0])
        check("no phone: asked while nothing was shown (dialogs closed, box not yet up)", True,
              any(count == 0 for _, count in answers))
        check("no phone: the warning box, its text once", ("alert", "", ["Unable to Find Required IP Phone"]),
              (box.getRoleName(), box.description, [c.name for c in controls(box) if c.getRoleName() == "label"])
              if box else None)
        if box:
            check("no phone: box OK by its action", True, child(box, "push button", "OK").queryAction().doAction(0))
            try:
                status = program.process.wait(10)
            except subprocess.TimeoutExpired:
                status = "still running"
            check("no phone: the program ended with its status", 7, status)
    finally:
        program.end()


def main():
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    try:
        # The launcher owns org.a11y.Bus on the session bus once it is ready.
        def ready():
            out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                  "org.a11y.Bus.GetAddress"], capture_output=True, text=True)
            return out.returncode == 0
        if not pump(10, ready):
            print("FAIL the accessibility bus did not start", flush=True)
            return 1
        if PROBE == "program":
            scenarios = [lambda: whole_program(*sys.argv[3:])]
        elif PROBE == "nophone":
            scenarios = [lambda: no_phone(*sys.argv[3:])]
        elif sys.argv[3:] == ["keys"]:
            scenarios = [key_events]
        else:
            scenarios = [config_dialog, registry_late, password_dialog, message_box, main_window, key_events, typing_while_reader_busy,
                         dialog_rounds]
        for scenario in scenarios:
            began = time.monotonic()
            try:
                scenario()
            except Exception as error:  # one broken scenario must not hide the others
                check(f"{getattr(scenario, '__name__', 'scenario')} ran", "no error", repr(error))
            print(f"{getattr(scenario, '__name__', 'scenario')}: {time.monotonic() - began:.1f} s", flush=True)
    finally:
        launcher.terminate()
        try:
            launcher.wait(5)
        except subprocess.TimeoutExpired:
            launcher.kill()
            launcher.wait()
    print(f"accessibility client: {passes} passed, {fails} failed", flush=True)
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
