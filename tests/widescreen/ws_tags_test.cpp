// Packet tags and the HUD classification: freshness of a tag over three
// frames, the insertion rule, the packet table's anchor and flag, the
// digest-checked sprite tags of squash mode, the backdrop-stretch factor
// range, rejected HUD tags and the classification's steps.
#include <cmath>
#include <limits>

#include "core/cpu_state.h"
#include "core/mod_arena.h"
#include "widescreen/ws_tags.h"
#include "gpu/gpu.h"
#include "gpu/gpu_dispatch.h"
#include "gpu/gpu_prim_ws.h"
#include "widescreen/ws_suppress.h"
#include "gpu/gpu_tags.h"
#include "ws_fixture.h"

namespace {

// Exercises the packet-tag tables and the HUD classification from both sides: a test typically
// writes a packet into emulated RAM and tags it by its header address, then loads the command
// words into the GPU's buffer as if they were being executed and asks about the current packet.
// The two sides meet in global state (the tag tables, host_frame_count and gpu), so stepping the
// frame or altering one buffered word is enough to age or invalidate a tag. Mode 1 of wide() is
// squash mode, mode 2 native-wide.
constexpr u32 kPacket = 0x80010000u;  // header word; the command follows
// An opaque flat quad: command and colour, then four corners with y in the high half and x in the
// low, so the square runs from (16,16) to (64,64).
const u32 kQuad[5] = {0x28102030u, 0x00100010u, 0x00100040u, 0x00400010u, 0x00400040u};

class ws_tags_test : public ws_test {
 protected:
  void SetUp() override {
    ws_test::SetUp();
    wide(16, 9, 1);
  }
  // A packet at address: header word, then the command words.
  void put_packet(u32 address, const u32* words, u32 count) {
    poke32(address & 0x1FFFFC, 0x05000000u);
    for (u32 i = 0; i < count; i++) poke32((address & 0x1FFFFC) + 4 + 4 * i, words[i]);
  }
  // The GPU executing the packet's command.
  static void execute(u32 address, const u32* words, u32 count) {
    // Tagging calls take the header's address, while the GPU reports that of the command word;
    // without the 4 the two would not name the same packet.
    gpu.gp0_cmd_source_addr = address + 4;
    gpu.gp0_words_needed = count;
    for (u32 i = 0; i < count; i++) gpu.gp0_cmd_buf[i] = words[i];
  }
  static const ws_packet_anchor_entry* packet_entry(u32 address) {
    const u32 key = bus_word_offset(address);
    for (const ws_packet_anchor_entry& e : gpu_ws_packet_anchors)
      if (e.key == key) return &e;
    return nullptr;
  }
};

TEST_F(ws_tags_test, digest_values) {
  // Computed by hand from the definition (FNV-1a 64, low byte first, then
  // (h ^ count) * prime).
  EXPECT_EQ(ws_packet_digest(nullptr, 0), 0x44bd2bd473ccf799ull);
  EXPECT_EQ(ws_packet_digest(kQuad, 1), 0x60206bb1cc00973eull);
  EXPECT_EQ(ws_packet_digest(kQuad, 5), 0x648c45eda7445d6aull);
  const u32 a = 0x01020304u, b = 0x04030201u;
  EXPECT_NE(ws_packet_digest(&a, 1), ws_packet_digest(&b, 1));
}

TEST_F(ws_tags_test, hud_tag_answers_for_three_frames_not_four) {
  put_packet(kPacket, kQuad, 5);
  ASSERT_EQ(ws_tag_hud_packet(kPacket, -5), 0);
  EXPECT_EQ(ws_hud_tag_stats.calls, 1u);
  EXPECT_EQ(ws_hud_tag_stats.last_tag_frame, 5000u);
  execute(kPacket, kQuad, 5);
  // A tag made in frame 5000 holds at ages 0, 1 and 2 and lapses at 3; frame 4999, earlier than
  // the tag, must not match either.
  struct {
    u64 frame;
    u32 hit;
  } const cases[] = {{5000, 1}, {5001, 1}, {5002, 1}, {5003, 0}, {4999, 0}};
  for (const auto& c : cases) {
    host_frame_count = c.frame;
    i32 side = 0;
    EXPECT_EQ(gpu_packet_tag_lookup(&side), c.hit) << c.frame;
    if (c.hit) {
      EXPECT_EQ(side, -1) << "the sign of the side";
    }
  }
  // Changed command words stop matching.
  host_frame_count = 5001;
  // One pixel is added to the first corner's x, 16 to 17, while address and age stay valid, so
  // only the digest can refuse the match.
  u32 moved[5] = {kQuad[0], kQuad[1] + 1, kQuad[2], kQuad[3], kQuad[4]};
  execute(kPacket, moved, 5);
  EXPECT_EQ(gpu_packet_tag_lookup(nullptr), 0u);
}

TEST_F(ws_tags_test, rejected_hud_tags_are_counted) {
  put_packet(kPacket, kQuad, 5);
  // At 0xFFFFFFFC the command word's address would wrap to 0, nothing was written at kPacket +
  // 0x100, and 0x80300000 lies 3 MB in, past the 2 MB of RAM.
  struct {
    const char* what;
    u32 address;
  } const cases[] = {{"misaligned", kPacket + 2},
                     {"top of memory", 0xFFFFFFFCu},
                     {"no drawing command", kPacket + 0x100},
                     {"outside RAM", 0x80300000u}};
  u64 rejected = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(ws_tag_hud_packet(c.address, 1), -1) << c.what;
    EXPECT_EQ(ws_hud_tag_stats.rejected, ++rejected) << c.what;
  }
  // At 4:3 nothing is tagged.
  wide(4, 3, 1);
  EXPECT_EQ(ws_tag_hud_packet(kPacket, 1), -1);
  EXPECT_EQ(ws_hud_tag_stats.calls, rejected + 1);
  EXPECT_EQ(ws_hud_tag_stats.rejected, rejected + 1);
}

TEST_F(ws_tags_test, insertion_takes_free_then_last_stale_then_first) {
  // Keys 4096 words apart share the probe start.
  auto address = [](u32 k) { return 0x80020000u + k * 4096u * 4u; };
  // The step of 0x4000 bytes drops out of the masked index, so all six keys used here compete for
  // the same probe slots.
  const u32 start = (bus_word_offset(address(0)) >> 2) & (WS_PACKET_ANCHOR_SLOTS - 1);
  host_frame_count = 100;
  for (u32 k = 0; k < 4; k++) ws_set_packet_flag(address(k), 1);
  for (u32 k = 0; k < 4; k++) EXPECT_EQ(gpu_ws_packet_anchors[start + k].key, bus_word_offset(address(k)));
  // All four fresh: the fifth key takes the first probe slot.
  host_frame_count = 102;
  ws_set_packet_flag(address(4), 1);
  EXPECT_EQ(gpu_ws_packet_anchors[start].key, bus_word_offset(address(4)));
  // Slots 1 and 2 three frames old (frame 100 at 103): the last stale one.
  host_frame_count = 103;
  // Slot 0 was rewritten in frame 102, but the entries from frame 100 are now three frames old; of
  // those the last in probe order, start + 3, is replaced.
  ws_set_packet_flag(address(5), 1);
  EXPECT_EQ(gpu_ws_packet_anchors[start + 3].key, bus_word_offset(address(5)));
  // A key already present keeps its slot.
  ws_set_packet_flag(address(1), 0);
  // Slot 2 is stale as well and comes later, so staying in slot 1 shows that a matching key is
  // preferred to the stale-slot rule.
  EXPECT_EQ(gpu_ws_packet_anchors[start + 1].key, bus_word_offset(address(1)));
  EXPECT_EQ(gpu_ws_packet_anchors[start + 1].flag, 0);
}

TEST_F(ws_tags_test, anchor_and_flag_of_one_frame_stay_a_later_frame_clears) {
  ws_set_packet_anchor(kPacket, 7);
  ws_set_packet_flag(kPacket, 1);
  const ws_packet_anchor_entry* e = packet_entry(kPacket);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->side, 1);
  EXPECT_EQ(e->flag, 1);
  execute(kPacket, kQuad, 5);
  EXPECT_EQ(ws_current_packet_tag(), 1);
  host_frame_count = 5001;
  // The first write in a new frame starts the entry afresh: setting only the flag drops the side
  // left from frame 5000.
  ws_set_packet_flag(kPacket, 1);
  EXPECT_EQ(e->side, 0) << "the old anchor goes";
  EXPECT_EQ(e->flag, 1);
  ws_set_packet_anchor(kPacket, -3);
  EXPECT_EQ(e->side, -1);
  EXPECT_EQ(e->flag, 1) << "same frame: the flag stays";
  host_frame_count = 5004;
  EXPECT_EQ(ws_current_packet_tag(), 0) << "stale";
  ws_set_packet_anchor(0, 1);  // not in memory: nothing
}

TEST_F(ws_tags_test, squash_sprite_tag_with_digest_follows_the_words) {
  execute(kPacket, kQuad, 5);
  ws_sprite_tag_entry& e = gpu_ws_sprite_tags[(bus_word_offset(kPacket) >> 2) & (WS_SPRITE_TAG_SLOTS - 1)];
  e = {};
  e.key = bus_word_offset(kPacket);
  e.frame = 5000;
  e.checked = 1;
  e.words = 5;
  e.digest = ws_packet_digest(kQuad, 5);
  EXPECT_EQ(ws_primitive_sprite_tag(), 1);
  // Flips the low bit of the third corner's x, 16 to 17; the second flip restores it, so the later
  // 0 comes from the mode alone.
  gpu.gp0_cmd_buf[3] ^= 1;
  EXPECT_EQ(ws_primitive_sprite_tag(), 0) << "words changed";
  gpu.gp0_cmd_buf[3] ^= 1;
  wide(16, 9, 2);
  EXPECT_EQ(ws_primitive_sprite_tag(), 0) << "digests count only in squash mode";
  e.checked = 0;
  EXPECT_EQ(ws_primitive_sprite_tag(), 1);
  gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
  EXPECT_EQ(ws_primitive_sprite_tag(), 0) << "no current packet";
}

TEST_F(ws_tags_test, sprite_hook_tags_the_packet_in_a0) {
  ws_configure(16, 9, 0x80001000u, 0, 1);
  // Physical 0x1000 is what 0x80001000 names. Its low half, 0xFFFE, is the expected anchor of -2
  // when read as signed 16-bit, and the 0x1234 above it must be ignored.
  poke32(0x1000, 0x1234FFFEu);
  cpu_state ctx{};
  ctx.read32 = bus_read32;
  ctx.gpr[4] = kPacket;
  ws_sprite_tag_hook(&ctx);
  const ws_sprite_tag_entry& e = gpu_ws_sprite_tags[(bus_word_offset(kPacket) >> 2) & (WS_SPRITE_TAG_SLOTS - 1)];
  EXPECT_EQ(e.key, bus_word_offset(kPacket));
  EXPECT_EQ(e.anchor_x, -2);
  EXPECT_EQ(ws_suppress_state.last_sprite_tag_frame, 5000u);
  execute(kPacket, kQuad, 5);
  EXPECT_EQ(ws_primitive_sprite_tag(), 1);
}

TEST_F(ws_tags_test, backdrop_stretch_factor_range) {
  wide(16, 9, 2);
  put_packet(kPacket, kQuad, 5);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both ends of the range 1 to 64 are accepted. NaN needs its own case because it fails every
  // ordered comparison, so a check written as factor < 1 || factor > 64 would let it through.
  struct {
    float factor;
    int result;
  } const cases[] = {{0.5f, -1}, {65.0f, -1}, {nan, -1}, {INFINITY, -1}, {1.0f, 0}, {64.0f, 0}};
  for (const auto& c : cases) EXPECT_EQ(ws_tag_backdrop_stretch(kPacket, c.factor), c.result) << c.factor;
  const u32 line[3] = {0x40FFFFFFu, 0, 0x00100010u};
  put_packet(kPacket + 0x40, line, 3);
  EXPECT_EQ(ws_tag_backdrop_stretch(kPacket + 0x40, 2.0f), -1) << "not a quad";
  EXPECT_EQ(ws_tag_backdrop_quad(kPacket), 0);
  EXPECT_EQ(ws_tag_backdrop_quad(kPacket + 0x40), -1);
  wide(16, 9, 1);
  EXPECT_EQ(ws_tag_backdrop_quad(kPacket), -1) << "native-wide only";
}

TEST_F(ws_tags_test, hud_classification_steps) {
  const u32 textured[9] = {0x2C808080u, 0, 0, 0, 0, 0, 0, 0, 0};
  execute(kPacket, kQuad, 5);
  gpu_frame_has_shaded_poly = 0;
  EXPECT_EQ(ws_primitive_is_hud(), 0) << "nothing tagged";
  ws_set_phase_backdrop(1);
  EXPECT_EQ(ws_primitive_is_hud(), 1) << "before the first shaded polygon";
  gpu_frame_has_shaded_poly = 1;
  gpu_last_shaded_poly_frame = 5000;
  EXPECT_EQ(ws_primitive_is_hud(), 0) << "after it";
  gpu_last_shaded_poly_frame = 4999;
  EXPECT_EQ(ws_primitive_is_hud(), 1) << "a flag of an earlier frame does not count";
  ws_set_textured_edges(1, 100);
  // The backdrop phase is still on and gave 1 for the plain quad; the result 2 shows that the
  // textured-edge step decides for this packet.
  execute(kPacket, textured, 9);
  EXPECT_EQ(ws_primitive_is_hud(), 2);
  ws_set_packet_flag(kPacket, 1);
  EXPECT_EQ(ws_primitive_is_hud(), 0) << "a flagged packet is world";
  // The diagnostic mode decides alone.
  struct {
    i32 mode;
    const u32* words;
    int hud;
  } const modes[] = {{6, textured, 1}, {6, kQuad, 0}, {8, kQuad, 1}, {7, kQuad, 1}, {4, kQuad, 0}, {9, kQuad, 0}};
  u64 matched = 0;
  for (const auto& m : modes) {
    // The packet still carries the flag that made it world, yet modes 6, 7 and 8 can answer 1, so
    // the earlier steps are bypassed.
    ws_set_hud_debug_mode(m.mode, 0, 0, 0);
    execute(kPacket, m.words, m.words == textured ? 9 : 5);
    EXPECT_EQ(ws_primitive_is_hud(), m.hud) << m.mode;
    matched += m.hud;
  }
  ws_set_hud_debug_mode(1, kPacket, kPacket + 0x100, 0);
  EXPECT_EQ(ws_primitive_is_hud(), 1) << "inside the address range";
  ws_set_hud_debug_mode(1, kPacket + 0x100, kPacket, 0);
  EXPECT_EQ(ws_primitive_is_hud(), 0) << "lo must be below hi";
  EXPECT_EQ(ws_take_hud_debug_counts(), 0u);
  // Three matches in the table plus one from the address range give 4; taking the counts moves
  // that total to debug_last_matched and zeroes the running one.
  EXPECT_EQ(ws_tags.debug_last_matched, matched + 1);
  EXPECT_EQ(ws_tags.debug_matched, 0u);
  // The frame's packet range is tracked.
  EXPECT_EQ(ws_tags.range_frame, 5000u);
  EXPECT_EQ(ws_tags.range_lo, kPacket + 4);
}

TEST_F(ws_tags_test, switches_reach_the_gpu_readers) {
  EXPECT_EQ(ws_nw_hud_corners(), 0);
  ws_set_hud_corners(1);
  ws_set_backdrop(1);
  ws_set_hud_packet_range(0x80012345u, 0xA0023456u);
  EXPECT_EQ(ws_nw_hud_corners(), 1);
  EXPECT_EQ(ws_nw_backdrop(), 1);
  u32 lo = 0, hi = 0;
  ws_nw_left_hud_packet_range(&lo, &hi);
  // Segment bits are stripped from both bounds, so addresses given through different mirrors
  // compare in one physical space.
  EXPECT_EQ(lo, 0x00012345u);
  EXPECT_EQ(hi, 0x00023456u);
  EXPECT_EQ(ws_hud_mode_tag_rects(5), 1);
  EXPECT_EQ(ws_tag_rects(), 1);
  EXPECT_EQ(ws_native_wide_active(), 0) << "no background packet is tagged";
  ws_set_flat_backdrop(1);
  EXPECT_EQ(ws_flat_backdrop_on(), 1);
}

TEST_F(ws_tags_test, background_tag_accepts_opaque_polygons_only) {
  // The same quad with bit 25, the semi-transparency bit, set: 0x28 becomes 0x2A.
  const u32 semi[5] = {0x2A102030u, kQuad[1], kQuad[2], kQuad[3], kQuad[4]};
  const u32 fill[3] = {0x02000000u, 0, 0x00100010u};
  put_packet(kPacket, semi, 5);
  EXPECT_EQ(ws_tag_background_packet(kPacket), -1) << "semi-transparent";
  put_packet(kPacket, fill, 3);
  EXPECT_EQ(ws_tag_background_packet(kPacket), -1) << "not a drawing command";
  EXPECT_EQ(ws_tag_background_packet(kPacket + 2), -1) << "misaligned";
  EXPECT_EQ(ws_background_tag_stats.calls, 3u);
  EXPECT_EQ(ws_background_tag_stats.rejected, 3u);
  EXPECT_EQ(ws_tags.background_tagged, 0);
  put_packet(kPacket, kQuad, 5);
  EXPECT_EQ(ws_tag_background_packet(kPacket), 0);
  EXPECT_EQ(ws_background_tag_stats.last_tag_frame, 5000u);
  EXPECT_EQ(ws_native_wide_active(), 0) << "squash mode";
  wide(16, 9, 2);
  EXPECT_EQ(ws_native_wide_active(), 1) << "tagged, native-wide, wider than 4:3";
  wide(4, 3, 2);
  EXPECT_EQ(ws_native_wide_active(), 0) << "not wider than 4:3";
}

TEST_F(ws_tags_test, background_gate_answers_hud_while_the_tag_is_fresh) {
  wide(16, 9, 2);
  const u32 other = kPacket + 0x40;
  put_packet(kPacket, kQuad, 5);
  put_packet(other, kQuad, 5);
  ASSERT_EQ(ws_tag_background_packet(kPacket), 0);
  // A shaded polygon in the current frame makes an ungated packet world, so an answer of 1 can
  // come only from the background tag.
  gpu_frame_has_shaded_poly = 1;
  gpu_last_shaded_poly_frame = 5000;  // without the gate: world (0)
  execute(kPacket, kQuad, 5);
  struct {
    u64 frame;
    int hud;
  } const frames[] = {{5000, 1}, {5002, 1}, {5003, 0}};
  for (const auto& f : frames) {
    host_frame_count = f.frame;
    gpu_last_shaded_poly_frame = static_cast<u32>(f.frame);
    EXPECT_EQ(ws_primitive_is_hud(), f.hud) << f.frame;
  }
  EXPECT_EQ(ws_background_tag_stats.hits, 2u);
  EXPECT_EQ(ws_background_tag_stats.last_hit_frame, 5002u);
  // At frame 5003 the overall background mark has expired, so the packet's own entry is not
  // examined and nothing is counted as stale.
  EXPECT_EQ(ws_background_tag_stats.stale, 0u) << "an old background flag closes the gate";
  // A fresh flag from another packet: the first packet's own entry is stale.
  ASSERT_EQ(ws_tag_background_packet(other), 0);
  EXPECT_EQ(ws_primitive_is_hud(), 0);
  EXPECT_EQ(ws_background_tag_stats.stale, 1u);
  // Changed words are a mismatch.
  u32 moved[5] = {kQuad[0], kQuad[1] + 1, kQuad[2], kQuad[3], kQuad[4]};
  execute(other, moved, 5);
  EXPECT_EQ(ws_primitive_is_hud(), 0);
  EXPECT_EQ(ws_background_tag_stats.mismatches, 1u);
  execute(other, kQuad, 5);
  EXPECT_EQ(ws_primitive_is_hud(), 1);
  // The gate is closed while suspended and in squash mode.
  ws_set_force_2d_callback([] { return 1; });
  EXPECT_EQ(ws_primitive_is_hud(), 0) << "suspended";
  ws_set_force_2d_callback(nullptr);
  wide(16, 9, 1);
  EXPECT_EQ(ws_primitive_is_hud(), 0) << "squash mode";
  // Neither closed-gate check adds a hit: two from the frame loop and one from the restored words
  // make 3.
  EXPECT_EQ(ws_background_tag_stats.hits, 3u);
}

}  // namespace
