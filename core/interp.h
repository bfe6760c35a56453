// The MIPS interpreter and its call hand-off.
//
// interp_run executes exactly one R3000A instruction against the CPU record:
// per-instruction hooks, the same timing step translated code makes, the
// operation through the bus, and where execution continues. The loops that
// fetch words and call it belong to the callers (dispatch slow path, precise
// slices, lockstep replay). Calls that leave interpreted code (JAL, JALR to
// r31) are handed to compiled game code, native overlay code or the BIOS
// backend when one can run the callee, and interpretation continues at the
// return address once the callee returned normally.
//
// Main thread only; diagnostics read the counters and the refusal record
// without locks.
#pragma once

#include "core/types.h"

struct cpu_state;

// ---- where interpreted code is ----
// The dispatch slow path's run: the pc of the instruction it interprets
// now (of the stretch it runs, at the threaded run's fetches) and the
// depth of translated functions on the host stack it runs at; pc 0 while
// no run is in progress. A translated function the run calls runs deeper.
// Written on the emulation thread; its signal handler and its diagnostics
// read it.
struct interp_position {
  u32 pc;
  i32 depth;
};
extern interp_position interp_at;
// Notes the pc the run interprets next (a store a signal handler sees).
inline void interp_note_pc(u32 pc) { __atomic_store_n(&interp_at.pc, pc, __ATOMIC_RELAXED); }
// The pc of the interpreted instruction running now: interp_at's pc while
// no translated function it called is running (depth is the run's), else 0.
u32 interp_current_pc();

// ---- the delayed-load slot ----
// Emulates the R3000A load-delay slot for code in the first 64 KiB of the
// physical space and in the BIOS ROM; loads elsewhere take effect at once.
struct interp_load_delay_state {
  u32 reg;    // register of the pending load, 0 = none
  i32 value;  // the loaded value
  i32 armed;  // the instruction after the load has run: commit at the next
  i32 active; // a load is pending
};
extern interp_load_delay_state interp_load_delay;

// Clears all four fields (clock reset for a loaded context).
void interp_load_delay_clear();
// Copies the slot out / back in around a sandboxed render pass; null = nothing.
void interp_load_delay_save(interp_load_delay_state* out);
void interp_load_delay_restore(const interp_load_delay_state* in);
// Writes a pending value into its register, clears the slot, forces r0 = 0.
void interp_load_delay_commit(u32* gpr);
// A delayed load is pending.
int interp_load_delay_pending();

// ---- refusals ----
// The last instruction the interpreter refused. Callers clear `flag` and
// test it after each step.
struct interp_refusal_record {
  u8 flag;              // set by a refusal, cleared by the caller
  u64 count;            // refusals so far
  u32 pc;               // guest pc of the refused instruction
  u32 word;             // its instruction word
  const char* message;  // "primary opcode", "REGIMM rt", "COP0 op", ...
};
extern interp_refusal_record interp_refusal;

// ---- counters ----
// Interpreted instructions (the slow path adds its steps, the interpreter its
// own delay slots).
extern u64 exec_dispatch_count;
// The same count under the name the frame statistics read ("dirty_insns"):
// every instruction the interpreter or the slow path's inline interpretation
// completed. An alias, so counting costs nothing beyond the one increment.
extern u64& exec_interp_insn_count;
// exec_dispatch_count at the last interrupt check made from interpreted code.
extern u64 exec_irq_check_stamp;
// Interpretation entries of the slow path (its dirty-entry poll counts them).
extern u32 dispatch_entry_poll_counter;

// ---- one step ----
// Executes the instruction `word` found at pc. *next_pc = pc + 4 is stored
// early. 0: continue at *next_pc; 1: control transfer, exception, refusal or
// hand-off, cpu_state.pc holds the next guest pc (the caller returns at once
// while the bail flag is set).
int interp_run(cpu_state* ctx, u32 pc, u32 word, u32* next_pc);
// A run of instructions for the dispatch slow path (interp_run_seq).
struct interp_seq_state {
  u32 pc;            // in: the first pc; out: pc of the last instruction run
  u32 word;          // in: its word; out: the last instruction's word
  u32 next;          // out: *next_pc of the last instruction
  u32 limit;         // in: instructions that may be completed in place at most
  u32 return_pc;     // in: the slow path's return address, 0 = none
  i32 may_hand_off;  // in: compiled entries may take over at the next pc
  u32 done;          // out: instructions completed in place before the last
  u32 n_base;        // in: instructions the slow path ran before this run
  // in: the slow path's own steps for a branch or jump (J, BEQ, BNE, BLEZ,
  // BGTZ, BLTZ, BGEZ, JR) whose target it would go on at in place: 1 when
  // it did them and the run goes on at cpu_state.pc, 0 when it did nothing
  // and the run ends there. Null: every control transfer ends the run. It
  // calls nothing that could change the run's conditions (it counts, stamps
  // and reads).
  int (*transfer_in_place)(interp_seq_state* s, cpu_state* ctx, u32 done);
  void* user;        // in: for transfer_in_place
  // Set by the run for one transfer_in_place call: 1 when cpu_state.pc is
  // the target it followed last and nothing outside the run was called
  // since, so its tests of the target alone give the same answers again.
  i32 target_known;
};
// Runs from s->pc while the slow path would continue in place at the next
// instruction of the same page (only for code already known dirty); each
// completed instruction is counted in exec_dispatch_count. Returns the last
// instruction's interp_run result; the caller handles that one as usual.
int interp_run_seq(cpu_state* ctx, interp_seq_state* s);
// Runs the delay slot at pc; a control transfer there is refused with
// "control-transfer in delay slot" and not executed.
void interp_delay_slot(cpu_state* ctx, u32 pc);
// The instruction word at pc from RAM (physical address & bus_ram_mask).
u32 interp_read_code_word(u32 pc);
// 1 when the interpreter decodes the word (see the execution table).
int interp_decodable(u32 word);

// Exception codes (Cause bits 2-6) the runtime raises itself.
constexpr u32 EXC_CODE_IBE = 6;   // bus error on an instruction fetch
constexpr u32 EXC_CODE_CPU = 11;  // coprocessor unusable (its number in Cause bits 28-29)
// SR bit 28 + n: coprocessor n usable.
inline bool interp_cop_usable(u32 sr, u32 n) { return (sr >> (28 + n)) & 1u; }
// The coprocessor-0 words that name no operation on this processor: rs 1,
// 3, 5, 7 and 9 to 15, and the CO forms (rs 16 to 31) other than RFE (it
// has no TLB). Moves (rs 0, 2, 4, 6) and the BC0 branches (rs 8) are not.
inline bool interp_cop0_no_operation(u32 word) {
  const u32 rs = (word >> 21) & 31u;
  if (rs >= 16) return !(rs == 16 && (word & 0x3Fu) == 0x10u);
  return (rs & 1u) != 0 || rs > 8;
}
// Such a word does nothing while coprocessor 0 is usable: in kernel mode
// (SR bit 1 clear) or with SR's CU0 set; otherwise it is coprocessor
// unusable.
inline bool interp_cop0_usable(u32 sr) { return (sr & 2u) == 0 || interp_cop_usable(sr, 0); }
// Enters the exception `code` for the instruction at pc: Cause's code set
// (BD cleared), EPC = pc, SR's mode/interrupt stack pushed, pc at the
// vector (0xBFC00180 with SR.BEV, else 0x80000080).
void interp_guest_exception(cpu_state* ctx, u32 pc, u32 code);
// 1 when fetching an instruction at pc is a bus error: the scratchpad is
// data memory only.
inline int interp_fetch_bus_error(u32 pc) { return ((pc & 0x1FFFFFFFu) - 0x1F800000u) < 0x400u ? 1 : 0; }

// ---- calls, hand-off and return checks ----
// While 1, every nested interpreter, compiled and host level returns at once
// until the level whose return address and stack pointer match clears it.
extern i32 exec_dispatch_reentry;
// Times exception delivery found the flag set and cleared it.
extern u64 exec_dispatch_reentry_resets;
// Resumes of a bail by the matching interpreter level; bails started by a
// bad return; return redirects (pc 0 after a service set back to the return
// address); last backend-call outcome (11 bail, 12 redirected, 13 returned).
extern u64 interp_bail_resumes;
extern u64 interp_bail_starts;
extern u64 interp_return_redirects;
extern u32 interp_last_backend_outcome;

// The call rules of JAL and JALR (link register link_reg; hand-off only for
// r31) after the link and the delay slot: sp is r29 before the call.
int interp_call(cpu_state* ctx, u32 pc, u32 target, u32 sp, int is_jalr, u32 link_reg,
                u32* next_pc);
// Runs target as compiled game code: 1 when it ran (or the stack-limit bail
// started), 0 when it is not a runnable compiled entry.
int interp_enter_compiled(cpu_state* ctx, u32 target);
// Physical address above 0xFFFF (RAM folded) whose code needs interpretation.
int interp_addr_dirty(u32 target);
// Calls target through the BIOS backend and resumes at return_pc: 0 =
// continue interpreting at *next_pc, 1 = dispatch cpu_state.pc.
int interp_backend_call(cpu_state* ctx, u32 target, u32 return_pc, u32* next_pc);
// 0 = the callee returned normally; 1 = leave this level.
int interp_check_return(cpu_state* ctx, u32 return_pc, u32 sp_at_call);
// Interrupt service at a return address: 0 = nothing diverted (*next_pc = pc).
int interp_irq_check(cpu_state* ctx, u32 pc, u32* next_pc);
// The same at a dispatch point with a site id; leaves cpu_state.pc = pc.
int interp_irq_check_site(cpu_state* ctx, u32 pc, int site);
// Mixed interpreted/compiled stack ownership switch and limit (read once).
int interp_mixed_owner_enabled();
u32 interp_mixed_stack_limit_kb();
// Forgets the cached switches (tests).
void interp_forget_switches();

// ---- timed RAM loads and cycle charges ----
u16 interp_load16_timed(cpu_state* ctx, u32 address, u32 rt, u32 touched_mask);
u32 interp_load32_timed(cpu_state* ctx, u32 address, u32 rt, u32 touched_mask);
void interp_charge(u32 n);
void interp_charge_cycles(u32 n);
void interp_charge_cycles_scaled(u32 n);

// ---- per-frame counter of the call hand-off to 0x8001A954 ----
struct interp_hot_history_entry {
  u32 frame;  // host frame
  u32 count;  // hand-offs in that frame
  u64 cycle;  // cycle counter at the frame change
};
struct interp_hot_counter_record {
  u32 frame;   // current frame, 0xFFFFFFFF = none
  u32 count;   // hand-offs in that frame
  u32 max;     // largest per-frame count
  u64 seq;     // history entries written
  interp_hot_history_entry history[32];
};
constexpr u32 INTERP_HOT_ADDRESS = 0x8001A954u;
extern interp_hot_counter_record interp_hot_counter;

// ---- call/return watch ----
struct callret_watch_entry {
  u64 cyc;      // cycle counter at the call
  u32 f;        // host frame
  u32 pc;       // call site
  u32 tgt;      // target
  u32 sp_b, ra_b, s0_b, s3_b;        // r29, r31, r16, r19 at the call
  u32 path;     // outcome code, 0 until the call returns
  u32 pc_a;     // cpu_state.pc after
  u32 ra_a, sp_a, s0_a, s3_a, v0_a;  // r31, r29, r16, r19, r2 after
  u32 bail;     // the bail flag after
  u32 rfe;      // exception-return unwind armed flag after
  u32 esc;      // exception-delivery state word after
  u32 in_exc;   // cpu_in_exception() after
  u32 dstatic;  // dispatch_static_hits at the call; increase at the return
  u32 dblocks;  // exec_slow_dispatch_count likewise
  u32 dexc;     // exception entries likewise
  u32 last_func;  // exec_last_dispatch_key after
};
constexpr u32 CALLRET_WATCH_ENTRIES = 64;
struct callret_watch_ring_record {
  callret_watch_entry entries[CALLRET_WATCH_ENTRIES];
  u64 seq;  // entries written
  u32 lo;   // window [lo, hi) of call sites; recording only while lo < hi
  u32 hi;
};
extern callret_watch_ring_record callret_watch_ring;
// Arms the window (clears the sequence); lo >= hi disarms.
void callret_watch_arm(u32 lo, u32 hi);
int callret_watch_active();
int callret_watch_on_call(cpu_state* ctx, u32 pc, u32 target);
void callret_watch_on_return(int index, cpu_state* ctx, u32 path);

// Copies exec_dispatch_count into exec_irq_check_stamp, clears the
// dirty-entry poll counter and returns the count.
u64 interp_counters_reset();
// The console reset's part: every record of the interpreter back to its
// start state; the switches stay as read.
void interp_reset();
// For tests: interp_reset with the switches read again.
void interp_test_reset();
// A render pass unwound out of guest code (watchdog, refused device read):
// the delay-slot state of the instruction it left is dropped.
void interp_sandbox_unwound();

// ---- executed-code bitmaps ----
// One bit per guest word of the 8 MiB RAM window (1,024 bits per page), set
// for every word the interpreter ran; the dispatch slow path keeps the same
// shape for the entries it dispatched (dispatch_slow.h).
constexpr u32 EXEC_WORD_BITMAP_WORDS = 0x800000u / 4u / 32u;
extern u32 interp_insn_bitmap[EXEC_WORD_BITMAP_WORDS];
// One bit per 4 KiB page: the page has bits set in interp_insn_bitmap.
extern u32 interp_page_bitmap[64];
// Whether the bitmaps are fed (the overlay capture turns it on while it
// records). Off, neither the interpreter nor the slow path touches them:
// the threaded run reads the switch once per run, the single step once per
// instruction together with its RAM bound.
extern u8 exec_evidence_on;
void exec_evidence_set_enabled(bool on);
// Clears the executed, entry and segment bits and the page bits: of every
// page, or of pages first..last.
void exec_evidence_clear();
void exec_evidence_clear_pages(u32 first, u32 last);
