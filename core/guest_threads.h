// Guest threads: TCB context copies, the current-TCB accessors and the
// fibers that carry guest threads when the HLE thread scheduler is off.
//
// The guest kernel keeps its threads in guest RAM, and the runtime reads and
// writes that data directly through the cpu_state bus slots:
//   word at 0x108   address of the kernel word that holds the current TCB
//                   (0 = no current TCB)
//   word at 0x110   TCB table base; word at 0x114: table size in bytes
//   TCB (192 bytes) +0x00 status (0x4000 in use, 0x1000 free),
//                   +0x08 + 4r general register r, +0x88 resume pc, +0x8C HI,
//                   +0x90 LO, +0x94 SR with the KU/IE stack pushed, +0x98 cause
// A TCB address is valid when it lies in the table on a 192-byte boundary.
//
// With the HLE scheduler off, every guest thread that takes part in a thread
// switch gets its own host fiber (at most 32) on the emulation thread; the
// change-thread kernel call (core/syscall.h) switches between them.
//
// Main thread only. The thread-context ring is read by other threads without
// locks (torn values accepted).
#pragma once

#include <cstddef>

#include "core/types.h"
#include "platform/fiber.h"

struct cpu_state;

constexpr u32 TCB_CURRENT_HOLDER = 0x108u;  // word: address of the current-TCB word
constexpr u32 TCB_TABLE_BASE = 0x110u;      // word: TCB table base
constexpr u32 TCB_TABLE_SIZE = 0x114u;      // word: TCB table size in bytes
constexpr u32 TCB_BYTES = 192u;             // one TCB slot
constexpr u32 TCB_STATUS_IN_USE = 0x4000u;
constexpr u32 TCB_STATUS_FREE = 0x1000u;
// Field offsets inside a TCB.
enum : u32 {
  TCB_STATUS = 0x00u,
  TCB_GPR = 0x08u,  // + 4 * r
  TCB_RESUME_PC = 0x88u,
  TCB_HI = 0x8Cu,
  TCB_LO = 0x90u,
  TCB_SR = 0x94u,
  TCB_CAUSE = 0x98u,
};
constexpr u32 HLE_FIBER_SLOTS = 32u;
constexpr u32 THREAD_CTX_RING = 256u;

// One guest thread's fiber.
struct hle_fiber_slot {
  u32 tcb;                    // guest TCB that owns the slot
  plat_fiber* fiber;          // fiber that runs this thread; null = not created
  plat_fiber* return_fiber;   // fiber to switch back to when the thread's run ends
  u32 return_tcb;             // TCB made current again at that point
  cpu_state* ctx;             // the CPU record the thread runs on
  u32 in_use;                 // slot allocated
  u32 owned;                  // the runtime created the fiber (it may be deleted)
  u32 stale;                  // run ended or TCB freed: never resume the fiber
};

// One entry of the thread-context ring.
struct thread_ctx_entry {
  u32 seq;        // low word of the entry's sequence number
  u32 frame;      // low word of host_frame_count
  u8 op;          // 0 save, 1 restore
  u32 tcb;        // TCB copied
  u32 resume_pc;  // resume pc written or read
  u32 sp;         // r29
  u32 ra;         // r31
  u32 sr;         // SR of cpu_state at the time
  u32 epc;        // EPC of cpu_state at the time
};

// ---- state ----
extern hle_fiber_slot hle_fiber_slots[HLE_FIBER_SLOTS];
extern plat_fiber* hle_main_fiber;          // emulation thread as a fiber; null until first use
extern thread_ctx_entry thread_ctx_ring[THREAD_CTX_RING];
extern u64 thread_ctx_ring_seq;             // entries appended so far

// ---- current TCB ----
// The current TCB address, or 0 when the word at 0x108 is 0.
u32 hle_current_tcb(cpu_state* ctx);
// Writes tcb into the word whose address is stored at 0x108; nothing when
// that address is 0.
void hle_set_current_tcb(cpu_state* ctx, u32 tcb);
// The same two on the registered CPU record (dbg_set_cpu_context); the
// interrupt service uses these. Without a registered record: 0 / nothing.
u32 hle_current_tcb();
void hle_set_current_tcb(u32 tcb);
// tcb lies in the kernel's TCB table on a slot boundary.
bool hle_tcb_valid(cpu_state* ctx, u32 tcb);
// The status word of a valid tcb, else 0.
u32 hle_tcb_status(cpu_state* ctx, u32 tcb);
// pc may be resumed: nonzero and not the exception sentinel.
bool cpu_resume_pc_valid(u32 pc);

// ---- context copies ----
// Copies the running context into tcb with the given resume pc (r26 is not
// stored; SR is stored with its KU/IE stack pushed). A resume pc equal to the
// exception sentinel is fatal.
void save_context_to_tcb(cpu_state* ctx, u32 tcb, u32 resume_pc);
// Second entry point of the save (same arguments, same effect).
// Copies tcb into cpu_state (r26 = the resume pc, SR popped, cause bit 10
// from the interrupt controller) and returns the resume pc; pc is not set.
u32 restore_context_from_tcb(cpu_state* ctx, u32 tcb);

// ---- fibers ----
// The first in-use slot for tcb, or null.
hle_fiber_slot* hle_fiber_find(u32 tcb);
// The first free slot, zeroed and in use; a full table is fatal.
hle_fiber_slot* hle_fiber_alloc();
// Start routine of every thread fiber (param: its slot).
void thread_fiber_entry(void* slot);
// Stack size of a thread fiber in bytes (PSX_FIBER_STACK_KB, KiB; default
// 1024, at least 256).
std::size_t hle_fiber_stack_bytes();

// Thin wrappers over the host fibers.
// Converts the emulation thread; when it already is a fiber, its current
// fiber; null on any other failure.
plat_fiber* psx_fiber_convert_thread();
plat_fiber* psx_fiber_current();
plat_fiber* psx_fiber_create(std::size_t stack_bytes, plat_fiber_entry entry, void* param);
void psx_fiber_switch(plat_fiber* fiber);
void psx_fiber_delete(plat_fiber* fiber);

// The running host stack's identity for the interrupt service's unwind
// frames: the running fiber, or the thread's own record before any
// conversion (the same handle the conversion later returns).
void* hle_fiber_current();
// Switches to a fiber given by that identity.
void hle_fiber_switch(void* fiber);

// The console reset's part, outside a run: slots (their fibers deleted),
// main fiber (the conversion is undone) and ring back to their start values.
void hle_threads_reset();
// For tests: hle_threads_reset with the cached stack size read again.
void hle_threads_test_reset();
