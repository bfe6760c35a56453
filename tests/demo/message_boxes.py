"""SDL's X11 message boxes (the settings pages) driven from a test under
xvfb-run: finding a box by its title, its buttons in an X screenshot (xwd),
clicks and key presses (xdotool), and the program copied into a folder of
its own."""
import os
import re
import shutil
import signal
import struct
import subprocess
import time

BUTTON = (105, 102, 99)  # SDL's X11 message box: button face, label ink
INK = (209, 207, 205)


def box_windows(title):
    """The X window ids of the shown windows titled `title`."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    found = []
    for line in tree.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "' + re.escape(title) + '"', line)
        if m:
            found.append(m.group(1))
    return found


def box_window(title, proc=None):
    """The X window id of the message box titled `title`, once it is shown;
    None once the program `proc` (a subprocess.Popen) has ended without it,
    or at once without `proc`. However long a busy machine takes to show it,
    the wait ends with the box or with the program (the test's own time
    limit bounds a program that hangs)."""
    while True:
        found = box_windows(title)
        if found:
            return found[0]
        if proc is None or proc.poll() is not None:
            return None
        time.sleep(0.2)


def box_closed(title, proc):
    """Whether no window titled `title` is left, once it has gone or the
    program `proc` has ended (the next box may reuse a closed one's window
    id, never its title here)."""
    while True:
        if not box_windows(title):
            return True
        if proc.poll() is not None:
            return not box_windows(title)
        time.sleep(0.2)


def xwd_pixels(window):
    """Width, height and a pixel reader of an X screenshot of the window."""
    data = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True).stdout
    be = lambda at: struct.unpack(">I", data[at:at + 4])[0]
    header, width, height, order, bpp, line, ncolors = be(0), be(16), be(20), be(28), be(44), be(48), be(76)
    at = header + ncolors * 12
    step = bpp // 8

    def pixel(x, y):
        p = data[at + y * line + x * step:at + y * line + x * step + 4]
        return (p[2], p[1], p[0]) if order == 0 else (p[1], p[2], p[3])
    return width, height, pixel


def buttons(window, labels):
    """The centre of each labelled button of the box, in label order. SDL
    draws them as boxes of one colour, in the order given or reversed, which
    their labels' ink tells apart."""
    width, height, pixel = xwd_pixels(window)
    for y in range(height - 1, -1, -1):
        runs, start = [], None
        for x in range(width + 1):
            on = x < width and pixel(x, y) == BUTTON
            if on and start is None:
                start = x
            elif not on and start is not None:
                if x - start >= 20:
                    runs.append((start, x - start))
                start = None
        if len(runs) == len(labels):
            break
    else:
        return None
    top = y
    while top > 0 and pixel(runs[0][0] + 2, top - 1) in (BUTTON, INK):
        top -= 1
    centres = [(x + w // 2, (top + y) // 2) for x, w in runs]
    # The labels' ink: the longest label against the shortest says the order.
    ink = [sum(1 for yy in range(top, y + 1) for xx in range(x, x + w) if pixel(xx, yy) == INK) for x, w in runs]
    longest = max(range(len(labels)), key=lambda i: len(labels[i]))
    shortest = min(range(len(labels)), key=lambda i: len(labels[i]))
    if (ink[longest] > ink[shortest]) != (len(labels[longest]) > len(labels[shortest])) or ink[longest] == ink[shortest]:
        centres.reverse()
    return centres


def click(window, labels, label):
    """Clicks the button `label` of the box; an error text when its buttons
    were not found, else None."""
    where = buttons(window, labels)
    if where is None:
        return f"the buttons {labels} were not found in the box"
    x, y = where[labels.index(label)]
    subprocess.run(["xdotool", "mousemove", "--window", str(int(window, 16)), str(x), str(y), "click", "1"],
                   check=False)
    return None


def press(window, key):
    """Presses and releases `key` (an X key name: Return, Escape) in the
    window."""
    subprocess.run(["xdotool", "key", "--window", str(int(window, 16)), key], check=False)


def kill_with_boxes(proc):
    """Ends the program `proc` (a subprocess.Popen) and the children that
    show its open boxes (SDL shows a box from a child process of its own,
    which would otherwise keep the box, and the program's output, open)."""
    children = []
    for task in os.listdir(f"/proc/{proc.pid}/task") if os.path.isdir(f"/proc/{proc.pid}/task") else []:
        try:
            with open(f"/proc/{proc.pid}/task/{task}/children") as f:
                children += [int(c) for c in f.read().split()]
        except OSError:
            pass
    for child in children:
        try:
            os.kill(child, signal.SIGKILL)
        except OSError:
            pass
    proc.kill()


def end_of_run(proc, lines, failures, what, ended=False):
    """Waits for the demo's run to end by itself, however long a busy
    machine makes it take (a box left open holds the run: the test's own time
    limit ends it), and adds to `failures` when it did not end with every
    check passed (unless the test `ended` it) or could show no box. The
    run's whole output, `lines` (read so far) first."""
    rest, _ = proc.communicate()
    text = "".join(lines) + rest
    if not ended and (proc.returncode != 0 or "tty: demo: 12/12 checks passed" not in text):
        failures.append(f"{what}: exit {proc.returncode}\n{text[-3000:]}")
    if "no message box could be shown" in text:
        failures.append(f"no message box could be shown:\n{text[-2000:]}")
    return text


def copy_program(program, bios, scratch):
    """The program and the bundled BIOS copied into scratch/app (the folder
    its settings file is written to); the folder."""
    app = os.path.join(scratch, "app")
    os.makedirs(os.path.join(app, "bios"))
    shutil.copy2(program, os.path.join(app, "tarnwick"))
    shutil.copy2(bios, os.path.join(app, "bios", "openbios.bin"))
    return app


def env_with(**extra):
    """This environment without the program's own switches, plus `extra`."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PSX_", "PS1_"))}
    env.update(extra)
    return env
