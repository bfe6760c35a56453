"""Address rules of the handler registry's hooks, written from their
description alone: prints "<kind> <address hex> <0|1>" for seeded random
addresses (and the edges of each window). Kinds: sprite (sprite-tag hook),
site (instruction-site hook), entry (function-entry hook, one id).

mod_registry_model.py SEED COUNT
"""
import random
import sys


def sprite_ok(a):
    low = a & 0x1FFFFFFF
    return a <= 0xBFFFFFFF and a % 4 == 0 and 0x0F000000 <= low <= 0x0FFFFFFF


def site_ok(a):
    return a <= 0xBFFFFFFF and a % 4 == 0 and (a & 0x1FFFFFFC) < 0x800000


def entry_ok(a):
    return a != 0


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    edges = [0, 4, 0x007FFFFC, 0x00800000, 0x0EFFFFFC, 0x0F000000, 0x0FFFFFFC, 0x10000000,
             0x8F000000, 0xAF000000, 0xBFFFFFFC, 0xC0000000, 0xCF000000, 0xFFFFFFFC]
    picks = edges + [rng.choice([rng.getrandbits(32),
                                 (rng.choice([0, 0x80000000, 0xA0000000, 0xE0000000]) | 0x0F000000 | rng.getrandbits(24)),
                                 (rng.choice([0, 0x80000000, 0xA0000000]) | rng.getrandbits(23))])
                     for _ in range(count)]
    for a in picks:
        print("sprite %08x %d" % (a, sprite_ok(a)))
        print("site %08x %d" % (a, site_ok(a)))
        print("entry %08x %d" % (a, entry_ok(a)))


main()
