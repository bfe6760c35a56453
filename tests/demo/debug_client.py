"""What the debug server's end-to-end tests share: one request line and its
reply, a copy of the demo's game configuration that names the server's
port, the wait for the token file the program names, and a reader of the
PNG files the screenshot commands write."""
import os
import re
import socket
import struct
import time
import zlib


def request(port, line, timeout=40):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(line.encode() + b"\n")
        data = b""
        while True:
            piece = s.recv(65536)
            if not piece:
                return data.decode()
            data += piece


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def game_toml_with_port(game_toml, scratch, port):
    """The configuration copied into scratch with `[runtime] debug_port`; the
    copy names the game's files by absolute path, since relative ones resolve
    against the configuration's own folder."""
    toml = os.path.join(scratch, "game.toml")
    base = os.path.dirname(game_toml)
    with open(game_toml) as src, open(toml, "w") as dst:
        dst.write(re.sub(r'^(exe|seeds) = "([^"/]+)"', lambda m: f'{m.group(1)} = "{base}/{m.group(2)}"',
                         src.read(), flags=re.M))
        dst.write(f"\n[runtime]\ndebug_port = {port}\n")
    return toml


def wait_token_path(proc, out_path, seconds=60):
    """The token file's path once the program has printed it, else None."""
    deadline = time.time() + seconds
    while time.time() < deadline and proc.poll() is None:
        m = re.search(r"tarnwick: debug server token in (\S+)", open(out_path).read())
        if m:
            return m.group(1)
        time.sleep(0.05)
    return None


def png_size_and_pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        n = struct.unpack(">I", data[at:at + 4])[0]
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[at + 8 + n:at + 12 + n])[0]:
            raise ValueError("bad chunk CRC")
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 2):
                raise ValueError("not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    raw = zlib.decompress(idat)
    if len(raw) != height * (width * 3 + 1):
        raise ValueError("wrong image data size")
    return width, height, raw
