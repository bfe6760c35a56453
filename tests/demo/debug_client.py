"""What the debug server's end-to-end tests share: one request line and its
reply, a copy of the demo's game configuration that names the server's
port, the wait for the token file the program names, and a reader of the
PNG files the screenshot commands write."""
import json
import os
import re
import socket
import struct
import time
import zlib


def request(port, line):
    # No time limit of its own: a busy machine only makes the reply come
    # later, and a server that never answers is ended by the test's.
    with socket.create_connection(("127.0.0.1", port)) as s:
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


def with_runtime_line(text, line):
    """The configuration's text with `line` in its [runtime] table: right
    under the table's header when it has one (a second header would be a
    TOML error), else in a table added at the end."""
    header = re.search(r'^\[runtime\][ \t]*\n', text, flags=re.M)
    if header is None:
        return text + f"\n[runtime]\n{line}\n"
    return text[:header.end()] + line + "\n" + text[header.end():]


def game_toml_with_port(game_toml, scratch, port, name="game.toml"):
    """The configuration copied into scratch with `[runtime] debug_port`; the
    copy names the game's files by absolute path, since relative ones resolve
    against the configuration's own folder."""
    toml = os.path.join(scratch, name)
    base = os.path.dirname(game_toml)
    with open(game_toml) as src, open(toml, "w") as dst:
        text = re.sub(r'^(exe|seeds) = "([^"/]+)"', lambda m: f'{m.group(1)} = "{base}/{m.group(2)}"',
                      src.read(), flags=re.M)
        dst.write(with_runtime_line(text, f"debug_port = {port}"))
    return toml


def wait_token_path(proc, out_path):
    """The token file's path once the program has printed it, else None (the
    program ended first; a program that hangs is ended by the test's own
    time limit)."""
    while proc.poll() is None:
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


def screenshot_problems(ask, out_dir, rid, proc):
    """Asks for "screenshot_file" (through ask(cmd, id, **args)) until the
    display is on and shows the demo's picture (its first frames are black),
    then checks the PNG in the output folder: the reply's size and more than
    a few colours. The problems of the last try (the one before the program
    `proc` ended), as texts."""
    while True:
        problems = one_screenshot(ask, out_dir, rid)
        if not problems or proc.poll() is not None:
            return problems
        time.sleep(0.1)


def one_screenshot(ask, out_dir, rid):
    shot = json.loads(ask("screenshot_file", rid, path="shot.png"))
    if shot.get("ok") is not True:
        return [f"screenshot_file: {shot}"]
    try:
        width, height, raw = png_size_and_pixels(os.path.join(out_dir, "shot.png"))
    except (OSError, ValueError) as e:
        return [f"screenshot file: {e}"]
    problems = []
    if (width, height) != (shot["width"], shot["height"]) or width == 0 or height == 0:
        problems.append(f"screenshot size {width}x{height} for reply {shot}")
    stride = width * 3 + 1
    colours = {raw[y * stride + 1 + x * 3:y * stride + 4 + x * 3] for y in range(0, height, 4)
               for x in range(0, width, 4)}
    if len(colours) < 4:
        problems.append(f"the screenshot shows {len(colours)} colours: not the demo's picture")
    return problems
