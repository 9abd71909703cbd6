#!/usr/bin/python3
"""The program as a screen reader sees it, through AT-SPI (pyatspi).

  a11y_walk.py walk TITLE [--hidden-header TEXT]...
      Walks the program's window named TITLE: prints each control with its role and name, and exits 1 when a control
      has no name (nor a label naming it) or a table shows a column whose header is one of the given texts, or a cell
      the user cannot see beside cells of its row that they can.
  a11y_walk.py focused
      Prints the role and name of the program's control that has the keyboard focus.
  a11y_walk.py listen FILE
      Until ended, appends a line to FILE for each alert of the program that comes up: "alert NAME | DESCRIPTION".
"""
import sys
import time

import pyatspi

PROGRAM = "MyHoravel"
# Roles a user acts on or reads as a control: each needs a name a screen reader can say.
NEEDS_NAME = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_LIST, pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_MENU, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_TOOL_BAR, pyatspi.ROLE_STATUS_BAR, pyatspi.ROLE_DATE_EDITOR, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_DOCUMENT_TEXT, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_COLUMN_HEADER, pyatspi.ROLE_TABLE_COLUMN_HEADER,
}
# Shown as a control in the report, with no name needed: what a user reads.
READ = {pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC}


def program(deadline=20.0):
    end = time.time() + deadline
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == PROGRAM:
                return app
        time.sleep(0.2)
    sys.exit("the program is not on the accessibility bus")


def window(title, deadline=20.0):
    end = time.time() + deadline
    while time.time() < end:
        app = program()
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                return w
        time.sleep(0.2)
    sys.exit(f"no window named {title!r} is showing")


def labelled_name(acc):
    """The text of the labels that name the control (the labelled-by relation)."""
    texts = []
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if target is not None and target.name:
                    texts.append(target.name)
    return " ".join(texts)


def descendants(acc, depth=0):
    yield acc, depth
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from descendants(child, depth + 1)


def check_table(acc, hidden_headers, problems, where):
    try:
        table = acc.queryTable()
    except NotImplementedError:
        return
    for c in range(table.nColumns):
        header = table.getColumnDescription(c)
        if header in hidden_headers:
            problems.append(f"{where}: the hidden column {header!r} is exposed (column {c})")
    for r in range(table.nRows):
        cells = [table.getAccessibleAt(r, c) for c in range(table.nColumns)]
        showing = [cell is not None and cell.getState().contains(pyatspi.STATE_SHOWING) for cell in cells]
        if any(showing) and not all(showing):
            problems.append(f"{where}: row {r} holds cells the user cannot see: {[cell.name for cell in cells]}")


def walk(title, hidden_headers):
    top = window(title)
    problems = []
    print(f"window {top.getRoleName()} {top.name!r}")
    for acc, depth in descendants(top):
        if acc is top:
            continue
        role = acc.getRole()
        name = acc.name or ""
        label = labelled_name(acc)
        where = f"{acc.getRoleName()} in {title!r}"
        if role in (pyatspi.ROLE_TABLE_CELL,):
            continue  # the table's own check below reads its cells
        if role in NEEDS_NAME or role in READ:
            shown = name or (f"(labelled) {label}" if label else "")
            print("  " * depth + f"{acc.getRoleName()}: {shown!r}")
            if role in NEEDS_NAME and not name and not label:
                problems.append(f"{where} has no name (description {acc.description!r})")
        elif name and role == pyatspi.ROLE_FILLER:
            print("  " * depth + f"{acc.getRoleName()}: {name!r}")  # a group the program named, as the spin pair
        if role in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE):
            check_table(acc, hidden_headers, problems, where)
            table = acc.queryTable()
            headers = [table.getColumnDescription(c) for c in range(table.nColumns)]
            print("  " * depth + f"  columns: {headers}")
    for p in problems:
        print("PROBLEM: " + p)
    return 1 if problems else 0


def focused():
    app = program()
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is None:
            continue
        for acc, _ in descendants(w):
            if acc.getState().contains(pyatspi.STATE_FOCUSED) and acc.getRole() != pyatspi.ROLE_TABLE_CELL:
                print(f"{acc.getRoleName()}: {acc.name or labelled_name(acc)}")
                return 0
    return 1


def listen(path):
    out = open(path, "a", buffering=1)

    def showing(event):
        source = event.source
        try:
            if event.detail1 == 1 and source.getRole() == pyatspi.ROLE_ALERT:
                app = source.getApplication()
                if app is not None and app.name == PROGRAM:
                    out.write(f"alert {source.name} | {source.description}\n")
        except Exception as error:  # an object gone meanwhile
            out.write(f"error {error}\n")

    pyatspi.Registry.registerEventListener(showing, "object:state-changed:showing")
    out.write("listening\n")
    pyatspi.Registry.start()


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "walk":
        hidden = [sys.argv[i + 1] for i in range(3, len(sys.argv) - 1) if sys.argv[i] == "--hidden-header"]
        return walk(sys.argv[2], hidden)
    if len(sys.argv) == 2 and sys.argv[1] == "focused":
        return focused()
    if len(sys.argv) == 3 and sys.argv[1] == "listen":
        return listen(sys.argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
