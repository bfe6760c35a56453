// Cooperative fibers: several host stacks that take turns on one thread.
//
// The guest-thread layer runs every guest thread on a host stack of its own
// and switches between them only at its own call sites, so a plain
// cooperative context switch is all it needs. This layer offers the five
// operations the guest-thread code expects of a fiber API, on ucontext:
//
//   plat_fiber_convert_thread  like ConvertThreadToFiber: the calling thread
//                              becomes a fiber; fails with
//                              PLAT_ERROR_ALREADY_FIBER (0x500) when it
//                              already is one
//   plat_fiber_create          like CreateFiber: a new, suspended fiber with
//                              its own stack of a known base and size
//   plat_fiber_switch          like SwitchToFiber: suspends the caller and
//                              resumes the target where it last stopped (or
//                              starts it at its entry)
//   plat_fiber_delete          like DeleteFiber: frees a fiber that does not
//                              run now (its stack is discarded)
//   plat_fiber_current         like GetCurrentFiber: the running fiber (null
//                              on a thread that was never converted)
//
// plat_fiber_revert_thread (like ConvertFiberToThread) undoes a conversion.
// An entry routine must never return: it ends by switching to another fiber.
// Should it return anyway, the process ends with exit status 1, as a Windows
// fiber that returns ends its thread.
//
// Jump buffers (setjmp/longjmp) belong to the stack that set them up: a
// longjmp is only valid while that same fiber runs.
//
// Builds with AddressSanitizer tell the sanitizer about each stack switch.
// All state is per thread; fibers of one thread must not be switched to
// from another.
#pragma once

#include <cstddef>
#include <cstdint>

// Error code of a conversion of a thread that already is a fiber.
constexpr std::uint32_t PLAT_ERROR_ALREADY_FIBER = 0x500u;
// Error codes of the other failures.
constexpr std::uint32_t PLAT_ERROR_NONE = 0u;
constexpr std::uint32_t PLAT_ERROR_NO_MEMORY = 8u;
constexpr std::uint32_t PLAT_ERROR_INVALID = 87u;

// The smallest stack a fiber gets, whatever the caller asks.
constexpr std::size_t PLAT_FIBER_MIN_STACK = 64u * 1024u;

using plat_fiber_entry = void (*)(void* param);

struct plat_fiber;  // opaque

// The calling thread becomes a fiber; null on failure (see the last error).
plat_fiber* plat_fiber_convert_thread();
// Ends the conversion of the calling thread; false when it is not a fiber or
// a fiber other than the converted thread itself is running.
bool plat_fiber_revert_thread();
// A new fiber with at least stack_bytes of stack (rounded up to whole pages,
// at least PLAT_FIBER_MIN_STACK) that runs entry(param) when first switched
// to; null on failure (see the last error).
plat_fiber* plat_fiber_create(std::size_t stack_bytes, plat_fiber_entry entry, void* param);
// Suspends the running fiber and resumes target. Switching to the running
// fiber does nothing. The calling thread must be a fiber.
void plat_fiber_switch(plat_fiber* target);
// Frees a fiber made by plat_fiber_create that is not running; null is
// ignored. The converted thread's own fiber is released by
// plat_fiber_revert_thread, never here.
void plat_fiber_delete(plat_fiber* fiber);
// The running fiber, or null when the thread is not a fiber.
plat_fiber* plat_fiber_current();
// The error of the last failed call on this thread.
std::uint32_t plat_fiber_last_error();

// The fiber record that plat_fiber_convert_thread hands out for the calling
// thread, whether or not it is converted yet (a stable identity of the
// thread's own stack).
plat_fiber* plat_fiber_thread_record();

// Stack of a created fiber: lowest address and size in bytes (null and 0 for
// a converted thread, whose stack the system owns).
void* plat_fiber_stack_base(const plat_fiber* fiber);
std::size_t plat_fiber_stack_size(const plat_fiber* fiber);

// Bytes of host stack in use at the caller: the top of the running fiber's
// stack (or of the thread's own stack) minus the current position; 0 when
// the position lies above the top.
std::size_t plat_stack_bytes_in_use();
