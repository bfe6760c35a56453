#!/usr/bin/env python3
"""Every example of README.md and CONTRIBUTING.md, run as written.

The code blocks (lines indented by four spaces) are taken from both files in
order. A block after a paragraph ending in "`PATH`:" is a file written
there (a paragraph that says "at the end of" adds it to that file's end);
every other block is a command, which one of the rules below must know: a
block no rule knows fails the test, so a new example needs its rule here.

The README's commands run with bash from a scratch folder laid out as the
repository's after a build (build/tarnwick, its bundled BIOS, the demo's
game folder and disc), so the files a run writes beside the program are the
scratch folder's own. The whole README is run twice, each time in a fresh
scratch folder: once with XDG_RUNTIME_DIR set (to a folder of the scratch
folder) and once without it, as on most ssh and container sessions, where
the debug server's token is in the program's per-user folder under /tmp.
The only change made to a block is the debug port, 4370 in the README,
which becomes a free port here. The test runs under an X server of its own
(xvfb-run, from CMake), so the windowed examples run as written.

What each example says it does is checked: the main job and the windowed
runs end with every check passed (the window titled "Tarnwick demo"), the
present shots are written, the mod's plan is applied and the card carries
the patched title, state.toml's "enabled = false" switches it off, the
translation's summary line and the translated console lines, the debug
session's replies and exit status and the token line it read its path
from. Commands of the build itself (tools/build.sh, the test suite, the
no-op build check, the fuzzers) are not run inside the suite: each must be
a command that .ci/run runs. The contributors' checks and benchmarks run
from the source root against this build."""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

program, disc_dir, game_toml, source_dir, build_dir = (os.path.abspath(a) for a in sys.argv[1:6])
DEMO = "--game build/guest/demo/game.toml --disc build/guest/demo/disc/demo.cue"
TOKEN_LINE = "tarnwick: debug server token in "


def blocks(path):
    """(heading, the paragraph before, block text) of every code block of the
    file, in order; the heading is the nearest one above it."""
    lines = open(path, encoding="utf-8").read().split("\n")
    out, heading, para, last_para, i = [], "", [], "", 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("    ") and not para:
            code = []
            while i < len(lines) and (lines[i].startswith("    ") or
                                      (lines[i] == "" and i + 1 < len(lines) and lines[i + 1].startswith("    "))):
                code.append(lines[i][4:])
                i += 1
            out.append((heading, last_para, "\n".join(code) + "\n"))
            last_para = ""
            continue
        if line.startswith("#"):
            heading, para, last_para = line.lstrip("#").strip(), [], ""
        elif line == "":
            if para:
                last_para, para = " ".join(para), []
        else:
            para.append(line)
        i += 1
    return out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def layout(scratch):
    build = os.path.join(scratch, "build")
    demo = os.path.join(build, "guest", "demo")
    os.makedirs(demo)
    exe = os.path.join(build, "tarnwick")
    try:
        os.link(program, exe)
    except OSError:
        shutil.copy2(program, exe)
    os.symlink(os.path.join(os.path.dirname(program), "bios"), os.path.join(build, "bios"))
    game_dir = os.path.dirname(game_toml)
    for name in ("game.toml", "demo.exe", "demo.seeds"):
        shutil.copy(os.path.join(game_dir, name), demo)
    shutil.copytree(os.path.join(game_dir, "licenses"), os.path.join(demo, "licenses"))
    os.symlink(disc_dir, os.path.join(demo, "disc"))


def ci_lines():
    with open(os.path.join(source_dir, ".ci", "run")) as f:
        return {line.strip() for line in f}


class readme_pass:
    """One pass over the README's examples in a fresh scratch folder."""

    def __init__(self, scratch, xdg):
        self.scratch = scratch
        self.port = str(free_port())
        self.problems = []
        self.last_mods = None
        layout(scratch)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("PSX_", "PS1_", "TARNWICK_"))}
        env.pop("XDG_RUNTIME_DIR", None)
        env["XDG_CACHE_HOME"] = os.path.join(scratch, "cache")
        if xdg:
            run_dir = os.path.join(scratch, "run")
            os.mkdir(run_dir, 0o700)
            env["XDG_RUNTIME_DIR"] = run_dir
            self.token_dir = os.path.join(run_dir, "tarnwick")
        else:
            self.token_dir = f"/tmp/tarnwick-{os.getuid()}"
        self.env = env
        self.tag = "with XDG_RUNTIME_DIR" if xdg else "without XDG_RUNTIME_DIR"

    def fail(self, what):
        self.problems.append(f"[{self.tag}] {what}")

    def shell(self, script):
        done = subprocess.run(["bash", "-c", script], cwd=self.scratch, env=self.env, capture_output=True)
        done.stdout = done.stdout.decode("latin-1")
        done.stderr = done.stderr.decode("latin-1")
        return done

    def passed(self, what, done):
        out = done.stdout + done.stderr
        if done.returncode != 0 or "tty: demo: 12/12 checks passed" not in out:
            self.fail(f"{what}: not every check passed (exit {done.returncode})\n{out[-3000:]}")

    def file_block(self, heading, para, block):
        m = re.search(r"`([^`]+)`:$", para.strip())
        path = os.path.join(self.scratch, m.group(1))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        appending = "at the end of" in para
        with open(path, "a" if appending else "w") as f:
            f.write(("\n" if appending else "") + block)
        if heading == "Mods" and m.group(1).endswith("state.toml"):
            # "the same run applies no plan"
            done = self.shell(self.last_mods)
            if "tarnwick: applied mod plan" in done.stdout + done.stderr or done.returncode != 0:
                self.fail(f"mods: state.toml did not switch the feature off\n{done.stdout[-2000:]}")

    def window(self, block):
        """A windowed run: it ends with every check passed, its window titled
        as the demo's game configuration says."""
        if not os.environ.get("DISPLAY"):
            self.fail("no X display for the windowed examples (the test runs under xvfb-run)")
            return
        log = os.path.join(self.scratch, "window-run.txt")
        found = False
        with open(log, "wb") as out:
            proc = subprocess.Popen(["bash", "-c", block], cwd=self.scratch, env=self.env, stdout=out,
                                    stderr=subprocess.STDOUT)
            # The title is looked for while the run lasts.
            while proc.poll() is None and not found:
                found = subprocess.run(["xdotool", "search", "--name", "^Tarnwick demo$"],
                                       capture_output=True).returncode == 0
                time.sleep(0.1)
            proc.wait()
        done = subprocess.CompletedProcess(block, proc.returncode, open(log, encoding="latin-1").read(), "")
        self.passed(f"window {block.strip()!r}", done)
        if not found:
            self.fail(f"no window titled 'Tarnwick demo' in {block.strip()!r}")

    def command(self, heading, block):
        line = block.strip()
        if line == f"tools/build.sh && build/tarnwick --headless {DEMO}":
            # The build is done (this test runs on it): the main job as written.
            self.passed("the main job", self.shell(line[len("tools/build.sh && "):]))
        elif line == "tools/build.sh && ctest --test-dir build --output-on-failure -j8":
            # This suite is that command: CI runs it as written.
            ci = ci_lines()
            if "tools/build.sh" not in ci or \
                    not any(l.startswith("ctest --test-dir build --output-on-failure -j8") for l in ci):
                self.fail(".ci/run does not run the README's build and test commands")
        elif line in (f"build/tarnwick {DEMO}", f"build/tarnwick {DEMO} --renderer software"):
            self.window(block)
        elif line == f"PSX_PRESENT_SHOT_AT=83,160,260 build/tarnwick {DEMO}":
            for f in ("frame_83.png", "frame_160.png", "frame_260.png"):
                path = os.path.join(self.scratch, "screenshots", f)
                if os.path.exists(path):
                    os.remove(path)
            self.window(block)
            for f in ("frame_83.png", "frame_160.png", "frame_260.png"):
                path = os.path.join(self.scratch, "screenshots", f)
                if not os.path.isfile(path) or open(path, "rb").read(8) != b"\x89PNG\r\n\x1a\n":
                    self.fail(f"present shots: no picture {path}")
        elif heading == "Mods":
            self.last_mods = block.split("\n")[0]
            done = self.shell(block)
            out = done.stdout + done.stderr
            if done.returncode != 0 or "tarnwick: applied mod plan " not in out:
                self.fail(f"mods: no plan applied (exit {done.returncode})\n{out[-3000:]}")
            if not re.search(r"^[1-9][0-9]*$", done.stdout.strip().split("\n")[-1]):
                self.fail(f"mods: the card holds no patched title\n{out[-2000:]}")
        elif heading == "Translations":
            done = self.shell(block)
            out = done.stdout + done.stderr
            folder = os.path.join(self.scratch, "build", "guest", "demo", "translations")
            summary = ("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s) "
                       f"in {folder} (lang=en apply=on)")
            if done.returncode != 0 or summary not in out:
                self.fail(f"translations: no summary {summary!r} (exit {done.returncode})\n{out[-3000:]}")
            # "XL " as full-width Shift-JIS glyph codes, high byte first.
            glyphs = b"\x82\x77\x82\x6b\x81\x40".decode("latin-1")
            if "tty: " + glyphs + "12/12 checks passed" not in out or "tty: demo: " in out:
                self.fail(f"translations: the console lines are not translated\n{out[-2000:]!r}")
        elif heading == "The debug server":
            self.debug_session(block)
        else:
            self.fail(f"a block of {heading!r} this test does not know: {block!r}")

    def debug_session(self, block):
        token = f"{self.token_dir}/debug-{self.port}.token"
        done = self.shell(block)
        replies = done.stdout.strip().split("\n")
        if len(replies) != 3 or not re.fullmatch(r'\{"id":1,"ok":true,"frame":[0-9]+\}', replies[0]) \
                or replies[1] != '{"id":2,"ok":true}' or replies[2] != "exit 0":
            self.fail(f"debug: session printed {replies!r} {done.stderr[-1000:]!r}")
        log = os.path.join(self.scratch, "debug-run.txt")
        lines = [l.strip() for l in open(log, errors="replace") if l.startswith(TOKEN_LINE)]
        if lines != [TOKEN_LINE + token]:
            self.fail(f"debug: no line {TOKEN_LINE + token!r}\n{open(log, errors='replace').read()[-3000:]}")
        if os.path.exists(token):
            self.fail(f"debug: the token {token} is left after the run")

    def run(self, found):
        for heading, para, block in found:
            block = block.replace("4370", self.port)
            if re.search(r"`([^`]+)`:$", para.strip()):
                self.file_block(heading, para, block)
            else:
                self.command(heading, block)
        for heading in ("Set-up", "Playing it in a window", "Mods", "Translations", "The debug server"):
            if heading not in {h for h, _, _ in found}:
                self.fail(f"the README has no example under {heading!r}")
        return self.problems


def contributing(found):
    """The contributors' examples: the build's own commands are those CI
    runs; the checks and benchmarks run from the source root on this build."""
    problems = []
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PSX_", "PS1_", "TARNWICK_"))}
    for heading, para, block in found:
        line = block.strip()
        if line in ("tools/check_noop_build.sh build", "tools/run-fuzzers.sh"):
            if line not in ci_lines():
                problems.append(f"CONTRIBUTING.md: .ci/run does not run {line!r}")
            continue
        m = re.fullmatch(r"python3 tools/(check_layering|include_graph|check_env_switches)\.py|"
                         r"python3 tools/check_links\.py --build build|"
                         r"build/bench/(frame_bench rings|present_bench)", line)
        if m is None:
            problems.append(f"CONTRIBUTING.md: a block of {heading!r} this test does not know: {block!r}")
            continue
        words = line.split()
        words = [build_dir if w == "build" else build_dir + w[len("build"):] if w.startswith("build/") else w
                 for w in words]
        done = subprocess.run(words, cwd=source_dir, env=env, capture_output=True, text=True, errors="replace")
        if done.returncode != 0:
            problems.append(f"CONTRIBUTING.md: {line!r} ended with {done.returncode}\n"
                            f"{(done.stdout + done.stderr)[-2000:]}")
    return problems


def main():
    readme = blocks(os.path.join(source_dir, "README.md"))
    contrib = blocks(os.path.join(source_dir, "CONTRIBUTING.md"))
    problems = []
    for xdg in (True, False):
        with tempfile.TemporaryDirectory(prefix="tw_readme_job_") as scratch:
            problems += readme_pass(scratch, xdg).run(readme)
    problems += contributing(contrib)
    if problems:
        print("\n".join(problems))
        return 1
    print(f"{len(readme)} README blocks (twice) and {len(contrib)} CONTRIBUTING blocks: ok")
    return 0


sys.exit(main())
