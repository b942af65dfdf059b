#!/usr/bin/env python3
"""Where the home page's memory goes: one start of driver-orvik under Xvfb, looked at from outside
(the renderer's mappings) and from inside (the DevTools protocol on the page).

    bench/startup/page_memory.py [--build build/default] [--flags "CHROMIUM FLAGS"] [--snapshot]
                                 [--wait 6] [--bare]

Printed: PSS per process and, for the renderer, per kind of mapping; the page's V8 heap
(Runtime.getHeapUsage), DOM counters, what it loaded (Page.getResourceTree), its canvases and
images with their decoded and displayed sizes, and its compositing layers (LayerTree). With
--snapshot, a heap snapshot's self sizes by constructor. --flags goes to the engine as
QTWEBENGINE_CHROMIUM_FLAGS (a --js-flags there replaces the program's own). --bare looks at
orvik-bare-page instead.

Python 3 standard library only; needs Xvfb and dbus-daemon.
"""

import argparse
import base64
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

import startup_bench as sb


class DevTools:
    """A minimal WebSocket client for one DevTools target."""

    def __init__(self, url):
        rest = url.split("://", 1)[1]
        hostport, path = rest.split("/", 1)
        host, port = hostport.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(head.decode(errors="replace"))
        self.next_id = 0
        self.events = []

    def _read(self, n):
        return sb.recv_exactly(self.sock, n)

    def _frame(self):
        message = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n, = struct.unpack(">H", self._read(2))
            elif n == 127:
                n, = struct.unpack(">Q", self._read(8))
            message += self._read(n)
            if b0 & 0x80:
                return message.decode()

    def send(self, method, **params):
        self.next_id += 1
        body = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        n = len(body)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(body)))
        while True:
            msg = json.loads(self._frame())
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    raise RuntimeError(f"{method}: {msg['error']}")
                return msg.get("result", {})
            self.events.append(msg)

    def wait_event(self, method, timeout=10):
        deadline = time.monotonic() + timeout
        for i, e in enumerate(self.events):
            if e.get("method") == method:
                return self.events.pop(i)
        self.sock.settimeout(1)
        try:
            while time.monotonic() < deadline:
                try:
                    msg = json.loads(self._frame())
                except socket.timeout:
                    continue
                if msg.get("method") == method:
                    return msg
                self.events.append(msg)
        finally:
            self.sock.settimeout(60)
        return None

    def evaluate(self, expression):
        r = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        return r.get("result", {}).get("value")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


MAPPING_KINDS = (
    ("memfd / shared memory", lambda name: name.startswith("/memfd:") or name.startswith("/dev/shm")),
    ("heap", lambda name: name == "[heap]"),
    ("stack", lambda name: name.startswith("[stack")),
    ("anonymous", lambda name: name == "" or name.startswith("[anon")),
    ("icudtl / resources (.dat, .pak)", lambda name: name.endswith((".dat", ".pak", ".bin"))),
    ("fonts", lambda name: name.endswith((".ttf", ".otf", ".ttc", ".pfb"))),
    ("libraries", lambda name: ".so" in name),
)


def smaps_by_kind(pid):
    """PSS (kB) of a process by kind of mapping, and its largest anonymous mappings."""
    kinds, big = {}, []
    name, size = None, 0
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                first = line.split(None, 1)[0]
                if "-" in first and not first.endswith(":"):
                    parts = line.split(None, 5)
                    name = parts[5].strip() if len(parts) > 5 else ""
                    size = int(first.split("-")[1], 16) - int(first.split("-")[0], 16)
                elif first == "Pss:":
                    kb = int(line.split()[1])
                    kind = next((k for k, test in MAPPING_KINDS if test(name)), "other files")
                    kinds[kind] = kinds.get(kind, 0) + kb
                    if kind in ("anonymous", "memfd / shared memory") and kb >= 1024:
                        big.append((kb, size // 1024, name or "anonymous"))
    except OSError:
        pass
    return kinds, sorted(big, reverse=True)[:12]


PAGE_FACTS = r"""
(() => {
  const px = (w, h) => Math.round(w * h * 4 / 1024);
  const canvases = [...document.querySelectorAll('canvas')].map((c) => ({
    id: c.id || c.className, buffer: `${c.width}x${c.height}`, kB: px(c.width, c.height),
    shown: `${c.clientWidth}x${c.clientHeight}`}));
  const images = [...document.images].map((i) => ({
    src: i.currentSrc.replace(location.origin, ''), natural: `${i.naturalWidth}x${i.naturalHeight}`,
    shown: `${i.clientWidth}x${i.clientHeight}`, decodedKB: px(i.naturalWidth, i.naturalHeight)}));
  const m = performance.memory;
  return {dpr: devicePixelRatio, viewport: `${innerWidth}x${innerHeight}`, canvases, images,
    elements: document.getElementsByTagName('*').length,
    styleRules: [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0),
    fonts: [...document.fonts].map((f) => `${f.family} ${f.status}`),
    jsHeapMB: m ? [m.usedJSHeapSize / 1048576, m.totalJSHeapSize / 1048576].map((v) => v.toFixed(1)) : null};
})()
"""


def snapshot_summary(dt):
    chunks = []
    dt.send("HeapProfiler.enable")
    dt.send("HeapProfiler.collectGarbage")
    # Chunks arrive as events before the reply.
    dt.send("HeapProfiler.takeHeapSnapshot", reportProgress=False)
    for e in dt.events:
        if e.get("method") == "HeapProfiler.addHeapSnapshotChunk":
            chunks.append(e["params"]["chunk"])
    dt.events = [e for e in dt.events if e.get("method") != "HeapProfiler.addHeapSnapshotChunk"]
    snap = json.loads("".join(chunks))
    meta = snap["snapshot"]["meta"]
    fields = meta["node_fields"]
    width = len(fields)
    types = meta["node_types"][0]
    ti, ni, si = fields.index("type"), fields.index("name"), fields.index("self_size")
    nodes, strings = snap["nodes"], snap["strings"]
    by = {}
    total = 0
    for i in range(0, len(nodes), width):
        kind = types[nodes[i + ti]]
        name = strings[nodes[i + ni]] if kind in ("object", "closure", "native") else f"({kind})"
        size = nodes[i + si]
        total += size
        by[name] = by.get(name, 0) + size
    return total, sorted(by.items(), key=lambda kv: -kv[1])[:20]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--flags", default="", help="QTWEBENGINE_CHROMIUM_FLAGS for the engine")
    parser.add_argument("--wait", type=float, default=6.0, help="seconds after the window is mapped")
    parser.add_argument("--snapshot", action="store_true", help="summarise a heap snapshot")
    parser.add_argument("--bare", action="store_true", help="look at orvik-bare-page instead")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="an extra environment variable for the program (may be repeated)")
    parser.add_argument("--run", help="a script to run in the page once it is shown, before measuring")
    parser.add_argument("--screenshot", help="write a PNG of the page (Page.captureScreenshot) here")
    args = parser.parse_args()

    program = os.path.abspath(os.path.join(args.build, "bench/startup/orvik-bare-page" if args.bare
                                           else "src/host/driver-orvik"))
    mouse = os.path.abspath(os.path.join(args.build, "tools/virtual_mouse/orvik-virtual-mouse"))
    root = tempfile.mkdtemp(prefix="orvik-page-memory-")
    base = dict(os.environ)
    for k in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
              "QTWEBENGINE_CHROMIUM_FLAGS"):
        base.pop(k, None)
    session, address = sb.start_bus(["--session"])
    base["DBUS_SESSION_BUS_ADDRESS"] = address
    display = sb.VirtualDisplay()
    env = sb.fresh_env(base, root, display.name)
    port = free_port()
    env["QTWEBENGINE_REMOTE_DEBUGGING"] = f"127.0.0.1:{port}"
    if args.flags:
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = args.flags
    env.update(item.split("=", 1) for item in args.env)
    vm = None
    if not args.bare:
        vm = subprocess.Popen([mouse], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
        vm.stdout.readline()
    proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        display.watch.event.wait(30)
        time.sleep(args.wait)
        if args.run:
            targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10))
            early = DevTools(next(t for t in targets if t.get("type") == "page")["webSocketDebuggerUrl"])
            print("script:", early.evaluate(args.run))
            time.sleep(args.wait)
        pids = sb.process_tree(proc.pid)
        print("PSS by process (MB):")
        renderer = None
        for p in pids:
            kind = sb.process_kind(p)
            print(f"  {kind:28s} {sb.pss_kb(p) / 1024:7.1f}   without file pages {sb.anon_pss_kb(p) / 1024:7.1f}")
            if kind == "renderer":
                renderer = p
        print(f"  {'total':28s} {sum(sb.pss_kb(p) for p in pids) / 1024:7.1f}")
        for p in pids:
            kinds, big = smaps_by_kind(p)
            print(f"{sb.process_kind(p)} {p} PSS by mapping (MB): " + ", ".join(
                f"{k} {v / 1024:.1f}" for k, v in sorted(kinds.items(), key=lambda kv: -kv[1])))
            if p == renderer or sb.process_kind(p) == os.path.basename(program):
                for kb, vsize, name in big:
                    print(f"    {kb / 1024:6.1f} MB PSS of {vsize / 1024:6.1f} MB  {name}")

        targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10))
        page = next(t for t in targets if t.get("type") == "page")
        dt = DevTools(page["webSocketDebuggerUrl"])
        print("page:", page.get("url"))
        print("Runtime.getHeapUsage (MB):", {k: round(v / 1048576, 2) for k, v in dt.send("Runtime.getHeapUsage").items()})
        print("Memory.getDOMCounters:", dt.send("Memory.getDOMCounters"))
        print("page facts:", json.dumps(dt.evaluate(PAGE_FACTS), indent=1))
        tree = dt.send("Page.getResourceTree")["frameTree"]
        resources = tree.get("resources", [])
        print(f"resources ({len(resources)}):")
        for r in resources:
            print(f"  {r['type']:11s} {r.get('contentSize', 0) / 1024:7.1f} kB  {r['url']}")
        dt.send("LayerTree.enable")
        event = dt.wait_event("LayerTree.layerTreeDidChange", 5)
        if event is None:  # the tree is sent on the next commit: nudge one
            dt.send("Input.dispatchMouseEvent", type="mouseMoved", x=10, y=10)
            event = dt.wait_event("LayerTree.layerTreeDidChange", 5)
        layers = (event or {}).get("params", {}).get("layers", [])
        drawing = [l for l in layers if l.get("drawsContent")]
        print(f"compositing layers: {len(layers)}, drawing content: {len(drawing)}")
        for l in drawing:
            print(f"  {l['width']:5.0f}x{l['height']:<5.0f} {l['width'] * l['height'] * 4 / 1048576:5.1f} MB"
                  f"  paints {l.get('paintCount', 0):4d}  node {l.get('backendNodeId')}"
                  f"  {l.get('compositingReasons', '')}")
        for l in drawing:
            try:
                reasons = dt.send("LayerTree.compositingReasons", layerId=l["layerId"])
                print(f"  layer {l['layerId']}: {reasons.get('compositingReasons')}")
            except RuntimeError:
                pass
        if args.screenshot:
            shot = dt.send("Page.captureScreenshot", format="png")
            with open(args.screenshot, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        if args.snapshot:
            total, top = snapshot_summary(dt)
            print(f"heap snapshot: {total / 1048576:.2f} MB of self sizes; largest by constructor (kB):")
            for name, size in top:
                print(f"  {size / 1024:9.1f}  {name[:80]}")
    finally:
        sb.end_tree(proc)
        if vm:
            vm.terminate()
            vm.wait(10)
        display.close()
        session.terminate()


if __name__ == "__main__":
    sys.exit(main())
