/*
 * Runs a guest routine on the live machine and then puts the machine back as it was. sandbox_run
 * fills the static checkpoint, switches to a nested clock with a watchdog, calls the routine under
 * setjmp, and restores the checkpoint whether the routine returned or was broken off. The watchdog
 * and a read from a refused device window both break it off through escape(), which jumps back to
 * sandbox_run. Checkpoint, run record and jump buffer are single static objects, so a second run
 * inside the first is refused. The state hash lets a caller compare the machine before and after,
 * and the bus calls at the end sort guest accesses into accepted ones and refusal classes.
 */
#include "state/sandbox.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom_state.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/mod_arena.h"
#include "core/nested_clock.h"
#include "core/precise_slice.h"
#include "core/render_pass_port.h"
#include "core/turbo.h"
#include "core/unwind_depths.h"
#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "gte/geom_correction.h"
#include "gte/gte.h"
#include "gl/render_pass/render_pass.h"
#include "gpu/gpu_state.h"
#include "state/console_blocks.h"

// ---- the checkpoint's blocks ----
// One saved block: the same calls a save state stores the part with, in the
// order the restore puts them back (devices first, then memory).
struct checkpoint_block {
  const char* refusal;          // the reason reported when no buffer can be had
  u32 (*size)();                // bytes the block takes now
  void (*save)(u8* out);        // writes size() bytes
  // size is the length recorded at the capture, not what size() would return at the time of the
  // restore.
  void (*load)(const u8* in, u32 size);
};

static u32 dma_size() { return dma_state_size(); }
static void dma_save(u8* out) { dma_state_save(out); }
static void dma_load(const u8* in, u32 size) { dma_state_load(in, size); }
static u32 timers_size() { return CONSOLE_TIMERS_BLOCK_SIZE; }
static void timers_load(const u8* in, u32) { console_timers_block_load(in); }
static u32 irq_size() { return CONSOLE_IRQ_BLOCK_SIZE; }
static u32 ram_size() { return bus_ram_size(); }
static void ram_save(u8* out) { std::memcpy(out, bus_ram_base(), bus_ram_size()); }
// Copies the saved length back, while the fixed-size blocks below ignore the size they are handed.
static void ram_load(const u8* in, u32 size) { std::memcpy(bus_ram_base(), in, size); }
static u32 scratchpad_size() { return BUS_SCRATCHPAD_SIZE; }
static void scratchpad_save(u8* out) { std::memcpy(out, bus_scratchpad_base(), BUS_SCRATCHPAD_SIZE); }
static void scratchpad_load(const u8* in, u32) { std::memcpy(bus_scratchpad_base(), in, BUS_SCRATCHPAD_SIZE); }
static u32 icache_size() { return sizeof icache_tags; }
static void icache_save(u8* out) { std::memcpy(out, icache_tags, sizeof icache_tags); }
static void icache_load(const u8* in, u32) { std::memcpy(icache_tags, in, sizeof icache_tags); }

// A block's place here is also its index into the checkpoint's buffer, capacity and length arrays,
// and the order in which it is loaded. A new row enlarges those arrays through kBlocks.
static const checkpoint_block k_blocks[] = {
    {"checkpoint_dma", dma_size, dma_save, dma_load},
    {"checkpoint_timers", timers_size, console_timers_block_save, timers_load},
    {"checkpoint_irq", irq_size, console_irq_block_save, console_irq_block_load},
    {"checkpoint_ram", ram_size, ram_save, ram_load},
    {"checkpoint_scratchpad", scratchpad_size, scratchpad_save, scratchpad_load},
    {"checkpoint_icache", icache_size, icache_save, icache_load},
};
static constexpr u32 kBlocks = sizeof k_blocks / sizeof k_blocks[0];

// Everything a run puts back. The buffers grow to their block's size and
// are kept between runs.
struct sandbox_checkpoint {
  cpu_state cpu;
  u8* buffer[kBlocks];
  // Bytes allocated. It can exceed length, since a buffer is not shrunk when its block gets
  // smaller.
  u32 capacity[kBlocks];
  u32 length[kBlocks];           // bytes saved
  u64 raw_writes, io_accesses;   // the bus's counters
  u32 store_pc, last_key;        // the store and table call in progress
  unwind_depths depths;          // every depth an unwind out of the routine leaves raised
  i32 interp_flag, phase, precise;
  interp_load_delay_state load_delay;
  void (*observer)(u32, u32);
  geom_view_state view;
  u32 span_start, span_end;
};

struct sandbox_run_state {
  // Set just before the routine is called and cleared when it returns or escapes. Outside that
  // span s_escape must not be jumped to, because the frame it describes may be gone.
  volatile u32 in_routine;       // the routine itself runs: faults jump back
  u8 active;                     // from the checkpoint to the end of the restore
  const sandbox_policy* policy;  // the running run's
  unwind_depths entry;           // the record as the routine was entered
  clock_nested_saved clock;
};

static sandbox_checkpoint s_cp;
static sandbox_run_state s_run;
static std::jmp_buf s_escape;

// Ends the running routine from inside it; returns when none runs.
static void escape() {
  if (s_run.in_routine) {
    // Cleared before the jump, so a fault or watchdog during the clean-up after it cannot jump a
    // second time.
    s_run.in_routine = 0;
    std::longjmp(s_escape, 1);
  }
}

// ---- checkpoint ----
static const char* checkpoint_capture(const cpu_state* ctx) {
  if (!gpu_checkpoint_save()) return "checkpoint_gpu";
  // All buffers are sized before anything is copied into them. An allocation failure then has just
  // the GPU checkpoint to undo.
  for (u32 i = 0; i < kBlocks; ++i) {
    const u32 size = k_blocks[i].size();
    if (s_cp.buffer[i] != nullptr && s_cp.capacity[i] >= size) continue;
    // At least one byte is asked for: realloc with size 0 may return null, which would look like a
    // failure. If it does fail, the old buffer stays in s_cp and is used again later.
    u8* grown = static_cast<u8*>(std::realloc(s_cp.buffer[i], size ? size : 1));
    if (grown == nullptr) {
      gpu_checkpoint_restore();
      return k_blocks[i].refusal;
    }
    s_cp.buffer[i] = grown;
    s_cp.capacity[i] = size;
  }
  std::memcpy(&s_cp.cpu, ctx, sizeof(cpu_state));
  for (u32 i = 0; i < kBlocks; ++i) {
    s_cp.length[i] = k_blocks[i].size();
    k_blocks[i].save(s_cp.buffer[i]);
  }
  s_cp.raw_writes = bus_raw_write_count;
  s_cp.io_accesses = bus_io_access_count;
  s_cp.store_pc = exec_store_pc;
  s_cp.last_key = exec_last_dispatch_key;
  unwind_depths_save(&s_cp.depths);
  s_cp.interp_flag = dispatch_slow_active;
  s_cp.phase = exec_phase_code;
  s_cp.precise = precise_slice_active;
  interp_load_delay_save(&s_cp.load_delay);
  s_cp.observer = bus_write_observer;
  geom_save_view_state(&s_cp.view);
  dispatch_span_bounds(&s_cp.span_start, &s_cp.span_end);
  // Comes last, after the view state has been saved and no refusal is possible any more, so each
  // begin is matched by the end in checkpoint_restore.
  geom_pass_begin();
  return nullptr;
}

// Puts back what checkpoint_capture took, in the order GPU, devices, memory, CPU record, then the
// core's counters and flags. It needs a successful capture before it, as it loads from the buffers
// unchecked.
static void checkpoint_restore(cpu_state* ctx) {
  gpu_checkpoint_restore();
  for (u32 i = 0; i < kBlocks; ++i) k_blocks[i].load(s_cp.buffer[i], s_cp.length[i]);
  std::memcpy(ctx, &s_cp.cpu, sizeof(cpu_state));
  // Follows both the IRQ block and the CPU record: run earlier, it would see the routine's values,
  // and the copy above would overwrite whatever it puts in the record.
  irq_sync_cause();
  // The counters are set after the blocks are loaded, so any accesses counted during the loads are
  // dropped along with the routine's own.
  bus_raw_write_count = s_cp.raw_writes;
  bus_io_access_count = s_cp.io_accesses;
  exec_store_pc = s_cp.store_pc;
  exec_last_dispatch_key = s_cp.last_key;
  unwind_depths_restore(&s_cp.depths);
  dispatch_slow_active = s_cp.interp_flag;
  exec_phase_code = s_cp.phase;
  precise_slice_active = s_cp.precise;
  interp_load_delay_restore(&s_cp.load_delay);
  bus_write_observer = s_cp.observer;
  geom_restore_view_state(&s_cp.view);
  dispatch_span_bounds_set(s_cp.span_start, s_cp.span_end);
  bus_journal_undo();
  geom_pass_end();
}

// ---- what the routine left changed ----
// Appends one item to the report (", " between items); cut at the end.
static void report_add(char* buf, size_t capacity, int* items, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
static void report_add(char* buf, size_t capacity, int* items, const char* fmt, ...) {
  // Counted before the buffer is looked at, so the count is right with a null buffer and also for
  // items that no longer fit.
  ++*items;
  if (buf == nullptr) return;
  const size_t used = std::strlen(buf);
  // Stops when just the terminating zero still fits.
  if (used + 1 >= capacity) return;
  char item[96];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(item, sizeof item, fmt, ap);
  va_end(ap);
  std::snprintf(buf + used, capacity - used, "%s%s", used > 0 ? ", " : "", item);
}

// The host-side state that differs from the routine's entry: the unwind
// record against the one taken at entry, then the core's run-time flags
// against the checkpoint (the pending load only when with_load). The number
// of items; each is appended to report when it is not null.
static int host_state_diff(char* report, size_t capacity, bool with_load) {
  int n = 0;
  // The unwind record is compared with the one taken after on_start, so what that callback raised
  // is not held against the routine.
  unwind_depths now{};
  unwind_depths_save(&now);
  unwind_depths_diff(&s_run.entry, &now, report, capacity, &n);
  if (bus_write_observer != s_cp.observer) report_add(report, capacity, &n, "shard cycle hook");
  if (dispatch_slow_active != s_cp.interp_flag) report_add(report, capacity, &n, "interpreter flag");
  if (precise_slice_active != s_cp.precise) report_add(report, capacity, &n, "precise flag");
  // Shows the value left behind first and the one being restored second: "3->1" means the routine
  // left 3 and the checkpoint holds 1.
  if (exec_phase_code != s_cp.phase) report_add(report, capacity, &n, "exec phase %d->%d", exec_phase_code, s_cp.phase);
  if (with_load) {
    interp_load_delay_state ld{};
    interp_load_delay_save(&ld);
    if (std::memcmp(&ld, &s_cp.load_delay, sizeof ld) != 0) report_add(report, capacity, &n, "pending load");
  }
  u32 a = 0, b = 0;
  dispatch_span_bounds(&a, &b);
  if (a != s_cp.span_start || b != s_cp.span_end) report_add(report, capacity, &n, "guest span");
  return n;
}

// ---- the run ----
static void watchdog_fire(u64) {
  const sandbox_policy* p = s_run.policy;
  if (p != nullptr && p->on_watchdog != nullptr) p->on_watchdog(p->user);
  escape();
}

// Returns 1 when the run took place and was undone, even if the routine was broken off;
// out->returned tells the two apart and out->ok holds the routine's own verdict. Returns 0 with a
// reason in out->refusal when no run was started. policy must not be null, though its callbacks
// may be.
int sandbox_run(cpu_state* ctx, sandbox_routine routine, void* user, const sandbox_policy* policy,
                sandbox_outcome* out) {
  *out = sandbox_outcome{};
  // Tested before the capture, which would overwrite the checkpoint of a run still in progress.
  // Someone else's nested clock refuses the run as well.
  if (s_run.active || clock_nested_active) {
    out->refusal = "checkpoint_busy";
    return 0;
  }
  if (const char* why = checkpoint_capture(ctx)) {
    out->refusal = why;
    return 0;
  }
  s_run.active = 1;
  s_run.policy = policy;
  // Taken before the nested clock is set up, and its counterpart after that clock is removed, so
  // both hashes see the machine on its ordinary clock.
  if (policy->verify) out->hash_before = sandbox_state_hash(ctx);
  out->clock_start = clock_cycles;
  clock_nested_save(&s_run.clock, policy->watchdog_cycles, watchdog_fire);
  if (policy->on_start != nullptr) policy->on_start(policy->user);
  // Has to be after on_start and right before the routine, as this is the baseline for the
  // comparison of nesting depths.
  unwind_depths_save(&s_run.entry);
  // Gives 0 on the direct call and 1 when escape() jumps here. The jump skips the code that would
  // lower nesting depths and reset flags on the way out, so that state is reported here and put
  // back by checkpoint_restore. ctx, policy and out are not changed after this point, which keeps
  // their values valid after the jump.
  if (setjmp(s_escape) == 0) {
    s_run.in_routine = 1;
    const int ok = routine(ctx, user) != 0;
    s_run.in_routine = 0;
    out->returned = 1;
    out->ok = ok;
    // Just a yes or no: no text is written, and a pending load is not counted as a mismatch after
    // a normal return.
    if (policy->verify) out->nesting_mismatch = host_state_diff(nullptr, 0, false) != 0;
  } else {
    interp_sandbox_unwound();
    if (bus_write_observer != nullptr) bus_write_observer(0, 0);
    // Taken before the restore, which would wipe out the differences being reported.
    out->report_items = host_state_diff(out->report, sizeof out->report, true);
  }
  // Read while the nested run's clock is still in place; clock_nested_restore below ends that.
  out->routine_cycles = clock_cycles - out->clock_start;
  // The last chance to read what the routine left in memory and devices, since the next call
  // overwrites it.
  if (policy->before_restore != nullptr) policy->before_restore(policy->user, out);
  checkpoint_restore(ctx);
  clock_nested_restore(&s_run.clock);
  s_run.policy = nullptr;
  s_run.active = 0;
  if (policy->verify) out->hash_after = sandbox_state_hash(ctx);
  return 1;
}

// Gives -1 outside the sandbox, otherwise 1 or 0 from the dispatcher.
int sandbox_run_span(cpu_state* ctx, u32 start, u32 end) {
  if (!exec_sandbox_active) return -1;
  return dispatch_run_span(ctx, start, end, 1000000) ? 1 : 0;
}

// ---- state hash ----
static constexpr u64 kFnvBasis = 0x14650FB0739D0383ull;
static constexpr u64 kFnvPrime = 0x100000001B3ull;

// Takes a whole 64-bit word in one step. The multiplication makes the order count, so changing the
// sequence of folds changes the hash.
static u64 fold_word(u64 h, u64 w) { return (h ^ w) * kFnvPrime; }

template <typename Save>
static u64 fold_serialised(u64 h, u32 size, Save save) {
  // A part with no bytes, or one for which no buffer can be had, leaves h as it was.
  if (size == 0) return h;
  // Zeroed, so bytes that save leaves unwritten add the same value each time.
  u8* buf = static_cast<u8*>(std::calloc(1, size));
  if (buf == nullptr) return h;
  save(buf);
  h = render_pass_fold(h, buf, size);
  std::free(buf);
  return h;
}

// Folds the parts in a fixed sequence; two hashes can be compared only if both were made with the
// same one. A null ctx is allowed and leaves out the CPU registers.
u64 sandbox_state_hash(const cpu_state* ctx) {
  u64 h = kFnvBasis;
  if (ctx != nullptr) {
    h = render_pass_fold(h, ctx->gpr, sizeof ctx->gpr);
    h = render_pass_fold(h, &ctx->hi, sizeof ctx->hi);
    h = render_pass_fold(h, &ctx->lo, sizeof ctx->lo);
    // One fold covers three arrays, which relies on cop0, gte_data and gte_ctrl lying in this
    // order without gaps in cpu_state. A field put between them would shift the bytes that are
    // hashed.
    h = render_pass_fold(h, ctx->cop0, sizeof ctx->cop0 + sizeof ctx->gte_data + sizeof ctx->gte_ctrl);
  }
  h = render_pass_fold(h, bus_ram, bus_ram_size());
  h = render_pass_fold(h, bus_scratchpad, BUS_SCRATCHPAD_SIZE);
  h = fold_word(h, bus_arena_hash());
  h = render_pass_fold(h, icache_tags, sizeof(u32) * ICACHE_WORDS);
  h = render_pass_fold(h, &irq_status, 4);
  h = render_pass_fold(h, &irq_mask, 4);
  const u32 vb = vblank_accum_get();
  h = render_pass_fold(h, &vb, 4);
  h = fold_word(h, clock_cycles);
  turbo_state_record t{};
  turbo_state_save(&t);
  h = render_pass_fold(h, &t, sizeof t);
  u8 timers[CONSOLE_TIMERS_BLOCK_SIZE];
  console_timers_block_save(timers);
  h = render_pass_fold(h, timers, sizeof timers);
  h = fold_serialised(h, dma_state_size(), [](u8* b) { dma_state_save(b); });
  h = fold_word(h, gpu_state_hash());
  h = fold_serialised(h, cdrom_state_size(), [](u8* b) { cdrom_state_save(b); });
  h = fold_serialised(h, spu_state_size(), [](u8* b) { spu_state_save(b); });
  h = fold_serialised(h, sio_state_size(), [](u8* b) { sio_state_save(b); });
  h = fold_serialised(h, mdec_state_size(), [](u8* b) { mdec_state_save(b); });
  return h;
}

// ---- the guest bus's calls ----
static bool refused_device_window(u32 a) {
  return (a >= 0x1F801040u && a <= 0x1F80105Fu) || (a >= 0x1F801800u && a <= 0x1F801803u) ||
         (a >= 0x1F801820u && a <= 0x1F801827u) || (a >= 0x1F801C00u && a <= 0x1F801FFFu);
}

// Returns 1 when the read may go ahead. Inside the sandbox a refused window is noted and the
// routine is broken off, so 0 is returned just when escape() finds no routine running.
int render_pass_device_read(u32 address, u32 width) {
  if (!exec_sandbox_active) return 1;
  // The mask drops the segment bits, so 0xBF801800 and 0x1F801800 are both refused.
  if (!refused_device_window(address & 0x1FFFFFFFu)) return 1;
  render_pass_note_refused_read(address, width);
  escape();
  return 0;
}

// Sorts a write by address alone: -1 means it may go to the device, 0 to 5 name the class under
// which it is refused, with 5 for whatever no range claims.
int io_write_class(u32 address) {
  const u32 p = address & 0x1FFFFFFFu;
  // Tested on the full address, since the mask would fold 0xFFFE0130 to 0x1FFE0130 and hide the
  // segment.
  if (address > 0xBFFFFFFFu) return 5;
  if (p == 0x1F801810u || p == 0x1F801814u) return 4;
  // Must come before the next test, whose range contains three of these four. 0x1F8010A8 is
  // accepted here, while 0x1F801088 falls through and gives 3.
  if ((p >= 0x1F801070u && p <= 0x1F801077u) || (p >= 0x1F8010F0u && p <= 0x1F8010F7u) ||
      (p >= 0x1F8010A0u && p <= 0x1F8010AFu) || (p >= 0x1F8010E0u && p <= 0x1F8010EFu))
    return -1;
  if (p >= 0x1F801080u && p <= 0x1F8010FFu) return 3;
  if (p >= 0x1F801C00u && p <= 0x1F801FFFu) return 0;
  if (p >= 0x1F801800u && p <= 0x1F801803u) return 1;
  if (p >= 0x1F801100u && p <= 0x1F80112Fu) return 2;
  return 5;
}

// Carries out a guest write through the map, or returns the class under which it is refused. -1
// means dealt with, which includes a write dropped because the map is isolated or has no
// device_write.
int render_pass_bus_write(const render_pass_ram_map* map, u32 address, u32 value, u32 size) {
  if (address > 0xBFFFFFFFu) return 5;
  if (map->isolated) return -1;
  // An odd size is treated as a single byte, which also keeps the shifts below within 32 bits.
  if (size < 1 || size > 4) size = 1;
  const u32 p = address & 0x1FFFFFFFu;
  // The bytes go in low first, each masked by itself. With 2 MiB of RAM, 0x200010 lands at 0x10,
  // and a write crossing the end wraps to the start. The mask needs ram_size to be a power of two;
  // the scratchpad below follows the same rule.
  if (p < 0x800000u) {
    // Mirrors fold onto the active RAM.
    for (u32 i = 0; i < size; ++i) map->ram[(p + i) & (map->ram_size - 1)] = static_cast<u8>(value >> (8 * i));
    return -1;
  }
  if (p >= 0x1F800000u && p <= 0x1F8003FFu) {
    for (u32 i = 0; i < size; ++i)
      map->scratchpad[(p + i) & (map->scratchpad_size - 1)] = static_cast<u8>(value >> (8 * i));
    return -1;
  }
  if (p < 0x1F801000u || p > 0x1F803FFFu) return 5;
  // Just whole words with 0x04 or 0x10 in the top byte pass: 0x04000002 is forwarded, 0x08000001
  // gives class 4.
  if (p == 0x1F801814u) {
    const u32 cmd = value >> 24;
    if (size != 4 || (cmd != 0x04 && cmd != 0x10)) return 4;
    if (map->device_write) map->device_write(p, value, 4);
    return -1;
  }
  // Any value passes here, as long as it is a whole word.
  if (p == 0x1F801810u) {
    if (size != 4) return 4;
    if (map->device_write) map->device_write(p, value, 4);
    return -1;
  }
  // Both registers handled above have returned by now, so class 4 does not come out of this call.
  const int c = io_write_class(p);
  if (c >= 0) return c;
  if (map->device_write) map->device_write(p, value, static_cast<int>(size));
  return -1;
}

// ---- the tables app/ installs ----
static const render_pass_port k_bus_calls = {render_pass_device_read, render_pass_bus_write,
                                             render_pass_count_refusal};
static const render_pass_sandbox_port k_sandbox = {sandbox_run, sandbox_run_span};

// The tables are static, so the pointers handed out stay valid for the whole program and need no
// release.
const render_pass_port* render_pass_bus_port() { return &k_bus_calls; }
const render_pass_sandbox_port* sandbox_port() { return &k_sandbox; }
