#!/usr/bin/env python3
"""The save-state menu in the program's shown window (run under xvfb-run),
on the software renderer and on the OpenGL renderer without and with its
render and present threads: F7 pauses the demo and shows the menu, Down
moves its selection, Escape shows the game again. The window is 640 x 480,
the menu's own size, so each renderer shows the menu picture pixel for
pixel: the OpenGL window's pixels equal the software window's at the same
selection, and so does the present shot of the menu's first frame.

Each run takes a present shot of every frame from frame 100 on (of the
next one presented where a frame shows nothing new). Once the first is
written the run is stopped (SIGSTOP), F7 is sent and the run goes
on (SIGCONT): the key waits in the window's queue, so the menu opens at the
next frame, whose first present is the menu's. Each run is then ended with
SIGTERM and must end with exit 0."""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import shutil

from message_boxes import copy_program, env_with
from present_png import read_png

program, bios, disc_dir, game_toml = (os.path.abspath(a) for a in sys.argv[1:5])
disc = os.path.join(disc_dir, "demo.cue")
TITLE = "tarnwick save-state menu test"
W, H = 640, 480
FIRST_SHOT, LAST_SHOT = 100, 299
BAND = (0x17, 0x1B, 0x25)    # the menu's header and footer bands
BACKGROUND = (0x0F, 0x11, 0x18)
failures = []


def window_id():
    found = subprocess.run(["xdotool", "search", "--name", TITLE], capture_output=True, text=True,
                           timeout=60).stdout.split()
    return found[0] if found else None


def window_rgb(window):
    """The window's pixels (an X screenshot, xwd) as (width, height, RGB bytes)."""
    data = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True, timeout=30).stdout
    if len(data) < 100:
        return 0, 0, b""
    be = lambda at: struct.unpack(">I", data[at:at + 4])[0]
    header, width, height, order, bpp, line, ncolors = be(0), be(16), be(20), be(28), be(44), be(48), be(76)
    at, step = header + ncolors * 12, bpp // 8
    if step != 4 or len(data) < at + line * height:
        return 0, 0, b""
    rows = b"".join(data[at + y * line:at + y * line + width * 4] for y in range(height))
    rgb = bytearray(width * height * 3)
    # 32-bit pixels, blue first (LSBFirst) or the other way round.
    for k, c in enumerate((2, 1, 0) if order == 0 else (1, 2, 3)):
        rgb[k::3] = rows[c::4]
    return width, height, bytes(rgb)


def pixel(image, x, y):
    width, _, rgb = image
    return tuple(rgb[(y * width + x) * 3:(y * width + x) * 3 + 3])


def shows_menu(image):
    """The menu's bands at the top and bottom and its background between."""
    width, height, _ = image
    if (width, height) != (W, H):
        return False
    return all(pixel(image, x, y) == BAND for x, y in ((4, 4), (635, 40), (4, 475), (635, 412))) and \
        pixel(image, 4, 100) == BACKGROUND


def differing(a, b):
    """Pixels that differ between two pictures of one size (all when the sizes differ)."""
    if a[:2] != b[:2]:
        return a[0] * a[1]
    return sum(1 for i in range(0, len(a[2]), 3) if a[2][i:i + 3] != b[2][i:i + 3])


def wait_for(what, test, window, seconds=60.0):
    """Polls the window's pixels until `test` holds; the picture, or None."""
    end = time.monotonic() + seconds
    while True:
        image = window_rgb(window)
        if test(image):
            # A second look: the whole frame is shown, not one being replaced.
            again = window_rgb(window)
            if again == image:
                return image
        if time.monotonic() >= end:
            failures.append(f"{what}: not seen within {seconds:.0f} s")
            return None
        time.sleep(0.1)


def shot_frames(folder):
    """The frames of the present shots written so far, in order."""
    if not os.path.isdir(folder):
        return []
    return sorted(int(f[6:-4]) for f in os.listdir(folder) if f.startswith("frame_") and f.endswith(".png"))


def key(window, name):
    subprocess.run(["xdotool", "key", "--window", window, name], check=False, timeout=30)


def run(name, renderer, extra_env):
    """One windowed run: the pictures of the menu (at its first and second
    slot), the menu's first present shot and the shot after it (None where
    missing)."""
    scratch = tempfile.mkdtemp(prefix="tw_ssmenu_")
    result = {"menu": None, "down": None, "shot": None, "after": None}
    try:
        app = copy_program(program, bios, scratch)
        env = env_with(PS1_VELDCRAFT_WINDOW_WIDTH=str(W), PS1_VELDCRAFT_WINDOW_HEIGHT=str(H),
                       PSX_PRESENT_SHOT_AT=",".join(str(f) for f in range(FIRST_SHOT, LAST_SHOT + 1)), **extra_env)
        proc = subprocess.Popen([os.path.join(app, "tarnwick"), "--game", game_toml, "--disc", disc, "--renderer",
                                 renderer, "--memcard-dir", os.path.join(scratch, "cards"), "--window-title", TITLE],
                                cwd=scratch, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(proc.stdout))
        reader.start()
        shots = os.path.join(scratch, "screenshots")
        shot_written = lambda: os.path.isdir(shots) and any(f.endswith(".png") for f in os.listdir(shots))
        end = time.monotonic() + 120
        while not shot_written() and proc.poll() is None and time.monotonic() < end:
            time.sleep(0.01)
        window = window_id() if shot_written() and proc.poll() is None else None
        if window is None:
            failures.append(f"{name}: no shot from frame {FIRST_SHOT} on, or no window")
            proc.kill()
        else:
            proc.send_signal(signal.SIGSTOP)
            key(window, "F7")
            proc.send_signal(signal.SIGCONT)
            result["menu"] = wait_for(f"{name}: the menu after F7", shows_menu, window)
            if result["menu"] is not None:
                key(window, "Down")
                result["down"] = wait_for(f"{name}: the menu after Down",
                                          lambda i: shows_menu(i) and differing(i, result["menu"]) > 0, window)
            # No frame runs while the menu is open: the newest shot is the
            # menu's frame.
            menu_frame = max(shot_frames(shots), default=0)
            key(window, "Escape")
            wait_for(f"{name}: the game after Escape", lambda i: i[0] == W and not shows_menu(i), window)
            end = time.monotonic() + 60
            while max(shot_frames(shots), default=0) <= menu_frame and proc.poll() is None and \
                    time.monotonic() < end:
                time.sleep(0.05)
            proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            failures.append(f"{name}: the run did not end within 60 s of SIGTERM")
        reader.join(timeout=30)
        text = "".join(lines)
        if proc.returncode != 0:
            failures.append(f"{name}: exit {proc.returncode}\n{text[-3000:]}")
        # The menu's first present took the shot of the frame the menu opened
        # in; the next shot is of the game again.
        frames = shot_frames(shots)
        for k, frame in enumerate(frames):
            shot = read_png(os.path.join(shots, f"frame_{frame}.png"))
            if shows_menu(shot):
                result["shot"] = shot
                if k + 1 < len(frames):
                    result["after"] = read_png(os.path.join(shots, f"frame_{frames[k + 1]}.png"))
                print(f"{name}: the menu opened in frame {frame}")
                break
        return result
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


software = run("software", "software", {})
for name, extra in (("opengl", {}), ("opengl threaded", {"PSX_RENDER_THREAD": "1", "PSX_PRESENT_THREAD": "1"})):
    gl = run(name, "opengl", extra)
    for picture in ("menu", "down"):
        if software[picture] is None or gl[picture] is None:
            continue
        n = differing(gl[picture], software[picture])
        if n:
            failures.append(f"{name}: the window's {picture} picture differs from the software one in {n} pixels")
    if gl["shot"] is None:
        failures.append(f"{name}: no present shot shows the menu")
    elif software["menu"] is not None and differing(gl["shot"], software["menu"]):
        failures.append(f"{name}: the menu's present shot differs from the software window in "
                        f"{differing(gl['shot'], software['menu'])} pixels")
    # After Escape the next frame is the game's picture again.
    if gl["shot"] is not None:
        if gl["after"] is None:
            failures.append(f"{name}: no present shot of the frame after the menu")
        elif shows_menu(gl["after"]) or len(set(gl["after"][2][i:i + 3] for i in range(0, len(gl["after"][2]), 3 * 97))) < 8:
            failures.append(f"{name}: the frame after the menu does not show the game")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("save-state menu window: ok")
