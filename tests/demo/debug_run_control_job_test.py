#!/usr/bin/env python3
"""Driving the demo through the debug server end to end. A first run holds
Start through "set_input" from its first frames: the demo then prints the
pressed button in every picture (and shows its banner). Halfway through
the demo a state is saved to a slot with "savestate" and the run is quit.
A second run of the same program, in a fresh process on the same card
folder, presses nothing: the printed word differs. It then loads the slot
through the server, reports the load as done, and plays the demo on from
the saved point to its normal end (the demo's own checks pass, exit 0).

The demo draws its 300 frames and then the run ends by itself, so each
step is taken at a host frame the demo is known to be drawing at."""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

import debug_client
program, disc_dir, game_toml = (os.path.abspath(a) for a in sys.argv[1:4])
SLOT = 3
# The demo prints the pad word it reads ("PAD " and the pressed bits) at
# (8, 16) of each picture; its two picture buffers lie at y 0 and 256.
PAD_TEXT_ROWS = (16, 272)
# A host frame at which the demo is past its movie and well before its end.
HALFWAY = 220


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


class run:
    """One run of the program with the server on, in `scratch`."""

    def __init__(self, scratch, tag):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        toml = debug_client.game_toml_with_port(game_toml, scratch, self.port, f"game_{tag}.toml")
        self.dir = os.path.join(scratch, tag)
        os.makedirs(self.dir)
        env = dict(os.environ, PSX_DEBUG_SERVER="1", XDG_RUNTIME_DIR=scratch)
        self.out_path = os.path.join(self.dir, "out.txt")
        with open(self.out_path, "w") as out:
            self.proc = subprocess.Popen(
                [program, "--headless", "--game", toml, "--disc", os.path.join(disc_dir, "demo.cue"),
                 "--memcard-dir", os.path.join(scratch, "cards")],
                cwd=self.dir, stdout=out, stderr=subprocess.STDOUT, env=env)
        self.token = None
        self.next_id = 1
        while self.proc.poll() is None:
            m = re.search(r"tarnwick: debug server token in (\S+)", open(self.out_path).read())
            if m:
                self.token = open(m.group(1)).read().strip()
                break
            time.sleep(0.02)

    def ask(self, cmd, **args):
        self.next_id += 1
        line = json.dumps(dict(cmd=cmd, id=self.next_id, token=self.token, **args))
        reply = request(self.port, line)
        return json.loads(reply)

    def wait_frames(self, n):
        return self.wait_frame(self.ask("frame")["frame"] + n)

    def wait_frame(self, target):
        while self.proc.poll() is None:
            if self.ask("frame")["frame"] >= target:
                return True
            time.sleep(0.01)
        return False

    def pad_text(self):
        return "".join(self.ask("vram_peek", x=8, y=y, w=64, h=8)["hex"] for y in PAD_TEXT_ROWS)

    def wait_status(self, op):
        status = {}
        while self.proc.poll() is None:
            status = self.ask("savestate_status")
            if status.get("pending") == 0 and status.get("last_op") == op and status.get("last_slot") == SLOT:
                return status
            time.sleep(0.02)
        return status

    def quit(self, problems):
        reply = self.ask("quit")
        if reply.get("ok") is not True:
            problems.append(f"quit reply {reply}")
        code = self.proc.wait()
        if code != 0:
            problems.append(f"exit {code}")

    def tail(self):
        return open(self.out_path).read()[-3000:]


def main():
    problems = []
    with tempfile.TemporaryDirectory(prefix="tw_debug_run_") as scratch:
        first = run(scratch, "first")
        if first.token is None:
            first.proc.kill()
            first.proc.wait()
            print("the first run's server did not start\n" + first.tail())
            return 1
        held = first.ask("set_input", buttons="FFF7")
        if held.get("ok") is not True:
            problems.append(f"set_input {held}")
        if not first.wait_frame(HALFWAY):
            problems.append("the first run did not reach the demo's middle")
        pressed = first.pad_text()
        status = first.ask("pad_status")
        if status.get("override") != 0xFFF7 or status.get("pad") != "0xFFF7":
            problems.append(f"pad_status pad {status.get('pad')} override {status.get('override')}")
        saved = first.ask("savestate", slot=SLOT, op="save")
        if saved != {"id": first.next_id, "ok": True, "op": "save", "slot": SLOT}:
            problems.append(f"savestate save {saved}")
        done = first.wait_status("save")
        if done.get("last_ok") != 1:
            problems.append(f"the save did not succeed: {done}")
        first.quit(problems)

        second = run(scratch, "second")
        if second.token is None:
            second.proc.kill()
            second.proc.wait()
            print("the second run's server did not start\n" + second.tail())
            return 1
        if not second.wait_frame(HALFWAY):
            problems.append("the second run did not reach the demo's middle")
        plain = second.pad_text()
        # Without input the text stays as it is from frame to frame, so what
        # differs is the word the demo read.
        second.wait_frames(6)
        if second.pad_text() != plain:
            problems.append("the printed pad word changes without input")
        if plain == pressed:
            problems.append("holding Start did not change the printed pad word")
        if not pressed.strip("0"):
            problems.append("nothing was drawn where the pad word is printed")
        loaded = second.ask("savestate", slot=SLOT, op="load")
        if loaded != {"id": second.next_id, "ok": True, "op": "load", "slot": SLOT}:
            problems.append(f"savestate load {loaded}")
        done = second.wait_status("load")
        if done.get("last_ok") != 1:
            problems.append(f"the load did not succeed: {done}")
        # The loaded demo plays on to its end and the run ends by itself.
        code = second.proc.wait()
        if code != 0:
            problems.append(f"the loaded run's exit {code}")
        if "savestate: LOADED slot 3" not in open(second.out_path).read():
            problems.append("the second run did not report the load")
        if "12/12 checks passed" not in open(second.out_path).read():
            problems.append("the loaded demo's checks did not pass")
        if problems:
            print("; ".join(problems) + "\n--- first\n" + first.tail() + "\n--- second\n" + second.tail())
            return 1
    print("ok: the injected input was drawn, the saved state loaded in a fresh process")
    return 0


sys.exit(main())
