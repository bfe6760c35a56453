// The native overlay runtime's state: the start-up routine and every switch
// it reads, the host-API table handed to shard libraries and BIOS modules,
// the services that table offers of its own (guest call, interrupt checks,
// cycle charge, bail-out latch), the native-execution block list, the call
// probe and the runtime's last message.
//
// Everything runs on the emulation thread except overlay_native_init, which
// the overlay set-up worker runs while guest code may already run; the ready
// flag, stored last with release order, makes the rest live.
#pragma once

#include <atomic>
#include <cstdarg>

#include "core/types.h"

struct cpu_state;

constexpr int OVL_BLOCK_CAP = 64;
constexpr int OVL_STACK_CAP = 64;

// ---- state shared with the set-up thread ----
extern std::atomic<u8> ovl_native_ready;     // 1 once overlay_native_init finished
extern std::atomic<u32> ovl_native_exec_on;  // native execution allowed
extern std::atomic<u32> ovl_cache_pinned_on; // no rescan, recovery or adoption

// ---- state of the emulation thread (set up before the ready flag) ----
extern char ovl_cache_root[512];
extern char ovl_game_id[64];
extern u32 ovl_config_hash;
extern u32 ovl_perf_diag;
extern u32 ovl_in_progress_pc;          // entry of the innermost running native function
extern i32 ovl_native_stack[OVL_STACK_CAP];
extern i32 ovl_native_stack_count;
extern u32 ovl_diff_mode;               // shadow comparison on
extern u32 ovl_diff_addr;               // the one entry it is restricted to (0 all)
extern u8 ovl_prewarm_disabled;
extern u64 ovl_prewarm_deadline_ms;     // boot + the pre-warm delay (monotonic ms)

struct ovl_bailout_latch {
  u32 flag, word_a, word_b;
  u64 count;
};
extern ovl_bailout_latch ovl_bailout;

// Interrupt-check policy of native code and its six counters.
struct ovl_irq_policy {
  u32 on = 0, every_n = 0;
  u64 calls = 0, suppressed = 0;
  u32 budget = 0;
  u64 last_check = ~0ull;  // all ones: none recorded
  u32 no_cdrom = 0, defer_cdrom = 0, post_pump = 0;
  u64 deferred_depth = 0, suppressed_checks = 0, none_pending = 0, masked = 0, not_deliverable = 0,
      delivered = 0;
};
extern ovl_irq_policy ovl_irq;
// Set while a shadow comparison runs (its checks are suppressed).
extern u8 ovl_shadow_running;

// ---- start-up ----
// Copies the root (511 characters at most), the game id (63) and the
// configuration hash, fills the host-API table, scans the cache and reads the
// PSX_NATIVE_* / PSX_OVERLAY_* switches; the ready flag is stored last.
void overlay_native_init(const char* cache_root, const char* game_id, u32 config_hash);
// Back to the state before overlay_native_init (tests and a restart).
void ovl_runtime_reset();

// Fills the 52-entry host-API table and answers its address.
void** ovl_host_api_fill();
extern void* ovl_host_api[52];

// ---- accessors ----
u32 ovl_set_native_exec(u32 on);
u32 ovl_native_exec_get();
int ovl_unit_defer_enabled();
int ovl_fp_log_enabled();
u32 ovl_set_cache_pinned(u32 on);
u32 ovl_cache_pinned();
const char* ovl_last_message();
void ovl_set_last_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* ovl_arch_name();
u32 ovl_in_progress();
i32 ovl_native_depth();

// ---- block list (guest addresses, low 29 bits) ----
int ovl_native_block_add(u32 addr);
void ovl_native_block_clear();
int ovl_native_block_list(u32* dst, int max);
u64 ovl_native_block_hits();
int ovl_native_block_hit(u32 pc);
// Seeds the list from a PSX_NATIVE_BLOCK text; answers the count.
int ovl_native_block_seed(const char* text);

// ---- interrupt policy ----
u32 ovl_irq_suppress_set(u32 on, u32 every_n);
void ovl_irq_suppress_get(u32* out_on, u32* out_every_n, u64* out_suppressed);
void ovl_irq_check_counters(u64* deferred, u64* suppressed, u64* none, u64* masked, u64* not_deliverable,
                            u64* delivered);

// ---- the runtime's own host-API services ----
void ovl_api_guest_call(cpu_state* ctx, u32 target, u32 return_pc);
void ovl_api_irq_check(cpu_state* ctx);
void ovl_api_irq_check_at(cpu_state* ctx, u32 resume_pc);
void ovl_api_charge(u32 cycles, u32 unused);
void ovl_api_bailout(cpu_state* ctx, u32 a, u32 b);
void ovl_bailout_read(u32* out_a, u32* out_b, u64* out_count);

// ---- call probe ----
struct ovl_cps_probe_state {
  u32 addr = 0;
  u64 hits = 0;
  u32 entry = 0;
  i32 candidate = -2, ranges = -1, accepted = -1, outcome = -1;
  u32 covering = 0;
};
extern ovl_cps_probe_state ovl_cps_probe;
void ovl_cps_probe_arm(u32 addr);
void ovl_cps_probe_read(u32* addr, u64* hits, u32* entry, i32* candidate, i32* ranges, i32* accepted,
                        i32* outcome, u32* covering);
