// Packet tags, the sprite tag test and the HUD classification.
#include "widescreen/ws_tags.h"

#include <cmath>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/mod_arena.h"
#include "diag/recorders.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_suppress.h"
#include "widescreen/ws_tuning.h"
#include "gpu/gpu.h"
#include "gpu/gpu_dispatch.h"
#include "gpu/gpu_prim_ws.h"
#include "gpu/gpu_tags.h"

// Remembers which GPU packets are HUD, background or anchored sprites, and answers for the packet
// being drawn which kind it is. Tagging calls store entries in hashed tables keyed by a packet's
// RAM offset and stamped with the frame; the tables themselves belong to the GPU code. At draw
// time ws_primitive_is_hud combines those entries with configuration and what the frame has drawn
// so far. Tags lapse after a few frames, so packets must be tagged again as they are rebuilt,
// before they are drawn. Key 0 is refused by the functions that store tags.
ws_tags_record ws_tags;
ws_tag_stats_record ws_hud_tag_stats, ws_background_tag_stats;

namespace {

constexpr u32 k_no_packet = 0xFFFFFFFFu;
// A slot at least this many frames old may be taken by another key.
constexpr u32 k_stale_frames = 3;

u32 frame_now() { return static_cast<u32>(host_frame_count); }

// The insertion rule of every table: the first free or same-key slot of the
// probe run; else the last slot in probe order whose entry is stale; else
// the first probe slot.
template <typename Entry, typename Used>
Entry& insert_slot(Entry* slots, u32 size, u32 probes, u32 key, u32 frame, Used used) {
  // Keys are byte offsets of words, so the low two bits are dropped; size must be a power of two
  // for the mask to work. In a table of 256 slots, key 0x1008 starts at slot 2.
  const u32 start = (key >> 2) & (size - 1);
  Entry* stale = nullptr;
  for (u32 k = 0; k < probes; k++) {
    Entry& e = slots[(start + k) & (size - 1)];
    if (!used(e) || e.key == key) return e;
    // A stale slot is only remembered, because the key itself may sit further along the run and
    // taking the slot at once would store it twice.
    if (frame - e.frame >= k_stale_frames) stale = &e;
  }
  // With every probed slot fresh and held by other keys, the entry at the start slot is lost.
  return stale ? *stale : slots[start];
}

bool packet_used(const ws_packet_anchor_entry& e) { return e.key != 0; }
bool prim_used(const prim_tag_entry& e) { return e.valid != 0; }

// Native-wide configured with a target wider than 4:3.
bool native_wide_wider() {
  i32 num = 0, den = 0;
  ws_aspect(&num, &den);
  // Cross-multiplied to stay in integers: 16:9 gives 48 > 36, while 4:3 gives 12 > 12 and is not
  // wider.
  return ws_mode() == 2 && num * 3 > den * 4;
}
bool squashing() {
  i32 n = 1, d = 1;
  ws_squash_ratio(&n, &d);
  return n != d;
}
// Besides misaligned addresses this refuses 0xFFFFFFFC, where adding 4 for the command word would
// wrap to 0.
bool address_taggable(u32 a) { return (a & 3) == 0 && a < 0xFFFFFFFCu; }
i8 sign_of(i32 v) { return static_cast<i8>(v > 0 ? 1 : (v < 0 ? -1 : 0)); }

bool has_current_packet() { return gpu.gp0_cmd_source_addr != k_no_packet; }
u32 current_count() { return gpu.gp0_words_needed <= 16 ? gpu.gp0_words_needed : 16; }

// The packet-table entry of the current packet's header, when fresh.
const ws_packet_anchor_entry* current_packet_entry() {
  if (!has_current_packet()) return nullptr;
  // The source address names the first command word; the packet's header is the word before it,
  // and anchors are keyed by the header.
  const u32 key = bus_word_offset(gpu.gp0_cmd_source_addr - 4);
  if (key == 0) return nullptr;
  const u32 frame = frame_now();
  const u32 start = (key >> 2) & (WS_PACKET_ANCHOR_SLOTS - 1);
  for (u32 k = 0; k < 4; k++) {
    const ws_packet_anchor_entry& e = gpu_ws_packet_anchors[(start + k) & (WS_PACKET_ANCHOR_SLOTS - 1)];
    if (e.key == key && ws_tag_fresh(e.frame, frame)) return &e;
  }
  return nullptr;
}

ws_packet_anchor_entry& packet_slot(u32 key, u32 frame) {
  return insert_slot(gpu_ws_packet_anchors, WS_PACKET_ANCHOR_SLOTS, 4, key, frame, packet_used);
}

bool textured_command(u32 w0) {
  const u32 op = w0 >> 24;
  // The mask keeps the polygon bits and the texture bit: 0x2C passes, 0x28 does not. Of the
  // rectangles only the variable-size textured ones, 0x64 to 0x67, count.
  return (w0 & 0xE4000000u) == 0x24000000u || (op >= 0x64 && op <= 0x67);
}

int hud_debug_answer(u32 w0) {
  const bool textured = textured_command(w0);
  const u32* w = gpu.gp0_cmd_buf;
  bool hit = false;
  switch (ws_tags.debug_mode) {
    case 1: {
      const u32 a = gpu.gp0_cmd_source_addr & k_ws_phys_mask;
      // The upper bound is inclusive, but an empty or single-address range (lo not below hi)
      // matches nothing.
      hit = has_current_packet() && ws_tags.debug_lo < ws_tags.debug_hi && a >= ws_tags.debug_lo &&
            a <= ws_tags.debug_hi;
      break;
    }
    case 2: hit = textured && (w[2] >> 16) == (ws_tags.debug_value & 0xFFFF); break;
    case 3: {
      // Both sides are cut to 9 bits and sign-extended the same way, so higher bits of the debug
      // value do not matter.
      auto s9 = [](u32 v) { return static_cast<i32>(v << 23) >> 23; };
      hit = textured && s9((w[4] >> 16) & 0x1FF) == s9(ws_tags.debug_value & 0x1FF);
      break;
    }
    case 4: hit = ws_primitive_sprite_tag() != 0; break;
    case 5: hit = textured && !ws_primitive_sprite_tag(); break;
    case 6: hit = textured; break;
    case 7: hit = true; break;
    case 8: hit = !textured; break;
    default: return 0;
  }
  if (!hit) return 0;
  ws_tags.debug_matched++;
  if (ws_primitive_sprite_tag()) ws_tags.debug_matched_tagged++;
  return 1;
}

}  // namespace

// The GPU's packet digest: the two sides must agree on every packet.
u64 ws_packet_digest(const u32* words, u32 count) { return gpu_packet_digest(words, count); }

// A stamp of 10 is fresh in frames 10 to 12 and not in 13, the same frame in which insert_slot may
// give the slot away. A stamp from a later frame wraps to a huge age and is not fresh.
int ws_tag_fresh(u32 stamp, u32 frame) { return frame - stamp <= 2 ? 1 : 0; }

int ws_read_gp0_command(u32 address, u32* words, u32* count) {
  if (!words || !count || (address & 3)) return 0;
  const u32 phys = address & k_ws_phys_mask;
  // The size is subtracted, not added to the address, so a large address cannot overflow; the
  // comparison before it keeps the subtraction from wrapping.
  auto inside = [&](u32 bytes) {
    return (phys < bus_ram_active_size && bytes <= bus_ram_active_size - phys) ||
           bus_arena_range_ok(phys, bytes);
  };
  if (!inside(4)) return 0;
  const u32 w0 = bus_read32(address);
  // One signed comparison admits only opcodes 0x20 to 0x7F: lower ones are too small, and from
  // 0x80 up the word is negative.
  if (static_cast<i32>(w0) < 0x20000000) return 0;
  const u32 n = gp0_command_word_count(w0 >> 24);
  // The range is checked again for the whole command, since the first check covered only its
  // opening word.
  if (n < 1 || n > 16 || !inside(4 * n)) return 0;
  for (u32 i = 0; i < n; i++) words[i] = bus_read32(address + 4 * i);
  *count = n;
  return 1;
}

void ws_sprite_tag_hook(cpu_state* ctx) {
  if (!ctx || ws_mode() == 0 || ws_sprite_anchor_addr() == 0) return;
  // Register 4 holds the first argument in the MIPS calling convention, here the address to tag.
  const u32 key = bus_word_offset(ctx->gpr[4]);
  if (key == 0) return;
  // The low half is sign-extended, so 0xFFF0 becomes -16.
  const i32 value = static_cast<i16>(ctx->read32(ws_sprite_anchor_addr()) & 0xFFFF);
  const u32 frame = frame_now();
  ws_sprite_tag_entry& e = insert_slot(gpu_ws_sprite_tags, WS_SPRITE_TAG_SLOTS, 8, key, frame,
                                       [](const ws_sprite_tag_entry& s) { return s.key != 0; });
  // Clearing also resets checked, words and digest, so ws_primitive_sprite_tag accepts this entry
  // by address and age alone.
  e = {};
  e.key = key;
  e.frame = frame;
  e.anchor_x = value;
  ws_note_sprite_tag();
}

// A HUD or backdrop-quad tag of the command at packet_address + 4.
static int tag_prim(prim_tag_table* table, u32 packet_address, i32 side, bool quad_only) {
  u32 words[16], n = 0;
  if (!ws_read_gp0_command(packet_address + 4, words, &n)) return -1;
  const u32 op = words[0] >> 24;
  if (quad_only && !(n == 5 && (op == 0x28 || op == 0x2A))) return -1;
  // Keyed by the command word, one word past the header that ws_set_packet_anchor uses, so the two
  // kinds of key for one packet differ by 4.
  const u32 key = bus_word_offset(packet_address + 4);
  if (key == 0) return -1;
  const u32 frame = frame_now();
  prim_tag_entry& e = insert_slot(table->slot, PRIM_TAG_SLOTS, 8, key, frame, prim_used);
  // The word count and digest let a later lookup notice that the packet's memory has been reused
  // for something else.
  e = {key, frame, sign_of(side), 1, n, ws_packet_digest(words, n)};
  return 0;
}

int ws_tag_hud_packet(u32 packet_address, i32 side) {
  ws_hud_tag_stats.calls++;
  // tag_prim stands last because it writes the table; the cheap refusals must be settled before
  // it.
  if (!(native_wide_wider() || squashing()) || !address_taggable(packet_address) ||
      tag_prim(&gpu_hud_tags, packet_address, side, false) != 0) {
    ws_hud_tag_stats.rejected++;
    return -1;
  }
  ws_hud_tag_stats.last_tag_frame = frame_now();
  return 0;
}

int ws_tag_backdrop_quad(u32 packet_address) {
  if (!native_wide_wider() || !address_taggable(packet_address)) return -1;
  return tag_prim(&gpu_backdrop_quad_tags, packet_address, 0, true);
}

int ws_tag_backdrop_stretch(u32 packet_address, float factor) {
  if (!native_wide_wider() || !address_taggable(packet_address)) return -1;
  // The finite test catches NaN, which would pass both range comparisons.
  if (!std::isfinite(factor) || factor < 1.0f || factor > 64.0f) return -1;
  u32 words[16], n = 0;
  if (!ws_read_gp0_command(packet_address + 4, words, &n)) return -1;
  const u32 op = words[0] >> 24;
  const bool flat = n == 5 && (op == 0x28 || op == 0x2A);
  const bool shaded = n == 8 && (op == 0x38 || op == 0x3A);
  // Accepts untextured quads only, 5 words when flat and 8 when shaded.
  if (!flat && !shaded) return -1;
  const u32 key = bus_word_offset(packet_address + 4);
  if (key == 0) return -1;
  const u32 frame = frame_now();
  ws_backdrop_stretch_entry& e =
      insert_slot(gpu_ws_backdrop_stretch_tags, WS_BACKDROP_STRETCH_SLOTS, 8, key, frame,
                  [](const ws_backdrop_stretch_entry& s) { return s.valid != 0; });
  e = {key, frame, 1, n, ws_packet_digest(words, n), factor};
  return 0;
}

void ws_set_packet_anchor(u32 packet_address, i32 side) {
  const u32 key = bus_word_offset(packet_address);
  if (key == 0) return;
  const u32 frame = frame_now();
  ws_packet_anchor_entry& e = packet_slot(key, frame);
  // Side and flag share one entry and may be set in either order within a frame. The flag is kept
  // only if the entry already belongs to this packet and frame, which must be tested before key
  // and frame are overwritten; otherwise an old flag would carry over.
  if (e.key != key || e.frame != frame) e.flag = 0;
  e.key = key;
  e.frame = frame;
  e.side = sign_of(side);
}

void ws_set_packet_flag(u32 packet_address, int flag) {
  const u32 key = bus_word_offset(packet_address);
  if (key == 0) return;
  const u32 frame = frame_now();
  ws_packet_anchor_entry& e = packet_slot(key, frame);
  // The mirror of ws_set_packet_anchor: here a leftover side is cleared and the flag is set.
  if (e.key != key || e.frame != frame) e.side = 0;
  e.key = key;
  e.frame = frame;
  e.flag = flag != 0 ? 1 : 0;
}

int ws_current_packet_tag() {
  const ws_packet_anchor_entry* e = current_packet_entry();
  return e ? e->flag : 0;
}

int ws_primitive_sprite_tag() {
  if (ws_mode() == 0 || !has_current_packet()) return 0;
  const u32 frame = frame_now();
  const u32 n = current_count();
  const u64 digest = ws_packet_digest(gpu.gp0_cmd_buf, n);
  const bool squash = ws_mode() == 1;
  // The first pass looks for a tag on the header word, the second for one on the command word
  // itself.
  for (int pass = 0; pass < 2; pass++) {
    const u32 key = bus_word_offset(gpu.gp0_cmd_source_addr - (pass == 0 ? 4 : 0));
    if (key == 0) continue;
    const u32 start = (key >> 2) & (WS_SPRITE_TAG_SLOTS - 1);
    for (u32 k = 0; k < 8; k++) {
      const ws_sprite_tag_entry& e = gpu_ws_sprite_tags[(start + k) & (WS_SPRITE_TAG_SLOTS - 1)];
      if (e.key != key || !ws_tag_fresh(e.frame, frame)) continue;
      if (!e.checked) return 1;
      // An entry marked checked counts only in squash mode, on the header pass, and when the words
      // still match its digest.
      if (squash && pass == 0 && e.words == n && e.digest == digest) return 1;
    }
  }
  return 0;
}

int ws_tag_background_packet(u32 packet_address) {
  ws_background_tag_stats.calls++;
  u32 words[16], n = 0;
  const u32 key = bus_word_offset(packet_address + 4);
  // The mask admits polygons without the semi-transparency bit: 0x28 passes, 0x2A is refused.
  // words[0] is read only after the command read has succeeded.
  if (!address_taggable(packet_address) || !ws_read_gp0_command(packet_address + 4, words, &n) ||
      ((words[0] >> 24) & 0xE2) != 0x20 || key == 0) {
    ws_background_tag_stats.rejected++;
    return -1;
  }
  const u32 frame = frame_now();
  prim_tag_entry& e = insert_slot(gpu_hud_class_tags.slot, PRIM_TAG_SLOTS, 8, key, frame, prim_used);
  e = {key, frame, 0, 1, n, ws_packet_digest(words, n)};
  // Stays set until ws_tags_reset, so ws_native_wide_active remains on after the tag has gone
  // stale, whereas ws_background_tag_fresh looks at the age.
  ws_tags.background_tagged = 1;
  ws_tags.background_frame = frame;
  ws_background_tag_stats.last_tag_frame = frame;
  return 0;
}

int ws_background_tag_fresh() {
  const u32 frame = frame_now();
  // The plain comparison also refuses a stamp from before a wrap of the frame counter, which the
  // age test alone would accept.
  return ws_tags.background_tagged && ws_tags.background_frame <= frame && ws_tag_fresh(ws_tags.background_frame, frame)
             ? 1
             : 0;
}

// The classification's first test: with a fresh background tag in native-wide
// mode, the tagged background packet itself is HUD (kept at 4:3 under the
// widened picture). Misses by changed words or age are counted.
static bool background_packet_hit(u32 frame) {
  if (!ws_tags.background_tagged || ws_mode() != 2 || ws_suppressed() != 0 || !ws_background_tag_fresh() ||
      !has_current_packet())
    return false;
  const u32 a = gpu.gp0_cmd_source_addr;
  const u32 n = gpu.gp0_words_needed;
  // A GP0 polygon has at most 12 words, and the address must lie in the first 2 MB of physical
  // memory.
  if (n < 1 || n > 12 || (a & 3) != 0 || (a & k_ws_phys_mask) >= 0x200000u) return false;
  const i32 r = gpu_prim_tag_lookup(&gpu_hud_class_tags, bus_word_offset(a), n, frame, nullptr);
  if (r == -2) ws_background_tag_stats.mismatches++;
  if (r == -1) ws_background_tag_stats.stale++;
  if (r != 1) return false;
  ws_background_tag_stats.hits++;
  ws_background_tag_stats.last_hit_frame = frame;
  return true;
}

int ws_primitive_is_hud() {
  const u32 w0 = gpu.gp0_cmd_buf[0];
  const u32 frame = frame_now();
  if (background_packet_hit(frame)) return 1;
  if (has_current_packet()) {
    const u32 a = gpu.gp0_cmd_source_addr;
    // Records the lowest and highest packet address of the frame, starting over with its first
    // packet. Background hits have returned already and are not included.
    if (ws_tags.range_frame != frame) {
      ws_tags.range_frame = frame;
      ws_tags.range_lo = ws_tags.range_hi = a;
    } else {
      if (a < ws_tags.range_lo) ws_tags.range_lo = a;
      if (a > ws_tags.range_hi) ws_tags.range_hi = a;
    }
  }
  // An active debug mode replaces the rest of the classification, its 0 answers included.
  if (ws_tags.debug_mode != 0) return hud_debug_answer(w0);
  if (ws_current_packet_tag()) return 0;
  if (ws_config.textured_edges && (w0 & 0xE4000000u) == 0x24000000u) return 2;
  // The flag alone is not enough; the shaded polygon must belong to this very frame.
  const bool shaded_seen = gpu_frame_has_shaded_poly && gpu_last_shaded_poly_frame == frame;
  if (ws_config.phase_backdrop && !shaded_seen) return 1;
  // Once shaded polygons have appeared, sprite tags no longer make a primitive HUD; the tag test
  // below is reached only before them.
  if (shaded_seen) return 0;
  return ws_primitive_sprite_tag();
}

// Set only by background tagging (see ws_tag_background_packet).
int ws_native_wide_active() { return ws_tags.background_tagged && native_wide_wider() ? 1 : 0; }
int ws_flat_backdrop_on() { return ws_config.flat_backdrop ? 1 : 0; }

int ws_hud_mode_tag_rects(int on) {
  ws_tags.tag_rects = on != 0 ? 1 : 0;
  return ws_tags.tag_rects;
}
void ws_set_backdrop_auto(int on) { ws_tags.backdrop_amount = on ? -2 : 0; }

void ws_set_hud_debug_mode(i32 mode, u32 lo, u32 hi, u32 value) {
  ws_tags.debug_mode = mode;
  // Masked like the source address in mode 1, so any mirror of a RAM address can be given.
  ws_tags.debug_lo = lo & k_ws_phys_mask;
  ws_tags.debug_hi = hi & k_ws_phys_mask;
  ws_tags.debug_value = value;
}

u64 ws_take_hud_debug_counts() {
  // Moves the running counts to the last-interval fields and restarts them. Only the tagged count
  // is returned; the total is left in debug_last_matched.
  ws_tags.debug_last_matched = ws_tags.debug_matched;
  ws_tags.debug_last_matched_tagged = ws_tags.debug_matched_tagged;
  ws_tags.debug_matched = ws_tags.debug_matched_tagged = 0;
  return ws_tags.debug_last_matched_tagged;
}

// ---- the GPU's readers of the HUD switches ----
int ws_sprite_tags_on() { return ws_mode() != 0 && ws_sprite_anchor_addr() != 0 ? 1 : 0; }
int ws_hud_squash_on() { return ws_hud_sprt_squash() ? 1 : 0; }
int ws_nw_hud_corners() { return ws_config.hud_corners ? 1 : 0; }
int ws_tag_rects() { return ws_tags.tag_rects; }
int ws_nw_backdrop() { return ws_config.backdrop ? 1 : 0; }
// Both pointers are written unconditionally and must not be null.
void ws_nw_left_hud_packet_range(u32* lo, u32* hi) {
  *lo = ws_config.hud_packet_lo & k_ws_phys_mask;
  *hi = ws_config.hud_packet_hi & k_ws_phys_mask;
}

void ws_tags_reset() {
  // Clears this file's records only; entries in the GPU's tag tables remain and lapse by age.
  static const ws_tags_record k_start{};
  ws_tags = k_start;
  ws_hud_tag_stats = {};
  ws_background_tag_stats = {};
}
