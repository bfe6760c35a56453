#!/usr/bin/env python3
"""Runs one external tool of the build with a time bound.

A call that has not ended after the bound is killed (with every process it
started) and tried once more; a second timeout, or a non-zero exit, ends
with a message that names the command. Some tools (chdman with -np 1) now
and then spin forever on an input they handle at once on the next try, and
a build must never wait for them.

The bound is TW_TOOL_TIMEOUT seconds when that is set to a positive number,
else the caller's (600 seconds by default).

Command line: run_bounded.py [--timeout SECONDS] [--log FILE] -- COMMAND [ARGS...]
  --log FILE   the tool's standard output and error go to FILE (replaced on
               the retry); without it they pass through.
As a module: run(cmd, timeout=..., capture=..., env=..., log=...) returns the
finished subprocess.CompletedProcess or exits through fail(); subprocess_run(
cmd, timeout=..., **kwargs) is subprocess.run with the bound and the retry,
for callers that check the result themselves (check=True raises as usual).
"""
import os
import signal
import subprocess
import sys

DEFAULT_TIMEOUT = 600.0
TRIES = 2


def bound(timeout=None):
    """The time bound in seconds: TW_TOOL_TIMEOUT over the caller's value."""
    text = os.environ.get("TW_TOOL_TIMEOUT", "")
    try:
        value = float(text)
        if value > 0:
            return value
    except ValueError:
        pass
    return DEFAULT_TIMEOUT if timeout is None else float(timeout)


def command_text(cmd):
    return " ".join(str(c) for c in cmd)


def fail(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()
    sys.exit(1)


def _kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def _once(cmd, seconds, capture, env, log):
    """One try: (returncode, output) or (None, output) after a timeout."""
    out = None
    if log is not None:
        out = open(log, "wb")
    elif capture:
        out = subprocess.PIPE
    try:
        # A session of its own, so that a timeout ends the tool's children too
        # (a shell stand-in's sleep would otherwise keep the pipe open).
        proc = subprocess.Popen([str(c) for c in cmd], stdout=out,
                                stderr=subprocess.STDOUT if out is not None else None,
                                env=env, start_new_session=True)
    except OSError as e:
        if log is not None:
            out.close()
        fail("run_bounded: cannot start %s: %s" % (command_text(cmd), e))
    try:
        data, _ = proc.communicate(timeout=seconds)
        return proc.returncode, data
    except subprocess.TimeoutExpired:
        _kill_group(proc)
        proc.communicate()
        return None, None
    finally:
        _kill_group(proc)
        if log is not None:
            out.close()


def run(cmd, timeout=None, capture=False, env=None, log=None):
    """Runs cmd within the bound, once more after a timeout. capture=True
    keeps standard output and error (merged) in the result's stdout."""
    seconds = bound(timeout)
    for attempt in range(TRIES):
        code, data = _once(cmd, seconds, capture, env, log)
        if code is None:
            if attempt + 1 < TRIES:
                sys.stderr.write("run_bounded: %s did not end within %g s; trying once more\n"
                                 % (command_text(cmd), seconds))
                sys.stderr.flush()
                continue
            fail("run_bounded: %s did not end within %g s (twice); giving up"
                 % (command_text(cmd), seconds))
        if code != 0:
            if data:
                sys.stderr.write(data.decode(errors="replace"))
            if log is not None and os.path.exists(log):
                with open(log, "rb") as f:
                    sys.stderr.write(f.read().decode(errors="replace"))
            fail("run_bounded: %s failed with exit status %d" % (command_text(cmd), code))
        return subprocess.CompletedProcess(cmd, code, data, None)
    raise AssertionError("unreachable")


def subprocess_run(cmd, timeout=None, check=False, capture_output=False, **kwargs):
    """subprocess.run within the bound (the tool and every process it started
    are ended at the bound), once more after a timeout; a second timeout ends
    through fail() naming the command."""
    seconds = bound(timeout)
    if capture_output:
        kwargs["stdout"] = subprocess.PIPE
        kwargs["stderr"] = subprocess.PIPE
    for attempt in range(TRIES):
        proc = subprocess.Popen(cmd, start_new_session=True, **kwargs)
        try:
            out, err = proc.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            _kill_group(proc)
            proc.communicate()
            if attempt + 1 < TRIES:
                sys.stderr.write("run_bounded: %s did not end within %g s; trying once more\n"
                                 % (command_text(cmd), seconds))
                sys.stderr.flush()
            continue
        finally:
            _kill_group(proc)
        result = subprocess.CompletedProcess(cmd, proc.returncode, out, err)
        if check:
            result.check_returncode()
        return result
    fail("run_bounded: %s did not end within %g s (twice); giving up" % (command_text(cmd), seconds))


def main(argv):
    args = argv[1:]
    timeout = None
    log = None
    while args and args[0] != "--":
        if args[0] == "--timeout" and len(args) >= 2:
            timeout = float(args[1])
            args = args[2:]
        elif args[0] == "--log" and len(args) >= 2:
            log = args[1]
            args = args[2:]
        else:
            fail("usage: run_bounded.py [--timeout SECONDS] [--log FILE] -- COMMAND [ARGS...]")
    if len(args) < 2:
        fail("usage: run_bounded.py [--timeout SECONDS] [--log FILE] -- COMMAND [ARGS...]")
    run(args[1:], timeout=timeout, log=log)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
