#!/usr/bin/env python3
"""The README's examples of mods, translations and the debug server, run as
written: the code blocks of its section "Mods, translations, the debug
server, native code" are taken from README.md in order. A block after a
paragraph ending in "`PATH`:" is a file written there (after "At the end
of `PATH`:" it is added to that file's end); every other block is a shell
command run with bash. The commands run from a scratch folder laid out as
the repository's after a build (build/tarnwick, its bundled BIOS, the
demo's game folder and disc), so the mods folder beside the program is the
scratch folder's own. The only change made to a block is the debug port,
4370 in the README, which becomes a free port here.

What each example says it does is checked: the mod's plan is applied and
the demo's memory-card save carries the patched title, and state.toml's
"enabled = false" switches it off; the translation's summary line and the
demo's translated console lines; the debug server's token line, the two
replies of the session and the run's end with exit 0."""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

program, disc_dir, game_toml, readme = (os.path.abspath(a) for a in sys.argv[1:5])
SECTION = "## Mods, translations, the debug server, native code"


def blocks(text):
    """(subsection, the paragraph before, block text) for every code block
    of the section, in order."""
    start = text.index(SECTION + "\n")
    end = text.find("\n## ", start + 1)
    lines = text[start:end if end >= 0 else len(text)].split("\n")
    out, sub, para, last_para, i = [], "", [], "", 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("    "):
            code = []
            while i < len(lines) and (lines[i].startswith("    ") or
                                      (lines[i] == "" and i + 1 < len(lines) and lines[i + 1].startswith("    "))):
                code.append(lines[i][4:])
                i += 1
            out.append((sub, last_para, "\n".join(code) + "\n"))
            para, last_para = [], ""
            continue
        if line.startswith("### "):
            sub, para, last_para = line[4:], [], ""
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


def main():
    text = open(readme, encoding="utf-8").read()
    found = blocks(text)
    port = str(free_port())
    problems = []
    with tempfile.TemporaryDirectory(prefix="tw_readme_job_") as scratch:
        layout(scratch)
        run_dir = os.path.join(scratch, "run")
        os.mkdir(run_dir, 0o700)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("PSX_", "PS1_", "TARNWICK_"))}
        env.update(XDG_RUNTIME_DIR=run_dir, XDG_CACHE_HOME=os.path.join(scratch, "cache"))

        def shell(script):
            done = subprocess.run(["bash", "-c", script], cwd=scratch, env=env, capture_output=True, timeout=240)
            done.stdout = done.stdout.decode("latin-1")
            done.stderr = done.stderr.decode("latin-1")
            return done

        last_command = {}
        server = None
        for sub, para, block in found:
            block = block.replace("4370", port)
            m = re.search(r"`([^`]+)`:$", para.strip())
            if m:
                path = os.path.join(scratch, m.group(1))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                appending = re.search(r"[Aa]t the end of `[^`]+`:$", para.strip()) is not None
                with open(path, "a" if appending else "w") as f:
                    f.write(("\n" if appending else "") + block)
                if sub == "Mods" and m.group(1).endswith("state.toml"):
                    # "the same run applies no plan"
                    done = shell(last_command["Mods"])
                    if "tarnwick: applied mod plan" in done.stdout + done.stderr or done.returncode != 0:
                        problems.append(f"mods: state.toml did not switch the feature off\n{done.stdout[-2000:]}")
                continue
            if sub == "Mods":
                last_command[sub] = block.split("\n")[0]
                done = shell(block)
                out = done.stdout + done.stderr
                if done.returncode != 0 or "tarnwick: applied mod plan " not in out:
                    problems.append(f"mods: no plan applied (exit {done.returncode})\n{out[-3000:]}")
                if not re.search(r"^[1-9][0-9]*$", done.stdout.strip().split("\n")[-1]):
                    problems.append(f"mods: the card holds no patched title\n{out[-2000:]}")
            elif sub == "Translations":
                done = shell(block)
                out = done.stdout + done.stderr
                folder = os.path.join(scratch, "build", "guest", "demo", "translations")
                summary = ("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s) "
                           f"in {folder} (lang=en apply=on)")
                if done.returncode != 0 or summary not in out:
                    problems.append(f"translations: no summary {summary!r} (exit {done.returncode})\n{out[-3000:]}")
                # "XL " as full-width glyph codes, high byte first.
                glyphs = b"\x82\x77\x82\x6b\x81\x40".decode("latin-1")
                if "tty: " + glyphs + "12/12 checks passed" not in out or "tty: demo: " in out:
                    problems.append(f"translations: the console lines are not translated\n{out[-2000:]!r}")
            elif sub == "The debug server" and server is None:
                log = open(os.path.join(scratch, "server.txt"), "w")
                server = subprocess.Popen(["bash", "-c", block], cwd=scratch, env=env, stdout=log,
                                          stderr=subprocess.STDOUT)
                token_line = None
                for _ in range(400):
                    for line in open(log.name, errors="replace"):
                        if line.startswith("tarnwick: debug server token in "):
                            token_line = line.strip()
                    if token_line or server.poll() is not None:
                        break
                    time.sleep(0.025)
                want = f"tarnwick: debug server token in {run_dir}/tarnwick/debug-{port}.token"
                if token_line != want:
                    problems.append(f"debug: no line {want!r}\n{open(log.name).read()[-3000:]}")
            elif sub == "The debug server":
                done = shell(block)
                replies = done.stdout.strip().split("\n")
                if len(replies) != 2 or not re.fullmatch(r'\{"id":1,"ok":true,"frame":[0-9]+\}', replies[0]) \
                        or replies[1] != '{"id":2,"ok":true}':
                    problems.append(f"debug: session replies {replies!r} {done.stderr[-1000:]!r}")
                try:
                    code = server.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    server.kill()
                    code = server.wait()
                if code != 0:
                    problems.append(f"debug: the run ended with {code}\n{open(log.name).read()[-3000:]}")
            else:
                problems.append(f"a block of {sub!r} this test does not know: {block!r}")
        kinds = {sub for sub, _, _ in found}
        for sub in ("Mods", "Translations", "The debug server"):
            if sub not in kinds:
                problems.append(f"the README has no example under {sub!r}")
        if server is not None and server.poll() is None:
            server.kill()
            server.wait()
    if problems:
        print("\n".join(problems))
        return 1
    print(f"{len(found)} README blocks: ok")
    return 0


sys.exit(main())
