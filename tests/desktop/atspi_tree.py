#!/usr/bin/python3
# Prints the AT-SPI tree of the application with the given process id as JSON lines, one object a
# node, as a screen reader reads it from the accessibility bus.
import json
import sys

import pyatspi


def node(accessible, depth):
    states = sorted(pyatspi.stateToString(s) for s in accessible.getState().getStates())
    entry = {"depth": depth, "role": accessible.getRoleName(), "name": accessible.name or "",
             "description": accessible.description or "", "states": states}
    try:
        entry["value"] = accessible.queryValue().currentValue
    except NotImplementedError:
        pass
    print(json.dumps(entry, ensure_ascii=False))
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            node(child, depth + 1)


def main():
    pid = int(sys.argv[1])
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            node(app, 0)
            return 0
    print(f"no application of process {pid} on the accessibility bus", file=sys.stderr)
    return 1


sys.exit(main())
