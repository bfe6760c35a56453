// Frame performance aggregates: running sums and maxima per frame class.
#include "gl/thread/gl_frame_perf.h"

#include <algorithm>

#include "gl/thread/gl_front_sync.h"

perf_prim_counts gl_perf_prims = {};

namespace {

// This count, the order of v in perf_frame_record and the indices given to avg in perf_aggregate
// must change together.
constexpr int k_fields = 13;  // the sample's doubles, in order

struct perf_sums {
  u64 n;
  double sum[k_fields];
  double total_max, scene_gpu_max, present_gpu_max, mirror_gpu_max;
};
perf_sums s_class[2];  // 0: 4:3 frames, 1: wide frames

// Adding sums and frame counts, not averages, weights each class by its frames: 3 frames totalling
// 30 ms and 1 frame of 50 ms average 80 / 4 = 20 ms, not 30.
void add_into(perf_sums* into, const perf_sums& from) {
  into->n += from.n;
  for (int i = 0; i < k_fields; ++i) into->sum[i] += from.sum[i];
  into->total_max = std::max(into->total_max, from.total_max);
  into->scene_gpu_max = std::max(into->scene_gpu_max, from.scene_gpu_max);
  into->present_gpu_max = std::max(into->present_gpu_max, from.present_gpu_max);
  into->mirror_gpu_max = std::max(into->mirror_gpu_max, from.mirror_gpu_max);
}

}  // namespace

void perf_frame_record(const perf_frame_sample& s) {
  perf_sums& c = s_class[s.wide != 0 ? 1 : 0];
  const double v[k_fields] = {s.total_ms,      s.emu_cpu_ms,   s.present_wall_ms, s.scene_gpu_ms, s.present_gpu_ms,
                              s.prims,         s.mirror_gpu_ms, s.mirror_passes,  s.cpu_flush_ms, s.cpu_wide_ms,
                              s.batches,       s.wide_sets,    s.fbo_creates};
  ++c.n;
  for (int i = 0; i < k_fields; ++i) c.sum[i] += v[i];
  c.total_max = std::max(c.total_max, s.total_ms);
  c.scene_gpu_max = std::max(c.scene_gpu_max, s.scene_gpu_ms);
  c.present_gpu_max = std::max(c.present_gpu_max, s.present_gpu_ms);
  c.mirror_gpu_max = std::max(c.mirror_gpu_max, s.mirror_gpu_ms);
}

i32 perf_aggregate(i32 selector, perf_aggregate_record* out) {
  // Synchronises before the sums are read, as the thread owning the context writes them.
  gl_sync_named("perf_aggregate");
  perf_sums t{};
  // A negative selector merges both classes; one above 1 matches neither and yields a count of 0.
  if (selector < 0 || selector == 0) add_into(&t, s_class[0]);
  if (selector < 0 || selector == 1) add_into(&t, s_class[1]);
  if (out == nullptr) return static_cast<i32>(t.n);
  *out = perf_aggregate_record{};
  // Returns before the division by n, leaving the record zeroed.
  if (t.n == 0) return 0;
  const double n = static_cast<double>(t.n);
  const auto avg = [&](int i) { return t.sum[i] / n; };
  out->n = n;
  out->total_ms_avg = avg(0);
  out->total_ms_max = t.total_max;
  out->emu_cpu_ms_avg = avg(1);
  out->present_wall_ms_avg = avg(2);
  out->scene_gpu_ms_avg = avg(3);
  out->scene_gpu_ms_max = t.scene_gpu_max;
  out->present_gpu_ms_avg = avg(4);
  out->present_gpu_ms_max = t.present_gpu_max;
  out->prims_avg = avg(5);
  out->mirror_gpu_ms_avg = avg(6);
  out->mirror_gpu_ms_max = t.mirror_gpu_max;
  out->mirror_passes_avg = avg(7);
  out->cpu_flush_ms_avg = avg(8);
  out->cpu_wide_ms_avg = avg(9);
  out->batches_avg = avg(10);
  out->wide_sets_avg = avg(11);
  out->fbo_creates_avg = avg(12);
  return static_cast<i32>(t.n);
}

u64 perf_prim_split(double* fraction) {
  gl_sync_named("perf_prim_split");
  // Both counts are copied once after the synchronisation, so the share and the returned total
  // come from the same values.
  const perf_prim_counts c = gl_perf_prims;
  if (fraction != nullptr)
    *fraction = c.prims == 0 ? 0.0 : static_cast<double>(c.textured) / static_cast<double>(c.prims);
  return c.prims;
}

void perf_aggregate_reset() {
  // The maxima are cleared with the sums; recording can only raise them, so an old peak would
  // otherwise persist.
  s_class[0] = s_class[1] = perf_sums{};
  gl_perf_prims = perf_prim_counts{};
}
