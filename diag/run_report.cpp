// The run report (see diag/run_report.h).
#include "diag/run_report.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "diag/raw_file.h"
#include "diag/capture.h"

static constexpr std::size_t k_buffer_size = 8u * 1024u * 1024u;
static char s_buffer[k_buffer_size];
static std::size_t s_pos = 0;
// Where the appends go: the report buffer, or a caller's buffer while a
// CPU snapshot is composed.
static char* s_out = s_buffer;
static std::size_t s_out_cap = k_buffer_size;
static std::size_t* s_out_pos = &s_pos;
static std::atomic<int> s_writer{0};

static run_report_sources s_sources{};
static std::atomic<const char*> s_exit_origin{"unknown"};
static std::atomic<const char*> s_fatal_reason{nullptr};

// Executable ranges of the loaded modules, found once before any fault so
// the scans need no library call to test a value.
struct module_range {
  uintptr_t lo, hi;    // executable segment [lo, hi)
  uintptr_t base;      // the module's load base (lowest segment)
  char name[200];      // file name as loaded ("" is the program)
};
static module_range s_modules[64];
static int s_module_count = 0;
static std::atomic<int> s_modules_mapped{0};

static bool library_stack(uintptr_t* lo, uintptr_t* hi);
static uintptr_t s_main_stack_lo, s_main_stack_hi;

static int note_module(struct dl_phdr_info* info, size_t, void*) {
  uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
      lowest = info->dlpi_phdr[i].p_vaddr;
  for (int i = 0; i < info->dlpi_phnum && s_module_count < 64; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    module_range& m = s_modules[s_module_count++];
    m.lo = info->dlpi_addr + ph.p_vaddr;
    m.hi = m.lo + ph.p_memsz;
    m.base = info->dlpi_addr + (lowest == UINTPTR_MAX ? 0 : lowest);
    std::snprintf(m.name, sizeof m.name, "%s", info->dlpi_name ? info->dlpi_name : "");
  }
  return 0;
}

void run_report_map_modules() {
  int expected = 0;
  if (!s_modules_mapped.compare_exchange_strong(expected, 1)) return;
  dl_iterate_phdr(note_module, nullptr);
  if (syscall(SYS_gettid) == getpid()) library_stack(&s_main_stack_lo, &s_main_stack_hi);
  s_modules_mapped.store(2, std::memory_order_release);
}

static const module_range* module_of(uintptr_t x) {
  if (s_modules_mapped.load(std::memory_order_acquire) != 2) return nullptr;
  for (int i = 0; i < s_module_count; ++i)
    if (x >= s_modules[i].lo && x < s_modules[i].hi) return &s_modules[i];
  return nullptr;
}

void run_report_set_sources_port(const run_report_sources* sources) {
  s_sources = sources != nullptr ? *sources : run_report_sources{};
}

const char* run_report_exit_origin() {
  if (s_sources.exit_origin != nullptr) {
    const char* o = s_sources.exit_origin();
    return o != nullptr ? o : "unknown";
  }
  return s_exit_origin.load();
}

void run_report_set_exit_origin(const char* origin) {
  if (origin == nullptr) return;
  if (s_sources.set_exit_origin != nullptr) s_sources.set_exit_origin(origin);
  else s_exit_origin.store(origin);
}

const char* run_report_fatal_reason() { return s_fatal_reason.load(); }

bool run_report_claim_fatal(const char* reason) {
  const char* expected = nullptr;
  return s_fatal_reason.compare_exchange_strong(expected, reason);
}

void run_report_append(const char* format, ...) {
  std::size_t& pos = *s_out_pos;
  if (pos >= s_out_cap) return;
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(s_out + pos, s_out_cap - pos, format, ap);
  va_end(ap);
  if (n >= 0 && static_cast<std::size_t>(n) < s_out_cap - pos) pos += static_cast<std::size_t>(n);
  else s_out[pos] = '\0';
}

// `src` as a JSON string body: quotes and backslashes escaped; control
// bytes dropped (`drop_below` 0x20) or, for the autocompile text, every
// byte below 0x21 made a space; at most `cap` characters.
static void escape_into(char* out, std::size_t cap, const char* src, bool spaces) {
  std::size_t n = 0;
  for (; src != nullptr && *src != '\0' && n < cap; ++src) {
    const unsigned char c = static_cast<unsigned char>(*src);
    if (spaces && c < 0x21) {
      out[n++] = ' ';
    } else if (!spaces && c < 0x20) {
      continue;
    } else if (c == '"' || c == '\\') {
      if (n + 2 > cap) break;
      out[n++] = '\\';
      out[n++] = static_cast<char>(c);
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = '\0';
}

// The bytes that exist of [address, address + length) in the scratchpad or
// RAM (the window is cut where its memory ends); 0 and null when none.
static int peek_window(u32 address, int length, const u8** bytes) {
  const u32 phys = address & 0x1FFFFFFFu;
  *bytes = nullptr;
  int len = 0;
  if (phys >= 0x1F800000u && phys < 0x1F800400u) {
    const u8* sp = s_sources.scratchpad != nullptr ? s_sources.scratchpad() : nullptr;
    if (sp != nullptr) {
      const u32 off = phys - 0x1F800000u;
      *bytes = sp + off;
      len = length < static_cast<int>(0x400u - off) ? length : static_cast<int>(0x400u - off);
    }
  } else if (phys < 0x800000u) {
    const u8* ram = s_sources.ram != nullptr ? s_sources.ram() : nullptr;
    if (ram != nullptr) {
      const u32 mask = s_sources.ram_mask != nullptr ? s_sources.ram_mask() : 0x1FFFFFu;
      const u32 size = s_sources.ram_active_size != nullptr ? s_sources.ram_active_size() : 0x200000u;
      const u32 off = phys & mask;
      if (off < size) {
        *bytes = ram + off;
        len = length < static_cast<int>(size - off) ? length : static_cast<int>(size - off);
      }
    }
  }
  return len < 0 ? 0 : len;
}

static void append_peek_bytes(const char* name, u32 address, const u8* bytes, int len, bool comma) {
  run_report_append("%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", comma ? "," : "", name, address, len);
  static const char k_hex[] = "0123456789abcdef";
  std::size_t& pos = *s_out_pos;
  for (int i = 0; i < len && pos + 3 < s_out_cap; ++i) {
    s_out[pos++] = k_hex[bytes[i] >> 4];
    s_out[pos++] = k_hex[bytes[i] & 15];
  }
  if (pos < s_out_cap) s_out[pos] = '\0';
  run_report_append("\"}");
}

void run_report_ram_peek(const char* name, u32 address, int length, bool comma) {
  const u8* bytes = nullptr;
  const int len = peek_window(address, length, &bytes);
  append_peek_bytes(name, address, bytes, len, comma);
}

// One guest word for the JAL test: scratchpad inside its window, else RAM.
static bool read_guest_word(u32 address, u32* out) {
  const u32 phys = address & 0x1FFFFFFFu;
  const u8* p = nullptr;
  if (phys >= 0x1F800000u && phys + 4 <= 0x1F800400u) {
    const u8* sp = s_sources.scratchpad != nullptr ? s_sources.scratchpad() : nullptr;
    if (sp != nullptr) p = sp + (phys - 0x1F800000u);
  } else if (phys < 0x800000u) {
    const u8* ram = s_sources.ram != nullptr ? s_sources.ram() : nullptr;
    const u32 mask = s_sources.ram_mask != nullptr ? s_sources.ram_mask() : 0x1FFFFFu;
    const u32 size = s_sources.ram_active_size != nullptr ? s_sources.ram_active_size() : 0x200000u;
    const u32 off = phys & mask;
    if (ram != nullptr && off + 4 <= size) p = ram + off;
  }
  if (p == nullptr) return false;
  std::memcpy(out, p, 4);
  return true;
}

// The main thread's stack, found at install time; other threads ask the
// library, which allocates, so not from a signal handler.
static std::atomic<int> s_signal_context{0};

void run_report_note_signal() { s_signal_context.store(1); }

// The stack bounds of the calling thread: [lo, hi).
static bool thread_stack(uintptr_t* lo, uintptr_t* hi) {
  if (syscall(SYS_gettid) == getpid() && s_main_stack_hi != 0) {
    *lo = s_main_stack_lo;
    *hi = s_main_stack_hi;
    return true;
  }
  if (s_signal_context.load() != 0) return false;
  return library_stack(lo, hi);
}

static bool library_stack(uintptr_t* lo, uintptr_t* hi) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  size_t size = 0;
  const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  *lo = reinterpret_cast<uintptr_t>(addr);
  *hi = *lo + size;
  return true;
}

static const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The current time as "%Y-%m-%dT%H:%M:%SZ", computed here: the C library's
// conversion may read the time zone and allocate, which a signal handler
// must not.
static void utc_stamp(char* out, std::size_t size) {
  const long long t = static_cast<long long>(std::time(nullptr));
  if (t < 0) return;
  long long days = t / 86400;
  const long long secs = t % 86400;
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  days += 719468;
  const long long era = days / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::snprintf(out, size, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(year % 10000),
                static_cast<int>(month % 100), static_cast<int>(day % 100), static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
}

static void append_header(const char* reason) {
  char escaped_reason[400];
  escape_into(escaped_reason, 383, reason, false);
  const char* auto_text = s_sources.autocompile_degraded_reason != nullptr ? s_sources.autocompile_degraded_reason() : nullptr;
  char escaped_auto[660];
  escape_into(escaped_auto, 639, auto_text, true);
  char stamp[32] = "";
  utc_stamp(stamp, sizeof stamp);
  run_report_append("{\n");
  run_report_append("  \"reason\": \"%s\",\n", escaped_reason[0] != '\0' ? escaped_reason : "(unknown)");
  run_report_append("  \"exit_origin\": \"%s\",\n", run_report_exit_origin());
  run_report_append("  \"autocompile_degraded\": %d,\n", auto_text != nullptr ? 1 : 0);
  run_report_append("  \"autocompile_degraded_reason\": \"%s\",\n", escaped_auto);
  run_report_append("  \"build\": \"unknown (%s %s)\",\n", __DATE__, __TIME__);
  run_report_append("  \"timestamp\": \"%s\",\n", stamp);
  run_report_append("  \"frame\": %llu,\n",
                    static_cast<unsigned long long>(s_sources.frame != nullptr ? s_sources.frame() : 0));
  run_report_append("  \"dispatch_depth\": %d,\n", s_sources.dispatch_depth != nullptr ? s_sources.dispatch_depth() : 0);
  run_report_append("  \"last_func_addr\": \"0x%08X\",\n",
                    s_sources.last_func_addr != nullptr ? s_sources.last_func_addr() : 0u);
  run_report_append("  \"last_store_pc\": \"0x%08X\",\n",
                    s_sources.last_store_pc != nullptr ? s_sources.last_store_pc() : 0u);
  run_report_interp in{};
  const bool have = s_sources.interp_unsupported != nullptr && s_sources.interp_unsupported(&in) != 0;
  if (!have) in = run_report_interp{};
  run_report_append("  \"interp_unsupported\": {\n");
  run_report_append("    \"midblock_count\": %llu,\n", static_cast<unsigned long long>(in.midblock_count));
  run_report_append("    \"pc\": \"0x%08X\",\n", in.pc);
  run_report_append("    \"insn\": \"0x%08X\",\n", in.insn);
  // The refusal text is the interpreter's own fixed wording; it is still
  // escaped, so that no text can break the report.
  char escaped_interp[200];
  escape_into(escaped_interp, 180, in.reason != nullptr ? in.reason : "(none)", false);
  run_report_append("    \"reason\": \"%s\",\n", escaped_interp);
  run_report_append("    \"block_entry\": \"0x%08X\",\n", in.block_entry);
  run_report_append("    \"entry_ra\": \"0x%08X\",\n", in.entry_ra);
  run_report_append("    \"entry_sp\": \"0x%08X\",\n", in.entry_sp);
  run_report_append("    \"insns_into_block\": %u\n", in.insns_into_block);
  run_report_append("  },\n");
}

// It reads the host stack word by word, redzones included, on purpose.
__attribute__((no_sanitize_address)) static void append_fault(const run_report_fault* fault) {
  const siginfo_t* si = fault->info;
  uintptr_t rip = 0, rsp = 0, rax = 0, rcx = 0, rdx = 0, r8 = 0, r9 = 0, err = 0;
#if defined(__x86_64__)
  if (fault->context != nullptr) {
    const mcontext_t& m = static_cast<const ucontext_t*>(fault->context)->uc_mcontext;
    rip = static_cast<uintptr_t>(m.gregs[REG_RIP]);
    rsp = static_cast<uintptr_t>(m.gregs[REG_RSP]);
    rax = static_cast<uintptr_t>(m.gregs[REG_RAX]);
    rcx = static_cast<uintptr_t>(m.gregs[REG_RCX]);
    rdx = static_cast<uintptr_t>(m.gregs[REG_RDX]);
    r8 = static_cast<uintptr_t>(m.gregs[REG_R8]);
    r9 = static_cast<uintptr_t>(m.gregs[REG_R9]);
    err = static_cast<uintptr_t>(m.gregs[REG_ERR]);
  }
#endif
  const bool segv = si != nullptr && (si->si_signo == SIGSEGV || si->si_signo == SIGBUS);
  // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
  const char* access = !segv ? "?" : (err & 16) ? "execute" : (err & 2) ? "write" : "read";
  void* fault_addr = segv ? si->si_addr : nullptr;
  const uintptr_t address = rip != 0 ? rip : reinterpret_cast<uintptr_t>(si != nullptr ? si->si_addr : nullptr);
  uintptr_t stack_lo = 0, stack_hi = 0;
  thread_stack(&stack_lo, &stack_hi);
  const module_range* mod = module_of(address);
  Dl_info dl{};
  const char* mod_name = "?";
  uintptr_t mod_base = 0;
  if (mod != nullptr) {
    mod_base = mod->base;
    mod_name = mod->name[0] != '\0' ? mod->name : "(program)";
    if (mod->name[0] == '\0' && dladdr(reinterpret_cast<void*>(address), &dl) != 0 && dl.dli_fname != nullptr)
      mod_name = dl.dli_fname;
  }
  char escaped_mod[530];
  escape_into(escaped_mod, 519, mod_name, false);
  run_report_append("  \"seh\": {\n");
  // The signal stands for the exception code: signal number and si_code.
  run_report_append("    \"code\": \"0x%08lX\",\n",
                    si != nullptr ? (static_cast<unsigned long>(si->si_signo) << 16) |
                                        (static_cast<unsigned long>(si->si_code) & 0xFFFFu)
                                  : 0ul);
  run_report_append("    \"address\": \"%p\",\n", reinterpret_cast<void*>(address));
  run_report_append("    \"access\": \"%s\",\n", access);
  run_report_append("    \"fault_addr\": \"0x%llX\",\n",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(fault_addr)));
  run_report_append("    \"rip\": \"0x%llX\",\n", static_cast<unsigned long long>(rip));
  run_report_append("    \"rsp\": \"0x%llX\",\n", static_cast<unsigned long long>(rsp));
  run_report_append("    \"stack_base\": \"0x%llX\",\n", static_cast<unsigned long long>(stack_hi));
  run_report_append("    \"stack_limit\": \"0x%llX\",\n", static_cast<unsigned long long>(stack_lo));
  run_report_append("    \"thread_id\": %lu,\n", static_cast<unsigned long>(syscall(SYS_gettid)));
  run_report_append("    \"registers\": {\"rax\": \"0x%llX\", \"rcx\": \"0x%llX\", \"rdx\": \"0x%llX\", \"r8\": \"0x%llX\", \"r9\": \"0x%llX\"},\n",
                    static_cast<unsigned long long>(rax), static_cast<unsigned long long>(rcx),
                    static_cast<unsigned long long>(rdx), static_cast<unsigned long long>(r8),
                    static_cast<unsigned long long>(r9));
  run_report_append("    \"module\": \"%s\",\n", escaped_mod);
  run_report_append("    \"module_base\": \"%p\",\n", reinterpret_cast<void*>(mod_base));
  run_report_append("    \"module_offset\": \"0x%llX\",\n", static_cast<unsigned long long>(address - mod_base));
  run_report_append("    \"stack_scan\": [");
  int found = 0;
  if (rsp != 0 && rsp >= stack_lo && rsp < stack_hi) {
    const uintptr_t* slot = reinterpret_cast<const uintptr_t*>(rsp & ~uintptr_t(7));
    for (int i = 0; i < 511 && found < 24; ++i, ++slot) {
      if (reinterpret_cast<uintptr_t>(slot + 1) > stack_hi) break;
      const uintptr_t v = *slot;
      if (v < 0x10000) continue;
      const module_range* m = module_of(v);
      if (m == nullptr) continue;
      char name[210];
      escape_into(name, 200, m->name[0] != '\0' ? base_name(m->name) : "(program)", false);
      run_report_append("%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", found ? "," : "", name,
                        static_cast<unsigned long long>(v - m->base));
      ++found;
    }
  }
  run_report_append("%s]\n  },\n", found ? "\n    " : "");
}

// The peeks around the return address and s0, the J/JAL target before the
// return address, and the overlay window.
static void append_guest_peeks(const run_report_cpu& c) {
  const u32 ra = c.gpr[31] & ~3u;
  const u32 s0 = c.gpr[16] & ~3u;
  run_report_ram_peek("ra", ra >= 32 ? ra - 32 : ra, 64, false);
  run_report_ram_peek("s0", s0 >= 16 ? s0 - 16 : s0, 48, true);
  u32 word = 0;
  if (ra >= 8 && read_guest_word(ra - 8, &word) && (word >> 24) >= 8 && (word >> 24) <= 15)
    run_report_ram_peek("jal_target", ((ra - 8) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2), 64, true);
  else
    run_report_append(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
  run_report_ram_peek("overlay_80165000", 0x80165000u, 64, true);
}

static void append_cpu_and_peeks() {
  run_report_cpu c{};
  const bool have = s_sources.cpu != nullptr && s_sources.cpu(&c) != 0;
  if (have) {
    run_report_append("  \"cpu\": {\"pc\": \"0x%08X\", \"hi\": \"0x%08X\", \"lo\": \"0x%08X\", \"sr\": \"0x%08X\", "
                      "\"cause\": \"0x%08X\", \"epc\": \"0x%08X\", \"iec\": %u, \"im2\": %u, \"gpr\": [",
                      c.pc, c.hi, c.lo, c.sr, c.cause, c.epc, c.sr & 1u, (c.sr >> 10) & 1u);
    for (int i = 0; i < 32; ++i) run_report_append("%s\"0x%08X\"", i ? "," : "", c.gpr[i]);
    run_report_append("]},\n");
  } else {
    c = run_report_cpu{};
    run_report_append("  \"cpu\": null,\n");
  }
  run_report_append("  \"ram_peeks\": {");
  append_guest_peeks(c);
  run_report_ram_peek("scratchpad", 0x1F800000u, 1024, true);
  run_report_append("},\n");
}

static void append_overlay_loader() {
  run_report_overlay o{};
  if (s_sources.overlay_loader != nullptr) s_sources.overlay_loader(&o);
  run_report_append("  \"overlay_loader\": {\n");
  run_report_append("    \"inprogress\": \"0x%08X\",\n", o.inprogress);
  run_report_append("    \"load_freeze\": %d,\n", o.load_freeze);
  run_report_append("    \"resimulating\": %d,\n", o.resimulating);
  run_report_append("    \"loads_allowed\": %d,\n", o.inprogress == 0 && o.load_freeze == 0 ? 1 : 0);
  run_report_append("    \"active\": %d,\n", o.active);
  run_report_append("    \"valid_count\": %d,\n", o.valid_count);
  run_report_append("    \"registered\": %d,\n", o.registered);
  run_report_append("    \"regions_checked\": %d,\n", o.regions_checked);
  run_report_append("    \"last_crc\": \"0x%08X\",\n", o.last_crc);
  run_report_append("    \"last_file_found\": %d,\n", o.last_file_found);
  run_report_append("    \"loads\": %u,\n", o.loads);
  run_report_append("    \"invalidations\": %u,\n", o.invalidations);
  run_report_append("    \"revalidations\": %u,\n", o.revalidations);
  run_report_append("    \"stale_blocked\": %llu,\n", static_cast<unsigned long long>(o.stale_blocked));
  run_report_append("    \"disp_native\": %llu,\n", static_cast<unsigned long long>(o.disp_native));
  run_report_append("    \"disp_interp\": %llu\n", static_cast<unsigned long long>(o.disp_interp));
  run_report_append("  },\n");
  // Nothing records into the recent-function ring or the recursion function.
  run_report_append("  \"recursion_func\": \"0x%08X\",\n", 0u);
  run_report_append("  \"recent_fn\": {\"total\": %u, \"count\": %d, \"addrs\": []},\n", 0u, 0);
}

// Candidate return addresses on the host stack (`native_stack`).
// It reads the host stack word by word, redzones included, on purpose.
__attribute__((no_sanitize_address)) static void append_native_stack(uintptr_t start) {
  const module_range* prog = nullptr;
  for (int i = 0; s_modules_mapped.load(std::memory_order_acquire) == 2 && i < s_module_count; ++i)
    if (s_modules[i].name[0] == '\0') {
      prog = &s_modules[i];
      break;
    }
  uintptr_t stack_lo = 0, stack_hi = 0;
  const bool have_stack = thread_stack(&stack_lo, &stack_hi);
  const uintptr_t base = prog != nullptr ? prog->base : 0;
  run_report_append("  \"native_stack\": {\n");
  run_report_append("    \"module_base\": \"0x%llX\",\n", static_cast<unsigned long long>(base));
  run_report_append("    \"text_lo_rva\": \"0x%llX\",\n", static_cast<unsigned long long>(prog ? prog->lo - base : 0));
  run_report_append("    \"text_hi_rva\": \"0x%llX\",\n", static_cast<unsigned long long>(prog ? prog->hi - base : 0));
  run_report_append("    \"frames\": [");
  u32 hist_rva[24];
  u32 hist_n[24];
  int hist_count = 0, total = 0, runs = 0;
  u32 run_rva = 0;
  int run_n = 0;
  if (prog != nullptr && have_stack && start >= stack_lo && start < stack_hi) {
    const uintptr_t* slot = reinterpret_cast<const uintptr_t*>(start & ~uintptr_t(7));
    for (; reinterpret_cast<uintptr_t>(slot + 1) <= stack_hi && total < 300000; ++slot) {
      const uintptr_t x = *slot;
      if (x < prog->lo + 7 || x >= prog->hi) continue;
      const u8* b = reinterpret_cast<const u8*>(x);
      const bool call = b[-5] == 0xE8 || (b[-3] == 0xFF && ((b[-2] & 0xF8) == 0x10 || (b[-2] & 0xF8) == 0xD0)) ||
                        (b[-5] == 0x15 && b[-6] == 0xFF) || ((b[-3] & 0xF8) == 0x50 && b[-4] == 0xFF);
      if (!call) continue;
      ++total;
      const u32 rva = static_cast<u32>(x - base);
      int h = 0;
      while (h < hist_count && hist_rva[h] != rva) ++h;
      if (h < hist_count) ++hist_n[h];
      else if (hist_count < 24) { hist_rva[hist_count] = rva; hist_n[hist_count++] = 1; }
      if (run_n > 0 && rva == run_rva) {
        ++run_n;
        continue;
      }
      if (run_n > 0 && runs < 256) run_report_append("%s{\"rva\":\"0x%X\",\"n\":%d}", runs++ ? "," : "", run_rva, run_n);
      run_rva = rva;
      run_n = 1;
    }
    if (run_n > 0 && runs < 256) run_report_append("%s{\"rva\":\"0x%X\",\"n\":%d}", runs++ ? "," : "", run_rva, run_n);
  }
  run_report_append("],\n");
  run_report_append("    \"total_frames\": %d,\n", total);
  run_report_append("    \"runs_emitted\": %d,\n", runs);
  run_report_append("    \"histogram\": [");
  for (int h = 0; h < hist_count; ++h)
    run_report_append("%s{\"rva\":\"0x%X\",\"n\":%u}", h ? "," : "", hist_rva[h], hist_n[h]);
  run_report_append("]\n  },\n");
}

static void append_tails() {
  const unsigned long long tail_total = dbg_dispatch_tail_total();
  run_report_append("  \"dispatch_tail\": {\"total\": %llu, \"count\": %d, \"addrs\": []},\n", tail_total, 0);
  const u64 misses = s_sources.miss_total != nullptr ? s_sources.miss_total() : dbg_dispatch_miss_total();
  const u64 count = misses < 50 ? misses : 50;
  run_report_append("  \"unknown_dispatch_tail\": {\"total\": %llu, \"count\": %d, \"entries\": [",
                    static_cast<unsigned long long>(misses), static_cast<int>(count));
  bool first = true;
  for (u64 seq = misses - count; seq < misses; ++seq) {
    run_report_miss m{};
    if (s_sources.miss_at != nullptr) {
      if (s_sources.miss_at(seq, &m) == 0) continue;
    } else {
      dispatch_miss_record r{};
      dbg_dispatch_miss_read(seq, &r);
      m.seq = r.seq;
      m.addr = r.guest;
      m.phys = r.phys;
      m.ra = r.ra;
      m.a0 = r.a0;
      m.a1 = r.a1;
      m.frame = r.frame;
    }
    run_report_append("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                      "\"a1\":\"0x%08X\",\"frame\":%u}",
                      first ? "" : ",", static_cast<unsigned long long>(m.seq), m.addr, m.phys, m.ra, m.a0, m.a1, m.frame);
    first = false;
  }
  run_report_append("]},\n");
  const u64 seg_total = s_sources.segmiss_total != nullptr ? s_sources.segmiss_total() : 0;
  const u32 seg_unique = s_sources.segmiss_unique != nullptr ? s_sources.segmiss_unique() : 0;
  run_report_append("  \"segment_misses\": {\"total\": %llu, \"unique\": %u, \"top\": [",
                    static_cast<unsigned long long>(seg_total), seg_unique);
  run_report_segmiss_site sites[50];
  const u32 n = s_sources.segmiss_top != nullptr ? s_sources.segmiss_top(sites, 50) : 0;
  for (u32 i = 0; i < n && i < 50; ++i)
    run_report_append("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "",
                      sites[i].pc, sites[i].home, static_cast<unsigned long long>(sites[i].count),
                      sites[i].kind != nullptr ? sites[i].kind : "game");
  run_report_append("]},\n");
  // Nothing records dirty blocks.
  run_report_append("  \"dirty_block_tail\": {\"total\": %llu, \"count\": %d, \"entries\": []}\n", 0ull, 0);
}

// Replaces the report file with `length` bytes of the buffer, through a
// temporary named after the process.
static bool replace_file(std::size_t length) {
  char temp[96];
  std::snprintf(temp, sizeof temp, "psx_last_run_report.json.tmp.%ld", static_cast<long>(getpid()));
  return raw_file_replace("psx_last_run_report.json", temp, s_buffer, length, false);
}

// Takes the composing buffer, waiting at most half a second for another
// writer.
static bool claim_writer() {
  int free_state = 0;
  for (int tries = 0; !s_writer.compare_exchange_strong(free_state, 1); ++tries) {
    free_state = 0;
    if (tries >= 500) return false;
    const struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
  return true;
}

static void copy_peek(freeze_peek_copy* out, u32 address, int length) {
  const u8* bytes = nullptr;
  out->addr = address;
  out->len = peek_window(address, length, &bytes);
  if (out->len > 0) std::memcpy(out->bytes, bytes, static_cast<std::size_t>(out->len));
}

void freeze_guest_capture(freeze_guest_copy* out) {
  out->cpu = run_report_cpu{};
  if (s_sources.cpu == nullptr || s_sources.cpu(&out->cpu) == 0) out->cpu = run_report_cpu{};
  const u8* sp = s_sources.scratchpad != nullptr ? s_sources.scratchpad() : nullptr;
  out->has_scratchpad = sp != nullptr ? 1 : 0;
  if (sp != nullptr) std::memcpy(out->scratchpad, sp, sizeof out->scratchpad);
  // The same windows as the run report's peeks.
  const u32 ra = out->cpu.gpr[31] & ~3u;
  const u32 s0 = out->cpu.gpr[16] & ~3u;
  copy_peek(&out->ra, ra >= 32 ? ra - 32 : ra, 64);
  copy_peek(&out->s0, s0 >= 16 ? s0 - 16 : s0, 48);
  u32 word = 0;
  if (ra >= 8 && read_guest_word(ra - 8, &word) && (word >> 24) >= 8 && (word >> 24) <= 15)
    copy_peek(&out->jal_target, ((ra - 8) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2), 64);
  else
    out->jal_target = freeze_peek_copy{};
  copy_peek(&out->overlay, 0x80165000u, 64);
}

std::size_t freeze_guest_json(const freeze_guest_copy& g, char* buffer, std::size_t size) {
  if (buffer == nullptr || size < 64) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
  }
  buffer[0] = '\0';
  if (!claim_writer()) return 0;
  std::size_t pos = 0;
  s_out = buffer;
  s_out_cap = size;
  s_out_pos = &pos;
  const run_report_cpu& c = g.cpu;
  run_report_append("  \"cpu\": {\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\","
                    "\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
                    c.pc, c.hi, c.lo, c.sr, c.cause, c.epc, c.sr & 1u, (c.sr >> 10) & 1u);
  for (int i = 0; i < 32; ++i) run_report_append("%s\"0x%08X\"", i ? "," : "", c.gpr[i]);
  run_report_append("]},\n");
  // The scratchpad as one string of 2,048 digits (empty without one).
  run_report_append("  \"scratchpad\": \"");
  static const char k_hex[] = "0123456789abcdef";
  for (int i = 0; g.has_scratchpad != 0 && i < 1024 && pos + 3 < size; ++i) {
    buffer[pos++] = k_hex[g.scratchpad[i] >> 4];
    buffer[pos++] = k_hex[g.scratchpad[i] & 15];
  }
  if (pos < size) buffer[pos] = '\0';
  run_report_append("\",\n");
  run_report_append("  \"ram_peeks\": {");
  append_peek_bytes("ra", g.ra.addr, g.ra.bytes, g.ra.len, false);
  append_peek_bytes("s0", g.s0.addr, g.s0.bytes, g.s0.len, true);
  append_peek_bytes("jal_target", g.jal_target.addr, g.jal_target.bytes, g.jal_target.len, true);
  append_peek_bytes("overlay_80165000", g.overlay.addr, g.overlay.bytes, g.overlay.len, true);
  run_report_append("}\n");
  s_out = s_buffer;
  s_out_cap = k_buffer_size;
  s_out_pos = &s_pos;
  s_writer.store(0);
  return pos;
}

bool write_last_run_report(const char* reason, const run_report_fault* fault) {
  if (!claim_writer()) return false;
  s_pos = 0;
  s_buffer[0] = '\0';
  append_header(reason);
  if (fault != nullptr) append_fault(fault);
  append_cpu_and_peeks();
  append_overlay_loader();
  // The safety copy: a crash while the host stack is scanned still leaves
  // a complete report on disk.
  const std::size_t before_stack = s_pos;
  run_report_append("  \"native_stack\": null,\n");
  const std::size_t tails_at = s_pos;
  append_tails();
  run_report_append("}\n");
  bool ok = s_pos < k_buffer_size && replace_file(s_pos);
  // Now the scan, in place of the null member, and the tails again after it.
  s_pos = before_stack;
  (void)tails_at;
  uintptr_t start = 0;
#if defined(__x86_64__)
  if (fault != nullptr && fault->context != nullptr)
    start = static_cast<uintptr_t>(static_cast<const ucontext_t*>(fault->context)->uc_mcontext.gregs[REG_RSP]);
#endif
  volatile uintptr_t here = 0;
  if (start == 0) start = reinterpret_cast<uintptr_t>(&here);
  append_native_stack(start);
  append_tails();
  run_report_append("}\n");
  if (s_pos < k_buffer_size) ok = replace_file(s_pos) && ok;
  s_writer.store(0);
  return ok;
}

void atexit_run_report() {
  if (run_report_fatal_reason() == nullptr) write_last_run_report("atexit", nullptr);
}
