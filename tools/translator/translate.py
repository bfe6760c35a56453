#!/usr/bin/env python3
"""Ahead-of-time translator: MIPS image -> C++ translation unit.

    translate.py --image FILE (--base ADDR | --psx-exe) --seed ADDR [--seed ...]
                 [--vector-table ADDR:COUNT] [--thread-switch-jr ADDR]
                 [--family bios|game] [--no-strict] [--skip BYTES]
                 --stem NAME --out-dir DIR
    translate.py --image BIOS.bin --bios-manifest BIOS.manifest
                 --stem NAME --out-dir DIR
    translate.py --game-toml game.toml [game options...]

The third form takes the executable ([game] exe or rom), the seed list,
discovery mode, strictness, output folder and stem and the instruction
patches from the [recompiler] section of a game.toml (the keys and rules
the runtime's loader reads); it translates the game unit.

The second form translates a whole BIOS image (ROM, kernel and shell code
as its manifest describes them) into the built-in backend: functions,
resume and miss stubs, the sorted dispatch rows, kernel extents, patch
ranges and the image identity; it also writes DIR/NAME.tables, the table
manifest the tests read.

Reads the image (raw bytes loaded at --base; --skip drops a file header),
finds the functions reached from the seeds, and writes DIR/NAME.cpp and
DIR/NAME.h. Output depends only on the input bytes and options, so the same
input gives the same files byte for byte; files are replaced only when their
content changes, each through a temporary file and a rename. Guest code the
translator refuses (a branch in a delay slot, a delay slot that writes its
jump register in strict mode, a seed outside the image) stops it with a
message and exit status 1, writing nothing.
"""

import argparse
import os
import struct
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bios_image  # noqa: E402
import discovery  # noqa: E402
import emit_bios  # noqa: E402
import emit_cpp  # noqa: E402
import emit_game  # noqa: E402
import game_tables  # noqa: E402
import split_unit  # noqa: E402


def _num(s):
    return int(s, 0)


def write_if_changed(path, text):
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def write_unit(a, src, hdr, tables=None):
    """Writes the unit's header, its source as a.parts translation units
    (split_unit.py) and its table manifest when there is one. With
    a.part_lines the unit fills as many of the a.parts files as its size
    needs (the rest are written empty), and a.parts_file records the count
    it needed (for a build that takes its count from such a record; this
    project's build settles the count at configure time instead)."""
    os.makedirs(a.out_dir, exist_ok=True)
    write_if_changed(os.path.join(a.out_dir, a.stem + ".h"), hdr)
    used = a.parts
    if a.part_lines:
        needed = split_unit.parts_for_lines(src, a.part_lines)
        if a.parts_file:
            # The count the build should declare: never fewer files than it
            # has now (spare parts are empty and cheap; a smaller count would
            # only reconfigure and rebuild the unit for nothing).
            write_if_changed(a.parts_file, "%d\n" % min(split_unit.MAX_PARTS, max(needed, a.parts)))
        if needed > a.parts:
            later = (" and %d after the build configures again" % needed) if a.parts_file else ""
            print("translate: %s needs %d parts of about %d lines but the build declared %d;"
                  " it writes %d larger parts now%s"
                  % (a.stem, needed, a.part_lines, a.parts, a.parts, later), file=sys.stderr)
        used = min(needed, a.parts)
    texts = split_unit.split(src, used, a.stem, hdr)
    texts += [split_unit.empty_part(a.stem, p) for p in range(used, a.parts)]
    for p, text in enumerate(texts):
        write_if_changed(os.path.join(a.out_dir, split_unit.part_name(a.stem, p)), text)
    if tables is not None:
        write_if_changed(os.path.join(a.out_dir, a.stem + ".tables"), tables)


def main(argv=None):
    ap = argparse.ArgumentParser(description="MIPS ahead-of-time translator")
    ap.add_argument("--image")
    ap.add_argument("--game-toml", help="take image, seeds, output and patches from this game.toml")
    ap.add_argument("--base", type=_num)
    ap.add_argument("--psx-exe", action="store_true",
                    help="the image is a PS-X EXE: base, header and entry seed from its header")
    ap.add_argument("--skip", type=_num, default=0)
    ap.add_argument("--seed", type=_num, action="append", default=[])
    ap.add_argument("--vector-table", action="append", default=[])
    ap.add_argument("--thread-switch-jr", type=_num, action="append", default=[])
    ap.add_argument("--family", choices=("bios", "game"), default="bios")
    ap.add_argument("--no-strict", action="store_true")
    ap.add_argument("--bios-manifest",
                    help="translate a whole BIOS image described by this manifest")
    ap.add_argument("--game-unit", action="store_true",
                    help="emit the game forms: host functions, entry stubs and the game dispatch table")
    ap.add_argument("--seeds-file", action="append", default=[],
                    help="seed list: 'seed ADDR' (or a bare ADDR) and 'code_end ADDR' lines")
    ap.add_argument("--discovery", choices=("whole-image", "reachable"), default="reachable")
    ap.add_argument("--code-end", type=_num)
    ap.add_argument("--block-range", action="append", default=[])
    ap.add_argument("--compact-range", action="append", default=[])
    ap.add_argument("--secondary-entry", type=_num, action="append", default=[])
    ap.add_argument("--lockstep-hooks", action="store_true",
                    help="verification build: announce every block start to lockstep")
    ap.add_argument("--mutate-subu", default="",
                    help="test only: emit one SUBU (ADDR, or 'first') with its operands swapped")
    ap.add_argument("--chunk-instructions", type=int, default=0,
                    help="game unit: emit a function of more guest instructions than this in chunks of"
                         " about this many (default %d)" % emit_game.CHUNK_INSTRUCTIONS)
    ap.add_argument("--parts", type=int, default=1,
                    help="write the source as this many translation units: STEM.cpp, STEM_p1.cpp, ...")
    ap.add_argument("--part-lines", type=int, default=0,
                    help="fill only as many of the --parts files as keep each near this many lines")
    ap.add_argument("--parts-file",
                    help="with --part-lines: record here the part count the build should declare")
    ap.add_argument("--estimate-parts", action="store_true",
                    help="with --part-lines and --psx-exe: print the part count the image's text size"
                         " suggests and stop")
    ap.add_argument("--stem")
    ap.add_argument("--out-dir")
    a = ap.parse_args(argv)
    patches = []
    if a.game_toml:
        try:
            patches = apply_game_toml(a, a.game_toml)
        except (OSError, ValueError, discovery.TranslateError) as e:
            print("translate: %s" % e, file=sys.stderr)
            return 1
    if a.parts < 1 or a.parts > split_unit.MAX_PARTS:
        ap.error("--parts must be 1 to %d" % split_unit.MAX_PARTS)
    if a.chunk_instructions < 0:
        ap.error("--chunk-instructions must not be negative")
    if a.part_lines < 0:
        ap.error("--part-lines must not be negative")
    if a.parts_file and not a.part_lines:
        ap.error("--parts-file needs --part-lines")
    if not a.image or not a.stem or not a.out_dir:
        ap.error("--image, --stem and --out-dir are required (or --game-toml)")
    if a.estimate_parts and (not a.part_lines or not a.psx_exe):
        ap.error("--estimate-parts needs --part-lines and --psx-exe")
    if a.bios_manifest:
        return translate_bios(a)
    try:
        with open(a.image, "rb") as f:
            data = f.read()
        seeds = list(a.seed)
        if a.psx_exe:
            if len(data) < 0x800 or data[:8] != b"PS-X EXE":
                raise discovery.TranslateError("%s is not a PS-X EXE" % a.image)
            if a.estimate_parts:
                text_size = min(struct.unpack_from("<I", data, 0x1C)[0], len(data) - 0x800)
                print(split_unit.estimated_parts(text_size // 4, a.part_lines))
                return 0
            pc0, t_addr = struct.unpack_from("<I", data, 0x10)[0], struct.unpack_from("<I", data, 0x18)[0]
            a.base, a.skip = t_addr, 0x800
            seeds.append(pc0)
        if a.base is None:
            raise discovery.TranslateError("--base or --psx-exe is required")
        if a.skip > len(data):
            raise discovery.TranslateError("--skip beyond the end of %s" % a.image)
        a.source_text = data[a.skip:]
        data = patch_image(data, a.skip, a.base, patches)
        img = discovery.Image(data[a.skip:], a.base)
        for vt in a.vector_table:
            addr, count = vt.split(":")
            seeds += discovery.vector_table_seeds(img, _num(addr), _num(count))
        code_end = a.code_end
        for path in a.seeds_file:
            more, end = read_seeds_file(path)
            seeds += more
            if end is not None and code_end is None:
                code_end = end
        if not seeds:
            raise discovery.TranslateError("no seeds given")
        if a.game_unit:
            src, hdr, tables = translate_game(a, img, seeds, code_end)
            write_unit(a, src, hdr, tables)
            return 0
        funcs = discovery.discover(img, seeds, strict=not a.no_strict)
        opts = emit_cpp.UnitOptions(stem=a.stem, family=a.family, strict=not a.no_strict,
                                    thread_switch_jr=set(a.thread_switch_jr),
                                    source_name=os.path.basename(a.image))
        src = emit_cpp.emit_unit(img, funcs, opts)
        hdr = emit_cpp.emit_header(funcs, opts)
    except (OSError, ValueError, discovery.TranslateError) as e:
        print("translate: %s" % e, file=sys.stderr)
        return 1
    write_unit(a, src, hdr)
    return 0


def _project_root(config_file):
    """The folder that holds the project of a configuration file (the
    runtime's rule: a licence file in the folder, else the nearest of it and
    its seven ancestors with .gitignore, .git or CMakeLists.txt)."""
    start = os.path.dirname(os.path.abspath(config_file))
    if os.path.exists(os.path.join(start, "licenses", "tarnwick-LICENSE")):
        return start
    d = start
    for _ in range(8):
        if any(os.path.exists(os.path.join(d, m)) for m in (".gitignore", ".git", "CMakeLists.txt")):
            return d
        parent = os.path.dirname(d)
        if parent == d:
            break
        d = parent
    return start


def _hex(text, label):
    try:
        return int(text, 16) & 0xFFFFFFFF
    except (TypeError, ValueError):
        raise discovery.TranslateError("config field '%s': expected hex string, got '%s'" % (label, text))


def apply_game_toml(a, path):
    """Fills the options from game.toml: image, seed list, discovery,
    strictness, output folder and stem; returns the patches as
    (address, expected, replacement, id) in file order."""
    import tomllib
    path = os.path.abspath(path)
    with open(path, "rb") as f:
        try:
            doc = tomllib.load(f)
        except tomllib.TOMLDecodeError as e:
            raise discovery.TranslateError("TOML syntax error in %s: %s" % (path, e))
    root = _project_root(path)
    game = doc.get("game", doc.get("program"))
    if not isinstance(game, dict):
        raise discovery.TranslateError("%s: missing [game] (or [program]) block" % path)
    exe = game.get("exe", game.get("rom"))
    if not isinstance(exe, str):
        raise discovery.TranslateError("%s: [game] missing 'exe' or 'rom' field" % path)
    rec = doc.get("recompiler")
    if not isinstance(rec, dict):
        raise discovery.TranslateError("%s: missing [recompiler] block" % path)
    if "seeds" not in rec:
        raise discovery.TranslateError("%s: [recompiler] missing 'seeds' field" % path)
    mode = rec.get("discovery", "whole-image")
    if mode not in ("whole-image", "reachable"):
        raise discovery.TranslateError("%s: [recompiler].discovery must be 'whole-image' or 'reachable'" % path)
    stem = rec.get("out_stem")
    if stem is None:
        stem = os.path.basename(exe.replace("\\", "/"))
        if len(stem) > 3 and stem[-4:].lower() in (".bin", ".exe"):
            stem = stem[:-4]
    patches, ids, phys = [], set(), set()
    for t in rec.get("patch", []):
        pid = t["id"]
        addr = _hex(t["address"], "recompiler.patch.address")
        expected = _hex(t["expected"], "recompiler.patch.expected")
        repl = _hex(t["replacement"], "recompiler.patch.replacement")
        if pid == "":
            raise discovery.TranslateError("recompiler.patch.id must not be empty")
        if addr & 3:
            raise discovery.TranslateError("%s: recompiler patch '%s' address 0x%08X is not instruction-aligned"
                                           % (path, pid, addr))
        if pid in ids:
            raise discovery.TranslateError("%s: duplicate [[recompiler.patch]] id '%s'" % (path, pid))
        if addr & 0x1FFFFFFF in phys:
            raise discovery.TranslateError("%s: duplicate [[recompiler.patch]] physical address 0x%08X "
                                           "(KUSEG/KSEG aliases are one site)" % (path, addr & 0x1FFFFFFF))
        ids.add(pid)
        phys.add(addr & 0x1FFFFFFF)
        patches.append((addr, expected, repl, pid))
    a.image = a.image or os.path.join(root, exe)
    a.psx_exe = a.psx_exe or a.base is None
    a.game_unit = True
    a.seeds_file.append(os.path.join(root, rec["seeds"]))
    a.discovery = mode
    if rec.get("strict", True) is False:
        a.no_strict = True
    a.out_dir = a.out_dir or os.path.join(root, rec.get("out_dir", "generated"))
    a.stem = a.stem or stem
    return patches


def patch_image(data, skip, base, patches):
    """data with each patch's replacement word in place; an address outside
    the image or a word other than the expected one is refused."""
    if not patches:
        return data
    out = bytearray(data)
    for addr, expected, repl, pid in patches:
        off = skip + (addr & 0x1FFFFFFF) - (base & 0x1FFFFFFF)
        if off < skip or off + 4 > len(out):
            raise discovery.TranslateError("patch '%s': 0x%08x lies outside the image" % (pid, addr))
        word = struct.unpack_from("<I", out, off)[0]
        if word != expected:
            raise discovery.TranslateError("patch '%s': 0x%08x holds 0x%08x, not the expected 0x%08x"
                                           % (pid, addr, word, expected))
        struct.pack_into("<I", out, off, repl)
    return bytes(out)


def read_seeds_file(path):
    """(seeds, code end or None) of a seed list file."""
    seeds, end = [], None
    with open(path) as f:
        for n, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].split()
            if not line:
                continue
            try:
                if line[0] == "seed" and len(line) == 2:
                    seeds.append(_num(line[1]))
                elif line[0] == "code_end" and len(line) == 2:
                    end = _num(line[1])
                elif len(line) == 1:
                    seeds.append(_num(line[0]))
                else:
                    raise ValueError
            except ValueError:
                raise discovery.TranslateError("%s:%d: not a seed line: %s" % (path, n, raw.strip()))
    return seeds, end


def _ranges(specs):
    out = []
    for spec in specs:
        lo, sep, hi = spec.partition(":")
        if not sep:
            raise discovery.TranslateError("range %r is not LO:HI" % spec)
        lo, hi = _num(lo), _num(hi)
        if lo >= hi:
            raise discovery.TranslateError("range %r is empty" % spec)
        out.append((lo, hi))
    return out


def translate_game(a, img, seeds, code_end):
    """The game unit: (source, header, table manifest)."""
    strict = not a.no_strict
    extra = sorted(set(a.secondary_entry))
    if a.discovery == "whole-image":
        funcs = discovery.discover_whole_image(img, seeds, code_end if code_end else img.end,
                                               strict, extra)
    else:
        funcs = discovery.discover_entries(img, discovery.find_entries(img, seeds, strict),
                                           strict, extra)
    mutate = 0
    if a.mutate_subu:
        cands = [x for f in funcs for x in f.addrs
                 if img.insn(x).op == "subu" and img.insn(x).rd != 0 and img.insn(x).rs != img.insn(x).rt]
        if a.mutate_subu == "first":
            if not cands:
                raise discovery.TranslateError("--mutate-subu first: no SUBU to mutate")
            mutate = cands[0]
        else:
            mutate = _num(a.mutate_subu)
            if mutate not in cands:
                raise discovery.TranslateError("--mutate-subu: no SUBU at 0x%08x" % mutate)
    gopts = emit_game.GameOptions(stem=a.stem, block_ranges=_ranges(a.block_range),
                                  compact_ranges=_ranges(a.compact_range),
                                  secondary_entries=set(extra), lockstep_hooks=a.lockstep_hooks,
                                  mutate_subu=mutate, chunk_instructions=a.chunk_instructions,
                                  source_name=os.path.basename(a.image),
                                  source_text=a.source_text)
    return (game_tables.emit_unit(img, funcs, gopts), game_tables.emit_header(img, funcs, gopts),
            game_tables.emit_manifest(img, funcs, gopts))


def translate_bios(a):
    """The BIOS form: one unit, its header and its table manifest."""
    try:
        bios = bios_image.load(a.image, a.bios_manifest, strict=not a.no_strict)
        name = os.path.basename(a.image)
        src = emit_bios.emit_unit(bios, a.stem, name)
        hdr = emit_bios.emit_header(bios, a.stem)
        tables = emit_bios.emit_manifest(bios, a.stem, name)
    except (OSError, ValueError, discovery.TranslateError) as e:
        print("translate: %s" % e, file=sys.stderr)
        return 1
    write_unit(a, src, hdr, tables)
    return 0


if __name__ == "__main__":
    sys.exit(main())
