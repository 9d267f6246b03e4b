#!/usr/bin/python3
"""Walks the main job in a running Vorlix as a user does, for scripts/check-run.

Usage: walk-main-job.py PID OUT_DIR

Finds the app of process PID on the accessibility bus and works it with real mouse and key
events (the accessibility registry synthesises them on the X server): Home's "+" and its
first item, "New Project…", a prompt typed on the new-project screen at once, without a click on
its field, and Return; then, in the project's
window, waits until the app-preview pane shows the stand-in app with the prompt's texts, read
by OCR from the X server's picture of the pane (never from a log); the toolbar's "Run on…" opening
its list of destinations (found from the events the app sends as it shows: Qt lists no popup among
an application's windows), which a click outside it and then Escape each close again, and the
composer taking a click afterwards; a follow-up
that renames the app, and the pane showing the new name; Settings ▸ App Preview ▸ "Erase Simulator
Data…", whose question answers Return with Cancel, and its erase, after which the project's window
opens again and its pane shows the app once more; the version history listing both turns' commits; a
third turn the model takes its time over, stopped with the composer's "Stop" once the model has said so:
the transcript ending on "Interrupted" with nothing left at work, the composer taking keys again, and
the version history the same as before; and the quit, with the application's Ctrl+Q, until the process has ended. Pictures of each step are
kept in OUT_DIR. Prints one line per step; exits 1 with a message on
the first step that does not happen in time.
"""

import ctypes
import ctypes.util
import os
import struct
import subprocess
import sys
import time
import zlib

import pyatspi
from gi.repository import GLib

PROMPT = "A tip calculator"
FIRST_WORDS = ["Tip Calculator", "Total"]
FOLLOW_UP = "Call it Tip Jar"
FOLLOW_UP_WORDS = ["Tip Jar"]
# The toolbar's "Run on…" list (its accessible name) and the rows an iPhone app's list has.
RUN_ON_LIST = "Run targets"
RUN_ON_ROWS = ["App Preview", "Xcode Simulator", "No iPhone Connected"]
# A turn with its build and the simulator's boot; the first one also starts the agent.
TURN_SECONDS = 300
STEP_SECONDS = 30

# The version history's two turns, titled after what each turn changed.
TURN_COMMITS = ["Add tip calculator", "Rename to Tip Jar"]
# A third turn, stopped with the composer's "Stop": the local service's model says it takes its
# time as it reads the code, and then thinks for over a minute before it answers.
STOPPED_PROMPT = "Take your time and think it over"
TAKING_TIME = "I'll take my time over this."
# What a transcript row says while its work still runs.
RUNNING_LINES = ["Vorlixing up\u2026", "Reading code\u2026", "Writing code\u2026", "Editing code\u2026",
                 "Building project\u2026", "Running command\u2026"]
# Typed into the composer once the turn has stopped, and taken out again.
AFTER_STOP = "Still here"
# Settings ▸ App Preview's erase, and the answer to its question that erases.
ERASE_BUTTON = "Erase Simulator Data\u2026"
ERASE_ANSWER = "Erase Simulator Data"


class Failure(Exception):
    pass


def say(text):
    print(f"walk-main-job: {text}", flush=True)


def wait_for(what, find, seconds=STEP_SECONDS, pause=0.25):
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = find()
        except Exception:
            # An element may go away while it is read: the next look finds the new one.
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure(f"{what} did not happen within {seconds} seconds")
        time.sleep(pause)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def showing(element):
    states = element.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def enabled(element):
    return element.getState().contains(pyatspi.STATE_ENABLED)


def descendants(root, depth=0):
    if root is None or depth > 40:
        return
    yield root
    for index in range(root.childCount):
        yield from descendants(root.getChildAtIndex(index), depth + 1)


def named(root, name, role=None):
    """The showing elements under root with that name (and role name)."""
    return [
        element
        for element in descendants(root)
        if element.name == name and (role is None or element.getRoleName() == role) and showing(element)
    ]


def first_named(root, name, role=None):
    found = named(root, name, role)
    return found[0] if found else None


def window_holding(app, name):
    for index in range(app.childCount):
        window = app.getChildAtIndex(index)
        if window is not None and first_named(window, name):
            return window
    return None


def extents(element):
    box = element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def click(element):
    x, y, width, height = extents(element)
    pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, "b1c")
    time.sleep(0.3)


def type_text(text):
    for character in text:
        pyatspi.Registry.generateKeyboardEvent(0, character, pyatspi.KEY_STRING)
        time.sleep(0.03)


def press_key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    time.sleep(0.1)


def press_return():
    press_key(0xFF0D)


def press_with_control(keysym):
    """The key with Control held, by the keyboard's own key codes."""
    control = _x11.XKeysymToKeycode(_display, 0xFFE3)  # Control_L
    key = _x11.XKeysymToKeycode(_display, keysym)
    if not control or not key:
        raise Failure("the X server's keyboard has no Control or no such key")
    pyatspi.Registry.generateKeyboardEvent(control, None, pyatspi.KEY_PRESS)
    time.sleep(0.05)
    pyatspi.Registry.generateKeyboardEvent(key, None, pyatspi.KEY_PRESSRELEASE)
    time.sleep(0.05)
    pyatspi.Registry.generateKeyboardEvent(control, None, pyatspi.KEY_RELEASE)
    time.sleep(0.1)


def process_ended(pid):
    """True once pid is gone or only a zombie waiting for its parent."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


# What the X server shows, through Xlib: the region's pixels as a PNG.
_x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_display = _x11.XOpenDisplay(None)


def picture(region, path):
    x, y, width, height = region
    x, y = max(x, 0), max(y, 0)
    image = _x11.XGetImage(_display, _x11.XDefaultRootWindow(_display), x, y, width, height, 0xFFFFFFFF, 2)
    if not image:
        raise Failure(f"the X server gave no picture of {region}")
    # A ZPixmap of 32 bits a pixel, blue first (XImage: data at 16, bytes_per_line at 44 on
    # x86_64, bits_per_pixel at 48).
    data = ctypes.c_void_p.from_address(image + 16).value
    stride = ctypes.c_int.from_address(image + 44).value
    if ctypes.c_int.from_address(image + 48).value != 32:
        _x11.XDestroyImage(image)
        raise Failure("the X server's pictures are not of 32 bits a pixel")
    pixels = ctypes.string_at(data, stride * height)
    rows = bytearray()
    for row in range(height):
        line = pixels[row * stride:row * stride + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(0)
        rows += rgb
    _x11.XDestroyImage(image)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
        out.write(chunk(b"IEND", b""))


def read_words(path):
    result = subprocess.run(["tesseract", path, "stdout", "--psm", "6"], capture_output=True, text=True, timeout=60)
    return " ".join(result.stdout.split())


def preview_showing(window, words, path):
    """The words OCR reads on the pane's simulated screen, once they hold all of `words`."""
    # The pane stays while the window does; the screen in it comes and goes with the runs.
    # (The tab picker above it has the pane's name too.)
    pane = preview_showing.pane
    screen = first_named(pane, "Simulator") if pane is not None and showing(pane) else None
    if screen is None:
        for pane in named(window, "App Preview"):
            screen = first_named(pane, "Simulator")
            if screen is not None:
                preview_showing.pane = pane
                break
    if screen is None:
        return None
    picture(extents(screen), path)
    read = read_words(path)
    preview_showing.last = read
    return read if all(word in read for word in words) else None


preview_showing.last = ""
preview_showing.pane = None


def pump(seconds=0.0):
    """Hands the accessibility bus's queued events to their listeners, for `seconds` at least."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= deadline:
            return
        time.sleep(0.02)


class Popups:
    """The popups the app shows while it is watched (a `with` block).

    Qt lists no popup among an application's windows on the accessibility bus: a popup's
    accessible parent is the application, but the application does not count it among its
    children. A screen reader learns of one from the events sent as it shows, and so does the
    walk."""

    EVENT = "object:state-changed:showing"

    def __init__(self):
        self.shown = []

    def __enter__(self):
        pyatspi.Registry.registerEventListener(self._showing, self.EVENT)
        # The app sends only the events someone listens for, and hears of a new listener a
        # moment later.
        pump(0.5)
        return self

    def __exit__(self, *exception):
        pyatspi.Registry.deregisterEventListener(self._showing, self.EVENT)
        return False

    def _showing(self, event):
        if event.detail1:
            self.shown.append(event.source)

    def forget(self):
        pump()
        self.shown.clear()

    def named(self, name):
        """The showing popup of that name, a window of its own: its parent is the application."""
        pump()
        for element in reversed(self.shown):
            try:
                if element.name == name and showing(element) and element.parent.getRoleName() == "application":
                    return element
            except Exception:
                continue
        return None


def gone(element):
    """True once element is no longer showing (a deleted one is defunct, and shows nothing)."""
    pump()
    try:
        return not showing(element)
    except Exception:
        return True


def top_levels(app):
    """The app's windows as the accessibility bus lists them, for a message."""
    listed = []
    for index in range(app.childCount):
        window = app.getChildAtIndex(index)
        if window is not None:
            listed.append(f"{window.getRoleName()} {window.name!r}{' (showing)' if showing(window) else ''}")
    return ", ".join(listed)


def open_and_close_run_on(app, window, out):
    """The toolbar's "Run on…" opens its list; a click outside it, then Escape, each close it.

    An open popup holds every press and key of the application: one that did not close would
    leave the window deaf to everything after it. So once it has closed, the composer must still
    take a click."""
    button = wait_for("the toolbar's \"Run on…\"", lambda: next((b for b in named(window, "Run on…") if enabled(b)), None))
    with Popups() as popups:
        for how in ("a click outside it", "Escape"):
            popups.forget()
            click(button)
            try:
                popover = wait_for("\"Run on…\" opening its list", lambda: popups.named(RUN_ON_LIST), 10)
            except Failure as failure:
                x, y, width, height = extents(window)
                picture((x, max(y - 40, 0), width, height + 40), os.path.join(out, "run-on-not-open.png"))
                raise Failure(f"{failure}; the app's windows: {top_levels(app)}")
            missing = wait_for_rows(popover)
            if missing:
                raise Failure(f"\"Run on…\" lists no {', '.join(missing)}; it shows {[e.name for e in descendants(popover) if e.name]}")
            shot = "run-on-open.png" if how == "Escape" else "run-on-open-first.png"
            picture(extents(popover), os.path.join(out, shot))
            if how == "Escape":
                press_key(0xFF1B)
            else:
                x, y, width, height = extents(window)
                px, py, pwidth, pheight = extents(popover)
                # Over the transcript, well away from the list below the toolbar.
                at = (x + width // 5, y + height * 3 // 4)
                if px <= at[0] < px + pwidth and py <= at[1] < py + pheight:
                    at = (x + width - width // 5, y + height * 3 // 4)
                pyatspi.Registry.generateMouseEvent(at[0], at[1], "b1c")
            wait_for(f"\"Run on…\" closing on {how}", lambda: gone(popover), 10)
    picture(extents(window), os.path.join(out, "run-on-closed.png"))
    say("\"Run on…\" listed " + ", ".join(RUN_ON_ROWS) + "; a click outside it and then Escape each closed it")

    # The window answers again: a click on the composer gives it the keyboard.
    message = wait_for("the project's composer", lambda: next((m for m in named(window, "Message") if enabled(m)), None))
    click(message)
    wait_for("the composer taking the keyboard after \"Run on…\" closed",
             lambda: pump() or message.getState().contains(pyatspi.STATE_FOCUSED), 10)
    say("the window answers after \"Run on…\" closed")


def wait_for_rows(popover):
    """The rows of RUN_ON_ROWS the open list does not show within a few seconds."""
    def missing():
        return [row for row in RUN_ON_ROWS if first_named(popover, row) is None]
    try:
        wait_for("\"Run on…\" listing its rows", lambda: not missing(), 5)
    except Failure:
        return missing()
    return []


def walk(pid, out):
    app = wait_for("the app appearing on the accessibility bus", lambda: application(pid), 60)
    home = wait_for("Home's \"+\"", lambda: window_holding(app, "New Project"), 60)
    plus = wait_for("Home's \"+\" turning on (signed in)",
                    lambda: next((b for b in named(home, "New Project") if enabled(b)), None), 60)
    click(plus)
    # Qt leaves popup menus out of the accessibility tree: its first item, "New Project…", is
    # chosen with the keys.
    time.sleep(0.5)
    press_key(0xFF54)  # Down
    press_return()
    window = wait_for("the new-project screen", lambda: window_holding(app, "What app do you want to build?"))
    picture(extents(window), os.path.join(out, "new-project-screen.png"))
    say("Home's \"+\" opened the new-project screen")

    # The screen opens with the keyboard in its prompt field: the words are typed at once, as
    # the README has a new user do, without a click on the field first.
    message = wait_for("the composer", lambda: first_named(window, "Message"))
    wait_for("the prompt field taking the keyboard as the screen opens",
             lambda: pump() or message.getState().contains(pyatspi.STATE_FOCUSED), 10)
    type_text(PROMPT)
    wait_for(f"the prompt field holding \"{PROMPT}\"", lambda: composer_text(message) == PROMPT, 10)
    press_return()
    # The window's cross-fade to the project, caught halfway: the new-project screen fading over
    # the project's.
    time.sleep(0.15)
    try:
        picture(extents(window), os.path.join(out, "cross-fade.png"))
    except Exception as failure:  # a picture to look at, not a step of the job
        say(f"no picture of the cross-fade: {failure}")
    say(f"sent \"{PROMPT}\"")

    window = wait_for("the project's window", lambda: window_holding(app, "App Preview"), 60)
    try:
        wait_for("the preview showing " + ", ".join(FIRST_WORDS),
                 lambda: preview_showing(window, FIRST_WORDS, os.path.join(out, "first-app.png")), TURN_SECONDS, 1)
    except Failure as failure:
        raise Failure(f"{failure}; OCR read \"{preview_showing.last}\"")
    picture(extents(window), os.path.join(out, "window-with-preview.png"))
    say("the app-preview pane shows " + ", ".join(FIRST_WORDS))

    open_and_close_run_on(app, window, out)

    message = wait_for("the project's composer", lambda: next((m for m in named(window, "Message") if enabled(m)), None))
    click(message)
    type_text(FOLLOW_UP)
    press_return()
    try:
        wait_for("the preview showing " + ", ".join(FOLLOW_UP_WORDS),
                 lambda: preview_showing(window, FOLLOW_UP_WORDS, os.path.join(out, "follow-up.png")), TURN_SECONDS, 1)
    except Failure as failure:
        raise Failure(f"{failure}; OCR read \"{preview_showing.last}\"")
    say(f"after \"{FOLLOW_UP}\" the pane shows " + ", ".join(FOLLOW_UP_WORDS))

    window = erase_simulators(app, window, out)

    # The toolbar's button turns on once the turn is over.
    history = wait_for("\"Version Control\" turning on",
                       lambda: next((b for b in named(window, "Version Control") if enabled(b)), None), 60)
    click(history)

    def turn_commits():
        versions = first_named(window, "Versions")
        if versions is None:
            return None
        names = [element.name for element in descendants(versions) if element is not versions and element.name]
        titled = [title for title in TURN_COMMITS if any(title in name for name in names)]
        return names if len(titled) == len(TURN_COMMITS) else None

    try:
        wait_for("the version history listing both turns' commits", turn_commits)
    except Failure as failure:
        versions = first_named(window, "Versions")
        listed = [e.name for e in descendants(versions)] if versions is not None else []
        raise Failure(f"{failure}; it lists {listed}")
    picture(extents(window), os.path.join(out, "version-history.png"))
    say("the version history lists both turns' commits: " + ", ".join(TURN_COMMITS))

    # The version history takes the transcript's place: it closes for the next turn.
    commits = version_names(window)
    click(history)
    stop_a_turn(window, out)
    click(history)
    try:
        listed = wait_for("the version history listing the turns' commits again",
                          lambda: (lambda names: names if all(any(t in n for n in names) for t in TURN_COMMITS) else None)(
                              version_names(window)))
    except Failure as failure:
        raise Failure(f"{failure}; it lists {version_names(window)}")
    # The stopped turn only read the code: it adds no commit (a new one would lead the list).
    if listed[0] != commits[0] or any(name not in commits for name in listed):
        raise Failure(f"the version history changed with the stopped turn: {commits} became {listed}")
    say("the stopped turn added no commit: the version history still lists " + ", ".join(listed))

    # The user quits with the application's shortcut, in the window in front (the last click was
    # in it). The quit waits for the preview's simulator to shut down, within a bound of its own.
    press_with_control(0x71)  # q
    wait_for("the app ending after Ctrl+Q", lambda: process_ended(pid), 60)
    say("Ctrl+Q quit the app")


def windows_holding(app, name):
    return [window for window in (app.getChildAtIndex(index) for index in range(app.childCount))
            if window is not None and first_named(window, name)]


def window_named(app, name):
    """The app's showing window of that title."""
    for index in range(app.childCount):
        window = app.getChildAtIndex(index)
        if window is not None and window.name == name and showing(window):
            return window
    return None


def erase_simulators(app, window, out):
    """Settings ▸ App Preview ▸ "Erase Simulator Data…": Return answers its question with Cancel,
    which erases nothing; its "Erase Simulator Data" closes the project's window, deletes the
    simulators and opens the window again, whose preview comes back on a new simulator showing
    the app. Answers the reopened window."""
    press_with_control(0x2C)  # comma: Settings
    settings = wait_for("Settings opening", lambda: window_named(app, "Settings"))
    click(wait_for("Settings' \"App Preview\" row", lambda: first_named(settings, "App Preview", "list item")))
    button = wait_for("\"Erase Simulator Data…\"",
                      lambda: next((b for b in named(settings, ERASE_BUTTON) if enabled(b)), None))

    def question():
        return next((b for b in named(app, ERASE_ANSWER, "push button") if enabled(b)), None)

    click(button)
    wait_for("the erase's question", question, 10)
    press_return()
    wait_for("Return answering the erase's question", lambda: question() is None, 10)
    if first_named(settings, ERASE_BUTTON) is None:
        raise Failure("Return erased the simulators: the question's default is not Cancel")
    say("Return answers the erase's question with Cancel")

    click(button)
    answer = wait_for("the erase's question", question, 10)
    picture(extents(settings), os.path.join(out, "erase-question.png"))
    click(answer)
    # The project's window closes while the erase runs ("Deleting…"), and opens again after it.
    wait_for("the project's window closing for the erase", lambda: gone(window), 30)
    wait_for("the erase ending", lambda: next((b for b in named(settings, ERASE_BUTTON) if enabled(b)), None), 120)
    # Settings names its pane "App Preview" too.
    window = wait_for("the project's window opening again",
                      lambda: next((w for w in windows_holding(app, "App Preview") if w.name != "Settings"), None), 30)
    preview_showing.pane = None
    try:
        wait_for("the reopened window's preview showing " + ", ".join(FOLLOW_UP_WORDS),
                 lambda: preview_showing(window, FOLLOW_UP_WORDS, os.path.join(out, "after-erase.png")), TURN_SECONDS, 1)
    except Failure as failure:
        raise Failure(f"{failure}; OCR read \"{preview_showing.last}\"")
    say("after \"Erase Simulator Data\" the reopened window's preview shows " + ", ".join(FOLLOW_UP_WORDS) + " again")
    # The reopened window is the one in front, over Settings, which stays open behind it.
    return window


def composer_button(message):
    """The composer's "Send"/"Stop" button beside its message field (the preview has a "Stop" of
    its own)."""
    holder = message.parent
    for _ in range(6):
        if holder is None:
            return None
        button = next((e for e in descendants(holder) if e.name in ("Send", "Stop") and e.getRoleName() == "push button"
                       and showing(e)), None)
        if button is not None:
            return button
        holder = holder.parent
    return None


def composer_text(message):
    text = message.queryText()
    return text.getText(0, text.characterCount)


def row_names(window):
    """The names of what the window shows, in the order of its accessibility tree."""
    return [e.name for e in descendants(window) if e.name and showing(e)]


def version_names(window):
    """The commits the open version history lists, newest first; none while it is closed."""
    versions = first_named(window, "Versions")
    if versions is None:
        return []
    return [e.name for e in descendants(versions) if e.getRoleName() == "list item" and e.name and showing(e)]


def stop_a_turn(window, out):
    """A turn sent and stopped with the composer's "Stop" while the model thinks: the transcript
    ends on "Interrupted" with nothing left at work, and the composer takes input again."""
    message = wait_for("the project's composer", lambda: next((m for m in named(window, "Message") if enabled(m)), None))
    click(message)
    type_text(STOPPED_PROMPT)
    press_return()
    # At work for certain: the model has said it takes its time, and thinks for over a minute after
    # the read that follows.
    button = wait_for("the composer's \"Stop\"", lambda: (lambda b: b if b is not None and b.name == "Stop" and enabled(b) else None)(
        composer_button(message)), STEP_SECONDS, 0.1)
    wait_for(f"the model saying \"{TAKING_TIME}\"", lambda: first_named(window, TAKING_TIME), TURN_SECONDS, 0.1)
    if button.name != "Stop" or not enabled(button):
        picture(extents(window), os.path.join(out, "stopped-turn.png"))
        raise Failure(f"the turn ended before Stop was pressed: the composer's button says {button.name!r}")
    picture(extents(window), os.path.join(out, "turn-at-work.png"))
    click(button)
    say(f"sent \"{STOPPED_PROMPT}\" and pressed Stop while the model took its time")

    def ends_interrupted():
        names = row_names(window)
        if "Interrupted" not in names or TAKING_TIME not in names:
            return None
        # The stopped turn's own line: after what the model said, and the last of its rows.
        last = len(names) - 1 - names[::-1].index("Interrupted")
        if last < names.index(TAKING_TIME):
            return None
        return names
    wait_for("the composer's \"Send\" again", lambda: composer_button(message) is not None and composer_button(message).name == "Send",
             60)
    try:
        wait_for("the transcript ending on \"Interrupted\"", ends_interrupted, STEP_SECONDS)
    except Failure as failure:
        picture(extents(window), os.path.join(out, "stopped-turn.png"))
        raise Failure(f"{failure}; the window shows {row_names(window)}")
    # Nothing of the stopped turn runs on a moment later either.
    time.sleep(1)
    picture(extents(window), os.path.join(out, "stopped-turn.png"))
    still = [line for line in RUNNING_LINES if first_named(window, line)]
    if still:
        raise Failure(f"after Stop the transcript still shows {still}")
    if not ends_interrupted():
        raise Failure(f"\"Interrupted\" went away again; the window shows {row_names(window)}")
    say("the stopped turn ends on \"Interrupted\", with nothing left at work")

    # The composer takes input again, and sends it once there is some.
    click(message)
    type_text(AFTER_STOP)
    wait_for("the composer taking the keys after Stop", lambda: AFTER_STOP in composer_text(message) and enabled(composer_button(message)),
             10)
    press_with_control(0x61)  # a
    press_key(0xFF08)  # BackSpace
    wait_for("the composer emptied again", lambda: composer_text(message).strip() == "", 10)
    say("the composer takes input again after Stop")



def dump(app, limit=300):
    """What the app shows, for the message of a step that did not happen."""
    lines = []
    for element in descendants(app):
        try:
            if element is app or not showing(element):
                continue
            lines.append(f"  {element.getRoleName()} {element.name!r}")
        except Exception:
            continue
        if len(lines) >= limit:
            lines.append("  …")
            break
    return "\n".join(lines)


def main(name="walk-main-job", walk=walk):
    """Runs a walk over the app of the command line's PID, with its pictures in OUT_DIR: 0 once
    it went through, 1 with the step that did not and what the app showed then."""
    pid, out = int(sys.argv[1]), sys.argv[2]
    os.makedirs(out, exist_ok=True)
    try:
        walk(pid, out)
    except Failure as failure:
        print(f"{name}: {failure}", file=sys.stderr)
        app = application(pid)
        if app is not None:
            print(f"{name}: what the app shows:\n" + dump(app), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
