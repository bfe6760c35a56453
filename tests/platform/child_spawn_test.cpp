// Starting a child through child_spawn: the argument vector reaches it as
// given (nothing is interpreted), the environment is exactly the one passed,
// standard input is /dev/null, output and errors share the pipe, no other
// descriptor of ours is inherited, no signal is blocked, the process group
// and working folder are the ones asked for, and a bare program name is
// looked up in PATH only when asked.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/child_run.h"

namespace {

struct run_output {
  int rc = -1;
  std::string text;
  int exit_code = -1;
  pid_t pid = -1;
};

run_output run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const child_spawn_options& options) {
  run_output o;
  int fd = -1;
  o.rc = child_spawn(argv, env, options, &o.pid, &fd);
  if (o.rc != 0) return o;
  if (fd >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) o.text.append(buf, static_cast<std::size_t>(n));
    close(fd);
  }
  int status = 0;
  while (waitpid(o.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
  return o;
}

child_spawn_options piped() {
  child_spawn_options o;
  o.output_pipe = true;
  return o;
}

TEST(child_spawn, what_the_child_gets_table) {
  const struct {
    const char* name;
    std::string script;
    std::vector<std::string> extra;
    std::string want;
  } rows[] = {
      {"arguments as given", "printf '%s|' \"$@\"", {"a b", "$(id)", "`x`", "\"q\""}, "a b|$(id)|`x`|\"q\"|"},
      {"exactly the environment passed", "printf '%s\\n' \"$ONLY\" \"${HOME-unset}\" \"${TW_PROBE-unset}\"", {},
       "1\nunset\nunset\n"},
      {"stdin is /dev/null", "cat; echo end", {}, "end\n"},
      {"errors share the pipe", "echo out; echo err 1>&2", {}, "out\nerr\n"},
      {"no descriptor past the standard three", "ls /proc/self/fd | sort -n | tr '\\n' ' '", {}, "0 1 2 3 "},
      {"no signal blocked", "grep SigBlk /proc/self/status", {}, "SigBlk:\t0000000000000000\n"},
  };
  // A descriptor of ours without close-on-exec, and a blocked signal.
  const int stray = dup(1);
  setenv("TW_PROBE", "ours", 1);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> argv = {"/bin/sh", "-c", r.script, "sh"};
    argv.insert(argv.end(), r.extra.begin(), r.extra.end());
    child_spawn_options o = piped();
    o.cwd = "/";
    const run_output out = run(argv, {"ONLY=1", "PATH=/usr/bin:/bin"}, o);
    ASSERT_EQ(out.rc, 0);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.text, r.want);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(stray);
  unsetenv("TW_PROBE");
}

TEST(child_spawn, group_folder_and_path_lookup) {
  // Its own group: the group id is the child's pid.
  child_spawn_options o = piped();
  o.own_group = true;
  run_output out = run({"/bin/sh", "-c", "cut -d' ' -f5 /proc/$$/stat"}, {"PATH=/usr/bin:/bin"}, o);
  ASSERT_EQ(out.rc, 0);
  EXPECT_EQ(out.text, std::to_string(out.pid) + "\n");
  o.own_group = false;
  out = run({"/bin/sh", "-c", "cut -d' ' -f5 /proc/$$/stat"}, {"PATH=/usr/bin:/bin"}, o);
  EXPECT_EQ(out.text, std::to_string(getpgrp()) + "\n");
  // The working folder.
  o.cwd = "/usr";
  out = run({"/bin/sh", "-c", "pwd"}, {}, o);
  EXPECT_EQ(out.text, "/usr\n");
  // A bare name: refused unless PATH is searched.
  o.cwd.clear();
  out = run({"sh", "-c", "echo found"}, {}, o);
  EXPECT_EQ(out.rc, ENOENT);
  o.search_path = true;
  out = run({"sh", "-c", "echo found"}, {}, o);
  EXPECT_EQ(out.rc, 0);
  EXPECT_EQ(out.text, "found\n");
  // Without a pipe the output goes nowhere, and nothing is handed back.
  int fd = 77;
  pid_t pid = -1;
  ASSERT_EQ(child_spawn({"/bin/echo", "x"}, {}, child_spawn_options{}, &pid, &fd), 0);
  EXPECT_EQ(fd, 77);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(child_spawn({}, {}, child_spawn_options{}, &pid, &fd), EINVAL);
}

}  // namespace
