#!/usr/bin/python3
# The user's side of orca.sh, with Orca already listening (tests/lib/orca.sh):
# starts the program in its network namespace, types as a user of a screen
# reader would and checks, step by step, what Orca said (its debug log).
# Prints one FAIL line per mismatch, what was heard at each step, and a
# summary; exit status 1 on any failure.
#   orca_speech.py WORK_DIR NETNS CLIENT E164 TITLE ORCA_LOG
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
from seat import press_keys, type_text, wait  # noqa: E402

WORK, NETNS, CLIENT, E164, TITLE, LOG = sys.argv[1:7]
# Typed into the password edit; the phone's is another, so the login is refused.
PASSWORD = "w0rd-Typed"
# What a reader may say for the character a password edit draws for each one typed.
MASK_WORDS = {"*", "star", "\u25cf", "black circle", "\u2022", "bullet"}
fails = 0


def fail(label, expected, actual):
    global fails
    fails += 1
    print(f"FAIL {label}\n  expected: {expected!r}\n  actual:   {actual!r}", flush=True)


def spoken():
    """Every utterance in Orca's log so far, in order."""
    try:
        with open(LOG, errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return []
    # SPEECH OUTPUT: 'what' {voice}   or   SPEECH OUTPUT: 'what' voice=NAME{voice}
    return [m.group(1) for m in re.finditer(r"SPEECH OUTPUT: '(.*)'(?: voice=\S+)? ?\{", text)]


def said_in_order(heard, wanted):
    """True when the wanted phrases were said in this order (several may be one utterance)."""
    said, at = " | ".join(heard).lower(), 0
    for phrase in wanted:
        at = said.find(phrase.lower(), at)
        if at < 0:
            return False
        at += len(phrase)
    return True



steps = []


def step(label, keys, wanted, seconds=8, settle=0.6):
    """Presses keys (xdotool's key names), then waits until Orca has said every wanted phrase in order
    and a moment more for what follows; answers what was said meanwhile."""
    mark = len(spoken())
    for key in keys:
        press_keys(0, key)
        time.sleep(0.15)
    ok = wait(seconds, lambda: said_in_order(spoken()[mark:], wanted))
    time.sleep(settle)
    heard = spoken()[mark:]
    steps.append((label, heard))
    if not ok:
        fail(f"speech: {label}", wanted, heard)
    return heard


def run():
    program = None
    try:
        program_out = open(os.path.join(WORK, "program.out"), "w")
        mark = len(spoken())
        program = subprocess.Popen(["ip", "netns", "exec", NETNS, "timeout", "--kill-after=2", "90", CLIENT],
                                   stdout=program_out, stderr=subprocess.STDOUT)
        ok = wait(20, lambda: said_in_order(spoken()[mark:], [
            "IP Phone Configuration dialog", "E164 Value", "radio button", "1 of 3"]))
        time.sleep(0.6)
        steps.append(("opening", spoken()[mark:]))
        if not ok:
            fail("speech: opening", ["IP Phone Configuration dialog", "E164 Value", "radio button", "1 of 3"],
                 spoken()[mark:])
            return
        step("Space on the unchecked radio", ["space"], ["selected"])
        step("Down to the next radio", ["Down"], ["MAC Address", "2 of 3"])
        step("Up again", ["Up"], ["E164 Value", "1 of 3"])
        step("Tab past the disabled OK", ["Tab"], ["Cancel", "push button"])
        step("Tab to the E.164 edit", ["Tab"], ["E164 Value text"])
        typed = step("typing the number", list(E164), list(E164))
        step("Tab to the MAC edit", ["Tab"], ["MAC Address text"])
        step("Tab to the IP edit", ["Tab"], ["IP Address text"])
        step("Tab back to the radios", ["Tab"], ["E164 Value", "radio button", "1 of 3"])
        step("Tab to OK", ["Tab"], ["OK push button"])

        mark = len(spoken())
        press_keys(0, "space")
        ok = wait(15, lambda: said_in_order(spoken()[mark:], ["IP Phone Password Entry dialog",
                                                                "User Password password text"]))
        time.sleep(0.6)
        steps.append(("the password dialog", spoken()[mark:]))
        if not ok:
            fail("speech: the password dialog", ["IP Phone Password Entry dialog", "User Password password text"],
                 spoken()[mark:])
            return
        mark = len(spoken())
        for c in PASSWORD:
            type_text(0, c)
            time.sleep(0.25)
        time.sleep(0.8)
        heard = spoken()[mark:]
        steps.append(("typing the password", heard))
        masks = [h for h in heard if h.strip().lower() in MASK_WORDS]
        if len(masks) != len(PASSWORD):
            fail("speech: one mask word per password key", [f"one of {sorted(MASK_WORDS)}"] * len(PASSWORD), heard)
        told = [h for h in heard if h.strip() and h.strip() in PASSWORD]
        if told:
            fail("speech: password characters said", [], told)

        mark = len(spoken())
        press_keys(0, "Return")
        ok = wait(30, lambda: said_in_order(spoken()[mark:], ["Login Rejected", "OK push button"]))
        time.sleep(0.8)
        heard = spoken()[mark:]
        steps.append(("the warning box", heard))
        if not ok:
            fail("speech: the warning box", [TITLE, "Login Rejected", "OK push button"], heard)
        if not said_in_order(heard, [TITLE]):
            fail("speech: the box's caption", TITLE, heard)
        if sum(h.count("Login Rejected") for h in heard) != 1:
            fail("speech: the box's text said once", 1, sum(h.count("Login Rejected") for h in heard))
        press_keys(0, "Return")
        try:
            status = program.wait(15)
        except subprocess.TimeoutExpired:
            status = "still running"
        if not isinstance(status, int):
            fail("the program ended after the box", "an exit status", status)
        print(f"program exit status: {status}", flush=True)

        for name in (LOG, os.path.join(WORK, "program.out")):
            with open(name, errors="replace") as f:
                log = f.read()
            if PASSWORD in log or PASSWORD[:5] in log or PASSWORD[-5:] in log:
                fail(f"the password in {os.path.basename(name)} (speech, events, keys, output)", False, True)
        echoed = [h.strip() for h in typed if len(h.strip()) == 1]
        if echoed != list(E164):
            fail("speech: each typed character echoed once", list(E164), typed)
    finally:
        if program and program.poll() is None:
            program.terminate()
            try:
                program.wait(5)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()


def main():
    began = time.monotonic()
    run()
    for label, heard in steps:
        print(f"heard, {label}: {heard}", flush=True)
    print(f"orca speech: {len(steps)} steps, {fails} failed, {time.monotonic() - began:.0f} s", flush=True)
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
