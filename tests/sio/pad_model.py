#!/usr/bin/env python3
"""A model of the controller protocol, written from its description, run on
seeded random scenarios. It writes a case file that the C++ test replays
through the serial port's byte routing: host operations, packets with the
expected replies and acknowledges, and the pad state after each packet.

Usage: pad_model.py OUT_FILE [SEED]
"""
import random
import sys

NEGCON = 3
JOGCON = 2


class Pad:
    def __init__(self):
        self.buttons = 0xFFFF
        self.sticks = [0x80] * 4  # lx ly rx ry
        self.negcon = [0, 0, 0]
        self.type = 0
        self.cfg = 0
        self.lock = 0
        self.capable = 1
        self.remembered = 1
        self.requested = 0xFF
        self.map = [0xFF] * 6
        self.small = 0
        self.large = 0
        self.jog_last = 0
        self.jog_ff = 0


def s8(v):
    v &= 0xFF
    return v - 256 if v >= 128 else v


class Model:
    def __init__(self):
        self.pads = [Pad(), Pad()]
        self.connected = [True, True]
        self.state = 0
        self.answering = 0
        self.reply = [0] * 8
        self.rlen = 0
        self.idx = 0
        self.cmd = 0
        self.legacy = 0
        self.device = 0
        self.select_slot = 0

    # -- type changes shared by the host operations and the packet start
    def change_type(self, p, new):
        if new != p.type:
            p.jog_last = 0
            p.jog_ff = 0
        if (new == NEGCON) != (p.type == NEGCON):
            p.cfg = 0
            p.lock = 0
            p.map = [0xFF] * 6
            p.small = p.large = 0
        p.type = new

    def set_type(self, slot, t, sticks):
        p = self.pads[slot]
        t = 0 if t >= 4 else t
        if t == JOGCON:
            p.capable = 1
        self.change_type(p, t)
        if t in (1, 2):
            p.remembered = t
        p.requested = 0xFF
        p.sticks = list(sticks)

    def set_analog(self, slot, analog, sticks):
        p = self.pads[slot]
        self.change_type(p, 1 if analog else 0)
        if analog:
            p.remembered = 1
        p.requested = 0xFF
        p.sticks = list(sticks)

    def request(self, slot, t):
        p = self.pads[slot]
        t = 0 if t >= 4 else t
        if t == JOGCON:
            p.capable = 1
        p.requested = 0xFF if t == p.type else t

    def set_capable(self, slot, on):
        p = self.pads[slot]
        p.capable = 1 if on else 0
        if not on:
            p.cfg = 0
            p.small = p.large = 0

    def set_legacy(self, on):
        self.legacy = 1 if on else 0
        for p in self.pads:
            p.cfg = 0

    # -- the protocol
    def idle(self):
        self.state = 0
        self.rlen = 0
        self.idx = 0
        self.cmd = 0

    def poll_reply(self, p, pid):
        b = p.buttons
        self.reply[0:4] = [pid, 0x5A, b & 0xFF, b >> 8]
        if p.type == 0 and not p.cfg:
            self.rlen = 4
            return
        if p.type == JOGCON:
            r = s8(p.sticks[0] - 128)
            d = 1 if r > p.jog_last else 2 if r < p.jog_last else 0
            self.reply[4:8] = [r & 0xFF, 0xFF if r < 0 else 0, ((p.jog_ff << 4) | d) & 0xFF, 0]
            p.jog_last = r
        else:
            self.reply[4:8] = [p.sticks[2], p.sticks[3], p.sticks[0], p.sticks[1]]
        self.rlen = 8

    def pad_byte(self, byte):
        """Returns (rx, ack)."""
        if self.state == 0:
            for p in self.pads:
                if p.requested == 0xFF or p.cfg:
                    continue
                if p.lock and (p.type == NEGCON) == (p.requested == NEGCON):
                    continue
                t = p.requested
                self.change_type(p, t)
                if t in (1, 2):
                    p.remembered = t
                p.type = t
                p.requested = 0xFF
            if byte == 0x01 and self.select_slot in (0, 1) and self.connected[self.select_slot]:
                self.answering = self.select_slot
                self.state = 1
                return 0xFF, True
            return 0xFF, False
        if self.state == 1:
            self.cmd = byte
            self.idx = 1
            s = self.answering
            if s < 0 or not self.connected[s]:
                self.idle()
                return 0xFF, False
            p = self.pads[s]
            if p.type == NEGCON:
                b = p.buttons
                self.reply = [0x23, 0x5A, b & 0xFF, b >> 8, p.sticks[0]] + p.negcon
                if byte == 0x42:
                    self.rlen = 8
                    self.state = 2
                    return 0x23, True
                self.idle()
                return 0x23, False
            pid = 0xF3 if p.cfg else [0x41, 0x73, 0xE3][p.type]
            if byte == 0x42:
                self.poll_reply(p, pid)
                self.state = 2
                return self.reply[0], True
            if byte == 0x43 and p.capable:
                if self.legacy or p.cfg:
                    self.reply = [0xF3, 0x5A, 0, 0, 0, 0, 0, 0]
                    self.rlen = 8
                else:
                    self.poll_reply(p, pid)
                self.state = 2
                return self.reply[0], True
            if not p.capable:
                self.idle()
                return 0xFF, False
            a = 1 if p.type != 0 else 0
            if self.legacy:
                table = {
                    0x45: [0xF3, 0x5A, 0x03, a, 0x01, 0x02, 0x01, 0x00],
                    0x46: [0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A],
                    0x47: [0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00],
                    0x4C: [0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00],
                    0x4D: [0xF3, 0x5A, 0, 0, 0, 0, 0, 0],
                }
            elif p.cfg:
                jog = p.type == JOGCON
                zero = [0xF3, 0x5A, 0, 0, 0, 0, 0, 0]
                table = {
                    0x44: zero,
                    0x45: [0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00] if jog
                    else [0xF3, 0x5A, 0x03, a, 0x01, 0x02, 0x01, 0x00],
                    0x46: zero if jog else [0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A],
                    0x47: [0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00],
                    0x4C: zero if jog else [0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00],
                    0x4D: [0xF3, 0x5A] + p.map,
                    0x4F: zero,
                }
            else:
                table = {}
            if byte in table:
                self.reply = list(table[byte])
                self.rlen = 8
                self.state = 2
                return 0xF3, True
            self.idle()
            return 0xFF, False
        # state 2
        idx = self.idx
        who = self.answering if self.answering >= 0 else self.select_slot
        if who in (0, 1):
            p = self.pads[who]
            if self.cmd == 0x42 and p.type != NEGCON and 2 <= idx <= 7:
                m = p.map[idx - 2]
                if p.type == JOGCON and m == 0:
                    p.jog_ff = byte >> 4
                elif m == 0:
                    p.small = byte
                elif m == 1:
                    p.large = byte
            if p.type == JOGCON and idx == 2:
                if self.cmd == 0x46 and byte == 1:
                    self.reply[4:8] = [1, 1, 1, 0x14]
                elif self.cmd == 0x46 and byte == 0:
                    self.reply[4:8] = [1, 2, 0, 0x0A]
                elif self.cmd == 0x47 and byte != 0:
                    self.reply[4:8] = [0, 0, 0, 0]
                elif self.cmd == 0x4C and byte == 1:
                    self.reply[4] = 3
                elif self.cmd == 0x4C and byte == 0:
                    self.reply[5] = 4
            if self.cmd == 0x4D and 2 <= idx <= 7:
                p.map[idx - 2] = byte
        if self.answering >= 0 and not self.legacy:
            p = self.pads[self.answering]
            if self.cmd == 0x43 and idx == 2:
                p.cfg = 1 if byte == 1 else 0
            if self.cmd == 0x44 and idx == 2:
                p.type = p.remembered if byte == 1 else 0
                p.requested = 0xFF
            if self.cmd == 0x44 and idx == 3:
                if byte == 2:
                    p.lock = 0
                elif byte == 3:
                    p.lock = 1
        if idx >= self.rlen:
            self.idle()
            return 0xFF, False
        rx = self.reply[idx]
        self.idx = idx + 1
        if idx + 1 < self.rlen:
            return rx, True
        self.idle()
        return rx, False

    # -- the port's routing for a packet without cards
    def packet(self, port, data):
        self.device = 0
        out = []
        for b in data:
            if self.device == 0:
                self.select_slot = port
                if b == 0x01:
                    self.device = 1
                    out.append(self.pad_byte(b))
                else:
                    out.append((0xFF, False))
            else:
                out.append(self.pad_byte(b))
        self.idle()
        self.device = 0
        return out


def hexs(v):
    return " ".join("%02x" % x for x in v)


def main():
    out_path = sys.argv[1]
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 31)
    lines = []
    commands = [0x42] * 5 + [0x43] * 4 + [0x44] * 2 + [0x45, 0x46, 0x47, 0x4C, 0x4D, 0x4D, 0x4F, 0x40, 0x41, 0x48, 0x4E]
    for _ in range(80):
        m = Model()
        lines.append("reset")
        if rng.random() < 0.15:
            m.set_legacy(True)
            lines.append("legacy 1")
        for slot in (0, 1):
            sticks = [rng.randrange(256) for _ in range(4)]
            if rng.random() < 0.5:
                t = rng.randrange(5)
                m.set_type(slot, t, sticks)
                lines.append("settype %d %d %s" % (slot, t, hexs(sticks)))
            else:
                a = rng.randrange(2)
                m.set_analog(slot, a, sticks)
                lines.append("analog %d %d %s" % (slot, a, hexs(sticks)))
            w = rng.randrange(0x10000)
            m.pads[slot].buttons = w
            lines.append("buttons %d %04x" % (slot, w))
            n = [rng.randrange(256) for _ in range(3)]
            m.pads[slot].negcon = n
            lines.append("negcon %d %s" % (slot, hexs(n)))
        for _ in range(14):
            r = rng.random()
            slot = 0 if rng.random() < 0.8 else 1
            if r < 0.12:
                t = rng.randrange(5)
                m.request(slot, t)
                lines.append("request %d %d" % (slot, t))
                continue
            if r < 0.22:
                sticks = [rng.randrange(256) for _ in range(4)]
                m.pads[slot].sticks = sticks
                lines.append("sticks %d %s" % (slot, hexs(sticks)))
                continue
            if r < 0.26:
                on = rng.randrange(2)
                m.set_capable(slot, on)
                lines.append("capable %d %d" % (slot, on))
                continue
            first = 0x01 if rng.random() < 0.92 else rng.choice([0x00, 0x42, 0xFF])
            data = [first, rng.choice(commands), 0x00, rng.choice([0, 1, 1, 0xFF, 0x80])]
            data.append(rng.choice([0, 1, 2, 3, 0xFF]))
            data += [rng.choice([0x00, 0x01, 0xFF, rng.randrange(256)]) for _ in range(rng.randrange(6))]
            if rng.random() < 0.2:
                del data[rng.randrange(3, len(data) + 1):]  # a packet cut short
            replies = m.packet(slot, data)
            lines.append("packet %d %s : %s : %s" % (
                slot, hexs(data), hexs([r for r, _ in replies]), " ".join("1" if a else "0" for _, a in replies)))
            for s in (0, 1):
                p = m.pads[s]
                lines.append("check %d %d %d %d %02x %02x %02x" % (s, p.type, p.cfg, p.lock, p.small, p.large, p.requested))
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
