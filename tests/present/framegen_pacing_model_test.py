#!/usr/bin/env python3
"""Frame generation's pacing models against a model written from their
description: slots and output rate, the plan count, spacing, deadlines and
phase, and seeded random runs of the back-off, the cost estimator with its
probes, the ceiling and the frame cadence. Every answer of the probe must
equal the model's (both compute in doubles, in the same order)."""
import argparse
import math
import random
import subprocess
import sys


def slots(i, hz):
    if not i > 0 or not hz > 0:
        return 0
    frames = i * hz
    for k in range(1, 64):
        if not k / frames < 0.985:
            return k
    return 64


def output_rate(i, hz):
    if not i > 0 or not hz > 0:
        return hz
    return slots(i, hz) / i


def plan(i, rate, real, gen, share, ceil):
    if rate <= 0 or i <= 0 or ceil <= 0:
        return 0
    k = math.floor(rate * i + 0.5)
    if not k > 1:
        return 0
    cap = min(k - 1, ceil)
    budget = share * i
    spare = budget - max(real, 0.0)
    if not spare > 0:
        return 0
    if not gen > 0:
        return 1 if spare >= budget / 3 else 0
    m = math.trunc(spare / gen)
    if m >= cap:
        return int(cap)
    return int(m) if m > 0 else 0


def spacing(i, hz, n):
    if hz > 0:
        return 1.0 / hz
    if i > 0 and n > 0:
        return i / (n + 1)
    return max(i, 0.0)


def deadline(prev, now, s):
    if prev != 0 and prev <= now and now - prev < s // 2:
        return prev + s
    return now + s


def phase(e, s, i):
    if i == 0:
        return 0.0
    x = (float(e) + float(s)) / float(i)
    return x if x < 0.985 else 0.0


def g(x):
    return repr(float(x))


def run_backoff(a, b, c, steps):
    st = dict(open_until=-1e30, backoff=0.0, last_end=-1e30, trips=0)
    out = []
    for t, what in steps:
        if what == 'closed':
            out.append(str(1 if t >= st['open_until'] else 0))
            continue
        st['trips'] += 1
        if t < st['open_until']:
            out.append(g(st['open_until']))
            continue
        if st['backoff'] > 0 and t - st['last_end'] <= c:
            st['backoff'] = min(st['backoff'] * 2, b)
        else:
            st['backoff'] = a
        st['open_until'] = st['last_end'] = t + st['backoff']
        out.append(g(st['backoff']))
    return out, [g(st['open_until']), g(st['backoff']), g(st['last_end']), str(st['trips'])]


def run_cost(clamp, ops):
    e = dict(estimate=0.0, samples=0, skipped=0, probes=0, skip_next=0, pending=0, over_since=-1.0,
             probe_start=0.0, interval=2.0, initial=2.0, maximum=16.0)
    out = []
    for op in ops:
        if op[0] == 's':
            sample, budget = op[1], op[2]
            if sample > 0:
                if e['skip_next'] > 0:
                    e['skip_next'] -= 1
                    e['skipped'] += 1
                else:
                    e['samples'] += 1
                    if e['pending']:
                        e['estimate'] = sample
                        e['pending'] = 0
                        e['interval'] = min(e['interval'] * 2, e['maximum']) if budget > 0 and sample > budget \
                            else e['initial']
                    elif e['estimate'] > 0:
                        if clamp:
                            sample = min(sample, 4 * e['estimate'])
                        e['estimate'] = 0.2 * sample + 0.8 * e['estimate']
                    else:
                        e['estimate'] = sample
                    if budget <= 0 or budget >= e['estimate']:
                        e['over_since'] = -1.0
            out.append(g(e['estimate']))
        elif op[0] == 'g':
            now, budget = op[1], op[2]
            out.append(g(gate(e, now, budget)))
        else:
            e['skip_next'] = max(e['skip_next'], op[1])
    return out, [str(e['samples']), str(e['skipped']), str(e['probes']), str(e['skip_next']), str(e['pending']),
                 g(e['over_since']), g(e['probe_start']), g(e['interval'])]


def gate(e, now, budget):
    if not e['estimate'] > 0:
        return 0.0
    if e['pending']:
        if now - e['probe_start'] < e['interval']:
            return e['estimate']
        e['pending'] = 0
        e['over_since'] = now
    if budget > 0 and e['estimate'] > budget:
        if e['over_since'] < 0:
            e['over_since'] = now
            return e['estimate']
        if now - e['over_since'] >= e['interval']:
            e['over_since'] = e['probe_start'] = now
            e['pending'] = 1
            e['probes'] += 1
            return 0.0
        return e['estimate']
    e['over_since'] = -1.0
    return e['estimate']


def run_ceiling(maximum, step, ops):
    c = dict(current=maximum, last=-1e30)
    out = []
    for op in ops:
        if op[0] == 'l':
            n, t = op[1], op[2]
            if n > 0:
                m = n if n >= 3 else 2
                if m <= c['current']:
                    c['current'] = m - 1
                c['last'] = t
            out.append(str(c['current']))
        else:
            t = op[1]
            while c['current'] < maximum and t - c['last'] >= step:
                c['current'] += 1
                c['last'] = t if c['last'] < -1e29 else c['last'] + step
            out.append(str(c['current']))
    return out, [g(c['last'])]


def run_cadence(ops):
    c = dict(expected=0.0, started=0)
    out = []
    for p, tol, now in ops:
        r = 0
        if p > 0:
            if not c['started']:
                c['started'] = 1
                c['expected'] = now + p
            elif now > c['expected'] + tol:
                c['expected'] = now + p
                r = 1
            elif now < c['expected'] - p:
                c['expected'] = now + p
            else:
                c['expected'] = c['expected'] + p
        out += [str(r), g(c['expected'])]
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--probe', required=True)
    ap.add_argument('--seed', type=int, default=62)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    requests, expected = [], []
    hz = [0, 50, 59.94, 60, 75, 120, 144, 165, 240, -60]
    vb = [1, 2, 3, 4]
    for _ in range(400):
        i = rng.choice(vb) / rng.choice([59.94, 60, 50, 30]) if rng.random() < 0.9 else rng.uniform(-0.1, 2)
        h = rng.choice(hz) if rng.random() < 0.8 else rng.uniform(0, 300)
        requests.append('slots %s %s' % (g(i), g(h)))
        expected.append('%d %s' % (slots(i, h), g(output_rate(i, h))))
        rate, real = output_rate(i, h), rng.uniform(-0.005, 0.04)
        gen = rng.choice([0.0, rng.uniform(0.0005, 0.02)])
        ceil = rng.choice([0, 1, 2, 5, 15])
        requests.append('plan %s %s %s %s 0.85 %d' % (g(i), g(rate), g(real), g(gen), ceil))
        expected.append(str(plan(i, rate, real, gen, 0.85, ceil)))
        n = rng.randint(0, 5)
        requests.append('spacing %s %s %d' % (g(i), g(h), n))
        expected.append(g(spacing(i, h, n)))
        s = rng.randint(1, 20000000)
        prev = rng.choice([0, rng.randint(1, 10 ** 9)])
        now = prev + rng.randint(-s, 2 * s) if prev else rng.randint(0, 10 ** 9)
        now = max(now, 0)
        requests.append('deadline %d %d %d' % (prev, now, s))
        expected.append(str(deadline(prev, now, s)))
        iv = rng.choice([0, rng.randint(1, 10 ** 8)])
        e = rng.randint(0, 10 ** 8)
        requests.append('phase %d %d %d' % (e, s, iv))
        expected.append(g(phase(e, s, iv)))
    for _ in range(200):
        params = rng.choice([(0.5, 8.0, 2.0), (0.1, 1.0, 1.0)])
        t, steps = 0.0, []
        for _ in range(rng.randint(1, 30)):
            t += rng.choice([0.05, 0.3, 0.6, 1.1, 2.5, 4.0]) * rng.random()
            steps.append((t, rng.choice(['note', 'note', 'closed'])))
        requests.append('backoff %s %s %s %s' % (g(params[0]), g(params[1]), g(params[2]),
                                                 ' '.join('%s %s' % (g(a), b) for a, b in steps)))
        out, state = run_backoff(params[0], params[1], params[2], steps)
        expected.append(' '.join(out) + ' | ' + ' '.join(state))
    for _ in range(200):
        clamp = rng.randint(0, 1)
        t, ops = 0.0, []
        for _ in range(rng.randint(1, 40)):
            t += rng.uniform(0, 1.5)
            budget = rng.choice([-0.001, 0.004, 0.01, 0.02])
            kind = rng.random()
            if kind < 0.45:
                ops.append(('s', rng.choice([0.0, rng.uniform(0.001, 0.05)]), budget))
            elif kind < 0.9:
                ops.append(('g', t, budget))
            else:
                ops.append(('m', rng.randint(0, 4)))
        text = []
        for op in ops:
            text.append('m %d' % op[1] if op[0] == 'm' else '%s %s %s' % (op[0], g(op[1]), g(op[2])))
        requests.append('cost %d %s' % (clamp, ' '.join(text)))
        out, state = run_cost(clamp, ops)
        expected.append(' '.join(out) + ' | ' + ' '.join(state))
    for _ in range(200):
        t, ops = 0.0, []
        for _ in range(rng.randint(1, 20)):
            t += rng.uniform(0, 3)
            ops.append(('l', rng.randint(-1, 16), t) if rng.random() < 0.4 else ('r', t))
        requests.append('ceiling 15 2 %s' % ' '.join('l %d %s' % (o[1], g(o[2])) if o[0] == 'l' else 'r %s' % g(o[1])
                                                      for o in ops))
        out, state = run_ceiling(15, 2.0, ops)
        expected.append(' '.join(out) + ' | ' + ' '.join(state))
    for _ in range(200):
        rate = rng.choice([59.94, 60, 50, 0])
        p = 1 / rate if rate else 0.0
        t, ops = 1.0, []
        for _ in range(rng.randint(1, 30)):
            t += (p if p else 0.016) * rng.choice([1, 1, 1, 0.2, 3, 0.97, 1.03])
            ops.append((p, 2 * p, t))
        requests.append('cadence %s' % ' '.join('%s %s %s' % (g(a), g(b), g(c)) for a, b, c in ops))
        expected.append(' '.join(run_cadence(ops)))
    run = subprocess.run([args.probe], input='\n'.join(requests) + '\n', capture_output=True, text=True)
    if run.returncode != 0:
        print('probe failed:', run.stderr)
        return 1
    got = [l.strip() for l in run.stdout.splitlines()]
    bad = 0
    for req, want, have in zip(requests, expected, got):
        # The probe prints %.17g, the model repr: compare number by number.
        w, h = want.split(), have.split()
        same = len(w) == len(h) and all(a == b or (a != '|' and b != '|' and float(a) == float(b)) for a, b in zip(w, h))
        if not same:
            bad += 1
            if bad <= 10:
                print('request: %s\n  probe: %s\n  model: %s' % (req[:200], have[:200], want[:200]))
    if len(got) != len(requests):
        print('probe answered %d of %d requests' % (len(got), len(requests)))
        return 1
    print('%d requests, %d disagree' % (len(requests), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
