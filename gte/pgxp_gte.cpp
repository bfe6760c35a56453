// Precision through the GTE (the SXY FIFO shadows, MVMVA in doubles, SWC2)
// and the GPU's vertex lookups with their counters and rings.
#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gte/geom_correction.h"
#include "gte/gte.h"
#include "gte/pgxp_state.h"

// Carries sub-pixel positions from the GTE to the GPU by keeping a shadow beside each plain
// register or memory word. SXY pushes and register writes update the shadow registers, an SXY
// store copies one into the memory table, and the GPU's vertex queries find it again by address. A
// shadow counts only while its generation is current and, in those queries, while its stored word
// equals the word the GPU holds. MVMVA is recomputed in doubles from whatever precise inputs
// survive. The updating functions do nothing unless pgxp_tracking_live is set; the counters and
// rings only observe.
u64 pgxp_counters[PGXP_COUNTER_COUNT];
// "lookups" appears twice, once for the vertex queries and once for the word lookups, so a name
// alone does not identify a counter.
const char* const pgxp_counter_names[PGXP_COUNTER_COUNT] = {
    "lookups", "dataflow_hit", "fallback_hit", "native", "value_mismatch", "trunc_reject",
    "tolerance_reject", "depth_only", "w_valid", "produced", "swc2_stores", "ppp_produced",
    "ppp_window_fallback", "tri_precise", "tri_mixed", "tri_native", "rect_bypass", "rect_partial",
    "nclip_precise", "nclip_disagree", "nclip_corrected", "lookups", "hit", "untracked", "mismatch",
    "partial", "no_z"};

namespace {

pgxp_register_tables& R = pgxp_regs;

constexpr u32 k_tri_record = 80;
u8* s_tri_ring = nullptr;
u64 s_tri_count = 0;
pgxp_miss_record s_miss_ring[PGXP_MISS_RING];
u64 s_miss_count = 0;

void miss(u32 address, u32 asked, const pgxp_value* m, u8 reason) {
  // Masking replaces a modulo, so PGXP_MISS_RING must be a power of two. The stored sequence is
  // the unmasked count, which lets a reader tell an old record from one that overwrote it.
  pgxp_miss_record& r = s_miss_ring[s_miss_count & (PGXP_MISS_RING - 1)];
  r.sequence = s_miss_count++;
  r.address = address;
  r.asked = asked;
  r.shadow = m != nullptr ? m->value : 0;
  r.flags = m != nullptr ? static_cast<u8>(m->flags) : 0;
  r.generation_matched = m != nullptr && pgxp_current(*m);
  r.reason = reason;
  r.pad = 0;
}

// The memory shadow for reading (no undo logging: nothing is written).
const pgxp_value* shadow_for_read(u32 address) { return pgxp_entry(pgxp_index_of(address)); }

void gpu_count(pgxp_counter c, bool counted) {
  if (counted) ++pgxp_counters[c];
}

// The GPU's 11-bit wrap: a word half whose value the GPU read back through
// its 11-bit sign extension moves the precise value with it.
void wrap_adjust(i32* p, i32 g, u32 half) {
  // With half 0x0900, h is 2304 and the low 11 bits sign-extend to 256. If g is 256, p moves by
  // -2048 pixels, so 2304.5 becomes 256.5 and keeps its fraction.
  const i32 h = pgxp_s16(half);
  const i32 ext11 = static_cast<i32>((half & 0x7FFu) ^ 0x400u) - 0x400;
  const u32 top = (half >> 11) & 0x1Fu;
  // Upper bits of 0 or 0x1F are left alone even if bit 10 changes the sign: 0x0400 read back as
  // -1024 keeps a p of 1024.0, which pgxp_coordinate_check then refuses.
  if (g == ext11 && g != h && top != 0 && top != 0x1Fu)
    *p = static_cast<i32>(static_cast<u32>(*p) + (static_cast<u32>(g - h) << 16));
}

// Tries the address shadow first, then the position lookup by word, and lets either result through
// only after it agrees with the native gx, gy. The outputs are 16.16, may be null, and are filled
// on a native result too.
int vertex_query(u32 address, u32 w, i32 gx, i32 gy, i32* ox, i32* oy, i16* oz, bool counted) {
  gpu_count(PGXP_C_LOOKUPS, counted);
  int kind = PGXP_NATIVE;
  i32 px = 0, py = 0;
  i16 pz = 0;
  u16 flags = 0;
  if (address != 0xFFFFFFFFu && pgxp_opt.enabled) {
    const pgxp_value* m = shadow_for_read(address);
    if (m != nullptr && pgxp_current(*m)) {
      if ((m->flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID) && m->value == w) {
        px = m->x;
        py = m->y;
        // A depth of 0 stands for "no depth" from here on, which is why the later tests compare pz
        // with 0.
        pz = (m->flags & PGXP_Z_VALID) ? m->z : 0;
        flags = m->flags;
        kind = PGXP_PRECISE;
      } else {
        gpu_count(PGXP_C_VALUE_MISMATCH, counted);
      }
    }
  }
  i16 keep_z = 0;
  // A fallback hit brings neither flags nor depth, so it is checked below as a value without
  // fraction flags. The peek variant serves uncounted queries.
  if (kind == PGXP_NATIVE && pgxp_opt.position_fallback) {
    const int hit = counted ? geom_correction_lookup(w, &px, &py) : geom_correction_peek(w, &px, &py);
    if (hit) kind = PGXP_FALLBACK;
  }
  if (kind != PGXP_NATIVE) {
    // This has to precede the coordinate checks, or a wrapped vertex would look thousands of
    // pixels away from gx, gy and be refused.
    wrap_adjust(&px, gx, w & 0xFFFFu);
    wrap_adjust(&py, gy, w >> 16);
    const int rx = pgxp_coordinate_check(px, gx, w, 0, flags);
    const int ry = pgxp_coordinate_check(py, gy, w, 1, flags);
    if (rx == 1 || ry == 1) {
      gpu_count(PGXP_C_TRUNC_REJECT, counted);
      kind = PGXP_NATIVE;
    } else if (rx == 2 || ry == 2) {
      gpu_count(PGXP_C_TOLERANCE_REJECT, counted);
      if (pz != 0) gpu_count(PGXP_C_DEPTH_ONLY, counted);
      keep_z = pz;
      kind = PGXP_NATIVE;
    }
  }
  if (kind == PGXP_NATIVE) {
    gpu_count(PGXP_C_NATIVE, counted);
    // Shifting through u32 avoids left-shifting a negative signed value.
    if (ox != nullptr) *ox = static_cast<i32>(static_cast<u32>(gx) << 16);
    if (oy != nullptr) *oy = static_cast<i32>(static_cast<u32>(gy) << 16);
    if (oz != nullptr) *oz = keep_z;
    return PGXP_NATIVE;
  }
  gpu_count(kind == PGXP_PRECISE ? PGXP_C_DATAFLOW_HIT : PGXP_C_FALLBACK_HIT, counted);
  if (pz != 0) gpu_count(PGXP_C_W_VALID, counted);
  if (ox != nullptr) *ox = px;
  if (oy != nullptr) *oy = py;
  if (oz != nullptr) *oz = pz;
  return kind;
}

// ---- MVMVA in doubles ----

// A 16-bit element e held in half `half` of the shadow s: its precise value
// when the half is valid, holds e and agrees with it.
bool element_double(const pgxp_value& s, int half, i32 e, double* out) {
  const u16 valid = half ? PGXP_Y_VALID : PGXP_X_VALID, frac = half ? PGXP_Y_FRAC : PGXP_X_FRAC;
  const u32 bits = half ? s.value >> 16 : s.value & 0xFFFFu;
  if (!pgxp_current(s) || !(s.flags & valid) || pgxp_s16(bits) != e) return false;
  const i32 p = half ? s.y : s.x;
  const double d = p / 65536.0;
  // A fraction flag allows the open range from e - 1 to e + 2, so e = 5 takes 4.5 or 6.5. Without
  // it the floor must be e itself: 5.75 passes, 6.0 does not.
  if (s.flags & frac) {
    if (!(d > e - 1.0 && d < e + 2.0)) return false;
  } else if ((p >> 16) != e) {
    return false;
  }
  *out = d;
  return true;
}

// A whole 32-bit register value from its double or its shadow.
bool word_double(const pgxp_float_value& f, const pgxp_value& s, u32 v, double* out) {
  // The guest word ties the double to the register value it was made for, so a register that has
  // since changed falls through to the shadow.
  if (pgxp_current(f) && f.guest == v) {
    *out = f.value;
    return true;
  }
  // Here x alone supplies the number, and y must be exactly the sign-extended upper half: for v =
  // -3 that is 0xFFFF0000.
  if (pgxp_current(s) && s.value == v && (s.flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID) &&
      s.y == pgxp_fixed(v >> 16)) {
    *out = s.x / 65536.0;
    return true;
  }
  return false;
}

}  // namespace

void pgxp_count(pgxp_counter c) { ++pgxp_counters[c]; }

// Compares a 16.16 value p with the native coordinate c and returns 0 to accept, 1 when p cannot
// belong to c, and 2 when it only exceeds the tolerance. Callers depend on 1 being decided before
// 2.
int pgxp_coordinate_check(i32 p, i32 c, u32 w, int half, u16 flags) {
  const u16 frac = half ? PGXP_Y_FRAC : PGXP_X_FRAC;
  const u32 h = half ? w >> 16 : w & 0xFFFFu;
  // The 64-bit product keeps a large c from overflowing when scaled to 16.16.
  const i64 d = static_cast<i64>(p) - static_cast<i64>(c) * 65536;
  if (flags & frac) {
    if (d < -0xFFFF || d > 0x1FFFF) return 1;
  } else {
    const u32 sign = c < 0 ? 1u : 0u;
    // Preserved projection widens the window to just under 4 pixels below and 5 above, but only
    // where bits 11 and 12 of the half match the sign of c and c is not at the 11-bit limits -1024
    // or 1023. For c = 100, p = 103.5 then passes this test, though a tolerance of 0.5 still
    // returns 2.
    if (pgxp_opt.preserve_projection && c >= -1023 && c <= 1022 && ((h >> 11) & 1u) == sign &&
        ((h >> 12) & 1u) == sign) {
      if (d < -0x3FFFF || d > 0x4FFFF) return 1;
    } else if ((p >> 16) != c) {
      return 1;
    }
  }
  // A negative tolerance turns the distance test off. With a fraction flag, distance is measured
  // from the span c to c + 1, so p = c + 1.5 is 0.5 away; without the flag it is 1.5.
  if (pgxp_opt.tolerance >= 0.0f) {
    double dist;
    if (flags & frac)
      dist = d < 0 ? -d / 65536.0 : d > 0x10000 ? (d - 0x10000) / 65536.0 : 0.0;
    else
      dist = std::fabs(d / 65536.0);
    if (dist > pgxp_opt.tolerance) return 2;
  }
  return 0;
}

// Mirrors the hardware FIFO: the older entries must shift before slot 14 is overwritten, and slot
// 15 repeats the newest one. pgxp_make_plain also clears perspective data left by the previous
// vertex.
void pgxp_push_sxy(i32 x, i32 y, u32 sz3, u32 sxy) {
  if (!pgxp_tracking_live) return;
  R.data[12] = R.data[13];
  R.data[13] = R.data[14];
  pgxp_value& v = R.data[14];
  pgxp_make_plain(&v, sxy);
  v.x = x;
  v.y = y;
  v.z = static_cast<i16>(sz3);
  // The flag follows the full sz3, so a zero depth stays marked as absent rather than valid.
  v.flags = sz3 != 0 ? (PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID) : (PGXP_X_VALID | PGXP_Y_VALID);
  R.data[15] = v;
  ++pgxp_counters[PGXP_C_PRODUCED];
}

// Attaches to the newest FIFO entry, so it must run after pgxp_push_sxy for the same vertex; an
// earlier call would mark the previous vertex and be shifted down with it.
void pgxp_perspective_record(float xw, float yw, float w, float half_h) {
  if (!pgxp_tracking_live || !pgxp_opt.perspective) return;
  pgxp_value& v = R.data[14];
  v.persp[0] = xw;
  v.persp[1] = yw;
  v.persp[2] = w;
  v.persp[3] = half_h;
  v.flags |= PGXP_PERSP;
  R.data[15] = v;
}

void pgxp_gte_data_write(u32 reg, u32 value) {
  if (reg > 31 || !pgxp_tracking_live) return;
  // Writing register 15 pushes the FIFO, whereas writing 14 replaces the newest entry in place;
  // both must refresh the mirror in slot 15.
  if (reg == 15) {
    R.data[12] = R.data[13];
    R.data[13] = R.data[14];
    pgxp_make_plain(&R.data[14], value);
    R.data[15] = R.data[14];
    return;
  }
  pgxp_make_plain(&R.data[reg], value);
  if (reg == 14) R.data[15] = R.data[14];
}

void pgxp_gte_command_begin(u32 number) {
  if (!pgxp_tracking_live) return;
  pgxp_drop_double(&R.fdata[GTE_MAC0]);
  // NCLIP and the AVSZ commands leave IR and MAC1 to MAC3 doubles usable. MVMVA returns early
  // because pgxp_mvmva may still read the IR doubles as its input vector, and replaces them
  // itself.
  if (number == GTE_CMD_NCLIP || number == GTE_CMD_MVMVA || number == GTE_CMD_AVSZ3 || number == GTE_CMD_AVSZ4)
    return;
  for (u32 r = GTE_IR0; r <= GTE_IR3; ++r) pgxp_drop_double(&R.fdata[r]);
  for (u32 r = GTE_MAC1; r <= GTE_MAC3; ++r) pgxp_drop_double(&R.fdata[r]);
}

void pgxp_mvmva(const pgxp_mvmva_report* r) {
  if (!pgxp_tracking_live) return;
  auto plain_results = [r] {
    for (int i = 0; i < 3; ++i) {
      pgxp_make_plain(&R.data[GTE_IR1 + i], static_cast<u32>(r->ir[i]));
      pgxp_make_plain(&R.data[GTE_MAC1 + i], static_cast<u32>(r->mac[i]));
      pgxp_drop_double(&R.fdata[GTE_IR1 + i]);
      pgxp_drop_double(&R.fdata[GTE_MAC1 + i]);
    }
  };
  // Matrix 3 and translation 2 must leave here, since the selections below would otherwise treat
  // them as the LR matrix and the RBK vector.
  if (!pgxp_opt.cpu_mode || r->matrix == 3 || r->translation == 2) return plain_results();
  bool any = false;
  double m[9], v[3], t[3] = {0, 0, 0};
  const u32 mbase = r->matrix == 0 ? GTE_R11R12 : r->matrix == 1 ? GTE_L11L12 : GTE_LR1LR2;
  for (int k = 0; k < 9; ++k) {
    // Elements are packed two to a control register, low half first: k = 5 is the high half of
    // mbase + 2. An imprecise element falls back to its integer, so precise and plain inputs can
    // mix.
    const bool p = element_double(R.ctrl[mbase + k / 2], k & 1, r->m[k], &m[k]);
    if (!p) m[k] = r->m[k];
    any |= p;
  }
  for (int k = 0; k < 3; ++k) {
    bool p = false;
    if (r->vector == 3) {
      const u32 reg = GTE_IR1 + k;
      const pgxp_float_value& f = R.fdata[reg];
      const pgxp_value& s = R.data[reg];
      const u32 val = static_cast<u32>(r->v[k]);
      if (pgxp_current(f) && f.guest == val) {
        v[k] = f.value;
        p = true;
      } else if (pgxp_current(s) && s.value == val &&
                 (s.flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID) &&
                 s.y == pgxp_fixed(val >> 16)) {
        v[k] = s.x / 65536.0;
        p = true;
      }
    } else {
      // Vector n has x and y in one register and z in the low half of the next, so vector 2 uses
      // VXY0 + 4 and VXY0 + 5.
      const u32 xy = GTE_VXY0 + 2 * r->vector;
      p = k < 2 ? element_double(R.data[xy], k, r->v[k], &v[k]) : element_double(R.data[xy + 1], 0, r->v[k], &v[k]);
    }
    if (!p) v[k] = r->v[k];
    any |= p;
  }
  if (r->translation != 3) {
    const u32 tbase = r->translation == 0 ? GTE_TRX : GTE_RBK;
    for (int k = 0; k < 3; ++k) {
      const u32 reg = tbase + k;
      double d;
      // The reported translation is scaled by 4096; dividing recovers the register value that the
      // shadows are compared with, and the double is scaled back afterwards.
      const u32 val = static_cast<u32>(r->t[k] / 0x1000);
      const bool p = word_double(R.fctrl[reg], R.ctrl[reg], val, &d);
      t[k] = (p ? d : static_cast<double>(static_cast<i32>(val))) * 4096.0;
      any |= p;
    }
  }
  // Results become plain only now because IR1 to IR3 may have been inputs. Rows skipped below
  // simply stay plain.
  plain_results();
  if (!any) return;
  for (int i = 0; i < 3; ++i) {
    // Row 0 tests FLAG bits 30 and 27, row 1 bits 29 and 26, row 2 bits 28 and 25: the positive
    // and negative overflows of MAC1 to MAC3.
    const u32 mac_overflow = (1u << (30 - i)) | (1u << (27 - i));
    if (r->flag & mac_overflow) continue;
    // The integer sum must reproduce the reported MAC before the double is trusted. With m = 4096,
    // v = 10.5 and a shift of 12, the integers give 10 and the double gives 10.5.
    const i64 sum = r->t[i] + static_cast<i64>(r->m[3 * i]) * r->v[0] + static_cast<i64>(r->m[3 * i + 1]) * r->v[1] +
                    static_cast<i64>(r->m[3 * i + 2]) * r->v[2];
    if ((sum >> r->shift) != r->mac[i]) continue;
    const double d = (t[i] + m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2]) / (r->shift ? 4096.0 : 1.0);
    pgxp_set_double(&R.fdata[GTE_MAC1 + i], d, static_cast<u32>(r->mac[i]));
    // IR takes the double only if its saturation bit is clear and it equals MAC; a clamped IR no
    // longer holds the computed value.
    if (!(r->flag & (1u << (24 - i))) && r->ir[i] == r->mac[i])
      pgxp_set_double(&R.fdata[GTE_IR1 + i], d, static_cast<u32>(r->ir[i]));
  }
}

void pgxp_capture_sxy_store(u32 address, u32 reg) {
  if (!pgxp_tracking_live || reg > 31) return;
  pgxp_value* m = pgxp_mem_shadow(address);
  if (m == nullptr || !pgxp_current(R.data[reg])) return;
  *m = R.data[reg];
  ++pgxp_counters[PGXP_C_SWC2_STORES];
}

int pgxp_gpu_vertex_precise(u32 address, u32 word, i32 gx, i32 gy, i32* x, i32* y, i16* z) {
  return vertex_query(address, word, gx, gy, x, y, z, true);
}

int pgxp_gpu_vertex_probe(u32 address, u32 word, i32 gx, i32 gy, i32* x, i32* y, i16* z) {
  return vertex_query(address, word, gx, gy, x, y, z, false);
}

// Succeeds only for the exact word with both halves and perspective data valid. A null out makes
// it a pure test.
int pgxp_gpu_vertex_lookup(u32 address, u32 word, float out[4]) {
  if (!pgxp_opt.enabled || !pgxp_opt.perspective) return 0;
  const pgxp_value* m = shadow_for_read(address);
  constexpr u16 need = PGXP_X_VALID | PGXP_Y_VALID | PGXP_PERSP;
  if (m == nullptr || !pgxp_current(*m) || m->value != word || (m->flags & need) != need) return 0;
  if (out != nullptr) std::memcpy(out, m->persp, sizeof m->persp);
  return 1;
}

int geom_lookup_precise_vertex(u32 address, u32 word, i32* x, i32* y, u16* z) {
  if (geom_nested_depth() > 0 || !pgxp_opt.enabled) return 0;
  ++pgxp_counters[PGXP_C_WORD_LOOKUPS];
  const pgxp_value* m = shadow_for_read(address);
  if (m == nullptr || !pgxp_current(*m)) {
    ++pgxp_counters[PGXP_C_WORD_UNTRACKED];
    miss(address, word, m, 1);
    return 0;
  }
  if (m->value != word) {
    ++pgxp_counters[PGXP_C_WORD_MISMATCH];
    miss(address, word, m, 2);
    return 0;
  }
  if ((m->flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) {
    ++pgxp_counters[PGXP_C_WORD_PARTIAL];
    miss(address, word, m, 3);
    return 0;
  }
  const u16 depth = (m->flags & PGXP_Z_VALID) ? static_cast<u16>(m->z) : 0;
  // Position is written before the depth test, so a return of 0 for missing depth still delivers x
  // and y, with z set to 0. The earlier failures leave the outputs untouched.
  if (x != nullptr) *x = m->x;
  if (y != nullptr) *y = m->y;
  if (z != nullptr) *z = depth;
  if (depth != 0) {
    ++pgxp_counters[PGXP_C_WORD_HIT];
    return 1;
  }
  ++pgxp_counters[PGXP_C_WORD_NO_Z];
  miss(address, word, m, 4);
  return 0;
}

void pgxp_triangle_quality(int n) {
  ++pgxp_counters[n >= 3 ? PGXP_C_TRI_PRECISE : n <= 0 ? PGXP_C_TRI_NATIVE : PGXP_C_TRI_MIXED];
}

// The record must be at least 80 bytes long. Its first 8 bytes are replaced by the sequence
// number, and byte 17 is set to 1 while a pass is open. If the mapping fails the record is dropped
// uncounted, and the next push tries again.
void pgxp_tri_ring_push(const void* record) {
  if (record == nullptr) return;
  if (s_tri_ring == nullptr) {
    void* p = mmap(nullptr, static_cast<size_t>(PGXP_TRI_RING) * k_tri_record, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    s_tri_ring = static_cast<u8*>(p);
  }
  u8* r = s_tri_ring + (s_tri_count & (PGXP_TRI_RING - 1)) * k_tri_record;
  std::memcpy(r, record, k_tri_record);
  std::memcpy(r, &s_tri_count, 8);
  if (geom_pass_open()) r[17] = 1;
  ++s_tri_count;
}

// Returns the total ever pushed, not the number held; the newest record is at (count - 1) &
// (capacity - 1). The ring stays null until a first push succeeds, although capacity is reported
// regardless.
u64 pgxp_tri_ring_view(const u8** ring, u32* capacity) {
  if (ring != nullptr) *ring = s_tri_ring;
  if (capacity != nullptr) *capacity = PGXP_TRI_RING;
  return s_tri_count;
}

u64 pgxp_miss_ring_view(const pgxp_miss_record** ring, u32* capacity) {
  if (ring != nullptr) *ring = s_miss_ring;
  if (capacity != nullptr) *capacity = PGXP_MISS_RING;
  return s_miss_count;
}

void geom_correction_counters_copy(u64 out[PGXP_COUNTER_COUNT]) {
  if (out != nullptr) std::memcpy(out, pgxp_counters, sizeof pgxp_counters);
}

// For space 0 the index is an address; for 1 and 2 it is a register number. Stale entries are
// returned as well, so the caller must look at current before using the rest.
int pgxp_shadow_inspect(int space, u32 index, int* current, u32* value, u16* flags, i32* x, i32* y, i16* z) {
  const pgxp_value* s = nullptr;
  if (space == 0)
    s = shadow_for_read(index);
  else if (space == 1 && index < PGXP_GPR_SHADOWS)
    s = &R.gpr[index];
  else if (space == 2 && index < 32)
    s = &R.data[index];
  if (s == nullptr) return 0;
  if (current != nullptr) *current = pgxp_current(*s);
  if (value != nullptr) *value = s->value;
  if (flags != nullptr) *flags = s->flags;
  if (x != nullptr) *x = s->x;
  if (y != nullptr) *y = s->y;
  if (z != nullptr) *z = s->z;
  return 1;
}

int pgxp_sxy_precise(int i, i32* x, i32* y) {
  if (i < 0 || i > 3) return 0;
  const pgxp_value& s = R.data[GTE_SXY0 + i];
  if (!pgxp_current(s) || (s.flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) return 0;
  if (x != nullptr) *x = s.x;
  if (y != nullptr) *y = s.y;
  return 1;
}

// Comparing the packed word first refuses a shadow that describes some other SXY value.
int pgxp_sxy_precise_for(int i, u32 sxy, i32* x, i32* y) {
  if (i < 0 || i > 3 || R.data[GTE_SXY0 + i].value != sxy) return 0;
  return pgxp_sxy_precise(i, x, y);
}

// Suspends once however often it is called. A caller that gets 0 must not call
// pgxp_leave_native_overlay, since that would end the suspension of the caller that got 1.
int pgxp_enter_native_overlay() {
  if (pgxp_overlay_suspended) return 0;
  pgxp_overlay_suspended = 1;
  pgxp_suspend();
  return 1;
}

void pgxp_leave_native_overlay() {
  if (!pgxp_overlay_suspended) return;
  pgxp_resume();
  pgxp_overlay_suspended = 0;
}
