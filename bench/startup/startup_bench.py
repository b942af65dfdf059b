#!/usr/bin/env python3
"""Start-up time, memory and idle CPU of driver-orvik, side by side with Piper when it is installed.

    bench/startup/startup_bench.py [--build build/default] [--against OTHER_BUILD] [--runs 7]
                                   [--variant LABEL NAME=VALUE...] [--bare] [--no-peer]
                                   [--timeline] [--seconds 10]

Every start gets its own virtual display (Xvfb), a fresh home and runtime folder, and the same
private session bus. The programs start interleaved (A, B, A, B, ...) after one warm-up round that
is not counted, so a load that comes and goes on the machine hits all of them alike; the figures
are medians. Per start:

  window mapped   spawn -> the first MapNotify of a top-level window, as the X server reports it
                  (an X client selects SubstructureNotify on the root window; no polling)
  first card      spawn -> the program's "first card drawn" log line (driver-orvik only; the page
                  reports it after the frame that shows the card), stamped by Qt's log pattern
  PSS             total PSS of the process tree, 3 s after the window is mapped (and the card drawn)
  CPU shown       share of one core used by the tree over --seconds with the window shown, from
                  3 s after the window is mapped (and the card drawn)
  CPU settled     the same from 10 s after it, by when the home screen should stand still
  CPU hidden      the same after hiding the window (SIGUSR1 for driver-orvik, which has no tray
                  here; an X UnmapWindow for Piper) and letting it settle for 2 s

--against BUILD adds a second build of driver-orvik (for example the main a change starts from)
to the same interleaved run; --variant runs --build once more with extra environment variables (an
engine flag or allocator setting tried without a rebuild). --timeline switches on the program's start-up marks and prints when
each stage is reached; it changes the figures a little, so compare figures from runs without it.

The peer is Piper (GTK) with ratbagd; the script installs nothing. They come from Debian with
    apt-get install piper ratbagd gir1.2-gtk-3.0
Without them the peer's rows are skipped. ratbagd runs on a private system bus (a dbus-daemon
with its own configuration file), started once for the whole run, as a system service would be.

Python 3 standard library only; needs Xvfb and dbus-daemon.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
SCREEN = "1920x1080x24"
SETTLE_S = 3.0
SETTLED_S = 10.0
HIDE_SETTLE_S = 2.0
START_TIMEOUT_S = 30.0
# Qt's "boot" time is CLOCK_MONOTONIC in seconds, the clock of time.monotonic().
LOG_PATTERN = "%{time boot} %{category}: %{message}"
STAMPED = re.compile(r"^\s*(\d+\.\d{3}) (\S+): (.*)$")
FIRST_CARD = re.compile(r"first card drawn after (-?\d+) ms")
PAGE_MARK = re.compile(r"orvik-trace (\S+) (\d+(?:\.\d+)?)")
TIMELINE_RULES = "orvik.startup.debug=true;orvik.ui.debug=true;js.info=true"


# --- processes --------------------------------------------------------------------------------

def read_stat(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    return text[text.rindex(")") + 2:].split()


def process_tree(root):
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            fields = read_stat(name)
            if fields:
                children.setdefault(int(fields[1]), []).append(int(name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def cpu_ticks(pid):
    fields = read_stat(pid)
    return int(fields[11]) + int(fields[12]) if fields else 0  # utime, stime


def rollup_kb(pid, fields):
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.split(":")[0] in fields:
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def pss_kb(pid):
    return rollup_kb(pid, ("Pss",))


def anon_pss_kb(pid):
    """PSS without file pages. Library pages are shared with whatever else maps them (another
    program on the web engine halves them), so total PSS moves with the machine; anonymous and
    shared-memory pages are shared only within the tree."""
    return rollup_kb(pid, ("Pss_Anon", "Pss_Shmem"))


def parent_is_zygote(pid):
    fields = read_stat(pid)
    try:
        with open(f"/proc/{fields[1]}/cmdline", "rb") as f:
            return b"--type=zygote" in f.read()
    except (OSError, TypeError):
        return False


def process_kind(pid):
    """A short name: the program, or the web engine process type."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().replace(b"\0", b" ").split()  # the engine rewrites its own as one string
    except OSError:
        return "?"
    for a in args:
        if a.startswith(b"--type="):
            kind = a[7:].decode(errors="replace")
            if kind == "zygote" and b"--no-zygote-sandbox" in args:
                kind = "zygote-unsandboxed"
            elif kind == "zygote" and parent_is_zygote(pid):
                # A renderer keeps the zygote's command line when it cannot rewrite its title
                # (glibc moves the environment away from it when GLIBC_TUNABLES is set).
                kind = "renderer"
            if kind == "utility":
                for b in args:
                    if b.startswith(b"--utility-sub-type="):
                        kind = "utility:" + b.split(b".")[-1].decode(errors="replace")
            return kind
    return os.path.basename(args[0].decode(errors="replace")) if args else "?"


def tree_ticks(pids):
    return {p: cpu_ticks(p) for p in pids}


def share_between(before, after, elapsed, by_kind=None):
    """Percent of one core used between two tree_ticks samples; with by_kind (a dict), also each
    process kind's share."""
    scale = 100.0 / CLK_TCK / elapsed
    if by_kind is not None:
        for p, t in after.items():
            k = process_kind(p)
            by_kind[k] = by_kind.get(k, 0) + (t - before.get(p, 0)) * scale
    return scale * sum(t - before.get(p, 0) for p, t in after.items())


def cpu_share(pids_of, seconds, by_kind=None):
    """Percent of one core used by the processes pids_of() returns, over the interval; with
    by_kind (a dict), also each process kind's share."""
    before = {p: cpu_ticks(p) for p in pids_of()}
    t0 = time.monotonic()
    time.sleep(seconds)
    after = {p: cpu_ticks(p) for p in pids_of()}
    return share_between(before, after, time.monotonic() - t0, by_kind)


def end_tree(proc, timeout=10):
    tree = process_tree(proc.pid)
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    for pid in tree[1:]:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


# --- X server ---------------------------------------------------------------------------------


def recv_exactly(sock, n):
    """n bytes from the socket, or EOFError when it closes first."""
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data

class XWatch:
    """A minimal X11 client on a local display: reports MapNotify of the root's children."""

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY = 1 << 19
    CW_EVENT_MASK = 1 << 11

    def __init__(self, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(f"/tmp/.X11-unix/X{display}")
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))  # little-endian, no auth
        head = self._read(8)
        if head[0] != 1:
            raise RuntimeError(f"X server refused the connection on :{display}")
        body = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        vendor_len, = struct.unpack_from("<H", body, 16)
        formats = body[21]
        screens_at = 32 + (vendor_len + 3) // 4 * 4 + 8 * formats
        self.root, = struct.unpack_from("<I", body, screens_at)
        self.mapped = None  # (monotonic time, window) of the first top-level map
        self.event = threading.Event()
        self.sock.sendall(struct.pack("<BxHIII", 2, 4, self.root, self.CW_EVENT_MASK, self.SUBSTRUCTURE_NOTIFY))
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _read(self, n):
        return recv_exactly(self.sock, n)

    def _run(self):
        try:
            while True:
                ev = self._read(32)
                now = time.monotonic()
                if ev[0] & 0x7F == self.MAP_NOTIFY and self.mapped is None:
                    window, = struct.unpack_from("<I", ev, 8)
                    if not ev[12]:  # override-redirect windows are menus and tooltips
                        self.mapped = (now, window)
                        self.event.set()
        except (EOFError, OSError):
            self.event.set()

    def unmap(self, window):
        self.sock.sendall(struct.pack("<BxHI", 10, 2, window))

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class VirtualDisplay:
    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", SCREEN, "-nolisten", "tcp",
                                      "-noreset"], pass_fds=(w,), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            text = f.readline().strip()  # written once the server accepts clients
        if not text:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.number = int(text)
        self.name = f":{self.number}"
        self.watch = XWatch(self.number)

    def close(self):
        self.watch.close()
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


# --- buses and the peer's daemon ---------------------------------------------------------------

SYSTEM_BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


def start_bus(args, env=None):
    proc = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address"] + args, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = proc.stdout.readline().strip()
    if not address:
        proc.kill()
        raise RuntimeError("dbus-daemon did not start")
    return proc, address


def find_peer():
    piper = shutil.which("piper")
    ratbagd = shutil.which("ratbagd") or next(
        (p for p in ("/usr/sbin/ratbagd", "/usr/libexec/ratbagd") if os.access(p, os.X_OK)), None)
    return (piper, ratbagd) if piper and ratbagd else None


class PeerDaemon:
    """ratbagd on a private system bus, for the whole run."""

    def __init__(self, ratbagd, root):
        conf = os.path.join(root, "system-bus.conf")
        with open(conf, "w") as f:
            f.write(SYSTEM_BUS_CONF.format(path=os.path.join(root, "system_bus_socket")))
        self.bus, self.address = start_bus([f"--config-file={conf}"])
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.proc = subprocess.Popen([ratbagd], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not self._owned():
            time.sleep(0.05)

    def _owned(self):
        out = subprocess.run(["dbus-send", "--bus=" + self.address, "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                              "string:org.freedesktop.ratbag1"], capture_output=True, text=True)
        return "boolean true" in out.stdout

    def close(self):
        for p in (self.proc, self.bus):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


# --- one start ---------------------------------------------------------------------------------

class Subject:
    def __init__(self, label, kind, program, mouse=None, env=None):
        self.label, self.kind, self.program, self.mouse = label, kind, program, mouse
        self.env = env or {}
        self.results = []


def fresh_env(base, root, display):
    home = tempfile.mkdtemp(prefix="start-", dir=root)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(base, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), DISPLAY=display)
    return env


def one_start(subject, base_env, root, seconds, timeline):
    display = VirtualDisplay()
    env = fresh_env(base_env, root, display.name)
    env.update(subject.env)
    mouse = None
    lines = []
    seen = {}
    result = {"ok": False}
    try:
        if subject.kind == "orvik":
            env["QT_MESSAGE_PATTERN"] = LOG_PATTERN
            if timeline:
                env["QT_LOGGING_RULES"] = TIMELINE_RULES
            # stdin stays open (a pipe) so the mouse keeps running until we end it.
            mouse = subprocess.Popen([subject.mouse], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
            mouse.stdout.readline()
        wall_offset = time.time() - time.monotonic()
        t0 = time.monotonic()
        proc = subprocess.Popen([subject.program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, errors="replace")
        card = threading.Event()

        def read():
            for line in proc.stderr:
                now = time.monotonic()
                lines.append((now, line.rstrip("\n")))
                m = FIRST_CARD.search(line)
                if m and "card" not in seen:
                    s = STAMPED.match(line)
                    seen["card"] = float(s.group(1)) if s else now
                    seen["card_self_ms"] = int(m.group(1))
                    card.set()
            card.set()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            deadline = t0 + START_TIMEOUT_S
            display.watch.event.wait(max(0.0, deadline - time.monotonic()))
            if subject.kind == "orvik":
                card.wait(max(0.0, deadline - time.monotonic()))
            if display.watch.mapped is None or proc.poll() is not None:
                result["error"] = "no window" if proc.poll() is None else f"ended with {proc.returncode}"
                return result
            mapped_at, window = display.watch.mapped
            ready = max(mapped_at, seen.get("card", mapped_at))
            time.sleep(max(0.0, ready + SETTLE_S - time.monotonic()))
            pids = process_tree(proc.pid)
            parts = {}
            for p in pids:
                k = process_kind(p)
                parts[k] = parts.get(k, 0) + pss_kb(p) / 1024
            pss = sum(parts.values())
            anon = sum(anon_pss_kb(p) for p in pids) / 1024
            xcpu_before = cpu_ticks(display.proc.pid)
            x_t0 = time.monotonic()
            # Both windows from one series of samples: [SETTLE_S, +seconds] and [SETTLED_S, +seconds].
            samples = {}
            for at in sorted({SETTLE_S, SETTLE_S + seconds, SETTLED_S, SETTLED_S + seconds}):
                time.sleep(max(0.0, ready + at - time.monotonic()))
                samples[at] = (time.monotonic(), tree_ticks(process_tree(proc.pid)))
                if at == SETTLE_S + seconds:
                    xcpu = 100.0 * (cpu_ticks(display.proc.pid) - xcpu_before) / CLK_TCK / (time.monotonic() - x_t0)
            cpu_parts = {}
            (t_a, a), (t_b, b) = samples[SETTLE_S], samples[SETTLE_S + seconds]
            shown = share_between(a, b, t_b - t_a, cpu_parts)
            (t_a, a), (t_b, b) = samples[SETTLED_S], samples[SETTLED_S + seconds]
            settled = share_between(a, b, t_b - t_a)
            if subject.kind == "orvik":
                proc.send_signal(signal.SIGUSR1)
            else:
                display.watch.unmap(window)
            time.sleep(HIDE_SETTLE_S)
            hidden = cpu_share(lambda: process_tree(proc.pid), seconds)
            pss_hidden = sum(pss_kb(p) for p in process_tree(proc.pid)) / 1024
            result.update(ok=proc.poll() is None, mapped_ms=(mapped_at - t0) * 1000,
                          card_ms=(seen["card"] - t0) * 1000 if "card" in seen else None,
                          card_self_ms=seen.get("card_self_ms"), pss_mb=pss, parts=parts, cpu_parts=cpu_parts,
                          processes=len(pids), pss_hidden_mb=pss_hidden, anon_pss_mb=anon,
                          cpu_shown=shown, cpu_settled=settled, cpu_hidden=hidden, xserver_cpu=xcpu)
            if not result["ok"]:
                result["error"] = "ended while measured"
            if timeline:
                result["marks"] = timeline_marks(lines, t0, wall_offset)
            return result
        finally:
            end_tree(proc)
            reader.join(5)
            result["log"] = [text for _, text in lines]
    finally:
        if mouse:
            mouse.terminate()
            mouse.wait(10)
        display.close()


def timeline_marks(lines, t0, wall_offset):
    """The start-up marks as (ms after spawn, name), first occurrence of each."""
    marks = {}

    def add(name, t):
        if name not in marks:
            marks[name] = (t - t0) * 1000

    for seen_at, text in lines:
        s = STAMPED.match(text)
        if not s:
            continue
        stamp, category, message = float(s.group(1)), s.group(2), s.group(3)
        page = PAGE_MARK.search(message)
        if page:
            add("page: " + page.group(1), float(page.group(2)) / 1000 - wall_offset)
        elif category == "orvik.startup":
            add(message, stamp)
        elif category == "orvik.ui" and message.startswith("devices"):
            add("devices listed", stamp)
        elif category == "orvik.transport" and "connected" in message:
            add("virtual device connected", stamp)
        elif FIRST_CARD.search(message):
            add("first card drawn (host)", stamp)
    return marks


# --- report ------------------------------------------------------------------------------------

def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def cell(values, fmt):
    values = [v for v in values if v is not None]
    if not values:
        return "—"
    m = statistics.median(values)
    return f"{fmt.format(m)} ({fmt.format(min(values))}–{fmt.format(max(values))})"


def ratio(a, b):
    if a is None or b is None or b <= 0:
        return "—"
    return f"{a / b:.2f}"


ROWS = [
    ("spawn → window mapped (ms)", "mapped_ms", "{:.0f}"),
    ("spawn → first card drawn (ms)", "card_ms", "{:.0f}"),
    ("  same, the program's own figure (ms)", "card_self_ms", "{:.0f}"),
    ("total PSS of the process tree (MB)", "pss_mb", "{:.1f}"),
    ("  same, after hiding the window (MB)", "pss_hidden_mb", "{:.1f}"),
    ("  same, without file pages (MB)", "anon_pss_mb", "{:.1f}"),
    ("processes in the tree", "processes", "{:.0f}"),
    ("CPU, window shown, {shown} s (% of a core)", "cpu_shown", "{:.1f}"),
    ("CPU, window shown, {settled} s (% of a core)", "cpu_settled", "{:.1f}"),
    ("CPU, window hidden (% of a core)", "cpu_hidden", "{:.1f}"),
    ("  X server CPU while shown (% of a core)", "xserver_cpu", "{:.1f}"),
]


def report(subjects, runs, loads, seconds, timeline):
    spans = {"shown": f"{SETTLE_S:g}–{SETTLE_S + seconds:g}", "settled": f"{SETTLED_S:g}–{SETTLED_S + seconds:g}"}
    rows = [(title.format(**spans), key, fmt) for title, key, fmt in ROWS]
    print()
    print(f"{runs} counted starts each, interleaved after one warm-up round; medians (min–max); "
          f"CPU over {seconds:g} s; PSS {SETTLE_S:g} s after the window (and card).")
    print(f"load average (1 min) at start {loads[0]:.1f}, at end {loads[1]:.1f} on {os.cpu_count()} cores: "
          "the machine may be shared, so compare within this run only.")
    if timeline:
        print("start-up marks were on (--timeline): figures run a little slower than without.")
    width = max(len(r[0]) for r in rows) + 2
    colw = 26
    print()
    print("".ljust(width) + "".join(s.label.ljust(colw) for s in subjects))
    for title, key, fmt in rows:
        cells = [cell([r.get(key) for r in s.results if r.get("ok")], fmt) for s in subjects]
        if all(c == "—" for c in cells):
            continue
        print(title.ljust(width) + "".join(c.ljust(colw) for c in cells))

    ours = subjects[0]
    m = {s.label: {k: med([r.get(k) for r in s.results if r.get("ok")]) for _, k, _ in ROWS} for s in subjects}
    print()
    peer = next((s for s in subjects if s.kind == "piper"), None)
    if peer:
        p, o = m[peer.label], m[ours.label]
        print(f"ratios, {ours.label} / {peer.label}:")
        print(f"  first card drawn / peer's window mapped   {ratio(o['card_ms'], p['mapped_ms'])}   (goal ≤ 0.8)")
        print(f"  window mapped / peer's window mapped      {ratio(o['mapped_ms'], p['mapped_ms'])}")
        print(f"  total PSS / peer's total PSS              {ratio(o['pss_mb'], p['pss_mb'])}   (goal ≤ 2.0)")
        print(f"  CPU shown / peer's CPU shown              {ratio(o['cpu_shown'], p['cpu_shown'])}")
    for against in (s for s in subjects if s.kind == "orvik" and s is not ours):
        a, o = m[against.label], m[ours.label]
        print(f"ratios, {ours.label} / {against.label}:")
        for title, key, _ in rows:
            if o[key] is not None and a[key] is not None and key not in ("processes", "card_self_ms"):
                goal = "   (goal ≤ 0.5)" if key == "cpu_shown" else ""
                print(f"  {title.strip():42s}{ratio(o[key], a[key])}{goal}")

    bare = next((s for s in subjects if s.kind == "bare"), None)
    if bare:
        b, o = m[bare.label], m[ours.label]
        if b["pss_mb"] is not None and o["pss_mb"] is not None:
            print(f"{ours.label} above the bare page: PSS {o['pss_mb'] - b['pss_mb']:+.1f} MB"
                  + (f"; the bare page alone is {b['pss_mb'] / m[peer.label]['pss_mb']:.2f}× the peer's PSS"
                     if peer and m[peer.label]["pss_mb"] else ""))
    for key, what, unit in (("parts", "PSS", "MB"), ("cpu_parts", "CPU shown", "%")):
        for s in subjects:
            parts = {}
            for r in s.results:
                if r.get("ok"):
                    for k, v in r[key].items():
                        parts.setdefault(k, []).append(v)
            if s.kind in ("orvik", "bare") and parts:
                print(f"{what} by process, {s.label} ({unit}, medians): " + ", ".join(
                    f"{k} {statistics.median(v):.1f}" for k, v in sorted(parts.items(), key=lambda kv: -max(kv[1]))))

    if timeline:
        for s in subjects:
            marks = {}
            for r in s.results:
                for name, t in (r.get("marks") or {}).items():
                    marks.setdefault(name, []).append(t)
            if not marks:
                continue
            print()
            print(f"timeline, {s.label} (ms after spawn, medians of {runs} starts):")
            for name, values in sorted(marks.items(), key=lambda kv: statistics.median(kv[1])):
                print(f"  {statistics.median(values):7.1f}  {name}")
            mapped = med([r.get("mapped_ms") for r in s.results if r.get("ok")])
            if mapped is not None:
                print(f"  {mapped:7.1f}  (window mapped, from the X server)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/default", help="build folder (default build/default)")
    parser.add_argument("--against", metavar="BUILD", action="append", default=[],
                        help="another build folder measured in the same run (may be given more than once)")
    parser.add_argument("--runs", type=int, default=7, help="counted starts of each program (at least 3)")
    parser.add_argument("--seconds", type=float, default=10, help="length of each CPU measurement")
    parser.add_argument("--variant", nargs="+", action="append", default=[], metavar=("LABEL", "NAME=VALUE"),
                        help="the build of --build once more, with these environment variables (for example "
                             "QTWEBENGINE_CHROMIUM_FLAGS=...); may be given more than once")
    parser.add_argument("--no-peer", action="store_true", help="leave Piper out even when it is installed")
    parser.add_argument("--bare", action="store_true",
                        help="add the web engine alone (bench/startup/orvik-bare-page of --build): its floor")
    parser.add_argument("--timeline", action="store_true", help="log and print the start-up marks")
    parser.add_argument("--log", help="write every start's log here (default: a file in the run's folder)")
    args = parser.parse_args()
    if args.runs < 3:
        parser.error("--runs must be at least 3")
    for tool in ("Xvfb", "dbus-daemon"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (Debian packages xvfb, dbus)")

    def ours(label, build, env=None):
        program = os.path.join(build, "src/host/driver-orvik")
        mouse = os.path.join(build, "tools/virtual_mouse/orvik-virtual-mouse")
        for path in (program, mouse):
            if not os.access(path, os.X_OK):
                sys.exit(f"missing {path}: build first")
        return Subject(label, "orvik", os.path.abspath(program), os.path.abspath(mouse), env)

    subjects = [ours("driver-orvik", args.build)]
    for build in args.against:
        subjects.append(ours(os.path.basename(os.path.normpath(build)) if len(args.against) > 1 else "against",
                             build))
    for label, *assignments in args.variant:
        if not all("=" in a for a in assignments):
            parser.error(f"--variant {label}: expected NAME=VALUE after the label")
        subjects.append(ours(label, args.build, dict(a.split("=", 1) for a in assignments)))
    if args.bare:
        bare = os.path.join(args.build, "bench/startup/orvik-bare-page")
        if not os.access(bare, os.X_OK):
            sys.exit(f"missing {bare}: build first")
        subjects.append(Subject("bare page", "bare", os.path.abspath(bare)))
    peer = None if args.no_peer else find_peer()
    if peer:
        subjects.append(Subject("Piper", "piper", peer[0]))
    elif not args.no_peer:
        print("Piper or ratbagd not installed: the peer's rows are skipped "
              "(apt-get install piper ratbagd gir1.2-gtk-3.0 brings them)")

    root = tempfile.mkdtemp(prefix="orvik-startup-")
    log_path = args.log or os.path.join(root, "starts.log")
    base = dict(os.environ)
    for k in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN", "XAUTHORITY",
              "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "QTWEBENGINE_CHROMIUM_FLAGS"):
        base.pop(k, None)
    session, session_address = start_bus(["--session"])
    base["DBUS_SESSION_BUS_ADDRESS"] = session_address
    daemon = PeerDaemon(peer[1], root) if peer else None
    if daemon:
        base["DBUS_SYSTEM_BUS_ADDRESS"] = daemon.address

    loads = [os.getloadavg()[0]]
    try:
        with open(log_path, "w") as log:
            for round_no in range(args.runs + 1):
                for s in subjects:
                    r = one_start(s, base, root, args.seconds, args.timeline)
                    log.write(f"=== {s.label}, round {round_no} ===\n" + "\n".join(r.get("log", [])) + "\n")
                    log.flush()
                    tag = "warm-up" if round_no == 0 else f"start {round_no}"
                    if not r["ok"]:
                        print(f"{tag:8s} {s.label:14s} FAILED: {r.get('error')}; log {log_path}", flush=True)
                    else:
                        card = f", card {r['card_ms']:.0f} ms" if r.get("card_ms") is not None else ""
                        print(f"{tag:8s} {s.label:14s} mapped {r['mapped_ms']:.0f} ms{card}, PSS {r['pss_mb']:.1f} MB "
                              f"({r['processes']} processes), CPU shown {r['cpu_shown']:.1f} %, "
                              f"settled {r['cpu_settled']:.1f} %, hidden "
                              f"{r['cpu_hidden']:.1f} %, X server {r['xserver_cpu']:.1f} %", flush=True)
                    if round_no > 0:
                        s.results.append(r)
    finally:
        loads.append(os.getloadavg()[0])
        if daemon:
            ratbagd_pss = pss_kb(daemon.proc.pid) / 1024
            daemon.close()
        session.terminate()
        session.wait(5)

    report(subjects, args.runs, loads, args.seconds, args.timeline)
    if daemon:
        print(f"ratbagd (the peer's device daemon, not in its tree): PSS {ratbagd_pss:.1f} MB at the end")
    print(f"log of every start: {log_path}")


if __name__ == "__main__":
    main()
