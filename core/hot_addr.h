// Hot-address counters and the interpreter/compiled boundary probe.
//
// The hot-address counters count, per host frame, how often two routines of
// this game (0x8001A954 and 0x80046264) are entered through the dispatch slow
// path; a third counter, fed by the interpreter's hand-off, counts re-entries
// of 0x8001A954 from interpreted code. The boundary probe records the guest
// calls that native overlay code makes (and their returns) for a list of
// watched targets, summarises them per frame and halts the run when
// crossings per frame or host stack use exceed armed thresholds.
//
// Main thread only; the reports read the rings without locks.
#pragma once

#include "core/interp.h"
#include "core/types.h"

struct cpu_state;

constexpr u32 HOT_ADDR_A954 = 0x8001A954u;
constexpr u32 HOT_ADDR_6264 = 0x80046264u;

// Compiled game calls made by the slow path that are currently running.
extern i32 exec_mixed_depth;
// The two slow-path counters (the interpreter's is interp_hot_counter).
extern interp_hot_counter_record dispatch_hot_a954;
extern interp_hot_counter_record dispatch_hot_6264;

// One hit of a counter in the current host frame.
void hot_counter_hit(interp_hot_counter_record* c);
// A slow-path entry at pc: counts it when pc is one of the two addresses.
void hot_address_note(u32 pc);
// Appends the three counters; returns the characters written.
int dispatch_hot_counters_json(char* buf, int len);

// ---- boundary probe ----
struct xprobe_crossing {
  u32 f;      // host frame
  u64 cyc;    // clock_cycles
  u32 src;    // link address
  u32 tgt;    // target
  u32 ds;     // r4 before a call, r2 after a return
  u32 sp;     // r29
  u32 ra;     // r31
  u32 stk;    // host stack in use, KiB
  u32 ist;    // I_STAT
  u32 imk;    // I_MASK
  u16 d;      // mixed depth (at most 0xFFFF)
  u8 op;      // op code (6 = RES)
  u8 site;    // 20 call, 21 return
};
static_assert(sizeof(xprobe_crossing) == 56);
struct xprobe_summary {
  u32 f;      // frame
  u32 cr;     // crossings in it
  u32 a954;   // crossings to 0x8001A954 in it
  i32 dmax;   // largest mixed depth
  u32 stk;    // largest host stack KiB
  u64 cyc;    // cycles from the frame's first crossing to the summary
};
static_assert(sizeof(xprobe_summary) == 32);
constexpr u32 XPROBE_CROSSINGS = 16384;
constexpr u32 XPROBE_SUMMARIES = 512;
constexpr u32 XPROBE_WATCH_MAX = 32;

void xprobe_on_crossing(cpu_state* ctx, u32 target, u32 link, int is_return);
int xprobe_is_watched(u32 pc);
void xprobe_arm(int frame_trip, int stk_kb, int warmup);
void xprobe_watch_parse(const char* text);
int xprobe_watch_count();
int xprobe_watch_get(int i, u32* out);
int xprobe_report_json(char* buf, int len);
u64 xprobe_crossing_count();
const xprobe_crossing* xprobe_crossing_at(u64 seq);
int xprobe_tripped();

// For tests: counters, watch list, thresholds and rings back to start (the
// environment is read again).
void hot_addr_test_reset();
