"""The drive's delays against a model written from their description:
seeded random drive states (mode, divisor, instant budget, XA stream, far
seek, reading, status, last sector, head) go to the trace program, and the
sector period, seek time, motor delay, first-sector delay and pause time
it answers must equal the model's."""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "devices"))
from model_compare import compare  # noqa: E402

FRAME = 564480
FLOOR = 500


def policy(native, st):
    """Policy of one period: native for an XA stream or mode bits 3/6, else
    the divisor's share, or the instant budget's share of a frame."""
    if st["xa"] or st["mode"] & 0x48:
        return native
    if st["div"] != 0:
        return max(native // st["div"], FLOOR)
    return max(FRAME // st["inst"], FLOOR)


def answers(st):
    native = 225792 if st["mode"] & 0x80 else 451584
    period = policy(native, st)
    base = 0x1B9000 if st["far"] else 2048
    if st["div"] == 0:
        seek = max(FRAME // st["inst"], FLOOR)
        motor = 30000 if st["xa"] else max(FRAME // st["inst"], FLOOR)
    else:
        seek = max(base // st["div"], FLOOR)
        motor = 30000 if st["xa"] else max(30000 // st["div"], FLOOR)
    first = policy(2 * native, st)
    if st["reading"]:
        pos = st["head"]
    elif st["stat"] & 0xA0:
        pos = st["last"]
    else:
        pos = None
    if pos is None:
        pause = 5000
    else:
        pause = max(pos, 0) * 42596 // 4500 + 1124584
        if not st["mode"] & 0x80:
            pause *= 2
    return "%d %d %d %d %d" % (period, seek, motor, first, pause)


def state(rng):
    return {
        "mode": rng.choice([0, 0x08, 0x40, 0x80, 0x88, 0xC0, 0x20, 0xA0, rng.randrange(256)]),
        "div": rng.choice([0, 0, 1, 2, 3, 4, 7, 1024, rng.randrange(1, 1025)]),
        "inst_in": rng.choice([0, 1, 32, 4096, 5000, rng.randrange(1, 4097)]),
        "xa": rng.randrange(2) if rng.randrange(4) == 0 else 0,
        "far": rng.randrange(2),
        "reading": rng.randrange(2),
        "stat": rng.randrange(256),
        "last": rng.choice([-1, 0, rng.randrange(-1, 449850)]),
        "head": rng.choice([-150, 0, rng.randrange(-150, 449850)]),
    }


def script(seed):
    rng = random.Random(seed)
    ops = []
    for _ in range(200):
        st = state(rng)
        ops.append(("S", st["mode"], st["div"], st["inst_in"], st["xa"], st["far"], st["reading"],
                    st["stat"], st["last"] + 150, st["head"] + 150))
    return ops


def model_answers(ops):
    out = []
    for op in ops:
        st = {"mode": op[1], "div": op[2], "inst": min(max(op[3], 1), 4096), "xa": op[4],
              "far": op[5], "reading": op[6], "stat": op[7], "last": op[8] - 150,
              "head": op[9] - 150}
        out.append(answers(st))
    return out


if __name__ == "__main__":
    sys.exit(compare(sys.argv[1], 20, script, model_answers))
