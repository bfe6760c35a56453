// The timing ring: per sector step how late the sector came against its
// schedule and when its interrupt was raised and signalled, with the delay
// counters of the time-taking commands and the report over a window.
#include <cstdio>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "core/clock.h"
#include "diag/recorders.h"
#include "diag/zeroed_ring.h"

namespace {

// Allocated at the first recorded sector, so readers must test it before indexing.
zeroed_ring<cdrom_timing_entry> ring;
// Counts for the whole run and is never set back. A reset only moves `base` up to it, so sequence
// numbers stay unique and older records can still be fetched.
u64 count = 0;
u64 base = 0;
u64 reset_cycle = 0;
u64 stream_starts = 0;
// Indexed by cdrom_delay_kind. The report prints them in the order read start, pause, seek, motor,
// stop.
u64 delay_count[5] = {}, delay_cycles[5] = {};

cdrom_timing_entry* newest() {
  if (!ring || count == 0) return nullptr;
  return &ring[(count - 1) % CDROM_TIMING_RING];
}

}  // namespace

void cdrom_timing_note_sector(u64 scheduled, i32 lba, u8 flags) {
  if (!ring) ring = zeroed_ring_alloc<cdrom_timing_entry>(CDROM_TIMING_RING);
  cdrom_timing_entry& e = ring[count % CDROM_TIMING_RING];
  e = cdrom_timing_entry{};
  e.seq = count++;
  e.actual = clock_cycles;
  // A missing schedule is replaced by the present clock, so such a sector counts as exact, not as
  // enormously late.
  e.scheduled = scheduled != 0 ? scheduled : clock_cycles;
  e.frame = static_cast<u32>(host_frame_count);
  e.lba = lba;
  e.flags = flags;
  // Bit 0x10 marks a sector whose interrupt was raised in the same step. Deferred ones lack it and
  // keep a raise time of 0.
  if (flags & 0x10) e.raised = clock_cycles;
}

// Applies to the newest entry only and just once: it needs the raised bit 0x10, and 0x20 then
// blocks a second signal from moving the time.
void cdrom_timing_note_signal() {
  cdrom_timing_entry* e = newest();
  if (e == nullptr || !(e->flags & 0x10) || (e->flags & 0x20)) return;
  e->flags |= 0x20;
  e->signalled = clock_cycles;
}

void cdrom_timing_note_delay(cdrom_delay_kind kind, u32 cycles) {
  if (kind > CDROM_DELAY_STOP) return;
  ++delay_count[kind];
  delay_cycles[kind] += cycles;
}

void cdrom_timing_note_stream_start() { ++stream_starts; }

u64 cdrom_timing_reset() {
  base = count;
  stream_starts = 0;
  reset_cycle = clock_cycles;
  for (int i = 0; i < 5; ++i) delay_count[i] = delay_cycles[i] = 0;
  return clock_cycles;
}

u64 cdrom_timing_record_count() { return count; }

// A record can be fetched only while it is among the last CDROM_TIMING_RING written. The stored
// number is compared as well, so a slot that was reused is never returned under an old number.
bool cdrom_timing_record(u64 seq, cdrom_timing_entry* out) {
  if (out == nullptr || seq == ~0ull || seq >= count || !ring) return false;
  if (count - seq > CDROM_TIMING_RING) return false;
  const cdrom_timing_entry& e = ring[seq % CDROM_TIMING_RING];
  if (e.seq != seq) return false;
  *out = e;
  return true;
}

// Reports on the records since the last reset, again as members without braces. Sector figures
// cover what the ring still holds, whereas the delay counters and stream starts cover the whole
// time since the reset.
void cdrom_timing_json(char* buffer, i32 capacity) {
  if (buffer == nullptr || capacity < 1) return;
  using ull = unsigned long long;
  const u64 records = count - base;
  // If more records were written than the ring holds, the walk starts at the oldest one that
  // survives.
  const u64 first = records > CDROM_TIMING_RING ? count - CDROM_TIMING_RING : base;
  u64 data = 0, exact = 0, late = 0, early = 0, late_max = 0, late_sum = 0, bins[5] = {};
  u64 armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, over = 0;
  u64 pended = 0, lost = 0, refills = 0;
  u64 earliest = ~0ull, latest = 0;
  for (u64 q = first; ring && q < count; ++q) {
    const cdrom_timing_entry& e = ring[q % CDROM_TIMING_RING];
    // Steps that delivered no sector to the guest are left out of all the sector figures.
    if (e.seq != q || !(e.flags & 0x01)) continue;
    ++data;
    if (e.actual == e.scheduled) ++exact;
    else if (e.actual > e.scheduled) ++late;
    else ++early;
    if (e.actual >= e.scheduled) {
      const u64 l = e.actual - e.scheduled;
      if (e.actual > e.scheduled) late_sum += l;
      if (l > late_max) late_max = l;
      // The bins are 0, 1 to 64, 65 to 1,024, 1,025 to 5,000, and more. A sector 300 cycles late
      // falls into the third. Early sectors enter no bin.
      bins[l == 0 ? 0 : l <= 64 ? 1 : l <= 1024 ? 2 : l <= 5000 ? 3 : 4]++;
    }
    if (e.flags & 0x10) {
      const u64 d = e.raised - e.actual;
      ++armed;
      arm_sum += d;
      if (d > arm_max) arm_max = d;
    }
    if (e.flags & 0x20) {
      const u64 d = e.signalled - e.actual;
      ++exposed;
      exp_sum += d;
      if (d > exp_max) exp_max = d;
      // Counts signals that came more than one single-speed sector period after the sector itself.
      if (d > CDROM_PERIOD_1X) ++over;
    }
    if (e.flags & 0x04) ++pended;
    if (e.flags & 0x08) ++lost;
    if (e.flags & 0x02) ++refills;
    if (e.scheduled < earliest) earliest = e.scheduled;
    if (e.actual > latest) latest = e.actual;
  }
  // The test keeps the unsigned difference from wrapping, and gives 0 when no sector was seen and
  // `earliest` still has its starting value.
  const u64 span = data > 0 && latest > earliest ? latest - earliest : 0;
  u64 upper = 0;
  // The sum of all command delays, taken as if none of them overlapped, hence an upper figure for
  // the latency.
  for (u64 c : delay_cycles) upper += c;
  std::snprintf(
      buffer, static_cast<std::size_t>(capacity),
      "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,"
      "\"schedule_exact\":%llu,\"schedule_early\":%llu,\"schedule_late\":%llu,"
      "\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,\"late_bins\":[%llu,%llu,%llu,%llu,%llu],"
      "\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,\"intc_exposed\":%llu,"
      "\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,\"exposure_over_1x_sector\":%llu,"
      "\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,\"data_span_cycles\":%llu,"
      "\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
      "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,"
      "\"motor_count\":%llu,\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,"
      "\"latency_upper_cycles\":%llu",
      (ull)stream_starts, (ull)records, (ull)(records >= CDROM_TIMING_RING ? records - CDROM_TIMING_RING : 0),
      (ull)data, (ull)exact, (ull)early, (ull)late, (ull)(late ? late_sum / late : 0), (ull)late_max,
      (ull)bins[0], (ull)bins[1], (ull)bins[2], (ull)bins[3], (ull)bins[4], (ull)armed,
      (ull)(armed ? arm_sum / armed : 0), (ull)arm_max, (ull)exposed, (ull)(exposed ? exp_sum / exposed : 0),
      (ull)exp_max, (ull)over, (ull)pended, (ull)lost, (ull)refills, (ull)span,
      (ull)(clock_cycles - reset_cycle), (ull)delay_count[0], (ull)delay_cycles[0], (ull)delay_count[1],
      (ull)delay_cycles[1], (ull)delay_count[2], (ull)delay_cycles[2], (ull)delay_count[3],
      (ull)delay_cycles[3], (ull)delay_count[4], (ull)delay_cycles[4], (ull)upper);
}
