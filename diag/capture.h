// The small diagnostic notes the runtime's hot paths carry, and the state
// they fill: the registered CPU record every diagnostic reader uses, the
// dispatch-miss ring with its per-address counts, the BIOS-call log, the
// record-frame read log with its read-watch window, the dispatch-target
// hook (cycle watch and dirty break), the FMV-quiet flag, the trigger
// override, the capture mark with its widescreen screenshot, and the empty
// trace hooks whose call sites stay in the hot paths. Written on the
// emulation thread; read by debug commands, the run report and the freeze
// dump.
#pragma once

#include <cstddef>

#include <vector>

#include "core/types.h"

struct cpu_state;

// ---- the CPU record ----
// The one CPU record, null until dbg_set_cpu_context.
extern cpu_state* cpu_context_ptr;
void dbg_set_cpu_context(cpu_state* ctx);
// ra (r31) and sp (r29) of the registered record, 0 without one.
u32 dbg_cpu_ra();

// ---- dispatch misses ----
inline constexpr u64 DISPATCH_MISS_CAPACITY = 65536;
inline constexpr u32 DISPATCH_MISS_COUNT_SLOTS = 1024;
struct dispatch_miss_record {
  u64 seq;
  u32 guest;
  u32 phys;
  u32 ra;
  u32 a0;
  u32 a1;
  u32 frame;
};
// One miss at guest address `pc` (physical `phys`).
void dbg_dispatch_miss_note(u32 pc, u32 phys, u32 ra, u32 a0, u32 a1);
// The record of sequence n (slot n & 0xFFFF, no check).
void dbg_dispatch_miss_read(u64 n, dispatch_miss_record* out);
u64 dbg_dispatch_miss_total();
// Distinct physical addresses counted, and the count of one (0 = never).
u32 dbg_dispatch_miss_unique();
u64 dbg_dispatch_miss_count(u32 phys);
// A count slot: its physical address (0 = free) and count.
u32 dbg_dispatch_miss_slot(u32 slot, u64* count);
void dbg_dispatch_miss_slot_zero(u32 slot);
// The count table emptied and counted again from the ring's newest
// min(total, capacity) records, oldest first.
void dbg_dispatch_miss_rebuild();
// The dispatch-tail ring has no storage: both 0.
u64 dbg_dispatch_tail_total();
u32 dbg_dispatch_tail_at(u64 index);

// ---- BIOS calls ----
inline constexpr u64 BIOSCALL_CAPACITY = 65536;
inline constexpr u32 BIOSCALL_COUNT_SLOTS = 2048;
struct bioscall_record {
  u64 seq;
  u32 table;
  u32 index;
  u32 fn;
  u32 a0, a1, a2, a3;
  u32 ra;
  u32 func;   // last dispatched function
  u32 frame;  // low 32 bits of the host frame count
  u8 in_exception;
};
void dbg_bioscall_note(u32 table, u32 index, u32 fn, u32 a0, u32 a1, u32 a2, u32 a3, u32 ra);
u64 dbg_bioscall_total();
bool dbg_bioscall_read(u64 n, bioscall_record* out);
u32 dbg_bioscall_unique();
u64 dbg_bioscall_count(u32 table, u32 index);
// A count slot; false when it is free.
bool dbg_bioscall_count_slot(u32 slot, u32* table, u32* index, u64* count);

// ---- the record-frame read log ----
inline constexpr u32 RECORD_FRAME_CAPACITY = 400000;
struct record_frame_read {
  u8 kind;  // 4: a 32-bit read
  u32 address;
  u32 value;
  u32 pc;
  u32 ra;
  u64 cycle;
};
// Nonzero while a frame is armed and the window is not empty: the bus tests
// it before calling record_frame_note_read.
extern i32 record_frame_armed;
// The window [lo, hi) and the host frame to record (-1 = off).
void record_frame_arm(u32 lo, u32 hi, i64 frame);
void record_frame_note_read(u32 physical, u32 value);
// The log (optional), its count and how many reads did not fit.
u32 record_frame_view(const record_frame_read** log, u64* overflow);
void record_frame_clear();
// Arms the host frame to record (-1 = off) in the current window, with the
// counts back at 0; the armed frame.
void record_frame_set_frame(i64 frame);
i64 record_frame_armed_frame();

// ---- the dispatch-target hook ----
inline constexpr u32 CYCLE_WATCH_CAPACITY = 1024;
struct cycle_watch_record {
  u32 index;
  u32 target;  // physical
  u64 cycle;   // cycle, or the cycles from anchor to end
};
// Arms the cycle watch at a physical anchor pc (end 0: none) for 1..1,024 records.
void dbg_cycle_watch_arm(u32 anchor, u32 end, u32 capacity);
void dbg_cycle_watch_disarm();
// Disarmed with every field and record back at zero.
void dbg_cycle_watch_clear();
int dbg_cycle_watch_armed();
u32 dbg_cycle_watch_view(const cycle_watch_record** records);
// Arms the dirty break on targets in [lo, hi): what the last hit saw is
// cleared, the count of hits stays.
void dbg_dirty_break_arm(u32 lo, u32 hi);
// Disarms it; the last hit's values stay.
void dbg_dirty_break_disarm();
// 1 while armed; the range armed last.
int dbg_dirty_break_armed(u32* lo, u32* hi);
struct dirty_break_hit {
  u64 hits;
  u32 target, ra, a0, a1, a2, a3, sp, frame;
};
dirty_break_hit dbg_dirty_break_state();
// Runs the cycle watch and the dirty break; 1 when the break fired.
int dbg_dispatch_target_hook(u32 target, const cpu_state* ctx);

// ---- the frame-fingerprint ring ----
inline constexpr u32 FINGERPRINT_CAPACITY = 32768;
// The start value of the running fingerprints wr, pc, mmio and sp (the
// others start at 0); fixed, so runs of every build compare.
inline constexpr u64 FINGERPRINT_SEED = 0xCBF29CE484222325ull;
struct fingerprint_record {
  u32 frame;
  u64 wr, pc, wc, ws, mmio, mc, sp, sc, qc, cyc;
};
// One record of the running fingerprints for a frame (the per-frame tick).
void dbg_fingerprint_push(u32 frame);
// Asks for the reset a state load wants; dbg_fingerprint_reset_if_requested
// performs it.
void dbg_fingerprint_request_reset();
void dbg_fingerprint_reset_if_requested();
// The ring (optional), its write index and its total.
u64 dbg_fingerprint_view(const fingerprint_record** ring, u32* write_index);

// ---- FMV quiet, trigger override ----
void dbg_fmv_quiet_set(int flag);
int dbg_fmv_quiet();
void dbg_trigger_override_set(int on, u8 lt, u8 rt);
// 1 and the two trigger values while the override is set, else 0.
int dbg_trigger_override(u8* lt, u8* rt);

// The call-edge profile (no data is kept: one header line).
size_t ce_profile_json(char* buf, size_t size);

// ---- the capture mark ----
// What the widescreen shot and the mark need of the renderer, the GPU and
// the render thread (filled at start-up; a missing field reads as "not
// available").
struct diag_capture_port {
  void (*sync_cpu)();
  i32 (*has_wide_display)();
  i32 (*wide_extra_width)();
  // The displayed area: 1 when enabled, with its origin and size.
  i32 (*display_area)(i32* x, i32* y, i32* w, i32* h);
  i32 (*scale)();
  i32 (*viewport_present_width)();
  i32 (*viewport_x)();
  i32 (*render_wide_display)(u32* out, i32 stride, i32 origin, i32 y, i32 h);
  void (*gpu_freeze)(int on);
  void (*render_sync)(const char* reason);
};
// Installs the renderer's calls (copied; null installs none).
void diag_set_capture_port(const diag_capture_port* port);

struct capture_mark_state {
  int frozen;
  u64 frame;
  u64 marks;
  char file[512];
  int shot_ok;
};
// Takes the mark once: the wide screenshot "capture_mark_<frame>_wide.png",
// then the GPU, the render thread, the present image ring and the GPU
// timeline freeze. Nothing while already frozen.
void dbg_capture_mark();
// Unfreezes everything the mark froze.
void dbg_capture_release();
const capture_mark_state& dbg_capture_mark_state();
// Writes the widescreen picture of the displayed buffer to path: null on
// success (with its size), else the reason.
const char* dbg_wide_shot_png(const char* path, i32* width, i32* height);
// The same picture as width x height x 3 RGB bytes in `rgb`.
const char* dbg_wide_shot_image(std::vector<u8>* rgb, i32* width, i32* height);
// Writes height rows of width x 3 RGB bytes to path as a PNG through the
// program's PNG writer (replacing the file whole): null, or "cannot open
// file" / "png encode failed".
const char* dbg_png_write_rgb(const char* path, const u8* rgb, i32 width, i32 height);

// ---- empty trace hooks (call sites kept in the hot paths) ----
void dbg_note_block_key(u32 key);
