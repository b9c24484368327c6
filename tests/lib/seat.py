# The user's keyboard and mouse for the screen-reader tests, on X11 (xdotool)
# or in a Wayland session of tests/lib/wayland.sh (its input client, whose
# pipe and replies QUENDRA_WL_COMMANDS and QUENDRA_WL_REPLIES name; sway,
# by SWAYSOCK, finds and focuses windows). Key names are xdotool's.
import json
import os
import subprocess
import time


def wait(seconds, until):
    """Until until() answers true, at most seconds; its last answer. A caller with a main loop to
    serve meanwhile (a key listener answering while the program waits) sets seat.wait to its own."""
    deadline = time.monotonic() + seconds
    while True:
        value = until()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(0.02)


def xdotool(*args):
    """Runs xdotool, waiting (bounded) for it to end."""
    process = subprocess.Popen(["timeout", "20", "xdotool", *args], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    wait(25, lambda: process.poll() is not None)
    if process.poll() is None:
        process.kill()
    process.wait()


WAYLAND = os.environ.get("QUENDRA_WL_COMMANDS")
wl_syncs = 0


def wl_input(*commands):
    """Lines to the session's input client, then until the compositor has handled them."""
    global wl_syncs
    wl_syncs += 1
    with open(WAYLAND, "w") as pipe:
        pipe.write("".join(c + "\n" for c in commands) + f"sync reader-{wl_syncs}\n")
    replies = os.environ["QUENDRA_WL_REPLIES"]
    wait(10, lambda: f"sync reader-{wl_syncs}" in open(replies).read().split("\n"))


def sway_window(title):
    """The sway container of the top level with that title, as JSON (None: not shown within 10 s)."""
    def find():
        out = subprocess.run(["timeout", "10", "swaymsg", "-t", "get_tree", "-r"], capture_output=True, text=True)
        found = []
        def walk(node):
            if node.get("name") == title and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(out.stdout or "{}"))
        return found[0] if found else None
    return wait(10, find)


def x_window(title):
    def find():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None
    return wait(10, find)


def focus(title):
    """The keyboard focus to the top level with that title, as a user's click on it would."""
    if WAYLAND:
        window = sway_window(title)
        subprocess.run(["timeout", "10", "swaymsg", f"[con_id={window['id']}] focus"], capture_output=True)
    else:
        xdotool("windowfocus", "--sync", x_window(title))


KEY_DIGITS = "1234567890"  # evdev's KEY_1 (2) to KEY_0 (11)


def press_keys(delay, *names):
    """Keys by xdotool's names ("shift+Tab": the modifiers let go first, as xdotool does), delay ms
    apart; on Wayland all at once, sent on by the compositor while the program may still be busy
    with the first (as when a reader holds it)."""
    if not WAYLAND:
        xdotool("key", "--delay", str(delay), *names)
        return
    held = {"shift": "Shift_L", "ctrl": "Control_L", "alt": "Alt_L"}
    commands = []
    for name in names:
        *mods, key = name.split("+")
        if key.isdigit():  # the input client reads a number as an evdev code: the digit's own
            key = str(KEY_DIGITS.index(key) + 2)
        commands += [f"press {held[m]}" for m in mods] + [f"press {key}"]
        commands += [f"release {held[m]}" for m in reversed(mods)] + [f"release {key}"]
    wl_input(*commands)


def type_text(delay, text):
    if not WAYLAND:
        xdotool("type", "--delay", str(delay), text)
        return
    for c in text:
        wl_input(f"type {c}")
        wait(delay / 1000, lambda: False)


