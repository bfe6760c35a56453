#!/usr/bin/env python3
"""The built program ended while it builds a derived disc: the decoder
(TARNWICK_XDELTA3, a shell script here that writes a little of its output,
starts a grandchild in its group and then waits) never finishes by itself.

- SIGTERM to the run: the run ends with exit code 0 through its exit hooks
  (the run report names the signal), well before the decoder would have
  ended and without the ten-second fallback; no process of the decoder's
  group is left and mods/cache holds no temporary.
- SIGKILL to the run: the decoder (here one that becomes "sleep" itself)
  dies with it.

The program runs from a scratch folder of its own (a link to the built
program, its bundled BIOS folder and a "mods" folder beside it), as the
mods folder is the one beside the executable."""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

program, disc_dir, game_toml = sys.argv[1:4]
stock = os.path.join(disc_dir, "demo.iso")


def wait_for(predicate, seconds):
    """Polls until predicate() holds; False when `seconds` pass first (a
    bound that only keeps a failing run from hanging)."""
    until = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > until:
            return False
        time.sleep(0.01)
    return True


def group_alive(pgid):
    """Whether a process of group `pgid` is still running (not a zombie)."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 2 and int(fields[2]) == pgid and fields[0] not in ("Z", "X"):
            return True
    return False


def process_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2:].split()[0] not in ("Z", "X")


with open(stock, "rb") as f:
    image = f.read()

DECODERS = {
    # Writes into the temporary, leaves a grandchild in its group, waits.
    "SIGTERM": "head -c 4096 /dev/zero\n"
               "sleep 300 < /dev/null > /dev/null 2>&1 &\n"
               "echo $$ > \"$STARTED.part\"\nmv \"$STARTED.part\" \"$STARTED\"\nwait\n",
    # Becomes the sleeping process itself.
    "SIGKILL": "head -c 4096 /dev/zero\n"
               "echo $$ > \"$STARTED.part\"\nmv \"$STARTED.part\" \"$STARTED\"\nexec sleep 300\n",
}

failures = []
for sig_name, body in DECODERS.items():
    with tempfile.TemporaryDirectory(prefix="tw_derived_exit_", dir=os.getcwd()) as scratch:
        exe = os.path.join(scratch, "tarnwick")
        try:
            os.link(program, exe)
        except OSError:
            shutil.copy2(program, exe)
        os.symlink(os.path.join(os.path.dirname(os.path.abspath(program)), "bios"),
                   os.path.join(scratch, "bios"))
        package = os.path.join(scratch, "mods", "installed", "demo.pattern", "1.0.0")
        os.makedirs(package)
        patch = b"a patch the decoder below never reads"
        with open(os.path.join(package, "pattern.vcdiff"), "wb") as f:
            f.write(patch)
        with open(os.path.join(package, "manifest.toml"), "w") as f:
            f.write('format_version = 1\nid = "demo.pattern"\nversion = "1.0.0"\nname = "Demo pattern"\n'
                    '[[target]]\ngame_id = "TARNWICK_DEMO"\n'
                    f'[[derived_disc]]\npatch = "pattern.vcdiff"\n'
                    f'patch_sha256 = "{hashlib.sha256(patch).hexdigest()}"\n'
                    f'output_size = {len(image)}\noutput_sha256 = "{hashlib.sha256(image).hexdigest()}"\n')
        with open(os.path.join(scratch, "mods", "state.toml"), "w") as f:
            f.write('format_version = 2\n[[package]]\nid = "demo.pattern"\nenabled = true\n')
        decoder = os.path.join(scratch, "decoder")
        with open(decoder, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(decoder, 0o755)
        started = os.path.join(scratch, "started")
        env = dict(os.environ)
        env["TARNWICK_XDELTA3"] = decoder
        env["STARTED"] = started
        out_path = os.path.join(scratch, "out.txt")
        with open(out_path, "w") as out:
            run = subprocess.Popen(
                [exe, "--headless", "--game", game_toml, "--disc", stock,
                 "--memcard-dir", os.path.join(scratch, "cards")],
                cwd=scratch, env=env, stdout=out, stderr=subprocess.STDOUT)
            problems = []
            if not wait_for(lambda: os.path.exists(started) or run.poll() is not None, 120):
                problems.append("the decoder never started")
            decoder_pid = 0
            if os.path.exists(started):
                with open(started) as f:
                    decoder_pid = int(f.read().strip() or "0")
            if run.poll() is not None:
                problems.append(f"the run ended before the signal ({run.returncode})")
            run.send_signal(getattr(signal, sig_name))
            try:
                code = run.wait(timeout=120)
            except subprocess.TimeoutExpired:
                run.kill()
                code = run.wait()
                problems.append("the run did not end")
        with open(out_path, errors="replace") as f:
            text = f.read()
        cache = os.path.join(scratch, "mods", "cache")
        if "tarnwick: building derived disc for demo.pattern..." not in text:
            problems.append("the build was not announced")
        if decoder_pid <= 0:
            problems.append("no decoder pid")
        if sig_name == "SIGTERM":
            if code != 0:
                problems.append(f"exit code {code}, not 0")
            if "did not stop within 10 s" in text:
                problems.append("the run waited for the ten-second fallback")
            if "cannot launch with selected mods" in text:
                problems.append("the end of the run was reported as a failed launch")
            said = (f"tarnwick: start-up ended by the exit signal: trusted xdelta3 decoder {decoder} "
                    "was stopped: the run is ending\n")
            if said not in text:
                problems.append("the stopped build was not named")
            report = os.path.join(scratch, "psx_last_run_report.json")
            try:
                with open(report) as f:
                    origin = json.load(f).get("exit_origin")
            except (OSError, ValueError) as e:
                origin = f"no report ({e})"
            if origin != "signal_sigterm":
                problems.append(f"the exit hooks did not write the run report ({origin})")
            if decoder_pid > 0 and not wait_for(lambda: not group_alive(decoder_pid), 10):
                problems.append("a process of the decoder's group lives on")
            left = [n for n in os.listdir(cache) if ".tmp." in n] if os.path.isdir(cache) else []
            if left:
                problems.append(f"temporaries left in mods/cache: {left}")
        else:
            if code != -signal.SIGKILL:
                problems.append(f"the run ended with {code}, not by SIGKILL")
            if decoder_pid > 0 and not wait_for(lambda: not process_alive(decoder_pid), 10):
                problems.append("the decoder outlived the killed run")
        if decoder_pid > 0 and group_alive(decoder_pid):
            os.killpg(decoder_pid, signal.SIGKILL)
        if problems:
            failures.append(f"{sig_name}: {', '.join(problems)}\n{text[-3000:]}")
        else:
            print(f"{sig_name}: ok")
if failures:
    print("\n".join(failures))
    sys.exit(1)
