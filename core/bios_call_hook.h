// BIOS call hook: the kernel-call log, the native kernel event functions and
// the boot skip.
//
// The BIOS dispatcher offers every dispatched address to bios_call_hook_ptr
// before it looks the address up. While the hook is installed it logs every
// kernel call through the A0, B0 and C0 vectors into a ring, performs six B0
// event functions (07 DeliverEvent, 08 OpenEvent, 09 CloseEvent, 0B
// TestEvent, 0C EnableEvent, 0D DisableEvent) directly on the kernel's event
// control block table when the kernel-event tier is active, and skips the
// boot shell (treats its call as returned) when the boot skip is active.
//
// Main thread only; diagnostics read the ring without locks.
#pragma once

#include "core/types.h"

struct cpu_state;

// Null, or bios_call_hook while either tier is active.
extern int (*bios_call_hook_ptr)(cpu_state* ctx, u32 phys);

// Guest kernel words used (read through the CPU state's bus slots).
constexpr u32 BIOS_EVCB_TABLE_PTR = 0xA0000120u;   // address of the EvCB table
constexpr u32 BIOS_EVCB_TABLE_SIZE = 0xA0000124u;  // its size in bytes
constexpr u32 BIOS_PCB_PTR = 0xA0000108u;          // process control block (-> current TCB)
constexpr u32 BIOS_EVCB_BYTES = 28;
constexpr u32 BIOS_EVCB_MAX_TABLE = 0x1C01Bu;

// EvCB status and mode values.
enum : u32 {
  EVCB_FREE = 0,
  EVCB_DISABLED = 0x1000,
  EVCB_ENABLED = 0x2000,
  EVCB_OCCURRED = 0x4000,
  EVCB_MODE_CALL = 0x1000,
  EVCB_MODE_MARK = 0x2000,
  EVCB_HANDLE_BASE = 0xF1000000u,
};

// One logged kernel call (72 bytes). Field names are the keys of hle_dump.
struct bios_call_log_entry_record {
  u64 seq;         // sequence number
  u64 cycle;       // clock at the first occurrence
  u64 cycle_last;  // clock at the last merged repeat
  u32 vec;         // 0xA0, 0xB0, 0xC0 or the shell entry address
  u32 fn;          // function number (r9)
  u32 a0, a1, a2, a3;  // r4..r7
  u32 ra;          // r31
  u32 v0;          // result of a native function, else 0
  u32 repeat;      // occurrences merged into this entry
  u32 tcb;         // current TCB
  u8 route;        // 0 translated BIOS, 1 performed natively, 2 boot skip
  u8 exc;          // 1 when logged inside exception delivery
};
static_assert(sizeof(bios_call_log_entry_record) == 72);
constexpr u32 BIOS_CALL_LOG_ENTRIES = 16384;

// Inputs and outputs of the plan resolver, in order.
struct bios_hle_plan_in {
  u32 hle_requested;     // PSX_BIOS_HLE
  u32 keep_intro;        // PSX_BIOS_HLE_KEEP_INTRO
  u32 boot_skip_requested;  // by the settings
  u32 has_deliver_event;    // backend's deliver_event_return nonzero
  u32 has_shell_entry;      // backend's shell_entry nonzero
  u32 boot_skip_permitted;
};
struct bios_hle_plan_out {
  u32 kernel_events;
  u32 boot_skip;
  u32 kernel_events_unavailable;
  u32 boot_skip_unavailable;
};

// Installs or removes the hook: each tier is active only when requested and
// the current backend has its anchor; boot skip done is cleared.
void bios_hook_configure(int kernel_events, int boot_skip);
// 1 = the call at phys is complete (the dispatcher continues at r31).
int bios_call_hook(cpu_state* ctx, u32 phys);
void bios_hle_resolve_plan(bios_hle_plan_out* out, const bios_hle_plan_in* in);
// "HLE (LLE fallback)" while kernel events are active, else "LLE (recompiled BIOS)".
const char* bios_mode_name();
int bios_boot_skip_active();
// The boot skip is active and the game has not started.
int bios_boot_skip_pending();
// 1 once the boot shell was skipped.
int bios_boot_skip_done();

u64 bios_call_log_count();
// The entry of seq, or null when it is not (or no longer) in the ring.
const bios_call_log_entry_record* bios_call_log_entry(u64 seq);
// Appends one call, or merges it into one of the newest eight entries.
void bios_call_log(u32 vec, u32 fn, cpu_state* ctx, u32 v0, u8 route);
// EnableEvent/DisableEvent body on the EvCB of handle a0 in the table:
// a used EvCB gets the new status. Returns v0: 1, or 0 for an index outside
// the table (nothing written).
u32 bios_hle_evcb_set_status(cpu_state* ctx, u32 table, u32 status);

// The console reset's part: the boot skip not yet done, the ring cleared;
// the hook and the configured tiers stay.
void bios_hook_reset();
// For tests: hook removed, flags and the ring cleared.
void bios_hook_test_reset();
