// Refilling and validating streamed background tile columns.
#include "widescreen/ws_freshfix.h"

#include "core/bus.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_margin.h"

// Rewrites columns of the game's background tile rings from its map data, so that the widened
// margins show the right tiles. ws_fresh_fix_apply walks the columns of each layer and
// ws_fresh_fix_validate only compares them; both get the position from layer_position and hand
// each column to ws_fresh_fix_object. The layout comes from ws_config.object_table, so that must
// be set first, and the visible column counts set how far both walks go.
ws_freshfix_record ws_freshfix = {0, 1, 0, {}};

namespace {

// Ring rows: 32 of ring_cols halfwords per layer; map blocks 256 pixels of
// 16 x 16 two-byte tiles.
constexpr u32 k_ring_rows = 32;
constexpr u32 k_block_bytes = 512;
constexpr u32 k_max_display_width = 384;

const ws_object_table& table() { return ws_config.object_table; }

// Clamped to the limit that also guards the visible_columns setter, so loops over the layers stay
// inside that array.
u32 layer_count() {
  const u32 n = table().layer_count;
  return n < k_ws_bg2d_layers_max ? n : k_ws_bg2d_layers_max;
}
bool rings_usable() {
  const u32 c = table().ring_cols;
  // The column count must be a power of two because ring_addr wraps with cols - 1: 64 & 63 is 0
  // and passes, 48 & 47 is 32 and fails. Zero is refused first, as it is used as a divisor later.
  return c != 0 && (c & (c - 1)) == 0 && table().ring_base != 0 && table().layer_base != 0;
}
u32 layer_record(u32 i) { return table().layer_base + i * table().layer_struct_stride; }
u32 ring_addr(u32 layer, u32 column, u32 row) {
  const u32 cols = table().ring_cols;
  // With 64 columns, layer 1, column 65, row 2 lies at 4096 + 2 * (1 + 128) = 4354 bytes. Only the
  // column wraps here; callers wrap the row.
  return table().ring_base + layer * cols * 64 + 2 * ((column & (cols - 1)) + row * cols);
}

void layer_position(u32 i, i32* x, i32* y) {
  const ws_object_table& t = table();
  const u32 rec = layer_record(i);
  *x = static_cast<i16>(bus_read16(rec + t.x_offset));
  *y = static_cast<i16>(bus_read16(rec + t.y_offset));
  if (!ws_freshfix.relative_to_parent) return;
  const u8 parent = bus_read8(rec + t.parent_offset);
  // Only one level is followed: the parent's own parent is not added.
  if (parent & 0x80 || parent >= layer_count()) return;
  const u32 prec = layer_record(parent);
  *x += static_cast<i16>(bus_read16(prec + t.x_offset));
  *y += static_cast<i16>(bus_read16(prec + t.y_offset));
}

}  // namespace

int ws_set_fresh_fix(int on) {
  ws_freshfix.on = on != 0 ? 1 : 0;
  return ws_freshfix.on;
}
int ws_fresh_fix_enabled() { return ws_freshfix.on; }
u32 ws_fresh_fix_count() { return ws_freshfix.fixed_columns; }
void ws_set_fresh_fix_relative(int on) { ws_freshfix.relative_to_parent = on != 0 ? 1 : 0; }
void ws_set_fresh_fix_visible_columns(u32 layer, u32 columns) {
  if (layer < k_ws_bg2d_layers_max) ws_freshfix.visible_columns[layer] = columns;
}

// Returns 1 when the rows were processed, 2 when the column is skipped and 0 when px is negative
// or the map data is not available. The counters are added to, not set, and either may be null.
int ws_fresh_fix_object(u32 layer, i32 px, i32 py, i32 layer_x, int write, u32* total, u32* bad) {
  if (px < 0 || layer >= layer_count() || !rings_usable()) return px < 0 ? 0 : 2;
  const ws_object_table& t = table();
  const u32 rec = layer_record(layer);
  const u32 first = bus_read8(rec + t.first_block_offset);
  const u32 last = bus_read8(rec + t.last_block_offset);
  u32 block_col = static_cast<u32>(px) >> 8;
  if (block_col < first) return 2;
  // The layer is (last - first + 1) blocks wide; a column at least that far
  // from the layer's position shows no part of it that is not already
  // shown (it would only repeat the wrapped map).
  const i64 span = 256 * static_cast<i64>(last >= first ? last - first + 1 : 1);
  const i64 distance = static_cast<i64>(px) - layer_x;
  if (distance >= span || -distance >= span) return 2;
  // Wraps past the last block: with blocks 2 to 4, block 6 becomes 2 + 4 % 3 = 3.
  if (last >= first && block_col > last) block_col = first + (block_col - first) % (last - first + 1);
  if (t.map_data_ptr_addr == 0 || t.tile_data_ptr_addr == 0) return 0;
  const u32 map = bus_read32(t.map_data_ptr_addr);
  const u32 tiles = bus_read32(t.tile_data_ptr_addr);
  const u32 row_bytes = t.map_size_addr ? bus_read8(t.map_size_addr) : 0;
  if (map == 0 || tiles == 0 || row_bytes == 0) return 0;
  const u32 layer_bytes = t.layer_stride_addr ? bus_read16(t.layer_stride_addr) : 0;
  const u32 y0 = static_cast<u32>(py > 0 ? py : 0);
  const u32 tile_col = (static_cast<u32>(px) >> 4) & 15;
  // For px 1050 and 64 columns this is 1050 % 1024 / 16 = 1, while the map side reads block 4,
  // tile column 1.
  const u32 ring_col = ((static_cast<u32>(px) % (t.ring_cols * 16)) / 16) & (t.ring_cols - 1);
  const u32 rows = py >= 0 ? 18 : 17;
  u32 block_row = y0 >> 8;
  u32 tile_row = (y0 >> 4) & 15;
  u32 ring_row = (y0 >> 4) & (k_ring_rows - 1);
  for (u32 r = 0; r < rows; r++) {
    const u32 block = bus_read8(map + block_col + layer * layer_bytes + block_row * row_bytes);
    const u32 tile = bus_read16(tiles + block * k_block_bytes + 2 * (tile_row * 16 + tile_col));
    const u32 at = ring_addr(layer, ring_col, ring_row);
    if (total) ++*total;
    // Compared before the write below, so `bad` counts the tiles that were stale on entry.
    if (bus_read16(at) != tile && bad) ++*bad;
    if (write) bus_write16(at, tile);
    // The map moves to the next block after 16 rows, but the ring wraps after 32. From py 250 both
    // start at row 15; the next step is tile row 0 of block row 1 and ring row 16.
    if (++tile_row == 16) {
      tile_row = 0;
      block_row++;
    }
    ring_row = (ring_row + 1) & (k_ring_rows - 1);
  }
  return 1;
}

void ws_fresh_fix_apply() {
  if (!ws_freshfix.on || !ws_native_wide_in_effect() || ws_display_width() > static_cast<i32>(k_max_display_width) ||
      ws_native_wide_margin() <= 0 || !rings_usable())
    return;
  // Reset only once the checks pass, so the count describes the last pass that ran.
  ws_freshfix.fixed_columns = 0;
  const i32 left = ws_native_wide_margin(), right = ws_native_wide_margin();
  for (u32 i = 0; i < layer_count(); i++) {
    i32 x = 0, y = 0;
    layer_position(i, &x, &y);
    const i32 j_end = (right + 15) / 16 + static_cast<i32>(ws_freshfix.visible_columns[i]);
    // A margin of 53 rounds up to 4 columns, so with 21 visible columns j runs from -4 to 24.
    for (i32 j = -((left + 15) / 16); j < j_end; j++) {
      const i32 px = x + 16 * j;
      if (px < 0) {
        const u32 rows = y >= 16 ? 18 : 17;
        // Starts one tile above y: for y 0 the shift gives -1, which wraps to row 31.
        u32 row = static_cast<u32>((y - 16) >> 4) & (k_ring_rows - 1);
        for (u32 r = 0; r < rows; r++, row = (row + 1) & (k_ring_rows - 1))
          bus_write16(ring_addr(i, static_cast<u32>(px >> 4), row), 0);
        continue;
      }
      u32 total = 0, bad = 0;
      if (ws_fresh_fix_object(i, px, y, x, 1, &total, &bad) == 1) ws_freshfix.fixed_columns++;
    }
  }
}

// Checks the visible columns without the margins and writes nothing. Returns the number of tiles
// compared, which is 0 when the rings are unusable.
u32 ws_fresh_fix_validate(u32* bad) {
  u32 total = 0, wrong = 0;
  for (u32 i = 0; i < layer_count() && rings_usable(); i++) {
    i32 x = 0, y = 0;
    layer_position(i, &x, &y);
    for (u32 j = 0; j < ws_freshfix.visible_columns[i]; j++)
      ws_fresh_fix_object(i, x + 16 * static_cast<i32>(j), y, x, 0, &total, &wrong);
  }
  if (bad) *bad = wrong;
  return total;
}

void ws_freshfix_reset() { ws_freshfix = {0, 1, 0, {}}; }
