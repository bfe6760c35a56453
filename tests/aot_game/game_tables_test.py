#!/usr/bin/env python3
"""Checks of the game tables the translator builds, on small synthetic
images: the per-word index, resume routing into a multi-entry function, the
refusal of more rows than the u16 index addresses, the chunks of a large
function, and which blocks get which fast copies."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

TOOLS = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../tools/translator")
sys.dont_write_bytecode = True
sys.path.insert(0, TOOLS)
import discovery  # noqa: E402
import emit_game  # noqa: E402
import game_tables  # noqa: E402
import split_unit  # noqa: E402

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


def long_function(base, groups):
    """One guest function of 6 instructions a group: two ADDIUs, a BNE over
    the next ADDIU (its slot a NOP), that ADDIU, one more; then a loop back
    to the start and the return."""
    words = []
    for _ in range(groups):
        words += [0x24420001, 0x24420001, 0x14440002, NOP, 0x24630001, 0x24420001]
    back = -(len(words) + 1) & 0xFFFF
    words += [0x1440_0000 | (2 << 21) | back, NOP, JR_RA, NOP]   # bnez v0, start; nop; jr ra; nop
    return image(words, base)


def host_bodies(text):
    """{name: lines} of each top-level function definition in the text."""
    out, name, n = {}, None, 0
    for line in text.split("\n"):
        if name is None and (line.startswith("void ") or line.startswith("u32 ")) and line.endswith(") {"):
            name, n = line.split("(")[0].split()[-1], 0
        elif name is not None:
            n += 1
            if line == "}":
                out[name] = n
                name = None
    return out


class Chunks(unittest.TestCase):
    BASE = 0x80010000

    def setUp(self):
        self.img = long_function(self.BASE, 100)
        self.funcs = discovery.discover_entries(self.img, [self.BASE], False, [])
        self.assertEqual(len(self.funcs), 1)

    def test_a_large_function_is_cut_at_block_starts_into_runs_of_the_size(self):
        gopts = emit_game.GameOptions(stem="g", chunk_instructions=64)
        (host,) = game_tables.build_hosts(self.img, self.funcs, gopts)
        chunks = emit_game.chunk_plan(self.img, host, gopts)
        self.assertGreater(len(chunks), 5)
        self.assertEqual([a for c in chunks for a in c.addrs], host.addrs)
        self.assertEqual(sorted(b for c in chunks for b in c.starts), sorted(host.starts))
        for c in chunks[:-1]:
            self.assertGreaterEqual(len(c.addrs), 64)
            self.assertLess(len(c.addrs), 64 + 8)
        for c in chunks[1:]:
            self.assertIn(c.addrs[0], host.starts)
            self.assertFalse(self.img.insn(c.addrs[0] - 4).is_transfer(), "a chunk begins in a delay slot")
        self.assertEqual([c.name for c in chunks], ["g_fn_%08x_c%d" % (self.BASE, i) for i in range(len(chunks))])

    def test_the_unit_holds_the_driver_and_each_chunk_once_and_the_parts_keep_them_whole(self):
        size = len(self.funcs[0].addrs)
        whole = game_tables.emit_unit(self.img, self.funcs, emit_game.GameOptions(stem="g", chunk_instructions=size))
        gopts = emit_game.GameOptions(stem="g", chunk_instructions=64)
        src = game_tables.emit_unit(self.img, self.funcs, gopts)
        hdr = game_tables.emit_header(self.img, self.funcs, gopts)
        (host,) = game_tables.build_hosts(self.img, self.funcs, gopts)
        chunks = emit_game.chunk_plan(self.img, host, gopts)
        bodies = host_bodies(src)
        one = host_bodies(whole)["g_fn_%08x" % self.BASE]
        for c in chunks:
            self.assertIn("u32 %s(cpu_state* ctx, u32 at);" % c.name, hdr)
            self.assertEqual(src.count("u32 %s(cpu_state* ctx, u32 at) {" % c.name), 1)
            self.assertEqual(src.count("at = %s(ctx, at);" % c.name), 1)
            # Every host function stays near the size of one chunk.
            self.assertLess(bodies[c.name], one * 2 // len(chunks))
        # The driver: the resume cases (6 a line) and a line per chunk.
        self.assertLess(bodies["g_fn_%08x" % self.BASE], 24 + len(host.starts) // 6 + len(chunks))
        parts = split_unit.split(src, 4, "g", hdr)
        for c in chunks:
            where = [k for k, t in enumerate(parts) if "u32 %s(cpu_state* ctx, u32 at) {" % c.name in t]
            self.assertEqual(len(where), 1, c.name)

    def test_a_function_within_the_size_stays_one_host_function(self):
        size = len(self.funcs[0].addrs)
        whole = game_tables.emit_unit(self.img, self.funcs, emit_game.GameOptions(stem="g", chunk_instructions=size))
        self.assertTrue("u32 g_fn_" not in whole and "chunks." not in whole, "a function within the size was cut")
        halved = game_tables.emit_unit(self.img, self.funcs, emit_game.GameOptions(stem="g", chunk_instructions=size // 2))
        self.assertTrue("u32 g_fn_" in halved, "a function of twice the size was not cut")


class FastCopies(unittest.TestCase):
    """Which blocks get the general fast copy: a loop whose branch slot
    loads (so the back edge leaves a load pending) and a block after it
    that the same load runs into forwards."""

    BASE = 0x80010000
    WORDS = [0x24420001,   # loop: addiu v0, v0, 1
             0x1444FFFE,   # bne v0, a0, loop
             0x8F890000,   # lw t1, 0(gp) (slot)
             0x00691821,   # addu v1, v1, t1
             JR_RA, NOP]

    def unit(self, **opts):
        img = image(self.WORDS, self.BASE)
        funcs = discovery.discover_entries(img, [self.BASE], False, [])
        return game_tables.emit_unit(img, funcs, emit_game.GameOptions(stem="g", **opts))

    @staticmethod
    def general_body(src, b):
        """The lines of F_b up to Z_b."""
        return src.split("F_%08x:;" % b, 1)[1].split("Z_%08x:;" % b, 1)[0]

    def test_only_a_back_edge_of_the_quiet_copy_with_a_load_pending_gets_the_general_copy(self):
        src = self.unit()
        loop, after = self.BASE, self.BASE + 12
        self.assertIn("// fast: 0x%08X: addiu" % loop, self.general_body(src, loop))
        rest = self.general_body(src, after)
        self.assertNotIn("// fast:", rest)
        self.assertIn("goto Z_%08x;" % after, rest)
        self.assertIn("goto H_%08x;" % after, rest)
        # Both blocks keep their quiet copy and their block code.
        for b in (loop, after):
            self.assertIn("Z_%08x:;" % b, src)
            self.assertIn("H_%08x:;" % b, src)

    def test_block_code_beside_fast_copies_steps_out_of_line(self):
        src = self.unit()
        body = src.split("void g_fn_%08x(cpu_state* ctx) {" % self.BASE, 1)[1]
        self.assertIn("g_tu_timing_step(ctx, ", body)
        self.assertNotIn("tu_timing_step_mask(ctx, ", body)
        plain = self.unit(fast_copies=False)
        body = plain.split("void g_fn_%08x(cpu_state* ctx) {" % self.BASE, 1)[1]
        self.assertIn("tu_timing_step_mask(ctx, ", body)
        self.assertNotIn("F_%08x:;" % self.BASE, plain)


class FastCopyRegisters(unittest.TestCase):
    """Guest registers in host locals inside a fast copy: what is held where
    follows from each instruction's reads, writes and calls, not from the
    shape of the emitted lines."""

    BASE = 0x80010000
    WORDS = [0x24420001,   # addiu v0, v0, 1
             0x24420001,   # addiu v0, v0, 1
             0x8F890000,   # lw t1, 0(gp)
             0x00490018,   # mult v0, t1 (calls out: nothing held)
             0x00001812,   # mflo v1
             0xAF830004,   # sw v1, 4(gp)
             JR_RA, NOP]

    def unit(self):
        img = image(self.WORDS, self.BASE)
        funcs = discovery.discover_entries(img, [self.BASE], False, [])
        return game_tables.emit_unit(img, funcs, emit_game.GameOptions(stem="g"))

    def quiet_copy(self, src):
        return src.split("Z_%08x:;" % self.BASE, 1)[1].split("L_ret:", 1)[0]

    def test_each_register_is_loaded_once_written_back_before_a_call_and_read_again_after_one(self):
        z = [line.strip() for line in self.quiet_copy(self.unit()).split("\n")]
        # v0 is loaded at its first read only; both ADDIUs write the local.
        self.assertEqual(z.count("fg_2 = ctx->gpr[2];"), 1)
        self.assertEqual(z.count("fg_2 = r;"), 2)
        # The load's general path writes v0 back before its call and reads
        # v0 and gp again after it; the load's result goes to the local.
        general = [line for line in z if "cpu_load32_timed(" in line]
        self.assertEqual(len(general), 1)
        self.assertTrue(general[0].endswith("fg_2 = ctx->gpr[2]; fg_28 = ctx->gpr[28];"), general[0])
        leave = z[z.index(general[0]) - 1]
        self.assertTrue(leave.startswith("ctx->gpr[2] = fg_2; tu_chain_leave("), leave)
        self.assertIn("fg_9 = v;", z)
        # MULT calls out: the dirty locals are written back and it reads
        # cpu_state.
        mult = z.index("// fast: 0x%08X: mult $2,$9" % (self.BASE + 12))
        self.assertEqual(z[mult - 1], "ctx->gpr[2] = fg_2; ctx->gpr[9] = fg_9;")
        self.assertIn("const u32 a = ctx->gpr[2];", z[mult:])
        # The store's slow path writes back nothing (nothing is dirty) and
        # reads the held registers again.
        store = [line for line in z if "tu_ram_store_fast(" in line]
        self.assertEqual(len(store), 1)
        self.assertTrue(store[0].endswith("ctx->write32(addr, v); fg_3 = ctx->gpr[3]; fg_28 = ctx->gpr[28]; }"),
                        store[0])

    def test_the_emitted_lines_indentation_changes_nothing_else(self):
        def wide(emitter, s, ind=1):
            emitter.out.append("    " * ind + s)
        plain = self.unit()
        with mock.patch.object(emit_game._GameEmitter, "line", wide):
            indented = self.unit()
        self.assertNotEqual(plain, indented)
        self.assertEqual([line.strip() for line in plain.split("\n")],
                         [line.strip() for line in indented.split("\n")])

    def test_a_call_in_an_instruction_said_to_hold_registers_is_refused(self):
        with mock.patch.object(emit_game._GameEmitter, "holds_regs", staticmethod(lambda ins: True)):
            with self.assertRaises(discovery.TranslateError):
                self.unit()


if __name__ == "__main__":
    unittest.main()
