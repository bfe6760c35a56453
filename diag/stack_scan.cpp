// Signal-safe stack copies and the walk over them (see diag/stack_scan.h).
#include "diag/stack_scan.h"

#include <link.h>
#include <pthread.h>
#include <ucontext.h>

namespace {

// An executable range of a loaded module.
struct code_range {
  std::uintptr_t begin, end;
};
constexpr int k_ranges_max = 1024;

struct range_list {
  code_range r[k_ranges_max];
  int n = 0;
};

int collect_ranges(dl_phdr_info* info, std::size_t, void* data) {
  auto* list = static_cast<range_list*>(data);
  for (int i = 0; i < info->dlpi_phnum && list->n < k_ranges_max; ++i) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type != PT_LOAD || (p.p_flags & PF_X) == 0 || p.p_memsz == 0) continue;
    const std::uintptr_t begin = info->dlpi_addr + p.p_vaddr;
    list->r[list->n++] = code_range{begin, begin + p.p_memsz};
  }
  return 0;
}

const code_range* range_of(const range_list& list, std::uintptr_t a) {
  for (int i = 0; i < list.n; ++i)
    if (a >= list.r[i].begin && a < list.r[i].end) return &list.r[i];
  return nullptr;
}

// True when the bytes just before `a` (inside `r`) end in one of the x86-64
// call forms: E8 rel32, or FF /2 with any register or memory operand.
bool follows_call(const code_range& r, std::uintptr_t a) {
  if (a - r.begin < 7) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  if (p[-5] == 0xE8) return true;
  // FF /2: the instruction's length follows from mod, rm and a SIB byte.
  for (int len = 2; len <= 7; ++len) {
    if (p[-len] != 0xFF) continue;
    const unsigned char modrm = p[-len + 1];
    if (((modrm >> 3) & 7) != 2) continue;
    const int mod = modrm >> 6, rm = modrm & 7;
    int want = 2;  // register, or memory through a register
    if (mod == 0 && rm == 4) want = (p[-len + 2] & 7) == 5 ? 7 : 3;  // SIB, with disp32 when it has no base
    else if (mod == 0 && rm == 5) want = 6;                          // rip-relative
    else if (mod == 1) want = rm == 4 ? 4 : 3;
    else if (mod == 2) want = rm == 4 ? 7 : 6;
    if (want == len) return true;
  }
  return false;
}

}  // namespace

bool stack_bounds_of_this_thread(stack_bounds* out) {
  *out = stack_bounds{};
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  std::size_t size = 0;
  const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr && size != 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  out->low = reinterpret_cast<std::uintptr_t>(addr);
  out->high = out->low + size;
  return true;
}

// The copy reads the stack's live words as they are: around other frames'
// locals that is below what AddressSanitizer calls addressable, and a
// library memcpy would be checked, so the loop is plain loads and is not
// instrumented.
__attribute__((no_sanitize("address"), noinline)) void stack_copy_take(stack_copy* c, const stack_bounds& b,
                                                                         const void* ucontext) {
  c->pc = 0;
  c->sp = 0;
  c->count = 0;
  c->base = 0;
#if defined(__x86_64__)
  if (ucontext != nullptr) {
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    c->pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    c->sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
  }
#else
  (void)ucontext;
#endif
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) & ~std::uintptr_t{7};
  if (b.high <= b.low || here < b.low || here >= b.high) return;
  std::size_t n = (b.high - here) / sizeof(std::uintptr_t);
  const std::size_t cap = sizeof c->words / sizeof c->words[0];
  if (n > cap) n = cap;
  const volatile std::uintptr_t* src = reinterpret_cast<const volatile std::uintptr_t*>(here);
  for (std::size_t i = 0; i < n; ++i) c->words[i] = src[i];
  c->base = here;
  c->count = n;
}

int stack_copy_frames(const stack_copy& c, std::uintptr_t* out, int max) {
  if (max <= 0) return 0;
  range_list list;
  dl_iterate_phdr(collect_ranges, &list);
  int n = 0;
  if (c.pc != 0) out[n++] = c.pc;
  std::size_t first = 0;
  if (c.sp >= c.base && c.sp < c.base + c.count * sizeof(std::uintptr_t))
    first = (c.sp - c.base) / sizeof(std::uintptr_t);
  for (std::size_t i = first; i < c.count && n < max; ++i) {
    const std::uintptr_t w = c.words[i];
    if (w == 0 || w == c.pc) continue;
    const code_range* r = range_of(list, w);
    if (r != nullptr && follows_call(*r, w)) out[n++] = w;
  }
  return n;
}
