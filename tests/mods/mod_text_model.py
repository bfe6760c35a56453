#!/usr/bin/env python3
"""Model of the mod package manager's version order, safe package-relative
path test and integer option value test, written from their descriptions.

    mod_text_model.py SEED COUNT

prints COUNT lines of each kind, fields separated by tabs:
    V <a> <b> <sign of compare(a, b)> <a valid 0/1>
    P <text> <safe 0/1>
    I <min> <max> <step> <text> <valid 0/1>
    S <version> <requirement> <satisfied 0/1>
"""
import random
import re
import sys

I64_MAX = (1 << 63) - 1


def number(s):
    if not s or any(c not in "0123456789" for c in s):
        return None
    v = int(s)
    return v if v <= I64_MAX else None


def parse(text):
    """(major, minor, patch, prerelease) or None."""
    pre = ""
    core = text
    if "-" in text:
        core, pre = text.split("-", 1)
    parts = core.split(".")
    # three numbers, optionally followed by one empty piece (a final dot)
    if len(parts) == 4 and parts[3] == "":
        parts = parts[:3]
    if len(parts) != 3:
        return None
    nums = [number(p) for p in parts]
    if any(n is None for n in nums):
        return None
    return (nums[0], nums[1], nums[2], pre)


def bytes_cmp(a, b):
    a, b = a.encode(), b.encode()
    return (a > b) - (a < b)


def compare(a, b):
    va, vb = parse(a), parse(b)
    if va is None or vb is None:
        return bytes_cmp(a, b)
    for x, y in zip(va[:3], vb[:3]):
        if x != y:
            return 1 if x > y else -1
    if (va[3] == "") != (vb[3] == ""):
        return 1 if va[3] == "" else -1
    return bytes_cmp(va[3], vb[3])


def satisfies(version, req):
    if req in ("", "*"):
        return True
    for op, test in ((">=", lambda c: c >= 0), ("<=", lambda c: c <= 0), (">", lambda c: c > 0),
                     ("<", lambda c: c < 0)):
        if req.startswith(op):
            return test(compare(version, req[len(op):]))
    if req.startswith("^"):
        base, have = parse(req[1:]), parse(version)
        return base is not None and have is not None and base[0] == have[0] and compare(version, req[1:]) >= 0
    return req == version


def path_safe(text):
    if not 1 <= len(text.encode()) <= 512:
        return False
    if text[0] in "/\\":
        return False
    if len(text) >= 2 and text[0].isascii() and text[0].isalpha() and text[1] == ":":
        return False
    # runs of either separator count as one; a final separator leaves an
    # empty last piece
    comps = re.split(r"[/\\]+", text)
    # "." components go; a last one leaves its separator behind
    dots = []
    for i, c in enumerate(comps):
        if c == ".":
            if i == len(comps) - 1 and i > 0:
                dots.append("")
        else:
            dots.append(c)
    # NAME followed by ".." goes with it; a last ".." leaves a separator
    stack = []
    for i, c in enumerate(dots):
        if c == ".." and stack and stack[-1] not in ("..", ""):
            stack.pop()
            if i == len(dots) - 1:
                stack.append("")
        else:
            stack.append(c)
    if all(c == "" for c in stack):
        stack = ["."]
    return all(c not in ("", ".", "..") for c in stack)


def integer_text(s):
    neg = s.startswith("-")
    d = s[1:] if neg else s
    if not d or any(c not in "0123456789" for c in d):
        return None
    if d[0] == "0" and (len(d) > 1 or neg):
        return None
    v = -int(d) if neg else int(d)
    if v > I64_MAX or v < -(1 << 63):
        return None
    return v


def int_valid(lo, hi, step, text):
    v = integer_text(text)
    return v is not None and lo <= v <= hi and step >= 1 and (v - lo) % step == 0


def rand_version(r):
    nums = ["0", "1", "2", "9", "10", "01", "002", "9223372036854775807"] * 3 + ["9223372036854775808", "", "x"]
    n = r.choice([2] + [3] * 8 + [4])
    s = ".".join(r.choice(nums) for _ in range(n))
    if r.random() < 0.15:
        s += "."
    if r.random() < 0.4:
        s += "-" + "".join(r.choice(["a", "b", ".", "-", "1", "9", "10", "rc", "Z"]) for _ in range(r.randint(0, 3)))
    return s


def rand_path(r):
    toks = ["a", "b", ".", "..", "/", "\\", "//", "a..b", ":", "C", "x.bin"]
    return "".join(r.choice(toks) for _ in range(r.randint(1, 7)))


def rand_int_text(r):
    return r.choice(["0", "-0", "05", "+5", " 5", "3", "-3", "9", "10", "12", "-9223372036854775808",
                     "9223372036854775807", "9223372036854775808", str(r.randint(-20, 20))])


def main():
    r = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    for _ in range(count):
        a, b = rand_version(r), rand_version(r)
        if r.random() < 0.2:
            b = a
        print(f"V\t{a}\t{b}\t{compare(a, b)}\t{int(parse(a) is not None)}")
    for _ in range(count):
        p = rand_path(r)
        print(f"P\t{p}\t{int(path_safe(p))}")
    for _ in range(count):
        lo = r.choice([-(1 << 63), -10, 0, 1, 3])
        hi = r.choice([I64_MAX, 10, 12, 0, -5])
        step = r.choice([0, 1, 2, 3, 7, I64_MAX])
        t = rand_int_text(r)
        print(f"I\t{lo}\t{hi}\t{step}\t{t}\t{int(int_valid(lo, hi, step, t))}")
    for _ in range(count):
        v = rand_version(r)
        op = r.choice(["", "*", ">=", "<=", ">", "<", "^", "^", "=", "~"])
        req = v if r.random() < 0.1 else rand_version(r)
        if op in ("", "*") and r.random() < 0.5:
            req = op
        else:
            req = op + (" " if r.random() < 0.05 else "") + req
        print(f"S\t{v}\t{req}\t{int(satisfies(v, req))}")


if __name__ == "__main__":
    main()
