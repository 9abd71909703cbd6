#!/usr/bin/python3
"""Finds a control of the program as a screen reader sees it (AT-SPI), waiting until it is there.

  a11y_find.py place TITLE NAME [ROLE]
      Prints "x y": the centre of the control named NAME (its own name, or the label tied to it), of the role named
      ROLE when given ("push button", "check box", "text", "table cell"...), in the program's showing window TITLE,
      counted from the window's top-left corner, once the control shows with a size.
  a11y_find.py state TITLE STATE [NAME [ROLE]]
      Waits until the window TITLE (or its control NAME) has the state STATE ("active", "checked", "focused"...).
  a11y_find.py names TITLE [ROLE]
      Prints the names of the window's showing controls (of the role ROLE when given), one a line.

All three wait up to A11Y_WAIT seconds (20 unless set) and exit 1 saying what was missing when it never came.
"""
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from a11y_walk import PROGRAM, descendants, labelled_name  # noqa: E402

WAIT = float(os.environ.get("A11Y_WAIT", "20"))
POLL = 0.1


def showing_windows(title):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.name != PROGRAM:
            continue
        # Names and states are read afresh at each look: the control may have changed since the last one.
        app.clearCache()
        for j in range(app.childCount):
            w = app.getChildAtIndex(j)
            if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                yield w


def control(top, name, role):
    for acc, _ in descendants(top):
        if acc is top:
            continue
        if role and acc.getRoleName() != role:
            continue
        if (acc.name or "") == name or labelled_name(acc) == name:
            if acc.getState().contains(pyatspi.STATE_SHOWING):
                return acc
    return None


def poll(look, missing):
    """Calls look() until it returns something other than None; exits 1 naming what was missing after WAIT."""
    end = time.time() + WAIT
    while True:
        try:
            found = look()
        except Exception:  # an object went away while it was read: look again
            found = None
        if found is not None:
            return found
        if time.time() >= end:
            sys.exit(f"a11y_find: {missing()} after {WAIT:g} s")
        time.sleep(POLL)


def place(title, name, role):
    def look():
        for w in showing_windows(title):
            acc = control(w, name, role)
            if acc is None:
                continue
            # Both rectangles come from the program: the difference holds even while the window manager still moves
            # the window and the program has not heard of it yet.
            outer = w.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if box.width > 0 and box.height > 0:
                return (box.x - outer.x + box.width // 2, box.y - outer.y + box.height // 2)
        return None

    what = f"{role or 'control'} {name!r}"
    x, y = poll(look, lambda: f"no {what} showing in the window {title!r}")
    print(x, y)
    return 0


def state(title, state_name, name, role):
    code = getattr(pyatspi, "STATE_" + state_name.upper().replace(" ", "_").replace("-", "_"), None)
    if code is None:
        sys.exit(f"a11y_find: no state called {state_name!r}")

    def look():
        for w in showing_windows(title):
            acc = w if name is None else control(w, name, role)
            if acc is not None and acc.getState().contains(code):
                return True
        return None

    what = f"the window {title!r}" if name is None else f"{role or 'control'} {name!r} in the window {title!r}"
    poll(look, lambda: f"{what} is not {state_name}")
    return 0


def names(title, role):
    def look():
        for w in showing_windows(title):
            return [acc.name for acc, _ in descendants(w) if acc is not w and (not role or acc.getRoleName() == role)
                    and acc.name and acc.getState().contains(pyatspi.STATE_SHOWING)]
        return None

    for name in poll(look, lambda: f"no window {title!r} showing"):
        print(name)
    return 0


def main():
    args = sys.argv[1:]
    if len(args) in (3, 4) and args[0] == "place":
        return place(args[1], args[2], args[3] if len(args) == 4 else None)
    if len(args) in (3, 4, 5) and args[0] == "state":
        return state(args[1], args[2], args[3] if len(args) >= 4 else None, args[4] if len(args) == 5 else None)
    if len(args) in (2, 3) and args[0] == "names":
        return names(args[1], args[2] if len(args) == 3 else None)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
