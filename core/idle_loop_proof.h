// Proof of a counting wait loop's end, for the idle-loop skip.
//
// A wait loop that counts a register up by one (a timeout counter beside
// the word it waits on) can be skipped ahead only as far as the counter
// cannot have reached a value the loop tests it against. The proof traces
// one iteration of the loop from its head with the current registers and
// the current memory, as the processor would run it: the path must come
// back to the head within a bounded number of instructions using only
// arithmetic, loads from RAM, the scratchpad or the BIOS ROM, and local
// branches and jumps; the counter register may be read only by its own
// step (an addiu of the counter by one) and by equality branches
// (beq/bne) against a value that does not depend on it. The values it is
// compared against are the loop's ends.
//
// Main thread only; reads guest memory directly and changes nothing.
#pragma once

#include "core/types.h"

struct cpu_state;

constexpr u32 IDLE_PROOF_MAX_INSTRUCTIONS = 64;  // one iteration's path at most
constexpr u32 IDLE_PROOF_MAX_ENDS = 4;           // equality tests of the counter

// Why a loop was not proven; IDLE_PROOF_OK when it was.
enum idle_proof_result : u8 {
  IDLE_PROOF_OK = 0,
  IDLE_PROOF_CODE_UNREADABLE,     // an instruction outside RAM and ROM
  IDLE_PROOF_INSTRUCTION,         // an instruction the proof does not model
  IDLE_PROOF_LOAD_ADDRESS,        // a load outside RAM, scratchpad and ROM, or unaligned
  IDLE_PROOF_LOAD_DELAY,          // an instruction reads the register its predecessor loads
  IDLE_PROOF_TOO_LONG,            // no return to the head within the bound
  IDLE_PROOF_COUNTER_USE,         // the counter read or written other than by its step and tests
  IDLE_PROOF_COUNTER_STEP,        // not exactly one step of +1 per iteration
  IDLE_PROOF_NO_END,              // the counter is never tested
  IDLE_PROOF_RESULT_COUNT
};

struct idle_proof {
  idle_proof_result result;
  u32 end_count;                   // equality tests found
  u32 ends[IDLE_PROOF_MAX_ENDS];   // the values the counter is compared against
  u32 instructions;                // instructions on the traced path
};

// Traces one iteration from head with ctx's registers; counter is the
// register counting up (1..31).
idle_proof idle_proof_counting_loop(const cpu_state* ctx, u32 head, u32 counter);
// Iterations that may be skipped from counter value c so that no skipped
// iteration compares the counter with an end: min(wanted, d - 1) over the
// ends' distances d = end - c (32-bit), 0 when an end equals c.
u64 idle_proof_iterations_allowed(const idle_proof& p, u32 c, u64 wanted);
// Short text of a result, for reports.
const char* idle_proof_result_name(idle_proof_result r);
