// What the debug server's start takes from the environment: the cold-boot
// pad preset (PSX_DEBUG_INITIAL_PAD_TYPE), the probed guest pcs
// (PSX_ND_INTRO_PROBE, PSX_PC_PROBE) and the extra boot write-trace ranges
// (PSX_WTRACE_BOOT_RANGES, checked and counted), the frame recording
// (PSX_RECORD_FRAME, PSX_READ_WATCH) and the cycle watch (PSX_CYC_WATCH).
#pragma once

#include <cstdio>
#include <string>

#include "core/types.h"

// The debug input overrides the pad preset sets (their commands and the
// frame loop's accessors are another module's).
struct dbg_input_override {
  i32 port1_buttons = -1;      // -1: no override
  i32 port1_frames_left = 0;   // 0: hold until cleared
  i32 pad_type = -1;           // -1 automatic, else 0, 1 or 2
  bool axes_valid = false;
  u8 axes[4] = {128, 128, 128, 128};  // lx, ly, rx, ry
  bool triggers_valid = false;        // lt and rt given
  u8 lt = 0, rt = 0;
  i32 port2_buttons = -1;             // -1: none
  i32 port2_frames_left = 0;          // 0: hold until cleared
  bool host_active = false;           // the host layer
  i32 host_buttons = -1;              // 0xFFFF when set without a word
  u8 host_axes[4] = {128, 128, 128, 128};
  u8 host_lt = 0, host_rt = 0;
};
dbg_input_override* dbg_input_overrides();

// Reads PSX_DEBUG_INITIAL_PAD_TYPE's text: a whole number 0..2 in any base
// holds port 1 at 0xFFFF, centres the axes and sets the pad type; anything
// else is refused with a message on `err`. Answers whether it applied.
bool dbg_pad_type_preset(const char* text, std::FILE* out, std::FILE* err);

// The probed guest pcs: at most 16, stored physical (pc AND 0x1FFFFFFF).
struct dbg_pc_probe_table {
  u32 pcs[16];
  int count;
  bool armed;
  u32 sample_max;  // 0 reads as the default 32
};
dbg_pc_probe_table* dbg_pc_probes();
// Adds the pcs of a list (commas, spaces, tabs, line feeds between numbers
// in any base; at most 511 characters read); values whose low 29 bits are
// 0 are skipped, present ones kept once.
void dbg_pc_probe_add_list(const char* text);
// Adds the fixed pcs of preset 1..5 (any other number gives preset 1).
void dbg_pc_probe_preset(int preset);
// The start's probe step from the two switches (null when unset).
void dbg_pc_probe_from_env(const char* intro, const char* list, std::FILE* out);

// The boot write-trace ranges: up to 8 "lo-hi" pairs in hexadecimal. False
// with the refusal text ("more than 8 ranges", "range N: expected hex
// lo-hi", "range N: hi must exceed lo (physical)").
bool dbg_wtrace_boot_ranges_parse(const char* text, u32 lo[8], u32 hi[8], int* count, std::string* error);
// The start's step: parses the switch, keeps the count or the refusal text
// (at most 95 characters) and prints the refusal.
void dbg_wtrace_boot_ranges_from_env(const char* text, std::FILE* out);
int dbg_wtrace_boot_range_count();
const char* dbg_wtrace_boot_range_error();

// The frame recording's switches: PSX_RECORD_FRAME (the host frame to
// record, any base) and PSX_READ_WATCH ("lo,hi", any base: the window
// [lo, hi) of recorded reads, armed only when lo < hi). Null: unset.
void dbg_record_frame_from_env(const char* frame, const char* watch);
// PSX_CYC_WATCH ("pc" or "pc-end", any base) with PSX_CYC_WATCH_N (1 to
// 1,024, default 16): arms the cycle watch from the start and says so on
// `out`.
void dbg_cyc_watch_from_env(const char* text, const char* n, std::FILE* out);
