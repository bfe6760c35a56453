// The recording runtime of the translator tests (see recording_runtime.h).
#include "recording_runtime.h"

#include <cstdio>
#include <cstring>

#include "core/clock.h"

// Translated code links against the definitions below in place of the real runtime. Most of them
// pass through log_event, which appends a copy of the CPU state and clock to rec.log, and then do
// the least that lets the code continue: move data in rec.ram, advance the clock, or return a
// fixed or preset answer. rec_reset has to run before any translated function, since it installs
// the bus slots and the context that the snapshots are taken from.
rec_runtime rec;

// ---- process-wide variables translated code uses ----
u32 exec_current_block_key = 0;
i32 exec_precise_slice_enabled = 0;
// Stays at -1 until cpu_load_delay_enabled stores the mode chosen in rec; rec_reset returns it to
// -1 so that the choice is made afresh.
i32 cpu_load_delay_mode = -1;
i32 lockstep_mode = 0;
i32 datashard_tracking = 0;
u32 exec_store_pc = 0;
u8* const bus_ram_ptr = rec.ram;
// Works as a mask because the RAM size is a power of two: 0x200000 gives 0x1FFFFF, and higher
// addresses wrap onto the same bytes.
u32 bus_ram_mask = REC_RAM_SIZE - 1;

// ---- the clock state the unit helpers read (core/clock.h) ----
u64 clock_cycles = 0;
u32 clock_pending_cycles = 0;
u32 clock_pending_limit = 0;
i32 exec_nesting_depth = 0;
u64 clock_next_event = 0;
i32 clock_scheduler_busy = 0;
i32 clock_event_step_conservative = 0;
u32 clock_ratio_q16 = CLOCK_RATIO_ONE;
u32 clock_ratio_fraction = 0;
i32 lockstep_replaying = 0;

// The context given to the last rec_reset. Bus slots, clock commits and the exception marks
// receive no cpu_state, so snapshots are taken through this pointer; a test with a new cpu_state
// must reset with it first.
static cpu_state* s_ctx = nullptr;

// Callers log before they act, so an event holds the state and time just before the call's own
// effect. The CPU state is copied whole, and later changes do not alter it.
static void log_event(rec_kind kind, u32 a = 0, u32 b = 0) {
  rec_event e{};
  e.kind = kind;
  e.a = a;
  e.b = b;
  e.depth = exec_nesting_depth;
  e.block_key = exec_current_block_key;
  e.store_pc = exec_store_pc;
  e.now = clock_now();
  if (s_ctx) e.cpu = *s_ctx;
  rec.log.push_back(e);
}

void clock_commit(u32 n) {
  log_event(REC_COMMIT, n);
  clock_cycles += n;
}
// Pending cycles and n become one commit: 3 pending and n = 2 log a single REC_COMMIT of 5. The
// pending count is zeroed because it is now part of that sum and would otherwise be added again
// next time.
void clock_commit_pending_first(u32 n) {
  const u32 p = clock_pending_cycles;
  clock_pending_cycles = 0;
  clock_pending_limit = 0;
  clock_commit(p + n);
}
void clock_add(u32 n) { clock_commit(n); }
void sched_run_due_events() {}

// ---- bus slots ----
static u32 ram_off(u32 address) { return (address & 0x1FFFFFFFu) & bus_ram_mask; }
static u32 slot_read32(u32 address) {
  log_event(REC_READ32, address);
  return rec_peek32(address);
}
static void slot_write32(u32 address, u32 value) {
  log_event(REC_WRITE32, address, value);
  rec_poke32(address, value);
}
// Not logged here; cpu_load16_timed uses it after recording its own event, so a load appears once.
static u16 slot_read16(u32 address) {
  u16 v;
  std::memcpy(&v, rec.ram + ram_off(address), 2);
  return v;
}
static void slot_write16(u32 address, u32 value) {
  log_event(REC_WRITE16, address, value);
  const u16 v = static_cast<u16>(value);
  // The copy takes any byte address, as game-rule stores may be misaligned: 0xBEEF at 0x101 in
  // cleared RAM makes the word at 0x100 read 0x00BEEF00.
  std::memcpy(rec.ram + ram_off(address), &v, 2);
}
static u8 slot_read8(u32 address) { return rec.ram[ram_off(address)]; }
static void slot_write8(u32 address, u32 value) {
  log_event(REC_WRITE8, address, value);
  rec.ram[ram_off(address)] = static_cast<u8>(value);
}

// Copying bytes allows unaligned words, and the 16 spare bytes after the RAM hold the tail of an
// access that starts at its last byte.
void rec_poke32(u32 address, u32 value) { std::memcpy(rec.ram + ram_off(address), &value, 4); }
u32 rec_peek32(u32 address) {
  u32 v;
  std::memcpy(&v, rec.ram + ram_off(address), 4);
  return v;
}

// Leaves the nesting depth at 0 and both callbacks empty, so a test sets its own depth, callbacks
// and syscall result after this call.
void rec_reset(cpu_state* ctx) {
  rec.log.clear();
  std::memset(rec.ram, 0, sizeof rec.ram);
  rec.syscall_result = 0;
  rec.load_delay_mode = 1;
  rec.on_exit = nullptr;
  rec.on_fetch = nullptr;
  clock_cycles = 0;
  clock_pending_cycles = 0;
  clock_pending_limit = 0;
  clock_next_event = 0;
  exec_nesting_depth = 0;
  exec_current_block_key = 0;
  exec_store_pc = 0;
  cpu_load_delay_mode = -1;
  lockstep_mode = 0;
  datashard_tracking = 0;
  // Must come before the slot assignments, since it also wipes the function pointers.
  std::memset(ctx, 0, sizeof *ctx);
  ctx->read32 = slot_read32;
  ctx->write32 = slot_write32;
  ctx->read16 = slot_read16;
  ctx->write16 = slot_write16;
  ctx->read8 = slot_read8;
  ctx->write8 = slot_write8;
  // Zero would name register 0, so the cleared fields need the explicit no-register value.
  ctx->ld_which = CPU_NO_REG;
  ctx->read_fudge = CPU_NO_REG;
  s_ctx = ctx;
}

std::vector<rec_event> rec_events(rec_kind kind) {
  std::vector<rec_event> r;
  for (const rec_event& e : rec.log)
    if (e.kind == kind) r.push_back(e);
  return r;
}

bool rec_call(const aot_unit_function* fns, u32 count, u32 entry, cpu_state* ctx) {
  for (u32 i = 0; i < count; ++i) {
    if (fns[i].entry == entry) {
      fns[i].fn(ctx);
      return true;
    }
  }
  return false;
}

// Returns 0 when the file cannot be opened or is too short for word k, so a failure shows up as an
// entry that the listing lacks.
u32 rec_image_word(const char* path, u32 k) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  u32 w = 0;
  if (std::fseek(f, static_cast<long>(4 * k), SEEK_SET) != 0 || std::fread(&w, 4, 1, f) != 1) w = 0;
  std::fclose(f);
  return w;
}

// ---- entry points ----
void cpu_fetch_hook(cpu_state* ctx, u32 pc) {
  log_event(REC_FETCH, pc);
  // The event is already logged, so changes made by the callback are not in its snapshot.
  if (rec.on_fetch) rec.on_fetch(ctx, pc);
}
void cpu_block_exit_hook(cpu_state* ctx, u32 next_pc) {
  log_event(REC_EXIT, next_pc);
  if (rec.on_exit) rec.on_exit(ctx, next_pc);
}
i32 precise_slice(cpu_state*, u32, u32, u32) { return 0; }
i32 game_can_direct_call(u32) { return 0; }
i32 hle_syscall(cpu_state*) {
  log_event(REC_SYSCALL);
  return rec.syscall_result;
}
void dispatch_unknown_target(cpu_state*, u32, u32) {}
void cpu_exception_return_mark() { log_event(REC_RETURN_MARK); }
void cpu_exception_thread_switch() { log_event(REC_THREAD_SWITCH); }
// The fatal entry points return here, which lets tests see what translated code does after
// reporting.
void cpu_address_error_fatal(cpu_state*, u32 address, u32 pc) { log_event(REC_ADDR_ERROR, address, pc); }
void cpu_break_fatal(cpu_state*, u32 code, u32 pc) { log_event(REC_BREAK, code, pc); }
void cpu_overflow_fatal(cpu_state*) { log_event(REC_OVERFLOW); }

// Writes the variable as well as returning the mode, so code that reads cpu_load_delay_mode
// afterwards finds it settled.
int cpu_load_delay_enabled() {
  cpu_load_delay_mode = rec.load_delay_mode;
  return cpu_load_delay_mode;
}
// The remaining arguments are ignored and no cycles are charged. The byte comes back
// zero-extended, so sign extension is up to the caller.
u32 cpu_load8_timed(cpu_state*, u32 address, u32, u32) {
  log_event(REC_LOAD_TIMED, address, 1);
  return rec.ram[ram_off(address)];
}
u32 cpu_load16_timed(cpu_state*, u32 address, u32, u32) {
  log_event(REC_LOAD_TIMED, address, 2);
  return slot_read16(address);
}
u32 cpu_load32_timed(cpu_state*, u32 address, u32, u32) {
  log_event(REC_LOAD_TIMED, address, 4);
  return rec_peek32(address);
}
u32 cpu_load32_region_timed(cpu_state*, u32 address) {
  log_event(REC_LOAD_REGION, address);
  return rec_peek32(address);
}

// The latencies ignore the operand; the signed and unsigned constants differ, which keeps the two
// apart in a test.
u32 cpu_mult_latency_signed(u32) { return 9; }
u32 cpu_mult_latency_unsigned(u32) { return 8; }
void cpu_muldiv_begin(cpu_state*, u32 cycles) { log_event(REC_MULDIV_BEGIN, cycles); }
void cpu_muldiv_wait(cpu_state*) { log_event(REC_MULDIV_WAIT); }
// Logs 32, which is outside the register numbers 0 to 31, so a plain wait cannot be confused with
// one for a load into rt.
void cpu_gte_wait(cpu_state*) { log_event(REC_GTE_WAIT, 32); }
void cpu_gte_wait_load(cpu_state*, u32 rt) { log_event(REC_GTE_WAIT, rt); }

// No GTE arithmetic is done; the command is only recorded and the registers stay as they were.
u64 gte_command(cpu_state*, u32 command) {
  log_event(REC_GTE_COMMAND, command);
  return 0;
}
u32 gte_read_data(cpu_state* ctx, u32 reg) {
  log_event(REC_GTE_READ, reg, 0);
  return ctx->gte_data[reg & 31];
}
u32 gte_read_control(cpu_state* ctx, u32 reg) {
  log_event(REC_GTE_READ, reg, 1);
  return ctx->gte_ctrl[reg & 31];
}
// The event is logged before the store, so its snapshot still has the register's old value. The
// log keeps reg as passed, while the index is masked to stay within the 32 registers.
void gte_write_data(cpu_state* ctx, u32 reg, u32 value) {
  log_event(REC_GTE_WRITE, reg, value);
  ctx->gte_data[reg & 31] = value;
}
void gte_write_control(cpu_state* ctx, u32 reg, u32 value) {
  log_event(REC_GTE_WRITE_CTRL, reg, value);
  ctx->gte_ctrl[reg & 31] = value;
}
void gte_swc2_hook(u32 address, u32 reg) { log_event(REC_SWC2_HOOK, address, reg); }
void pgxp_on_alu(cpu_state*, u32, u32 result, u32, u32) { log_event(REC_PGXP_ALU, result); }
void pgxp_on_load(cpu_state*, u32, u32 address, u32 value) { log_event(REC_PGXP_LOAD, address, value); }
void pgxp_on_store(cpu_state*, u32, u32 address, u32 value) { log_event(REC_PGXP_STORE, address, value); }
void pgxp_on_muldiv(cpu_state*, u32, u32 hi, u32 lo, u32, u32) { log_event(REC_PGXP_MULDIV, hi, lo); }
void pgxp_on_cop2_transfer(cpu_state*, u32, u32 value, u32 address) {
  log_event(REC_PGXP_COP2, value, address);
}
