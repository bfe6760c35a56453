// Code-site analysis caches of the interpreter.
//
// Translated game code calls no widescreen hooks; for interpreted code the
// widescreen sites are recognised at run time. Besides the fixed site lists
// of the widescreen engine, the interpreter asks three questions about the
// code around an instruction: does it compare against the screen width and
// height and form a signed x bound, does it compare against them at all, and
// is this addition one of the backdrop offsets that follow a division of a
// scratchpad value by a constant (a multiplication by 0x66666667 whose high
// word is shifted right by 5). Each answer scans a window of up to 258 code
// words, so it is computed once per pc and kept in a direct-mapped cache.
//
// An entry is a hit only while the pc, the instruction word now in RAM and
// the write generation of the RAM pages under the analysed window all equal
// what they were at the analysis: any store into the window (not only one
// that changes code validity) forces a new analysis.
//
// Main thread only.
#pragma once

#include "core/types.h"

struct cpu_state;

// One cached answer.
struct interp_site_cache_entry {
  u32 pc;          // full guest pc the entry was made for
  u32 generation;  // bus_ram_write_generation over the window's pages then
  u32 word;        // instruction word at pc then
  i8 result;       // the answer (backdrop cache: mode 0, 1 or 2)
  u8 filled;       // 1 once the entry holds an analysis
  i16 amount;      // backdrop cache: the offset amount
};
constexpr u32 INTERP_SITE_CACHE_ENTRIES = 8192;  // indexed by (pc & 0x7FFC) / 4
extern interp_site_cache_entry interp_screen_bound_cache[INTERP_SITE_CACHE_ENTRIES];
extern interp_site_cache_entry interp_screen_compare_cache[INTERP_SITE_CACHE_ENTRIES];
extern interp_site_cache_entry interp_backdrop_site_cache[INTERP_SITE_CACHE_ENTRIES];

// The code window of the last analysis: words copied from RAM around the
// physical address p of the pc, from p - 0x200 (0 below that) while a word's
// address + 8 stays within the end (p + 0x200, or p + 0x204 for the
// backdrop detector, at most the active RAM size).
constexpr u32 INTERP_SITE_WINDOW_WORDS = 258;
struct interp_site_window_record {
  u32 words[INTERP_SITE_WINDOW_WORDS];  // the copied words
  int count;                            // words copied (0 = empty window)
  u32 start;                            // physical address of words[0]
  int pc_index;                         // window index of the pc's own word
};
extern interp_site_window_record interp_site_window;

// Analyses made (cache misses), per cache.
struct interp_site_stats_record {
  u64 screen_bound;    // screen-bound analyses
  u64 screen_compare;  // screen-compare analyses
  u64 backdrop;        // backdrop detections
};
extern interp_site_stats_record interp_site_stats;

// Screen-bound site at a BLTZ pc: the window compares against screen width
// and height and forms a signed x bound at the pc. Cached.
int interp_screen_bound_site(u32 pc);
// Screen-compare site at an SLTI/SLTIU pc: the window compares against
// screen width and height. Cached. Both ask the widescreen engine's code
// analysers through core/geometry_port.h.
int interp_screen_compare_site(u32 pc);
// Backdrop mode (0 none, 1 left, 2 right) and amount of pc. Cached.
int interp_backdrop_lookup(u32 pc, i32* amount);
// The backdrop rewrite of an ADDI/ADDIU/ADDU/OR at pc: 1 when pc is a
// backdrop site and the destination received the extended x (the
// instruction's own operation is not performed), else 0.
int interp_backdrop_site(cpu_state* ctx, u32 pc, u32 word);
// A halfword or word load at pc: at a clip-edge x load site the value widened
// to the clip-edge width, else the value.
u32 interp_ws_clip_edge_load(u32 pc, u32 value);

// Copies the window for pc into interp_site_window (extra = 0x200 for the
// screen caches, 0x204 for the backdrop detector); returns the word count.
int interp_site_window_fill(u32 pc, u32 extra);
// Backward register tracers over interp_site_window, from word index toward
// floor (exclusive). The constant the register provably holds at index:
int interp_scan_reg_const(int index, int floor, int reg, int depth, u32* value);
// The register's value at index derives from a halfword load of 0x1F800176
// (a scratchpad word of this game) through at most budget definitions.
int interp_scan_reg_from_scratch(int index, int floor, int reg, int budget);

// For tests: the caches, the window and the counters back to their start
// state.
void interp_sites_test_reset();
