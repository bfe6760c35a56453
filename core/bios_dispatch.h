// The BIOS dispatcher and the BIOS dispatch table.
//
// The built-in backend runs guest code with one loop: take the pc, let the
// hooks see it, emulate the kernel call vectors (A0/B0/C0), fold the pc into
// a table key, find the translated function for it in the sorted table, call
// it and continue with the pc it left in cpu_state.pc. What the table does
// not settle goes to the dispatch slow path; what nobody can run goes to the
// unknown-target handler. The same loop serves plain runs (until pc 0) and
// calls (until the return pc is reached with the caller's stack pointer).
// Loops nest through the backend forwarders; all loop state except the depth,
// the counters and the bail flag lives in the loop's own frame.
//
// Key folding (phys = pc & 0x1FFFFFFF):
//   phys < 0x800000                       k = phys & bus_ram_mask
//   k in kernel copy in ROM               k = k - 0x1FC1E4D4 + 0x500
//   k in shell RAM window                 k = k - 0x30000 + 0x1FC0A500
// Main thread only.
#pragma once

#include "core/bios_backend.h"
#include "core/types.h"

struct cpu_state;

// One row (16 bytes): key, a word that is always 0, the host function.
struct bios_dispatch_entry {
  u32 key;                    // physical dispatch key
  u32 zero;                   // always 0
  void (*fn)(cpu_state* ctx); // translated function or resume stub
};
static_assert(sizeof(bios_dispatch_entry) == 16);

// Constants of the built-in BIOS image (they match its bios_backend_info).
constexpr u32 BIOS_KERNEL_START = 0x500u;         // kernel window in RAM
constexpr u32 BIOS_KERNEL_END = 0x4BA0u;
constexpr u32 BIOS_KERNEL_ROM_OFFSET = 0x1E4D4u;  // kernel copy in the ROM image
constexpr u32 BIOS_KERNEL_ROM = 0x1FC00000u + BIOS_KERNEL_ROM_OFFSET;
constexpr u32 BIOS_KERNEL_LEN = BIOS_KERNEL_END - BIOS_KERNEL_START;
constexpr u32 BIOS_SHELL_RAM = 0x30000u;          // boot shell copy in RAM
constexpr u32 BIOS_SHELL_ROM = 0x1FC0A500u;       // the same code in the ROM image
constexpr u32 BIOS_SHELL_LEN = 0x13D44u;

// ---- the generated table and image identity ----
// Produced with the translated BIOS code (sorted by key, no duplicates).
extern const bios_dispatch_entry* const bios_generated_table;
extern const u32 bios_generated_table_rows;
// One extent per kernel key of the table, in the same order.
extern const bios_kernel_extent* const bios_generated_kernel_extents;
extern const u32 bios_generated_kernel_extent_count;
// The kernel ranges the running system may rewrite (sorted, disjoint).
extern const bios_patch_range* const bios_generated_patch_ranges;
extern const u32 bios_generated_patch_range_count;
// Identity of the image the code was translated from: 64-bit fingerprint
// (CRC-32 of the image in the low half) and lower-case hex SHA-256.
extern const u64 bios_generated_fingerprint;
extern const char* const bios_generated_sha256;

// ---- dispatcher state ----
extern i32 bios_dispatch_depth;       // nesting depth of dispatch loops
extern u64 dispatch_static_hits;      // functions called through the table
extern u64 bios_bail_raised;          // bails raised: pc 0 with a foreign stack
extern u64 bios_bail_finished;        // bails finished by the matching loop
extern u64 bios_bail_absorbed;        // bails absorbed by the outermost loop
extern u32 exec_last_dispatch_key;  // key of the last table call

// ---- loops ----
// The built-in backend's enter: a plain run from pc.
void bios_dispatch(cpu_state* ctx, u32 pc);
// The built-in backend's call: runs from pc until return_pc is reached with
// the stack pointer of the call.
void bios_dispatch_until(cpu_state* ctx, u32 pc, u32 return_pc);
// The loop itself; return_pc 0 = plain run.
void bios_dispatch_loop(cpu_state* ctx, u32 pc, u32 return_pc);

// ---- the table ----
// Folds a pc into its dispatch key.
u32 bios_dispatch_fold_key(u32 pc);
// Binary search over the active table's rows: the row with this key or null.
const bios_dispatch_entry* bios_dispatch_find(u32 key);
// Replaces the searched table (tests and tools); null = the generated table.
void bios_dispatch_set_table(const bios_dispatch_entry* rows, u32 count);

// The console reset's part: depth, counters and the last dispatch key back
// to their start values; the table stays.
void bios_dispatch_reset();
// For tests: bios_dispatch_reset with the table emptied.
void bios_dispatch_test_reset();
