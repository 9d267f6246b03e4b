#!/usr/bin/python3
"""Goes on with the main job's conversation in a Vorlix started again, for scripts/check-run.

Usage: walk-after-restart.py PID OUT_DIR

Run after walk-main-job.py, once its app has quit and the app and its local service have started
again on the same home. Finds the app of process PID on the accessibility bus; the project's
window, which the app reopens (or, when it does not, the project's tile on Home, found as a
screen reader finds it, a list item of the "Projects" grid, clicked, seen selected, and opened
with Return), shows the conversation read back from the agent's stored transcript: the follow-up
with its read and write of the code, the turn stopped last time ending on "Interrupted", and
nothing at work, and the empty composer asking for a follow-up (read by OCR). Then one more turn, typed into the composer and sent with Return, which adds a
Reset button: it shows its own steps, done, under its own prompt (the read of the code, the
write, what the model said), the turns before it keep theirs, the stopped one still ends on
"Interrupted", and nothing is left at work; the preview shows the button. The transcript is read
in the order the accessibility tree gives, which is the order of its rows on screen. The quit is Ctrl+Q, until
the process has ended. Pictures are kept in OUT_DIR. Prints one line per step; exits 1 with a
message on the first step that does not happen in time.
"""

import importlib.util
import os
import subprocess
import sys
import time

import pyatspi

# The walk's own helpers, and what it left the conversation with.
sys.dont_write_bytecode = True
_spec = importlib.util.spec_from_file_location("walk_main_job", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                              "walk-main-job.py"))
sys.modules["walk_main_job"] = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sys.modules["walk_main_job"])
import walk_main_job  # noqa: E402
from walk_main_job import (FOLLOW_UP, RUNNING_LINES, STEP_SECONDS, STOPPED_PROMPT, TAKING_TIME, TURN_SECONDS, Failure,  # noqa: E402
                           application, click, composer_button, enabled, extents, first_named, named, picture,
                           press_return, press_with_control, preview_showing, process_ended, pump, row_names,
                           type_text, wait_for, window_holding)

PROJECT = "Tip Jar"
PROMPT = "Add a reset button"
# What the turn shows once it is done: the read of the app's code, its write, and what the model
# said (the local service's script).
STEPS = ["Read ContentView.swift", "Wrote ContentView.swift"]
SAID = "a Reset button sets everything back"
RESET_WORDS = ["Reset"]


def say(text):
    print(f"walk-after-restart: {text}", flush=True)


def project_window(app):
    """The project's window: the one with the app-preview pane."""
    return window_holding(app, "App Preview")


def home_tile(app):
    """Home's tile of the project: a list item of the grid named "Projects"."""
    home = window_holding(app, "Projects")
    if home is None:
        return None
    for grid in named(home, "Projects", "list"):
        tile = first_named(grid, PROJECT, "list item")
        if tile is not None:
            return tile
    return None


def open_project(app, out):
    """The project's window, reopened by the app or opened from its tile on Home."""
    found = wait_for(f"the project's window reopening or Home listing \"{PROJECT}\"",
                     lambda: project_window(app) or home_tile(app), 60)
    if found.getRoleName() != "list item":
        say("the app reopened the project's window")
        return found
    tile = found
    click(tile)
    wait_for(f"the tile of \"{PROJECT}\" selected by the click",
             lambda: pump() or tile.getState().contains(pyatspi.STATE_SELECTED), 10)
    home = window_holding(app, "Projects")
    if home is not None:
        picture(extents(home), os.path.join(out, "home-after-restart.png"))
    press_return()
    say(f"opened \"{PROJECT}\" from its tile on Home with Return")
    return wait_for("the project's window", lambda: project_window(app), 60)


def keep_names(window, path):
    """What the window shows, by name, kept beside its pictures."""
    with open(path, "w") as out:
        out.write("\n".join(row_names(window)) + "\n")


def shown_within(what, find, seconds, window, path):
    """What find returns within the seconds; else the window's picture at path, and the step
    fails with what the window shows."""
    try:
        return wait_for(what, find, seconds)
    except Failure as failure:
        picture(extents(window), path)
        raise Failure(f"{failure}; the window shows {row_names(window)}")


def field_words(message, path):
    """What OCR reads on the composer's field (its placeholder while it is empty)."""
    picture(extents(message), path)
    result = subprocess.run(["tesseract", path, "stdout", "--psm", "7"], capture_output=True, text=True, timeout=60)
    field_words.last = " ".join(result.stdout.split())
    return field_words.last


field_words.last = ""


def at_work(window):
    return [line for line in RUNNING_LINES if first_named(window, line)]


def last_index(names, name):
    return len(names) - 1 - names[::-1].index(name) if name in names else -1


def earlier_turns_kept(names):
    """What is wrong with the earlier turns the window shows, or None: the follow-up keeps its
    read and write of the code before the stopped turn's prompt, and the stopped turn what the
    model said, its read and "Interrupted" before the next prompt."""
    # The transcript's rows come before the composer's field.
    if "Message" in names:
        names = names[:last_index(names, "Message")]
    if FOLLOW_UP not in names or STOPPED_PROMPT not in names:
        return f"the window no longer shows \"{FOLLOW_UP}\" and \"{STOPPED_PROMPT}\""
    follow_up = names[last_index(names, FOLLOW_UP) + 1:last_index(names, STOPPED_PROMPT)]
    missing = [step for step in STEPS if step not in follow_up]
    if missing:
        return f"\"{FOLLOW_UP}\" lost {missing}: it shows {follow_up}"
    stopped = names[last_index(names, STOPPED_PROMPT) + 1:]
    if PROMPT in stopped:
        stopped = stopped[:stopped.index(PROMPT)]
    if [line for line in (TAKING_TIME, STEPS[0], "Interrupted") if line not in stopped] or stopped[-1] != "Interrupted":
        return f"the stopped turn shows {stopped}, not what the model said, its read and \"Interrupted\" last"
    return None


def read_back(window, out):
    """The conversation as the stored transcript gives it: the stopped turn last, on
    "Interrupted", and nothing at work."""
    def ends_interrupted():
        names = row_names(window)
        if TAKING_TIME not in names or "Interrupted" not in names:
            return None
        return names if last_index(names, "Interrupted") > last_index(names, TAKING_TIME) else None
    shown_within("the conversation read back, ending on \"Interrupted\"", ends_interrupted, 60, window,
                 os.path.join(out, "after-restart.png"))
    time.sleep(1)
    picture(extents(window), os.path.join(out, "after-restart.png"))
    keep_names(window, os.path.join(out, "after-restart.txt"))
    still = at_work(window)
    if still:
        raise Failure(f"after the restart the transcript shows {still} at work; the window shows {row_names(window)}")
    wrong = earlier_turns_kept(row_names(window))
    if wrong:
        raise Failure(f"after the restart {wrong}")
    say("after the restart the conversation ends on \"Interrupted\", with nothing at work")
    # The empty composer asks for a follow-up of the conversation it shows.
    message = wait_for("the project's composer", lambda: first_named(window, "Message"))
    try:
        wait_for("the composer asking for a follow-up",
                 lambda: "follow-up" in field_words(message, os.path.join(out, "composer-after-restart.png")), 10, 1)
    except Failure as failure:
        raise Failure(f"{failure}; OCR read \"{field_words.last}\" on the field")
    say(f"the composer over the conversation reads \"{field_words.last}\"")


def one_more_turn(window, out):
    message = wait_for("the project's composer", lambda: next((m for m in named(window, "Message") if enabled(m)), None))
    click(message)
    type_text(PROMPT)
    press_return()
    wait_for("the composer's \"Stop\"", lambda: (lambda b: b is not None and b.name == "Stop")(composer_button(message)), STEP_SECONDS, 0.1)
    say(f"sent \"{PROMPT}\"")
    wait_for("the turn ending (the composer's \"Send\" again)",
             lambda: (lambda b: b is not None and b.name == "Send")(composer_button(message)), TURN_SECONDS, 0.5)

    def turn_shown():
        names = row_names(window)
        start = last_index(names, PROMPT)
        if start < 0:
            return None
        after = names[start + 1:]
        if not all(step in after for step in STEPS) or not any(SAID in name for name in after):
            return None
        return names
    shown_within("the turn's steps under its prompt", turn_shown, STEP_SECONDS, window,
                 os.path.join(out, "turn-after-restart.png"))
    # Nothing of it, nor of a turn before it, runs on a moment later.
    time.sleep(1.5)
    picture(extents(window), os.path.join(out, "turn-after-restart.png"))
    keep_names(window, os.path.join(out, "turn-after-restart.txt"))
    names = turn_shown()
    if names is None:
        raise Failure(f"the turn's steps went away again; the window shows {row_names(window)}")
    still = at_work(window)
    if still:
        raise Failure(f"after the turn the transcript still shows {still} at work; the window shows {names}")
    start = last_index(names, PROMPT)
    after = names[start + 1:]
    if "Interrupted" in after:
        raise Failure(f"the new turn ends on \"Interrupted\"; the window shows {names}")
    steps = [after.index(step) for step in STEPS]
    if steps != sorted(steps):
        raise Failure(f"the turn's steps are out of order: {after}")
    # The turns before it keep their steps, and the stopped one its end.
    wrong = earlier_turns_kept(names)
    if wrong:
        raise Failure(f"after the new turn {wrong}")
    say(f"\"{PROMPT}\" shows its own steps: " + ", ".join(STEPS) + f", and \"{SAID}\"")

    try:
        wait_for("the preview showing " + ", ".join(RESET_WORDS),
                 lambda: preview_showing(window, RESET_WORDS, os.path.join(out, "reset-button.png")), TURN_SECONDS, 1)
    except Failure as failure:
        raise Failure(f"{failure}; OCR read \"{preview_showing.last}\"")
    say("the pane shows " + ", ".join(RESET_WORDS))


def walk(pid, out):
    app = wait_for("the app appearing on the accessibility bus", lambda: application(pid), 60)
    window = open_project(app, out)
    read_back(window, out)
    one_more_turn(window, out)
    press_with_control(0x71)  # q
    wait_for("the app ending after Ctrl+Q", lambda: process_ended(pid), 60)
    say("Ctrl+Q quit the app")


if __name__ == "__main__":
    sys.exit(walk_main_job.main("walk-after-restart", walk))
