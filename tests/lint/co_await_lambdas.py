#!/usr/bin/env python3
"""Fails when a capturing lambda is written inside a co_await operand.

g++ 12.2 destroys such a lambda's captures once more than it constructed them
(`co_await QtConcurrent::run(pool, [x] { ... })`), which corrupts the heap. Name the
lambda, or the future, before the co_await.

Usage: co_await_lambdas.py DIR...   (checks *.cpp and *.h below each DIR)
       co_await_lambdas.py --self-test
"""
import pathlib
import re
import sys

OPEN = {"(": ")", "[": "]", "{": "}"}
CLOSE = {v: k for k, v in OPEN.items()}


def strip(text):
    """Blanks comments, string and character literals, keeping line breaks and offsets."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def operand_end(code, start):
    """Index just past the co_await operand that starts at `start`."""
    depth = []
    i = start
    while i < len(code):
        c = code[i]
        if c in OPEN:
            depth.append(c)
        elif c in CLOSE:
            if not depth:
                return i
            depth.pop()
        elif c in ";," and not depth:
            return i
        i += 1
    return i


def capturing_lambdas(operand):
    """Offsets of lambda introducers with a non-empty capture list."""
    found = []
    for m in re.finditer(r"\[", operand):
        before = operand[: m.start()].rstrip()
        # A subscript follows a name, a call or another subscript; a lambda does not.
        if before and (before[-1].isalnum() or before[-1] in "_)]>"):
            continue
        if operand.startswith("[[", m.start()) or (before.endswith("[")):
            continue  # attribute
        close = operand.find("]", m.end())
        if close < 0:
            continue
        captures = operand[m.end():close].strip()
        after = operand[close + 1:].lstrip()
        if captures and re.match(r"(\(|\{|mutable\b|->|noexcept\b|<)", after):
            found.append(m.start())
    return found


def check_text(text):
    code = strip(text)
    problems = []
    for m in re.finditer(r"\bco_await\b", code):
        start = m.end()
        operand = code[start:operand_end(code, start)]
        for offset in capturing_lambdas(operand):
            problems.append(code.count("\n", 0, start + offset) + 1)
    return problems


SELF_TEST = [
    ("auto r = co_await QtConcurrent::run(pool, [path] { return f(path); });", 1),
    ("auto r = co_await QtConcurrent::run(pool,\n    [&] {\n return 1; });", 1),
    ("auto r = co_await run(pool, [x = std::move(y)]() mutable { return x; });", 1),
    ("auto r = co_await run(pool, [] { return listInfos({}); });", 0),
    ("got.push_back((co_await b)[1]);", 0),
    ("const auto job = [path] { return open(path); };\nauto r = co_await run(pool, job);", 0),
    ("co_await sendReport(buffer[0], std::move(data));", 0),
    ("co_await f(\"[x] { }\"); // co_await g([y] {})", 0),
    ("x = co_await a; auto l = [x] { return x; };", 0),
]


def self_test():
    failed = 0
    for text, expected in SELF_TEST:
        got = len(check_text(text))
        if got != expected:
            print(f"self-test: expected {expected} finding(s), got {got}: {text!r}")
            failed += 1
    print(f"{len(SELF_TEST) - failed} passed, {failed} failed")
    return 1 if failed else 0


def main(args):
    if args == ["--self-test"]:
        return self_test()
    bad = 0
    for root in args:
        for path in sorted(pathlib.Path(root).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            for line in check_text(path.read_text(encoding="utf-8", errors="replace")):
                print(f"{path}:{line}: capturing lambda inside a co_await operand; "
                      "name the lambda (or the future) first")
                bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
