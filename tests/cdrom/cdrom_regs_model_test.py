"""The drive's registers, command queue, interrupt delivery and second
responses against a model written from their description: seeded scripts of
register writes and reads, clock steps, next-event queries and interrupt
controller clears go to the trace program, and every answer must equal the
model's. The scripts use the commands that need no sector reads (a disc is
mounted; nothing is read or played)."""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "devices"))
from model_compare import compare  # noqa: E402

NONE = 0xFFFFFFFF
CAP = 0x7FFFFFFF
DELAYS = {0x07: 30000, 0x08: 30000, 0x09: 5000, 0x0A: 131072, 0x1A: 33868,
          0x1E: 30000000}


class Drive:
    def __init__(self):
        self.now = 1000
        self.index = 0
        self.stat = 0x02
        self.request = 0
        self.enable = 0x1F
        self.flag = 0
        self.delivered = 0
        self.deadline = 0
        self.params = []
        self.resp = []
        self.rpos = 0
        self.queued = None
        self.pending = None  # (command, deadline)
        self.mode = 0
        self.filt = (0, 0)
        self.istat = 0

    # ---- interrupt ----
    def raise_irq(self, n):
        self.flag = n
        self.delivered = 0
        self.deadline = self.now + 5000

    def deliver(self):
        if self.deadline and self.now < self.deadline:
            return
        if not (self.flag & self.enable & 7) or self.delivered:
            return
        self.istat = 1
        self.delivered = 1

    def respond(self, *b):
        for x in b:
            if len(self.resp) <= 15:
                self.resp.append(x & 0xFF)

    # ---- commands ----
    def execute(self, cmd):
        self.pending = None
        p = self.params[:16]
        self.resp = []
        self.rpos = 0
        if cmd == 0x01:
            self.stat |= 0x02
            self.respond(self.stat)
            self.raise_irq(3)
        elif cmd in (0x02, 0x0B, 0x0C):
            self.respond(self.stat)
            self.raise_irq(3)
        elif cmd == 0x07:
            if self.stat & 0x02:
                self.respond(self.stat | 1, 0x20)
                self.raise_irq(5)
            else:
                self.respond(self.stat)
                self.raise_irq(3)
                self.pending = (cmd, self.now + DELAYS[cmd])
        elif cmd == 0x08:
            self.stat &= 0x7F
            self.stat &= 0x1F
            self.respond(self.stat)
            self.raise_irq(3)
            self.pending = (cmd, self.now + DELAYS[cmd])
        elif cmd == 0x09:
            self.stat &= 0x7F
            self.stat &= 0x5F
            self.respond(self.stat)
            self.raise_irq(3)
            self.pending = (cmd, self.now + DELAYS[cmd])
        elif cmd == 0x0A:
            self.stat = 0x02
            self.respond(self.stat)
            self.raise_irq(3)
            self.pending = (cmd, self.now + DELAYS[cmd])
        elif cmd == 0x0D:
            if len(p) >= 2:
                self.filt = (p[0], p[1])
            self.respond(self.stat)
            self.raise_irq(3)
        elif cmd == 0x0E:
            if len(p) >= 1:
                self.mode = p[0]
            self.respond(self.stat)
            self.raise_irq(3)
        elif cmd == 0x0F:
            self.respond(self.stat, self.mode, 0, self.filt[0], self.filt[1])
            self.raise_irq(3)
        elif cmd == 0x13:
            self.respond(self.stat, 1, 1)
            self.raise_irq(3)
        elif cmd == 0x19:
            if p and p[0] == 0x20:
                self.respond(0x94, 0x09, 0x19, 0xC0)
            else:
                self.respond(self.stat)
            self.raise_irq(3)
        elif cmd in (0x1A, 0x1E):
            self.respond(self.stat)
            self.raise_irq(3)
            self.pending = (cmd, self.now + DELAYS[cmd])
        else:
            self.respond(self.stat | 1)
            self.raise_irq(5)
        self.params = []
        self.deliver()

    def second(self):
        if self.pending is None or self.now < self.pending[1] or self.flag:
            return
        cmd = self.pending[0]
        self.pending = None
        self.resp = []
        self.rpos = 0
        if cmd == 0x07:
            self.stat |= 0x02
        elif cmd == 0x08:
            self.stat &= 0x1D
        elif cmd == 0x09:
            self.stat &= 0xDF
        if cmd == 0x1A:
            self.respond(self.stat, 0, 0x20, 0, *b"SCEA")
        else:
            self.respond(self.stat)
        self.raise_irq(2)
        self.deliver()

    def dequeue(self):
        if self.queued is None or self.flag:
            return
        cmd, p = self.queued
        self.params = list(p)
        self.queued = None
        self.execute(cmd)

    def ack(self, v):
        old = self.flag
        self.flag &= (~v | 0xE0) & 0xFF
        if (old & 0x1F) and not (self.flag & 0x1F):
            self.delivered = 0
        if v & 0x40:
            self.params = []
        self.second()
        self.dequeue()

    # ---- registers ----
    def read(self, r):
        if r == 0:
            v = self.index
            v |= 0x08 if not self.params else 0
            v |= 0x10 if len(self.params) < 16 else 0
            v |= 0x20 if self.rpos < len(self.resp) else 0
            v |= 0x80 if self.queued is not None else 0
            return v
        if r == 1:
            if self.rpos < len(self.resp):
                self.rpos += 1
                return self.resp[self.rpos - 1]
            return 0
        if r == 2:
            return 0
        return (self.flag | 0xE0) if self.index & 1 else (self.enable & 0x1F)

    def write(self, r, v):
        bank = self.index
        if r == 0:
            self.index = v & 3
        elif r == 1 and bank == 0:
            if self.flag == 0:
                self.execute(v)
            else:
                self.queued = (v, self.params[:16])
                self.params = []
        elif r == 2 and bank == 0:
            if len(self.params) <= 15:
                self.params.append(v)
        elif r == 2 and bank == 1:
            self.enable = v & 0x1F
        elif r == 3 and bank == 0:
            self.request = v
        elif r == 3 and bank == 1:
            self.ack(v)

    def step(self, n):
        self.now += n
        self.deliver()
        self.second()
        self.dequeue()
        self.deliver()

    def left(self, d):
        if d == 0 or self.now >= d:
            return 0
        return min(d - self.now, CAP)

    def next_event(self):
        r = NONE
        if (self.flag & self.enable & 7) and not self.delivered:
            r = self.left(self.deadline)
        if self.pending is not None:
            if self.now < self.pending[1]:
                r = min(r, self.left(self.pending[1]))
            elif self.flag == 0:
                r = 0
        return r


COMMANDS = [0x01, 0x02, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x13, 0x19,
            0x1A, 0x1E, 0x00, 0x12, 0x1F, 0x55]


def script(seed):
    rng = random.Random(seed)
    ops = []
    for _ in range(400):
        k = rng.randrange(10)
        if k <= 2:
            ops.append(("W", 0, 0))
            for _ in range(rng.choice([0, 0, 1, 2, 3, 17])):
                ops.append(("W", 2, rng.choice([0x20, 0x00, 0x80, rng.randrange(256)])))
            ops.append(("W", 1, rng.choice(COMMANDS)))
        elif k == 3:
            ops.append(("W", 0, 1))
            ops.append(("W", 3, rng.choice([0x1F, 0x07, 0x5F, 0x40, 0x01, 0x04, rng.randrange(256)])))
        elif k == 4:
            ops.append(("W", 0, rng.randrange(4)))
            ops.append(("R", rng.randrange(4)))
        elif k == 5:
            for _ in range(rng.randrange(1, 6)):
                ops.append(("R", rng.choice([0, 1, 1, 3])))
        elif k == 6:
            ops.append(("A", rng.choice([1, 100, 4999, 5000, 5001, 20000, 33868, 140000,
                                         rng.randrange(1, 60000)])))
        elif k == 7:
            ops.append(("Q",))
            if rng.randrange(40) == 0:
                ops.append(("A", 30000000))
        elif k == 8:
            ops.append(("C",))
        else:
            ops.append(("W", 0, 1))
            ops.append(("W", 2, rng.choice([0x1F, 0x00, 0x04, rng.randrange(256)])))
    return ops


def model_answers(ops):
    d = Drive()
    out = []
    for op in ops:
        if op[0] == "W":
            d.write(op[1], op[2])
            out.append("%x" % d.istat)
        elif op[0] == "R":
            out.append("%x" % d.read(op[1]))
        elif op[0] == "A":
            d.step(op[1])
            out.append("%x" % d.istat)
        elif op[0] == "Q":
            out.append("%x" % d.next_event())
        else:
            d.istat = 0
            out.append("0")
    return out


if __name__ == "__main__":
    sys.exit(compare(sys.argv[1], 30, script, model_answers))
