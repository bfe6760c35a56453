// The widescreen engine's state gathered for the debug commands and the
// frame body: one snapshot record, the native-wide side figures, the tag
// statistics, and the UI-group report body (JSON members, well-formed even
// when cut short by a small buffer). The backdrop ring's body is
// widescreen/ws_backdrop.h. Emulation thread only.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "widescreen/ws_tags.h"

// Field order as reported; the "gpu_state" keys in brackets.
struct ws_status {
  i32 configured;         // ["configured"] squash ratio not 1:1
  i32 active;             // ["active"] configured and not suspended
  i32 game_mode;          // ["game_mode"]
  i32 suspended;          // ["present_native_43"]
  i32 cull_margin;        // ["x_margin"]
  i32 activation_margin;  // ["activation_margin"]
  i32 squash[2];          // ["squash"] den', num'
  i32 mode;               // ["mode"]
  i32 nw_extra;           // ["nw_extra"]
  i32 view_anchor;        // ["view_anchor"] doubling window in use
  i32 sides[5];           // ["view_left", "view_right", "view_shift", "view_padding"]
  u32 layer_generations;  // ["bg2d_generations"]
  u64 frame;              // ["cur_frame"]
  u32 last_tag_frame;     // ["last_tag_frame"]
  u32 last_3d_frame;      // ["last_3d_frame"] last shaded polygon
  u32 gte_verts;          // ["gte_verts"]
  u32 last_world3d_frame; // ["last_world3d_frame"]
  u32 ovh_prims;          // ["ovh_prims"]
  u32 last_ovh_frame;     // ["last_ovh_frame"]
  struct {
    i32 configured, in_place, dense;
    u32 ot_rank;  // the OT rank of the UI groups; 65535 when none
    u64 candidates, transforms;
  } auto_ui;              // ["auto_ui"]
  struct {
    u64 calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject,
        queue_reject;
    u32 queue_highwater[3];
  } aspect_cone;          // ["aspect_cone"], the counters under their own names
  struct {
    u64 calls, identity_43;
    u32 max_vanilla, max_widened;
  } terrain_angle;        // ["terrain_angle"]
  struct {
    i32 veto;
    u32 eval_frame, rects;
    i32 full, short_;
    i32 x[2];             // ["x"] the leftmost and rightmost x of the last summary
    i32 reveal;
    u32 canon_pct, left_pct, right_pct;
    u32 last_short;
    u64 evaluations, short_frames;
  } backdrop;             // ["backdrop"]
};

void ws_status_snapshot(ws_status* out);
// {left, right, shift, padding 0, padding 1}: the native-wide margin on
// both sides in mode 2 while not suspended, else zeros.
void ws_native_wide_sides(i32 sides[5]);
// Copies the HUD and background tag statistics to the non-null outputs.
void ws_set_tag_stats_targets(ws_tag_stats_record* hud_out, ws_tag_stats_record* background_out);
// The snapshot as the JSON members of the "gpu_state" reply's "ws" object
// (the caller writes the braces), under the keys noted in ws_status: the
// squash ratio as [den', num'], "view_padding" as a pair, "auto_ui",
// "aspect_cone", "terrain_angle" and "backdrop" as objects. A small buffer
// keeps the leading members that fit whole; returns the characters written.
int ws_status_json(const ws_status* s, char* buf, size_t len);
// The two tag-statistics records as the members "hud" and "background" of
// the "ws_tag_stats" reply, each with "tag_calls", "tag_rejected", "hit",
// "stale", "guard_mismatch", "last_tag_frame" and "last_hit_frame".
int ws_tag_stats_json(char* buf, size_t len);
// The GPU's automatic UI-group state as JSON members; returns the
// characters written (an empty string when even the bare members do not fit).
int ws_ui_groups_json(char* buf, size_t len);
