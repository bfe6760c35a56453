/*
 * Carries samples of the running guest code from the probe pointers into a ring, and reads them
 * back by sequence number or as CSV. The ring's total is both the count of samples and the
 * sequence number of the next one. The period is only parsed and stored here: gcp_sample does not
 * test it, so whoever calls the sampler decides the pace.
 */
#include "diag/cycle_profile.h"

#include <cstdio>
#include <cstdlib>

#include "diag/capture.h"
#include "diag/diag_probe.h"
#include "diag/recorders.h"
#include "diag/trace_ring.h"
#include "platform/env_switches.h"

static trace_ring<gcp_record, GCP_CAPACITY> s_ring;
static u32 s_period = 0;

u32 gcp_configure() {
  const char* v = env_switch_value("PSX_GCP_PERIOD");
  // Base 0 accepts 4096, 0x1000 and octal 010000 as the same period; text without a leading number
  // gives 0, which is off.
  s_period = v != nullptr && *v != '\0' ? static_cast<u32>(std::strtoul(v, nullptr, 0)) : 0u;
  return s_period;
}

void gcp_sample(u64 now, u32 weight) {
  const u64 t = s_ring.total();
  gcp_record* r = s_ring.slot_for_write(t);
  if (r != nullptr) {
    const diag_probe_port& p = diag_probe;
    *r = {now,
          static_cast<u32>(host_frame_count),
          0,
          *p.block_key,
          dbg_cpu_ra(),
          *p.ovl_in_progress,
          *p.last_dispatch_key,
          weight,
          static_cast<u8>(p.phase()),
          static_cast<u8>(p.in_exception() ? 1 : 0)};
  }
  // Published after the record is filled, so the total does not cover a half-written sample. It
  // advances even when no slot was available.
  s_ring.publish(t + 1);
}

u32 gcp_period() { return s_period; }
u64 gcp_total() { return s_ring.total(); }
u64 gcp_capacity() { return GCP_CAPACITY; }
u64 gcp_oldest() { return s_ring.newest_from(s_ring.total(), GCP_CAPACITY); }
int gcp_read(u64 s, gcp_record* out) { return out != nullptr && s_ring.read(s, out) ? 1 : 0; }

int gcp_dump_csv(const char* path, u64 frame_lo, u64 frame_hi, u64* rows, u64* weight_sum) {
  std::FILE* f = path != nullptr ? std::fopen(path, "wb") : nullptr;
  if (f == nullptr) return 0;
  std::fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", f);
  u64 end = s_ring.total();
  u64 n_rows = 0, sum = 0;
  for (u64 i = s_ring.newest_from(end, GCP_CAPACITY); i < end; ++i) {
    const gcp_record r = s_ring.at(i);
    // Both bounds are inclusive and are compared with the low 32 bits of the frame count.
    if (r.frame < frame_lo || r.frame > frame_hi) continue;
    std::fprintf(f, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", static_cast<unsigned long long>(i),
                 static_cast<unsigned long long>(r.cycle), r.frame, r.weight, static_cast<unsigned>(r.phase),
                 static_cast<unsigned>(r.flags), r.block, r.fn, r.ra, r.native, r.disp);
    // Weights of 1, 1 and 3 give 3 rows and a sum of 5, the number of periods those rows stand
    // for.
    sum += r.weight;
    ++n_rows;
    end = s_ring.total();  // samples pushed meanwhile are included
  }
  std::fclose(f);
  if (rows != nullptr) *rows = n_rows;
  if (weight_sum != nullptr) *weight_sum = sum;
  return 1;
}

u64 starv_ring_total() { return 0; }
int starv_ring_read(u64, void*) { return 0; }
// Drops the samples but leaves the configured period as it is.
void gcp_clear() { s_ring.reset(); }
