#!/usr/bin/python3
"""Drops files on an X window through the XDND protocol, the way a file manager does.

Usage: xdnd_drop.py [--title KESTRIN] [--timeout SECONDS] PATH...
Exits 0 when the target accepted the drop and said it finished; non-zero otherwise.
"""

import argparse
import select
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display as xdisplay, error as xerror
from Xlib.protocol import event as xevent

XDND_VERSION = 5


class DropFailed(Exception):
    pass


def window_title(disp, window):
    utf8 = disp.intern_atom("UTF8_STRING")
    for name, kind in (("_NET_WM_NAME", utf8), ("WM_NAME", Xatom.STRING)):
        try:
            prop = window.get_full_property(disp.intern_atom(name), kind)
        except xerror.XError:  # the window may vanish while we look
            continue
        if prop is not None:
            value = prop.value
            return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
    return None


def find_window(disp, root, title):
    """The first mapped window in the tree whose title is `title`, searched breadth first."""
    queue = [root]
    while queue:
        window = queue.pop(0)
        try:
            mapped = window.get_attributes().map_state == X.IsViewable
            if mapped and window_title(disp, window) == title:
                return window
            queue.extend(window.query_tree().children)
        except xerror.XError:  # gone while we looked
            continue
    return None


def uri_list(paths):
    return b"".join(b"file://" + urllib.parse.quote(p).encode("ascii") + b"\r\n" for p in paths)


class Source:
    """Our side of one drag: the window that owns the selection and gets the target's replies."""

    def __init__(self, disp, paths):
        self.disp = disp
        self.root = disp.screen().root
        self.window = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.data = uri_list(paths)
        self.atom = {name: disp.intern_atom(name) for name in (
            "XdndAware", "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop",
            "XdndFinished", "XdndLeave", "XdndActionCopy", "text/uri-list", "TARGETS")}
        self.window.set_selection_owner(self.atom["XdndSelection"], X.CurrentTime)
        if disp.get_selection_owner(self.atom["XdndSelection"]) != self.window:
            raise DropFailed("could not own XdndSelection")

    def send(self, target, kind, data):
        message = xevent.ClientMessage(window=target, client_type=self.atom[kind],
                                       data=(32, (data + [0] * 5)[:5]))
        target.send_event(message, event_mask=0)
        self.disp.flush()

    def answer_selection_request(self, request):
        prop = request.property if request.property != X.NONE else request.target
        if request.target == self.atom["text/uri-list"]:
            # One request may carry at most 256 KiB; a longer list is appended piece by piece
            # before the reply says it is there.
            piece = 128 * 1024
            for start in range(0, max(len(self.data), 1), piece):
                request.requestor.change_property(
                    prop, request.target, 8, self.data[start:start + piece],
                    X.PropModeReplace if start == 0 else X.PropModeAppend)
        elif request.target == self.atom["TARGETS"]:
            request.requestor.change_property(prop, Xatom.ATOM, 32, [self.atom["text/uri-list"]])
        else:
            prop = X.NONE
        notify = xevent.SelectionNotify(time=request.time, requestor=request.requestor,
                                        selection=request.selection, target=request.target,
                                        property=prop)
        request.requestor.send_event(notify, event_mask=0)
        self.disp.flush()

    def wait_for(self, kind, deadline):
        """Serves selection requests until the target's client message `kind` arrives."""
        while True:
            while self.disp.pending_events():
                ev = self.disp.next_event()
                if ev.type == X.SelectionRequest:
                    self.answer_selection_request(ev)
                elif ev.type == X.ClientMessage and ev.client_type == self.atom[kind]:
                    return ev.data[1]
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise DropFailed(f"no {kind} from the target in time")
            select.select([self.disp.fileno()], [], [], min(remaining, 0.1))

    def drop(self, target, timeout):
        deadline = time.monotonic() + timeout
        aware = target.get_full_property(self.atom["XdndAware"], Xatom.ATOM)
        if aware is None:
            raise DropFailed("target window is not XdndAware")
        version = min(XDND_VERSION, aware.value[0])
        geometry = target.get_geometry()
        origin = target.translate_coords(self.root, 0, 0)
        x = -origin.x + geometry.width // 2
        y = -origin.y + geometry.height // 2
        source = self.window.id
        self.send(target, "XdndEnter", [source, version << 24, self.atom["text/uri-list"]])
        self.send(target, "XdndPosition",
                  [source, 0, (x << 16) | y, X.CurrentTime, self.atom["XdndActionCopy"]])
        status = self.wait_for("XdndStatus", deadline)
        if not status[1] & 1:
            self.send(target, "XdndLeave", [source])
            raise DropFailed("target refused the drop")
        self.send(target, "XdndDrop", [source, 0, X.CurrentTime])
        finished = self.wait_for("XdndFinished", deadline)
        if version >= 5 and not finished[1] & 1:
            raise DropFailed("target did not accept the dropped data")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--title", default="KESTRIN")
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    disp = xdisplay.Display()
    try:
        deadline = time.monotonic() + args.timeout
        target = None
        while target is None:
            target = find_window(disp, disp.screen().root, args.title)
            if target is None:
                if time.monotonic() > deadline:
                    raise DropFailed(f"no window titled {args.title!r}")
                time.sleep(0.1)
        Source(disp, args.paths).drop(target, max(1.0, deadline - time.monotonic()))
    except DropFailed as failure:
        print(f"xdnd_drop: {failure}", file=sys.stderr)
        return 1
    finally:
        disp.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
