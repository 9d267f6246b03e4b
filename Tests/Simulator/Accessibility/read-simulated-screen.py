#!/usr/bin/python3
"""Reads an embedded simulator view the way a Linux screen reader does, over AT-SPI.

Usage: read-simulated-screen.py PID VIEW_NAME INDEX

Finds the application of process PID on the accessibility bus, the element named VIEW_NAME in
it, lists that element's children (role and name) and hit-tests the middle of child INDEX by its
screen position. Prints one JSON object: {"children": [[role, name], ...], "hit": name}. Waits a
bounded time for the application to appear; exits 1 with a message when it does not.
"""

import json
import sys
import time

import pyatspi

DEADLINE_SECONDS = 30


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        try:
            if application is not None and application.get_process_id() == pid:
                return application
        except Exception:
            continue
    return None


def find_named(root, name, depth=0):
    if root is None or depth > 12:
        return None
    if root.name == name:
        return root
    for index in range(root.childCount):
        found = find_named(root.getChildAtIndex(index), name, depth + 1)
        if found is not None:
            return found
    return None


def main():
    pid, view_name, index = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    started = time.monotonic()
    view = None
    while view is None:
        application = find_application(pid)
        view = find_named(application, view_name) if application is not None else None
        if view is None or view.childCount <= index:
            view = None
            if time.monotonic() - started > DEADLINE_SECONDS:
                print(f"read-simulated-screen: no {view_name!r} with a child {index} in process {pid}", file=sys.stderr)
                return 1
            time.sleep(0.2)
    children = []
    for position in range(view.childCount):
        child = view.getChildAtIndex(position)
        children.append([child.getRoleName(), child.name])
    target = view.getChildAtIndex(index).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = target.x + target.width // 2, target.y + target.height // 2
    hit = view.queryComponent().getAccessibleAtPoint(x, y, pyatspi.DESKTOP_COORDS)
    print(json.dumps({"children": children, "hit": hit.name if hit is not None else None}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
