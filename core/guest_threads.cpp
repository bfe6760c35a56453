// Guest threads: TCB validity, current-TCB accessors, context save and
// restore with the thread-context ring, the fiber table, the thread fiber
// entry and the host fiber wrappers.
#include "core/device_calls.h"
#include "core/guest_threads.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios_backend.h"
#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/fatal_cpu.h"
#include "core/irq_service.h"
#include "diag/diag.h"
#include "diag/recorders.h"
#include "platform/env.h"

hle_fiber_slot hle_fiber_slots[HLE_FIBER_SLOTS];
plat_fiber* hle_main_fiber = nullptr;
thread_ctx_entry thread_ctx_ring[THREAD_CTX_RING];
u64 thread_ctx_ring_seq = 0;

// PSX_FIBER_STACK_KB: unset or empty gives 1024; at least 256.
static env_number s_stack_kb{"PSX_FIBER_STACK_KB", 1024};

std::size_t hle_fiber_stack_bytes() {
  // Values below 256, negative ones included, are raised to 256: a setting of 100 gives 262144
  // bytes, and the default of 1024 gives 1048576.
  i64 kb = env_number_get(&s_stack_kb);
  if (kb <= 256) kb = 256;
  return static_cast<std::size_t>(kb) * 1024u;
}

// ---- current TCB ----

u32 hle_current_tcb(cpu_state* ctx) {
  // Two steps: the fixed word holds the address of a second word, and that one holds the current
  // TCB. A zero holder means there is no current thread yet.
  const u32 holder = ctx->read32(TCB_CURRENT_HOLDER);
  return holder != 0 ? ctx->read32(holder) : 0;
}

void hle_set_current_tcb(cpu_state* ctx, u32 tcb) {
  const u32 holder = ctx->read32(TCB_CURRENT_HOLDER);
  // Without this test a zero holder would send the store to guest address 0.
  if (holder != 0) ctx->write32(holder, tcb);
}

u32 hle_current_tcb() {
  if (cpu_context_ptr != nullptr) return hle_current_tcb(cpu_context_ptr);
  return 0;
}

void hle_set_current_tcb(u32 tcb) {
  if (cpu_context_ptr != nullptr) hle_set_current_tcb(cpu_context_ptr, tcb);
}

bool hle_tcb_valid(cpu_state* ctx, u32 tcb) {
  const u32 base = ctx->read32(TCB_TABLE_BASE);
  const u32 size = ctx->read32(TCB_TABLE_SIZE);
  if (base == 0 || size == 0) return false;
  // Unsigned, so a tcb below the table wraps to a large offset and fails the size test. The
  // remainder test then accepts only the start of an entry, not an address inside one.
  const u32 off = tcb - base;
  return off < size && off % TCB_BYTES == 0;
}

u32 hle_tcb_status(cpu_state* ctx, u32 tcb) {
  return hle_tcb_valid(ctx, tcb) ? ctx->read32(tcb + TCB_STATUS) : 0;
}

bool cpu_resume_pc_valid(u32 pc) { return pc != 0 && pc != EXC_SENTINEL; }

// ---- context copies ----

// The sentinel found as a TCB's resume pc: crash line and halt.
[[noreturn]] static void sentinel_report(u32 tcb, const char* where) {
  char reason[160];
  std::snprintf(reason, sizeof reason,
                "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                EXC_SENTINEL, tcb, where);
  crash_file_and_halt(reason);
}

static void ring_append(cpu_state* ctx, u8 op, u32 tcb, u32 resume_pc) {
  // Masking picks the slot, which works only while THREAD_CTX_RING is a power of two. The sequence
  // number counts on without wrapping to the ring size, so the oldest entry is overwritten.
  thread_ctx_entry& e = thread_ctx_ring[thread_ctx_ring_seq & (THREAD_CTX_RING - 1u)];
  e.seq = static_cast<u32>(thread_ctx_ring_seq);
  e.frame = static_cast<u32>(host_frame_count);
  e.op = op;
  e.tcb = tcb;
  e.resume_pc = resume_pc;
  e.sp = ctx->gpr[29];
  e.ra = ctx->gpr[31];
  e.sr = ctx->cop0[COP0_SR];
  e.epc = ctx->cop0[COP0_EPC];
  ++thread_ctx_ring_seq;
}

// Moves the low four status bits up by two and clears bits 0 and 1, as MIPS exception entry does:
// 0x401 becomes 0x404. The old bits 4 and 5 are lost.
static inline u32 sr_push(u32 sr) { return (sr & 0xFFFFFFC0u) + ((sr & 0xFu) << 2); }
// Undoes sr_push for the low four bits: 0x404 becomes 0x401. Bits 4 and 5 come out as zero.
static inline u32 sr_pop(u32 v) { return (v & 0xFFFFFFC0u) | ((v >> 2) & 0xFu); }

void save_context_to_tcb(cpu_state* ctx, u32 tcb, u32 resume_pc) {
  // Tested before the first store, so the sentinel never reaches the TCB through this path.
  if (resume_pc == EXC_SENTINEL) sentinel_report(tcb, "save_context_to_tcb");
  for (u32 r = 1; r < 32; ++r) {
    // r26 is left out on both sides because restore_context_from_tcb puts the resume pc there; its
    // TCB slot is not written. The loop starts at 1 since r0 is constant zero.
    if (r == 26) continue;
    ctx->write32(tcb + TCB_GPR + 4u * r, ctx->gpr[r]);
  }
  ctx->write32(tcb + TCB_RESUME_PC, resume_pc);
  ctx->write32(tcb + TCB_HI, ctx->hi);
  ctx->write32(tcb + TCB_LO, ctx->lo);
  ctx->write32(tcb + TCB_SR, sr_push(ctx->cop0[COP0_SR]));
  ctx->write32(tcb + TCB_CAUSE, ctx->cop0[COP0_CAUSE]);
  ring_append(ctx, 0, tcb, resume_pc);
}

u32 restore_context_from_tcb(cpu_state* ctx, u32 tcb) {
  for (u32 r = 1; r < 32; ++r) {
    if (r == 26) continue;
    ctx->gpr[r] = ctx->read32(tcb + TCB_GPR + 4u * r);
  }
  ctx->hi = ctx->read32(tcb + TCB_HI);
  ctx->lo = ctx->read32(tcb + TCB_LO);
  ctx->cop0[COP0_SR] = sr_pop(ctx->read32(tcb + TCB_SR));
  ctx->cop0[COP0_CAUSE] = ctx->read32(tcb + TCB_CAUSE);
  // Has to follow the load above, which replaces the whole Cause register with the saved word,
  // interrupt bits included.
  irq_sync_cause();
  const u32 resume = ctx->read32(tcb + TCB_RESUME_PC);
  // The resume address goes to r26 and to the caller, but ctx->pc is not touched; a caller that
  // wants to continue there sets it, as thread_fiber_entry does.
  ctx->gpr[26] = resume;
  if (resume == EXC_SENTINEL) sentinel_report(tcb, "restore_context_from_tcb");
  ring_append(ctx, 1, tcb, resume);
  return resume;
}

// ---- fibers ----

hle_fiber_slot* hle_fiber_find(u32 tcb) {
  // The in_use test matters for a tcb of 0, which would otherwise match any cleared slot.
  for (hle_fiber_slot& s : hle_fiber_slots)
    if (s.in_use && s.tcb == tcb) return &s;
  return nullptr;
}

// Crash line and halt; should the halt return, exit status 1.
[[noreturn]] static void thread_fatal(const char* reason) {
  crash_file_and_halt(reason);
}

// Returns a slot that is zero except for in_use; the caller fills in the rest. A full table halts
// the run, so the result is never null.
hle_fiber_slot* hle_fiber_alloc() {
  for (hle_fiber_slot& s : hle_fiber_slots) {
    if (s.in_use) continue;
    std::memset(&s, 0, sizeof s);
    s.in_use = 1;
    return &s;
  }
  thread_fatal("BIOS thread fiber table full");
}

// Body of a guest thread's fiber. The slot's ctx and tcb have to be set before the first switch to
// it. It loads the thread's context, runs guest code until the backend returns, then gives control
// to return_fiber. It must not return itself, hence the endless loop.
void thread_fiber_entry(void* param) {
  hle_fiber_slot* slot = static_cast<hle_fiber_slot*>(param);
  cpu_state* ctx = slot->ctx;
  hle_set_current_tcb(ctx, slot->tcb);
  const u32 pc = restore_context_from_tcb(ctx, slot->tcb);
  if (pc == EXC_SENTINEL) sentinel_report(slot->tcb, "thread_fiber_entry dispatch");
  // A resume pc of 0 means there is nothing to run, and the thread counts as finished at once.
  if (pc != 0) {
    ctx->pc = pc;
    bios_backend_enter(ctx, pc);
  }
  slot->stale = 1;
  // A stale fiber is never switched to again; should it run anyway, it
  // arrives back here and reports the same line.
  for (;;) {
    if (slot->return_fiber == nullptr)
      thread_fatal("BIOS thread fiber returned with no scheduler target");
    // Copied first because the field is cleared before the switch. If the fiber is ever resumed
    // without a new target, the null test above then stops the run.
    plat_fiber* back = slot->return_fiber;
    // The guest registers still belong to the finished thread, so the return thread's are loaded
    // before the switch. With an invalid return TCB the switch still happens, but the registers
    // stay as they are.
    if (hle_tcb_valid(ctx, slot->return_tcb)) {
      hle_set_current_tcb(ctx, slot->return_tcb);
      restore_context_from_tcb(ctx, slot->return_tcb);
    }
    slot->return_fiber = nullptr;
    psx_fiber_switch(back);
  }
}

plat_fiber* psx_fiber_convert_thread() {
  plat_fiber* f = plat_fiber_convert_thread();
  if (f != nullptr) return f;
  // Converting a thread that is already a fiber fails with this error; the current fiber is then
  // the answer, so repeated calls work. Null is left for other failures.
  if (plat_fiber_last_error() == PLAT_ERROR_ALREADY_FIBER) return plat_fiber_current();
  return nullptr;
}

plat_fiber* psx_fiber_current() { return plat_fiber_current(); }

plat_fiber* psx_fiber_create(std::size_t stack_bytes, plat_fiber_entry entry, void* param) {
  return plat_fiber_create(stack_bytes, entry, param);
}

void psx_fiber_switch(plat_fiber* fiber) { plat_fiber_switch(fiber); }

void psx_fiber_delete(plat_fiber* fiber) {
  if (fiber != nullptr) plat_fiber_delete(fiber);
}

void* hle_fiber_current() {
  plat_fiber* f = plat_fiber_current();
  // Falls back to the thread's own record while no fiber is current.
  return f != nullptr ? f : plat_fiber_thread_record();
}

void hle_fiber_switch(void* fiber) { plat_fiber_switch(static_cast<plat_fiber*>(fiber)); }

void hle_threads_reset() {
  plat_fiber* running = plat_fiber_current();
  for (hle_fiber_slot& s : hle_fiber_slots) {
    // The running fiber is skipped because this code may be executing on its stack. Fibers the
    // slot does not own are left alone, although their slots are cleared below.
    if (s.in_use && s.owned && s.fiber != nullptr && s.fiber != running) plat_fiber_delete(s.fiber);
  }
  std::memset(hle_fiber_slots, 0, sizeof hle_fiber_slots);
  // A non-null main fiber marks a thread that was converted; without one there is nothing to
  // revert.
  if (hle_main_fiber != nullptr) plat_fiber_revert_thread();
  hle_main_fiber = nullptr;
  std::memset(thread_ctx_ring, 0, sizeof thread_ctx_ring);
  thread_ctx_ring_seq = 0;
}

void hle_threads_test_reset() {
  hle_threads_reset();
  // Also drops the held stack size setting, which hle_threads_reset alone keeps.
  env_number_forget(&s_stack_kb);
}
