/*
 * Prepares a guest run and carries it through to shutdown. guest_entry_prepare must come first: it
 * resets the CPU context, settles the BIOS tiers, sets up hotkeys and save states, connects the
 * context to the devices and arms the requested traces. guest_run_and_finish then runs the
 * scheduler on the same context, writes the exit trace and prints the closing lines. The two share
 * the context pointer kept for the exit trace, which an exit hook writes if the run did not get
 * that far.
 */
#include "app/guest_entry.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/exit_trace.h"
#include "app/startup_video.h"
#include "core/bios_backend.h"
#include "core/bios_call_hook.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/game_rules.h"
#include "core/icache.h"
#include "core/precise_slice.h"
#include "core/sched.h"
#include "devices/irq.h"
#include "diag/diag.h"
#include "diag/device_trace.h"
#include "diag/parity_trace.h"
#include "frontend/host_services.h"
#include "state/startup_services.h"
#include "platform/env_switches.h"

namespace fs = std::filesystem;

// Set at the end of guest_entry_prepare and read by the exit hook, so the context must stay valid
// until the process has run its exit handlers.
static cpu_state* s_ctx = nullptr;
static std::once_flag s_trace_once;

// Only the first call in the process can write the file. A call made before the context is set
// uses up that one chance and writes nothing. A failed write is ignored.
void guest_exit_trace_once() {
  std::call_once(s_trace_once, [] {
    if (s_ctx != nullptr) (void)exit_trace_write(s_ctx, k_exit_trace_file);
  });
}

// After a normal return guest_run_and_finish has already written the trace, and this does nothing.
static void exit_trace_at_exit() { guest_exit_trace_once(); }

// Parses comma-separated numbers, keeping the first six and skipping empty items. Base 0 accepts
// 0x for hexadecimal and a leading 0 for octal: "0x10,,010" gives 16 and 8. An item that is not a
// number is kept as 0.
std::vector<u32> guest_parity_watch_list(const char* text) {
  std::vector<u32> list;
  const char* p = text;
  while (p != nullptr && *p != '\0' && list.size() < 6) {
    const char* comma = std::strchr(p, ',');
    std::string item = comma ? std::string(p, comma) : std::string(p);
    if (!item.empty()) list.push_back(static_cast<u32>(std::strtoul(item.c_str(), nullptr, 0)));
    p = comma ? comma + 1 : nullptr;
  }
  return list;
}

// A null value gives the fallback. Otherwise only the first character counts: an empty value or
// one starting with 0 is off, and anything else is on, even "no".
static bool env_on(const char* name, bool fallback) {
  const char* v = env_switch_value(name);
  if (v == nullptr) return fallback;
  return v[0] != '\0' && v[0] != '0';
}

void guest_entry_prepare(cpu_state* ctx, const guest_entry_inputs& in, std::FILE* out) {
  // CPU state and instruction cache.
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  // Must follow the zeroing above, which would wipe the pc and status register this call sets.
  cpu_state_prepare(ctx);
  clock_reset_for_context(ctx);
  icache_reset();

  // The core's switches that are read once per run.
  precise_slice_init();

  // BIOS high-level tiers.
  const bios_backend_info& bi = bios_backend_current_info;
  const char* image = bi.name != nullptr ? bi.name : "?";
  bios_hle_plan_in plan_in{};
  // The environment wins over the configured choice in both directions: PSX_BIOS_HLE=0 turns off a
  // tier the configuration requested. The boot skip has no such switch here.
  plan_in.hle_requested = env_on("PSX_BIOS_HLE", in.hle_requested);
  plan_in.keep_intro = env_on("PSX_BIOS_HLE_KEEP_INTRO", in.keep_intro);
  plan_in.boot_skip_requested = in.fast_boot;
  plan_in.has_deliver_event = bi.deliver_event_return != 0;
  plan_in.has_shell_entry = bi.shell_entry != 0;
  // Without a game entry address there is no game to skip to, so the boot skip is not permitted.
  plan_in.boot_skip_permitted = in.game_entry != 0;
  bios_hle_plan_out plan{};
  bios_hle_resolve_plan(&plan, &plan_in);
  if (plan.kernel_events_unavailable)
    std::fprintf(out,
                 "tarnwick: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); "
                 "kernel calls stay LLE\n",
                 image);
  if (plan.boot_skip_unavailable)
    std::fprintf(out,
                 "tarnwick: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the "
                 "real intro\n",
                 image);
  // The hook receives the resolved plan and not the raw requests, so a tier the image has no
  // anchor for is reported above.
  bios_hook_configure(static_cast<int>(plan.kernel_events), static_cast<int>(plan.boot_skip));
  std::fprintf(out, "tarnwick: bios_backend=%s  bios_boot=%s  image=%s\n", bios_mode_name(),
               bios_boot_skip_active() ? "HLE (shell skipped)" : "LLE (real intro)", image);

  // Pc and status register (cpu_state_prepare set both).
  ctx->pc = CPU_RESET_PC;
  ctx->cop0[COP0_SR] = CPU_RESET_SR;

  // Hotkeys.
  {
    std::error_code ec;
    // The file beside the executable wins over one in the working directory; with neither,
    // host_keymap gets null. The error_code overload keeps a failing lookup from throwing.
    fs::path beside = fs::path(in.exe_dir) / "config.ini";
    if (fs::exists(beside, ec))
      host_keymap(beside.string().c_str());
    else if (fs::exists("config.ini", ec))
      host_keymap("config.ini");
    else
      host_keymap(nullptr);
  }

  // Save states.
  if (in.game_entry != 0) {
    // A single-disc game passes 0 whatever its disc number; disc 2 of 3 passes 2.
    savestate_set_disc_suffix(in.disc_count >= 2 ? in.disc_number : 0);
    const bios_backend* native = bios_backend_find_native();
    // The null check matters: without it, a missing native backend would equal a null current
    // backend and count as native.
    const bool is_native = native != nullptr && bios_backend_current == native;
    // Legacy states are sorted by the open BIOS's identity, the word sum of
    // its image (the BIOS id every state of it carries).
    savestate_configure_dir(in.state_dir.c_str(), bus_bios_word_sum(), in.game_entry,
                            savestate_bios_folder_for(is_native),
                            is_native ? bus_bios_word_sum() : 0u);
    rewind_configure(0, 0, 0);
    savestate_stage_start_slot(out);
  }

  // Registrations.
  bus_set_status_reg_ptr(&ctx->cop0[COP0_SR]);
  // These calls are given addresses inside the context or the context itself, so it must not move
  // or be freed while the guest runs.
  irq_bind_cause(&ctx->cop0[COP0_CAUSE]);
  cpu_state_register_diag(ctx);
  net_set_cpu_context(ctx);
  selfcheck_configure(ctx, bus_bios_word_sum(), in.game_entry);

  // Lines.
  std::fprintf(out, "tarnwick runtime: executing from PC=0x%08X\n", ctx->pc);
  std::fprintf(out, "tarnwick: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
               sched_hle_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  std::fflush(out);

  // Developer traces.
  const bool parity = env_on("PSX_PARITY_TRACE", false);
  if (parity) {
    const game_parity_defaults game = game_rules_parity_defaults();
    const u32 tcb = env_get_uint("PSX_PARITY_TCB", game.tcb);
    const u32 trigger = env_get_uint("PSX_PARITY_TRIGGER", game.trigger);
    std::vector<u32> watch(game.watch, game.watch + game.watch_count);
    const char* w = env_switch_value("PSX_PARITY_WATCH");
    // A list from the environment replaces the game's own watch list and does not add to it; an
    // empty value keeps the game's list.
    if (w != nullptr && *w != '\0') watch = guest_parity_watch_list(w);
    parity_configure(tcb, trigger, 136, 0, watch.data(), static_cast<i32>(watch.size()));
    parity_set_armed(1);
    std::fprintf(out, "tarnwick: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb,
                 trigger, static_cast<int>(watch.size()));
    std::fflush(out);
  }
  // The parity trace brings the device trace with it, even when PSX_DEVTRACE is 0.
  if (parity || env_on("PSX_DEVTRACE", false)) {
    devtrace_set_armed(1);
    std::fprintf(out, "tarnwick: device-event trace ARMED\n");
    std::fflush(out);
  }

  // The exit trace is also written when a signal ends the run.
  s_ctx = ctx;
  // Preparing again replaces the context pointer but does not register the hook a second time.
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(exit_trace_at_exit);
  }
}

void guest_run_and_finish(cpu_state* ctx, std::FILE* out) {
  sched_run(ctx);

  // Written before the optional halt and the shutdown, so the file shows the state in which the
  // scheduler returned.
  guest_exit_trace_once();
  if (env_on("PSX_EXIT_HALT", false))
    fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
  std::fprintf(out, "tarnwick runtime: execution completed, PC=0x%08X\n", ctx->pc);
  const precise_slice_record& s = precise_slice_stats;
  std::fprintf(out,
               "tarnwick runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu "
               "dirty_insns=%llu exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u "
               "in_text=%u want=%u\n",
               static_cast<unsigned long long>(s.slices),
               static_cast<unsigned long long>(s.interrupts),
               static_cast<unsigned long long>(s.pc0_restored), s.exit_pc, s.end_reason,
               s.iterations, s.exit_dispatchable, s.exit_needs_interp, s.exit_in_range,
               s.exit_flag);
  std::fflush(out);
  // Comes last, after the context and slice statistics have been printed and flushed.
  runtime_shutdown();
}
