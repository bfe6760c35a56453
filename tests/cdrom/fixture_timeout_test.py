"""The CHD fixture step never waits for a tool that does not end: with a
stand-in chdman that spins forever first on PATH and a bound of one second,
make_chd_fixtures.py must fail long before the tool would end, name the
chdman command and leave no stand-in process behind; a tool that hangs once
and then succeeds is retried and the step goes on. The stand-ins hang for
1000 s, so "long before" is a bound no busy machine misses, and the bound
given to a try that must finish is far above what it takes."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
FIXTURES = os.path.join(HERE, "make_chd_fixtures.py")
BOUNDED = os.path.join(ROOT, "tools", "run_bounded.py")

# A chdman that never ends; its child sleep would keep a pipe open if only
# the shell were killed. Every start is counted in calls.txt.
HANGING = """#!/bin/sh
echo x >> "{dir}/calls.txt"
sleep 1000 &
echo $! >> "{dir}/children.txt"
wait
"""

# Hangs on its first start, then succeeds.
ONCE = """#!/bin/sh
echo x >> "{dir}/calls.txt"
if [ "$(wc -l < "{dir}/calls.txt")" -le 1 ]; then sleep 1000; fi
echo done > "{dir}/ran.txt"
"""


class FixtureTimeout(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tw_fixture_timeout_")
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def stand_in(self, name, text):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write(text.format(dir=self.dir))
        os.chmod(path, 0o755)

    def env(self, seconds=1):
        return dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""),
                    TW_TOOL_TIMEOUT=str(seconds))

    def calls(self):
        with open(os.path.join(self.dir, "calls.txt")) as f:
            return len(f.read().split())

    def test_a_tool_that_never_ends_fails_the_step_with_the_command_named(self):
        self.stand_in("chdman", HANGING)
        out = os.path.join(self.dir, "out")
        start = time.monotonic()
        r = subprocess.run([sys.executable, FIXTURES, out, "/bin/true"], env=self.env(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        took = time.monotonic() - start
        err = r.stderr.decode()
        self.assertNotEqual(r.returncode, 0, err)
        self.assertLess(took, 600, err)
        self.assertIn("chdman createcd -i " + os.path.join(out, "disc.cue"), err)
        self.assertIn("did not end within 1 s (twice)", err)
        self.assertEqual(self.calls(), 2, "one try and one retry")
        self.assertFalse(os.path.exists(os.path.join(out, "fixtures.stamp")))
        # The stand-in's children were ended with it.
        with open(os.path.join(self.dir, "children.txt")) as f:
            for pid in f.read().split():
                self.assertFalse(os.path.exists("/proc/%s" % pid) and
                                 "sleep" in open("/proc/%s/cmdline" % pid).read(),
                                 "sleep %s still runs" % pid)

    def test_a_tool_that_hangs_once_is_tried_again(self):
        self.stand_in("tool", ONCE)
        # The second try ends at once; 20 s leaves it room on a busy machine.
        r = subprocess.run([sys.executable, BOUNDED, "--", "tool", "a"], env=self.env(20),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 0, err)
        self.assertIn("tool a did not end within 20 s; trying once more", err)
        self.assertEqual(self.calls(), 2)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "ran.txt")))

    def test_the_subprocess_form_is_bounded_the_same_way(self):
        # The form the BIOS and translator scripts call (objcopy, readelf,
        # objdump): a tool that never ends is tried twice and named.
        self.stand_in("tool", HANGING)
        code = ("import sys; sys.path.insert(0, %r); import run_bounded; "
                "run_bounded.subprocess_run(['tool', '-x'], check=True)") % os.path.join(ROOT, "tools")
        start = time.monotonic()
        r = subprocess.run([sys.executable, "-c", code], env=self.env(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        self.assertLess(time.monotonic() - start, 600, err)
        self.assertIn("run_bounded: tool -x did not end within 1 s (twice); giving up", err)
        self.assertEqual(self.calls(), 2)

    def test_the_generators_bound_counts_their_cpu_time_not_the_wall_clock(self):
        # A generator that waits (as one kept off a CPU by a busy machine
        # does) for longer than its bound goes on; one that spins is ended
        # at the bound, named.
        sys.path.insert(0, HERE)
        import make_chd_fixtures
        marker = os.path.join(self.dir, "waited.txt")
        make_chd_fixtures.run_generator(
            [sys.executable, "-c", "import time; time.sleep(3); open(%r, 'w').write('x')" % marker], cpu_seconds=1)
        self.assertTrue(os.path.exists(marker))
        spin = [sys.executable, "-c", "while True: pass"]
        with self.assertRaises(SystemExit) as ended:
            make_chd_fixtures.run_generator(spin, cpu_seconds=1)
        self.assertEqual(str(ended.exception),
                         "make_chd_fixtures: %s used up its 1 s of CPU time" % " ".join(spin))

    def test_a_failing_tool_is_named_with_its_status(self):
        self.stand_in("tool", "#!/bin/sh\necho broken input >&2\nexit 3\n")
        r = subprocess.run([sys.executable, BOUNDED, "--", "tool", "x y"], env=self.env(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1)
        self.assertIn("broken input", err)
        self.assertIn("run_bounded: tool x y failed with exit status 3", err)


if __name__ == "__main__":
    unittest.main()
