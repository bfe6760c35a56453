// Game dispatch table and lookups (see game_dispatch.h).
#include "core/game_dispatch.h"

#include <cstring>

#include "core/code_valid.h"
#include "platform/hash.h"
#include "core/cpu_state.h"
#include "core/precise_slice.h"
#include "core/interp_sites.h"
#include "core/vsync_hle.h"
#include "core/irq_service.h"

// The table is held by pointer and not copied, so the object and its arrays have to stay alive
// while it is installed.
static const game_dispatch_table* s_table = nullptr;
// The verdict of game_dispatch_source_ok, valid for the image registration
// it was taken for; every table installation takes it again.
static bool s_verdict_valid = false;
// Value of bus_pristine_image_serial when the verdict was taken; a different current value makes
// game_dispatch_source_ok compute it again.
static u32 s_verdict_serial = 0;
static int s_verdict = 0;
// Kept apart from the table so that game_code_in_range also answers while none is installed.
static u32 s_range_start = GAME_RANGE_START;
static u32 s_range_bytes = GAME_RANGE_BYTES;

int game_dispatch_set_table(const game_dispatch_table* table) {
  if (table == nullptr) {
    s_verdict_valid = false;
    s_table = nullptr;
    s_range_start = GAME_RANGE_START;
    s_range_bytes = GAME_RANGE_BYTES;
    return 1;
  }
  // The u16 index addresses at most 65,535 rows; an index that covers more
  // words than the range, or arrays that are missing, would read outside.
  if (table->row_count > 0xFFFFu || table->index == nullptr || table->rows == nullptr ||
      (table->extent_count != 0 && table->extents == nullptr) ||
      static_cast<u64>(table->index_count) * 4u > table->range_bytes || table->range_bytes == 0)
    return 0;
  // The verdict compares the table's source with the image, and the image serial does not change
  // with the table, so an old verdict would wrongly carry over to the new one.
  s_verdict_valid = false;
  s_table = table;
  s_range_start = table->range_start;
  s_range_bytes = table->range_bytes;
  return 1;
}

const game_dispatch_table* game_dispatch_active_table() { return s_table; }

int game_text_source_matches(const game_text_source* source, u32 load_address, const u8* text,
                             u32 size) {
  if (source == nullptr || text == nullptr) return 0;
  // Only the low 29 address bits count: 0x80010000 and 0xA0010000 differ in bit 29 alone and
  // match. Testing address and size first spares the hash on a plain mismatch.
  if (((source->load_address ^ load_address) & 0x1FFFFFFFu) != 0 || source->text_size != size)
    return 0;
  u8 digest[32];
  util_sha256(text, size, digest);
  return std::memcmp(digest, source->sha256, sizeof digest) == 0 ? 1 : 0;
}

static int source_verdict() {
  const game_dispatch_table* t = s_table;
  u32 start = 0, size = 0;
  u8 digest[32];
  if (t == nullptr || t->source == nullptr || !bus_pristine_image_identity(&start, &size, digest))
    return 0;
  const game_text_source* src = t->source;
  // Only the source's address is masked, so a match needs the image to be registered under its
  // physical start.
  return ((src->load_address & 0x1FFFFFFFu) == start && src->text_size == size &&
          std::memcmp(src->sha256, digest, sizeof digest) == 0)
             ? 1
             : 0;
}

int game_dispatch_source_ok() {
  if (!s_verdict_valid || s_verdict_serial != bus_pristine_image_serial) {
    s_verdict = source_verdict();
    s_verdict_valid = true;
    s_verdict_serial = bus_pristine_image_serial;
  }
  return s_verdict;
}

// One unsigned compare tests both ends. With the default range, 0x800CDC54 gives 0 and is inside,
// while 0x800CDC50 wraps to 0xFFFFFFFC and is outside.
int game_code_in_range(u32 pc) { return ((pc & 0x1FFFFFFCu) - s_range_start) < s_range_bytes; }

const game_dispatch_entry* game_dispatch_row(u32 pc) {
  const game_dispatch_table* t = s_table;
  if (t == nullptr || (pc & 3u) != 0 || !game_dispatch_source_ok()) return nullptr;
  // Word number within the range: with a range start of 0xCDC54, pc 0x800CDC5C has byte offset 8
  // and so word 2.
  const u32 word = ((pc & 0x1FFFFFFFu) - t->range_start) >> 2;
  // Unsigned: pcs below the range wrap to large word numbers.
  if (((pc & 0x1FFFFFFFu) - t->range_start) >= t->range_bytes || word >= t->index_count)
    return nullptr;
  // Row numbers are stored plus one, so 1 selects rows[0] and 0 is free to mean no row.
  const u32 n = t->index[word];
  if (n == 0 || n > t->row_count) return nullptr;
  const game_dispatch_entry* row = &t->rows[n - 1];
  // The index ignores the segment bits, so 0xA00CDC54 finds the same row as 0x800CDC54; this full
  // compare turns the alias away.
  return row->guest_addr == pc ? row : nullptr;
}

int game_is_entry(u32 pc) { return game_dispatch_row(pc) != nullptr; }

// The extents of a row, or null when it cannot run (no extents, or extents
// outside the table).
static const u32* row_extents(const game_dispatch_entry* row) {
  if (row->extent_count == 0) return nullptr;
  // Summed in 64 bits: in 32 bits, 0xFFFFFFFF + 1 would wrap to 0 and pass the bound test.
  const u64 end = static_cast<u64>(row->function_index) + row->extent_count;
  if (end > s_table->extent_count) return nullptr;
  // The extent test takes plain u32 pairs, so game_code_extent has to remain exactly start
  // followed by length.
  return reinterpret_cast<const u32*>(&s_table->extents[row->function_index]);
}

i32 game_can_direct_call(u32 pc) {
  const game_dispatch_entry* row = game_dispatch_row(pc);
  if (row == nullptr) return 0;
  const u32* ext = row_extents(row);
  return ext != nullptr && bus_code_extents_intact(ext, row->extent_count) ? 1 : 0;
}

int game_can_direct_call_alt(u32 pc) {
  const game_dispatch_entry* row = game_dispatch_row(pc);
  if (row == nullptr) return 0;
  const u32* ext = row_extents(row);
  return ext != nullptr && bus_code_extents_intact_alt(ext, row->extent_count) ? 1 : 0;
}

int game_dispatch(cpu_state* ctx, u32 pc) {
  const game_dispatch_entry* row = game_dispatch_row(pc);
  if (row == nullptr) return 0;
  const u32* ext = row_extents(row);
  if (ext == nullptr || !bus_code_extents_intact(ext, row->extent_count)) return 0;
  // Comes after the tests, so a refused pc returns 0 with no interrupt serviced, and before the pc
  // store, so resume_pc is what the function finds in ctx->pc.
  cpu_irq_service_once(ctx, pc);
  ctx->pc = row->resume_pc;
  // A nonzero answer means the VSync fast path has handled the call and the host function is
  // skipped; the result is 1 either way.
  if (vsync_hle_try(ctx, pc) == 0) row->fn(ctx);
  return 1;
}
