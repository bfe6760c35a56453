// Private state of the precision modules (pgxp_*.cpp and the render-pass
// undo of geom_correction.cpp): the options, the memory tables and the
// small helpers every rule uses.
#pragma once

#include "core/bus.h"
#include "gte/pgxp.h"

struct pgxp_options {
  int enabled;            // tracking enabled
  int depth;              // suspension depth
  int pending;            // an invalidation waits for the final resume
  int cpu_mode;
  int perspective;
  float tolerance;
  int position_fallback;
  int preserve_projection;
  int culling;
  int mod_enable, mod_cpu_mode, mod_culling;
};
extern pgxp_options pgxp_opt;

// The memory table (null until the first pgxp_set_tracking(1)) and the
// scratchpad table.
extern pgxp_value* pgxp_mem;
extern pgxp_value pgxp_scratch[PGXP_SCRATCH_ENTRIES];

// The render-pass undo log of the shadows (geom_correction.cpp): called for
// every memory shadow touched while a pass is open.
extern int pgxp_undo_open;
void pgxp_undo_note(pgxp_value* entry, i32 index);
// Marks an open undo log unusable (a wrap-around cleared the tables).
void pgxp_undo_spoil();

// Recomputes pgxp_tracking_live from the options.
void pgxp_update_active();

inline bool pgxp_current(const pgxp_value& s) { return s.generation == pgxp_generation; }
inline bool pgxp_current(const pgxp_float_value& f) { return f.generation == pgxp_generation; }

inline void pgxp_make_plain(pgxp_value* s, u32 v) {
  *s = pgxp_value{};
  s->value = v;
  s->generation = pgxp_generation;
}

// Re-validation of a shadow against a new value: only the halves whose 16
// bits are unchanged keep their precise data.
inline void pgxp_revalidate(pgxp_value* s, u32 v) {
  if (v != s->value) s->flags &= static_cast<u16>(~PGXP_PERSP);
  if (((v ^ s->value) & 0xFFFFu) != 0 && (s->flags & PGXP_X_VALID))
    s->flags &= static_cast<u16>(~(PGXP_X_VALID | PGXP_Z_VALID | PGXP_X_FRAC));
  if (((v ^ s->value) >> 16) != 0 && (s->flags & PGXP_Y_VALID))
    s->flags &= static_cast<u16>(~(PGXP_Y_VALID | PGXP_Z_VALID | PGXP_Y_FRAC));
  s->value = v;
}

// dst = src re-validated against v when src is current, else plain.
inline void pgxp_copy_or_plain(pgxp_value* dst, const pgxp_value& src, u32 v) {
  if (pgxp_current(src)) {
    *dst = src;
    pgxp_revalidate(dst, v);
    dst->generation = pgxp_generation;
  } else {
    pgxp_make_plain(dst, v);
  }
}

inline void pgxp_set_double(pgxp_float_value* f, double d, u32 guest) {
  f->value = d;
  f->guest = guest;
  f->generation = pgxp_generation;
}
inline void pgxp_drop_double(pgxp_float_value* f) { f->generation = 0; }

// The table index of a physical address (memory entries first, then the
// 256 scratchpad entries); -1 without a shadow.
inline i32 pgxp_index_of(u32 address) {
  const u32 a = address & 0x1FFFFFFFu;
  if (a <= 0x7FFFFFu) return static_cast<i32>((a & bus_ram_mask) >> 2);
  if (a <= 0xFFFFFFu) return static_cast<i32>(0x200000u + ((a - 0x800000u) >> 2));
  if (a >= 0x1F000000u && a <= 0x1F0FFFFFu) return static_cast<i32>(0x400000u + ((a - 0x1F000000u) >> 2));
  if (a >= 0x1F800000u && a <= 0x1F8003FFu) return static_cast<i32>(PGXP_MEM_ENTRIES + ((a >> 2) & 0xFFu));
  return -1;
}

inline pgxp_value* pgxp_entry(i32 index) {
  if (index < 0 || pgxp_mem == nullptr) return nullptr;
  return index < static_cast<i32>(PGXP_MEM_ENTRIES) ? &pgxp_mem[index]
                                                     : &pgxp_scratch[index - PGXP_MEM_ENTRIES];
}

// The memory shadow with undo logging.
inline pgxp_value* pgxp_mem_shadow(u32 address) {
  const i32 i = pgxp_index_of(address);
  pgxp_value* e = pgxp_entry(i);
  if (e != nullptr && pgxp_undo_open) pgxp_undo_note(e, i);
  return e;
}

// Sign extension of a 16-bit half, and a half as a 16.16 integer.
inline i32 pgxp_s16(u32 h) { return static_cast<i32>(static_cast<i16>(h & 0xFFFFu)); }
inline i32 pgxp_fixed(u32 h) { return static_cast<i32>(static_cast<u32>(pgxp_s16(h)) << 16); }

void pgxp_count(pgxp_counter c);
void pgxp_store_ring_write(u32 address, u32 value, u8 kind, u8 reg, const pgxp_value* reg_shadow,
                           const pgxp_value& mem);
