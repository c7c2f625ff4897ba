"""Reads an X window as the screen shows it: `origin` prints its screen
position and size (x y width height), `link` the screen position (x y) of
the middle of the link drawn in it (the pixels of GTK's link blue, found in
a capture of the window) and exits with 1 when it shows no link."""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402

display = GdkX11.X11Display.get_default()
window = GdkX11.X11Window.foreign_new_for_display(display, int(sys.argv[2], 0))
_, ox, oy = window.get_origin()
width, height = window.get_width(), window.get_height()
if sys.argv[1] == "origin":
    print(ox, oy, width, height)
    sys.exit(0)
shot = Gdk.pixbuf_get_from_window(window, 0, 0, width, height)
pixels, stride, channels = shot.get_pixels(), shot.get_rowstride(), shot.get_n_channels()
xs, ys = [], []
for y in range(height):
    row = y * stride
    for x in range(width):
        r, g, b = pixels[row + x * channels: row + x * channels + 3]
        # Link text is clearly blue; text, buttons and the background are grey.
        if b > 150 and b - r > 80 and b - g > 40:
            xs.append(x)
            ys.append(y)
if not xs:
    sys.exit(1)
print(ox + (min(xs) + max(xs)) // 2, oy + (min(ys) + max(ys)) // 2)
