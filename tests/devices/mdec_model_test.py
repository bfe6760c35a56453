"""The MDEC decoder against its Python model: a test picture encoded by our
encoder is uploaded (both quantisation tables, the scale table) and decoded
through DMA channels 0 and 1, in 24-bit and 15-bit (signed and with bit 15
too) and monochrome; the output must equal the model's byte for byte and
stay close to the source picture."""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mdec_encoder as enc  # noqa: E402
import mdec_model as model  # noqa: E402

W, H = 96, 64
# Mean absolute error per channel against the source, 0..255 scale (the
# 15-bit output's components times 8). Measured 1.6-6.3 (24-bit) and
# 2.8-6.9 (15-bit), blue the worst for its 2x2 chroma; coefficients taken in
# the untransposed zigzag order give 16-40.
MAE_BOUND_24 = 10.0
MAE_BOUND_15 = 11.0


def words_of(halfwords):
    if len(halfwords) % 2:
        halfwords = halfwords + [model.END_OF_BLOCK]
    return [halfwords[i] | halfwords[i + 1] << 16 for i in range(0, len(halfwords), 2)]


def record(words, out_words=0):
    return struct.pack("<%dI" % (2 + len(words)), len(words), out_words, *words)


def run(program, records):
    r = subprocess.run([program], input=b"".join(records), capture_output=True, check=False)
    if r.returncode != 0:
        sys.stderr.write(r.stderr.decode())
        raise SystemExit("trace program failed")
    return r.stdout[:-16], struct.unpack("<4I", r.stdout[-16:])


def setup_records():
    quant = enc.LUMA + enc.CHROMA
    qwords = [quant[i] | quant[i + 1] << 8 | quant[i + 2] << 16 | quant[i + 3] << 24
              for i in range(0, 128, 4)]
    return [record([0x40000001] + qwords), record([0x60000000] + words_of(enc.scale_upload()))]


def mae(out, px, depth):
    per = 3 if depth == 2 else 2
    err = [0, 0, 0]
    for mb in range(len(out) // (256 * per)):
        mx, my = (mb % (W // 16)) * 16, (mb // (W // 16)) * 16
        for y in range(16):
            for x in range(16):
                o = (mb * 256 + y * 16 + x) * per
                if depth == 2:
                    got = out[o:o + 3]
                else:
                    v = out[o] | out[o + 1] << 8
                    got = [(v >> s & 31) * 8 for s in (0, 5, 10)]
                for c in range(3):
                    err[c] += abs(got[c] - px[my + y][mx + x][c])
    return [e / (W * H) for e in err]


def main():
    program = sys.argv[1]
    px = enc.picture(W, H)
    hw = enc.encode(px)
    m = model.scale_from_upload(enc.scale_upload())
    failures = 0
    # depth, signed, bit 15
    for depth, is_signed, bit15 in [(2, False, False), (3, False, False), (3, True, True),
                                    (2, True, False), (1, False, False), (0, False, False),
                                    (0, True, False)]:
        data = words_of(hw)
        want, mbs, stop, blocks = model.decode(model_halfwords(data), enc.LUMA, enc.CHROMA, m,
                                               depth, is_signed, bit15)
        cmd = 0x20000000 | depth << 27 | is_signed << 26 | bit15 << 25 | len(data)
        got, stats = run(program, setup_records() + [record([cmd] + data, len(want) // 4)])
        name = "depth %d%s%s" % (depth, " signed" if is_signed else "", " bit15" if bit15 else "")
        if got != want:
            first = next(i for i in range(min(len(got), len(want))) if got[i] != want[i]) \
                if len(got) == len(want) else -1
            print("%s: output differs from the model (%d and %d bytes, first at %d)"
                  % (name, len(got), len(want), first))
            failures += 1
            continue
        if stats != (mbs, stop, blocks, len(data) * 2):
            print("%s: statistics %s, model %s" % (name, stats, (mbs, stop, blocks, len(data) * 2)))
            failures += 1
        if depth >= 2 and not is_signed:
            e = mae(got, px, depth)
            bound = MAE_BOUND_24 if depth == 2 else MAE_BOUND_15
            print("%s: %d macroblocks, mean absolute error R %.2f G %.2f B %.2f (bound %.1f)"
                  % (name, mbs, e[0], e[1], e[2], bound))
            if mbs != (W // 16) * (H // 16) or max(e) > bound:
                failures += 1
        else:
            print("%s: %d blocks equal to the model" % (name, mbs))
    failures += four_bit_against_eight_bit(program, m)
    # A stream cut after the second macroblock's Cb: one macroblock out,
    # stopped at Y1.
    one = enc.encode([row[:32] for row in px[:16]])
    cut = cut_after_blocks(one, 8)
    if len(cut) % 2:
        cut = [model.END_OF_BLOCK] + cut  # skipped before a DC: keeps the end exact
    data = words_of(cut)
    want, mbs, stop, blocks = model.decode(model_halfwords(data), enc.LUMA, enc.CHROMA, m, 2)
    got, stats = run(program, setup_records() + [record([0x30000000 | len(data)] + data, len(want) // 4)])
    print("cut stream: %d macroblock(s), stop reason %d" % (stats[0], stats[1]))
    if got != want or stats[:2] != (1, 4) or len(got) != 768:
        print("cut stream: output %d bytes, stats %s; model %d bytes, %s"
              % (len(got), stats, len(want), (mbs, stop)))
        failures += 1
    return 1 if failures else 0


def random_blocks(rng, count):
    """count monochrome blocks of seeded random coefficients: a DC over the
    whole range (one block in four of scale 0), then up to 12 AC terms at
    random runs. Answers the halfwords and each block's scale."""
    hw = []
    scales = []
    for _ in range(count):
        scales.append(0 if rng.randrange(4) == 0 else rng.randrange(1, 63))
        hw.append(scales[-1] << 10 | rng.randrange(1024))  # never 0xFE00
        k = 0
        for _ in range(rng.randrange(13)):
            run = rng.randrange(6)
            if k + run + 1 > 63:
                break
            k += run + 1
            hw.append(run << 10 | rng.randrange(1024))
        hw.append(model.END_OF_BLOCK)
    return hw, scales


def nibble_rule(byte, is_signed, scale):
    """The console's 4-bit sample of its own 8-bit output byte. A block
    with a scale rounds: min(15, (v + 8) >> 4) of the unsigned sample v; for
    signed output the same rounding of the signed sample s,
    min(7, (s + 8) >> 4), as a 4-bit two's-complement number. A block of
    scale 0 keeps the byte's top four bits, signed or not."""
    if scale == 0:
        return byte >> 4
    if is_signed:
        s = byte - 256 if byte >= 128 else byte
        return min(7, (s + 8) >> 4) & 0xF
    return min(15, (byte + 8) >> 4)


def four_bit_against_eight_bit(program, m):
    """On seeded random blocks, the decoder's 4-bit output must be the rule
    applied to its own 8-bit output of the same blocks, in unsigned and
    signed output; the model gives both."""
    import random
    rng = random.Random(0x4B17)
    failures = 0
    for trial in range(8):
        blocks, scales = random_blocks(rng, 24)
        if len(blocks) % 2:
            # The 0xFE00 that pads the last word is a block of its own.
            scales.append(model.END_OF_BLOCK >> 10)
        data = words_of(blocks)
        hw = model_halfwords(data)
        for is_signed in (False, True):
            out = {}
            for depth in (1, 0):
                want = model.decode(hw, enc.LUMA, enc.CHROMA, m, depth, is_signed)[0]
                cmd = 0x20000000 | depth << 27 | is_signed << 26 | len(data)
                out[depth], _ = run(program, setup_records() + [record([cmd] + data, len(want) // 4)])
                if out[depth] != want:
                    print("random blocks %d, depth %d%s: output differs from the model"
                          % (trial, depth, " signed" if is_signed else ""))
                    failures += 1
            eight, four = out[1], out[0]
            # 64 bytes of 8-bit output a block.
            rule = bytes(nibble_rule(eight[i], is_signed, scales[i // 64]) |
                         nibble_rule(eight[i + 1], is_signed, scales[i // 64]) << 4
                         for i in range(0, len(eight), 2))
            if four != rule:
                first = next((i for i in range(min(len(four), len(rule))) if four[i] != rule[i]), -1)
                print("random blocks %d%s: 4-bit output is not the rule on the 8-bit output "
                      "(%d and %d bytes, first at byte %d)"
                      % (trial, " signed" if is_signed else "", len(four), len(rule), first))
                failures += 1
    print("random blocks: 4-bit output %s the rule on the 8-bit output, unsigned and signed"
          % ("follows" if failures == 0 else "does not follow"))
    return failures


def model_halfwords(words):
    out = []
    for w in words:
        out += [w & 0xFFFF, w >> 16]
    return out


def cut_after_blocks(hw, nblocks):
    """The halfwords of the first nblocks blocks (each ends at 0xFE00 or
    position 63)."""
    p = 0
    for _ in range(nblocks):
        d = model.Decoder(hw[p:], [1] * 64, [1] * 64, [0] * 64)
        d.block([1] * 64)
        p += d.p
    return hw[:p]


if __name__ == "__main__":
    sys.exit(main())
