// The overlay autocompile: runs the overlay compiler as a child process
// while the game runs, reads its output lines (ovl_autocompile_protocol.h),
// has the loader adopt every library it announces once the path passes the
// publish check (ovl_region.h), trying an adoption that fails twice more
// 100 ms apart (a library may still be moving into place when its line
// arrives) without ever waiting on the emulation thread, refreshes the cache index when the child has
// ended, and backs off after failures.
//
// The child is started with posix_spawn from an argument vector (no shell),
// an explicit environment (the program's own plus the PSX_OVERLAY_* values
// below; the program's environment is never changed), its own process
// group, the parent-death signal set (platform/child_run), standard input on
// /dev/null, standard output and error on one pipe,
// in the configured working folder; it is killed with its whole group when
// it runs past the wall-clock limit, when the autocompile stops or when the
// run is ending.
//
// overlay_autocompile_spawn, ovl_autocompile_collect and
// ovl_autocompile_stop run on the emulation thread; one reader thread per
// run reads the pipe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/types.h"
#include "native/ovl_autocompile_protocol.h"

struct ovl_autocompile_config {
  std::vector<std::string> command;  // empty: not configured
  std::string cwd;                   // empty: the program's own
  std::string cache_dir;             // PSX_OVERLAY_CACHE_DIR
  std::string capture_path;          // PSX_OVERLAY_CAPTURES
  std::string game_id;               // PSX_OVERLAY_GAME
  u32 config_hash = 0;               // PSX_OVERLAY_CONFIG_HASH
  u32 wall_limit_ms = 600000;        // the child is killed past this
  std::string degraded;              // what the set-up's command checks found
};

void ovl_autocompile_configure(const ovl_autocompile_config& c);
// Starts a run; false when not configured, busy, backing off, or when the
// child could not be started (a counted failure).
bool overlay_autocompile_spawn();
// True while a run is in progress or waits to be collected.
bool ovl_autocompile_running();
// Once per host frame: adopts announced libraries and finishes an ended run.
void ovl_autocompile_collect();
// Ends a running child (its whole process group) and forgets the run.
void ovl_autocompile_stop();

struct ovl_autocompile_status {
  bool configured = false;
  int state = 0;  // 0 idle, 1 running, 2 done
  u32 runs = 0, fails = 0, rescans = 0, consecutive_fails = 0;
  int last_exit = -1;
  ovl_shard_result result;
  bool result_seen = false;
  u32 shard_fail_total = 0;  // failed shards of every run with a result
  u32 adopted = 0, failed_publications = 0, dropped_lines = 0;
  // Announced libraries waiting for adoption (or its next try), and their
  // most at a time; adoptions tried, libraries given up after three failed
  // tries, tries after a failed one, and their time.
  u32 publish_ready = 0, publish_ready_highwater = 0;
  u32 prepare_count = 0, prepare_fail = 0, prepare_retry = 0;
  u64 prepare_total_us = 0, prepare_max_us = 0, prepare_last_us = 0;
  u64 retry_ms = 0;
  bool killed = false;       // the wall-clock limit ended the child
  std::string degraded;
  std::string tail;
};
ovl_autocompile_status ovl_autocompile_status_get();
// Keeps `reason` as the degraded reason unless one was reported before.
void ovl_autocompile_report_degraded(const std::string& reason);
// The "compile" object of the debug command "autocompile_status": one JSON
// object on one line. Answers its length; the text is cut to fit `size`.
int ovl_autocompile_status_json(char* buf, std::size_t size);
// The milliseconds clock the backoff uses (tests move it).
void ovl_autocompile_set_clock(u64 (*now_ms)());
// Back to the start state (tests); stops a running child first.
void ovl_autocompile_reset();
