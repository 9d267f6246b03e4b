#!/usr/bin/python3
"""Presses a button of a running program the way an assistive technology does, over AT-SPI.

Usage: press-button.py PID NAME

Finds the application of process PID on the accessibility bus and the showing push button named
NAME in it, and performs its default action. Waits a bounded time for both to appear; exits 1
with a message when they do not.
"""

import sys
import time

import pyatspi

DEADLINE_SECONDS = 30


def showing_button(pid, name):
    """The showing push button named NAME of process PID, from the whole desktop's tree."""

    def matches(element):
        try:
            return (element.name == name and element.getRoleName() == "push button"
                    and element.getState().contains(pyatspi.STATE_SHOWING)
                    and element.getApplication().get_process_id() == pid)
        except Exception:
            # An element may go away while it is read: the next look finds the new one.
            return False

    return pyatspi.findDescendant(pyatspi.Registry.getDesktop(0), matches)


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    deadline = time.monotonic() + DEADLINE_SECONDS
    while time.monotonic() < deadline:
        try:
            button = showing_button(pid, name)
        except Exception:
            button = None
        if button is not None:
            button.queryAction().doAction(0)
            print(f"pressed {name}", flush=True)
            return 0
        time.sleep(0.25)
    seen = []
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        seen = [desktop.getChildAtIndex(index).get_process_id() for index in range(desktop.childCount)]
    except Exception:
        pass
    print(f"press-button: no button {name!r} in process {pid} within {DEADLINE_SECONDS} seconds "
          f"(applications seen: {seen})", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
