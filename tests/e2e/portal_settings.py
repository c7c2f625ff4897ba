"""A python-dbusmock template standing in for the desktop portal's settings:
its appearance says dark (color-scheme 1), no high contrast."""
import dbus

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.Settings"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethod(MAIN_IFACE, "Read", "ss", "v",
                   'ret = dbus.UInt32(1 if args[1] == "color-scheme" else 0, variant_level=1)')
