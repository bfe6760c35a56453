// Cooperative fibers on ucontext (getcontext/makecontext/swapcontext), with
// mmap'ed stacks below which one inaccessible guard page catches overflow.
#include "platform/fiber.h"

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TW_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_FIBER_ASAN 1
#endif
#endif

#ifdef TW_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

struct plat_fiber {
  ucontext_t uc;              // saved registers while suspended
  plat_fiber_entry entry;     // start routine; null for a converted thread
  void* param;                // its argument
  void* map_base;             // mmap'ed block (guard page + stack); null for a thread
  std::size_t map_size;       // bytes of that block
  void* stack_base;           // lowest usable stack byte
  std::size_t stack_size;     // usable stack bytes
  bool is_thread;             // the converted thread's own record
  void* asan_fake_stack;      // sanitizer bookkeeping across a switch
  const void* asan_bottom;    // stack bounds reported to the sanitizer
  std::size_t asan_size;
};

// Per-thread state: the thread's own record, whether it is converted, the
// running fiber, the fiber that switched last, and the last error.
static thread_local plat_fiber t_thread_record{};
static thread_local bool t_converted = false;
static thread_local plat_fiber* t_current = nullptr;
static thread_local plat_fiber* t_switch_from = nullptr;
static thread_local std::uint32_t t_last_error = PLAT_ERROR_NONE;

std::uint32_t plat_fiber_last_error() { return t_last_error; }

plat_fiber* plat_fiber_thread_record() { return &t_thread_record; }

plat_fiber* plat_fiber_current() { return t_converted ? t_current : nullptr; }

plat_fiber* plat_fiber_convert_thread() {
  if (t_converted) {
    t_last_error = PLAT_ERROR_ALREADY_FIBER;
    return nullptr;
  }
  t_thread_record.is_thread = true;
  t_thread_record.entry = nullptr;
  t_converted = true;
  t_current = &t_thread_record;
  t_last_error = PLAT_ERROR_NONE;
  return &t_thread_record;
}

bool plat_fiber_revert_thread() {
  if (!t_converted || t_current != &t_thread_record) {
    t_last_error = PLAT_ERROR_INVALID;
    return false;
  }
  t_converted = false;
  t_current = nullptr;
  return true;
}

// Tells the sanitizer that this stack runs again (after a switch or at a
// fiber's start) and notes the bounds of the stack that was left.
static void after_switch(plat_fiber* self) {
#ifdef TW_FIBER_ASAN
  const void* from_bottom = nullptr;
  std::size_t from_size = 0;
  __sanitizer_finish_switch_fiber(self->asan_fake_stack, &from_bottom, &from_size);
  if (t_switch_from != nullptr && t_switch_from->is_thread) {
    t_switch_from->asan_bottom = from_bottom;
    t_switch_from->asan_size = from_size;
  }
#else
  (void)self;
#endif
}

// First code of every created fiber: the two halves of its record pointer.
static void fiber_trampoline(unsigned hi, unsigned lo) {
  plat_fiber* self = reinterpret_cast<plat_fiber*>((static_cast<std::uintptr_t>(hi) << 32) |
                                                   static_cast<std::uintptr_t>(lo));
  after_switch(self);
  self->entry(self->param);
  std::fprintf(stderr, "fiber entry routine returned; ending the process\n");
  std::fflush(stderr);
  std::_Exit(1);
}

plat_fiber* plat_fiber_create(std::size_t stack_bytes, plat_fiber_entry entry, void* param) {
  if (entry == nullptr) {
    t_last_error = PLAT_ERROR_INVALID;
    return nullptr;
  }
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t size = stack_bytes < PLAT_FIBER_MIN_STACK ? PLAT_FIBER_MIN_STACK : stack_bytes;
  size = (size + page - 1) / page * page;
  plat_fiber* f = static_cast<plat_fiber*>(std::calloc(1, sizeof(plat_fiber)));
  if (f == nullptr) {
    t_last_error = PLAT_ERROR_NO_MEMORY;
    return nullptr;
  }
  void* block = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
  if (block == MAP_FAILED) {
    std::free(f);
    t_last_error = PLAT_ERROR_NO_MEMORY;
    return nullptr;
  }
  mprotect(block, page, PROT_NONE);  // guard page below the stack
  f->map_base = block;
  f->map_size = size + page;
  f->stack_base = static_cast<char*>(block) + page;
  f->stack_size = size;
  f->entry = entry;
  f->param = param;
  f->asan_bottom = f->stack_base;
  f->asan_size = f->stack_size;
  if (getcontext(&f->uc) != 0) {
    munmap(block, f->map_size);
    std::free(f);
    t_last_error = PLAT_ERROR_INVALID;
    return nullptr;
  }
  f->uc.uc_stack.ss_sp = f->stack_base;
  f->uc.uc_stack.ss_size = f->stack_size;
  f->uc.uc_link = nullptr;
  const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(f);
  makecontext(&f->uc, reinterpret_cast<void (*)()>(fiber_trampoline), 2,
              static_cast<unsigned>(p >> 32), static_cast<unsigned>(p & 0xFFFFFFFFu));
  t_last_error = PLAT_ERROR_NONE;
  return f;
}

void plat_fiber_switch(plat_fiber* target) {
  plat_fiber* self = plat_fiber_current();
  if (target == nullptr || self == nullptr || target == self) return;
  t_switch_from = self;
  t_current = target;
#ifdef TW_FIBER_ASAN
  __sanitizer_start_switch_fiber(&self->asan_fake_stack, target->asan_bottom, target->asan_size);
#endif
  swapcontext(&self->uc, &target->uc);
  // Running again: someone switched back to this fiber.
  after_switch(self);
}

void plat_fiber_delete(plat_fiber* fiber) {
  if (fiber == nullptr || fiber->is_thread || fiber == t_current) return;
  munmap(fiber->map_base, fiber->map_size);
  std::free(fiber);
}

void* plat_fiber_stack_base(const plat_fiber* fiber) {
  return fiber ? fiber->stack_base : nullptr;
}

std::size_t plat_fiber_stack_size(const plat_fiber* fiber) {
  return fiber ? fiber->stack_size : 0;
}

std::size_t plat_stack_bytes_in_use() {
  char here = 0;
  const auto pos = reinterpret_cast<std::uintptr_t>(&here);
  std::uintptr_t top = 0;
  const plat_fiber* f = plat_fiber_current();
  if (f != nullptr && plat_fiber_stack_base(f) != nullptr) {
    top = reinterpret_cast<std::uintptr_t>(plat_fiber_stack_base(f)) + plat_fiber_stack_size(f);
  } else {
    // The thread's own stack; the main thread is the only caller, so one
    // cached top serves.
    static std::uintptr_t s_thread_top = 0;
    if (s_thread_top == 0) {
      pthread_attr_t attr;
      void* base = nullptr;
      std::size_t size = 0;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
      }
      s_thread_top = reinterpret_cast<std::uintptr_t>(base) + size;
    }
    top = s_thread_top;
  }
  return top > pos ? top - pos : 0;
}
