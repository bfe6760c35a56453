#!/usr/bin/env python3
"""The dynamic-resolution controllers modelled from their description and
compared frame by frame with the C++ ones (through dynres_probe) on seeded
random runs: slow and quick frames at loads that follow the level's area,
late frames, hitches, skipped frames, holds, forced levels and, for the
render-cost controller, render-thread waits, thin intervals and frame
generation. Level, counters, learned share and reason must agree after
every command."""
import argparse
import random
import subprocess
import sys

NEVER = -1e9


def predict(load, share, f, t):
    if f <= 0 or t <= 0:
        return load
    return load * (share * t * t / (f * f) + (1 - share))


def learn(share, rate, load, before, f, t):
    if not before > 0.05 or f == t:
        return share
    r = (load / before - 1) / (t * t / (f * f) - 1)
    r = min(max(r, 0.1), 0.95)
    return share + (r - share) * rate


class Base:
    def setup(self, floor, ceiling, start, cooldown_s, block_s, share):
        self.ceiling = min(max(ceiling, 1), 32)
        self.floor = min(max(floor, 1), self.ceiling)
        self.level = min(max(start, self.floor), self.ceiling)
        self.forced = 0
        self.share = share
        self.hold_until = 0.0
        self.credit = 0.0
        self.last_change = 0.0
        self.last_down = 0.0
        self.last_up = [NEVER] * 33
        self.blocked = [0.0] * 33
        self.cool = [cooldown_s] * 33
        self.down_blocked_until = 0.0
        self.block_len = block_s
        self.downs = self.ups = self.undos = self.relapses = self.windows = self.held = 0
        self.reason = "start"

    def hold(self, now, seconds):
        self.hold_until = max(self.hold_until, now + max(0.0, seconds))
        self.reset()

    def force(self, level):
        if level > 0:
            self.forced = self.level = min(max(level, self.floor), self.ceiling)
            self.reason = "forced"
        else:
            self.forced = 0
            self.reason = "force released"
        self.reset()

    def relapse(self, level, now, window, cmax):
        if now - self.last_up[level] < window:
            self.blocked[level] = now + self.cool[level]
            self.cool[level] = min(2 * self.cool[level], cmax)
            self.relapses += 1
        self.last_up[level] = NEVER

    def block(self, now, last, first, reset, bmax):
        b = first if now - last > reset else self.block_len
        self.down_blocked_until = now + b
        self.block_len = min(2 * b, bmax)


class Gpu(Base):
    window_s, late_factor, gap_factor, gap_hold = 0.5, 1.1, 4.0, 1.0
    busy_load, busy_late, busy2 = 0.9, 2, 0.92
    down_target, down_spacing, down_spacing_late = 0.8, 2.0, 6
    undo_ratio, undo_delay = 0.3, 1.0
    block_s, block_max, block_reset = 30.0, 480.0, 300.0
    up_load, up_credit, up_spacing, up_spacing_down = 0.75, 3.0, 3.0, 5.0
    relapse_s, cool_s, cool_max, cool_reset = 10.0, 10.0, 160.0, 60.0
    rate = 0.3

    def __init__(self, floor, ceiling, start):
        self.setup(floor, ceiling, start, self.cool_s, self.block_s, 0.6)
        self.clear_window()
        self.prev = -1.0
        self.ready = 0
        self.was_up = 0
        self.last_undo = NEVER
        self.pending = None  # [from, to, since, was_down, before, predicted]
        self.undo_to = 0
        self.undo_at = 0.0
        self.step_cost = 0.004
        self.last_load = 0.0
        self.gap_since = 0.0
        self.last_gap = 0.0

    def clear_window(self):
        self.w_per = self.w_busy = self.w_int = 0.0
        self.w_frames = self.w_late = 0

    def reset(self):
        if self.w_frames > 0:
            self.held += 1
        self.clear_window()
        self.prev = -1.0
        self.credit = 0.0
        self.ready = 0
        self.pending = None

    def force(self, level):
        if level > 0:
            self.undo_to = 0
        Base.force(self, level)

    def ema(self, seconds):
        if seconds > 0:
            self.step_cost += (seconds - self.step_cost) * 0.3

    def sample(self, now, period, interval, busy, skip):
        if self.forced or period <= 0:
            return
        gap = interval > self.gap_factor * period
        if self.gap_since != 0.0 and now - self.last_gap > self.gap_hold:
            self.gap_since = 0.0
        if gap:
            if self.gap_since == 0.0:
                self.gap_since = now
            self.last_gap = now
        sustained = gap and now - self.gap_since > self.gap_hold
        if skip:
            self.reset()
            return
        if now < self.hold_until:
            if self.w_frames > 0:
                self.reset()
            return
        if gap and not sustained:
            self.hold(now, self.gap_hold)
            self.reason = "gap"
            return
        b = max(0.0, busy)
        if self.ready and period - b >= self.step_cost and self.level < self.ceiling:
            to = self.level + 1
            self.pending = [self.level, to, 0, 0, self.last_load, predict(self.last_load, self.share, self.level, to)]
            self.level = to
            self.last_up[to] = now
            self.last_change = now
            self.was_up = 1
            self.credit = 0.0
            self.ready = 0
            self.prev = -1.0
            self.ups += 1
            self.reason = "headroom"
            return
        self.w_per += period
        self.w_busy += b
        self.w_int += interval
        self.w_frames += 1
        if interval > self.late_factor * period:
            self.w_late += 1
        if self.w_per >= self.window_s - 1e-9:
            self.window_end(now)

    def window_end(self, now):
        W = self.w_per
        load = self.w_busy / W if W > 0 else 0.0
        late = self.w_late
        self.last_load = load
        self.windows += 1
        self.clear_window()
        skipped = False
        if self.pending is not None:
            self.pending[2] += 1
            if self.pending[2] < 2:
                skipped = True
            else:
                f, t, _, was_down, before, pred = self.pending
                self.pending = None
                if was_down and pred < before and (before - pred) * self.undo_ratio > before - load:
                    self.block(now, self.last_undo, self.block_s, self.block_reset, self.block_max)
                    self.last_undo = now
                    self.undo_to = f
                    self.undo_at = now + self.undo_delay
                    self.reason = "down step did not lower the load (not resolution-bound)"
                else:
                    self.share = learn(self.share, self.rate, load, before, f, t)
        waiting = False
        if self.undo_to:
            if now < self.undo_at:
                waiting = True
            else:
                target = min(max(self.undo_to, self.floor), self.ceiling)
                self.undo_to = 0
                if target != self.level:
                    self.level = target
                    self.last_change = now
                    self.was_up = 1
                    self.prev = -1.0
                    self.credit = 0.0
                    self.ready = 0
                    self.undos += 1
                    self.reason = "undo"
                    return
        if now - self.last_up[self.level] >= self.cool_reset:
            self.cool[self.level] = self.cool_s
            self.last_up[self.level] = NEVER
        prev = self.prev
        self.prev = load
        if skipped or waiting:
            return
        busy = (load >= self.busy_load and late >= self.busy_late) or (load > self.busy2 and prev > self.busy2)
        if busy:
            self.credit = 0.0
            self.ready = 0
            if (self.level > self.floor and now >= self.down_blocked_until
                    and (now - self.last_down >= self.down_spacing or late >= self.down_spacing_late)):
                t = self.level - 1
                while t > self.floor and predict(load, self.share, self.level, t) > self.down_target:
                    t -= 1
                t = max(t, self.floor)
                self.relapse(self.level, now, self.relapse_s, self.cool_max)
                self.pending = [self.level, t, 0, 1, load, predict(load, self.share, self.level, t)]
                self.level = t
                self.last_down = self.last_change = now
                self.was_up = 0
                self.credit = 0.0
                self.ready = 0
                self.prev = -1.0
                self.downs += 1
                self.reason = "busy for two windows" if late < self.busy_late else "busy with late frames"
            return
        if self.level >= self.ceiling:
            self.credit = 0.0
            self.ready = 0
            return
        if late == 0 and predict(load, self.share, self.level, self.level + 1) <= self.up_load:
            self.credit += W
        else:
            self.credit = 0.0
        spacing = self.up_spacing if self.was_up else self.up_spacing_down
        self.ready = int(self.credit >= self.up_credit - 1e-9 and now - self.last_change >= spacing
                         and now >= self.blocked[self.level + 1])

    def state(self):
        return [self.level, self.downs, self.ups, self.undos, self.relapses, self.windows, self.held]


class Cost(Base):
    interval_s, headroom, over_intervals, hard_load = 0.25, 0.15, 2, 1.0
    wait_over, wait_quiet, guest_late, guest_cost = 0.05, 0.01, 1.03, 0.9
    up_load, up_credit, up_spacing, strike_ratio = 0.7, 3.0, 2.0, 0.3
    block_s, block_max, block_reset, strike_expiry = 20.0, 320.0, 300.0, 2.0
    relapse_s, cool_s, cool_max, cool_reset = 10.0, 10.0, 160.0, 60.0
    rate, gap_factor, gap_hold, min_measured = 0.3, 4.0, 1.0, 0.5
    descent_window, descent_target = 6.0, 0.78

    def __init__(self, floor, ceiling, start):
        self.setup(floor, ceiling, start, self.cool_s, self.block_s, 0.8)
        self.clear()
        self.last_block = NEVER
        self.pending = None  # [from, to, since, was_down, before, predicted, bp_before]
        self.strike = None   # [from, time]
        self.armed = 1
        self.used = 0
        self.until = 0.0
        self.streak = 0
        self.load = self.bp = 0.0
        self.thin = self.fast = self.guest_windows = 0

    def clear(self):
        self.i_per = self.i_int = self.i_cost = self.i_wait = self.i_gen = 0.0
        self.i_samples = self.i_frames = 0

    def drop(self):
        if self.i_samples > 0:
            self.held += 1
        self.clear()

    def reset(self):
        self.drop()
        self.streak = 0
        self.credit = 0.0
        self.pending = None


    def rearm(self):
        self.armed, self.used, self.until = 1, 0, 0.0

    def descent(self, load, level):
        for t in range(level - 1, max(self.floor, 1) - 1, -1):
            if t * t * load / (level * level) <= self.descent_target:
                return t
        return min(level, self.floor)

    def step(self, now, to, down, reason):
        f = self.level
        self.pending = [f, to, 0, down, self.load, predict(self.load, self.share, f, to), self.bp]
        if down:
            self.relapse(f, now, self.relapse_s, self.cool_max)
            self.last_down = now
            self.downs += 1
        else:
            self.last_up[to] = now
            self.ups += 1
        self.level = to
        self.last_change = now
        self.streak = 0
        self.credit = 0.0
        self.reason = reason

    def sample(self, now, period, interval, frames, cost, wait, skip, gen):
        if self.forced or period <= 0:
            return
        if skip or now < self.hold_until:
            self.drop()
            return
        if interval - max(0.0, wait) > self.gap_factor * period:
            self.hold(now, self.gap_hold)
            self.reason = "gap"
            return
        self.i_per += period
        self.i_int += interval
        self.i_samples += 1
        if frames > 0 and cost >= 0:
            self.i_frames += frames
            self.i_cost += cost
            self.i_gen += min(cost, max(0.0, gen))
        if wait > 0:
            self.i_wait += wait
        if self.i_per >= self.interval_s - 1e-9:
            self.interval_end(now)

    def interval_end(self, now):
        per, ints, cost, waits, samples, frames = (self.i_per, self.i_int, self.i_cost, self.i_wait,
                                                   self.i_samples, self.i_frames)
        self.clear()
        self.windows += 1
        if frames <= 0 or self.min_measured * samples > frames:
            self.thin += 1
            self.streak = 0
            self.credit = 0.0
            self.pending = None
            return
        P = per / samples
        C = cost / frames
        load = C / P
        self.load = load
        bp = waits / ints if ints > 0 else 0.0
        self.bp = bp
        if self.armed and self.until == 0.0:
            self.until = now + self.descent_window
        if self.armed and now > self.until:
            self.armed = 0
        live = bool(self.armed)
        mean = ints / samples
        guest = bp < self.wait_quiet and mean > self.guest_late * P and self.guest_cost * mean > C
        if guest:
            self.guest_windows += 1
        skipped = False
        if self.pending is not None:
            self.pending[2] += 1
            if self.pending[2] < 2:
                skipped = True
            else:
                f, t, _, was_down, before, pred, bp_before = self.pending
                self.pending = None
                cleared = bp_before >= self.wait_over and bp < self.wait_quiet
                if was_down and pred < before and (before - pred) * self.strike_ratio > before - load and not cleared:
                    self.armed = 0
                    if self.strike is None:
                        self.strike = [f, now]
                        self.reason = "down step removed less than predicted (one strike)"
                        live = False
                    else:
                        target = min(max(max(self.strike[0], f), self.floor), self.ceiling)
                        self.strike = None
                        self.block(now, self.last_block, self.block_s, self.block_reset, self.block_max)
                        self.last_block = now
                        if target != self.level:
                            self.level = target
                            self.last_change = now
                            self.undos += 1
                        self.streak = 0
                        self.credit = 0.0
                        self.reason = "two down steps did not lower the cost: undone, down steps blocked"
                        return
                else:
                    if was_down:
                        self.strike = None
                    self.share = learn(self.share, self.rate, load, before, f, t)
        if self.strike is not None and now - self.strike[1] > self.strike_expiry:
            self.strike = None
        if now - self.last_up[self.level] >= self.cool_reset:
            self.cool[self.level] = self.cool_s
            self.last_up[self.level] = NEVER
        if skipped:
            return
        over = not guest and (bp >= self.wait_over or load >= 1 - self.headroom)
        if over:
            self.streak += 1
            self.credit = 0.0
            hard = bp >= self.wait_over or load >= self.hard_load
            if self.level <= self.floor:
                self.reason = "over budget at the floor"
                return
            if now < self.down_blocked_until:
                return
            if not hard and self.streak < self.over_intervals:
                return
            target = self.level - 1
            if bp >= self.wait_over:
                reason = "queue full (render thread behind)"
            elif hard:
                reason = "render cost over the interval"
            else:
                reason = "render cost over budget"
            if live:
                if load >= self.hard_load or self.streak >= self.over_intervals:
                    target = max(self.descent(load, self.level), self.floor)
                    if target < self.level - 1:
                        self.fast += 1
                        reason = "fast descent (predicted from area)"
                self.used = 1
            self.step(now, target, 1, reason)
            return
        self.streak = 0
        if self.used:
            self.armed = 0
        if guest:
            self.reason = "guest-bound (no step)"
        if self.level >= self.ceiling:
            self.credit = 0.0
            return
        if bp < self.wait_quiet and predict(load, self.share, self.level, self.level + 1) <= self.up_load:
            self.credit += per
        else:
            self.credit = 0.0
        if (self.credit >= self.up_credit - 1e-9 and now - self.last_change >= self.up_spacing
                and now >= self.blocked[self.level + 1]):
            self.armed = 0
            self.step(now, self.level + 1, 0, "headroom")

    def state(self):
        return [self.level, self.downs, self.ups, self.undos, self.relapses, self.windows, self.held,
                self.thin, self.fast]


def gpu_run(rng):
    floor, ceiling = rng.randint(1, 3), rng.randint(4, 8)
    start = rng.randint(1, 10)
    base, scaled = rng.uniform(0.1, 0.5), rng.uniform(0.1, 1.2)
    cmds, now, period = [f"gpu {floor} {ceiling} {start}"], 100.0, rng.choice([1 / 60, 1 / 59.94, 0.02])
    model = Gpu(floor, ceiling, start)
    yield cmds[0], model
    for i in range(rng.randint(6000, 12000)):
        r = rng.random()
        if r < 0.002:
            s = rng.uniform(0, 3)
            yield f"h {now!r} {s!r}", model
            continue
        if r < 0.0025:
            yield f"f {rng.choice([0, 0, rng.randint(1, 9)])}", model
            continue
        if r < 0.004:
            yield f"e {rng.uniform(-0.001, 0.02)!r}", model
            continue
        if rng.random() < 0.004:  # the scene changes
            base, scaled = rng.uniform(0.1, 1.0), rng.uniform(0.0, 1.6)
        lvl = model.level
        load = (base + scaled * lvl * lvl / (ceiling * ceiling)) * rng.uniform(0.85, 1.15)
        if rng.random() < 0.005:
            load *= 6
        busy = load * period
        interval = max(period, busy) * (rng.uniform(1.0, 1.15) if rng.random() < 0.02 else 1.0)
        skip = 1 if rng.random() < 0.003 else 0
        now += interval
        yield f"g {now!r} {period!r} {interval!r} {busy!r} {skip}", model


def cost_run(rng):
    floor, ceiling = rng.randint(1, 3), rng.randint(4, 8)
    start = rng.randint(1, 10)
    base, scaled = rng.uniform(0.05, 0.4), rng.uniform(0.1, 1.5)
    now, period = 100.0, rng.choice([1 / 60, 1 / 59.94, 0.02])
    model = Cost(floor, ceiling, start)
    yield f"cost {floor} {ceiling} {start}", model
    for i in range(rng.randint(6000, 12000)):
        r = rng.random()
        if r < 0.002:
            yield f"h {now!r} {rng.uniform(0, 3)!r}", model
            continue
        if r < 0.0025:
            yield f"f {rng.choice([0, 0, rng.randint(1, 9)])}", model
            continue
        if r < 0.003:
            yield "r", model
            continue
        if rng.random() < 0.004:  # the scene changes
            base, scaled = rng.uniform(0.05, 1.0), rng.uniform(0.0, 2.0)
        lvl = model.level
        load = (base + scaled * lvl * lvl / (ceiling * ceiling)) * rng.uniform(0.85, 1.15)
        frames = rng.choice([1, 1, 1, 0, 2]) if rng.random() < 0.9 else 0
        cost = frames * load * period
        gen = cost * rng.uniform(0, 0.3) if rng.random() < 0.2 else 0.0
        wait = max(0.0, (load - 1.0) * period) + (period * rng.uniform(0, 0.2) if rng.random() < 0.05 else 0.0)
        interval = period * (rng.uniform(1.0, 1.2) if rng.random() < 0.2 else 1.0) + wait
        if rng.random() < 0.003:
            interval += 6 * period
        skip = 1 if rng.random() < 0.003 else 0
        now += interval
        yield f"c {now!r} {period!r} {interval!r} {frames} {cost!r} {wait!r} {skip} {gen!r}", model


def apply(model, cmd):
    p = cmd.split()
    if p[0] in ("gpu", "cost"):
        return
    if p[0] == "g":
        model.sample(float(p[1]), float(p[2]), float(p[3]), float(p[4]), int(p[5]))
    elif p[0] == "c":
        model.sample(float(p[1]), float(p[2]), float(p[3]), int(p[4]), float(p[5]), float(p[6]), int(p[7]),
                     float(p[8]))
    elif p[0] == "h":
        model.hold(float(p[1]), float(p[2]))
    elif p[0] == "f":
        model.force(int(p[1]))
    elif p[0] == "e":
        model.ema(float(p[1]))
    elif p[0] == "r":
        model.rearm()


def check(probe, gen, label):
    cmds, expected = [], []
    for cmd, model in gen:
        apply(model, cmd)
        cmds.append(cmd)
        expected.append((model.state(), model.share, model.reason))
    out = subprocess.run([probe], input="\n".join(cmds) + "\n", capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()
    if len(lines) != len(cmds):
        return f"{label}: {len(lines)} lines for {len(cmds)} commands"
    steps = 0
    for i, (line, (state, share, reason)) in enumerate(zip(lines, expected)):
        p = line.split(" ", len(state) + 1)
        got = [int(v) for v in p[:len(state)]]
        got_share, got_reason = float(p[len(state)]), p[len(state) + 1]
        if got != state or abs(got_share - share) > 1e-9 or got_reason != reason:
            context = "\n".join(cmds[max(0, i - 3):i + 1])
            return (f"{label}: command {i} ({cmds[i]}):\n  model {state} {share:.12f} {reason}\n"
                    f"  probe {got} {got_share:.12f} {got_reason}\n  before:\n{context}")
        steps = state
    return None, steps


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    ap.add_argument("--runs", type=int, default=40)
    args = ap.parse_args()
    failures, totals = [], {"gpu": [0] * 7, "cost": [0] * 9}
    for seed in range(args.runs):
        for kind, gen in (("gpu", gpu_run), ("cost", cost_run)):
            result = check(args.probe, gen(random.Random(seed * 2 + (kind == "cost"))), f"{kind} seed {seed}")
            if isinstance(result, str):
                failures.append(result)
            else:
                totals[kind] = [a + b for a, b in zip(totals[kind], result[1])]
    if failures:
        print("\n\n".join(failures[:5]))
        print(f"{len(failures)} runs differ")
        return 1
    g, c = totals["gpu"], totals["cost"]
    print(f"{args.runs * 2} seeded runs agree: GPU-load {g[1]} down, {g[2]} up, {g[3]} undone, {g[4]} relapses; "
          f"render-cost {c[1]} down, {c[2]} up, {c[3]} undone, {c[4]} relapses, {c[7]} thin, {c[8]} fast")
    return 0


if __name__ == "__main__":
    sys.exit(main())
