#!/usr/bin/env python3
"""Shard emitter of the ahead-of-time translator: one overlay range -> C.

    emit_shard.py (--psx-exe FILE | --image FILE --base ADDR) --entry ADDR
                  [--entry ...] --out-c FILE.c --out-ranges FILE.ranges
                  [--segment 80000000]

Turns the guest functions of one overlay (code the game loads into RAM at
run time) into a C source file that gcc or tcc builds into a shard library
for the native overlay runtime, and writes the library's ".ranges" manifest
beside it: one "F <entry> <crc>" line per function with the "R <start>
<length>" lines of the RAM its code occupies, the CRC-32 over those bytes.

The instruction translations and their timing are those of the game form's
compact code (emit_game): the same per-instruction step of the load-delay
model, the same instruction-fetch points and the same timed loads, so a
shard spends exactly the cycles the interpreter spends. Only the calls
differ: a shard is C and links against nothing of the runtime, so every
runtime service goes through the host-API table that overlay_init receives
(native/ovl_identity.h names its slots; this script reads the slot numbers
from that header). Cycles collect in the shard and are charged through the
table at every block exit, before every call into the runtime, and when the
runtime asks (overlay_flush_cycles, before a bus write).

Each function is exported as func_XXXXXXXX (its entry address). The entries
are the given ones plus the targets of jumps that leave a function for code
of the same image (the overlay's entry tables tail-jump to their bodies).
Code whose control flow the runtime's code check refuses (a transfer in a
delay slot, a branch into a delay slot) stops the script with status 1 and
nothing written; so does an entry outside the image.
"""

import argparse
import os
import re
import struct
import sys
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import discovery  # noqa: E402
import emit_game  # noqa: E402
import mips_decoder as md  # noqa: E402
from discovery import TranslateError  # noqa: E402
from emit_cpp import _u  # noqa: E402

IDENTITY_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "native", "ovl_identity.h")
STEM = "ovl"


def read_identity(path=IDENTITY_HEADER):
    """The #define constants of the identity header (numbers only)."""
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#define\s+(OVL_\w+)\s+(0x[0-9A-Fa-f]+|\d+)u?\b", line)
            if m:
                out[m.group(1)] = int(m.group(2), 0)
    return out


def tail_targets(img, fn):
    """Targets of the jumps of fn that leave it for code of the image."""
    out = set()
    for a in fn.addrs:
        ins = img.insn(a)
        if ins.cls == md.JUMP:
            t = ins.jump_target(a)
            if not (fn.entry <= t < fn.end) and img.contains(t):
                out.add(t)
    return out


def find_functions(img, entries):
    """The functions of the overlay: the entries, their JAL targets, and the
    targets of jumps out of a function into the image, until none is new."""
    known = set(discovery.find_entries(img, entries))
    while True:
        funcs = discovery.discover_entries(img, known)
        new = set()
        for fn in funcs:
            new |= tail_targets(img, fn)
        new -= known
        if not new:
            return funcs
        known |= set(discovery.find_entries(img, sorted(new)))


def ranges_of(fn):
    """The contiguous runs of fn's instructions: [(start, length)]."""
    out = []
    for a in fn.addrs:
        if out and out[-1][0] + out[-1][1] == a:
            out[-1][1] += 4
        else:
            out.append([a, 4])
    return [(s, n) for s, n in out]


def ranges_crc(img, runs):
    crc = 0
    for s, n in runs:
        crc = zlib.crc32(img.data[s - img.base:s - img.base + n], crc)
    return crc & 0xFFFFFFFF


def check_code(img, fn):
    """The runtime's code check, applied before anything is written."""
    for a in fn.addrs:
        ins = img.insn(a)
        if ins.is_transfer() and img.contains(a + 4) and img.insn(a + 4).is_transfer():
            raise TranslateError("0x%08x: branch in a delay slot" % a)


class _ShardHost(emit_game.HostFn):
    """A shard function is entered at its entry only: no resume points."""

    @property
    def resume_points(self):
        return []


class _ShardEmitter(emit_game._GameEmitter):
    """One exported function of a shard: the compact game form, leaving
    through the dispatcher for everything outside the function."""

    def __init__(self, img, host):
        gopts = emit_game.GameOptions(stem=STEM, compact_ranges=[(0, 1 << 32)], fast_copies=False)
        super().__init__(img, host, gopts, chain_targets={})

    def block_start(self, b):
        self.line("%s:;" % self.label(b), 0)
        self.line("cpu_fetch_hook(ctx, %s);" % _u(b))

    def fall_out(self, nxt):
        self.line("// runs off the translated code at 0x%08X" % nxt)
        self.leave_with(_u(nxt), 1)

    def go_to(self, t, ind):
        if t in self.starts:
            self.line("goto %s;" % self.label(t), ind)
        else:
            self.line("ctx->pc = %s;" % _u(t), ind)
            self.line("goto L_ret;", ind)


def _c_text(lines):
    """The emitted lines as C: casts, constants and the hooks of the
    precision tracker (not offered to shards) rewritten or dropped."""
    out = []
    for line in lines:
        s = str(line)
        if "pgxp_on_" in s:
            continue
        s = re.sub(r"static_cast<([A-Za-z0-9_ ]+)>\(", r"(\1)(", s)
        s = s.replace("static constexpr ", "static const ")
        s = s.replace("const bool taken", "const int taken")
        out.append(s)
    return out


PRELUDE = r"""/* Shard library generated by tools/translator/emit_shard.py from %(source)s;
 * do not edit. %(count)d functions. */
#include "native/ovl_identity.h"

typedef uint8_t u8;
typedef int8_t i8;
typedef uint16_t u16;
typedef int16_t i16;
typedef uint32_t u32;
typedef int32_t i32;
typedef uint64_t u64;
typedef int64_t i64;
typedef struct ovl_cpu cpu_state;

#pragma GCC diagnostic ignored "-Wunused-label"
#pragma GCC diagnostic ignored "-Wunused-function"

OVL_SHARD_ABI_TAG

static void** api;
static u32 pending;

void overlay_init(void** table) { api = table; pending = 0; }

/* Charges the cycles collected since the last charge. */
void overlay_flush_cycles(void) {
  if (pending != 0) {
    const u32 n = pending;
    pending = 0;
    ((void (*)(u32, u32))api[OVL_API_CHARGE])(n, 0);
  }
}

#define tu_flush_cycles() overlay_flush_cycles()
#define exec_store_pc (*(u32*)api[OVL_API_STORE_PC])

static void cpu_block_exit_hook(cpu_state* ctx, u32 next) {
  ((void (*)(cpu_state*, u32))api[OVL_API_IRQ_CHECK_AT])(ctx, next);
}
static void cpu_fetch_hook(cpu_state* ctx, u32 pc) {
  overlay_flush_cycles();
  ((void (*)(cpu_state*, u32))api[OVL_API_FETCH])(ctx, pc);
}
#if defined(__GNUC__) && !defined(__TINYC__)
#define OVL_STEP_INLINE static inline __attribute__((always_inline))
#define OVL_CLEAR_ABSORB(ctx, mask)                            \
  for (u32 m = (mask) & ~1u; m != 0; m &= m - 1) (ctx)->absorb[__builtin_ctz(m)] = 0
#else
#define OVL_STEP_INLINE static
#define OVL_CLEAR_ABSORB(ctx, mask)                            \
  for (u32 r = 1; r < 32; ++r)                                 \
    if (((mask) >> r) & 1u) (ctx)->absorb[r] = 0
#endif
/* One instruction's step of the load-delay model (the runtime's own). */
OVL_STEP_INLINE void ovl_tu_timing_step(cpu_state* ctx, u32 mask) {
  u8* slot = &ctx->absorb[ctx->absorb_which];
  u8 w;
  if (*slot != 0) *slot = (u8)(*slot - 1);
  else pending += 1;
  OVL_CLEAR_ABSORB(ctx, mask);
  w = ctx->ld_which;
  ctx->absorb[w] = (u8)ctx->ld_absorb;
  ctx->read_fudge = w;
  ctx->absorb_which = (u8)(ctx->absorb_which | (w & 31));
  ctx->ld_which = 32;
}
static u32 cpu_load32_timed(cpu_state* ctx, u32 a, u32 rt, u32 mask) {
  overlay_flush_cycles();
  return ((u32 (*)(cpu_state*, u32, u32, u32))api[OVL_API_LOAD32])(ctx, a, rt, mask);
}
static u32 cpu_load16_timed(cpu_state* ctx, u32 a, u32 rt, u32 mask) {
  overlay_flush_cycles();
  return ((u32 (*)(cpu_state*, u32, u32, u32))api[OVL_API_LOAD16])(ctx, a, rt, mask);
}
static u32 cpu_load8_timed(cpu_state* ctx, u32 a, u32 rt, u32 mask) {
  overlay_flush_cycles();
  return ((u32 (*)(cpu_state*, u32, u32, u32))api[OVL_API_LOAD8])(ctx, a, rt, mask);
}
static u32 cpu_load32_region_timed(cpu_state* ctx, u32 a) {
  overlay_flush_cycles();
  return ((u32 (*)(cpu_state*, u32))api[OVL_API_LOAD32_REGION])(ctx, a);
}
static u32 cpu_mult_latency_signed(u32 v) { return ((u32 (*)(u32))api[OVL_API_MULT_LAT_S])(v); }
static u32 cpu_mult_latency_unsigned(u32 v) { return ((u32 (*)(u32))api[OVL_API_MULT_LAT_U])(v); }
static void cpu_muldiv_begin(cpu_state* ctx, u32 n) {
  overlay_flush_cycles();
  ((void (*)(cpu_state*, u32))api[OVL_API_MULDIV_BEGIN])(ctx, n);
}
static void cpu_muldiv_wait(cpu_state* ctx) {
  overlay_flush_cycles();
  ((void (*)(cpu_state*))api[OVL_API_MULDIV_WAIT])(ctx);
}
static void cpu_gte_wait(cpu_state* ctx) {
  overlay_flush_cycles();
  ((void (*)(cpu_state*))api[OVL_API_GTE_WAIT])(ctx);
}
static void cpu_gte_wait_load(cpu_state* ctx, u32 rt) {
  overlay_flush_cycles();
  ((void (*)(cpu_state*, u32))api[OVL_API_GTE_WAIT_LOAD])(ctx, rt);
}
static void gte_command(cpu_state* ctx, u32 command) {
  overlay_flush_cycles();
  ((u64 (*)(cpu_state*, u32, u32))api[OVL_API_GTE_COMMAND])(ctx, command, 0);
}
static u32 gte_read_data(cpu_state* ctx, u32 r) {
  return ((u32 (*)(cpu_state*, u32))api[OVL_API_GTE_READ_DATA])(ctx, r);
}
static u32 gte_read_control(cpu_state* ctx, u32 r) {
  return ((u32 (*)(cpu_state*, u32))api[OVL_API_GTE_READ_CTRL])(ctx, r);
}
static void gte_write_data(cpu_state* ctx, u32 r, u32 v) {
  ((void (*)(cpu_state*, u32, u32))api[OVL_API_GTE_WRITE_DATA])(ctx, r, v);
}
static void gte_write_control(cpu_state* ctx, u32 r, u32 v) {
  ((void (*)(cpu_state*, u32, u32))api[OVL_API_GTE_WRITE_CTRL])(ctx, r, v);
}
static void gte_swc2_hook(u32 address, u32 r) {
  ((void (*)(u32, u32))api[OVL_API_GTE_SWC2_HOOK])(address, r);
}
static void cpu_exception_return_mark(void) { ((void (*)(void))api[OVL_API_EXC_RETURN_MARK])(); }
static i32 hle_syscall(cpu_state* ctx) {
  overlay_flush_cycles();
  return ((i32 (*)(cpu_state*))api[OVL_API_SYSCALL])(ctx);
}
/* The address error of a misaligned access, raised in place. */
static void tu_address_error(cpu_state* ctx, u32 address, u32 cause, u32 epc) {
  u32 sr = ctx->cop0[12];
  ctx->cop0[8] = address;
  ctx->cop0[13] = (ctx->cop0[13] & 0x7FFFFF83u) | cause;
  ctx->cop0[12] = (sr & 0xFFFFFFC0u) | ((sr & 0xFu) << 2);
  ctx->cop0[14] = epc;
  ctx->pc = (sr & 0x00400000u) != 0 ? 0xBFC00180u : 0x80000080u;
}
#define tu_return_path() overlay_flush_cycles()

"""


def emit_shard(img, entries, source_name):
    """(C text, manifest text) of the shard holding the functions reached
    from entries."""
    funcs = find_functions(img, entries)
    for fn in funcs:
        check_code(img, fn)
    out = [PRELUDE % {"source": source_name, "count": len(funcs)}]
    manifest = ["# tarnwick overlay shard: %d functions" % len(funcs)]
    for fn in funcs:
        # Function level (one host function, a label per block) with the
        # compact form's out-of-line step and general timed loads.
        host = _ShardHost("main", "compact", "func_%08X" % fn.entry, [fn.entry], list(fn.addrs),
                                list(fn.block_starts), (fn.entry, fn.end))
        lines = _ShardEmitter(img, host).emit()
        text = "\n".join(_c_text(lines))
        text = text.replace("void func_%08X(cpu_state* ctx) {\n  exec_nesting_depth += 1;\n" % fn.entry,
                            "void func_%08X(cpu_state* ctx) {\n" % fn.entry)
        text = re.sub(r"\n  exec_current_block_key = [^;]*;", "", text)
        out.append(text)
        runs = ranges_of(fn)
        manifest.append("F %08X %08X" % (fn.entry, ranges_crc(img, runs)))
        for s, n in runs:
            manifest.append("R %08X %X" % (s, n))
    return "\n".join(out) + "\n", "\n".join(manifest) + "\n"


def load_image(args):
    with open(args.psx_exe or args.image, "rb") as f:
        data = f.read()
    if args.psx_exe:
        if len(data) < 0x800 or data[:8] != b"PS-X EXE":
            raise TranslateError("%s: not a PS-X EXE" % args.psx_exe)
        base, size = struct.unpack_from("<II", data, 0x18)
        if size > len(data) - 0x800:
            raise TranslateError("%s: text runs past the end of the file" % args.psx_exe)
        return discovery.Image(data[0x800:0x800 + size], base)
    return discovery.Image(data, args.base)


def write_atomic(path, text):
    tmp = path + ".tmp%d" % os.getpid()
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    src = p.add_mutually_exclusive_group(required=True)
    src.add_argument("--psx-exe")
    src.add_argument("--image")
    p.add_argument("--base", type=lambda s: int(s, 0), default=0)
    p.add_argument("--entry", type=lambda s: int(s, 0), action="append", required=True)
    p.add_argument("--out-c", required=True)
    p.add_argument("--out-ranges", required=True)
    args = p.parse_args(argv)
    try:
        img = load_image(args)
        for e in args.entry:
            if not img.contains(e):
                raise TranslateError("entry 0x%08x outside the image" % e)
        c_text, ranges = emit_shard(img, args.entry, os.path.basename(args.psx_exe or args.image))
    except (TranslateError, OSError) as e:
        print("emit_shard: %s" % e, file=sys.stderr)
        return 1
    write_atomic(args.out_c, c_text)
    write_atomic(args.out_ranges, ranges)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
