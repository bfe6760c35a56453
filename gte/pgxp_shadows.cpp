// Precision shadows: the tables, the generation, the options, suspension and
// the store ring.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "gte/geom_correction.h"
#include "gte/pgxp_state.h"

// Owns the shadow tables and decides when their contents count. A shadow is valid only if its
// generation equals pgxp_generation, so invalidating everything is a single increment rather than
// a sweep. Option changes that need this go through request_bump, which waits while tracking is
// suspended and is carried out by the last pgxp_resume. pgxp_update_active folds the options, the
// suspension depth and the table's existence into the one flag that the tracking code tests.
pgxp_register_tables pgxp_regs;
// Starts at 1 because 0 marks an entry as invalid: fresh zero pages and dropped shadows both carry
// it.
u32 pgxp_generation = 1;
i32 pgxp_overlay_suspended = 0;
pgxp_options pgxp_opt = {0, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 0};
pgxp_value* pgxp_mem = nullptr;
pgxp_value pgxp_scratch[PGXP_SCRATCH_ENTRIES];

namespace {

constexpr size_t k_mem_bytes = static_cast<size_t>(PGXP_MEM_ENTRIES) * sizeof(pgxp_value);

pgxp_store_record* s_store_ring = nullptr;
u64 s_store_count = 0;

// Anonymous zero pages, backed only where written.
void* map_zeroed(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Back to zero pages without unmapping (the table keeps its identity).
void clear_mem_table() {
  // For a private anonymous mapping, the next read after MADV_DONTNEED gives zeros, so entries
  // come back with generation 0 while pointers into the table stay usable.
  if (pgxp_mem != nullptr) madvise(pgxp_mem, k_mem_bytes, MADV_DONTNEED);
}

void clear_register_tables() {
  std::memset(&pgxp_regs, 0, sizeof pgxp_regs);
  std::memset(pgxp_scratch, 0, sizeof pgxp_scratch);
}

void bump() {
  // After 0xFFFFFFFF the counter wraps to 0, which would make empty and dropped entries look
  // current, and old stamps would later match again. The tables are therefore wiped and counting
  // restarts at 1.
  if (++pgxp_generation != 0) return;
  clear_mem_table();
  clear_register_tables();
  pgxp_generation = 1;
  pgxp_undo_spoil();
}

// Bump now, or when the final resume comes.
void request_bump() {
  if (pgxp_opt.depth > 0)
    pgxp_opt.pending = 1;
  else
    bump();
}

}  // namespace

void pgxp_update_active() {
  pgxp_tracking_live = pgxp_opt.enabled && pgxp_opt.depth == 0 && pgxp_mem != nullptr;
}

int pgxp_set_tracking(int on) {
  on = on != 0;
  bool made = false;
  if (on) {
    // A failed ring mapping only disables the store log, while a missing memory table keeps
    // tracking off. Neither mapping is released when tracking is turned off.
    if (s_store_ring == nullptr)
      s_store_ring = static_cast<pgxp_store_record*>(map_zeroed(sizeof(pgxp_store_record) * PGXP_STORE_RING));
    if (pgxp_mem == nullptr) {
      pgxp_mem = static_cast<pgxp_value*>(map_zeroed(k_mem_bytes));
      if (pgxp_mem == nullptr) on = 0;  // no table: tracking stays off
      made = pgxp_mem != nullptr;
    }
  }
  // Switching either way invalidates, because shadows miss writes made while tracking is off.
  if (on != pgxp_opt.enabled || made) {
    pgxp_opt.enabled = on;
    request_bump();
  }
  pgxp_update_active();
  // Reports the live state, so enabling during a suspension returns 0 even though the option is
  // set.
  return pgxp_tracking_live;
}

int pgxp_tracking_enabled() { return pgxp_opt.enabled; }
int pgxp_active() { return pgxp_tracking_live; }
void pgxp_set_cpu_mode(int on) { pgxp_opt.cpu_mode = on != 0; }
int pgxp_cpu_mode_enabled() { return pgxp_opt.cpu_mode; }
void pgxp_set_perspective_texturing(int on) {
  on = on != 0;
  // Returning early on an unchanged setting avoids throwing away valid shadows.
  if (on == pgxp_opt.perspective) return;
  pgxp_opt.perspective = on;
  request_bump();
}
int pgxp_perspective_texturing_on() { return pgxp_opt.perspective; }
void pgxp_set_tolerance(float pixels) { pgxp_opt.tolerance = pixels; }
float pgxp_tolerance() { return pgxp_opt.tolerance; }
void pgxp_set_position_fallback(int on) { pgxp_opt.position_fallback = on != 0; }
int pgxp_position_fallback_on() { return pgxp_opt.position_fallback; }
void pgxp_set_preserve_projection(int on) { pgxp_opt.preserve_projection = on != 0; }
int pgxp_preserve_projection_on() { return pgxp_opt.preserve_projection; }
void pgxp_set_culling(int on) { pgxp_opt.culling = on != 0; }
int pgxp_culling_on() { return pgxp_opt.culling; }
// Only records the request; the two sub-options are forced to 0 unless enable is set.
void pgxp_set_mod_request(int enable, int cpu_mode, int culling) {
  pgxp_opt.mod_enable = enable != 0;
  pgxp_opt.mod_cpu_mode = enable != 0 && cpu_mode != 0;
  pgxp_opt.mod_culling = enable != 0 && culling != 0;
}
void pgxp_clear_mod_request() { pgxp_set_mod_request(0, 0, 0); }

void pgxp_invalidate_all() { request_bump(); }

void pgxp_suspend() {
  ++pgxp_opt.depth;
  pgxp_update_active();
}

// An unmatched resume is ignored. Shadows made before the suspension remain current unless an
// invalidation was requested meanwhile, and that bump must happen before tracking goes live again.
void pgxp_resume() {
  if (pgxp_opt.depth == 0) return;
  if (--pgxp_opt.depth == 0 && pgxp_opt.pending) {
    pgxp_opt.pending = 0;
    bump();
  }
  pgxp_update_active();
}

int pgxp_suspend_depth() { return pgxp_opt.depth; }

void pgxp_invalidate_word(u32 address) {
  if (!pgxp_tracking_live) return;
  // Going through pgxp_mem_shadow lets an open undo log note the entry before it is dropped.
  if (pgxp_value* e = pgxp_mem_shadow(address)) e->generation = 0;
}

pgxp_value* pgxp_shadow_at(u32 address) { return pgxp_mem_shadow(address); }
i32 pgxp_shadow_index(u32 address) { return pgxp_index_of(address); }

void pgxp_store_ring_write(u32 address, u32 value, u8 kind, u8 reg, const pgxp_value* reg_shadow,
                           const pgxp_value& mem) {
  if (s_store_ring == nullptr) return;
  // The slot is the sequence masked by the ring size, which must be a power of two.
  pgxp_store_record& r = s_store_ring[s_store_count & (PGXP_STORE_RING - 1)];
  r.sequence = s_store_count++;
  r.context_a = 0;
  r.context_b = 0;
  r.address = address;
  r.value = value;
  r.kind = kind;
  r.reg = reg;
  r.reg_current = reg_shadow != nullptr && pgxp_current(*reg_shadow);
  r.pad = 0;
  r.reg_flags = reg_shadow != nullptr ? reg_shadow->flags : 0;
  r.mem_flags = mem.flags;
  r.x = mem.x;
  r.y = mem.y;
}

u64 pgxp_store_ring_view(const pgxp_store_record** ring, u32* capacity) {
  if (ring != nullptr) *ring = s_store_ring;
  if (capacity != nullptr) *capacity = s_store_ring != nullptr ? static_cast<u32>(PGXP_STORE_RING) : 0u;
  // Without a ring, pointer, capacity and count all read as empty.
  return s_store_ring != nullptr ? s_store_count : 0;
}

void pgxp_reset() {
  clear_mem_table();
  clear_register_tables();
  // Returning to 1 is valid only because the tables were wiped first; otherwise entries stamped 1
  // long ago would become current.
  pgxp_generation = 1;
  std::memset(pgxp_counters, 0, sizeof pgxp_counters);
}

// The memory table stays mapped, so enabling again reuses it.
void pgxp_test_reset() {
  pgxp_opt = pgxp_options{0, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 0};
  pgxp_overlay_suspended = 0;
  pgxp_reset();
  pgxp_update_active();
}

// Setting 0xFFFFFFFF makes the next bump take the wrap-around path.
void pgxp_test_set_generation(u32 generation) { pgxp_generation = generation; }
