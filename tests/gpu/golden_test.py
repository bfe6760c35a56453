#!/usr/bin/env python3
"""GP0 word-fixture goldens: every fixture in golden/ is fed through GP0 by
the gp0_render program and the whole VRAM (1024x512x16, bit 15 included) is
compared by SHA-256 with golden/goldens.txt. The Python model of the rules
(gp0_model.py) renders the same fixture and must give the same hash. On a
mismatch expected (the model's picture), actual and difference pictures are
written as PNG into the output folder.

--update prints the hashes of the current rasteriser for review instead."""
import argparse
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gp0_model  # noqa: E402


def png(path, width, height, rgb_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + row for row in rgb_rows)
    data = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))
    with open(path, 'wb') as f:
        f.write(data)


def vram_rows(vram):
    px = struct.unpack('<%dH' % (1024 * 512), vram)
    rows = []
    for y in range(512):
        row = bytearray()
        for p in px[y * 1024:(y + 1) * 1024]:
            row += bytes((((p & 31) << 3), ((p >> 5) & 31) << 3, ((p >> 10) & 31) << 3))
        rows.append(bytes(row))
    return rows, px


def write_pictures(out_dir, name, expected, actual):
    os.makedirs(out_dir, exist_ok=True)
    er, ep = vram_rows(expected)
    ar, ap = vram_rows(actual)
    png(os.path.join(out_dir, name + '.expected.png'), 1024, 512, er)
    png(os.path.join(out_dir, name + '.actual.png'), 1024, 512, ar)
    diff = []
    for y in range(512):
        row = bytearray()
        for x in range(1024):
            a, b = ep[y * 1024 + x], ap[y * 1024 + x]
            if a == b:
                row += b'\x00\x00\x00'
            elif (a ^ b) == 0x8000:
                row += b'\x00\x00\xff'  # only the mask bit differs
            else:
                row += b'\xff\x00\xff'
        diff.append(bytes(row))
    png(os.path.join(out_dir, name + '.diff.png'), 1024, 512, diff)


def render(renderer, fixture):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'vram.bin')
        subprocess.run([renderer, fixture, out], check=True)
        with open(out, 'rb') as f:
            return f.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--renderer', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--update', action='store_true')
    args = ap.parse_args()
    golden_dir = os.path.join(HERE, 'golden')
    goldens = {}
    with open(os.path.join(golden_dir, 'goldens.txt')) as f:
        for line in f:
            line = line.split('#', 1)[0].split()
            if len(line) == 2:
                goldens[line[0]] = line[1]
    fixtures = sorted(n for n in os.listdir(golden_dir) if n.endswith('.gp0'))
    failed = 0
    for name in fixtures:
        path = os.path.join(golden_dir, name)
        actual = render(args.renderer, path)
        got = hashlib.sha256(actual).hexdigest()
        if args.update:
            print(f"{name} {got}")
            continue
        with open(path) as f:
            model = gp0_model.render(gp0_model.parse_fixture(f.read()))
        want = goldens.get(name)
        model_hash = hashlib.sha256(model).hexdigest()
        problems = []
        if want is None:
            problems.append('no golden recorded')
        elif got != want:
            problems.append(f'rasteriser {got} != golden {want}')
        if model_hash != got:
            problems.append(f'model {model_hash} != rasteriser {got}')
        if problems:
            failed += 1
            stem = name[:-4]
            write_pictures(args.out, stem, model, actual)
            print(f"FAIL {name}: " + '; '.join(problems) +
                  f" (pictures in {args.out}/{stem}.*.png)")
        else:
            print(f"ok   {name}")
    missing = set(goldens) - set(fixtures)
    for name in sorted(missing):
        print(f"FAIL {name}: golden without a fixture")
        failed += 1
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
