// A recording runtime for tests of translated code.
//
// It defines every entry point and variable translated code uses (the ones
// core/aot_abi.h declares and the clock routines core/clock_tu.h calls) and
// logs each call in order with a snapshot of the CPU state, the nesting
// depth, the block key and the guest clock. Guest RAM is a plain 2 MiB
// buffer that the bus slots and the load paths read and write.
#pragma once

#include <vector>

#include "core/aot_abi.h"

enum rec_kind {
  REC_FETCH,          // cpu_fetch_hook(a = pc)
  REC_EXIT,           // cpu_block_exit_hook(a = next pc)
  REC_READ32,         // bus read32(a)
  REC_WRITE32,        // bus write32(a, b)
  REC_WRITE16,        // bus write16(a, b)
  REC_WRITE8,         // bus write8(a, b)
  REC_LOAD_TIMED,     // cpu_loadN_timed(a = address, b = width)
  REC_LOAD_REGION,    // cpu_load32_region_timed(a)
  REC_ADDR_ERROR,     // cpu_address_error_fatal(a = address, b = pc)
  REC_BREAK,          // cpu_break_fatal(a = code, b = pc)
  REC_OVERFLOW,       // cpu_overflow_fatal (pc in the snapshot)
  REC_SYSCALL,        // hle_syscall
  REC_RETURN_MARK,    // cpu_exception_return_mark
  REC_THREAD_SWITCH,  // cpu_exception_thread_switch
  REC_MULDIV_BEGIN,   // cpu_muldiv_begin(a = cycles)
  REC_MULDIV_WAIT,    // cpu_muldiv_wait
  REC_GTE_WAIT,       // cpu_gte_wait / cpu_gte_wait_load(a = rt)
  REC_GTE_READ,       // gte_read_data / gte_read_control(a = reg, b = 0/1)
  REC_GTE_WRITE,      // gte_write_data(a = reg, b = value)
  REC_GTE_WRITE_CTRL, // gte_write_control(a = reg, b = value)
  REC_GTE_COMMAND,    // gte_command(a = command)
  REC_SWC2_HOOK,      // gte_swc2_hook(a = address, b = reg)
  REC_PGXP_ALU,       // pgxp_on_alu(a = result)
  REC_PGXP_LOAD,      // pgxp_on_load(a = address, b = value)
  REC_PGXP_STORE,     // pgxp_on_store(a = address, b = value)
  REC_PGXP_MULDIV,    // pgxp_on_muldiv(a = hi, b = lo)
  REC_PGXP_COP2,      // pgxp_on_cop2_transfer(a = value, b = address)
  REC_COMMIT,         // clock_commit(a = cycles)
};

// One logged call.
struct rec_event {
  rec_kind kind;   // which entry point
  u32 a;           // first recorded argument (see rec_kind)
  u32 b;           // second recorded argument
  i32 depth;       // exec_nesting_depth at the call
  u32 block_key;   // exec_current_block_key at the call
  u32 store_pc;    // exec_store_pc at the call
  u64 now;         // clock_now() at the call
  cpu_state cpu;   // the CPU state at the call
};

constexpr u32 REC_RAM_SIZE = 0x200000u;

// Everything the recording runtime holds.
struct rec_runtime {
  std::vector<rec_event> log;             // calls in order
  u8 ram[REC_RAM_SIZE + 16];              // guest RAM (mirrored by the mask)
  i32 syscall_result;                     // what hle_syscall returns
  i32 load_delay_mode;                    // what cpu_load_delay_enabled sets
  void (*on_exit)(cpu_state* ctx, u32 next_pc);  // called inside the exit hook
  void (*on_fetch)(cpu_state* ctx, u32 pc);      // called inside the fetch hook
};

extern rec_runtime rec;

// Clears the log, RAM, clock and the process-wide variables; fills the bus
// slots of ctx and gives it a clean timing state (no pending load).
void rec_reset(cpu_state* ctx);
// Events of one kind, in order.
std::vector<rec_event> rec_events(rec_kind kind);
// Host access to guest RAM.
void rec_poke32(u32 address, u32 value);
u32 rec_peek32(u32 address);
// Runs the translated function listed under `entry` in a unit listing; false
// when the listing has no such function.
bool rec_call(const aot_unit_function* fns, u32 count, u32 entry, cpu_state* ctx);
// The k-th word of a snippet image file (its function table).
u32 rec_image_word(const char* path, u32 k);
