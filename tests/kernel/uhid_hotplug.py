#!/usr/bin/env python3
"""Smoke test of the test guest's HID path, run inside it as root:

    tests/kernel/guest.sh python3 tests/kernel/uhid_hotplug.py [MODE]

A device made through /dev/uhid must bring a hidraw node that libudev hears about once udev
has set it up (with MODE, octal, when given), that udevadm info knows, and that goes away with
the device. With MODE the node must also open, or refuse to open, for the nobody user.
"""
import ctypes
import os
import select
import stat
import struct
import subprocess
import sys

UHID_DESTROY = 1
UHID_CREATE2 = 11
BUS_USB = 0x03
VENDOR, PRODUCT = 0x1234, 0xABCD

# Vendor page, one collection with an 8-byte input and an 8-byte output report.
DESCRIPTOR = bytes([
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x08,
    0x09, 0x01, 0x81, 0x02,
    0x09, 0x01, 0x91, 0x02,
    0xC0,
])


def fail(message):
    print(f"uhid_hotplug: {message}", file=sys.stderr)
    sys.exit(1)


class Monitor:
    """libudev's monitor for hidraw: what an application sees when a device comes and goes."""

    def __init__(self):
        lib = ctypes.CDLL("libudev.so.1")
        for name in ("udev_new", "udev_monitor_new_from_netlink", "udev_monitor_receive_device"):
            getattr(lib, name).restype = ctypes.c_void_p
        lib.udev_monitor_new_from_netlink.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        lib.udev_monitor_filter_add_match_subsystem_devtype.argtypes = [
            ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
        for name in ("udev_monitor_enable_receiving", "udev_monitor_get_fd",
                     "udev_monitor_receive_device"):
            getattr(lib, name).argtypes = [ctypes.c_void_p]
        for name in ("udev_device_get_action", "udev_device_get_devnode"):
            getattr(lib, name).argtypes = [ctypes.c_void_p]
            getattr(lib, name).restype = ctypes.c_char_p
        lib.udev_device_unref.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.monitor = lib.udev_monitor_new_from_netlink(lib.udev_new(), b"udev")
        if not self.monitor:
            fail("no udev monitor")
        lib.udev_monitor_filter_add_match_subsystem_devtype(self.monitor, b"hidraw", None)
        if lib.udev_monitor_enable_receiving(self.monitor) < 0:
            fail("the udev monitor does not receive")
        self.fd = lib.udev_monitor_get_fd(self.monitor)

    def next(self, timeout=30):
        while True:
            if not select.select([self.fd], [], [], timeout)[0]:
                fail("no hidraw event from udev in time")
            device = self.lib.udev_monitor_receive_device(self.monitor)
            if device:
                action = self.lib.udev_device_get_action(device).decode()
                node = (self.lib.udev_device_get_devnode(device) or b"").decode()
                self.lib.udev_device_unref(device)
                return action, node


def nobody_opens(node):
    return subprocess.run(
        ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
         "python3", "-c", f"open({node!r}, 'rb')"],
        stderr=subprocess.DEVNULL).returncode == 0


def main():
    mode = int(sys.argv[1], 8) if len(sys.argv) > 1 else None
    monitor = Monitor()
    uhid = os.open("/dev/uhid", os.O_RDWR | os.O_CLOEXEC)
    create = struct.pack("<I128s64s64sHHIIII", UHID_CREATE2, b"Orvik guest smoke test",
                         b"guest/uhid", b"", len(DESCRIPTOR), BUS_USB, VENDOR, PRODUCT, 1, 0)
    os.write(uhid, create + DESCRIPTOR.ljust(4096, b"\0"))

    action, node = monitor.next()
    if action != "add" or not node.startswith("/dev/hidraw"):
        fail(f"expected a hidraw node added, got {action} {node}")
    info = subprocess.run(["udevadm", "info", node], capture_output=True, text=True, check=True)
    if "E: SUBSYSTEM=hidraw" not in info.stdout or f"{VENDOR:04X}:{PRODUCT:04X}" not in info.stdout:
        fail(f"udevadm info does not know {node}:\n{info.stdout}")
    node_mode = stat.S_IMODE(os.stat(node).st_mode)
    print(f"added {node} mode {node_mode:04o}")
    if mode is not None:
        if node_mode != mode:
            fail(f"{node} has mode {node_mode:04o}, expected {mode:04o}")
        if nobody_opens(node) != bool(mode & 0o004):
            fail(f"nobody's access to {node} does not follow its mode {node_mode:04o}")

    os.write(uhid, struct.pack("<I", UHID_DESTROY))
    action, removed = monitor.next()
    if action != "remove" or removed != node:
        fail(f"expected {node} removed, got {action} {removed}")
    if os.path.exists(node):
        fail(f"{node} is still there after its removal event")
    print(f"removed {node}")
    os.close(uhid)


main()
