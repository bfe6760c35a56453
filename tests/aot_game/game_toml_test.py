#!/usr/bin/env python3
"""The translator's --game-toml mode over the fixture game.toml: the
executable, seed list, discovery mode, strictness, output folder and stem
and the instruction patches come from [game] and [recompiler].

    game_toml_test.py TOOLS_DIR FIXTURE_DIR
"""

import contextlib
import io
import os
import shutil
import struct
import sys
import tempfile
import unittest

TOOLS = sys.argv.pop(1)
FIXTURE = sys.argv.pop(1)
sys.dont_write_bytecode = True
sys.path.insert(0, TOOLS)
import translate  # noqa: E402

NOP, JR_RA = 0, 0x03E00008
# 0x80010008 holds the busy wait the fixture's first patch removes; the
# second patch puts an addiu into the delay slot after it.
WORDS = [0x24040005, NOP, 0x14400003, NOP, NOP, NOP, JR_RA, NOP]


def write_exe(path, words, base=0x80010000):
    text = b"".join(struct.pack("<I", w) for w in words)
    hdr = bytearray(0x800)
    hdr[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", hdr, 0x10, base, 0, base, len(text))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes(hdr) + text)


class GameToml(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        shutil.copy(os.path.join(FIXTURE, "game.toml"), self.root)
        shutil.copy(os.path.join(FIXTURE, "seeds.txt"), self.root)
        os.makedirs(os.path.join(self.root, "licenses"))
        open(os.path.join(self.root, "licenses", "tarnwick-LICENSE"), "w").close()
        self.toml = os.path.join(self.root, "game.toml")

    def tearDown(self):
        self.tmp.cleanup()

    def run_tool(self, *extra):
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            rc = translate.main(["--game-toml", self.toml] + list(extra))
        return rc, err.getvalue()

    def test_keys_choose_input_output_and_patches(self):
        write_exe(os.path.join(self.root, "bin", "GAME.EXE"), WORDS)
        rc, err = self.run_tool()
        self.assertEqual((rc, err), (0, ""))
        out = os.path.join(self.root, "out", "gen")
        self.assertEqual(sorted(os.listdir(out)), ["GAME.cpp", "GAME.h", "GAME.tables"])
        with open(os.path.join(out, "GAME.cpp")) as f:
            src = f.read()
        self.assertIn("// 0x80010008: sll $0,$0,0", src)   # the branch is gone
        self.assertNotIn("bne", src)
        self.assertIn("// 0x8001000C: addiu $2,$0,1", src)
        self.assertIn("GAME_table", src)

    def test_a_word_other_than_expected_is_refused_and_nothing_written(self):
        words = list(WORDS)
        words[2] = 0x14400004
        write_exe(os.path.join(self.root, "bin", "GAME.EXE"), words)
        rc, err = self.run_tool()
        self.assertEqual(rc, 1)
        self.assertIn("patch 'skip-wait': 0x80010008 holds 0x14400004, not the expected 0x14400003", err)
        self.assertFalse(os.path.exists(os.path.join(self.root, "out")))

    def test_refusals_of_the_section(self):
        write_exe(os.path.join(self.root, "bin", "GAME.EXE"), WORDS)
        with open(self.toml) as f:
            text = f.read()
        cases = [
            (text.split("[recompiler]")[0], "missing [recompiler] block"),
            (text.replace('seeds = "seeds.txt"\n', ""), "[recompiler] missing 'seeds' field"),
            (text.replace('"reachable"', '"Reachable"'),
             "[recompiler].discovery must be 'whole-image' or 'reachable'"),
            (text.replace('"0x8001000C"', '"0x00010008"'),
             "duplicate [[recompiler.patch]] physical address 0x00010008"),
            (text.replace('"0x8001000C"', '"0x8001000E"'), "address 0x8001000E is not instruction-aligned"),
        ]
        for body, message in cases:
            with self.subTest(message):
                with open(self.toml, "w") as f:
                    f.write(body)
                rc, err = self.run_tool()
                self.assertEqual(rc, 1)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
