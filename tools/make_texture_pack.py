#!/usr/bin/env python3
"""Makes a config.yaml-kind texture pack from a run's texture dumps.

Every PNG in DUMPS (a pack's "dumps" folder, written while the run dumped
textures) becomes a replacement of the same name in OUT/replacements,
scaled up by --scale (nearest neighbour) and, unless --keep-colours is given,
with its colours inverted so that a replaced texture is plain to see on
screen. Transparent pixels stay transparent. Only the standard library is
used: the PNG reader takes 8-bit RGB and RGBA images without interlacing.

    make_texture_pack.py DUMPS OUT [--scale 4] [--keep-colours]
"""
import argparse
import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


class PngError(Exception):
    pass


def read_png(path):
    """(width, height, RGBA bytes) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(SIGNATURE):
        raise PngError("not a PNG file")
    pos = len(SIGNATURE)
    width = height = channels = None
    idat = bytearray()
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise PngError("truncated chunk")
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise PngError("only 8-bit RGB or RGBA without interlacing is read")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if width is None or width == 0 or height == 0:
        raise PngError("no image header")
    raw = zlib.decompress(bytes(idat))
    stride = width * channels
    if len(raw) != (stride + 1) * height:
        raise PngError("image data has the wrong size")
    rows = []
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
            elif kind != 0:
                raise PngError("unknown row filter")
        rows.append(line)
        prev = line
    if channels == 4:
        return width, height, b"".join(rows)
    rgba = bytearray()
    for line in rows:
        for x in range(width):
            rgba += line[x * 3:x * 3 + 3] + b"\xff"
    return width, height, bytes(rgba)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def write_png(path, width, height, rgba):
    raw = b"".join(b"\x00" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    data = (SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def transform(width, height, rgba, scale, invert):
    out = bytearray(width * scale * height * scale * 4)
    ow = width * scale
    for y in range(height * scale):
        for x in range(ow):
            s = ((y // scale) * width + x // scale) * 4
            r, g, b, a = rgba[s:s + 4]
            if invert and a != 0:
                r, g, b = 255 - r, 255 - g, 255 - b
            o = (y * ow + x) * 4
            out[o:o + 4] = bytes((r, g, b, a))
    return ow, height * scale, bytes(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dumps", help="the dumps folder of a run")
    ap.add_argument("out", help="the pack folder to write (its replacements folder is filled)")
    ap.add_argument("--scale", type=int, default=4)
    ap.add_argument("--keep-colours", action="store_true")
    args = ap.parse_args(argv)
    if not 1 <= args.scale <= 16:
        print("make_texture_pack: --scale must be 1..16", file=sys.stderr)
        return 2
    replacements = os.path.join(args.out, "replacements")
    os.makedirs(replacements, exist_ok=True)
    os.makedirs(os.path.join(args.out, "dumps"), exist_ok=True)
    made = 0
    for name in sorted(os.listdir(args.dumps)):
        if not name.lower().endswith(".png") or os.sep in name or name.startswith("."):
            continue
        path = os.path.join(args.dumps, name)
        if not os.path.isfile(path):
            continue
        try:
            w, h, rgba = read_png(path)
        except (PngError, zlib.error, struct.error) as e:
            print(f"make_texture_pack: {name}: skipped ({e})", file=sys.stderr)
            continue
        ow, oh, out = transform(w, h, rgba, args.scale, not args.keep_colours)
        write_png(os.path.join(replacements, name), ow, oh, out)
        made += 1
    print(f"make_texture_pack: {made} replacements in {replacements}")
    return 0 if made > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
