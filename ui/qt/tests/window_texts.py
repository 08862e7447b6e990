#!/usr/bin/python3
# What the Qt window and its dialogs show, read through the accessibility
# bus (AT-SPI) as a screen reader reads it: Qt answers from the window's own
# thread, so what it says is what the window has done so far.
# usage: window_texts.py TITLE
# One line for each part of the visible window titled exactly TITLE (and one
# for the window itself): role|enabled|name, and |text after it for what holds
# typed text. Exits 1 when no such window is there. The lists of a file
# dialog are left out: they are long, and they are read elsewhere.
# Debian's python3-gi with gir1.2-atspi-2.0, hence Debian's own Python.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

SKIPPED = {"list", "tree", "table", "tree table"}


def role(node):
    # AT-SPI 2.56 (Debian 13) calls a push button "button", 2.46 (Debian 12)
    # "push button": one name for both.
    if node.get_role() == Atspi.Role.PUSH_BUTTON:
        return "push button"
    return node.get_role_name()


def line(node):
    states = node.get_state_set()
    enabled = "1" if states.contains(Atspi.StateType.ENABLED) else "0"
    text = ""
    if role(node) == "text":
        text = "|" + Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    return f"{role(node)}|{enabled}|{node.get_name()}{text}"


def parts(node, out):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None or role(child) in SKIPPED:
            continue
        out.append(line(child))
        parts(child, out)


def main():
    if len(sys.argv) != 2:
        print("usage: window_texts.py TITLE", file=sys.stderr)
        return 2
    title = sys.argv[1]
    # A machine under load may answer slowly; the caller polls again.
    Atspi.set_timeout(10000, 10000)
    desktop = Atspi.get_desktop(0)
    try:
        for a in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(a)
            if application is None:
                continue
            for w in range(application.get_child_count()):
                window = application.get_child_at_index(w)
                if (window is None or window.get_name() != title or
                        not window.get_state_set().contains(Atspi.StateType.SHOWING)):
                    continue
                out = [line(window)]
                parts(window, out)
                print("\n".join(out))
                return 0
    except GLib.Error as e:
        # A window that closed while it was read.
        print(f"window_texts.py: {e.message}", file=sys.stderr)
        return 1
    return 1


if __name__ == "__main__":
    sys.exit(main())
