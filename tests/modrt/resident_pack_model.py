#!/usr/bin/env python3
"""Model of the resident pack's key and file name, written from their
descriptions.

    resident_pack_model.py SEED COUNT

prints COUNT lines, fields separated by tabs:
    <plan> <title> <format> <mode> <max_file_bytes> <files> <key hex> <file name>
where <files> is name,expected_size,expected_sha256 (or "-") joined by "|".
"""
import hashlib
import random
import sys


def key(plan, title, fmt, mode, max_bytes, files):
    texts = ["TRNWES01", plan, title, fmt, "%d/%d" % (mode, max_bytes)]
    for name, size, sha in files:
        texts += [name, "%d" % size, sha or ""]
    return hashlib.sha256(b"".join(t.encode() + b"\0" for t in texts)).digest()


def word(rng, alphabet, lo, hi):
    return "".join(rng.choice(alphabet) for _ in range(rng.randrange(lo, hi)))


def main():
    rng = random.Random(int(sys.argv[1]))
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."
    for _ in range(int(sys.argv[2])):
        plan = rng.choice(["", "%064x" % rng.getrandbits(256)])
        title = word(rng, letters.replace(".", ""), 1, 12)
        fmt = word(rng, letters, 1, 8)
        mode = rng.randrange(2)
        max_bytes = rng.choice([0, rng.randrange(1 << 32)])
        files = []
        for _ in range(rng.randrange(1, 5)):
            name = word(rng, letters + ";\\/ ", 1, 20)
            size = rng.choice([0, rng.randrange(1 << 32)])
            sha = rng.choice([None, "%064x" % rng.getrandbits(256)])
            files.append((name, size, sha))
        k = key(plan, title, fmt, mode, max_bytes, files)
        print("\t".join([
            plan, title, fmt, str(mode), str(max_bytes),
            "|".join("%s,%d,%s" % (n, s, h or "-") for n, s, h in files),
            k.hex(), "%s-%s.pack" % (fmt, k[:16].hex())]))


main()
