#!/usr/bin/python3
"""Goes on with the main job's conversation in a Vorlix started again, for scripts/check-run.

Usage: walk-after-restart.py PID OUT_DIR

Run after walk-main-job.py, once its app has quit and the app and its local service have started
again on the same home. Finds the app of process PID on the accessibility bus; the project's
window, which the app reopens (or, when it does not, the project's tile on Home, double-clicked),
shows the conversation read back from the agent's stored transcript, the turn stopped last time
ending on "Interrupted" and nothing at work. Then one more turn, typed into the composer and sent
with Return, which adds a Reset button: it shows its own steps, done, under its own prompt (the
read of the code, the write, what the model said), the stopped turn still ends on "Interrupted"
before it, and nothing is left at work; the preview shows the button. The quit is Ctrl+Q, until
the process has ended. Pictures are kept in OUT_DIR. Prints one line per step; exits 1 with a
message on the first step that does not happen in time.
"""

import importlib.util
import os
import sys
import time

import pyatspi

# The walk's own helpers, and what it left the conversation with.
sys.dont_write_bytecode = True
_spec = importlib.util.spec_from_file_location("walk_main_job", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                              "walk-main-job.py"))
sys.modules["walk_main_job"] = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sys.modules["walk_main_job"])
from walk_main_job import (RUNNING_LINES, STEP_SECONDS, STOPPED_PROMPT, TAKING_TIME, TURN_SECONDS, Failure,  # noqa: E402
                           application, click, composer_button, dump, enabled, extents, first_named, named, picture,
                           press_return, press_with_control, preview_showing, process_ended, row_names, type_text,
                           wait_for, window_holding)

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


def open_project(app):
    """The project's window, reopened by the app or opened from its tile on Home."""
    try:
        return wait_for("the project's window reopening", lambda: project_window(app), 60)
    except Failure:
        pass
    home = wait_for("Home", lambda: window_holding(app, "Projects"), STEP_SECONDS)
    tile = wait_for(f"Home's tile of \"{PROJECT}\"",
                    lambda: next((e for e in named(home, PROJECT) if e.getRoleName() != "label"), None) or first_named(home, PROJECT))
    x, y, width, height = extents(tile)
    pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, "b1d")
    say(f"opened \"{PROJECT}\" from Home")
    return wait_for("the project's window", lambda: project_window(app), 60)


def at_work(window):
    return [line for line in RUNNING_LINES if first_named(window, line)]


def last_index(names, name):
    return len(names) - 1 - names[::-1].index(name) if name in names else -1


def read_back(window, out):
    """The conversation as the stored transcript gives it: the stopped turn last, on
    "Interrupted", and nothing at work."""
    def ends_interrupted():
        names = row_names(window)
        if TAKING_TIME not in names or "Interrupted" not in names:
            return None
        return names if last_index(names, "Interrupted") > last_index(names, TAKING_TIME) else None
    try:
        wait_for("the conversation read back, ending on \"Interrupted\"", ends_interrupted, 60)
    except Failure as failure:
        picture(extents(window), os.path.join(out, "after-restart.png"))
        raise Failure(f"{failure}; the window shows {row_names(window)}")
    time.sleep(1)
    picture(extents(window), os.path.join(out, "after-restart.png"))
    still = at_work(window)
    if still:
        raise Failure(f"after the restart the transcript shows {still} at work; the window shows {row_names(window)}")
    say("after the restart the conversation ends on \"Interrupted\", with nothing at work")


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
    try:
        names = wait_for("the turn's steps under its prompt", turn_shown, STEP_SECONDS)
    except Failure as failure:
        picture(extents(window), os.path.join(out, "turn-after-restart.png"))
        raise Failure(f"{failure}; the window shows {row_names(window)}")
    # Nothing of it, nor of a turn before it, runs on a moment later.
    time.sleep(1.5)
    picture(extents(window), os.path.join(out, "turn-after-restart.png"))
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
    # The stopped turn, when the window still shows it, keeps its end before the new prompt.
    if "Interrupted" in names[:start] and last_index(names[:start], "Interrupted") < last_index(names[:start], STOPPED_PROMPT):
        raise Failure(f"the stopped turn lost its \"Interrupted\"; the window shows {names}")
    say(f"\"{PROMPT}\" shows its own steps: " + ", ".join(STEPS) + f", and \"{SAID}\"")

    try:
        wait_for("the preview showing " + ", ".join(RESET_WORDS),
                 lambda: preview_showing(window, RESET_WORDS, os.path.join(out, "reset-button.png")), TURN_SECONDS, 1)
    except Failure as failure:
        raise Failure(f"{failure}; OCR read \"{preview_showing.last}\"")
    say("the pane shows " + ", ".join(RESET_WORDS))


def walk(pid, out):
    app = wait_for("the app appearing on the accessibility bus", lambda: application(pid), 60)
    window = open_project(app)
    read_back(window, out)
    one_more_turn(window, out)
    press_with_control(0x71)  # q
    wait_for("the app ending after Ctrl+Q", lambda: process_ended(pid), 60)
    say("Ctrl+Q quit the app")


def main():
    pid, out = int(sys.argv[1]), sys.argv[2]
    os.makedirs(out, exist_ok=True)
    try:
        walk(pid, out)
    except Failure as failure:
        print(f"walk-after-restart: {failure}", file=sys.stderr)
        app = application(pid)
        if app is not None:
            print("walk-after-restart: what the app shows:\n" + dump(app), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
