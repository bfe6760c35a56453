// Geometry correction table, nested suspension and the render-pass undo of
// the table and of the precision shadows.
#include "gte/geom_correction.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "gte/gte_nclip.h"
#include "gte/gte_upper.h"
#include "gte/pgxp_state.h"

namespace {

// Maps an integer screen position to the precise one recorded there, and lets a render pass undo
// its writes to that table and to the precision shadows. An entry counts only while its generation
// equals g.generation, so raising that number empties the table without touching it. During a pass
// the first write to an entry logs its old contents, and a bitmap marks what is already logged.
// The outermost end replays both logs, then restores the saved generations or invalidates whatever
// could not be logged in full.
constexpr u32 k_side = 2048;
constexpr size_t k_entries = static_cast<size_t>(k_side) * k_side;
// 4,194,304 entries of 16 bytes: 64 MiB of address space, of which only touched pages take memory.
constexpr size_t k_table_bytes = k_entries * sizeof(geom_correction_entry);
constexpr size_t k_shadow_entries = PGXP_MEM_ENTRIES + PGXP_SCRATCH_ENTRIES;

struct state {
  geom_correction_entry* table = nullptr;
  int on = 0;
  // Starts at 1 because a zero-filled entry carries generation 0 and has to read as stale.
  u32 generation = 1;
  u32 lookups = 0, hits = 0, stale = 0, ambiguous = 0;
  int nested = 0;
  int nested_pending = 0;
  int pass_depth = 0;
};
state g;

// The table's undo log.
struct table_undo_record {
  geom_correction_entry* entry;
  geom_correction_entry before;
};
static_assert(sizeof(table_undo_record) == 24);
struct table_log {
  table_undo_record* records = nullptr;
  size_t count = 0, capacity = 0;
  u8* bitmap = nullptr;  // one bit per entry
  // Set when an old entry could not be logged; the pass end then bumps the generation instead of
  // restoring it.
  int overflow = 0;
  u32 generation = 0;
  const geom_correction_entry* table = nullptr;
  int nested = 0, pending = 0;
};
table_log tl;

// The precision shadows' undo log.
struct shadow_undo_record {
  pgxp_value* entry;
  u32 bit;
  pgxp_value before;
};
struct shadow_log {
  shadow_undo_record* records = nullptr;
  size_t count = 0, capacity = 0;
  u8* bitmap = nullptr;  // one bit per memory and scratchpad entry
  int unusable = 0;
  const pgxp_value* table = nullptr;
  pgxp_register_tables regs;
  u32 generation = 0;
  int depth = 0, pending = 0;
};
shadow_log sl;

void* map_zeroed(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Doubles a log's capacity (from first records); false on failure.
template <typename T>
bool grow(T** records, size_t* capacity, size_t first) {
  const size_t n = *capacity == 0 ? first : *capacity * 2;
  // The result goes through a local so that a failed realloc leaves the old records in place, and
  // they can still be replayed.
  void* p = std::realloc(*records, n * sizeof(T));
  if (p == nullptr) return false;
  *records = static_cast<T*>(p);
  *capacity = n;
  return true;
}

inline bool bit_test_set(u8* bitmap, size_t i) {
  const u8 m = static_cast<u8>(1u << (i & 7));
  if (bitmap[i >> 3] & m) return true;
  bitmap[i >> 3] |= m;
  return false;
}
inline void bit_clear(u8* bitmap, size_t i) { bitmap[i >> 3] &= static_cast<u8>(~(1u << (i & 7))); }

void bump_geometry() {
  nclip_records_invalidate();
  // After 0xFFFFFFFF the counter reaches 0, the number zeroed entries carry. The pages are dropped
  // so that they read as zero again, and counting restarts at 1; otherwise entries left from the
  // first round would match once more.
  if (++g.generation != 0) return;
  if (g.table != nullptr) madvise(g.table, k_table_bytes, MADV_DONTNEED);
  g.generation = 1;
}

// Requests made while nested merge into one pending bump, which pgxp_resume_nested carries out
// when the depth reaches zero.
void request_geometry_bump() {
  if (g.nested > 0)
    g.nested_pending = 1;
  else
    bump_geometry();
}

geom_correction_entry* entry_of(i32 sx, i32 sy) {
  // For example sx = 10, sy = -1000 gives row 24, column 1034, index 24 * 2048 + 1034 = 50186.
  // Callers check the range first.
  return &g.table[static_cast<size_t>(sy + 1024) * k_side + static_cast<size_t>(sx + 1024)];
}

int lookup(u32 sxy, i32* x, i32* y, bool counted) {
  if (g.table == nullptr || !g.on || g.nested > 0) return 0;
  const i32 sx = pgxp_s16(sxy), sy = pgxp_s16(sxy >> 16);
  if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
  const geom_correction_entry& e = *entry_of(sx, sy);
  if (counted) ++g.lookups;
  if (e.generation != g.generation) {
    if (counted) ++g.stale;
    return 0;
  }
  if (e.ambiguous) {
    if (counted) ++g.ambiguous;
    return 0;
  }
  if (counted) ++g.hits;
  if (x != nullptr) *x = e.x;
  if (y != nullptr) *y = e.y;
  return 1;
}

// ---- the precision undo log ----

void shadow_log_begin() {
  // The bitmap stays mapped between passes and needs no wipe here, since shadow_log_end clears the
  // bit of each record it replays.
  if (sl.bitmap == nullptr) sl.bitmap = static_cast<u8*>(map_zeroed((k_shadow_entries + 7) / 8));
  sl.unusable = sl.bitmap == nullptr;
  sl.table = pgxp_mem;
  sl.count = 0;
  sl.regs = pgxp_regs;
  sl.generation = pgxp_generation;
  sl.depth = pgxp_opt.depth;
  sl.pending = pgxp_opt.pending;
  pgxp_undo_open = 1;
}

void shadow_log_end() {
  pgxp_undo_open = 0;
  for (size_t i = sl.count; i-- > 0;) {
    const shadow_undo_record& r = sl.records[i];
    *r.entry = r.before;
    if (sl.bitmap != nullptr) bit_clear(sl.bitmap, r.bit);
  }
  sl.count = 0;
  pgxp_regs = sl.regs;
  pgxp_generation = sl.generation;
  pgxp_opt.depth = sl.depth;
  pgxp_opt.pending = sl.pending;
  pgxp_update_active();
  // With an incomplete log, or one taken from another array, the replay cannot vouch for the
  // shadows, so they are all invalidated. This has to follow the restore of pgxp_generation, which
  // would otherwise cancel the new generation.
  if (sl.unusable || sl.table != pgxp_mem) {
    sl.unusable = 0;
    pgxp_invalidate_all();
  }
}

}  // namespace

int pgxp_undo_open = 0;

// Has to run before the shadow is changed, because it copies the current contents of *entry. Later
// calls for the same index in the pass return early, so the log keeps the value from the pass
// begin.
void pgxp_undo_note(pgxp_value* entry, i32 index) {
  if (sl.unusable) return;
  if (sl.bitmap == nullptr || sl.table != pgxp_mem) {
    sl.unusable = 1;
    return;
  }
  if (bit_test_set(sl.bitmap, static_cast<size_t>(index))) return;
  if (sl.count == sl.capacity && !grow(&sl.records, &sl.capacity, 65536)) {
    // Without a record nothing would clear this bit at the pass end, and later passes would take
    // the entry as already logged.
    bit_clear(sl.bitmap, static_cast<size_t>(index));
    sl.unusable = 1;
    return;
  }
  sl.records[sl.count++] = shadow_undo_record{entry, static_cast<u32>(index), *entry};
}

void pgxp_undo_spoil() {
  if (pgxp_undo_open) sl.unusable = 1;
}

void geom_set_correction(int on) {
  g.on = on != 0;
  g.lookups = g.hits = g.stale = g.ambiguous = 0;
  if (g.on && g.table == nullptr) {
    g.table = static_cast<geom_correction_entry*>(map_zeroed(k_table_bytes));
    if (g.table == nullptr) g.on = 0;
  }
  // Entries recorded before the switch become stale, so turning the option back on does not revive
  // old positions.
  request_geometry_bump();
  gte_upper_calls.ws_update_pgxp_need();
}

int geom_correction_enabled() { return g.on; }

void geom_correction_stats(u32* lookups, u32* hits, u32* stale, u32* ambiguous) {
  if (lookups != nullptr) *lookups = g.lookups;
  if (hits != nullptr) *hits = g.hits;
  if (stale != nullptr) *stale = g.stale;
  if (ambiguous != nullptr) *ambiguous = g.ambiguous;
}

int geom_correction_lookup(u32 sxy, i32* x, i32* y) { return lookup(sxy, x, y, true); }
int geom_correction_peek(u32 sxy, i32* x, i32* y) { return lookup(sxy, x, y, false); }

int geom_correction_accepts_positions() {
  return g.on && g.table != nullptr && pgxp_opt.position_fallback && g.nested == 0;
}

void geom_correction_record(i32 sx, i32 sy, i64 px, i64 py) {
  if (g.table == nullptr || !g.on || g.nested > 0) return;
  // The GTE clamps SX and SY to -1024..1023, so a vertex on the outermost row or column may really
  // lie anywhere beyond it. Those positions are left out.
  if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
  geom_correction_entry* e = entry_of(sx, sy);
  if (g.pass_depth > 0) {
    // A table first allocated inside the pass differs from the null pointer saved at its begin;
    // such writes go unlogged and count as overflow.
    if (tl.bitmap != nullptr && tl.table == g.table) {
      const size_t i = static_cast<size_t>(e - g.table);
      if (!bit_test_set(tl.bitmap, i)) {
        if (tl.count == tl.capacity && !grow(&tl.records, &tl.capacity, 16384)) {
          bit_clear(tl.bitmap, i);
          tl.overflow = 1;
        } else {
          tl.records[tl.count++] = table_undo_record{e, *e};
        }
      }
    } else {
      tl.overflow = 1;
    }
  }
  const i32 x = static_cast<i32>(px), y = static_cast<i32>(py);
  if (e->generation == g.generation) {
    // Two vertices at X 65536 and 65540 can share one integer position, and then neither is a
    // reliable answer. The mark stays even if the first value comes again; a record in a later
    // generation replaces the entry and clears it.
    if (x != e->x || y != e->y) e->ambiguous = 1;
    return;
  }
  *e = geom_correction_entry{x, y, g.generation, 0};
}

u32 geom_generation() { return g.generation; }
void geom_correction_invalidate() { request_geometry_bump(); }

void geom_invalidate_all() {
  pgxp_invalidate_all();
  request_geometry_bump();
}

void pgxp_resume_nested() {
  if (g.nested <= 0) return;
  pgxp_resume();
  // Only the outermost resume carries out the bump; inner ones leave it pending.
  if (--g.nested == 0 && g.nested_pending) {
    g.nested_pending = 0;
    bump_geometry();
  }
}

int geom_nested_depth() { return g.nested; }

void geom_pass_begin() {
  if (g.pass_depth++ > 0) return;
  shadow_log_begin();
  if (g.table != nullptr && tl.bitmap == nullptr) tl.bitmap = static_cast<u8*>(map_zeroed(k_entries / 8));
  tl.count = 0;
  tl.overflow = 0;
  tl.generation = g.generation;
  tl.table = g.table;
  tl.nested = g.nested;
  tl.pending = g.nested_pending;
}

void geom_pass_end() {
  if (g.pass_depth == 0) return;
  if (--g.pass_depth > 0) return;
  for (size_t i = tl.count; i-- > 0;) {
    const table_undo_record& r = tl.records[i];
    *r.entry = r.before;
    // Clearing bit by bit costs only as much as the pass touched, instead of wiping the 512 KiB
    // bitmap.
    if (tl.bitmap != nullptr) bit_clear(tl.bitmap, static_cast<size_t>(r.entry - g.table));
  }
  tl.count = 0;
  g.nested = tl.nested;
  g.nested_pending = tl.pending;
  // Going back to the saved number is valid only if each changed entry was put back. A generation
  // below the saved one means the counter wrapped and the table was dropped during the pass. Bumps
  // made in the pass are otherwise undone: saved 7, now 9, back to 7.
  if (!tl.overflow && tl.table == g.table && g.generation >= tl.generation) {
    g.generation = tl.generation;
  } else {
    tl.overflow = 0;
    // Bumps directly, not by request, so stale entries are dropped even when the restored nesting
    // depth is above zero.
    bump_geometry();
  }
  shadow_log_end();
}

int geom_pass_open() { return g.pass_depth > 0; }

void geom_correction_test_reset() {
  while (g.pass_depth > 0) geom_pass_end();
  // Follows the closing of open passes, since replaying a log after the wipe would write old
  // entries back into the table.
  if (g.table != nullptr) madvise(g.table, k_table_bytes, MADV_DONTNEED);
  g.on = 0;
  g.generation = 1;
  g.lookups = g.hits = g.stale = g.ambiguous = 0;
  g.nested = g.nested_pending = 0;
  nclip_records_invalidate();
}
