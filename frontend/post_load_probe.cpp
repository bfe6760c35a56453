/*
 * Reports what the guest is doing for a set number of VBlanks and points out spans in which it
 * stops drawing. Each tick uses up one VBlank of the countdown in fe_run, takes a sample through a
 * replaceable source and subtracts the previous sample from it. The differences, the totals and
 * the two address tables share one static state, so ticks must come one per VBlank from a single
 * thread. The last tick prints the totals and clears that state, which leaves the next watch a
 * fresh start.
 */
#include "frontend/post_load_probe.h"

#include <cstdio>

#include "frontend/frontend_values.h"
#include "core/aot_abi.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/guest_threads.h"
#include "core/irq_state.h"
#include "diag/diag.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"

namespace {

void machine_sample(post_load_probe_sample* out) {
  *out = post_load_probe_sample{};
  out->gp0_writes = gpu_gp0_write_count;
  // Without a CPU context the pc and return address keep the 0 of the cleared sample, and the
  // address tables ignore 0.
  if (cpu_context_ptr != nullptr) {
    out->live_pc = cpu_context_ptr->pc;
    out->ra = cpu_context_ptr->gpr[31];
  }
  out->irq_pc = irq_chk_pc_get();
  out->resume_pc = irq_resume_pc_get();
  out->func = exec_current_block_key;
  out->tcb = hle_current_tcb();
  out->cycles = clock_now();
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  out->fb_w = static_cast<u32>(d.width);
  out->fb_h = static_cast<u32>(d.height);
  out->fb_x = static_cast<u32>(d.display_x);
  out->fb_y = static_cast<u32>(d.display_y);
  out->disabled = d.disabled;
  out->depth24 = d.depth24;
}

struct probe_state {
  int ticks = 0;
  u64 swap_total = 0, skip_total = 0, gp0_total = 0;
  // The presentation keeps no dirty-mark count here; the total stays 0.
  u64 dirty_total = 0;
  bool have_previous = false;
  u64 previous_gp0 = 0, previous_cycles = 0;
  bool stalled = false;
  int stalled_vblanks = 0;
  post_load_probe_table stall_pcs{}, live_pcs{};
};
probe_state s_probe;
post_load_probe_source s_source = machine_sample;

void print_table(const char* name, const post_load_probe_table& t, const char* tag) {
  if (t.count == 0) return;
  std::fprintf(stderr, "post_load_probe %s (%s):", name, tag != nullptr ? tag : "");
  for (u32 i = 0; i < t.count; ++i) std::fprintf(stderr, " 0x%08X\u00D7%u", t.addr[i], t.hits[i]);
  std::fprintf(stderr, "\n");
}

void clear_stall() {
  s_probe.stalled = false;
  s_probe.stalled_vblanks = 0;
  s_probe.stall_pcs = {};
  s_probe.live_pcs = {};
}

}  // namespace

void post_load_probe_set_source(post_load_probe_source source) {
  s_source = source != nullptr ? source : machine_sample;
}

void post_load_probe_table_add(post_load_probe_table* t, u32 addr) {
  if (t == nullptr || addr == 0) return;
  for (u32 i = 0; i < t->count; ++i) {
    if (t->addr[i] != addr) continue;
    if (t->hits[i] != 0xFFFFFFFFu) ++t->hits[i];
    return;
  }
  // Addresses are kept in the order first seen, so a full table holds the earliest eight. Those
  // still gain hits, while a ninth address is dropped.
  if (t->count == POST_LOAD_PROBE_TABLE_SIZE) return;
  t->addr[t->count] = addr;
  t->hits[t->count] = 1;
  ++t->count;
}

void post_load_probe_print_stall_pcs(const char* tag) { print_table("stall_pcs", s_probe.stall_pcs, tag); }
void post_load_probe_print_live_pcs(const char* tag) { print_table("live_pcs", s_probe.live_pcs, tag); }

void post_load_probe_tick(bool accelerated, bool presented) {
  if (fe_run.post_load_probe_vblanks <= 0) return;
  probe_state& p = s_probe;
  const int n = ++p.ticks;
  // Counting down before testing makes the final tick part of the watch: armed with 3, ticks #1 to
  // #3 report and #3 finds 0 left.
  --fe_run.post_load_probe_vblanks;
  const bool last = fe_run.post_load_probe_vblanks <= 0;

  post_load_probe_sample m{};
  s_source(&m);
  // The first tick measures from the load's own counts.
  const u64 gp0 = p.have_previous ? m.gp0_writes - p.previous_gp0 : 0;
  const u64 cycles = p.have_previous ? m.cycles - p.previous_cycles : 0;
  // The first tick has no earlier sample, so its differences are 0. This flag keeps that 0 from
  // being taken for a stall.
  const bool first = !p.have_previous;
  p.have_previous = true;
  p.previous_gp0 = m.gp0_writes;
  p.previous_cycles = m.cycles;
  p.gp0_total += gp0;
  const u64 swap = presented ? 1 : 0, skip = presented ? 0 : 1;
  p.swap_total += swap;
  p.skip_total += skip;

  // Stall tracking: no GP0 writes since the last VBlank.
  if (!first && gp0 == 0) {
    ++p.stalled_vblanks;
    p.stalled = true;
    // The resume pc stands in only when no interrupt-check pc is known.
    post_load_probe_table_add(&p.stall_pcs, m.irq_pc != 0 ? m.irq_pc : m.resume_pc);
    // The function address shares the table with the pc above, so one stalled VBlank can add two
    // hits.
    post_load_probe_table_add(&p.stall_pcs, m.func);
    post_load_probe_table_add(&p.live_pcs, m.live_pc);
  } else if (gp0 != 0 && p.stalled) {
    // The addresses printed here come from the tick that drew again. Those of the stalled ticks
    // are in the tables that follow.
    std::fprintf(stderr,
                 "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                 "live=0x%08X ra=0x%08X)\n",
                 n, p.stalled_vblanks, m.irq_pc, m.resume_pc, m.func, m.live_pc, m.ra);
    post_load_probe_print_stall_pcs("end");
    post_load_probe_print_live_pcs("end");
    clear_stall();
  }

  // After the 32nd tick a drawing VBlank reports only every 15th and the last.
  const bool quiet = gp0 != 0 && n > 32 && n % 15 != 0 && !last;
  // Tick 33 stays silent if it drew, and tick 45 prints. A tick without GP0 writes prints whatever
  // its number.
  if (!quiet)
    std::fprintf(stderr,
                 "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X turbo=%d "
                 "reached=%d swap=%llu skip=%llu fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu tcb=0x%08X cyc=%llu\n",
                 n, m.live_pc, m.ra, m.irq_pc, m.resume_pc, m.func, accelerated ? 1 : 0, presented ? 1 : 0,
                 static_cast<unsigned long long>(swap), static_cast<unsigned long long>(skip), m.fb_w, m.fb_h,
                 m.fb_x, m.fb_y, m.disabled, m.depth24, static_cast<unsigned long long>(gp0), m.tcb,
                 static_cast<unsigned long long>(cycles));

  if (!last) return;
  // Still set here only if no drawing tick has ended the stall, so its tables have not been
  // printed yet.
  if (p.stalled) {
    post_load_probe_print_stall_pcs("done-still-stalled");
    post_load_probe_print_live_pcs("done-still-stalled");
  }
  std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", n,
               static_cast<unsigned long long>(p.swap_total), static_cast<unsigned long long>(p.skip_total),
               static_cast<unsigned long long>(p.dirty_total), static_cast<unsigned long long>(p.gp0_total));
  post_load_probe_reset();
}

// The sample source and the countdown in fe_run are left alone, so a reset in mid-watch restarts
// the numbering but not the time left.
void post_load_probe_reset() { s_probe = probe_state{}; }
