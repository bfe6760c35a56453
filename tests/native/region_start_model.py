"""Where region recovery starts for a guest address, modelled from the rule
alone: from the address's 4 KiB page step down one page at a time while the
page below is marked written, never below the floor page (page 0 for
addresses up to 0xFFFF, page 16 when the address's page lies below the
floor's page, else the floor's page). Prints, per seeded random case,
"floor addr w0 .. w15 start" in hex: the written-page bitmap of a 2 MiB RAM
in 16 words of 32 pages each."""
import random
import sys


def region_start(addr, floor, written):
    a = addr & 0x1FFFFFFF
    page = (a >> 12) & 2047
    if a <= 0xFFFF:
        lowest = 0
    elif page < (floor >> 12):
        lowest = 16
    else:
        lowest = floor >> 12
    while page > lowest and written[page - 1]:
        page -= 1
    return page << 12


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        pages = 512
        written = [False] * pages
        for _ in range(rng.randrange(0, 6)):
            start = rng.randrange(0, pages)
            for p in range(start, min(pages, start + rng.randrange(1, 200))):
                written[p] = True
        floor = rng.choice([0x98000, 0x10000, rng.randrange(0, 0x200000) & ~0xFFF])
        addr = rng.randrange(0, 0x200000) | rng.choice([0, 0x80000000, 0xA0000000])
        words = [sum(1 << b for b in range(32) if written[w * 32 + b]) for w in range(16)]
        print("%x %x %s %x" % (floor, addr, " ".join("%x" % w for w in words),
                               region_start(addr, floor, written)))


main()
