"""An X server of the test's own (Xvfb), for a test that must end the
server itself or run without xvfb-run."""
import os
import subprocess

XVFB = "/usr/bin/Xvfb"


def start_xvfb():
    """Starts Xvfb on a free display number (it says which through
    -displayfd); the process and the display name (":N")."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen([XVFB, "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        piece = os.read(read_fd, 16)
        if not piece:
            break
        number += piece
    os.close(read_fd)
    return proc, ":" + number.decode().strip()
