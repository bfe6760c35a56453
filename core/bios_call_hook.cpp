// The BIOS call hook, the kernel event functions, the call log and the plan
// resolver.
#include "core/bios_call_hook.h"

#include <cstring>

#include "core/bios_backend.h"
#include "core/bus.h"
#include "core/clock_tu.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/fn_entry_hook.h"
#include "core/irq_state.h"

// Decides for each kernel call the dispatcher offers whether to perform it here or leave it to the
// translated kernel. bios_call_hook only logs the A0 and C0 vectors, sends B0 to kernel_b0, and
// can answer the boot shell's entry once. The event functions keep their state in the guest's own
// table, so native and translated code work on the same events. Host state is limited to the tier
// flags and the log ring. Select a backend before calling bios_hook_configure, because selection
// removes the hook.
int (*bios_call_hook_ptr)(cpu_state* ctx, u32 phys) = nullptr;

static i32 s_kernel_events = 0;
static i32 s_boot_skip = 0;
static i32 s_boot_skip_done = 0;

// Sequence number n lives in slot n & 16383, which works only while the entry count is a power of
// two.
static bios_call_log_entry_record s_ring[BIOS_CALL_LOG_ENTRIES];
static u64 s_ring_count = 0;

static u32 anchor_deliver_event() {
  return bios_backend_current != nullptr ? bios_backend_current_info.deliver_event_return : 0;
}
static u32 anchor_shell_entry() {
  return bios_backend_current != nullptr ? bios_backend_current_info.shell_entry : 0;
}

void bios_hook_configure(int kernel_events, int boot_skip) {
  s_kernel_events = kernel_events != 0 && anchor_deliver_event() != 0 ? 1 : 0;
  s_boot_skip = boot_skip != 0 && anchor_shell_entry() != 0 ? 1 : 0;
  s_boot_skip_done = 0;
  bios_call_hook_ptr = s_kernel_events || s_boot_skip ? bios_call_hook : nullptr;
}

// keep_intro cancels only the skip implied by hle_requested; an explicit boot_skip_requested still
// counts. Without permission neither boot skip output is set, so "unavailable" means only that the
// backend lacks the shell entry.
void bios_hle_resolve_plan(bios_hle_plan_out* out, const bios_hle_plan_in* in) {
  *out = {};
  if (in->hle_requested) {
    if (in->has_deliver_event) out->kernel_events = 1;
    else out->kernel_events_unavailable = 1;
  }
  const bool considered = (in->hle_requested && !in->keep_intro) || in->boot_skip_requested;
  if (considered && in->boot_skip_permitted) {
    if (in->has_shell_entry) out->boot_skip = 1;
    else out->boot_skip_unavailable = 1;
  }
}

const char* bios_mode_name() {
  return s_kernel_events ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}
int bios_boot_skip_active() { return s_boot_skip; }
// Stays 1 after the shell was skipped, until the game starts.
int bios_boot_skip_pending() { return s_boot_skip && !exec_game_started() ? 1 : 0; }
int bios_boot_skip_done() { return s_boot_skip_done; }

// ---- call log ----

u64 bios_call_log_count() { return s_ring_count; }

const bios_call_log_entry_record* bios_call_log_entry(u64 seq) {
  // With 20000 calls logged, 3616 is the oldest sequence number still held; 3615 has been
  // overwritten and gives null.
  if (seq >= s_ring_count || s_ring_count - seq > BIOS_CALL_LOG_ENTRIES) return nullptr;
  return &s_ring[seq & (BIOS_CALL_LOG_ENTRIES - 1)];
}

// The current TCB: the first word of the process control block, when its
// pointer lies in RAM.
static u32 current_tcb(cpu_state* ctx) {
  const u32 p = ctx->read32(BIOS_PCB_PTR);
  if (p == 0 || (p & 0x1FFFFFFFu) >= bus_ram_size()) return 0;
  // The pointer is reduced to its physical address and read through KSEG1, so 0x8000E000 is read
  // at 0xA000E000.
  return ctx->read32((p & 0x1FFFFFFFu) | 0xA0000000u);
}

// Looking back eight entries folds polling loops that alternate between a few calls. The result is
// part of the comparison: TestEvent polled 1000 times with result 0 becomes one entry with repeat
// 1000, and the first result of 1 starts another.
void bios_call_log(u32 vec, u32 fn, cpu_state* ctx, u32 v0, u8 route) {
  const u32 tcb = current_tcb(ctx);
  const u8 exc = cpu_in_exception() ? 1 : 0;
  const u32* g = ctx->gpr;
  const u64 look = s_ring_count < 8 ? s_ring_count : 8;
  for (u64 i = 1; i <= look; ++i) {
    bios_call_log_entry_record& e = s_ring[(s_ring_count - i) & (BIOS_CALL_LOG_ENTRIES - 1)];
    if (e.vec == vec && e.fn == fn && e.route == route && e.a0 == g[4] && e.a1 == g[5] &&
        e.a2 == g[6] && e.a3 == g[7] && e.ra == g[31] && e.v0 == v0 && e.tcb == tcb &&
        e.exc == exc) {
      ++e.repeat;
      e.cycle_last = clock_now();
      return;
    }
  }
  bios_call_log_entry_record& e = s_ring[s_ring_count & (BIOS_CALL_LOG_ENTRIES - 1)];
  const u64 now = clock_now();
  e = {s_ring_count, now, now, vec, fn, g[4], g[5], g[6], g[7], g[31], v0, 1, tcb, route, exc};
  ++s_ring_count;
}

// ---- kernel event functions ----

// A kernel function's fixed cost: scaled by the speed factor, then committed
// pending-first (due events run when the deadline is reached).
static void charge(u32 cycles) { clock_advance_scaled(cycles); }

// Field offsets used here: 0 class, 4 status, 8 spec, 12 mode, 16 handler. The status of entry 2
// is at table + 60.
static u32 evcb_addr(u32 table, u32 index, u32 field) {
  return table + index * BIOS_EVCB_BYTES + field;
}

// Event table size in entries from the kernel word; 0 when implausible.
static u32 evcb_count(cpu_state* ctx, u32 table) {
  const u32 size = ctx->read32(BIOS_EVCB_TABLE_SIZE);
  // A count of 0 makes kernel_b0 leave the call to the translated kernel. The largest accepted
  // size gives 4096 entries, and a partial last entry is dropped.
  if (table == 0 || size < BIOS_EVCB_BYTES || size > BIOS_EVCB_MAX_TABLE) return 0;
  return size / BIOS_EVCB_BYTES;
}

u32 bios_hle_evcb_set_status(cpu_state* ctx, u32 table, u32 status) {
  // The low half of a handle is the table index: 0xF1000003 means entry 3. The upper half is not
  // checked.
  const u32 index = ctx->gpr[4] & 0xFFFFu;
  if (index >= evcb_count(ctx, table)) return 0;
  const u32 a = evcb_addr(table, index, 4);
  // A free entry stays free, yet the answer is still 1.
  if (ctx->read32(a) != EVCB_FREE) ctx->write32(a, status);
  return 1;
}

static u32 deliver_event(cpu_state* ctx, u32 table, u32 n) {
  // Class and spec are read before the loop because a handler called inside it may change r4 and
  // r5.
  const u32 cls = ctx->gpr[4];
  const u32 spec = ctx->gpr[5];
  for (u32 i = 0; i < n; ++i) {
    if (ctx->read32(evcb_addr(table, i, 4)) != EVCB_ENABLED) continue;
    if (ctx->read32(evcb_addr(table, i, 0)) != cls) continue;
    if (ctx->read32(evcb_addr(table, i, 8)) != spec) continue;
    const u32 mode = ctx->read32(evcb_addr(table, i, 12));
    const u32 handler = ctx->read32(evcb_addr(table, i, 16));
    if (mode == EVCB_MODE_CALL && handler != 0) {
      const u32 ret = bios_backend_current_info.deliver_event_return;
      const u32 saved_ra = ctx->gpr[31];
      const i32 saved_phase = exec_phase_code;
      // The handler must return to the same address that is passed as link, since the dispatch
      // loop compares r31 with it. The caller's r31 is put back afterwards because the dispatcher
      // continues there once the hook returns 1.
      ctx->gpr[31] = ret;
      exec_phase_code = EXEC_PHASE_CALLED;
      bios_backend_call(ctx, handler, ret);
      exec_phase_code = saved_phase;
      ctx->gpr[31] = saved_ra;
    } else if (mode == EVCB_MODE_MARK) {
      // A marked entry no longer matches EVCB_ENABLED, so further deliveries pass it by until
      // test_event enables it again.
      ctx->write32(evcb_addr(table, i, 4), EVCB_OCCURRED);
    }
  }
  // Handler run time is not part of this charge; 16 entries cost 228 cycles before scaling.
  charge(12 * n + 36);
  return 0;
}

static u32 open_event(cpu_state* ctx, u32 table, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    if (ctx->read32(evcb_addr(table, i, 4)) != EVCB_FREE) continue;
    ctx->write32(evcb_addr(table, i, 0), ctx->gpr[4]);
    ctx->write32(evcb_addr(table, i, 8), ctx->gpr[5]);
    ctx->write32(evcb_addr(table, i, 12), ctx->gpr[6]);
    ctx->write32(evcb_addr(table, i, 16), ctx->gpr[7]);
    // A new event starts disabled and receives nothing until EnableEvent. Taking entry 2 costs 58
    // cycles before scaling and returns 0xF1000002.
    ctx->write32(evcb_addr(table, i, 4), EVCB_DISABLED);
    charge(6 * (i + 1) + 40);
    return i | EVCB_HANDLE_BASE;
  }
  charge(6 * n + 40);
  return 0xFFFFFFFFu;
}

// Handle functions: an index outside the table answers 0 and writes nothing.
static u32 close_event(cpu_state* ctx, u32 table, u32 n) {
  const u32 index = ctx->gpr[4] & 0xFFFFu;
  // Charged before the index test, so a bad handle costs the same as a good one.
  charge(36);
  if (index >= n) return 0;
  ctx->write32(evcb_addr(table, index, 4), EVCB_FREE);
  return 1;
}

static u32 test_event(cpu_state* ctx, u32 table, u32 n) {
  const u32 index = ctx->gpr[4] & 0xFFFFu;
  u32 v0 = 0;
  if (index < n && ctx->read32(evcb_addr(table, index, 4)) == EVCB_OCCURRED) {
    // Reading an occurrence consumes it and arms the event again, so the next test gives 0 until
    // another delivery.
    ctx->write32(evcb_addr(table, index, 4), EVCB_ENABLED);
    v0 = 1;
  }
  charge(40);
  return v0;
}

static u32 set_status(cpu_state* ctx, u32 table, u32 status) {
  const u32 v0 = bios_hle_evcb_set_status(ctx, table, status);
  charge(40);
  return v0;
}

// The B0 vector: 1 when the function ran natively.
static int kernel_b0(cpu_state* ctx) {
  const u32 f = ctx->gpr[9];
  if (s_kernel_events) {
    const u32 table = ctx->read32(BIOS_EVCB_TABLE_PTR);
    const u32 n = evcb_count(ctx, table);
    // The table is looked up again on each call, so calls made before the kernel has set it up
    // fall through to the translated code.
    if (n != 0) {
      bool handled = true;
      u32 v0 = 0;
      switch (f) {
        case 0x07: v0 = deliver_event(ctx, table, n); break;
        case 0x08: v0 = open_event(ctx, table, n); break;
        case 0x09: v0 = close_event(ctx, table, n); break;
        case 0x0B: v0 = test_event(ctx, table, n); break;
        case 0x0C: v0 = set_status(ctx, table, EVCB_ENABLED); break;
        case 0x0D: v0 = set_status(ctx, table, EVCB_DISABLED); break;
        default: handled = false; break;
      }
      if (handled) {
        ctx->gpr[2] = v0;
        // Logged after the function ran, so kernel calls made by an event handler come before
        // their DeliverEvent in the ring.
        bios_call_log(0xB0u, f, ctx, v0, 1);
        return 1;
      }
    }
  }
  bios_call_log(0xB0u, f, ctx, 0, 0);
  return 0;
}

int bios_call_hook(cpu_state* ctx, u32 phys) {
  if (phys == 0xA0u || phys == 0xC0u) {
    bios_call_log(phys, ctx->gpr[9], ctx, 0, 0);
    return 0;
  }
  if (phys == 0xB0u) return kernel_b0(ctx);
  const u32 shell = anchor_shell_entry();
  // Works once per configuration or reset; a later call to the shell entry runs the shell
  // normally.
  if (s_boot_skip && !s_boot_skip_done && shell != 0 && phys == shell && !exec_game_started()) {
    s_boot_skip_done = 1;
    ctx->gpr[2] = 0;
    bios_call_log(shell, 0, ctx, 0, 2);
    return 1;
  }
  return 0;
}

void bios_hook_reset() {
  s_boot_skip_done = 0;
  std::memset(s_ring, 0, sizeof s_ring);
  // Numbering restarts at 0, so a sequence number kept from before the reset gives null or a
  // different call.
  s_ring_count = 0;
}

void bios_hook_test_reset() {
  bios_call_hook_ptr = nullptr;
  s_kernel_events = s_boot_skip = 0;
  bios_hook_reset();
}
