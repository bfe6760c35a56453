#!/usr/bin/env python3
"""Checks of the game tables the translator builds, on small synthetic
images: the per-word index, resume routing into a multi-entry function, and
the refusal of more rows than the u16 index addresses."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOLS = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../tools/translator")
sys.dont_write_bytecode = True
sys.path.insert(0, TOOLS)
import discovery  # noqa: E402
import emit_game  # noqa: E402
import game_tables  # noqa: E402

JR_RA, NOP = 0x03E00008, 0


def image(words, base=0x80010000):
    return discovery.Image(b"".join(struct.pack("<I", w) for w in words), base)


class GameTables(unittest.TestCase):
    def test_more_rows_than_the_index_holds_is_refused(self):
        n = 0x10000  # one more function than rows fit
        img = image([JR_RA, NOP] * n)
        funcs = [discovery.Function(entry=img.base + 8 * k, end=img.base + 8 * k + 8,
                                    addrs=[img.base + 8 * k, img.base + 8 * k + 4],
                                    block_starts=[img.base + 8 * k]) for k in range(n)]
        gopts = emit_game.GameOptions(stem="g")
        with self.assertRaises(discovery.TranslateError) as e:
            game_tables.build_rows(game_tables.build_hosts(img, funcs, gopts), gopts)
        self.assertIn("65535", str(e.exception))

    def test_exactly_65535_rows_are_accepted(self):
        n = 0xFFFF
        img = image([JR_RA, NOP] * n)
        funcs = [discovery.Function(entry=img.base + 8 * k, end=img.base + 8 * k + 8,
                                    addrs=[img.base + 8 * k, img.base + 8 * k + 4],
                                    block_starts=[img.base + 8 * k]) for k in range(n)]
        gopts = emit_game.GameOptions(stem="g")
        rows, _ = game_tables.build_rows(game_tables.build_hosts(img, funcs, gopts), gopts)
        self.assertEqual(len(rows), n)

    def test_rows_index_and_multi_entry_routing(self):
        # f: addiu; addiu (secondary entry); jal g; nop; addiu (return point); jr ra; nop
        # g: jr ra; nop
        base = 0x80010000
        words = [0x24420001, 0x24420002, 0x0C000000 | ((base + 0x1C) >> 2 & 0x3FFFFFF), NOP,
                 0x24420003, JR_RA, NOP, JR_RA, NOP]
        img = image(words, base)
        funcs = discovery.discover_entries(img, [base, base + 0x1C], False, [base + 4])
        gopts = emit_game.GameOptions(stem="g", secondary_entries={base + 4})
        hosts = game_tables.build_hosts(img, funcs, gopts)
        rows, extents = game_tables.build_rows(hosts, gopts)
        by = {r.addr: r for r in rows}
        self.assertEqual(sorted(by), [base, base + 4, base + 0x10, base + 0x1C])
        self.assertFalse(by[base + 4].resume)
        self.assertEqual(by[base + 4].host, "g_entry_%08x" % (base + 4))
        # The return point lies in the repeated blocks: through the stub.
        self.assertTrue(by[base + 0x10].resume)
        self.assertEqual(by[base + 0x10].host, "g_entry_%08x" % (base + 4))
        self.assertEqual(by[base + 0x10].index, by[base + 4].index)
        # The multi-entry extent is the whole guest function.
        self.assertEqual(extents[by[base + 4].index], (base, 0x1C))
        self.assertEqual(extents[by[base].index], (base, 0x1C))
        src = game_tables.emit_unit(img, funcs, gopts)
        idx = src.split("g_index[")[1].split("{")[1].split("}")[0]
        vals = [int(v) for v in idx.replace("\n", "").split(",") if v.strip()]
        self.assertEqual(vals, [1, 2, 0, 0, 3, 0, 0, 4])

    def test_the_tool_reports_a_bad_seed_file(self):
        with tempfile.TemporaryDirectory() as d:
            exe = os.path.join(d, "x.bin")
            with open(exe, "wb") as f:
                f.write(struct.pack("<II", JR_RA, NOP))
            seeds = os.path.join(d, "x.seeds")
            with open(seeds, "w") as f:
                f.write("seed zz\n")
            r = subprocess.run([sys.executable, os.path.join(TOOLS, "translate.py"), "--image", exe,
                                "--base", "0x80010000", "--seeds-file", seeds, "--game-unit",
                                "--stem", "x", "--out-dir", os.path.join(d, "out")],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 1)
            self.assertIn("not a seed line", r.stderr)
            self.assertFalse(os.path.exists(os.path.join(d, "out")))


if __name__ == "__main__":
    unittest.main()
