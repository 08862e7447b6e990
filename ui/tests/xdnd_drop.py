#!/usr/bin/python3
# Drops files on an X window as a file manager does, by the XDND protocol
# (version 5): the pointer over the window's centre, then the drop.
# usage: xdnd_drop.py WINDOW FILE...
# WINDOW is an X window id (decimal or 0x...), that of a top-level window or
# of a window manager's frame around one. Exits 0 once the window has taken
# the drop, 1 with the reason when it refuses it or does not answer in time.
# Debian's python3-xlib, hence Debian's own Python.
import select
import sys
import time
import urllib.parse
from pathlib import Path

from Xlib import X, Xatom, display, error
from Xlib.protocol import event

VERSION = 5
TIMEOUT = 5.0  # seconds for each answer the target owes


def fail(message):
    print(f"xdnd_drop.py: {message}", file=sys.stderr)
    sys.exit(1)


def uri_list(files):
    # RFC 2483: one URI a line, CR LF after each; no host, as desktops send it.
    return b"".join(
        b"file://" + urllib.parse.quote(str(Path(f).resolve()), safe="/").encode("ascii") + b"\r\n"
        for f in files)


class Drag:
    def __init__(self, dpy, files):
        self.dpy = dpy
        self.atom = lambda name: dpy.intern_atom(name)
        self.data = uri_list(files)
        self.uri_type = self.atom("text/uri-list")
        root = dpy.screen().root
        self.root = root
        # Unmapped: it only owns the selection and receives the answers.
        self.source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                         window_class=X.InputOnly,
                                         event_mask=X.PropertyChangeMask)
        self.time = self.server_time()
        self.source.set_selection_owner(self.atom("XdndSelection"), self.time)
        if dpy.get_selection_owner(self.atom("XdndSelection")) != self.source:
            fail("could not own XdndSelection")
        self.target = None
        self.messages_to = None
        self.version = VERSION

    def server_time(self):
        # A real timestamp: that of a change to a property of our own window.
        prop = self.atom("XDND_DROP_TIME")
        self.source.change_property(prop, Xatom.STRING, 8, b"")
        self.dpy.flush()
        while True:
            e = self.dpy.next_event()
            if e.type == X.PropertyNotify and e.atom == prop:
                return e.time

    def find_target(self, window):
        # The top-level window carrying XdndAware, which a window manager's
        # frame holds somewhere below it.
        aware = self.atom("XdndAware")
        pending = [window]
        while pending:
            w = pending.pop(0)
            prop = w.get_full_property(aware, Xatom.ATOM)
            if prop is not None and len(prop.value):
                self.target = w
                self.version = min(VERSION, prop.value[0])
                break
            pending.extend(w.query_tree().children)
        if self.target is None:
            fail(f"no window with XdndAware at or below 0x{window.id:x}")
        if self.version < 2:
            fail(f"the target speaks XDND version {self.version}, too old")
        proxy = self.target.get_full_property(self.atom("XdndProxy"), Xatom.WINDOW)
        self.messages_to = (self.dpy.create_resource_object("window", proxy.value[0])
                            if proxy is not None and len(proxy.value) else self.target)

    def send(self, name, data):
        message = event.ClientMessage(window=self.target, client_type=self.atom(name),
                                      data=(32, (data + [0] * 5)[:5]))
        self.messages_to.send_event(message, event_mask=0)
        self.dpy.flush()

    def answer_request(self, e):
        # The target asks for the data: the URIs, or which types there are.
        prop = e.property or e.target
        targets = self.atom("TARGETS")
        if e.selection != self.atom("XdndSelection"):
            prop = X.NONE
        elif e.target == self.uri_type:
            e.requestor.change_property(prop, self.uri_type, 8, self.data)
        elif e.target == targets:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [targets, self.uri_type])
        else:
            prop = X.NONE
        notify = event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                       target=e.target, property=prop)
        e.requestor.send_event(notify, event_mask=0)
        self.dpy.flush()

    def wait_for(self, name, what):
        # Answers the target's requests for the data while waiting for its message.
        wanted = self.atom(name)
        deadline = time.monotonic() + TIMEOUT
        while True:
            while self.dpy.pending_events():
                e = self.dpy.next_event()
                if e.type == X.SelectionRequest:
                    self.answer_request(e)
                elif e.type == X.SelectionClear:
                    fail("another client took XdndSelection")
                elif e.type == X.ClientMessage and e.client_type == wanted:
                    return e.data[1]
            left = deadline - time.monotonic()
            if left <= 0:
                fail(f"no {name} from the window within {TIMEOUT:g} s ({what})")
            select.select([self.dpy], [], [], min(left, 0.05))

    def drop(self, window):
        self.find_target(window)
        source = self.source.id
        self.send("XdndEnter", [source, self.version << 24, self.uri_type])
        geometry = self.target.get_geometry()
        # python-xlib translates from the argument window into its own.
        centre = self.root.translate_coords(self.target, geometry.width // 2, geometry.height // 2)
        where = (centre.x << 16) | centre.y
        self.send("XdndPosition", [source, 0, where, self.time, self.atom("XdndActionCopy")])
        status = self.wait_for("XdndStatus", "after XdndPosition")
        if not status[1] & 1:
            self.send("XdndLeave", [source, 0])
            fail("the window refused the drop")
        self.send("XdndDrop", [source, 0, self.time])
        finished = self.wait_for("XdndFinished", "after XdndDrop")
        if self.version >= 5 and not finished[1] & 1:
            fail("the window did not take the dropped files")


def main():
    if len(sys.argv) < 3:
        print("usage: xdnd_drop.py WINDOW FILE...", file=sys.stderr)
        return 2
    try:
        dpy = display.Display()
        window = dpy.create_resource_object("window", int(sys.argv[1], 0))
        Drag(dpy, sys.argv[2:]).drop(window)
    except error.DisplayError as e:
        fail(f"no X display: {e}")
    except error.XError as e:
        fail(f"X error: {e}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
