/*
 * Holds the shared state of the native overlay runtime, starts and resets it, and provides
 * services that shard code calls through a table of pointers. overlay_native_init stores the cache
 * settings, fills the table, scans the cache, starts the pre-warm, applies the environment
 * switches and sets the ready flag last. Afterwards shards come back through the ovl_api functions
 * for guest calls, interrupt checks, cycle charging and bailouts. An interrupt check passes a gate
 * of policy and CPU tests, and each refusal is counted. The remaining functions set or read
 * debugging controls and counters.
 */
#include "native/ovl_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/aot_abi.h"
#include "core/bios_backend.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/hot_addr.h"
#include "core/icache.h"
#include "core/idle_skip.h"
#include "core/interp.h"
#include "core/irq_service.h"
#include "core/load_timing.h"
#include "core/lockstep.h"
#include "core/native_gates.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_cone.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_sites.h"
#include "native/datashard.h"
#include "native/ovl_cache.h"
#include "native/ovl_identity.h"
#include "native/ovl_loader.h"
#include "native/ovl_prewarm.h"
#include "native/ovl_region.h"
#include "platform/env_switches.h"

// Stored with release at the end of overlay_native_init. A reader that loads 1 with acquire, as
// ovl_lookup_cache_find does, also sees the settings written before it.
std::atomic<u8> ovl_native_ready{0};
std::atomic<u32> ovl_native_exec_on{1};
std::atomic<u32> ovl_cache_pinned_on{0};

char ovl_cache_root[512];
char ovl_game_id[64];
u32 ovl_config_hash = 0;
u32 ovl_perf_diag = 0;
u32 ovl_in_progress_pc = 0;
i32 ovl_native_stack[OVL_STACK_CAP];
i32 ovl_native_stack_count = 0;
u32 ovl_diff_mode = 0;
u32 ovl_diff_addr = 0;
u8 ovl_prewarm_disabled = 0;
u64 ovl_prewarm_deadline_ms = 0;
ovl_bailout_latch ovl_bailout;
ovl_irq_policy ovl_irq;
u8 ovl_shadow_running = 0;
ovl_cps_probe_state ovl_cps_probe;
void* ovl_host_api[52];

namespace {

char s_last_msg[256];
// -1 means the switch has not been read yet; the first query stores 0 or 1, and ovl_runtime_reset
// makes it unread again.
i32 s_unit_defer = -1;
i32 s_fp_log = -1;
u32 s_block[OVL_BLOCK_CAP];
i32 s_block_count = 0;
u64 s_block_hits = 0;
// The fraction of a cycle, in 1/65536 units, that ovl_api_charge carries from one charge to the
// next.
u32 s_ratio_carry = 0;

// "set, non-empty and not beginning with '0'".
bool env_set_on(const char* name) {
  const char* v = env_switch_value(name);
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

const char* env_nonempty(const char* name) {
  const char* v = env_switch_value(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// Truncates to cap - 1 characters and always ends the text, so cap must be at least 1. A null src
// gives an empty string.
void copy_text(char* dst, std::size_t cap, const char* src) {
  std::size_t n = src ? std::strlen(src) : 0;
  if (n > cap - 1) n = cap - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Slot 4: the shard passes a mode word whose low byte the runtime owns.
u64 api_gte_command(cpu_state* ctx, u32 command, u32 mode) {
  (void)mode;
  return gte_command(ctx, command);
}

void api_fetch(cpu_state* ctx, u32 pc) { icache_fetch(ctx, pc); }

// The shared steps 1-8 of both interrupt checks: true when delivery may go on.
bool irq_check_gate(cpu_state* ctx) {
  // The order of the tests matters: the first one that refuses ends the check and is the one
  // counted, so moving a test shifts counts from one counter to another.
  ovl_irq_policy& p = ovl_irq;
  if (ovl_native_call_depth > 0) {
    ++p.deferred_depth;
    return false;
  }
  // A shadow run takes no interrupts at all, whatever the policy below says.
  if (ovl_shadow_running) {
    ++p.suppressed_checks;
    ++p.suppressed;
    return false;
  }
  if (p.on) {
    // An interval of 0 lets nothing through. Otherwise every n-th check goes on: with every_n at 3
    // those are calls 3, 6 and 9.
    if (p.every_n == 0) {
      ++p.suppressed_checks;
      ++p.suppressed;
      return false;
    }
    ++p.calls;
    if (p.calls % p.every_n != 0) {
      ++p.suppressed_checks;
      ++p.suppressed;
      return false;
    }
  }
  u32 pending = irq_status & irq_mask;
  // This applies when bit 2 is the only one pending. A pending value of 5 has a second source and
  // goes on.
  if (p.no_cdrom && pending == 4) {
    ++p.suppressed_checks;
    return false;
  }
  if (p.budget != 0) {
    u64 now = clock_now();
    // ~0 stands for no check so far, so the first one is not held back. The time is noted even if
    // a later test refuses, so the budget spaces out checks and not deliveries.
    if (p.last_check != ~0ull && now - p.last_check < p.budget) {
      ++p.suppressed_checks;
      return false;
    }
    p.last_check = now;
  }
  if (pending == 0) {
    ++p.none_pending;
    return false;
  }
  // Bit 0 (interrupts enabled) and bit 10 (the hardware interrupt line's mask) of the status
  // register must both be set: a value of 0x400 leaves 1 after the mask and is refused.
  if ((~ctx->cop0[COP0_SR] & 0x401u) != 0) {
    ++p.masked;
    return false;
  }
  if (!cpu_irq_may_deliver(ctx)) {
    ++p.not_deliverable;
    return false;
  }
  ++p.delivered;
  return true;
}

}  // namespace

// The slot number is the whole contract with a shard, since nothing in an entry tells its type: an
// entry must keep its index. Most slots are functions, but 9, 10, 11 and 46 point at variables and
// 43 at a hook table.
void** ovl_host_api_fill() {
  void** t = ovl_host_api;
  // Clearing first leaves the slots not assigned below, 7, 14, 45, 50 and 51, as null.
  std::memset(t, 0, sizeof ovl_host_api);
  t[0] = reinterpret_cast<void*>(&ovl_api_guest_call);
  t[1] = reinterpret_cast<void*>(&ovl_api_irq_check);
  t[2] = reinterpret_cast<void*>(&ovl_api_irq_check_at);
  t[3] = reinterpret_cast<void*>(&ovl_api_charge);
  t[4] = reinterpret_cast<void*>(&api_gte_command);
  t[5] = reinterpret_cast<void*>(&hle_syscall);
  t[6] = reinterpret_cast<void*>(&dispatch_unknown_target);
  t[8] = reinterpret_cast<void*>(&cpu_exception_thread_switch);
  t[9] = &exec_dispatch_reentry;
  t[10] = &exec_dispatch_count;
  t[11] = &exec_dispatch_reentry_resets;
  t[12] = reinterpret_cast<void*>(&ws_unsquash_x);
  t[13] = reinterpret_cast<void*>(&ws_cull_margin);
  // 14: the projection hook has no entry point in this build.
  t[15] = reinterpret_cast<void*>(&ws_extend_backdrop_x);
  t[16] = reinterpret_cast<void*>(&ovl_api_bailout);
  t[17] = reinterpret_cast<void*>(&cpu_load32_timed);
  t[18] = reinterpret_cast<void*>(&cpu_load16_timed);
  t[19] = reinterpret_cast<void*>(&cpu_load8_timed);
  t[20] = reinterpret_cast<void*>(&cpu_load32_region_timed);
  t[21] = reinterpret_cast<void*>(&api_fetch);
  t[22] = reinterpret_cast<void*>(&cpu_muldiv_begin);
  t[23] = reinterpret_cast<void*>(&cpu_muldiv_wait);
  t[24] = reinterpret_cast<void*>(&cpu_mult_latency_signed);
  t[25] = reinterpret_cast<void*>(&cpu_mult_latency_unsigned);
  t[26] = reinterpret_cast<void*>(&cpu_gte_wait);
  t[27] = reinterpret_cast<void*>(&cpu_gte_wait_load);
  t[28] = reinterpret_cast<void*>(&precise_slice);
  t[29] = reinterpret_cast<void*>(&gte_read_data);
  t[30] = reinterpret_cast<void*>(&gte_read_control);
  t[31] = reinterpret_cast<void*>(&gte_write_data);
  t[32] = reinterpret_cast<void*>(&gte_write_control);
  t[33] = reinterpret_cast<void*>(&cpu_exception_return_mark);
  t[34] = reinterpret_cast<void*>(&ws_scale_upper_imm);
  t[35] = reinterpret_cast<void*>(&gte_swc2_hook);
  t[36] = reinterpret_cast<void*>(&ws_depth_site_scale);
  t[37] = reinterpret_cast<void*>(&ws_plane_nx_scale);
  t[38] = reinterpret_cast<void*>(&ws_xclip_disable);
  t[39] = reinterpret_cast<void*>(&ws_keep_flag_select);
  t[40] = reinterpret_cast<void*>(&ws_aspect_cone_test);
  t[41] = reinterpret_cast<void*>(&ws_widen_width_imm);
  t[42] = reinterpret_cast<void*>(&game_can_direct_call);
  t[43] = const_cast<pgxp_hooks*>(&pgxp_hook_table);
  t[44] = reinterpret_cast<void*>(&ws_push_imm_by_margin);
  // 45 and 51, the mod runtime's hooks, live above this layer: left empty.
  t[46] = &exec_store_pc;
  t[47] = reinterpret_cast<void*>(&ws_masked_reject_keep);
  t[48] = reinterpret_cast<void*>(&ws_nclip_keep_branch);
  t[49] = reinterpret_cast<void*>(&ws_widen_screen_extent);
  // 50: no sign-compare hook in this build.
  return t;
}

void ovl_runtime_reset() {
  // The ready flag falls before anything is torn down, so lookups that test it give up first.
  ovl_native_ready.store(0, std::memory_order_release);
  // This joins the pre-warm thread and closes its files before the loader and cache state is reset
  // further down.
  ovl_prewarm_reset();
  ovl_prewarm_deadline_ms = 0;
  native_port_set_live(false);
  ovl_native_exec_on.store(1, std::memory_order_release);
  ovl_cache_pinned_on.store(0, std::memory_order_release);
  ovl_cache_root[0] = ovl_game_id[0] = '\0';
  ovl_config_hash = ovl_perf_diag = 0;
  ovl_in_progress_pc = 0;
  ovl_native_stack_count = 0;
  ovl_native_call_depth = 0;
  ovl_diff_mode = ovl_diff_addr = 0;
  ovl_prewarm_disabled = 0;
  ovl_bailout = {};
  ovl_irq = {};
  ovl_shadow_running = 0;
  ovl_cps_probe = {};
  s_last_msg[0] = '\0';
  s_unit_defer = s_fp_log = -1;
  s_block_count = 0;
  s_block_hits = 0;
  s_ratio_carry = 0;
  ovl_loader_reset();
  ovl_cache_reset();
  ovl_lookup_cache_reset();
  ovl_publish_reset();
}

void overlay_native_init(const char* cache_root, const char* game_id, u32 config_hash) {
  ovl_perf_diag = env_set_on("PSX_RUNTIME_PERF_DIAG") ? 1 : 0;
  ovl_loader_reset();
  // default_root is declared at function level because cache_root may point into its buffer until
  // the end of the setup.
  std::string default_root, why;
  if (cache_root == nullptr || cache_root[0] == '\0') {
    // No root configured: the per-user cache, made private; without one
    // the cache stays empty and everything is interpreted.
    if (ovl_cache_default_root(&default_root, &why)) {
      cache_root = default_root.c_str();
    } else {
      std::fprintf(stderr, "tarnwick: native overlay cache unavailable: %s\n", why.c_str());
      cache_root = "";
    }
  }
  copy_text(ovl_cache_root, sizeof ovl_cache_root, cache_root);
  copy_text(ovl_game_id, sizeof ovl_game_id, game_id);
  ovl_config_hash = config_hash;
  datashard_dir_init(cache_root, game_id);
  ovl_host_api_fill();
  ovl_cache_scan();
  ovl_resident_preload();
  const char* warm = env_switch_value("PSX_OVERLAY_IMAGE_WARM");
  // Only a value beginning with 0, n or N disables the warm-up; unset, empty or any other text
  // leaves it on.
  if (warm != nullptr && (warm[0] == '0' || warm[0] == 'n' || warm[0] == 'N')) ovl_prewarm_disabled = 1;
  ovl_prewarm_deadline_ms = ovl_prewarm_now_ms() + OVL_PREWARM_DELAY_MS;
  // This comes after the scan because the start selects its libraries from the cache index.
  ovl_prewarm_start(ovl_prewarm_deadline_ms);

  if (const char* block = env_nonempty("PSX_NATIVE_BLOCK")) {
    int n = ovl_native_block_seed(block);
    ovl_set_last_message("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", n, n == 1 ? "y" : "ies",
                         block);
  }
  if (env_set_on("PSX_OVERLAY_NATIVE_OFF")) {
    ovl_native_exec_on.store(0, std::memory_order_release);
    ovl_set_last_message("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
  }
  if (env_set_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
    // On with an interval of 0 suppresses every check. This switch wins over the rate limit, which
    // is not read when it is set.
    ovl_irq_suppress_set(1, 0);
    ovl_set_last_message("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
  } else if (const char* rl = env_nonempty("PSX_OVERLAY_IRQ_RATELIMIT")) {
    u32 n = static_cast<u32>(std::strtoul(rl, nullptr, 0));
    // An interval of 0 would mean full suppression, so 0 or text without a number becomes 1, which
    // lets every check go on to the later tests.
    if (n == 0) n = 1;
    ovl_irq_suppress_set(1, n);
    ovl_set_last_message("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", n);
  }
  if (const char* b = env_nonempty("PSX_OVERLAY_IRQ_BUDGET")) {
    ovl_irq.budget = static_cast<u32>(std::strtoul(b, nullptr, 0));
    // Marks that no check has happened yet, so the first one is not measured against the zero of a
    // fresh policy.
    ovl_irq.last_check = ~0ull;
    ovl_set_last_message("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
                         ovl_irq.budget);
  }
  if (env_set_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
    ovl_irq.no_cdrom = 1;
    ovl_set_last_message("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
  }
  if (env_set_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
    ovl_irq.defer_cdrom = 1;
    ovl_set_last_message("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
  }
  if (env_set_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
    ovl_irq.post_pump = 1;
    ovl_irq.last_check = ~0ull;
    ovl_set_last_message("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
  }
  if (env_set_on("PSX_OVERLAY_DIFF")) {
    ovl_diff_mode = 1;
    ovl_set_last_message("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
  }
  if (const char* d = env_nonempty("PSX_OVERLAY_DIFF_ADDR")) {
    ovl_diff_addr = static_cast<u32>(std::strtoul(d, nullptr, 0));
    ovl_set_last_message("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", ovl_diff_addr);
  }
  // Last: everything above becomes visible to the emulation thread with it.
  ovl_native_ready.store(1, std::memory_order_release);
  native_port_set_live(true);
}

u32 ovl_set_native_exec(u32 on) {
  u32 v = on ? 1 : 0;
  ovl_native_exec_on.store(v, std::memory_order_release);
  return v;
}
u32 ovl_native_exec_get() { return ovl_native_exec_on.load(std::memory_order_acquire); }

int ovl_unit_defer_enabled() {
  if (s_unit_defer < 0) {
    const char* v = env_switch_value("PSX_OVERLAY_UNIT_DEFER");
    // On unless the value begins with 0, n or N, so unlike env_set_on an unset variable counts as
    // enabled.
    s_unit_defer = (v != nullptr && (v[0] == '0' || v[0] == 'n' || v[0] == 'N')) ? 0 : 1;
  }
  return s_unit_defer;
}

int ovl_fp_log_enabled() {
  if (s_fp_log < 0) s_fp_log = env_set_on("PSX_OVERLAY_FP_LOG") ? 1 : 0;
  return s_fp_log;
}

u32 ovl_set_cache_pinned(u32 on) {
  u32 v = on ? 1 : 0;
  ovl_cache_pinned_on.store(v, std::memory_order_release);
  return v;
}
u32 ovl_cache_pinned() { return ovl_cache_pinned_on.load(std::memory_order_acquire); }

const char* ovl_last_message() { return s_last_msg; }

// There is one buffer of 256 bytes: a new message replaces the last one and longer text is cut.
// During start-up, therefore, the last switch that reports is the one still readable.
void ovl_set_last_message(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(s_last_msg, sizeof s_last_msg, format, ap);
  va_end(ap);
}

const char* ovl_arch_name() { return OVL_ARCH_NAME; }
u32 ovl_in_progress() { return ovl_in_progress_pc; }
i32 ovl_native_depth() { return ovl_native_call_depth; }

// Returns the number of entries, or -1 when the list is full. Duplicates are looked for first, so
// adding a known address succeeds even then.
int ovl_native_block_add(u32 addr) {
  addr &= 0x1FFFFFFFu;
  for (int i = 0; i < s_block_count; ++i)
    if (s_block[i] == addr) return s_block_count;
  if (s_block_count >= OVL_BLOCK_CAP) return -1;
  s_block[s_block_count++] = addr;
  return s_block_count;
}

void ovl_native_block_clear() {
  s_block_count = 0;
  s_block_hits = 0;
}

int ovl_native_block_list(u32* dst, int max) {
  // The result is the total count and not the number copied, so a caller can tell that its buffer
  // was too small.
  int n = s_block_count < max ? s_block_count : max;
  for (int i = 0; i < n; ++i) dst[i] = s_block[i];
  return s_block_count;
}

u64 ovl_native_block_hits() { return s_block_hits; }

int ovl_native_block_hit(u32 pc) {
  // Entries are stored without segment bits, so 0x80012340 and 0xA0012340 both match an entry of
  // 0x12340.
  pc &= 0x1FFFFFFFu;
  for (int i = 0; i < s_block_count; ++i)
    if (s_block[i] == pc) {
      ++s_block_hits;
      return 1;
    }
  return 0;
}

// Accepts numbers separated by spaces, tabs or commas and skips words that are not numbers:
// "0x80010000, junk 0x80020000" adds 0x10000 and 0x20000. The result is the size of the whole
// list, including entries from before the call.
int ovl_native_block_seed(const char* text) {
  const char* p = text;
  while (*p) {
    if (*p == ' ' || *p == '\t' || *p == ',') {
      ++p;
      continue;
    }
    char* end = nullptr;
    // Base 0 takes the base from the prefix: 0x is hexadecimal and a leading 0 is octal, so 010 is
    // 8.
    unsigned long v = std::strtoul(p, &end, 0);
    if (end == p) {  // not a number: skip to the next separator
      while (*p && *p != ' ' && *p != '\t' && *p != ',') ++p;
      continue;
    }
    p = end;
    u32 a = static_cast<u32>(v) & 0x1FFFFFFFu;
    // Address 0 is not accepted, and that includes 0x80000000, which becomes 0 once its segment
    // bits are gone.
    if (v != 0 && a != 0) ovl_native_block_add(a);
  }
  return s_block_count;
}

u32 ovl_irq_suppress_set(u32 on, u32 every_n) {
  ovl_irq.on = on ? 1 : 0;
  ovl_irq.every_n = every_n;
  // Counting restarts, so the next check to pass is the every_n-th after this call. The
  // suppressed_checks counter is not touched and keeps its total.
  ovl_irq.calls = 0;
  ovl_irq.suppressed = 0;
  return ovl_irq.on;
}

void ovl_irq_suppress_get(u32* out_on, u32* out_every_n, u64* out_suppressed) {
  if (out_on) *out_on = ovl_irq.on;
  if (out_every_n) *out_every_n = ovl_irq.every_n;
  if (out_suppressed) *out_suppressed = ovl_irq.suppressed;
}

void ovl_irq_check_counters(u64* deferred, u64* suppressed, u64* none, u64* masked, u64* not_deliverable,
                            u64* delivered) {
  if (deferred) *deferred = ovl_irq.deferred_depth;
  if (suppressed) *suppressed = ovl_irq.suppressed_checks;
  if (none) *none = ovl_irq.none_pending;
  if (masked) *masked = ovl_irq.masked;
  if (not_deliverable) *not_deliverable = ovl_irq.not_deliverable;
  if (delivered) *delivered = ovl_irq.delivered;
}

void ovl_api_guest_call(cpu_state* ctx, u32 target, u32 return_pc) {
  xprobe_on_crossing(ctx, target, return_pc, 0);
  // The previous phase is saved and put back instead of being set to a fixed value, so nested
  // guest calls return to the phase they came from.
  i32 phase = exec_phase_code;
  exec_phase_code = 3;
  bios_backend_call(ctx, target, return_pc);
  exec_phase_code = phase;
  xprobe_on_crossing(ctx, target, return_pc, 1);
}

void ovl_api_irq_check(cpu_state* ctx) {
  if (!irq_check_gate(ctx)) return;
  // With deferral on, bit 2 is hidden while other interrupts are serviced and set again
  // afterwards, so it stays pending for a later check. Without the restore, that interrupt would
  // be lost.
  bool held = ovl_irq.defer_cdrom && (irq_status & 4u) != 0;
  if (held) irq_status &= ~4u;
  cpu_irq_service(ctx);
  if (held) irq_status |= 4u;
}

void ovl_api_irq_check_at(cpu_state* ctx, u32 resume_pc) {
  if (!irq_check_gate(ctx)) return;
  // Idle skipping is held off when execution would resume at the address in the return register or
  // inside a running candidate.
  bool hold_idle = resume_pc == ctx->gpr[31] || ovl_pc_in_running_candidate(resume_pc);
  bool held = ovl_irq.defer_cdrom && (irq_status & 4u) != 0;
  if (held) irq_status &= ~4u;
  // A count and not a flag, so nested holds each undo their own step.
  if (hold_idle) ++idle_skip_suppress;
  cpu_block_exit_hook(ctx, resume_pc);
  if (hold_idle) --idle_skip_suppress;
  if (held) irq_status |= 4u;
}

void ovl_api_charge(u32 n, u32) {
  if (clock_ratio_q16 != 0x10000u) {
    // The 16.16 ratio is applied in 64 bits and the fraction is kept. At a ratio of 0x8000, a
    // charge of 3 gives 1 with 0x8000 carried and the next charge of 3 gives 2: six cycles become
    // exactly three.
    u64 scaled = static_cast<u64>(n) * clock_ratio_q16 + s_ratio_carry;
    s_ratio_carry = static_cast<u32>(scaled & 0xFFFFu);
    n = static_cast<u32>(scaled >> 16);
    // Less than one whole cycle: it already sits in the carry and counts towards a later charge.
    if (n == 0) return;
  }
  if (lockstep_replaying) {
    // During a replay the pending cycles are taken over and added to the clock at once together
    // with n, instead of going through clock_charge.
    u32 p = clock_pending_cycles;
    clock_pending_cycles = 0;
    clock_pending_limit = 0;
    u64 sum = static_cast<u64>(n) + p;
    if (sum > 0xFFFFFFFFull) {
      // The total does not fit in 32 bits, so the pending part is added on its own and n follows
      // below.
      clock_add(p);
    } else {
      n = static_cast<u32>(sum);
    }
    if (n) clock_add(n);
    return;
  }
  clock_charge(n);
}

void ovl_api_bailout(cpu_state*, u32 a, u32 b) {
  // A new bailout overwrites the words of the one before; only the count shows that there were
  // several.
  ovl_bailout.flag = 1;
  ovl_bailout.word_a = a;
  ovl_bailout.word_b = b;
  ++ovl_bailout.count;
}

void ovl_bailout_read(u32* out_a, u32* out_b, u64* out_count) {
  // Reading leaves the flag and the count as they are, and a null pointer skips that value.
  if (out_a) *out_a = ovl_bailout.word_a;
  if (out_b) *out_b = ovl_bailout.word_b;
  if (out_count) *out_count = ovl_bailout.count;
}

void ovl_cps_probe_arm(u32 addr) {
  // Clears the results of the previous probe first, so whatever is read afterwards belongs to the
  // new address.
  ovl_cps_probe = {};
  ovl_cps_probe.addr = addr & 0x1FFFFFFFu;
}

void ovl_cps_probe_read(u32* addr, u64* hits, u32* entry, i32* candidate, i32* ranges, i32* accepted,
                        i32* outcome, u32* covering) {
  const ovl_cps_probe_state& p = ovl_cps_probe;
  if (addr) *addr = p.addr;
  if (hits) *hits = p.hits;
  if (entry) *entry = p.entry;
  if (candidate) *candidate = p.candidate;
  if (ranges) *ranges = p.ranges;
  if (accepted) *accepted = p.accepted;
  if (outcome) *outcome = p.outcome;
  if (covering) *covering = p.covering;
}
