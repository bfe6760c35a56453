// The binary interface between translated guest code and the runtime.
//
// Every generated translation unit includes this header, and so does the
// runtime: it declares each process-wide variable and entry point that
// translated code reads, writes or calls, with the argument lists translated
// code passes. Entry points owned by another module come from that module's
// header; the others are declared here, once, beside the module that
// defines them (their modules keep these signatures: generated code was
// compiled against them). The cpu_state layout generated code was compiled
// against is pinned where the record is declared (core/cpu_state.h).
#pragma once

#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/irq_service.h"
#include "core/load_timing.h"
#include "core/types.h"

// ---- process-wide variables ----
// exec_nesting_depth (core/clock.h): translated functions on the host stack.
// exec_store_pc (core/bus.h): guest pc of the store in progress.
// bus_ram_ptr, bus_ram_mask (core/bus.h): RAM storage of the fast paths.
extern u32 exec_current_block_key;      // key of the function entered last
// Sets the key for code that is not translated (translated code stores the
// variable itself at every entry); a plain store, as cheap.
inline void exec_set_current_block_key(u32 key) { exec_current_block_key = key; }
extern i32 exec_precise_slice_enabled;  // game code: precise slices on
// cpu_load_delay_mode (core/load_timing.h): -1 unread, 0 model off, 1 on.
extern i32 lockstep_mode;               // 0 off, 1 recording, 2 replaying
extern i32 datashard_tracking;          // data-shard tracking notes pages
extern i32 exec_fast_copies_off;         // tests: the fast copies of game blocks unused

// ---- control and block boundaries ----
// Instruction-fetch timing of the instruction at pc.
void cpu_fetch_hook(cpu_state* ctx, u32 pc);
// cpu_block_exit_hook (core/irq_service.h): end of a block; commits time,
// runs due events, may deliver an interrupt; execution continues at next_pc.
// Game code, at a block start while precise slices are on; nonzero: the
// runtime ran the block and cpu_state.pc says where to continue.
i32 precise_slice(cpu_state* ctx, u32 block_pc, u32 count, u32 flags);
// Whether the host function that translates pc may be called directly.
i32 game_can_direct_call(u32 pc);
// SYSCALL; nonzero when the runtime redirected the guest.
i32 hle_syscall(cpu_state* ctx);
// Tail of a miss stub.
void dispatch_unknown_target(cpu_state* ctx, u32 pc, u32 key);
// cpu_exception_return_mark, cpu_exception_thread_switch
// (core/irq_service.h): after RFE on the kernel's return-from-exception path,
// and after a thread-switch path has stored the new pc.

// ---- fatal paths (BIOS and kernel code only) ----
void cpu_address_error_fatal(cpu_state* ctx, u32 address, u32 pc);
void cpu_break_fatal(cpu_state* ctx, u32 code, u32 pc);
void cpu_overflow_fatal(cpu_state* ctx);

// ---- timed loads (load-delay model) ----
// cpu_load_delay_enabled, cpu_load8_timed, cpu_load16_timed,
// cpu_load32_timed and cpu_load32_region_timed (core/load_timing.h).

// ---- multiply, divide and GTE stall timing ----
u32 cpu_mult_latency_signed(u32 rs_value);
u32 cpu_mult_latency_unsigned(u32 rs_value);
void cpu_muldiv_begin(cpu_state* ctx, u32 cycles);
void cpu_muldiv_wait(cpu_state* ctx);
void cpu_gte_wait(cpu_state* ctx);
void cpu_gte_wait_load(cpu_state* ctx, u32 rt);

// ---- GTE and precision tracking ----
u64 gte_command(cpu_state* ctx, u32 command);
u32 gte_read_data(cpu_state* ctx, u32 reg);
u32 gte_read_control(cpu_state* ctx, u32 reg);
void gte_write_data(cpu_state* ctx, u32 reg, u32 value);
void gte_write_control(cpu_state* ctx, u32 reg, u32 value);
void gte_swc2_hook(u32 address, u32 reg);
void pgxp_on_alu(cpu_state* ctx, u32 word, u32 result, u32 a, u32 b);
void pgxp_on_load(cpu_state* ctx, u32 word, u32 address, u32 value);
void pgxp_on_store(cpu_state* ctx, u32 word, u32 address, u32 value);
void pgxp_on_muldiv(cpu_state* ctx, u32 word, u32 hi, u32 lo, u32 a, u32 b);
void pgxp_on_cop2_transfer(cpu_state* ctx, u32 word, u32 value, u32 address);

// ---- listing of a generated unit ----
// One translated function as its unit lists it (dispatch rows are built from
// these; tests find functions by key).
struct aot_unit_function {
  u32 key;                   // dispatch key of the entry
  u32 entry;                 // guest address of the entry
  u32 end;                   // one past the last instruction
  void (*fn)(cpu_state*);    // the host function
};
// One resume point: the value the resume stub stores in cpu_state.pc and the
// key of the function it enters.
struct aot_unit_resume {
  u32 pc;   // resume value (guest address, or the ROM-copy address)
  u32 key;  // key of the containing function
};
