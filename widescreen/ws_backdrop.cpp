// The backdrop extension and its ring.
#include "widescreen/ws_backdrop.h"

#include <cstdlib>

#include "diag/recorders.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_json.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_suppress.h"
#include "widescreen/ws_tags.h"

// Moves a computed backdrop X outward by the widescreen margin and keeps a ring of recent
// extensions for diagnosis. ws_extend_backdrop_x() does the arithmetic and logs through
// ws_backdrop_ring_record(), which takes more detail than it supplies; ws_backdrop_ring_json()
// reads the entries back, oldest first. The one-shot flag ws_backdrop_records_itself lets a caller
// do its own recording, so that one extension is not logged twice.
ws_backdrop_ring_record_t ws_backdrop_ring;

namespace {
// The automatic amount is at most this many pixels, the result at most the
// drawable range's largest X.
constexpr i64 k_extent_max = 0x3FFF;
constexpr i32 k_x_max = 0x7FFF;
}  // namespace

int ws_backdrop_extension_on() {
  return ws_config.backdrop_detection && ws_mode() == 2 && !ws_suppressed() ? 1 : 0;
}

void ws_backdrop_ring_record(u32 pc, i32 kind, i32 width, i32 input, i32 final_x, i32 extent,
                             i32 camera, u32 count, u32 base, u32 display_list) {
  // The ring size is a power of two, so the mask wraps the index: seq 512 overwrites slot 0.
  ws_backdrop_ring_entry& e = ws_backdrop_ring.entries[ws_backdrop_ring.seq & (k_ws_backdrop_ring_size - 1)];
  // The initialiser follows the struct's field order, which differs from the parameter order.
  e = {static_cast<u32>(host_frame_count), pc, input, final_x, base, display_list, kind, width,
       extent, camera, static_cast<i32>(count)};
  ws_backdrop_ring.seq++;
}

i32 ws_extend_backdrop_x(i32 x, int right, i32 width) {
  const bool self_recorded = ws_backdrop_records_itself != 0;
  // Cleared before the early return; left set, it would suppress the record of a later, unrelated
  // call.
  ws_backdrop_records_itself = 0;
  if (!ws_backdrop_extension_on() || ws_suppressed()) return x;
  i32 result = x;
  if (ws_tags.backdrop_amount != 0) {
    const i64 m = ws_cull_margin();
    const i64 d = ws_display_width();
    const i64 w = std::llabs(static_cast<i64>(width));
    i64 e = 0;
    if (width != 0 && m >= 1 && d >= 1) {
      // Rounds up, so the extension never falls short: margin 53, width 256 and display 320 give
      // 42.4, hence 43.
      e = (m * w + d - 1) / d;
      if (e > k_extent_max) e = k_extent_max;
    }
    i64 r = right ? static_cast<i64>(x) + e : static_cast<i64>(x) - e;
    if (r < 0) r = 0;
    if (r > k_x_max) r = k_x_max;
    result = static_cast<i32>(r);
  }
  if (!self_recorded)
    ws_backdrop_ring_record(0, right ? 2 : 1, width < 0 ? -width : width, x, result, 0, 0, 0, 0, 0);
  return result;
}

int ws_backdrop_ring_json(char* buf, size_t len) {
  ws_json_writer w = ws_json_begin(buf, len);
  const u32 seq = ws_backdrop_ring.seq;
  // At seq 600, n is 512 and first below becomes 88, the oldest entry left.
  const u32 n = seq < k_ws_backdrop_ring_size ? seq : k_ws_backdrop_ring_size;
  if (!ws_json_put(&w, 1, "\"seq\":%u,\"n\":%d,\"ents\":[", seq, static_cast<int>(n))) {
    if (buf && len) buf[0] = 0;
    return 0;
  }
  // Each entry needs fewer than 200 characters.
  const u32 first = seq - n;
  for (u32 i = 0; i < n && ws_json_room(&w) > 200; i++) {
    const ws_backdrop_ring_entry& e = ws_backdrop_ring.entries[(first + i) & (k_ws_backdrop_ring_size - 1)];
    if (!ws_json_put(&w, 1,
                     "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,"
                     "\"cam\":%d,\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                     i ? "," : "", e.frame, e.pc, e.kind, e.width, static_cast<i16>(e.input_x),
                     static_cast<i16>(e.final_x), e.extent, e.camera, e.count, e.base,
                     e.display_list))
      break;
  }
  // A failed entry may have marked the writer full; clearing that lets the closing bracket go in,
  // keeping the JSON array complete.
  w.full = false;
  ws_json_put(&w, 0, "]");
  return static_cast<int>(w.len);
}

void ws_backdrop_reset() {
  static const ws_backdrop_ring_record_t k_start{};
  ws_backdrop_ring = k_start;
  ws_backdrop_records_itself = 0;
  ws_backdrop_seen = 0;
  ws_backdrop_ref_words[0] = ws_backdrop_ref_words[1] = 0;
}
