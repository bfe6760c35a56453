// The BIOS dispatcher loop, key folding and the table search.
#include "core/bios_dispatch.h"

#include "core/bus.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/aot_abi.h"
#include "core/bios_call_hook.h"
#include "core/fatal_cpu.h"
#include "core/fn_entry_hook.h"
#include "core/guest_threads.h"
#include "core/idle_skip.h"
#include "core/lockstep.h"
#include "core/sched.h"
#include "core/game_dispatch.h"
#include "core/interp.h"
#include "core/irq_service.h"
#include "core/load_timing.h"
#include "core/segment_miss.h"
#include "diag/event_ring.h"
#include "diag/recorders.h"
#include "core/mod_hook_gates.h"
#include "core/mod_hook_port.h"

i32 bios_dispatch_depth = 0;
u32 exec_last_dispatch_key = 0;
u64 dispatch_static_hits = 0;
u64 bios_bail_raised = 0;
u64 bios_bail_finished = 0;
u64 bios_bail_absorbed = 0;

static const bios_dispatch_entry* s_table = nullptr;
static u32 s_rows = 0;
static bool s_table_overridden = false;

static inline bool in_range(u32 x, u32 start, u32 len) { return x - start < len; }
static inline bool in_scratchpad_page(u32 sp) { return (sp & 0xFFFFFC00u) == 0x1F800000u; }

// The rows searched: the override of a test or tool, else the generated table.
static inline void active_table(const bios_dispatch_entry** rows, u32* count) {
  if (s_table_overridden) {
    *rows = s_table;
    *count = s_rows;
  } else {
    *rows = bios_generated_table;
    *count = bios_generated_table_rows;
  }
}

u32 bios_dispatch_fold_key(u32 pc) {
  const u32 phys = pc & 0x1FFFFFFFu;
  u32 k = phys < 0x800000u ? (phys & bus_ram_mask) : phys;
  if (in_range(k, BIOS_KERNEL_ROM, BIOS_KERNEL_LEN)) k = k - BIOS_KERNEL_ROM + BIOS_KERNEL_START;
  if (in_range(k, BIOS_SHELL_RAM, BIOS_SHELL_LEN)) k = k - BIOS_SHELL_RAM + BIOS_SHELL_ROM;
  return k;
}

// The search runs over the table's own row count, so a table of any size is
// searched in full.
const bios_dispatch_entry* bios_dispatch_find(u32 key) {
  const bios_dispatch_entry* rows;
  u32 count;
  active_table(&rows, &count);
  if (rows == nullptr || count == 0) return nullptr;
  i64 lo = 0;
  i64 hi = static_cast<i64>(count) - 1;
  while (lo <= hi) {
    const i64 mid = (lo + hi) / 2;
    const u32 k = rows[mid].key;
    if (k == key) return &rows[mid];
    if (k > key)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return nullptr;
}

void bios_dispatch_set_table(const bios_dispatch_entry* rows, u32 count) {
  s_table_overridden = rows != nullptr;
  s_table = rows;
  s_rows = rows != nullptr ? count : 0;
}

// The two standard kernel-call vector stubs at 0xA0, 0xB0 and 0xC0. On a
// match each stub word is timed as the R3000A would execute it, t0 and pc get
// the target, and the pass is handled.
static bool run_vector_stub(cpu_state* ctx, u32 phys) {
  const u32 w0 = ctx->read32(phys);
  const u32 w1 = ctx->read32(phys | 4u);
  const u32 w2 = ctx->read32(phys | 8u);
  const u32 w3 = ctx->read32(phys | 0xCu);
  u32 target;
  if ((w0 & 0xFFFF0000u) == 0x3C080000u && (w1 & 0xFFFF0000u) == 0x25080000u &&
      w2 == 0x01000008u && w3 == 0) {
    // lui t0, hi / addiu t0, t0, lo / jr t0 / nop
    target = (w0 << 16) + static_cast<u32>(static_cast<i32>(static_cast<i16>(w1 & 0xFFFFu)));
    static const u32 masks[4] = {0x100u, 0x100u, 0x101u, 0x001u};
    for (u32 i = 0; i < 4; ++i) {
      cpu_fetch_hook(ctx, phys + 4u * i);
      tu_timing_step(ctx, masks[i]);
    }
  } else if ((w0 & 0xFFFF0000u) == 0x24080000u && w1 == 0x01000008u && w2 == 0 && w3 == 0) {
    // addiu t0, zero, imm / jr t0 / nop / nop
    target = static_cast<u32>(static_cast<i32>(static_cast<i16>(w0 & 0xFFFFu)));
    static const u32 masks[3] = {0x101u, 0x101u, 0x001u};
    for (u32 i = 0; i < 3; ++i) {
      cpu_fetch_hook(ctx, phys + 4u * i);
      tu_timing_step(ctx, masks[i]);
    }
  } else {
    return false;
  }
  ctx->gpr[8] = target;
  ctx->pc = target;
  return true;
}

// One pass for pc. "Handled" passes dispatch nothing themselves; the next
// pass starts at cpu_state.pc.
static void run_pass(cpu_state* ctx, u32 pc, u32 return_pc) {
  const u32 phys = pc & 0x1FFFFFFFu;
  fn_entry_hook(ctx, pc);
  ctx->pc = 0;

  if (mod_sprite_tag_hook_count != 0 && core_mods().sprite_tag(ctx, pc) != 0) return;
  if (bios_call_hook_ptr != nullptr && bios_call_hook_ptr(ctx, phys) != 0) {
    ctx->pc = ctx->gpr[31];  // the hooked function counts as returned
    return;
  }
  if (((pc & 0x1FFFFFEFu) == 0xA0u || phys == 0xC0u) && run_vector_stub(ctx, phys)) return;

  if ((exec_game_started() && in_range(phys, BIOS_SHELL_RAM, BIOS_SHELL_LEN)) ||
      (game_code_in_range(pc) && bus_addr_needs_interp(phys))) {
    if (dispatch_slow_path(ctx, pc, return_pc) != 0) return;
  }

  const u32 k = bios_dispatch_fold_key(pc);
  const bios_dispatch_entry* row = bios_dispatch_find(k);
  bool has_home = false;
  u32 home = 0;
  if (row != nullptr) {
    if (in_range(k, BIOS_KERNEL_START, BIOS_KERNEL_LEN)) {
      if (bus_kernel_bless_check(k)) {
        has_home = true;
        home = k;
      } else {
        row = nullptr;  // RAM code differs from the ROM copy: not ours to run
      }
    } else if (in_range(k, BIOS_SHELL_ROM, BIOS_SHELL_LEN)) {
      has_home = true;
      home = k + 0x60425B00u;  // KSEG0 address of the shell's RAM copy
    } else if ((k & 0x1FF80000u) == 0x1FC00000u) {
      has_home = true;
      home = k | 0xA0000000u;  // KSEG1 ROM address
    }
  }
  if (row != nullptr) {
    exec_last_dispatch_key = k;
    dbg_note_block_key(k);
    if (has_home && (home ^ pc) >= 0x20000000u)
      segmiss_record(pc, home, ctx->gpr[31], ctx->gpr[29], static_cast<u32>(host_frame_count), 1);
    row->fn(ctx);
    ++dispatch_static_hits;
    return;
  }
  if (dispatch_slow_path(ctx, pc, return_pc) == 0) dispatch_unknown_target(ctx, pc, k);
}

void bios_dispatch_loop(cpu_state* ctx, u32 pc, u32 return_pc) {
  const i32 outer = bios_dispatch_depth;
  ++bios_dispatch_depth;
  const u32 saved_sp = ctx->gpr[29];

  for (;;) {
    run_pass(ctx, pc, return_pc);
    cpu_exception_return_unwind(ctx);

    if (exec_dispatch_reentry != 0) {
      if (return_pc != 0 && ctx->pc == return_pc && ctx->gpr[29] == saved_sp) {
        exec_dispatch_reentry = 0;
        ++bios_bail_finished;
        ctx->pc = 0;
        break;
      }
      if (outer != 0) {
        --bios_dispatch_depth;
        return;
      }
      exec_dispatch_reentry = 0;
      ++bios_bail_absorbed;
      pc = ctx->pc;
      continue;
    }

    if (ctx->pc == 0) {
      if (return_pc == 0) {
        --bios_dispatch_depth;
        if (outer == 0) cpu_irq_service(ctx);
        return;
      }
      if (ctx->gpr[29] == saved_sp && ctx->gpr[31] == return_pc) break;
      // The callee lost its return: unwind to the loop whose call it was.
      ++bios_bail_raised;
      ctx->pc = ctx->gpr[31];
      exec_dispatch_reentry = 1;
      if (outer != 0) {
        --bios_dispatch_depth;
        return;
      }
      exec_dispatch_reentry = 0;
      ++bios_bail_absorbed;
      pc = ctx->pc;
      continue;
    }

    if (ctx->pc != return_pc) {
      pc = ctx->pc;
      continue;
    }

    const u32 sp = ctx->gpr[29];
    if (sp == saved_sp) {
      ctx->pc = 0;
      break;
    }
    if (ctx->gpr[31] == return_pc && in_scratchpad_page(saved_sp) != in_scratchpad_page(sp)) {
      ctx->pc = 0;  // the callee switched its stack into or out of the scratchpad
      break;
    }
    pc = return_pc;  // not the matching return: a deeper frame reached the same pc
  }

  --bios_dispatch_depth;
  if (outer == 0) {
    cpu_block_exit_hook(ctx, return_pc);
    if (ctx->pc == return_pc) ctx->pc = 0;
  }
}

void bios_dispatch(cpu_state* ctx, u32 pc) { bios_dispatch_loop(ctx, pc, 0); }

void bios_dispatch_until(cpu_state* ctx, u32 pc, u32 return_pc) {
  bios_dispatch_loop(ctx, pc, return_pc);
}

void bios_dispatch_reset() {
  bios_dispatch_depth = 0;
  dispatch_static_hits = 0;
  bios_bail_raised = 0;
  bios_bail_finished = 0;
  bios_bail_absorbed = 0;
  exec_last_dispatch_key = 0;
}

void bios_dispatch_test_reset() {
  bios_dispatch_reset();
  bios_dispatch_set_table(nullptr, 0);
}
