// The rollback self-check: window machine, re-simulations, reports, mashing.
#include "state/selfcheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/fn_entry_hook.h"
#include "core/guest_threads.h"
#include "core/idle_skip.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/lockstep.h"
#include "core/sched.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "diag/recorders.h"
#include "gpu/gpu_frame_latch.h"
#include "gpu/gpu_vblank.h"
#include "modrt/mod_pad_hooks.h"
#include "state/console_reset.h"
#include "state/netplay_null.h"
#include "state/pst_format.h"
#include "state/savestate_slots.h"
#include "state/slot_host_port.h"
#include "state/state_digest.h"
#include "platform/env_switches.h"

namespace {

// Also the length of the recorded, resim and stamps arrays. selfcheck_read_settings clamps the
// span to it and the frame indexes stay below the span, so raising the clamp without this constant
// would write past the arrays.
constexpr u32 MAX_SPAN = 120;
constexpr u32 FIRST_WINDOW = 900;
// Frames to wait for a snapshot or load opportunity. The test is "past the deadline", so a window
// armed at frame 900 is dropped at frame 911.
constexpr u32 DEADLINE = 10;

// Per frame index of a re-simulation: what the divergence lines show.
struct frame_stamp {
  u32 gpr[32];
  u64 cycles;
  u32 vblank_accum;
  u32 pc;
};

// The whole state of the check, driven by selfcheck_frame once per frame. Idle arms a window, a
// block boundary takes the snapshot, span frames are recorded, and then the same snapshot is
// loaded again for each pass. Optional priming passes run uncompared; pass 1 is compared with the
// recording (drift), pass 2 with pass 1 (cold), pass 3 with pass 2 (warm). Only the warm count
// decides PASS or FAIL. A window ends in report or abort_window, and both lead back to idle.
struct selfcheck_rig {
  selfcheck_settings set{};
  u32 state = 0;  // 0 off, 1 idle, 2 armed, 3 recording, 4 waiting to load, 5 replaying
  // Counts on through recording and replay and is not rewound by a restore, so deadlines and the
  // interval are measured in frames run, replayed ones included.
  u32 frame = 0;
  u32 next_window = FIRST_WINDOW;
  u32 deadline = 0;
  u32 window = 0;
  u32 window_start = 0;
  cpu_state* cpu = nullptr;
  u32 bios_id = 0, entry_id = 0;
  u8* snap = nullptr;
  std::size_t snap_len = 0;
  u32 snap_vblank_accum = 0;
  u64 snap_host_frame = 0;
  // Pads reported since the last selfcheck_frame, one entry per port; byte 7 is 1 when the port
  // was reported.
  selfcheck_input_entry inputs[8]{};
  state_digest_frame recorded[MAX_SPAN]{};
  // The reference for the next pass: pass 1 fills it, pass 2 compares an entry and then overwrites
  // it, pass 3 only reads it. The stamps are replaced in step with it.
  state_digest_frame resim[MAX_SPAN]{};
  frame_stamp stamps[MAX_SPAN]{};
  u32 idx = 0;
  u32 pass = 0;
  u32 prime_left = 0;
  bool priming = false;
  bool load_at_present = false;
  state_digest_frame post_load{};
  u32 post_gpr[32]{};
  u32 post_pc = 0;
  u32 drift = 0, drift_first = 0;
  char drift_parts[128] = "";
  u32 cold = 0, cold_first = 0;
  u32 warm = 0, warm_first = 0;
  u32 passed = 0, failed = 0;
  // Buttons are active low, so 0xFFFF means nothing pressed.
  u16 mash_value = 0xFFFF;
  u32 mash_hold = 0;
  // A value no early frame has, so that the first mash call, even at frame 0, counts as a new
  // frame.
  u32 mash_frame = 0xFFFFFFFFu;
  u32 mash_edges = 0;
  u32 mash_seed = 1;
};

selfcheck_rig R;

void flush() { std::fflush(stderr); }

// The rig owns the blob and releases it with std::free, so whatever fills R.snap must hand over
// malloc memory. Calling this with no snapshot does nothing.
void free_snapshot() {
  std::free(R.snap);
  R.snap = nullptr;
  R.snap_len = 0;
}

// The interval runs from the end of a window, not from its start: a window that ends at frame 1100
// with interval 600 lets the next one arm at frame 1700.
void to_idle() {
  R.state = 1;
  R.next_window = R.frame + R.set.interval;
}

// Gives up the current window without touching the passed and failed counts, so the window number
// can exceed their sum.
void abort_window(const char* reason) {
  std::fprintf(stderr, "tarnwick: selfcheck win#%u aborted (%s)\n", R.window, reason);
  flush();
  free_snapshot();
  R.load_at_present = false;
  R.priming = false;
  to_idle();
}

// Only marks the load as wanted. selfcheck_restore_at_present performs it, and selfcheck_frame
// aborts the window if that has not happened by the deadline.
void ask_for_load() {
  R.state = 4;
  R.load_at_present = true;
  R.deadline = R.frame + DEADLINE;
}

// The fallback covers an unset or empty switch only. Text that is not a number parses as 0, which
// the caller then clamps: an interval of "abc" becomes 120, not 600.
u32 env_number(const char* name, u32 fallback) {
  const char* v = env_switch_value(name);
  if (v == nullptr || v[0] == '\0') return fallback;
  return static_cast<u32>(std::strtoul(v, nullptr, 10));
}

void stamp(frame_stamp* s, const cpu_state* cpu) {
  std::memcpy(s->gpr, cpu->gpr, sizeof s->gpr);
  s->cycles = clock_cycles;
  s->vblank_accum = vblank_accum_get();
  s->pc = cpu->pc;
}

// Prints stored/current pairs for at most 12 registers. An entry takes up to 22 characters, so 12
// of them (264) fit the list. The " ..." appears as soon as 12 are listed, even if no further
// register differs.
void gpr_diff(const u32 stored[32], const cpu_state* cpu, const char* label) {
  char list[512] = "";
  std::size_t used = 0;
  int n = 0;
  for (int r = 0; r < 32 && n < 12; ++r) {
    if (stored[r] == cpu->gpr[r]) continue;
    used += static_cast<std::size_t>(std::snprintf(list + used, sizeof list - used, "%sr%d=%08x/%08x",
                                                   n != 0 ? " " : "", r, stored[r], cpu->gpr[r]));
    if (used >= sizeof list) used = sizeof list - 1;
    ++n;
  }
  std::fprintf(stderr, "tarnwick: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n != 0 ? list : "(none)",
               n >= 12 ? " ..." : "");
  flush();
}

void report() {
  char drift[200];
  if (R.drift != 0)
    std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", R.drift, R.set.span,
                  R.drift_first, R.drift_parts);
  else
    std::snprintf(drift, sizeof drift, "restore-drift 0/%u", R.set.span);
  // Drift and cold mismatches are printed but do not fail the window. The counter is raised before
  // printing, so the totals on the line include this window.
  if (R.warm != 0) {
    ++R.failed;
    std::fprintf(stderr,
                 "tarnwick: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                 "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                 R.window, R.warm, R.set.span, R.warm_first, R.cold, R.set.span, R.cold_first, drift,
                 R.passed, R.failed);
  } else {
    ++R.passed;
    std::fprintf(stderr,
                 "tarnwick: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) "
                 "mismatched=%u/%u; %s (pass=%u fail=%u)",
                 R.window, R.set.span, R.set.span, R.cold, R.set.span, drift, R.passed, R.failed);
  }
  // Continues the verdict line, which is why the newline is printed separately below. The edge
  // count runs on over all windows.
  if (R.set.mash) std::fprintf(stderr, " mash_edges=%u", R.mash_edges);
  std::fprintf(stderr, "\n");
  flush();
}

// The recorded pads of a frame through the pad writer (types above 3 as 0).
void replay_inputs(const state_digest_frame& f) {
  for (u32 port = 0; port < 8; ++port) {
    const u8* b = f.input[port].bytes;
    if (b[7] != 1) continue;
    pad_frame p{};
    p.buttons = static_cast<u16>(b[0] | b[1] << 8);
    std::memcpy(p.sticks, b + 2, 4);
    p.type = b[6] <= 3 ? b[6] : 0;
    p.valid = 1;
    net_apply_pad_record(port, &p);
  }
}

// Loads the window's snapshot and starts one pass from it. The blob is kept, because each further
// pass needs the same starting point; report or abort_window frees it.
void restore(cpu_state* cpu, const char* via) {
  if (cpu == nullptr) return abort_window("load with null cpu");
  if (R.snap == nullptr) return abort_window("no snap blob");
  R.load_at_present = false;
  bus_kernel_bless_stats_record bless{};
  bus_kernel_bless_stats(&bless);
  // Logged before the load, while the counters still show what the previous run left behind. The
  // pass number is the one about to begin, or 0 for priming.
  std::fprintf(stderr,
               "tarnwick: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x "
               "irq_resume=%08x irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u "
               "stores=%llu irqctx=%llu ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u "
               "kb_clean=%llu kb_mism=%llu\n",
               R.window, R.priming ? 0 : static_cast<int>(R.pass + 1), via, irq_resume_pc_get(),
               irq_resume_pc_get(), irq_chk_pc_get(), static_cast<unsigned long long>(irq_chk_cycle_get()),
               static_cast<unsigned long long>(irq_total_checks_get()), irq_fast_m_get(),
               bus_code_mismatch_page_count(), static_cast<unsigned long long>(bus_raw_write_count),
               static_cast<unsigned long long>(irq_context_ring_seq), 0, lockstep_mode, idle_skip_switch, 0,
               bus_code_mismatch_page_count(), static_cast<unsigned long long>(bless.hits),
               static_cast<unsigned long long>(bless.unbless_events));
  flush();
  if (pst_load(R.snap, R.snap_len, R.bios_id, R.entry_id, cpu) != 1) return abort_window("snap load failed");
  console_reset_after_load(cpu);
  // These two counts were taken beside the blob and are put back by hand, so that each pass starts
  // from the same values as the recording did.
  vblank_accum_set(R.snap_vblank_accum);
  host_frame_count = R.snap_host_frame;
  spu_cd_audio_clear();
  slot_host().after_check_load();
  gpu_frame_latch_unbusy();
  gpu_frame_latch_clear();
  R.idx = 0;
  R.cpu = cpu;
  if (R.priming) {
    R.state = 5;
    std::fprintf(stderr, "tarnwick: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", R.window,
                 cpu->pc, R.set.span, via);
  } else {
    // First counted pass of the window: the mismatch counts start over here and then have to last
    // through passes 2 and 3 until the report.
    if (R.pass == 0) {
      R.drift = R.drift_first = R.cold = R.cold_first = R.warm = R.warm_first = 0;
      R.drift_parts[0] = '\0';
      R.post_load = state_digest_frame{};
    }
    ++R.pass;
    R.state = 5;
    state_digest_frame now{};
    state_digest_capture(cpu, &now);
    // Pass 1 keeps the digest and registers found right after the load. Later passes compare
    // theirs with these, which tells a load that restores differently from a replay that diverges
    // afterwards.
    if (R.pass == 1) {
      R.post_load = now;
      std::memcpy(R.post_gpr, cpu->gpr, sizeof R.post_gpr);
      R.post_pc = cpu->pc;
      std::fprintf(stderr,
                   "tarnwick: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x "
                   "ram=%08x cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                   R.window, cpu->pc, R.set.span, now.cpu.core, now.cpu.ram, now.cpu.cpu, now.cpu.clk,
                   static_cast<unsigned long long>(clock_cycles),
                   static_cast<unsigned long long>(host_frame_count), 0, 0);
    } else {
      char parts[128];
      const int n = selfcheck_diff_parts(&R.post_load, &now, parts);
      const state_digest_frame& k = R.post_load;
      std::fprintf(stderr,
                   "tarnwick: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s "
                   "core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu "
                   "host_f=%llu/%llu ovl=%d freeze=%d\n",
                   R.window, static_cast<int>(R.pass), cpu->pc, R.set.span, n != 0 ? "MISMATCH" : "MATCH",
                   n != 0 ? parts : "-", k.cpu.core, now.cpu.core, k.cpu.ram, now.cpu.ram, k.cpu.cpu,
                   now.cpu.cpu, k.cpu.clk, now.cpu.clk, static_cast<unsigned long long>(clock_cycles),
                   static_cast<unsigned long long>(clock_cycles),
                   static_cast<unsigned long long>(R.snap_host_frame),
                   static_cast<unsigned long long>(host_frame_count), 0, 0);
      char label[48];
      const bool regs_differ = std::memcmp(R.post_gpr, cpu->gpr, sizeof R.post_gpr) != 0;
      if (n != 0) {
        std::snprintf(label, sizeof label, "win#%u post_load", R.window);
        gpr_diff(R.post_gpr, cpu, label);
      } else if (regs_differ) {
        std::snprintf(label, sizeof label, "win#%u post_load_gpr", R.window);
        gpr_diff(R.post_gpr, cpu, label);
      }
      if (cpu->pc != R.post_pc)
        std::fprintf(stderr, "tarnwick: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", R.window, R.post_pc,
                     cpu->pc);
    }
  }
  flush();
  // Comes last because the guest goes on from the loaded pc: the state, index and pass number must
  // already be set for the next frame.
  sched_restart_at(cpu->pc);
}

// Decides whether a snapshot may resume at this pc. It must be word aligned and accepted by the
// CPU core, and must not be one of three exception vector addresses. The 0xBFC00000 megabyte
// passes; otherwise the address without its segment bits must lie in RAM from 0x1000 up. So
// 0x80010000 (physical 0x10000) passes and 0x80000500 (physical 0x500) does not.
bool candidate_ok(u32 pc) {
  if ((pc & 3u) != 0 || !cpu_resume_pc_valid(pc)) return false;
  if (pc == 0xBFC00180u || pc == 0x80000000u || pc == 0x80000080u) return false;
  if ((pc >> 20) == 0xBFCu) return true;
  const u32 phys = pc & 0x1FFFFFFCu;
  return phys >= 0x1000u && phys < bus_ram_size();
}

// One step of the re-simulation for the frame just run.
void replay_step() {
  if (savestate_request_pending()) return abort_window("user savestate during replay");
  if (R.idx >= R.set.span) return to_idle();
  const u32 i = R.idx;
  // Pads go in before the digest is captured, the same order as in selfcheck_host_frame while
  // recording. Swapping the two would shift the replay against the recording.
  replay_inputs(R.recorded[i]);
  state_digest_frame fresh{};
  state_digest_capture(R.cpu, &fresh);
  if (R.priming) {
    // A priming pass compares nothing. With prime set to 2, the first pass leaves prime_left at 1
    // and asks for another load; the second brings it to 0 and the counted passes begin.
    if (++R.idx < R.set.span) return;
    if (R.prime_left > 0 && --R.prime_left > 0) {
      std::fprintf(stderr, "tarnwick: selfcheck win#%u ambient-prime pass done (%u left)\n", R.window,
                   R.prime_left);
    } else {
      std::fprintf(stderr, "tarnwick: selfcheck win#%u ambient-prime done — starting counted resims\n", R.window);
      R.priming = false;
      R.pass = 0;
    }
    flush();
    return ask_for_load();
  }
  char parts[128];
  // Pass 1 against the live recording: differences here are restore drift. Its digests become the
  // reference for pass 2 whether or not they matched.
  if (R.pass == 1) {
    std::memcpy(fresh.input, R.recorded[i].input, sizeof fresh.input);
    R.resim[i] = fresh;
    stamp(&R.stamps[i], R.cpu);
    if (selfcheck_diff_parts(&R.recorded[i], &fresh, parts) != 0) {
      if (R.drift == 0) {
        R.drift_first = i;
        std::memcpy(R.drift_parts, parts, sizeof parts);
      }
      ++R.drift;
    }
  } else if (R.pass == 2) {
    const state_digest_frame expected = R.resim[i];
    std::memcpy(fresh.input, expected.input, sizeof fresh.input);
    if (selfcheck_diff_parts(&expected, &fresh, parts) != 0) {
      if (R.cold == 0) {
        R.cold_first = i;
        std::fprintf(stderr, "tarnwick: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", R.window, i,
                     parts, R.stamps[i].pc, R.cpu->pc);
        char label[48];
        std::snprintf(label, sizeof label, "win#%u cold idx=%u", R.window, i);
        gpr_diff(R.stamps[i].gpr, R.cpu, label);
        cpu_irqctx_ring_dump(label);
        flush();
      }
      ++R.cold;
    }
    // From here on the reference is pass 2, so pass 3 is judged against a run that was itself a
    // replay of a replay.
    R.resim[i] = fresh;
    stamp(&R.stamps[i], R.cpu);
  } else {
    const state_digest_frame& e = R.resim[i];
    std::memcpy(fresh.input, e.input, sizeof fresh.input);
    if (selfcheck_diff_parts(&e, &fresh, parts) != 0) {
      const bool first = R.warm == 0;
      if (first) R.warm_first = i;
      ++R.warm;
      const frame_stamp& s = R.stamps[i];
      // Values before a slash come from pass 2, those after it from pass 3. d_cyc is an unsigned
      // difference read as signed: 990 cycles now against 1000 stamped prints -10.
      std::fprintf(stderr,
                   "tarnwick: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x "
                   "cpu=%08x/%08x clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu "
                   "d_cyc=%lld csv=%u/%u host_f=%llu raw_pc=%08x/%08x\n",
                   R.window, i, parts, e.cpu.core, fresh.cpu.core, e.cpu.ram, fresh.cpu.ram, e.cpu.cpu,
                   fresh.cpu.cpu, e.cpu.clk, fresh.cpu.clk, e.av, fresh.av, e.cd, fresh.cd, e.sio[3],
                   fresh.sio[3], static_cast<unsigned long long>(s.cycles),
                   static_cast<unsigned long long>(clock_cycles),
                   static_cast<long long>(clock_cycles - s.cycles), s.vblank_accum, vblank_accum_get(),
                   static_cast<unsigned long long>(host_frame_count), s.pc, R.cpu->pc);
      flush();
      if (first) {
        char label[48];
        std::snprintf(label, sizeof label, "win#%u idx=%u", R.window, i);
        gpr_diff(s.gpr, R.cpu, label);
        cpu_irqctx_ring_dump(label);
      }
    }
  }
  if (++R.idx < R.set.span) return;
  if (R.pass >= 3) {
    report();
    free_snapshot();
    R.load_at_present = false;
    return to_idle();
  }
  // Test aid: flips one bit of the pass 1 reference, at idx 16 for a span of 32. If pass 2
  // otherwise repeats pass 1, it reports one cold mismatch there. Pass 2 then overwrites the
  // entry, so the flip does not reach the warm comparison.
  if (R.pass == 1 && R.set.fault) {
    const u32 k = R.set.span / 2;
    R.resim[k].cpu.ram ^= 1u;
    std::fprintf(stderr, "tarnwick: selfcheck win#%u fault injected idx=%u\n", R.window, k);
    flush();
  }
  ask_for_load();
}

const u16 k_mash_buttons[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};

}  // namespace

// One step of a 32-bit xorshift generator: 1 becomes 0x42021. Zero would map to itself for ever,
// so a zero result is replaced by a constant.
u32 selfcheck_xorshift(u32 x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x != 0 ? x : 0xA5A5A5A5u;
}

// Fills the settings even when the check is off; the return value alone says whether it is on.
// Only the first character of PSX_RB_SELFCHECK counts: unset, empty or starting with '0' is off,
// anything else is on.
bool selfcheck_read_settings(selfcheck_settings* out) {
  selfcheck_settings s;
  s.interval = env_number("PSX_RB_SELFCHECK_INTERVAL", 600);
  if (s.interval <= 120) s.interval = 120;
  if (s.interval > 1000000) s.interval = 1000000;
  s.span = env_number("PSX_RB_SELFCHECK_SPAN", 32);
  if (s.span <= 4) s.span = 4;
  if (s.span > MAX_SPAN) s.span = MAX_SPAN;
  s.fault = env_number("PSX_RB_SELFCHECK_FAULT", 0) != 0 ? 1 : 0;
  s.prime = env_number("PSX_RB_SELFCHECK_PRIME", 1);
  if (s.prime > 4) s.prime = 4;
  s.mash = env_number("PSX_RB_SELFCHECK_MASH", 0) != 0 ? 1 : 0;
  s.mash_rate = env_number("PSX_RB_SELFCHECK_MASH_RATE", 75);
  if (s.mash_rate < 1) s.mash_rate = 1;
  if (s.mash_rate > 100) s.mash_rate = 100;
  s.mash_seed = env_number("PSX_RB_SELFCHECK_MASH_SEED", 12648430u);
  if (s.mash_seed == 0) s.mash_seed = 1;
  if (out != nullptr) *out = s;
  const char* v = env_switch_value("PSX_RB_SELFCHECK");
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

void selfcheck_configure(cpu_state* ctx, u32 bios_id, u32 entry_id) {
  // Must precede the reset below, which would otherwise drop the only pointer to the blob.
  free_snapshot();
  R = selfcheck_rig{};
  if (!selfcheck_read_settings(&R.set)) return;
  if (!sched_hle_enabled()) {
    std::fprintf(stderr, "tarnwick: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
    flush();
    return;
  }
  R.cpu = ctx;
  R.bios_id = bios_id;
  R.entry_id = entry_id;
  R.mash_seed = R.set.mash_seed;
  R.state = 1;
  R.next_window = FIRST_WINDOW;
  if (idle_skip_switch == 1) {
    idle_skip_switch = 0;
    std::fprintf(stderr, "tarnwick: selfcheck — idle_skip forced off\n");
  }
  std::fprintf(stderr, "tarnwick: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
               R.set.interval, R.set.span, R.set.fault, R.set.prime, R.set.mash, R.set.mash_rate, R.set.mash_seed);
  flush();
}

void selfcheck_frame(i32 hold_off) {
  if (R.state == 0) return;
  // A netplay session ends the check for good: state 0 is left only through selfcheck_configure.
  if (net_session_active()) {
    std::fprintf(stderr, "tarnwick: selfcheck off (netplay active)\n");
    flush();
    free_snapshot();
    R.state = 0;
    return;
  }
  if (R.state == 5) sched_clear_restart();
  const u32 f = ++R.frame;
  switch (R.state) {
    case 1:
      if (hold_off || f < R.next_window || !exec_game_started() || gpu_display_is_24bit() ||
          savestate_request_pending())
        return;
      ++R.window;
      std::memset(R.inputs, 0, sizeof R.inputs);
      R.state = 2;
      R.deadline = f + DEADLINE;
      return;
    case 2:
      // Pads are collected while armed too, but only those reported since the latest frame may
      // count for the first recorded one, so older ones are dropped here.
      std::memset(R.inputs, 0, sizeof R.inputs);
      if (f > R.deadline) abort_window("no BB-edge save opportunity");
      return;
    case 3: {
      if (savestate_request_pending()) return abort_window("user savestate during record");
      // window_start is the frame count at the snapshot, and f has been raised since. With a
      // snapshot at frame 903 and span 32, frame 904 fills entry 0 and frame 935 fills entry 31
      // and ends the recording.
      const u32 i = (f - 1) - R.window_start;
      if (i < R.set.span) {
        std::memcpy(R.recorded[i].input, R.inputs, sizeof R.inputs);
        state_digest_capture(R.cpu, &R.recorded[i]);
      }
      std::memset(R.inputs, 0, sizeof R.inputs);
      if (f - R.window_start < R.set.span) return;
      R.pass = 0;
      R.prime_left = R.set.prime;
      R.priming = R.set.prime != 0;
      return ask_for_load();
    }
    case 4:
      if (f > R.deadline) abort_window("no BB-edge load opportunity");
      return;
    case 5:
      return replay_step();
    default:
      return;
  }
}

// Called at block boundaries. While armed it takes the snapshot; while a load is waiting it leaves
// it to selfcheck_restore_at_present as long as load_at_present is set.
void selfcheck_snapshot_at_boundary(cpu_state* cpu, u32 hint) {
  if (cpu == nullptr || (R.state != 2 && R.state != 4) || net_session_active()) return;
  if (R.state == 4) {
    if (!R.load_at_present) restore(cpu, "poll");
    return;
  }
  // In order of preference; the first that candidate_ok accepts wins. If none does, the window
  // stays armed and the next boundary tries again until the deadline.
  const u32 candidates[5] = {hint, irq_chk_pc_get(), irq_resume_pc_get(), cpu->gpr[31], cpu->pc};
  u32 pc = 0;
  bool found = false;
  for (u32 c : candidates)
    if (candidate_ok(c)) {
      pc = c;
      found = true;
      break;
    }
  if (!found) return;
  // The chosen pc goes into a copy, so taking the snapshot does not change the running CPU.
  cpu_state copy = *cpu;
  copy.pc = pc;
  free_snapshot();
  if (!pst_save_rollback_blob(&copy, R.bios_id, R.entry_id, &R.snap, &R.snap_len)) {
    R.snap = nullptr;
    return abort_window("snap save failed");
  }
  R.cpu = cpu;
  R.window_start = R.frame;
  R.snap_vblank_accum = vblank_accum_get();
  R.snap_host_frame = host_frame_count;
  R.state = 3;
  std::fprintf(stderr, "tarnwick: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
               R.window, R.window_start, pc, R.snap_len, R.set.span, R.snap_vblank_accum,
               static_cast<unsigned long long>(R.snap_host_frame), pc != hint ? " (picked)" : "");
  flush();
}

void selfcheck_restore_at_present() {
  if (R.state == 4 && R.load_at_present && !net_session_active()) restore(R.cpu, "present");
}

// Overwrites what the port reported earlier in the same frame. Ports from 8 up, and calls outside
// the armed and recording states, are ignored, so live pads do not mix into a replay.
void selfcheck_record_input(u32 port, u16 buttons, const u8 sticks[4], u8 pad_type) {
  if (port >= 8 || (R.state != 2 && R.state != 3)) return;
  u8* b = R.inputs[port].bytes;
  b[0] = static_cast<u8>(buttons);
  b[1] = static_cast<u8>(buttons >> 8);
  if (sticks != nullptr) std::memcpy(b + 2, sticks, 4);
  b[6] = pad_type;
  b[7] = 1;
}

// Supplies random buttons while idle, armed or recording, and returns 0 during replay, where the
// recorded pads count. The generator advances at most once per frame: a second call in the same
// frame gets the same buttons.
int selfcheck_mash_input(pad_frame* frame) {
  if (frame == nullptr || !R.set.mash || R.state < 1 || R.state > 3) return 0;
  if (R.mash_frame != R.frame) {
    R.mash_frame = R.frame;
    const u16 before = R.mash_value;
    if (R.mash_hold > 0) {
      --R.mash_hold;
    } else {
      const u32 d = selfcheck_xorshift(R.mash_seed);
      // With seed 1, d is 270369 and d % 100 is 69: below the default rate of 75, so buttons are
      // pressed; a rate of 60 would release them all. A release lasts 1 to 3 frames, this one
      // included, and a press 2 to 4.
      if (d % 100 >= R.set.mash_rate) {
        const u32 e = selfcheck_xorshift(d);
        R.mash_value = 0xFFFF;
        R.mash_seed = e;
        R.mash_hold = e % 3;
      } else {
        const u32 r = selfcheck_xorshift(d);
        const u32 extra = r % 3;
        u32 x = selfcheck_xorshift(r);
        u16 mask = k_mash_buttons[x % 12];
        // Up to two more buttons. The same one may be drawn twice, so a press can hold fewer than
        // extra + 1 buttons.
        for (u32 k = 0; k < extra; ++k) {
          x = selfcheck_xorshift(x);
          mask |= k_mash_buttons[x % 12];
        }
        const u32 y = selfcheck_xorshift(x);
        if (y % 100 < 8) mask |= 0x0008;
        // Inverted into the active-low form: a mask of 0x4010 becomes 0xBFEF.
        R.mash_value = static_cast<u16>(~mask);
        const u32 z = selfcheck_xorshift(y);
        R.mash_seed = z;
        R.mash_hold = z % 3 + 1;
      }
    }
    if (R.mash_value != before) ++R.mash_edges;
  }
  frame->buttons = R.mash_value;
  return 1;
}

int selfcheck_enabled() { return R.state != 0 ? 1 : 0; }
// True from the snapshot to the report or abort; an armed window without a snapshot does not
// count.
bool selfcheck_window_active() { return R.state >= 3 && R.state <= 5; }

// Returns how many of the 14 parts differ and lists their names: ram and cd differing gives 2 and
// "ram,cd". The pads and the core value are not compared. A null digest gives 0 and an empty text,
// the same as a match.
int selfcheck_diff_parts(const state_digest_frame* e, const state_digest_frame* a, char text[128]) {
  text[0] = '\0';
  if (e == nullptr || a == nullptr) return 0;
  const struct {
    const char* name;
    u32 x, y;
  } parts[14] = {{"cpu", e->cpu.cpu, a->cpu.cpu}, {"clk", e->cpu.clk, a->cpu.clk},
                 {"tim", e->cpu.tim, a->cpu.tim}, {"ram", e->cpu.ram, a->cpu.ram},
                 {"dirty", e->cpu.dirty, a->cpu.dirty}, {"av", e->av, a->av},
                 {"aux", e->aux, a->aux},         {"cd", e->cd, a->cd},
                 {"spad", e->spad, a->spad},      {"dma", e->dma, a->dma},
                 {"sioR", e->sio[0], a->sio[0]},  {"sioP", e->sio[1], a->sio[1]},
                 {"sioM", e->sio[2], a->sio[2]},  {"sioT", e->sio[3], a->sio[3]}};
  int n = 0;
  std::size_t used = 0;
  for (const auto& p : parts) {
    if (p.x == p.y) continue;
    const int w = std::snprintf(text + used, 128 - used, "%s%s", n != 0 ? "," : "", p.name);
    if (w > 0) used = std::min<std::size_t>(used + static_cast<std::size_t>(w), 127);
    ++n;
  }
  return n;
}

selfcheck_counts selfcheck_counts_get() { return selfcheck_counts{R.window, R.passed, R.failed, R.state}; }

// Takes effect while the check is idle; the end of a window sets the value anew.
void selfcheck_test_set_next_window(u32 frame) { R.next_window = frame; }

// The order matters: mashed buttons are set before the pads are read back for recording,
// selfcheck_frame then consumes those pads, and the restore comes last so that a load asked for in
// this frame is done in this frame.
void selfcheck_host_frame() {
  if (R.state == 0) return;
  pad_frame mashed{};
  if (selfcheck_mash_input(&mashed)) pad_set_buttons(0, mashed.buttons);
  for (u32 port = 0; port < 2; ++port) {
    u8 sticks[4];
    pad_sticks_get(port, sticks);
    selfcheck_record_input(port, pad_buttons_get(port), sticks, pad_type_get(port));
  }
  selfcheck_frame(0);
  selfcheck_restore_at_present();
}
