// The widened-cone test, the per-object hysteresis and the queue guard.
#include "widescreen/ws_cone.h"

#include <cmath>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "diag/recorders.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_tuning.h"

// Decides whether an object rejected by the game's own cone test should be kept because the
// widened picture can show it. ws_cone_configure() has to run first, as it fills the site table
// that the other functions search; ws_aspect_cone_site() matches an instruction there, takes
// object and coordinates from its registers and hands them to ws_aspect_cone_test(). That test
// combines the geometry, a per-object memory of the last verdict and the fill of the game's
// queues, with 0 meaning keep and 1 reject. Verdicts are counted per site and in total.
ws_cone_record ws_cone;

void ws_cone_configure() {
  static const ws_cone_record k_start{};
  ws_cone = k_start;
  int n = 0;
  for (const struct ws_aspect_cone_site& s : ws_config.aspect_cone_sites) {
    if (n >= k_ws_cone_sites_max) break;
    ws_cone_site& d = ws_cone.sites[n++];
    d.address = s.address & k_ws_phys_mask;
    d.word = s.word;
    d.cos_threshold = static_cast<i32>(s.cosine_threshold);
    d.object_reg = s.object_reg & 31;
    d.x_reg = s.x_reg & 31;
    d.z_reg = s.z_reg & 31;
    d.y_reg = s.y_reg & 31;
    d.queue_guard = s.queue_guard ? 1 : 0;
  }
  ws_cone.site_count = n;
}

// The forward vector is scaled by 4096 and the cosine by 1024. Only the sideways limit grows with
// the margin; the vertical one stays. With fz = 4096 alone, depth 1000 and cosine 512 the limit is
// 1732; margin 40 widens it by 200/160 to 2165, so x = 2000 is outside at margin 0 and inside at
// 40.
int ws_point_in_wide_fov(i32 x, i32 z, i32 y, i32 fx, i32 fz, i32 fy, i32 cos_threshold,
                         i32 margin) {
  if (cos_threshold <= 0 || cos_threshold >= 1024 || margin < 0) return 0;
  const double X = x, Z = z, Y = y, FX = fx, FZ = fz, FY = fy;
  const double h = std::hypot(FX, FZ);
  // Looking straight up or down leaves no horizontal direction, and h is a divisor below.
  if (h < 1.0) return 0;
  const double depth = (X * FX + Z * FZ + Y * FY) / 4096.0;
  if (depth <= 0.0) return 0;
  const double c = cos_threshold / 1024.0;
  const double half = depth * std::sqrt((1.0 - c * c) / (c * c));
  if (std::fabs((FY * FZ * Z + FX * FY * X - h * h * Y) / (4096.0 * h)) > half) return 0;
  const double lateral = std::fabs((X * FZ - Z * FX) / h);
  return lateral <= (margin + 160.0) / 160.0 * half ? 1 : 0;
}

namespace {

ws_cone_site* find_site(u32 address) {
  const u32 a = address & k_ws_phys_mask;
  for (int i = 0; i < ws_cone.site_count; i++)
    if (ws_cone.sites[i].address == a) return &ws_cone.sites[i];
  return nullptr;
}

void count(ws_cone_site* s, u64 ws_cone_counters::*field) {
  ws_cone.all.*field += 1;
  s->counters.*field += 1;
}

// The object's memory slot: its own, else a free or long-unseen one, else
// the one seen longest ago.
ws_cone_memory_entry* memory_slot(u32 site, u32 object, u32 frame) {
  const u32 start = (((object >> 2) * 433u) ^ ((site >> 2) * 119u)) & (k_ws_cone_memory_size - 1);
  auto at = [&](u32 k) -> ws_cone_memory_entry& {
    return ws_cone.memory[(start + k) & (k_ws_cone_memory_size - 1)];
  };
  // The match is sought through all eight probes before a slot is reused, else an object behind a
  // free slot would get a second entry and lose its kept state.
  for (u32 k = 0; k < 8; k++) {
    ws_cone_memory_entry& e = at(k);
    if (e.object == object && e.site == site) {
      e.frame = frame;
      return &e;
    }
  }
  ws_cone_memory_entry* oldest = &at(0);
  for (u32 k = 0; k < 8; k++) {
    ws_cone_memory_entry& e = at(k);
    if (e.object == 0 || frame - e.frame > k_ws_cone_memory_frames) {
      e = {site, object, frame, 0};
      return &e;
    }
    if (frame - e.frame > frame - oldest->frame) oldest = &e;
  }
  *oldest = {site, object, frame, 0};
  return oldest;
}

// The type's queue is at its limit (capacity less the reserve).
bool queue_full(u32 object) {
  const ws_aspect_cone_params& p = ws_config.aspect_cone;
  const u32 type = bus_read8(object + p.object_type_offset);
  // The masks have 32 bits, and a shift by more than 31 is undefined.
  if (type > 31) return false;
  for (int q = 0; q < 3; q++) {
    if (!(p.queue_type_masks[q] & (1u << type))) continue;
    if (p.queue_capacities[q] == 0 || p.queue_count_addrs[q] == 0) return false;
    // Capacity 40 with reserve 4 counts as full from 36 on.
    i32 limit = p.queue_capacities[q] - static_cast<i32>(p.queue_reserve);
    if (limit < 0) limit = 0;
    return static_cast<i32>(bus_read16(p.queue_count_addrs[q])) >= limit;
  }
  return false;
}

}  // namespace

u32 ws_aspect_cone_test(u32 address, u32 vanilla, u32 object, i32 x, i32 z, i32 y) {
  ws_cone_site* s = find_site(address);
  if (!s) return vanilla;
  count(s, &ws_cone_counters::calls);
  const i32 m = ws_cull_margin();
  if (m <= 0) {
    count(s, &ws_cone_counters::inactive);
    // The memory is wiped once when the margin drops to 0, so old verdicts cannot hold objects
    // after it returns; used spares later calls the work.
    if (ws_cone.used) {
      for (ws_cone_memory_entry& e : ws_cone.memory) e = {};
      ws_cone.used = 0;
    }
    return vanilla;
  }
  ws_cone.used = 1;
  const ws_aspect_cone_params& p = ws_config.aspect_cone;
  for (int q = 0; q < 3; q++) {
    if (p.queue_count_addrs[q] == 0) continue;
    const u32 n = bus_read16(p.queue_count_addrs[q]);
    if (n > ws_cone.queue_max[q]) ws_cone.queue_max[q] = n;
  }
  const u32 frame = static_cast<u32>(host_frame_count);
  // Object 0 marks a free slot in the memory, so such calls use a throwaway entry and get no
  // hysteresis.
  ws_cone_memory_entry scratch{s->address, object, frame, 0};
  ws_cone_memory_entry* e = object != 0 ? memory_slot(s->address, object, frame) : &scratch;
  if (vanilla == 0) {
    e->kept = 1;
    count(s, &ws_cone_counters::vanilla_keeps);
    return 0;
  }
  const i32 fx = static_cast<i16>(bus_read16(p.forward_addr));
  const i32 fz = static_cast<i16>(bus_read16(p.forward_addr + 2));
  const i32 fy = static_cast<i16>(bus_read16(p.forward_addr + 4));
  const i32 guard = static_cast<i32>(ws_config.guard_pixels);
  const i32 inner = m - guard > 0 ? m - guard : 0;
  if (ws_point_in_wide_fov(x, z, y, fx, fz, fy, s->cos_threshold, inner)) {
    e->kept = 1;
    count(s, &ws_cone_counters::visible_keeps);
    return 0;
  }
  const bool wide = ws_point_in_wide_fov(x, z, y, fx, fz, fy, s->cos_threshold, m) != 0;
  // An object kept last time stays until it passes the margin plus the hysteresis, which stops
  // flicker at the edge.
  const bool held =
      !wide && e->kept &&
      ws_point_in_wide_fov(x, z, y, fx, fz, fy, s->cos_threshold,
                           m + static_cast<i32>(p.hysteresis_pixels));
  if (wide || held) {
    // The queue limit applies only to objects kept beyond the inner margin; object 0 offers no
    // type to read, so a guarded site rejects it.
    if (s->queue_guard && (object == 0 || queue_full(object))) {
      e->kept = 0;
      count(s, &ws_cone_counters::queue_rejects);
      return 1;
    }
    e->kept = 1;
    count(s, wide ? &ws_cone_counters::guard_keeps : &ws_cone_counters::hysteresis_keeps);
    return 0;
  }
  e->kept = 0;
  count(s, &ws_cone_counters::outside_rejects);
  return 1;
}

int ws_aspect_cone_site(cpu_state* ctx, u32 pc, u32 word, u32 vanilla, u32* out) {
  const u32 a = pc & k_ws_phys_mask;
  for (int i = 0; i < ws_cone.site_count; i++) {
    const ws_cone_site& s = ws_cone.sites[i];
    // A word of 0 skips the instruction check and matches by address alone.
    if (s.address != a || (word != 0 && s.word != word)) continue;
    const u32* r = ctx->gpr;
    const u32 result = ws_aspect_cone_test(pc, vanilla, r[s.object_reg], static_cast<i16>(r[s.x_reg]),
                                           static_cast<i16>(r[s.z_reg]), static_cast<i16>(r[s.y_reg]));
    if (out) *out = result;
    return 1;
  }
  return 0;
}

// When 0 is returned, out is left untouched.
int ws_aspect_cone_site_stats(u32 address, u64 out[9]) {
  if (!out) return 0;
  const ws_cone_site* s = find_site(address);
  if (!s) return 0;
  const ws_cone_counters& c = s->counters;
  const u64 v[9] = {s->address | 0x80000000u, c.calls, c.inactive, c.vanilla_keeps,
                    c.visible_keeps, c.guard_keeps, c.hysteresis_keeps, c.outside_rejects,
                    c.queue_rejects};
  for (int i = 0; i < 9; i++) out[i] = v[i];
  return 1;
}
