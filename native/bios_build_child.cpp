/*
 * Runs a child program and turns its raw output into lines for a callback. child_run hands each
 * chunk to take_output, which echoes it if asked and feeds it to a line_splitter. The splitter
 * keeps the unfinished line between chunks, so a line that is split over two chunks still arrives
 * whole. What is left over is flushed after child_run returns, before the outcome is copied.
 */
#include "native/bios_build_child.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/child_run.h"
#include "platform/env_switches.h"

namespace {

constexpr std::size_t k_line_max = 1023;

struct line_splitter {
  std::string pending;
  bios_child_line_fn fn;
  void* user;
  void feed(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (data[i] == '\n') {
        flush();
        continue;
      }
      pending.push_back(data[i]);
      // A line of 2,000 characters reaches the callback as a piece of 1,023 and a piece of 977.
      if (pending.size() == k_line_max) flush();
    }
  }
  void flush() {
    // The pointer is good only during the call, since pending is cleared right after it; a
    // callback that keeps the text must copy it.
    if (fn != nullptr) fn(user, pending.c_str());
    pending.clear();
  }
};

struct output_sink {
  bool echo;
  line_splitter lines;
};

void take_output(void* user, const char* data, std::size_t n) {
  auto* sink = static_cast<output_sink*>(user);
  if (sink->echo) {
    std::fwrite(data, 1, n, stdout);
    std::fflush(stdout);
  }
  sink->lines.feed(data, n);
}

}  // namespace

bios_child_result bios_child_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 double seconds, bool echo, bios_child_line_fn on_line, void* user) {
  output_sink sink{echo, {{}, on_line, user}};
  child_run_options options;
  options.limits.seconds = seconds;
  options.on_output = take_output;
  options.user = &sink;
  const child_run_result run = child_run(argv, env, options);
  bios_child_result r;
  r.started = run.started;
  if (!run.started) return r;
  // Only a non-empty remainder is sent, so output that ends with a line feed gives no extra empty
  // line.
  if (!sink.lines.pending.empty()) sink.lines.flush();
  r.timed_out = run.timed_out;
  r.exit_code = run.exit_code;
  r.signal = run.signal;
  return r;
}

std::vector<std::string> bios_child_environment() {
  std::vector<std::string> env;
  for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "TMPDIR"}) {
    const char* v = env_switch_value(name);
    if (v != nullptr) env.push_back(std::string(name) + "=" + v);
  }
  if (std::getenv("PATH") == nullptr) env.emplace_back("PATH=/usr/bin:/bin");
  return env;
}
