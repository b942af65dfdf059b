#!/usr/bin/env python3
"""orvikctl over the kernel's hidraw node against the same over the virtual device's socket.

Runs inside the test guest, where /dev/uhid exists:

    tests/kernel/guest.sh bench/kernel/paths_bench.py [--build build/default] [--runs 15]

Two emulators run side by side, one offered through uhid and one on its socket; each command is
timed from spawn to exit, the two paths interleaved (socket, kernel, socket, ...) after one
warm-up round that is not counted. Prints the medians, the ratio and the kernel path's extra
milliseconds per command.
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time


def start_mouse(build, env, uhid):
    args = [str(build / "tools/virtual_mouse/orvik-virtual-mouse")] + (["--uhid"] if uhid else [])
    mouse = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    mouse.stdout.readline()  # the announcement: the device is there
    return mouse


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--runs", type=int, default=15)
    opts = parser.parse_args()
    build = pathlib.Path(opts.build).resolve()
    if not os.path.exists("/dev/uhid"):
        sys.exit("paths_bench: no /dev/uhid; run it inside tests/kernel/guest.sh")
    ctl = str(build / "tools/orvikctl/orvikctl")

    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        bank = tmp / "bank.json"
        press = [{"id": "1", "type": 1, "webCode": "KeyA", "action": "keydown"},
                 {"id": "2", "type": 2, "action": "", "delay": 30},
                 {"id": "3", "type": 1, "webCode": "KeyA", "action": "keyup"}]
        library = [{"name": f"M{i}", "type": 0, "actions": press} for i in range(31)]
        library.append({"name": "Long", "type": 0, "actions": [press[i % 3] for i in range(100)]})
        bank.write_text(json.dumps(library))

        envs = {}
        for path in ("socket", "kernel"):
            folder = tmp / path
            (folder / "run").mkdir(parents=True, mode=0o700)
            (folder / "data").mkdir()
            envs[path] = dict(os.environ, XDG_RUNTIME_DIR=str(folder / "run"),
                              XDG_DATA_HOME=str(folder / "data"))
        mice = [start_mouse(build, envs["socket"], False), start_mouse(build, envs["kernel"], True)]
        extra = {"socket": ["--virtual-only"], "kernel": []}
        commands = {"info": ["info"], "macro upload (2,048 bytes)": ["macro", "write", str(bank)]}
        try:
            times = {(c, p): [] for c in commands for p in envs}
            for run in range(opts.runs + 1):
                for name, args in commands.items():
                    for path in ("socket", "kernel"):
                        began = time.perf_counter()
                        done = subprocess.run([ctl] + args + extra[path], env=envs[path],
                                              capture_output=True, text=True)
                        took = (time.perf_counter() - began) * 1000
                        if done.returncode != 0:
                            sys.exit(f"paths_bench: {path}, run {run}: orvikctl {' '.join(args)}: "
                                     f"{done.stderr.strip()}")
                        if run > 0:
                            times[(name, path)].append(took)
        finally:
            for mouse in mice:
                mouse.terminate()
                mouse.wait()

    print(f"orvikctl, spawn to exit, median of {opts.runs} (ms)")
    print(f"{'command':28} {'socket':>9} {'hidraw':>9} {'ratio':>7} {'extra':>8}")
    for name in commands:
        s = statistics.median(times[(name, "socket")])
        k = statistics.median(times[(name, "kernel")])
        print(f"{name:28} {s:9.1f} {k:9.1f} {k / s:7.2f} {k - s:+8.1f}")


if __name__ == "__main__":
    main()
