"""A small window that other windows can drag files from, as a file manager
offers them: a text/uri-list drag source holding the given paths. The
end-to-end tests start it on the program's display, press on it and move the
pointer (xdotool) onto the program's window, so the program receives a real
drop from another X client.

    drag_source.py X Y PATH...

Prints "ready X Y W H" (its place on the screen) once it is shown, and
"ended" or "failed REASON" when a drag is over; it then quits.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

WIDTH, HEIGHT = 180, 90


def say(text):
    print(text, flush=True)


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    uris = [Gio.File.new_for_path(path).get_uri() for path in sys.argv[3:]]

    window = Gtk.Window(title="Files to drag")
    window.set_decorated(False)
    window.set_keep_above(True)
    window.set_default_size(WIDTH, HEIGHT)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label=f"{len(uris)} item(s)"))
    window.add(box)

    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_uri_targets()
    box.connect("drag-data-get", lambda _w, _ctx, data, _info, _time: data.set_uris(uris))
    box.connect("drag-end", lambda *_: (say("ended"), GLib.idle_add(Gtk.main_quit)))
    box.connect("drag-failed", lambda _w, _ctx, result: say(f"failed {result.value_nick}") or False)

    def shown(*_):
        # The place the window manager gave it, which the pointer must press on.
        ox, oy = window.get_window().get_origin()[1:]
        say(f"ready {ox} {oy} {window.get_allocated_width()} {window.get_allocated_height()}")
        return False

    window.connect("map-event", lambda *_: GLib.timeout_add(100, shown))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
