/*
 * Builds the whole exit trace as JSON text in memory, then hands it to the atomic writer in one
 * piece. The text combines the final registers, the newest function-trace entries and the stack
 * words, which are read through exit_trace_stack_word.
 */
#include "app/exit_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/fn_entry_hook.h"
#include "platform/atomic_file.h"

u32 exit_trace_stack_word(u32 address) {
  if ((address & 3u) != 0) return 0;
  const u32 seg = address >> 29;
  if (seg != 0 && seg != 4 && seg != 5) return 0;  // KUSEG, KSEG0, KSEG1 only
  const u32 phys = address & 0x1FFFFFFFu;
  u32 v = 0;
  if (phys < 0x00800000u) {
    // Main RAM and its mirrors up to 8 MiB.
    std::memcpy(&v, bus_ram_base() + (phys & bus_ram_mask), 4);
    return v;
  }
  // The scratchpad answers through KUSEG and KSEG0 but not KSEG1: 0x1F800010 and 0x9F800010 read
  // the same word, while 0xBF800010 reads 0.
  if (seg != 5 && (phys & 0xFFFFFC00u) == 0x1F800000u) {
    std::memcpy(&v, bus_scratchpad_base() + (phys & 0x3FFu), 4);
    return v;
  }
  return 0;
}

static void append(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void append(std::string* out, const char* fmt, ...) {
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  // vsnprintf returns the untruncated length, so a longer line is cut to the 255 characters the
  // buffer really holds.
  if (n > 0) out->append(line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
}

std::string exit_trace_text(const cpu_state* ctx) {
  std::string t;
  const unsigned long long seq = fntrace_seq;
  append(&t,
         "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
         "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
         ctx->pc, ctx->gpr[31], ctx->gpr[29], seq);
  const u64 n = seq < 128 ? seq : 128;
  for (u64 i = 0; i < n; ++i) {
    // With seq at 200 the tail runs from 72 to 199, oldest first. A null entry is written as
    // zeros, so the number of rows stays n.
    const u64 s = seq - n + i;
    const fntrace_entry* e = fntrace_entry_at(s);
    fntrace_entry z{};
    if (e == nullptr) e = &z;
    append(&t,
           "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
           "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
           static_cast<unsigned long long>(s), e->frame, e->target, e->ra, e->sp, e->a0, e->a1,
           i + 1 < n ? "," : "");
  }
  t += "  ],\n  \"stack\": [\n";
  // Aligned down, because exit_trace_stack_word answers 0 for an unaligned address and the whole
  // dump would read as zeros.
  const u32 sp = ctx->gpr[29] & ~3u;
  for (i32 off = -64; off <= 92; off += 4) {
    const u32 a = sp + static_cast<u32>(off);
    append(&t, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", a, exit_trace_stack_word(a),
           off < 92 ? "," : "");
  }
  t += "  ]\n}\n";
  return t;
}

bool exit_trace_write(const cpu_state* ctx, const std::string& path) {
  const std::string text = exit_trace_text(ctx);
  std::string error;
  return atomic_write_file(path, text.data(), text.size(), false, &error);
}
