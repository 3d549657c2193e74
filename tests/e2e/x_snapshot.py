"""Writes a PNG of the X screen of $DISPLAY, or of a part of it, and prints the
number of distinct colours of that part (0 for the whole screen) (a painted page has many, an empty
screen one).

    x_snapshot.py OUT.png [X Y WIDTH HEIGHT [ZOOM]]
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf  # noqa: E402


def main():
    out = sys.argv[1]
    root = Gdk.get_default_root_window()
    if len(sys.argv) >= 6:
        x, y, w, h = (int(v) for v in sys.argv[2:6])
        zoom = int(sys.argv[6]) if len(sys.argv) > 6 else 1
    else:
        x, y, w, h, zoom = 0, 0, root.get_width(), root.get_height(), 1
    picture = Gdk.pixbuf_get_from_window(root, x, y, w, h)
    colours = set()
    if len(sys.argv) >= 6:
        data, stride, channels = picture.get_pixels(), picture.get_rowstride(), picture.get_n_channels()
        colours = {bytes(data[r * stride + c * channels: r * stride + c * channels + 3])
                   for r in range(h) for c in range(w)}
    if zoom > 1:
        picture = picture.scale_simple(w * zoom, h * zoom, GdkPixbuf.InterpType.NEAREST)
    picture.savev(out, "png", [], [])
    print(len(colours))


if __name__ == "__main__":
    main()
