// The overlay compiler child's line protocol and the autocompile's failure
// accounting: the reader that cuts the child's output into lines (carriage
// returns skipped, a line of 1,024 characters or more dropped), keeps the
// last 8,192 bytes, takes "PSX_SHARD_PUBLISHED <path>" lines into a queue
// and "PSX_SHARD_RESULT ok=N failed=N skipped=N" lines (optionally followed
// by NAME=DIGITS items) as the run's result; the verdict of a finished run;
// and the backoff after consecutive failures with its one-time warning.
// Everything here reads text from another program and holds no lock: the
// autocompile's reader thread owns one reader.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "core/types.h"

constexpr std::size_t OVL_LINE_CAP = 1023;        // longest line kept
constexpr std::size_t OVL_PUBLISH_PATH_CAP = 767;  // longest published path
constexpr std::size_t OVL_TAIL_CAP = 8192;

struct ovl_shard_result {
  u32 ok = 0, failed = 0, skipped = 0;
};

// One result line (without its line feed). True when it counts.
bool ovl_result_line_parse(const char* line, std::size_t length, ovl_shard_result* out);
// The last "PSX_SHARD_RESULT" line of an output tail (at most 255 characters
// of it), parsed as above.
bool ovl_result_tail_parse(const std::string& tail, ovl_shard_result* out);

struct ovl_line_reader {
  std::string line;
  bool overflow = false;
  std::string tail;                 // the last 8,192 bytes of raw output
  std::deque<std::string> published;
  ovl_shard_result result;
  bool result_seen = false;
  u32 dropped_lines = 0;

  // Feeds a piece of raw output.
  void feed(const char* data, std::size_t n);
  // The output ended: an unfinished line counts as dropped.
  void finish();
};

// A finished run failed when its exit code is not 0, no result was seen,
// failed is not 0, or lines were dropped or publications failed.
bool ovl_run_failed(int exit_code, const ovl_line_reader& r, u32 failed_publications);

struct ovl_backoff {
  u32 fails = 0;              // failures counted
  u32 consecutive = 0;        // at most 31
  u64 retry_not_before = 0;   // milliseconds, 0 none
  bool warned = false;        // the warning was printed (once per process)
  std::string degraded;       // the first reason reported
};

// The failure accounting of a run ending at `now_ms`; answers the warning
// text when this failure prints it (the third consecutive one, once), else "".
std::string ovl_backoff_failure(ovl_backoff* b, u64 now_ms, int last_exit, const std::string& tail);
// A successful run: the consecutive count and the retry time reset.
void ovl_backoff_success(ovl_backoff* b);
// The delay after n consecutive failures: 1 s doubling, never over 300 s.
u64 ovl_backoff_delay_ms(u32 n);
