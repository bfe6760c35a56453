/*
 * Records thread switches and function entries of a chosen guest thread, joined with what was last
 * stored to a few watched words. Stores arrive separately and only overwrite a latch per watch;
 * the next recorded transition copies the latches into its ring entry. Arming, freezing and the
 * watch count together decide the flag that lets stores in, so each change to one of them
 * recomputes it.
 */
#include "diag/parity_trace.h"

#include <cstring>

#include "diag/diag_probe.h"
#include "diag/trace_ring.h"

i32 parity_watch_armed = 0;

namespace {

// The last store that touched one watch; all zeros until a store hits it after a configure or
// reset.
struct watch_latch {
  u32 pc;
  u64 cycle;
  u32 frame;
  u32 tcb;
};

struct parity_config {
  u32 target = 0;
  u32 trigger = 0;
  u32 offset_a = 136;
  u32 offset_b = 0;
  u32 watch[PARITY_WATCHES] = {};
  i32 count = 0;
  watch_latch latch[PARITY_WATCHES] = {};
  bool armed = false;
  bool frozen = false;
  u32 cur_tcb = 0;
};

parity_config s_cfg;
trace_ring<parity_record, PARITY_CAPACITY> s_ring;
trace_ring<parity_record, PARITY_CAPACITY> s_watch_ring;

void update_watch_flag() {
  parity_watch_armed = s_cfg.armed && !s_cfg.frozen && s_cfg.count > 0 ? 1 : 0;
}

void copy_latches(parity_record* r) {
  for (i32 i = 0; i < PARITY_WATCHES; ++i) {
    r->wwpc[i] = s_cfg.latch[i].pc;
    r->wwcy[i] = s_cfg.latch[i].cycle;
    r->wwf[i] = s_cfg.latch[i].frame;
    r->wwt[i] = s_cfg.latch[i].tcb;
  }
}

}  // namespace

void parity_configure(u32 target, u32 trigger, u32 offset_a, u32 offset_b, const u32* watch, i32 count) {
  s_cfg.target = target;
  s_cfg.trigger = trigger;
  s_cfg.offset_a = offset_a;
  s_cfg.offset_b = offset_b;
  // Clamped to the array size: -1 becomes 0 and 9 becomes 6. Slots past the count, or all of them
  // for a null list, get address 0, which the readers below skip.
  s_cfg.count = count < 0 ? 0 : count > PARITY_WATCHES ? PARITY_WATCHES : count;
  for (i32 i = 0; i < PARITY_WATCHES; ++i) s_cfg.watch[i] = watch != nullptr && i < s_cfg.count ? watch[i] : 0;
  // Latches belong to slots, not addresses, so old ones would be credited to the new watches.
  std::memset(s_cfg.latch, 0, sizeof s_cfg.latch);
  s_watch_ring.publish(0);
  update_watch_flag();
}

void parity_set_armed(i32 on) {
  s_cfg.armed = on != 0;
  update_watch_flag();
}
int parity_armed() { return s_cfg.armed ? 1 : 0; }
int parity_frozen() { return s_cfg.frozen ? 1 : 0; }
u64 parity_total() { return s_ring.total(); }

void parity_reset() {
  s_ring.reset();
  s_watch_ring.reset();
  // Only this lifts a freeze; configuring or arming again leaves it in place. The configuration
  // and the armed state survive the reset.
  s_cfg.frozen = false;
  std::memset(s_cfg.latch, 0, sizeof s_cfg.latch);
  s_cfg.cur_tcb = 0;
  update_watch_flag();
}

void parity_record_transition(u32 kind, u32 pc, u32 ra, u32 sp, u32 target, parity_word_reader read32,
                              void* ctx) {
  if (read32 == nullptr || !s_cfg.armed || s_cfg.frozen) return;
  const u32 t = read32(ctx, PARITY_PCB_PTR);
  const u32 cur = t != 0 ? read32(ctx, t) : 0;
  // Stored before the thread filter, so a latch names the thread last seen running even when it is
  // not the target.
  s_cfg.cur_tcb = cur;
  if (s_cfg.target != 0 && s_cfg.target != cur) return;
  const u64 n = s_ring.total();
  parity_record* r = s_ring.slot_for_write(n);
  // Tested after the thread filter: with a target set, another thread reaching the trigger address
  // does not freeze the ring.
  const bool triggered = s_cfg.trigger != 0 && target == s_cfg.trigger;
  if (r != nullptr) {
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->seq = n;
    r->frame = diag_probe.frame_number();
    r->kind = triggered ? PARITY_TRIGGER : kind;
    r->cycle = diag_clock_now();
    r->cur_tcb = cur;
    r->pc = pc;
    r->ra = ra;
    r->sp = sp;
    if (s_cfg.target != 0) {
      r->epc = read32(ctx, s_cfg.target + s_cfg.offset_a);
      r->state = read32(ctx, s_cfg.target + s_cfg.offset_b);
    }
    r->target = target;
    for (i32 i = 0; i < s_cfg.count; ++i)
      if (s_cfg.watch[i] != 0) r->w[i] = read32(ctx, s_cfg.watch[i]);
    copy_latches(r);
  }
  s_ring.publish(n + 1);
  // Freezes after publishing, so the trigger's own record is the newest one kept.
  if (triggered) {
    s_cfg.frozen = true;
    update_watch_flag();
  }
}

void parity_note_watch_hit(u32 offset, u32 size, u32 pc) {
  if (!s_cfg.armed || s_cfg.frozen) return;
  const u32 lo = offset & 0x1FFFFFFFu;
  const u32 hi = lo + (size > 0 ? size : 1);
  for (i32 i = 0; i < s_cfg.count; ++i) {
    const u32 a = s_cfg.watch[i];
    // Address 0 marks an empty slot. The test precedes the masking, so 0x80000000 still watches
    // physical word 0.
    if (a == 0) continue;
    const u32 wlo = a & 0x1FFFFFFFu;
    // Half-open ranges overlap: a one-byte store at 0x1003 hits a watch on 0x1000 (0x1003 < 0x1004
    // and 0x1000 < 0x1004), while one at 0x1004 misses.
    if (lo < wlo + 4 && wlo < hi)
      s_cfg.latch[i] = {pc, diag_clock_now(), diag_probe.frame_number(), s_cfg.cur_tcb};
  }
}

u64 parity_copy_latest(parity_record* out, u64 n) { return s_ring.copy_latest(out, n); }

const char* parity_kind_name(u32 kind) {
  static const char* const k_names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
  return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "?";
}
