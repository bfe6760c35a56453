#!/usr/bin/env python3
"""The debug server end to end: the built program runs the demo disc
headless with `[runtime] debug_port` in its game configuration and
PSX_DEBUG_SERVER=1. A small client finds the token file the program names,
asks for the frame counter until it advances, checks that a line without
the token is refused, that "ping" answers with the request's id and that a
present shot is refused for the headless run's own reason, reads the
registers (the pc where the guest stands, not 0), takes a screenshot (a PNG
in the server's output folder, of the size the reply gives, showing more
than a few colours), answers frame ranges at the end of the 32-bit range,
and quits the run, which then ends with exit 0 and a run report naming
"tcp_quit". A run asked to serve on a port another program holds says in
one line that the port is taken and that it goes on without the server,
and plays the demo to its end. The program runs with its address space limited to
2 GB."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

from debug_client import game_toml_with_port, free_port, request, screenshot_problems, wait_token_path

program, disc_dir, game_toml = (os.path.abspath(a) for a in sys.argv[1:4])


def taken_port_problems(scratch):
    """A run asked to serve on a port this test holds."""
    second = os.path.join(scratch, "taken")
    os.makedirs(second)
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen(1)
        port = holder.getsockname()[1]
        run = subprocess.run(
            [program, "--headless", "--game", game_toml_with_port(game_toml, second, port),
             "--disc", os.path.join(disc_dir, "demo.cue"), "--memcard-dir", os.path.join(second, "cards")],
            cwd=second, capture_output=True, text=True,
            env=dict(os.environ, PSX_DEBUG_SERVER="1", XDG_RUNTIME_DIR=second))
    problems = []
    said = f"tarnwick: debug server bind({port}) FAILED: Address already in use; " \
           "the run goes on without the debug server\n"
    if said not in run.stderr:
        problems.append("a run on a taken port did not say so: " + run.stderr[-1000:])
    if run.returncode != 0 or "checks passed" not in run.stdout + run.stderr:
        problems.append(f"a run on a taken port did not play to its end (exit {run.returncode}): "
                        + (run.stdout + run.stderr)[-1000:])
    return problems


def main():
    with tempfile.TemporaryDirectory(prefix="tw_debug_job_") as scratch:
        port = free_port()
        toml = game_toml_with_port(game_toml, scratch, port)
        env = dict(os.environ, PSX_DEBUG_SERVER="1", XDG_RUNTIME_DIR=scratch)
        out_path = os.path.join(scratch, "out.txt")
        with open(out_path, "w") as out:
            proc = subprocess.Popen(
                ["prlimit", "--as=2000000000", program, "--headless", "--game", toml,
                 "--disc", os.path.join(disc_dir, "demo.cue"), "--memcard-dir", os.path.join(scratch, "cards")],
                cwd=scratch, stdout=out, stderr=subprocess.STDOUT, env=env)
        problems = []
        token_path = wait_token_path(proc, out_path)
        if token_path is None:
            proc.kill()
            proc.wait()
            print("the server did not start\n" + open(out_path).read()[-3000:])
            return 1
        mode = os.stat(token_path).st_mode & 0o777
        if mode != 0o600:
            problems.append(f"token file mode {oct(mode)}")
        token = open(token_path).read().strip()
        refused = request(port, '{"cmd":"frame","id":1}')
        if refused != '{"id":1,"ok":false,"error":"missing or wrong token"}\n':
            problems.append("a line without the token was answered: " + refused)
        frames = []
        n = 0
        while proc.poll() is None:
            n += 1
            reply = request(port, json.dumps({"cmd": "frame", "id": 1000 + n, "token": token}))
            obj = json.loads(reply)
            if obj.get("id") != 1000 + n or obj.get("ok") is not True:
                problems.append("frame reply " + reply)
                break
            frames.append(obj["frame"])
            if len(frames) >= 2 and frames[-1] > frames[0]:
                break
            time.sleep(0.05)
        if len(frames) < 2 or frames[-1] <= frames[0]:
            problems.append(f"the frame counter did not advance: {frames[:5]}...")
        pong = request(port, json.dumps({"cmd": "ping", "id": 77, "token": token}))
        if pong != '{"id":77,"ok":true,"pong":true,"io_thread":true}\n':
            problems.append("ping reply " + pong)
        shot = json.loads(request(port, json.dumps({"cmd": "present_shot", "id": 78, "token": token})))
        if shot.get("error") != "present_shot unavailable (headless: nothing is presented)":
            problems.append(f"present_shot while headless: {shot}")
        regs = json.loads(request(port, json.dumps({"cmd": "get_registers", "id": 50, "token": token})))
        if regs.get("ok") is not True or len(regs.get("gpr", [])) != 32 or regs["gpr"][0] != "0x00000000":
            problems.append(f"get_registers: {regs}")
        if regs.get("pc") in (None, "0x00000000"):
            problems.append(f"get_registers names no pc: {regs.get('pc')}")
        # Ranges at the end of the 32-bit range answer at once.
        for rid, ask in ((60, {"cmd": "frame_range", "start": 2147483647, "end": 2147483647}),
                         (61, {"cmd": "frame_timeseries", "start": 2147483600, "end": 99999999999}),
                         (62, {"cmd": "frame_range", "start": 0, "end": 9007199254740992})):
            reply = request(port, json.dumps(dict(ask, id=rid, token=token)))
            try:
                obj = json.loads(reply)
            except ValueError:
                obj = {}
            if obj.get("id") != rid:
                problems.append(f"{ask['cmd']} reply {reply[:200]!r}")
        # The display is on once the demo draws; a reply before says so.
        problems += screenshot_problems(
            lambda cmd, rid, **args: request(port, json.dumps(dict(cmd=cmd, id=rid, token=token, **args))),
            os.path.join(scratch, "psx_debug_output"), 51, proc)
        quit_reply = request(port, json.dumps({"cmd": "quit", "id": 99, "token": token}))
        if quit_reply != '{"id":99,"ok":true}\n':
            problems.append("quit reply " + quit_reply)
        code = proc.wait()
        if code != 0:
            problems.append(f"exit {code}")
        report_path = os.path.join(scratch, "psx_last_run_report.json")
        try:
            report = json.load(open(report_path))
            if report.get("exit_origin") != "tcp_quit" or report.get("reason") != "atexit":
                problems.append(f"report reason {report.get('reason')} origin {report.get('exit_origin')}")
        except (OSError, ValueError) as e:
            problems.append(f"run report: {e}")
        if os.path.exists(token_path):
            problems.append("the token file was left behind")
        problems += taken_port_problems(scratch)
        if problems:
            print("; ".join(problems) + "\n" + open(out_path).read()[-3000:])
            return 1
        print(f"ok: frames {frames[0]} -> {frames[-1]}")
        return 0


sys.exit(main())
