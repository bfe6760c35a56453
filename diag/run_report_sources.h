// What the run report reads from the layers above diagnostics.
//
// The report (diag/run_report.h) is written from the fatal paths and the
// exit hook, which sit below the core. The program fills this table at
// start-up with readers of the core's state; a reader left null prints its
// member's neutral value (zeros, "unknown", "(none)", "cpu": null), so a
// test or a tool that links diagnostics alone still gets a complete report.
// Every reader may run on any thread and from a fatal signal: it reads plain
// globals, takes no lock and allocates nothing.
#pragma once

#include "core/types.h"

// The guest CPU registers of the report's "cpu" member.
struct run_report_cpu {
  u32 pc, hi, lo;
  u32 sr, cause, epc;  // COP0 12, 13, 14
  u32 gpr[32];
};

// The interpreter's last refusal ("interp_unsupported").
struct run_report_interp {
  u64 midblock_count;    // refusals in the middle of a block
  u32 pc, insn;
  const char* reason;    // as stored; null prints "(none)"
  u32 block_entry, entry_ra, entry_sp;
  u32 insns_into_block;
};

// The native overlay loader's status ("overlay_loader").
struct run_report_overlay {
  u32 inprogress;
  i32 load_freeze, resimulating, active, valid_count, registered, regions_checked;
  u32 last_crc;
  i32 last_file_found;
  u32 loads, invalidations, revalidations;
  u64 stale_blocked, disp_native, disp_interp;
};

// One frequent segment-miss site ("segment_misses").
struct run_report_segmiss_site {
  u32 pc, home;
  u64 count;
  const char* kind;  // "bios" or "game"
};

// One dispatch miss of the miss ring ("unknown_dispatch_tail").
struct run_report_miss {
  u64 seq;
  u32 addr, phys, ra, a0, a1, frame;
};

struct run_report_sources {
  // The exit origin: where it is kept and how it is set ("unknown" until set).
  const char* (*exit_origin)();
  void (*set_exit_origin)(const char* origin);
  u64 (*frame)();              // host frames completed
  i32 (*dispatch_depth)();     // nesting of the BIOS dispatch loops
  u32 (*last_func_addr)();     // key of the last dispatch
  u32 (*last_store_pc)();      // guest pc of the last store
  // Fills the registers and answers 1 while a CPU record is registered.
  int (*cpu)(run_report_cpu* out);
  // Fills the last refusal and answers 1 when there is one.
  int (*interp_unsupported)(run_report_interp* out);
  // Guest memory: RAM with its mask and active size, the 1 KiB scratchpad.
  const u8* (*ram)();
  u32 (*ram_mask)();
  u32 (*ram_active_size)();
  const u8* (*scratchpad)();
  // Why the overlay autocompiler is degraded, or null.
  const char* (*autocompile_degraded_reason)();
  void (*overlay_loader)(run_report_overlay* out);
  // Segment misses: total, distinct sites, and up to `max` top sites.
  u64 (*segmiss_total)();
  u32 (*segmiss_unique)();
  u32 (*segmiss_top)(run_report_segmiss_site* out, u32 max);
  // The dispatch-miss ring: its total and the record of one sequence
  // number (answers 0 when that record is gone).
  u64 (*miss_total)();
  int (*miss_at)(u64 seq, run_report_miss* out);
};
