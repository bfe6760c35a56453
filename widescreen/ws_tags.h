// The widescreen engine's packet tags and HUD classification. Hooks in the
// game's sprite builders, mod plugins and the game configuration mark
// display-list packets (keyed by the word offset of their guest address) as
// HUD sprites, backdrop quads or flagged packets for the frame they were
// built in; while the GPU executes a command taken from a packet, the
// renderers ask ws_primitive_is_hud whether it is world (widened), HUD
// (kept in place) or a textured edge.
//
// A tag answers in its own frame and the two after it. All tables are fixed
// open-addressed arrays probed at most 8 slots from (key >> 2) & (size - 1).
// Emulation thread only.
#pragma once

#include "core/types.h"

struct cpu_state;

// FNV-1a digest of no command words.
inline constexpr u64 k_ws_empty_digest = 0x44bd2bd473ccf799ull;

// FNV-1a 64 over the command words' bytes (low byte first), finished as
// (h ^ count) * prime.
u64 ws_packet_digest(const u32* words, u32 count);
// (frame - stamp), unsigned, is at most 2.
int ws_tag_fresh(u32 stamp, u32 frame);

// The tables live with the GPU, which resets them and carries them in its
// checkpoints: the HUD and backdrop-quad tags (gpu/gpu_tags.h), the packet
// anchors and flags, sprite tags and backdrop stretches (gpu/gpu_prim_ws.h).
// The engine's own state:
struct ws_tags_record {
  i32 tag_rects;
  i32 backdrop_amount;  // 0 off, -2 automatic
  // HUD diagnostic mode and its parameters.
  i32 debug_mode;
  u32 debug_lo, debug_hi;
  u32 debug_value;
  u64 debug_matched, debug_matched_tagged;
  u64 debug_last_matched, debug_last_matched_tagged;
  // Lowest and highest packet address seen in the tracked frame.
  u32 range_frame, range_lo, range_hi;
  // A background packet was tagged, and in which frame.
  i32 background_tagged;
  u32 background_frame;
};
extern ws_tags_record ws_tags;

// Tag statistics (HUD tagging; background tagging and its lookups).
struct ws_tag_stats_record {
  u64 calls, rejected, hits, stale, mismatches;
  u32 last_tag_frame, last_hit_frame;
};
extern ws_tag_stats_record ws_hud_tag_stats, ws_background_tag_stats;

// ---- tagging ----
// Native code's sprite hook: tags the packet in a0 with the sprite anchor
// word's low halfword (mode not 0 and a sprite anchor configured).
void ws_sprite_tag_hook(cpu_state* ctx);
// 0 tagged; -1 rejected (counted).
int ws_tag_hud_packet(u32 packet_address, i32 side);
int ws_tag_backdrop_quad(u32 packet_address);
int ws_tag_backdrop_stretch(u32 packet_address, float factor);
void ws_set_packet_anchor(u32 packet_address, i32 side);
void ws_set_packet_flag(u32 packet_address, int flag);
// Marks the packet as the frame's background (an opaque polygon, first
// byte & 0xE2 == 0x20) for the background gate of the HUD classification
// and for ws_native_wide_active: 0 tagged; -1 rejected (counted). Nothing in
// the program tags backgrounds yet; the operation serves mods and tests.
int ws_tag_background_packet(u32 packet_address);
// The background tag was made in this frame or one of the two before it.
int ws_background_tag_fresh();
// The GP0 drawing command at address: 1 and its words (up to 16) and count.
int ws_read_gp0_command(u32 address, u32* words, u32* count);

// ---- queries for the GPU and the renderers ----
// 0 world, 1 HUD, 2 textured edge, for the command being executed.
int ws_primitive_is_hud();
int ws_current_packet_tag();
int ws_primitive_sprite_tag();
int ws_native_wide_active();
int ws_flat_backdrop_on();

// ---- switches ----
int ws_hud_mode_tag_rects(int on);
void ws_set_backdrop_auto(int on);
// The HUD diagnostic mode (0 off) with its address range and value.
void ws_set_hud_debug_mode(i32 mode, u32 lo, u32 hi, u32 value);
// Stores the diagnostic counters as their last values, clears them and
// returns the tagged count.
u64 ws_take_hud_debug_counts();

// Everything back to process start (tests, GPU reset).
void ws_tags_reset();
