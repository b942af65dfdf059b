#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into tests/fuzz_corpus/<folder>/.

The seeds are the valid examples the tests use, plus the shapes that once broke the program.
Run it again after changing an example; inputs that the fuzzer found and that were kept as
reproducers sit beside the seeds under other names and are left alone."""

import json
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "tests", "fuzz_corpus")


def write(folder, name, data):
    path = os.path.join(CORPUS, folder)
    os.makedirs(path, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def report(pairs, size=64):
    r = bytearray(size)
    for i, v in pairs:
        r[i] = v
    return bytes(r)


def deep(depth):
    return "[" * depth + "]" * depth


# Replies and notifications, as the frame and notification tests build them.
replies = {
    "version": report([(0, 0xAA), (1, 0x03), (23, 0x32), (24, 0x41), (25, 0x37)]),
    "button_map": report([(0, 0xAA), (1, 0x08)] + [(8 + 4 * i + j, v) for i in range(6)
                                                   for j, v in enumerate((0x20, 1 << i, 0, 0))]),
    "config": report([(0, 0xAA), (1, 0x0E), (9, 2), (10, 4), (11, 5), (12, 3), (13, 0x20), (14, 0x03),
                      (15, 0x40), (16, 0x06), (17, 0x60), (18, 0x09), (19, 0x80), (20, 0x0C), (21, 0x88),
                      (22, 0x13), (23, 0xE0), (24, 0x2E), (48, 1), (49, 2), (50, 0x35), (51, 8), (52, 10),
                      (53, 1), (54, 0x11)]),
    "config_blank": report([(0, 0xAA), (1, 0x0E)] + [(i, 0xFF) for i in range(13, 16)]),
    "note_dpi": report([(0, 0xAA), (1, 0xFA), (8, 0x10), (9, 3), (10, 4)]),
    "note_light": report([(0, 0xAA), (1, 0xFA), (8, 0x11), (9, 0xFE)]),
    "note_battery": report([(0, 0xAA), (1, 0x30), (8, 77), (9, 1)]),
    "note_mouse_status": report([(0, 0xAA), (1, 0xED), (8, 5)]),
    "note_match": report([(0, 0x13), (1, 0xE2), (8, 5)]),
    "short_battery": bytes([0xAA, 0x30]),
}
for name, data in replies.items():
    write("replies", name, data)


# Virtual-device wire: frames as the wire tests and the virtual mouse send them.
def frame(kind, payload):
    return struct.pack("<I", len(payload) + 1) + bytes([kind]) + payload


def hello(obj):
    return bytes([1]) + json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


mouse = {"vendorId": 0xA8A5, "productId": 7, "productName": "Orvik USB DONGLE",
         "collections": [{"usagePage": 1, "usage": 2}, {"usagePage": 0xFF01, "usage": 0x10}]}
wire = {
    "hello_mouse": frame(1, hello(mouse)) + frame(2, bytes(64)),
    "hello_bare": frame(1, hello({"vendorId": 0x1234, "productId": -1})),
    "hello_open_error": frame(1, hello(dict(mouse, openError="busy"))),
    "stream": frame(2, bytes([0x5A] * 64)) + frame(3, bytes([3, 9, 8])) + frame(2, b""),
    "hello_usage_page_text": hello({"collections": [{"usagePage": "x", "usage": 16}]}),
    "hello_usage_beyond_int": b"\x01" + b'{"collections":[{"usagePage":1,"usage":3E44}]}',
    "hello_payload": hello(mouse),
}
for name, data in wire.items():
    write("virtual_wire", name, data)

# Stored lists: the store tests' profile and macro lists, and the deep record.
builtin_keys = [
    (0, "leftButton", "102", 32, 1), (1, "rightButton", "104", 32, 2), (2, "middleButton", "105", 32, 4),
    (3, "backward", "107", 32, 8), (4, "forward", "106", 32, 16), (5, "110_dpi", "110_dpi", 33, 85),
    (6, "108", "108", 33, 170), (7, "109", "109", 33, 170), (8, "111_dpisubtract", "111_dpisubtract", 33, 170),
    (9, "fireKey", "fireKey", 33, 97)]
builtin = [{"name": "onboardConfig", "active": True,
            "mouseKeys": [{"index": i, "keyValue": i, "keyName": n, "lang": l, "type": t, "code1": c,
                           "code2": 0, "code3": 0} for i, n, l, t, c in builtin_keys],
            "defaultConfig": {"report_rate": 3, "dpi_index": 2, "dpi_flag": 6, "dpi_count": 6,
                              "dpi1_value": 800, "dpi2_value": 1600, "dpi3_value": 2400, "dpi4_value": 3200,
                              "dpi5_value": 5000, "dpi6_value": 12000, "scroll_flag": 0, "lod_value": 1,
                              "sensor_flag": 53, "key_respond": 8, "sleep_light": 10, "highspeed_mode": 0,
                              "wakeup_flag": 1, "move_light_flag": 1}}]
compact = dict(separators=(",", ":"), ensure_ascii=False)
stored = {
    "builtin_profiles": json.dumps(builtin, **compact),
    "foreign_profiles": '[{"active":false,"name":"Büro 办公","extra":{"nested":[1,"two",null]},"mouseKeys":['
                        '{"code3":0,"code2":0,"code1":1,"type":32,"keyName":"leftButton","index":0,"note":"x"}],'
                        '"defaultConfig":{"dpi1_value":"400","light_mode":2,"future_member":true}},'
                        '{"name":"Game","active":true,"mouseKeys":[],"defaultConfig":{}},'
                        '{"name":"😀","mouseKeys":[],"defaultConfig":{"report_rate":1}}]',
    "macro_library": '[{"name":"Combo 连招","type":2,"actions":['
                     '{"id":"6f1c2a9e-8d1b-4c3e-9a55-0b7e4d2f1a10","type":1,"webCode":"KeyA","action":"keydown"},'
                     '{"id":"1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d","type":2,"webCode":"","action":"","delay":35},'
                     '{"id":"a1b2c3d4-e5f6-4a7b-8c9d-ef0123456789","type":3,"webCode":2,"action":"mousedown",'
                     '"x":1}],"colour":"red"},{"name":"Macro","type":-1,"actions":[]}]',
    "empty_list": "[]",
    "null": "null",
    "huge_numbers": '[{"name":"n","active":true,"mouseKeys":[],"defaultConfig":{"dpi1_value":1e10,'
                    '"report_rate":2147483647,"dpi_index":-1e300}}]',
    "deep_record": '[{"name":"deep","x":' + deep(100000) + "}]",
}
for name, text in stored.items():
    write("stored_lists", name, text)

# Definition files: the shipped ones are the valid examples.
for base in ("mouse_info_mouseproduct", "mouse_info_mouse"):
    with open(os.path.join(ROOT, "resources", "data", base + ".json"), "rb") as f:
        write("definition", base, f.read())
write("definition", "minimal", '{"keysLayout":[],"DefaultProfile":{"mouseKeys":[],"defaultConfig":{}},'
                               '"dpi":[],"dpiConfig":{"min":200,"max":12000,"sliderMarks":[200,3e44]}}')

# Macro files as orvikctl reads them.
press = [{"id": "1", "type": 1, "webCode": "KeyA", "action": "keydown"},
         {"id": "2", "type": 2, "action": "", "delay": 30},
         {"id": "3", "type": 1, "webCode": "KeyA", "action": "keyup"}]
macro_files = {
    "one_macro": json.dumps([{"name": "A", "type": 0, "actions": press}], **compact),
    "shift_and_button": json.dumps([{"name": "m", "type": 0, "actions": [
        {"type": 1, "webCode": "ShiftLeft", "action": "keydown"}, {"type": 3, "webCode": "2", "action": "mousedown"},
        {"type": 2, "delay": 0}, {"type": 3, "webCode": 2, "action": "mouseup"},
        {"type": 1, "webCode": "ShiftLeft", "action": "keyup"}]}], **compact),
    "big_delays": json.dumps([{"name": "d", "type": 0, "actions": [
        {"type": 1, "webCode": "KeyB", "action": "keydown"}, {"type": 2, "delay": 2000000000},
        {"type": 2, "delay": 2000000000}]}], **compact),
    "deep_macro": '[{"name":"deep","type":0,"actions":[],"x":' + deep(100000) + "}]",
}
for name, text in macro_files.items():
    write("macro_file", name, text)

# Request paths, as the bundle tests ask for them.
for i, path in enumerate(["", "/", "/index.html", "/detail", "/detail/", "/guide/", "/%64etail", "/%C3%A4%20b.txt",
                          "/a%2Fb", "/dark_bg.png/", "//detail", "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
                          "/detail%00.html", "/%", "/%zz", "/%C3", "/%FF%FE", "/detail?x=1", "/kit/style.css"]):
    write("bundle_path", "path_%02d" % i, path)

# Drag data dropped on a button's label: the picker's payloads, a macro's, and what another program
# might drop.
payloads = {
    "system": '{"type":48,"keyName":"Mute","code1":226,"code2":0,"code3":0}',
    "instruction": '{"type":16,"keyName":"Ctrl + C","code1":1,"code2":6,"code3":0}',
    "macro": '{"type":112,"keyName":"Combo 连招","code1":3,"code2":0,"code3":2}',
    "extra_member": '{"type":240,"keyName":"DPI +","code1":1,"code2":1,"code3":0,"x":[1,{"y":2}]}',
    "out_of_range": '{"type":16,"keyName":"A","code1":256,"code2":-1,"code3":1.5}',
    "text_numbers": '{"type":"16","keyName":"A","code1":"0","code2":"4","code3":"0"}',
    "plain_text": "Ctrl + C",
    "deep": '{"keyName":' + deep(1000) + "}",
}
for name, text in payloads.items():
    write("action_payload", name, text)
