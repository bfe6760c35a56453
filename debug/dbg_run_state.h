// What the debug server keeps for its clients about the running game: the
// byte watch slots, the write- and read-trace range tables and which trace
// rings exist, the capture freeze frame, the turbo flag, the input route, the per-frame history with its RAM snapshot
// regions, and the function filter. All of it lives for the process and is
// touched on the emulation thread only.
//
// The trace rings hold no records yet (no recorder feeds them): a ring is
// "ready" from the server's start on, and its memory is taken only when a
// recorder first needs it, so a started server costs no ring memory.
#pragma once

#include <cstddef>

#include "core/types.h"

// ---- watch slots and the trace tables ----
struct dbg_watch_slot {
  u32 addr;    // as given
  u8 value;    // the byte there when it was set
  i32 active;  // 0: free
};
inline constexpr int k_dbg_watch_slots = 8;
inline constexpr int k_dbg_wtrace_ranges = 64;
inline constexpr int k_dbg_rtrace_ranges = 8;

struct dbg_range {
  u32 lo;
  u32 hi;
};

enum dbg_ring : int {
  DBG_RING_WTRACE,       // main write trace
  DBG_RING_WTRACE_BOOT,  // boot write trace
  DBG_RING_WTRACE_ALL,   // every write
  DBG_RING_WTRACE_TRANS, // transitions
  DBG_RING_CALL_FOCUS,
  DBG_RING_MMIO,
  DBG_RING_RTRACE,
  DBG_RING_GP1,
  DBG_RING_FN_ENTRY,     // function entries
  DBG_RING_FN_EXIT,      // function exits
  DBG_RING_COUNT
};

struct dbg_trace_tables {
  dbg_watch_slot watch[k_dbg_watch_slots];
  dbg_range wtrace[k_dbg_wtrace_ranges];  // packed in front of `wtrace_count`
  i32 wtrace_count;
  i32 boot_range_count;   // armed ranges of the boot write trace
  i32 trans_range_count;  // of the transition trace
  dbg_range rtrace[k_dbg_rtrace_ranges];
  i32 rtrace_count;
  bool ring_ready[DBG_RING_COUNT];
  u32 capture_freeze_frame;  // 0: none
};
dbg_trace_tables* dbg_traces();
// Empties a ready ring's records (nothing while it is not ready).
void dbg_ring_clear(dbg_ring ring);

// ---- run control ----
// The turbo flag of the "turbo" command (0 or 1).
u32 dbg_turbo_enabled();
void dbg_turbo_set(u32 on);

// ---- the input route: (frames, pad word) steps fed to port 1 ----
inline constexpr u32 k_dbg_route_steps = 4096;
struct dbg_route_step {
  u32 frames;   // at least 1
  u32 buttons;  // 0..0xFFFF
};
struct dbg_input_route_state {
  dbg_route_step steps[k_dbg_route_steps];
  u32 count;
  bool active;
  u32 index;
  u32 remaining;
  u64 start_frame;  // host frame the route plays from; 0 = at once
};
dbg_input_route_state* dbg_input_route();

// What the frame loop asks once per host frame (the pulses count down here).
// Port 1's word: the playing route's step, else the held or pulsed word,
// else -1.
i32 dbg_input_port1_buttons();
i32 dbg_input_port2_buttons();
// The four axis bytes while an override gives them.
bool dbg_input_axes(u8 out[4]);
// The host layer while active: its word, axes and trigger levels.
bool dbg_input_host_layer(u16* buttons, u8 axes[4], u8* lt, u8* rt);
// -1 automatic, else 0, 1 or 2.
i32 dbg_input_pad_type();

// ---- the frame history ----
inline constexpr u32 k_dbg_history_frames = 36000;
inline constexpr u32 k_dbg_snapshot_bytes = 128;
struct dbg_frame_record {
  u32 frame;
  i32 verify;  // -1 not verified, 0 failed
  i32 diff_count;
  u32 gpr[32];
  u32 hi, lo;
  u32 sr, cause, epc, i_stat, i_mask;
  u16 disp_x, disp_y, disp_w, disp_h;
  u8 disp_disabled;
  u16 pad_buttons, sio_stat, sio_ctrl;
  u32 dispatch_count;
  u64 total_dispatches;
  u8 reserved[32];
  char last_func[32];
  u32 snap_addr[4];  // 0: none
  u8 snap[4][k_dbg_snapshot_bytes];
};
struct dbg_history_state {
  dbg_frame_record* records;  // k_dbg_history_frames, null until the start
  u64 count;                  // frames recorded
  u64 first;                  // the first frame recorded since the start
  u32 region[4];              // snapshot regions; 0 = off
};
dbg_history_state* dbg_history();
// The oldest frame held (count - 36,000, or 0 while fewer are held).
u64 dbg_history_oldest();
// The record of `frame` when the ring holds it: within the frames held and
// not before the first frame recorded (the server may start mid-run, and
// the frame loop counts from 1), so a slot never written is not handed out.
// Its stored frame number is not compared.
const dbg_frame_record* dbg_history_slot(u64 frame);
// Records the current host frame (its registers, interrupt, display and pad
// state and the active snapshot regions); nothing without the ring or a
// registered CPU context.
void dbg_frame_tick();

// ---- the function filter [lo, hi] of PSX_FN_FILTER ----
struct dbg_fn_filter_state {
  bool on;  // only when lo < hi
  u32 lo, hi;
};
dbg_fn_filter_state* dbg_fn_filter();
// Reads "lo-hi" or "lo,hi" (any base, blanks allowed); false, leaving the
// filter off, for anything else.
bool dbg_fn_filter_parse(const char* text);
// pc lies in the filter, or the filter is off.
bool dbg_fn_filter_passes(u32 pc);

// ---- where the guest is ----
struct cpu_state;
// The guest's current pc as a debugger wants it: the pc the running debug
// poll stands at (a block boundary's resume pc or the interpreter's next
// instruction), else the instruction the interpreter runs (while no
// translated function it called runs), else the entry of the function
// translated code entered last, else the record's own pc. Translated code does not keep the record's pc up to
// date, so that one is a last resort.
u32 dbg_guest_pc(const cpu_state* ctx);

// What the server's start does for all of the above: the watch slots
// freed, the game's default write-trace ranges loaded (its rules decide),
// the boot and transition counts at 1 plus the accepted boot ranges, the
// two read-trace ranges, the rings ready, the history made and emptied,
// the snapshot regions cleared and PSX_FN_FILTER read (null: unset).
void dbg_run_state_start(const char* fn_filter);

// Lays the debug input over the console's pads after the host's input,
// once per host frame (a second call in the same frame repeats the first's
// words without counting pulses down again): port 1's override or route
// step, the host layer's pressed buttons (active low, so pressed in either
// stays pressed) and sticks, the sticks override, the pad type, and port
// 2's word (the slot then connected).
void dbg_input_pads_apply();
