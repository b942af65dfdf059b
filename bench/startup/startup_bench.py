#!/usr/bin/env python3
"""Start-up, memory and CPU figures of driver-orvik on a virtual display with a virtual mouse.

For each start: the time until the home screen has drawn its first card (the program logs
"first card drawn after N ms", counted from the kernel's start of the process; the time this
script saw that line is given too), the total PSS of the program and its QtWebEngineProcess
children 10 s after the start, and the CPU share (percent of one core) of the whole process tree
over 10 s with the background running and over 10 s with the window hidden (SIGUSR1 hides it:
a virtual display has no tray to close it to).

    bench/startup/startup_bench.py [--build build/default] [--runs 5]

Without $DISPLAY the script runs itself again under xvfb-run. Python 3 standard library only.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
FIRST_CARD = re.compile(r"first card drawn after (\d+) ms")


def children_of():
    """ppid -> [pid] for every process visible now."""
    tree = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rindex(")") + 2:].split()
        tree.setdefault(int(fields[1]), []).append(int(name))
    return tree


def process_tree(root):
    tree = children_of()
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(tree.get(pid, []))
    return out


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return 0
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def tree_ticks(root):
    return {pid: cpu_ticks(pid) for pid in process_tree(root)}


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_share(root, seconds):
    """Percent of one core used by the tree over the interval (processes alive at either end)."""
    before = tree_ticks(root)
    t0 = time.monotonic()
    time.sleep(seconds)
    after = tree_ticks(root)
    elapsed = time.monotonic() - t0
    used = sum(after.get(p, 0) - before.get(p, 0) for p in after if p in before)
    used += sum(after[p] for p in after if p not in before)
    return 100.0 * used / CLK_TCK / elapsed


def one_start(program, env, log_path):
    lines = []
    seen = {}
    start = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, errors="replace")

    def read():
        for line in proc.stderr:
            lines.append(line)
            m = FIRST_CARD.search(line)
            if m and "card" not in seen:
                seen["card"] = int(m.group(1))
                seen["seen"] = (time.monotonic() - start) * 1000

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        time.sleep(max(0.0, 10 - (time.monotonic() - start)))
        pids = process_tree(proc.pid)
        pss = sum(pss_kb(p) for p in pids) / 1024
        running = cpu_share(proc.pid, 10)
        proc.send_signal(signal.SIGUSR1)
        time.sleep(2)  # let the last frames and the page's visibility change go through
        hidden = cpu_share(proc.pid, 10)
        alive = proc.poll() is None
    finally:
        tree = process_tree(proc.pid)
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        for pid in tree[1:]:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        reader.join(5)
        with open(log_path, "a") as f:
            f.writelines(lines)
    return {
        "card_ms": seen.get("card"),
        "seen_ms": seen.get("seen"),
        "pss_mb": pss,
        "processes": len(pids),
        "cpu_running": running,
        "cpu_hidden": hidden,
        "alive": alive,
        "log": lines,
    }


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    return f"median {statistics.median(values):7.1f}   min {min(values):7.1f}   max {max(values):7.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/default", help="build folder (default build/default)")
    parser.add_argument("--runs", type=int, default=5, help="number of starts (at least 5)")
    args = parser.parse_args()
    if args.runs < 5:
        parser.error("--runs must be at least 5")

    if not os.environ.get("DISPLAY") and not os.environ.get("ORVIK_BENCH_UNDER_XVFB"):
        if not shutil.which("xvfb-run"):
            sys.exit("no display and no xvfb-run")
        env = dict(os.environ, ORVIK_BENCH_UNDER_XVFB="1")
        env.pop("WAYLAND_DISPLAY", None)
        os.execvpe("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", sys.executable,
                                os.path.abspath(__file__)] + sys.argv[1:], env)

    program = os.path.join(args.build, "src/host/driver-orvik")
    mouse = os.path.join(args.build, "tools/virtual_mouse/orvik-virtual-mouse")
    for path in (program, mouse):
        if not os.access(path, os.X_OK):
            sys.exit(f"missing {path}: build first")

    root = tempfile.mkdtemp(prefix="orvik-bench-")
    runtime = os.path.join(root, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_CONFIG_HOME=os.path.join(root, "config"))
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    log_path = os.path.join(root, "driver-orvik.log")

    # stdin stays open (a pipe) so the mouse keeps running until we end it.
    vmouse = subprocess.Popen([mouse], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    print(vmouse.stdout.readline().strip())
    results = []
    try:
        for i in range(args.runs):
            r = one_start(program, env, log_path)
            results.append(r)
            print(f"start {i + 1}: first card {r['card_ms']} ms (seen after {r['seen_ms'] and round(r['seen_ms'])} ms), "
                  f"PSS {r['pss_mb']:.1f} MB in {r['processes']} processes, "
                  f"CPU running {r['cpu_running']:.1f} %, hidden {r['cpu_hidden']:.1f} %"
                  + ("" if r["alive"] else "  (program ended early)"), flush=True)
    finally:
        vmouse.terminate()
        vmouse.wait(10)

    backend = sorted({line.strip() for r in results for line in r["log"] if "render backend" in line})
    print()
    print(f"display {os.environ.get('DISPLAY')}; {args.runs} starts; log {log_path}")
    for line in backend:
        print(f"  {line}")
    print(f"first card drawn (ms, from process start): {summary([r['card_ms'] for r in results])}")
    print(f"first card line seen (ms, from spawn):      {summary([r['seen_ms'] for r in results])}")
    print(f"total PSS after 10 s (MB):                  {summary([r['pss_mb'] for r in results])}")
    print(f"CPU, background running (% of one core):    {summary([r['cpu_running'] for r in results])}")
    print(f"CPU, window hidden (% of one core):         {summary([r['cpu_hidden'] for r in results])}")


if __name__ == "__main__":
    main()
