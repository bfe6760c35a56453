// Sector timing: arming, the countdown with its consumer waits, the speed
// policies, the deferred data-ready interrupt, warm CD routes and bursts.
//
// Policy of a sector period, first match:
//   1. an XA stream, or mode bit 3 or 6: the native period (1x/2x by bit 7)
//   2. an active warm route: 564,480 / its rate
//   3. a divisor n > 0: the native period / n (1 = native)
//   4. divisor 0 ("instant"): 564,480 / instant_max_per_frame
// every one of 2-4 at least 500 cycles.
#include <cstdio>
#include <cstdlib>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "cdrom/cdrom_diag.h"
#include "core/clock.h"
#include "diag/event_ring.h"
#include "diag/recorders.h"
#include "platform/host_clock.h"
#include "platform/env_switches.h"

namespace {

cdrom_controller_state& C = cdrom_controller;

// A known sequence of seeks. Seeking to arm_lba arms the route, then the entries of `lbas` must
// follow in order. While it is followed, `rate` is the number of sectors per policy frame.
struct warm_route {
  i32 arm_lba;
  u32 lbas[CDROM_WARM_ROUTE_ENTRIES];
  u32 route_entries;
  u32 rate;
};

struct warm_tracker {
  warm_route routes[CDROM_MAX_WARM_ROUTES];
  u32 route_count = 0;
  u8 configured = 0;
  i32 enabled = 0;
  cdrom_warm_stats s{0, -1, 0, -1, 0, -1, 0, 0, 0, 0, 0};
};
warm_tracker W;

cdrom_burst bursts[CDROM_BURSTS];
u32 burst_total = 0;

// Clears only the progress through a route. The counters for matches, mismatches, sectors and
// waits are kept.
void disarm() {
  W.s.armed = 0;
  W.s.armed_lba = -1;
  W.s.active = 0;
  W.s.active_route = -1;
  W.s.next_entry = 0;
  W.s.last_lba = -1;
}

bool route_valid(i32 r) { return r >= 0 && static_cast<u32>(r) < W.route_count; }

u32 floor_500(u32 v) { return v < CDROM_POLICY_FLOOR ? CDROM_POLICY_FLOOR : v; }

bool native_only() { return C.xa_stream_active || (C.mode & 0x48); }

u32 native_period() { return (C.mode & CDROM_MODE_SPEED2) ? CDROM_PERIOD_2X : CDROM_PERIOD_1X; }

// The guest has not yet taken the previous sector.
bool consumer_behind() {
  return C.int1_deferred || (C.irq_flag != 0 && !cdrom_devices().dma_pending());
}

bool env_on(const char* name) {
  const char* v = env_switch_value(name);
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

}  // namespace

// Drops the registered routes along with their progress and counters. The burst entries stay in
// memory, but a total of 0 hides them.
void cdrom_warm_reset() {
  W = warm_tracker{};
  disarm();
  burst_total = 0;
}

// Worked values: a native period of 225,792 with divisor 4 gives 56,448. A warm rate of 32 gives
// 17,640. Divisor 0 with 2,000 sectors per frame would give 282 and is raised to 500.
u32 cdrom_sector_period(u32 native) {
  if (native_only()) return native;
  if (W.s.active) {
    const u32 rate = route_valid(W.s.active_route) ? W.routes[W.s.active_route].rate : 32;
    return floor_500(CDROM_POLICY_FRAME / rate);
  }
  if (C.speed_divisor != 0) return floor_500(native / static_cast<u32>(C.speed_divisor));
  const i32 n = C.instant_max_per_frame > 0 ? C.instant_max_per_frame : 1;
  return floor_500(CDROM_POLICY_FRAME / static_cast<u32>(n));
}

// Counts in minutes, seconds and sectors with carry: 00:59:74 is followed by 01:00:00.
void cdrom_advance_head() {
  if (++C.read_msf[2] >= 75) {
    C.read_msf[2] = 0;
    if (++C.read_msf[1] >= 60) {
      C.read_msf[1] = 0;
      ++C.read_msf[0];
    }
  }
}

// Prepares a read from the last seek target. Old sectors and a deferred interrupt are discarded
// first, so the guest cannot be handed data of the previous read as if it belonged to this one.
void cdrom_read_arm(u8 cmd) {
  cdrom_stop_play();
  C.stat = cdrom_stat_without(C.stat, CDROM_STAT_PLAY);
  for (cdrom_sector_slot& s : C.slots) s.size = s.read_pos = 0;
  C.request &= 0x7F;
  C.slot_current = C.slot_latest = 0;
  C.int1_deferred = 0;
  C.int1_rearm_deadline = 0;
  if (C.mode & CDROM_MODE_XA) {
    cdrom_xa_reset();
    cdrom_devices().audio_clear();
  }
  C.setloc_pending = 0;
  for (int i = 0; i < 3; ++i) C.read_msf[i] = C.seek_msf[i];
  C.read_cmd = cmd;
  // The first sector takes two native periods, put through the speed policy as one value. With
  // divisor 2 it arrives after one native period; in XA modes the full two remain.
  const u32 delay = cdrom_sector_period(2 * native_period());
  C.read_delay = static_cast<i32>(delay);
  // The same moment as read_delay, as an absolute clock value. The countdown drives the read, and
  // this value is what lateness is measured against.
  C.read_deadline = clock_cycles + delay;
  C.reading = 1;
  C.divisor_wait_cycles = 0;
  // The head seeks to the start first; the first sector turns it to reading.
  C.stat = static_cast<u8>(cdrom_stat_without(C.stat, CDROM_STAT_ACTIVITY) | CDROM_STAT_SEEK);
  event_ring_push(EVENT_ENQ, 18, delay);
  cdrom_timing_note_stream_start();
  cdrom_timing_note_delay(CDROM_DELAY_READ_START, delay);
  // Static, so the switch is looked up at the first read only and later changes to it have no
  // effect.
  static const bool bisect = env_on("PSX_RB_CD_BISECT");
  if (bisect) {
    const u64 left = C.irq_deadline > clock_cycles ? C.irq_deadline - clock_cycles : 0;
    std::fprintf(stderr,
                 "tarnwick: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d "
                 "cmd=%02x lba=%d seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 static_cast<unsigned long long>(clock_cycles), cdrom_devices().vblank_progress(),
                 C.read_delay, C.mode, C.speed_divisor, cmd, cdrom_head_lba(), C.read_msf[0],
                 C.read_msf[1], C.read_msf[2], C.irq_flag, static_cast<int>(left));
  }
}

bool cdrom_countdown_frozen() { return W.s.active && consumer_behind(); }

// Repeats the wait tests of cdrom_sector_step without changing state: true when a step would do no
// waiting. A change to either wait there must be made here too.
bool cdrom_countdown_plain() {
  if (!C.reading) return true;
  if (W.s.active && consumer_behind()) return false;
  return native_only() || C.speed_divisor == 1 || !consumer_behind() ||
         C.divisor_wait_cycles >= static_cast<i32>(native_period());
}

// Runs the countdown and delivers at most one sector per call. It first decides whether time may
// pass at all, then reads the sector, raises or defers its interrupt, and sets the next period.
void cdrom_sector_step(u32 elapsed32) {
  if (!C.reading) return;
  const u32 elapsed = elapsed32 > 0x7FFFFFFFu ? 0x7FFFFFFFu : elapsed32;
  // On a warm route the countdown stands still for as long as the guest is behind, with no limit,
  // so no sector is overtaken at that speed.
  if (W.s.active && consumer_behind()) {
    ++W.s.consumer_waits;
    W.s.consumer_wait_cycles += elapsed;
    return;
  }
  // Other changed speeds also wait, but for one native period in total per sector. After that the
  // sector comes even if the last one was not taken, as it would from a drive at native speed.
  if (!native_only() && C.speed_divisor != 1 && consumer_behind() &&
      C.divisor_wait_cycles < static_cast<i32>(native_period())) {
    const i64 waited = static_cast<i64>(C.divisor_wait_cycles) + elapsed;
    C.divisor_wait_cycles = static_cast<i32>(waited > 0x7FFFFFFF ? 0x7FFFFFFF : waited);
    return;
  }
  // Worked out in 64 bits because a large step could overflow. A result below zero is kept, as the
  // overshoot is charged to the next period.
  const i64 left = static_cast<i64>(C.read_delay) - elapsed;
  C.read_delay = static_cast<i32>(left < -0x7FFFFFFF ? -0x7FFFFFFF : left);
  if (C.read_delay > 0) return;
  if (C.stat & CDROM_STAT_SEEK) C.stat = static_cast<u8>(cdrom_stat_without(C.stat, CDROM_STAT_SEEK) | CDROM_STAT_READ);
  const u64 scheduled = C.read_deadline;
  const i32 head = cdrom_head_lba();
  // An earlier interrupt is still unacknowledged, so this sector may be stored but cannot raise
  // its own now.
  if (C.irq_flag != 0) {
    const bool dma = cdrom_devices().dma_pending();
    // A sector that cannot be read is tried again at the next period; its
    // error is answered once the pending interrupt was acknowledged.
    const bool delivered = cdrom_deliver_sector(C.read_msf[0], C.read_msf[1], C.read_msf[2]);
    if (!cdrom_sector_read_failed()) cdrom_advance_head();
    u8 flags = delivered ? 0x01 : 0;
    if (delivered) {
      C.slot_current = C.slot_latest;
      if (dma) flags |= 0x02;
      // Without a DMA the interrupt is owed for later, with the status and slot of this moment.
      // Only one can be owed, so a newer sector replaces it and the older one counts as lost.
      if (!dma) {
        flags |= 0x04;
        if (C.int1_deferred) {
          ++C.int1_lost;
          flags |= 0x08;
          cdrom_trace_record('P', 0, static_cast<u32>(C.last_sector_lba), 0);
        }
        C.int1_deferred = 1;
        C.int1_deferred_stat = C.stat;
        C.int1_deferred_slot = C.slot_latest;
        ++C.int1_deferred_total;
      }
    }
    cdrom_timing_note_sector(scheduled, head, flags);
  } else {
    const bool delivered = cdrom_deliver_sector(C.read_msf[0], C.read_msf[1], C.read_msf[2]);
    if (cdrom_sector_read_failed()) {
      cdrom_answer_read_error();
      cdrom_timing_note_sector(scheduled, head, 0);
      cdrom_deliver_irq();
      return;  // the read stopped
    }
    cdrom_advance_head();
    // An XA end that is owed goes first: the guest gets INT4 for the end of the data, not INT1 for
    // this sector. Both answers carry the status byte alone.
    if (C.xa_end_pending) {
      C.xa_end_pending = 0;
      C.response_read = C.response_count = 0;
      C.response[C.response_count++] = C.stat;
      cdrom_raise_irq(4);
    } else if (delivered) {
      C.slot_current = C.slot_latest;
      C.response_read = C.response_count = 0;
      C.response[C.response_count++] = C.stat;
      cdrom_raise_irq(1);
      ++C.dataready_count;
    }
    cdrom_timing_note_sector(scheduled, head, delivered ? 0x11 : 0);
    cdrom_deliver_irq();
  }
  if (!C.reading) return;  // an end-of-file sector with auto-pause stopped it
  // Each sector gets a fresh allowance for waiting.
  C.divisor_wait_cycles = 0;
  const u32 period = cdrom_sector_period(native_period());
  // Adding to the negative rest keeps the average rate: 300 cycles late with a period of 56,448
  // leaves 56,148. If the step overshot by more than a period, the sum is still not positive and a
  // full period is used, so missed periods are not made up in a rush.
  C.read_delay += static_cast<i32>(period);
  if (C.read_delay <= 0) C.read_delay = static_cast<i32>(period);
  C.read_deadline = clock_cycles + static_cast<u32>(C.read_delay);
}

// Raises the owed data interrupt once its deadline has passed; a deadline of 0 means none is set.
// The deadline is cleared even if another interrupt is flagged, and the sector then stays owed
// until it is set again.
void cdrom_rearm_step() {
  if (C.int1_rearm_deadline == 0 || clock_cycles < C.int1_rearm_deadline) return;
  C.int1_rearm_deadline = 0;
  if (!C.int1_deferred || C.irq_flag != 0) return;
  C.int1_deferred = 0;
  C.response_read = 0;
  C.response_count = 1;
  // Status and slot are those saved when the sector arrived, so the guest sees the sector this
  // interrupt belongs to even if the drive has moved on.
  C.response[0] = C.int1_deferred_stat;
  C.slot_current = C.int1_deferred_slot;
  cdrom_raise_irq(1);
  ++C.dataready_count;
  cdrom_deliver_irq();
}

void cdrom_raise_owed_data_end() {
  // The end of play is offered before the end of XA. The flag is tested again for each, so if the
  // first raise leaves it set, the second stays owed for a later call.
  for (i32* owed : {&C.play_end_pending, &C.xa_end_pending}) {
    if (!*owed || C.irq_flag != 0) continue;
    *owed = 0;
    C.response_read = 0;
    C.response_count = 1;
    C.response[0] = C.stat;
    cdrom_raise_irq(4);
    cdrom_deliver_irq();
  }
}

// ---- speed policies ----

void cdrom_set_speed_divisor(i32 n) { C.speed_divisor_requested = n; }

// A request has no effect until this call copies it. The period already running is not shortened;
// the new divisor counts from the next one computed.
i32 cdrom_apply_speed_divisor_now() {
  C.speed_divisor = C.speed_divisor_requested;
  return C.speed_divisor;
}

void cdrom_set_instant_max_per_frame(i32 n) {
  C.instant_max_per_frame = n < 1 ? 1 : (n > 4096 ? 4096 : n);
}

i32 cdrom_instant_max_per_frame() { return C.instant_max_per_frame; }

// The addresses are copied, so the caller's array may go away afterwards. A route being followed
// is dropped, and registering one also switches the routes on.
bool cdrom_add_warm_route(i32 arm_lba, const u32* lbas, u32 count, u32 rate) {
  if (W.route_count >= CDROM_MAX_WARM_ROUTES || count < 1 || count > CDROM_WARM_ROUTE_ENTRIES ||
      arm_lba < 0 || lbas == nullptr)
    return false;
  warm_route& r = W.routes[W.route_count++];
  r.arm_lba = arm_lba;
  for (u32 i = 0; i < count; ++i) r.lbas[i] = lbas[i];
  r.route_entries = count;
  r.rate = rate < 1 ? 1 : (rate > 4096 ? 4096 : rate);
  W.configured = 1;
  W.enabled = 1;
  disarm();
  return true;
}

void cdrom_warm_routes_enable(int on) {
  W.enabled = on;
  if (!on) disarm();
}

// Follows the guest's seeks. For a route armed at 1,000 with entries 2,000 and 3,000, a seek to
// 1,000 arms it, 2,000 activates it with next_entry 1, and 3,000 moves that to 2. A different
// address then ends the route and counts as a mismatch.
void cdrom_warm_track_setloc(i32 lba) {
  if (!W.configured || !W.enabled) return;
  // Arm addresses are tested before anything else, so one of them restarts the tracking even in
  // the middle of an active route.
  for (u32 i = 0; i < W.route_count; ++i) {
    if (W.routes[i].arm_lba != lba) continue;
    W.s.armed = 1;
    W.s.armed_lba = lba;
    W.s.active = 0;
    W.s.active_route = -1;
    W.s.next_entry = 0;
    W.s.last_lba = lba;
    return;
  }
  if (W.s.active) {
    // Repeating the last seek neither advances nor breaks the route.
    if (lba == W.s.last_lba) return;
    if (route_valid(W.s.active_route)) {
      const warm_route& r = W.routes[W.s.active_route];
      if (W.s.next_entry >= 0 && static_cast<u32>(W.s.next_entry) < r.route_entries &&
          static_cast<u32>(lba) == r.lbas[W.s.next_entry]) {
        W.s.last_lba = lba;
        ++W.s.next_entry;
        return;
      }
    }
    disarm();
    ++W.s.mismatches;
    return;
  }
  if (W.s.armed) {
    // Several routes may share an arm address; their first entry tells them apart, and the one
    // registered first wins. If none fits, the armed state is lost after this single try.
    for (u32 i = 0; i < W.route_count; ++i) {
      const warm_route& r = W.routes[i];
      if (r.arm_lba != W.s.armed_lba || static_cast<u32>(lba) != r.lbas[0]) continue;
      W.s.armed = 0;
      W.s.armed_lba = -1;
      W.s.active = 1;
      W.s.active_route = static_cast<i32>(i);
      W.s.next_entry = 1;
      W.s.last_lba = lba;
      ++W.s.matches;
      return;
    }
    W.s.armed = 0;
    W.s.armed_lba = -1;
    ++W.s.mismatches;
  }
}

cdrom_warm_stats cdrom_warm_stats_get() { return W.s; }

void cdrom_warm_disarm() { disarm(); }

// Writes members without the surrounding braces, for a caller to place in an object. With no
// active route the details are those of route 0, while active_route still reports -1.
void cdrom_warm_routes_json(char* buffer, i32 capacity) {
  if (buffer == nullptr || capacity <= 0) return;
  const i32 shown = route_valid(W.s.active_route) ? W.s.active_route : (W.route_count ? 0 : -1);
  const warm_route* r = shown >= 0 ? &W.routes[shown] : nullptr;
  std::snprintf(buffer, static_cast<std::size_t>(capacity),
                "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,"
                "\"active_route\":%d,\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,"
                "\"matches\":%llu,\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,"
                "\"consumer_wait_cycles\":%llu",
                W.configured, W.enabled, W.s.armed, W.s.active, static_cast<i32>(W.route_count),
                W.s.active ? W.s.active_route : -1, r ? r->arm_lba : -1,
                r ? static_cast<i32>(r->route_entries) : 0, W.s.next_entry, r ? static_cast<i32>(r->rate) : 0,
                static_cast<unsigned long long>(W.s.matches), static_cast<unsigned long long>(W.s.mismatches),
                static_cast<unsigned long long>(W.s.sectors), static_cast<unsigned long long>(W.s.consumer_waits),
                static_cast<unsigned long long>(W.s.consumer_wait_cycles));
}

// ---- bursts ----

void cdrom_burst_note() {
  const u32 frame = static_cast<u32>(host_frame_count);
  const u64 ms = plat_monotonic_ms();
  cdrom_burst* b = burst_total ? &bursts[(burst_total - 1) % CDROM_BURSTS] : nullptr;
  // A burst goes on until more than 30 frames pass without a sector. After a last frame of 100, a
  // sector at frame 130 joins it and one at 131 starts a new burst, taking the oldest place once
  // the ring is full.
  if (b == nullptr || b->last_frame + 30 < frame) {
    ++burst_total;
    b = &bursts[(burst_total - 1) % CDROM_BURSTS];
    *b = {};
    b->first_frame = frame;
    b->first_ms = ms;
    b->sectors = 1;
  } else {
    ++b->sectors;
  }
  b->last_frame = frame;
  b->last_ms = ms;
  // Overwritten at each sector, so a burst reports the policy of its latest one. Divisor 0 tells
  // the reader that `rate` set the pace.
  if (W.s.active) {
    ++W.s.sectors;
    b->rate = route_valid(W.s.active_route) ? W.routes[W.s.active_route].rate : 32;
    b->divisor = 0;
  } else {
    b->rate = static_cast<u32>(C.instant_max_per_frame);
    b->divisor = static_cast<u32>(C.speed_divisor);
  }
}

u32 cdrom_bursts_list(cdrom_burst* out, i32 maximum) {
  if (out == nullptr || maximum <= 0) return 0;
  u32 n = static_cast<u32>(maximum);
  if (n > CDROM_BURSTS) n = CDROM_BURSTS;
  if (n > burst_total) n = burst_total;
  // Newest first: index 0 is the burst that may still be growing.
  for (u32 i = 0; i < n; ++i) out[i] = bursts[(burst_total - 1 - i) % CDROM_BURSTS];
  return n;
}

u32 cdrom_burst_count() { return burst_total; }

const cdrom_burst* cdrom_burst_latest(u32* count) {
  if (count) *count = burst_total;
  // Points into the ring, so the entry changes with further sectors and is reused once the ring
  // comes round.
  return burst_total ? &bursts[(burst_total - 1) % CDROM_BURSTS] : nullptr;
}

// ---- loading queries ----

bool cdrom_xa_stream_active() { return C.xa_stream_active != 0; }
// Broader than native_only(): mode bit 5 counts too, but the mode bits matter only while a read is
// running.
bool cdrom_streaming() { return C.xa_stream_active || (C.reading && (C.mode & 0x68)); }
bool cdrom_reading_data() { return C.reading && !C.xa_stream_active; }
u32 cdrom_dataready_count() { return C.dataready_count; }
