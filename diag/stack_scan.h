// A native stack walk that is safe to take from a signal handler.
//
// The unwinder's lookups take locks that the interrupted thread may be
// holding: a JIT compiler (the GL driver's shader compiler among them)
// registers its frames under the unwinder's own mutex, and a handler that
// unwinds on top of that waits for itself forever. So the handler only
// copies its thread's stack, word by word, and the frames are picked out of
// the copy later, on another thread: the interrupted instruction first,
// then every word that points just behind a call instruction inside an
// executable mapping of a loaded module.
#pragma once

#include <cstddef>
#include <cstdint>

// Where a thread's stack lies; noted on that thread, outside any handler.
struct stack_bounds {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};

// What a handler copied: the interrupted instruction and the stack from the
// handler's own frame up to the stack's top (or as much as fits).
struct stack_copy {
  std::uintptr_t pc = 0;
  std::uintptr_t sp = 0;    // the interrupted stack pointer
  std::uintptr_t base = 0;  // stack address of words[0]
  std::size_t count = 0;    // words copied
  std::uintptr_t words[16 * 1024];
};

// The calling thread's stack bounds; false (and empty bounds) when the
// thread library does not say.
bool stack_bounds_of_this_thread(stack_bounds* out);

// Fills `c` from inside a signal handler running on the thread whose bounds
// are `b`; `ucontext` is the handler's third argument (may be null). Plain
// loads and stores only.
void stack_copy_take(stack_copy* c, const stack_bounds& b, const void* ucontext);

// The frames of a copy, innermost first, at most `max`: its pc (when known)
// and then the return addresses found in the copied words from the
// interrupted stack pointer up (the handler's own frame lies below it).
// Not for a signal handler.
int stack_copy_frames(const stack_copy& c, std::uintptr_t* out, int max);
