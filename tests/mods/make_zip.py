"""Package archives for the ZIP installation tests, made with Python's own
zipfile module (standard library only).

make_zip.py OUT_DIR writes:
  level0.zip level1.zip level9.zip  the same package, Deflate at that level
  stored.zip                        the same package, stored entries
  descriptor.zip                    Deflate with trailing data descriptors
  comment.zip                       level 9 with a 65535-byte comment
  unsafe.zip                        an entry named ../x
  badcrc.zip                        data/big.bin with a wrong CRC-32
  badversion.zip                    version "1.0.0-a/../../../x"
  nested.zip                        manifest.toml only inside a folder
  duplicate.zip                     docs/readme.txt twice
  many.zip                          4097 entries
  developer.zip                     only a developer-channel feature
and contents.txt: one line per file of the package, "<name> <sha256>".
"""
import hashlib
import io
import os
import random
import struct
import sys
import warnings
import zipfile

MANIFEST = """format_version = 9
id = "mods.zipped"
version = "{version}"
name = "Zipped"
[[target]]
game_id = "*"
[[feature]]
id = "main"
name = "Main"
"""


def files(version="1.2.0"):
    rng = random.Random(20261228)
    big = bytes(rng.randrange(256) for _ in range(70000)) + b"tarnwick " * 20000
    return [
        ("manifest.toml", MANIFEST.format(version=version).encode()),
        ("data/", None),
        ("data/big.bin", big),
        ("data/empty.bin", b""),
        ("docs/readme.txt", b"A package made by the tests.\n" * 3),
    ]


def build(path, method, level=None, entries=None, comment=b""):
    with zipfile.ZipFile(path, "w", compression=method, compresslevel=level) as z:
        for name, data in entries or files():
            if data is None:
                z.writestr(zipfile.ZipInfo(name), b"")
            else:
                z.writestr(name, data)
        z.comment = comment


class Unseekable(io.RawIOBase):
    def __init__(self, sink):
        self.sink = sink

    def writable(self):
        return True

    def write(self, b):
        self.sink.write(b)
        return len(b)


def build_descriptor(path):
    sink = io.BytesIO()
    with zipfile.ZipFile(Unseekable(sink), "w", compression=zipfile.ZIP_DEFLATED) as z:
        for name, data in files():
            if data is not None:
                z.writestr(name, data)
    open(path, "wb").write(sink.getvalue())


def break_crc(path, name):
    raw = bytearray(open(path, "rb").read())
    at = raw.find(b"PK\x01\x02")
    while at >= 0:
        n = struct.unpack_from("<H", raw, at + 28)[0]
        if raw[at + 46:at + 46 + n] == name.encode():
            crc = struct.unpack_from("<I", raw, at + 16)[0]
            struct.pack_into("<I", raw, at + 16, crc ^ 1)
        at = raw.find(b"PK\x01\x02", at + 4)
    open(path, "wb").write(raw)


def main():
    out = sys.argv[1]
    for level in (0, 1, 9):
        build(os.path.join(out, "level%d.zip" % level), zipfile.ZIP_DEFLATED, level)
    build(os.path.join(out, "stored.zip"), zipfile.ZIP_STORED)
    build_descriptor(os.path.join(out, "descriptor.zip"))
    build(os.path.join(out, "comment.zip"), zipfile.ZIP_DEFLATED, 9, comment=b"c" * 65535)
    build(os.path.join(out, "unsafe.zip"), zipfile.ZIP_DEFLATED, 9, entries=files() + [("../x", b"x")])
    build(os.path.join(out, "badcrc.zip"), zipfile.ZIP_DEFLATED, 9)
    break_crc(os.path.join(out, "badcrc.zip"), "data/big.bin")
    build(os.path.join(out, "badversion.zip"), zipfile.ZIP_DEFLATED, 9, entries=files("1.0.0-a/../../../x"))
    build(os.path.join(out, "nested.zip"), zipfile.ZIP_DEFLATED, 9,
          entries=[("pkg/manifest.toml", MANIFEST.format(version="1.0.0").encode())])
    warnings.simplefilter("ignore")  # zipfile warns about the duplicate name
    build(os.path.join(out, "duplicate.zip"), zipfile.ZIP_DEFLATED, 9,
          entries=files() + [("docs/readme.txt", b"again")])
    build(os.path.join(out, "many.zip"), zipfile.ZIP_STORED,
          entries=files()[:1] + [("f%d" % i, b"") for i in range(4096)])
    developer = MANIFEST.format(version="1.0.0") + 'channel = "developer"\n'
    build(os.path.join(out, "developer.zip"), zipfile.ZIP_DEFLATED, 9,
          entries=[("manifest.toml", developer.encode())])
    with open(os.path.join(out, "contents.txt"), "w") as f:
        for name, data in files():
            if data is not None:
                f.write("%s %s\n" % (name, hashlib.sha256(data).hexdigest()))


main()
