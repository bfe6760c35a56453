#!/usr/bin/env python3
"""The demo disc's media tools: the MDEC picture encoder against its
reference decoder, the decoder's rules on small fixtures, and the XA-ADPCM
decoder and resampler the disc's XAREF.BIN comes from.

    media_tools_test.py TOOLS_FOLDER"""
import math
import os
import random
import sys
import unittest

sys.path.insert(0, sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import discgen  # noqa: E402
import mdec_encode as mdec  # noqa: E402


def pixel_rgb(out, mb, x, y):
    off = mb * 512 + (y * 16 + x) * 2
    p = out[off] | out[off + 1] << 8
    return ((p & 31) << 3, (p >> 5 & 31) << 3, (p >> 10 & 31) << 3)


class MdecTest(unittest.TestCase):
    def decode(self, codes):
        return mdec.decode_colour(codes, mdec.QUANT, mdec.QUANT, mdec.scale_matrix())

    def test_a_picture_comes_back_close_to_its_source(self):
        w = h = 32
        pic = mdec.test_frame(2, 6, w, h)
        out = self.decode(mdec.encode_picture(pic, w, h))
        self.assertEqual(len(out), (w // 16) * (h // 16) * 512)
        err = 0
        for mx in range(w // 16):
            for my in range(h // 16):
                for y in range(16):
                    for x in range(16):
                        got = pixel_rgb(out, mx * (h // 16) + my, x, y)
                        src = pic[my * 16 + y][mx * 16 + x]
                        err += sum(abs(a - b) for a, b in zip(got, src))
        # Mean error per component well under a tenth of the range (the
        # ring's sharp edges cost most of it).
        self.assertLess(err / (w * h * 3), 12)

    def test_flat_blocks_decode_to_their_level(self):
        # A flat grey macroblock: DC only, chroma 0.
        for level in (0, 60, -100):
            blk = [level] * 64
            codes = (mdec.encode_block([0] * 64, mdec.QUANT, 1) * 2 +
                     mdec.encode_block(blk, mdec.QUANT, 1) * 4)
            out = self.decode(codes)
            self.assertEqual(len(out), 512)
            u = (level & 0xFF) ^ 0x80
            comp = min(31, ((u & 0xFC) + 4) >> 3)
            for mb_px in range(256):
                p = out[2 * mb_px] | out[2 * mb_px + 1] << 8
                self.assertEqual(p, comp | comp << 5 | comp << 10, (level, mb_px))

    def test_red_wraps_in_nine_bits_before_the_clamp(self):
        # Y 127 and Cr 127 give 127 + 178 = 305, which wraps to -207 in
        # nine bits and is clamped to -128: red comes out as 0.
        self.assertEqual(mdec._clamp9(305), -128)
        self.assertEqual(mdec._clamp9(-300), 127)
        self.assertEqual(mdec._clamp9(100), 100)

    def test_input_ending_inside_a_macroblock_outputs_only_whole_ones(self):
        one = mdec.encode_block([10] * 64, mdec.QUANT, 1)
        codes = one * 6 + one * 2  # the second macroblock stops after Cb
        self.assertEqual(len(self.decode(codes)), 512)
        self.assertEqual(len(self.decode(one * 12)), 1024)

    def test_end_code_padding_adds_nothing(self):
        codes = mdec.encode_picture(mdec.test_frame(0, 6, 16, 16), 16, 16)
        self.assertEqual(self.decode(codes + [mdec.END] * 40), self.decode(codes))

    def test_zigzag_is_a_permutation_and_dc_first(self):
        self.assertEqual(sorted(mdec.ZIGZAG), list(range(64)))
        self.assertEqual(mdec.ZIGZAG[:3], (0, 8, 1))
        self.assertEqual(len(mdec.QUANT), 64)
        self.assertEqual(mdec.QUANT[0], 2)

    def test_one_horizontal_frequency_varies_along_rows_only(self):
        # A block whose samples change only from left to right must decode
        # to rows that are all alike: coefficients land untransposed.
        blk = [int(60 * math.cos((2 * x + 1) * math.pi / 16)) for y in range(8) for x in range(8)]
        m = mdec.scale_table(mdec.scale_matrix())
        out, _ = mdec.decode_block(mdec.encode_block(blk, mdec.QUANT, 1), 0, mdec.QUANT, m)
        for y in range(8):
            self.assertEqual(out[y * 8:y * 8 + 8], out[0:8])
        self.assertGreater(out[0], 30)
        self.assertLess(out[7], -30)

    def test_checksum_is_fnv1a_over_bytes(self):
        self.assertEqual(mdec.fnv_words(b""), 2166136261)
        self.assertEqual(mdec.fnv_words(b"a"), 0xE40C292C)


class XaTest(unittest.TestCase):
    def test_decoded_tone_follows_the_encoded_one(self):
        hist = [(0, 0), (0, 0)]
        left = discgen.xa_tone_samples(523, 37800, 0, 2016, 6000)
        right = discgen.xa_tone_samples(784, 37800, 0, 2016, 6000)
        data = discgen.xa_encode_sector(left, right, True, hist)
        play = [(0, 0), (0, 0)]
        frames = discgen.xa_decode_sector(data, True, play)
        self.assertEqual(len(frames), 2016)
        # The encoder decodes as it goes: both keep the same history.
        self.assertEqual(play, hist)
        self.assertLess(max(abs(f[0] - s) for f, s in zip(frames, left)), 200)
        self.assertLess(max(abs(f[1] - s) for f, s in zip(frames, right)), 200)

    def test_mono_puts_each_sample_on_both_sides(self):
        rng = random.Random(7)
        data = bytes(rng.randrange(256) for _ in range(2304))
        frames = discgen.xa_decode_sector(data, False, [(0, 0), (0, 0)])
        self.assertEqual(len(frames), 4032)
        self.assertTrue(all(a == b for a, b in frames))
        self.assertTrue(all(-32768 <= a <= 32767 for a, _ in frames))

    def test_resampled_lengths(self):
        self.assertEqual(len(discgen.xa_resample([(0, 0)] * 2016, 37800)), 2352)
        self.assertEqual(len(discgen.xa_resample([(0, 0)] * 4032, 18900)), 9408)

    def test_resampling_interpolates_and_truncates_toward_zero(self):
        out = discgen.xa_resample([(0, 0), (-100, 100), (-100, 100)], 37800)
        # Output 1 sits 37800/44100 of the way to input 1: -85.7 -> -85.
        self.assertEqual(out[0], (0, 0))
        self.assertEqual(out[1], (-85, 85))
        self.assertEqual(out[-1], (-100, 100))


if __name__ == "__main__":
    unittest.main()
