// NCLIP's precise culling, exact-sign records and statistics.
#include "gte/gte_nclip.h"

#include <cstring>

#include "core/cpu_state.h"
#include "core/bus.h"
#include "diag/recorders.h"
#include "gte/geom_correction.h"
#include "gte/gte.h"
#include "gte/gte_upper.h"
#include "gte/pgxp_state.h"

namespace {

// After the integer NCLIP has run, decides which MAC0 to store and remembers the triangle's
// winding computed from the precise SXY shadows. gte_nclip_extend drives this: it may replace
// MAC0, moves the current record to previous, makes a new one and counts the call under
// exec_store_pc. Later lookups present the MAC0 they are testing, so a record answers only for the
// value it was made with. A record is replaced after two further NCLIPs, so a lookup has to come
// before then.
struct nclip_record {
  i32 mac0;
  int sign;
  int valid;
  int trusted;
  u32 generation;  // geometry generation when made
};

// find relies on two properties of this number: a power of two for its wrapping mask, and 256 to
// match the eight hash bits it keeps.
constexpr int k_slots = 256;

struct state {
  int exact_on = 1;
  int force_precise = 0;  // tests: precise NCLIP active without the widescreen engine
  nclip_record current{}, previous{};
  nclip_stat_entry functions[k_slots]{};
  nclip_stat_entry sites[k_slots]{};
  u64 exact = 0, fallback = 0, disagreements = 0, sites_full = 0, functions_full = 0;
};
state s;

inline int sign_of(i64 v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
inline int sign_of128(__int128 v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The entry of key, probing from its hash slot: the first holding it, or
// the first free one met before it (claimed); null when every slot holds
// another key.
nclip_stat_entry* find(nclip_stat_entry* table, u32 key, u64* full) {
  const u32 slot = (key * 0x9E3779B1u) >> 24;
  for (int i = 0; i < k_slots; ++i) {
    nclip_stat_entry* e = &table[(slot + static_cast<u32>(i)) & (k_slots - 1)];
    if (e->key == key) return e;
    if (e->key == 0) {
      e->key = key;
      return e;
    }
  }
  ++*full;
  return nullptr;
}

bool unsuspended() { return pgxp_overlay_suspended == 0 && geom_nested_depth() == 0; }

// SXY shadow k (0..2) when current with both halves and the register's value.
bool sxy_shadow(const cpu_state* ctx, int k, i32* x, i32* y) {
  return pgxp_sxy_precise_for(k, ctx->gte_data[GTE_SXY0 + k], x, y) != 0;
}

int copy_used(const nclip_stat_entry* table, nclip_stat_entry* out, int capacity) {
  int n = 0;
  for (int i = 0; i < k_slots && n < capacity; ++i)
    if (table[i].key != 0) out[n++] = table[i];
  return n;
}

int query(const nclip_record& r, i32 mac0, int* sign) {
  // A refused lookup leaves *sign untouched, so callers must test the return value first.
  if (!r.valid || !r.trusted || r.mac0 != mac0 || r.generation != geom_generation() || !unsuspended()) return 0;
  if (sign != nullptr) *sign = r.sign;
  return 1;
}

}  // namespace

i32 gte_nclip_extend(const cpu_state* ctx, i32 mac0) {
  const u32* d = ctx->gte_data;
  // Precise culling from the SXY shadows with the coordinate check.
  if (geom_correction_enabled() && unsuspended() && pgxp_tracking_live) {
    i64 px[3], py[3];
    bool ok = true;
    // The first vertex without a shadow, or with either half failing its check, ends the loop and
    // leaves the integer MAC0 in place.
    for (int k = 0; k < 3 && ok; ++k) {
      i32 x, y;
      const u32 w = d[GTE_SXY0 + k];
      ok = sxy_shadow(ctx, k, &x, &y);
      const u16 flags = pgxp_regs.data[GTE_SXY0 + k].flags;
      ok = ok && pgxp_coordinate_check(x, pgxp_s16(w), w, 0, flags) == 0 &&
           pgxp_coordinate_check(y, pgxp_s16(w >> 16), w, 1, flags) == 0;
      px[k] = x;
      py[k] = y;
    }
    if (ok) {
      pgxp_count(PGXP_C_NCLIP_PRECISE);
      const __int128 p = static_cast<__int128>(px[0]) * (py[1] - py[2]) +
                         static_cast<__int128>(px[1]) * (py[2] - py[0]) +
                         static_cast<__int128>(px[2]) * (py[0] - py[1]);
      // A precise area of zero never overrides, whereas an integer MAC0 of zero does count as
      // disagreeing with a nonzero one.
      if (p != 0 && sign_of128(p) != sign_of(mac0)) {
        pgxp_count(PGXP_C_NCLIP_DISAGREE);
        if (pgxp_culling_on()) {
          // The product of two 16.16 values has 32 fraction bits, so this rounds to whole units.
          // The floor of 1 keeps the sign of slivers: p = -0x40000000 rounds to 0 and is stored as
          // -1.
          const __int128 mag = ((p < 0 ? -p : p) + 0x80000000ll) >> 32;
          const i64 m = mag > 0x7FFFFFFF ? 0x7FFFFFFF : mag < 1 ? 1 : static_cast<i64>(mag);
          mac0 = static_cast<i32>(p < 0 ? -m : m);
          pgxp_count(PGXP_C_NCLIP_CORRECTED);
        }
      }
    }
  }
  // Shift the records.
  s.previous = s.current;
  s.previous.valid = s.previous.valid && unsuspended();
  // Starts invalid and holds the MAC0 about to be returned, corrected or not, because that is the
  // value later lookups will present.
  s.current = nclip_record{mac0, 0, 0, 0, 0};
  // 3.-5. The exact sign, its trust and the disagreement.
  int disagree = 0;
  if ((gte_upper_calls.ws_precise_nclip_active() || s.force_precise) && unsuspended()) {
    i32 x[3], y[3];
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) ok = sxy_shadow(ctx, k, &x[k], &y[k]);
    if (!ok) {
      ++s.fallback;
    } else {
      ++s.exact;
      // The same winding as p above, rearranged around vertex 0. Widening to i64 before
      // subtracting keeps the difference of two i32 values from overflowing.
      const __int128 w = static_cast<__int128>(static_cast<i64>(y[1]) - y[0]) * (static_cast<i64>(x[0]) - x[2]) +
                         static_cast<__int128>(static_cast<i64>(y[2]) - y[0]) * (static_cast<i64>(x[1]) - x[0]);
      s.current.sign = sign_of128(w);
      s.current.valid = 1;
      s.current.generation = geom_generation();
      const u32 hp = gte_fov_h(ctx->gte_ctrl[GTE_H] & 0xFFFFu) / 2;
      bool sound = true, edge = false;
      for (int k = 0; k < 3; ++k) {
        const i32 sx = pgxp_s16(d[GTE_SXY0 + k]), sy = pgxp_s16(d[GTE_SXY0 + k] >> 16);
        const i32 ix = x[k] >> 16, iy = y[k] >> 16;
        // The register stopped at the clamp while the shadow went on: a shadow X of 0x410 with
        // 0x3FF in the register qualifies.
        const bool at_edge = (sx == 0x3FF && ix >= 0x400) || (sx == -0x400 && ix < -0x400);
        const u32 sz = d[GTE_SZ1 + k] & 0xFFFFu;
        edge |= at_edge;
        // X may differ from the register only through that clamp, Y must match, and the depth must
        // be nonzero and at least half of H.
        sound &= sz != 0 && sz >= hp && ix >= -4095 && ix <= 4095 && iy == sy && (at_edge || ix == sx);
      }
      // Without a clamped vertex the record stays untrusted, so query refuses it, though
      // nclip_sign_compare may still use it.
      s.current.trusted = sound && edge;
      // mac0 may already be corrected here, in which case the two signs agree and nothing is
      // counted.
      disagree = (mac0 >= 0 && w < 0) || (mac0 <= 0 && w > 0);
      s.disagreements += static_cast<u64>(disagree);
    }
  }
  // Per-function statistics.
  const u32 key = exec_store_pc != 0 ? exec_store_pc : 1u;
  if (nclip_stat_entry* e = find(s.functions, key, &s.functions_full)) {
    ++e->count;
    e->disagreements += static_cast<u32>(disagree);
    bool saturated = false;
    for (int k = 0; k < 3; ++k) {
      const i32 sx = pgxp_s16(d[GTE_SXY0 + k]), sy = pgxp_s16(d[GTE_SXY0 + k] >> 16);
      saturated |= sx == -0x400 || sx == 0x3FF || sy == -0x400 || sy == 0x3FF;
    }
    e->third += static_cast<u32>(saturated);
    e->last_frame = static_cast<u32>(host_frame_count);
  }
  return mac0;
}

void nclip_set_exact(int on) { s.exact_on = on != 0; }
int nclip_exact_enabled() { return s.exact_on; }

int nclip_sign_compare(i32 value, u32 site) {
  int result = sign_of(value);
  bool matched = false;
  if (s.exact_on && s.current.valid) {
    // With a recorded MAC0 of 0 and an exact sign of -1, comparing value 0 returns -1 and counts a
    // disagreement for the site.
    matched = value == s.current.mac0;
    if (matched) result = s.current.sign;
  }
  if (unsuspended()) {
    if (nclip_stat_entry* e = find(s.sites, site, &s.sites_full)) {
      ++e->count;
      e->disagreements += static_cast<u32>(matched && result != sign_of(value));
      e->third += static_cast<u32>(!matched);
      e->last_frame = static_cast<u32>(host_frame_count);
    }
  }
  return result;
}

int nclip_exact_sign(i32 mac0, int* sign) { return query(s.current, mac0, sign); }
int nclip_exact_sign_prev(i32 mac0, int* sign) { return query(s.previous, mac0, sign); }

void nclip_records_invalidate() {
  s.current.valid = 0;
  s.previous.valid = 0;
}

void nclip_stats_counters(u64* exact, u64* fallback, u64* disagreements) {
  if (exact != nullptr) *exact = s.exact;
  if (fallback != nullptr) *fallback = s.fallback;
  if (disagreements != nullptr) *disagreements = s.disagreements;
}

int nclip_stats_functions(nclip_stat_entry* out, int capacity) { return copy_used(s.functions, out, capacity); }
int nclip_stats_sites(nclip_stat_entry* out, int capacity) { return copy_used(s.sites, out, capacity); }

// The exact, fallback and disagreements totals are not touched here and keep running.
void nclip_stats_reset() {
  std::memset(s.functions, 0, sizeof s.functions);
  std::memset(s.sites, 0, sizeof s.sites);
  s.sites_full = s.functions_full = 0;
}

void nclip_table_full_counts(u64* sites_full, u64* functions_full) {
  if (sites_full != nullptr) *sites_full = s.sites_full;
  if (functions_full != nullptr) *functions_full = s.functions_full;
}

// Also puts the switches back to their defaults: exact signs on, forced precise off.
void nclip_test_reset() { s = state{}; }
void nclip_test_force_precise(int on) { s.force_precise = on != 0; }
