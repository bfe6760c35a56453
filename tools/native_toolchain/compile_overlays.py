#!/usr/bin/env python3
"""Overlay compiler of the native toolchain: captures -> shard libraries.

    compile_overlays.py --captures FILE --out-dir CACHE_ROOT --game ID
                        [--config-hash HEX] [--compiler gcc|tcc]
                        [--gcc PATH] [--tcc PATH] [--runtime-include DIR]
                        [--game-toml FILE] [--recompiler PATH]
                        [--project-root DIR]

Reads the overlay capture store (a JSON array of "tarnwick overlay capture
v3" entries: a region's load address, its bytes in base64, the words that
were executed and those reached by a dispatch), turns the code of every
region that has dispatch entries into C with the translator's shard emitter
(tools/translator/emit_shard.py), builds it with gcc or tcc into a shard
library and publishes it into the runtime's cache layout:

    CACHE_ROOT/GAME/TOOLCHAIN/linux-x64/cg<version>_<hash>_gc<config>_f<flags>/
        <region>_<entry>.so, .ranges, .sha256

The ".ranges" manifest is written before the library is moved into place,
the ".sha256" record (the runtime refuses a library whose digest differs)
after it; every file is written to a temporary name and renamed. Folders
are made with mode 0700.

Output, one line each: "PSX_SHARD_PUBLISHED <path>" per library published,
then "PSX_SHARD_RESULT ok=N failed=N skipped=N ms=T" (T: the whole run in
milliseconds). Exit status 0 when nothing failed, 1 when a shard failed,
2 when the captures cannot be read. A region is skipped when it has no
dispatch entry, when its library already exists with the same code, or when
the emitter refuses its code (a transfer in a delay slot and the like).

The game id and the configuration hash name the cache folder; they come
from the options or from PSX_OVERLAY_GAME and PSX_OVERLAY_CONFIG_HASH.
"""

import argparse
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tools", "translator"))
import discovery  # noqa: E402
import emit_shard  # noqa: E402
from discovery import TranslateError  # noqa: E402

SCHEMA = "tarnwick overlay capture v3"


def cache_dir(root, game, toolchain, config_hash, ident):
    return "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u" % (
        root, game, toolchain, "linux-x64", ident["OVL_CODEGEN_VERSION"], ident["OVL_CODEGEN_HASH"],
        config_hash, ident["OVL_CACHE_FLAGS"])


def make_dirs(path):
    os.makedirs(path, mode=0o700, exist_ok=True)


def write_atomic(path, data):
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".tmp-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o600)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def read_captures(path):
    with open(path, "rb") as f:
        data = json.loads(f.read().decode("utf-8"))
    if not isinstance(data, list):
        raise ValueError("the capture store is not a JSON array")
    out = []
    for k, e in enumerate(data):
        if not isinstance(e, dict) or e.get("schema") != SCHEMA:
            raise ValueError("entry %d: not a %s entry" % (k, SCHEMA))
        base = int(e["load_addr"], 16)
        raw = base64.b64decode(e["bytes_b64"], validate=True)
        size = int(e["size"])
        guard = int(e.get("guard_bytes", 0))
        if size != len(raw) or guard not in (0, 4) or guard > size:
            raise ValueError("entry %d: size %d does not match its bytes" % (k, size))
        seeds = sorted({int(s, 16) for s in e.get("dispatch_entry_pcs", []) + e.get("seeds", [])})
        # The guard bytes belong to the next page: never code of this region.
        out.append((base, raw[:size - guard], seeds))
    return out


def compile_c(compiler, tool, source, out, include):
    if compiler == "tcc":
        argv = [tool, "-shared", "-I" + include, "-o", out, source]
    else:
        argv = [tool, "-shared", "-fPIC", "-O2", "-I" + include, "-o", out, source]
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=600, check=False)
    if r.returncode != 0:
        sys.stdout.write(r.stdout.decode("utf-8", "replace"))
    return r.returncode == 0


def publish_region(args, ident, base, code, seeds):
    """'ok', 'skipped' or 'failed' for one region."""
    img = discovery.Image(code, base)
    seeds = [s for s in seeds if img.contains(s)]
    if not seeds:
        return "skipped", None
    try:
        c_text, ranges = emit_shard.emit_shard(img, seeds, "capture 0x%08X" % base)
    except TranslateError as e:
        print("skipped 0x%08X: %s" % (base, e))
        return "skipped", None
    folder = cache_dir(args.out_dir, args.game, args.compiler, args.config_hash, ident)
    make_dirs(folder)
    name = "%08X_%08X" % (base & 0x1FFFFFFF, seeds[0])
    lib = os.path.join(folder, name + ".so")
    ranges_path = os.path.join(folder, name + ".ranges")
    if os.path.exists(lib) and os.path.exists(ranges_path):
        with open(ranges_path, encoding="utf-8") as f:
            if f.read() == ranges:
                return "skipped", None
    with tempfile.TemporaryDirectory(dir=folder, prefix=".build-") as work:
        src = os.path.join(work, name + ".c")
        with open(src, "w", encoding="utf-8") as f:
            f.write(c_text)
        built = os.path.join(work, name + ".so")
        tool = args.tcc if args.compiler == "tcc" else args.gcc
        if not compile_c(args.compiler, tool, src, built, args.runtime_include):
            return "failed", None
        with open(built, "rb") as f:
            lib_bytes = f.read()
    write_atomic(ranges_path, ranges.encode("ascii"))
    write_atomic(lib, lib_bytes)
    write_atomic(os.path.join(folder, name + ".sha256"),
                 (hashlib.sha256(lib_bytes).hexdigest() + "\n").encode("ascii"))
    return "ok", lib


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--captures", required=True)
    p.add_argument("--out-dir", required=True)
    p.add_argument("--game", default=os.environ.get("PSX_OVERLAY_GAME", ""))
    p.add_argument("--config-hash", type=lambda s: int(s, 16),
                   default=int(os.environ.get("PSX_OVERLAY_CONFIG_HASH", "0") or "0", 16))
    p.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    p.add_argument("--gcc", default="gcc")
    p.add_argument("--tcc", default="tcc")
    p.add_argument("--runtime-include", default=SOURCE_ROOT)
    # Accepted for the runtime's default command; this toolchain needs none.
    p.add_argument("--game-toml")
    p.add_argument("--recompiler")
    p.add_argument("--project-root")
    p.add_argument("--cps", action="store_true")
    args = p.parse_args(argv)
    start = time.monotonic()
    if not args.game or "/" in args.game or args.game in (".", ".."):
        print("compile_overlays: no usable game id (--game or PSX_OVERLAY_GAME)")
        print("PSX_SHARD_RESULT ok=0 failed=0 skipped=0 ms=0")
        return 2
    try:
        regions = read_captures(args.captures)
    except (OSError, ValueError, KeyError, TypeError) as e:
        print("compile_overlays: cannot read %s: %s" % (args.captures, e))
        print("PSX_SHARD_RESULT ok=0 failed=0 skipped=0 ms=%d" % ((time.monotonic() - start) * 1000))
        return 2
    ident = emit_shard.read_identity(os.path.join(args.runtime_include, "native", "ovl_identity.h"))
    ok = failed = skipped = 0
    for base, code, seeds in regions:
        try:
            verdict, lib = publish_region(args, ident, base, code, seeds)
        except (OSError, subprocess.SubprocessError) as e:
            print("failed 0x%08X: %s" % (base, e))
            verdict, lib = "failed", None
        if verdict == "ok":
            ok += 1
            print("PSX_SHARD_PUBLISHED %s" % lib, flush=True)
        elif verdict == "failed":
            failed += 1
        else:
            skipped += 1
    print("PSX_SHARD_RESULT ok=%d failed=%d skipped=%d ms=%d" % (
        ok, failed, skipped, (time.monotonic() - start) * 1000), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
