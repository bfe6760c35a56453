// The status snapshot, side figures, tag statistics and the UI-group body.
#include "widescreen/ws_status.h"

#include "diag/recorders.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cone.h"
#include "widescreen/ws_gpu_services.h"
#include "widescreen/ws_json.h"
#include "widescreen/ws_local_viewport.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_sites.h"
#include "widescreen/ws_suppress.h"
#include "widescreen/ws_tuning.h"
#include "gpu/gpu_dispatch.h"
#include "gpu/gpu_ui_groups.h"

// Collects the widescreen engine's scattered state into one record and prints reports as JSON
// members without the outer braces. ws_status_snapshot reads the globals of the margin,
// suspension, cone and GPU code and fills its sides through ws_native_wide_sides; ws_status_json
// then formats that record alone, so its figures belong to one moment. ws_tag_stats_json and
// ws_ui_groups_json skip the record and read the live statistics directly. The JSON goes out piece
// by piece through ws_json_put, whose second argument is the room to keep free for text that must
// still follow.
void ws_native_wide_sides(i32 sides[5]) {
  const i32 m = ws_mode() == 2 && !ws_suppressed() ? ws_native_wide_margin() : 0;
  sides[0] = sides[1] = m;
  sides[2] = sides[3] = sides[4] = 0;
}

void ws_status_snapshot(ws_status* out) {
  // The record is built in a local and copied out at the end, so a null output costs nothing and
  // the caller's record is replaced as a whole.
  if (!out) return;
  ws_status s{};
  i32 n = 1, d = 1;
  ws_squash_ratio(&n, &d);
  // Frame stamps are 32 bits wide, so the age test for the backdrop uses the truncated counter,
  // while s.frame below reports all 64 bits.
  const u32 frame = static_cast<u32>(host_frame_count);
  s.configured = n != d ? 1 : 0;
  s.suspended = ws_suppressed();
  s.active = s.configured && !s.suspended ? 1 : 0;
  s.game_mode = ws_game_state_ok();
  s.cull_margin = ws_cull_margin();
  // The activation guard ([widescreen.cull] activation_guard_pixels) is what
  // the bias sites add; the plain guard is already inside the cull margin.
  s.activation_margin = s.cull_margin > 0 ? s.cull_margin + static_cast<i32>(ws_config.bias_extra_pixels) : 0;
  // Stored denominator first, the reverse of the order ws_squash_ratio fills: n = 3, d = 4 is
  // reported as [4,3].
  s.squash[0] = d;
  s.squash[1] = n;
  s.mode = ws_mode();
  s.nw_extra = ws_native_wide_extra_width();
  s.view_anchor = 0;  // the doubling window has no setter
  ws_native_wide_sides(s.sides);
  s.frame = host_frame_count;
  s.layer_generations = 0;
  const ws_suppress_record& r = ws_suppress_state;
  s.last_tag_frame = r.last_sprite_tag_frame;
  // This stamp comes from the GPU's shaded polygons, not from the field of the same name in
  // ws_suppress_state, which follows the vertex count. The two can name different frames.
  s.last_3d_frame = gpu_last_shaded_poly_frame;
  // The finished count of the earlier frame is reported because rtp_count is still growing while
  // the current frame runs.
  s.gte_verts = r.rtp_prev_count;
  s.last_world3d_frame = r.consecutive_3d_frame;
  s.ovh_prims = gpu_offscreen_stats.count;
  s.last_ovh_frame = gpu_offscreen_stats.consecutive_frame;
  // These braces fill the anonymous structs by position, here and for the cone and angle counters
  // below. Neighbouring fields share a type, so reordering them in ws_status.h would still compile
  // and report figures under the wrong keys.
  s.auto_ui = {ws_auto_ui_squash(), ws_auto_ui_anchor_in_place(), ui_dense ? 1 : 0,
               static_cast<u32>(ui_ot_rank), ui_item_count,
               ui_stats.transforms};
  const ws_cone_counters& c = ws_cone.all;
  s.aspect_cone = {c.calls, c.inactive, c.vanilla_keeps, c.visible_keeps, c.guard_keeps,
                   c.hysteresis_keeps, c.outside_rejects, c.queue_rejects,
                   {ws_cone.queue_max[0], ws_cone.queue_max[1], ws_cone.queue_max[2]}};
  s.terrain_angle = {ws_angle_stats.uses, ws_angle_stats.skipped,
                     static_cast<u32>(ws_angle_stats.max_in), static_cast<u32>(ws_angle_stats.max_out)};
  const gpu_coverage_record& cov = gpu_coverage;
  // The veto needs a confirmed reveal, a confirmation that belongs to the latest reveal, and an
  // age below the hysteresis length. The subtraction is unsigned, so a stamp ahead of the current
  // frame gives a huge age and no veto. evidence_candidate in ws_suppress.cpp tests the same
  // record against another limit, so veto and suspension need not end on the same frame.
  s.backdrop.veto = cov.confirmed && cov.confirmed_frame == cov.last_reveal_frame &&
                            frame - cov.last_reveal_frame < k_ws_hysteresis_frames
                        ? 1
                        : 0;
  s.backdrop.eval_frame = cov.summary_frame;
  s.backdrop.rects = cov.summary_rects;
  s.backdrop.full = cov.centre_covered;
  s.backdrop.short_ = cov.seen;
  s.backdrop.x[0] = cov.summary_min_x;
  s.backdrop.x[1] = cov.summary_max_x;
  s.backdrop.reveal = cov.reveal;
  s.backdrop.canon_pct = static_cast<u32>(cov.percent);
  s.backdrop.left_pct = static_cast<u32>(cov.left_percent);
  s.backdrop.right_pct = static_cast<u32>(cov.right_percent);
  s.backdrop.last_short = cov.last_reveal_frame;
  s.backdrop.evaluations = cov.summaries;
  s.backdrop.short_frames = cov.reveals;
  *out = s;
}

// Despite the name nothing is registered: each non-null output gets a copy of the figures as they
// are now and does not follow later changes.
void ws_set_tag_stats_targets(ws_tag_stats_record* hud_out, ws_tag_stats_record* background_out) {
  if (hud_out) *hud_out = ws_hud_tag_stats;
  if (background_out) *background_out = ws_background_tag_stats;
}

int ws_status_json(const ws_status* s, char* buf, size_t len) {
  ws_json_writer w = ws_json_begin(buf, len);
  // A null snapshot returns 0, but only after the writer has been started on the buffer.
  if (!s) return 0;
  const auto& u = s->auto_ui;
  const auto& c = s->aspect_cone;
  const auto& t = s->terrain_angle;
  const auto& b = s->backdrop;
  // Each member is one piece with the comma before it, so the members that
  // fit always form a complete list.
  ws_json_put(&w, 0,
              "\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
              "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d",
              s->configured, s->active, s->game_mode, s->suspended, s->cull_margin, s->activation_margin,
              s->squash[0], s->squash[1], s->mode, s->nw_extra, s->view_anchor);
  ws_json_put(&w, 0, ",\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d]",
              s->sides[0], s->sides[1], s->sides[2], s->sides[3], s->sides[4]);
  // The casts match %llu, since u64 need not be unsigned long long on every platform.
  ws_json_put(&w, 0,
              ",\"bg2d_generations\":%u,\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,"
              "\"gte_verts\":%u,\"last_world3d_frame\":%u,\"ovh_prims\":%u,\"last_ovh_frame\":%u",
              s->layer_generations, static_cast<unsigned long long>(s->frame), s->last_tag_frame,
              s->last_3d_frame, s->gte_verts, s->last_world3d_frame, s->ovh_prims, s->last_ovh_frame);
  ws_json_put(&w, 0,
              ",\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,"
              "\"candidates\":%llu,\"transforms\":%llu}",
              u.configured, u.in_place, u.dense, u.ot_rank, static_cast<unsigned long long>(u.candidates),
              static_cast<unsigned long long>(u.transforms));
  ws_json_put(&w, 0,
              ",\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
              "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
              "\"outside_reject\":%llu,\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]}",
              static_cast<unsigned long long>(c.calls), static_cast<unsigned long long>(c.identity_43),
              static_cast<unsigned long long>(c.vanilla_keep), static_cast<unsigned long long>(c.visible_keep),
              static_cast<unsigned long long>(c.guard_keep), static_cast<unsigned long long>(c.hysteresis_keep),
              static_cast<unsigned long long>(c.outside_reject), static_cast<unsigned long long>(c.queue_reject),
              c.queue_highwater[0], c.queue_highwater[1], c.queue_highwater[2]);
  ws_json_put(&w, 0,
              ",\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,\"max_widened\":%u}",
              static_cast<unsigned long long>(t.calls), static_cast<unsigned long long>(t.identity_43),
              t.max_vanilla, t.max_widened);
  ws_json_put(&w, 0,
              ",\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,"
              "\"x\":[%d,%d],\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,"
              "\"last_short\":%u,\"evaluations\":%llu,\"short_frames\":%llu}",
              b.veto, b.eval_frame, b.rects, b.full, b.short_, b.x[0], b.x[1], b.reveal, b.canon_pct, b.left_pct,
              b.right_pct, b.last_short, static_cast<unsigned long long>(b.evaluations),
              static_cast<unsigned long long>(b.short_frames));
  return static_cast<int>(w.len);
}

int ws_tag_stats_json(char* buf, size_t len) {
  ws_json_writer w = ws_json_begin(buf, len);
  // The member r is a reference, so the figures are read from the live records without a copy.
  const struct {
    const char* name;
    const ws_tag_stats_record& r;
  } records[] = {{"hud", ws_hud_tag_stats}, {"background", ws_background_tag_stats}};
  // The comma is left out for the first element, found by comparing addresses. That works only
  // while e is bound by reference; a copy would never match.
  for (const auto& e : records)
    ws_json_put(&w, 0,
                "%s\"%s\":{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,"
                "\"guard_mismatch\":%llu,\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                &e == records ? "" : ",", e.name, static_cast<unsigned long long>(e.r.calls),
                static_cast<unsigned long long>(e.r.rejected), static_cast<unsigned long long>(e.r.hits),
                static_cast<unsigned long long>(e.r.stale), static_cast<unsigned long long>(e.r.mismatches),
                e.r.last_tag_frame, e.r.last_hit_frame);
  return static_cast<int>(w.len);
}

int ws_ui_groups_json(char* buf, size_t len) {
  ws_json_writer w = ws_json_begin(buf, len);
  i32 n = 1, d = 1;
  ws_squash_ratio(&n, &d);
  const ui_group_stats& st = ui_stats;
  // What closes the body after the members: both arrays, empty.
  const char k_tail[] = "\"rank_dropped\":[],\"items\":[]";
  // The fixed members must fit together with the 28 characters of k_tail, or the body could not be
  // closed. The second piece is not tried once the first has failed. A rank of 0xFFFF is printed
  // as -1 here, while ws_status_json prints it as 65535.
  if (!ws_json_put(&w, sizeof k_tail - 1,
                   "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,"
                   "\"join_gap\":%d,\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,"
                   "\"too_big\":%u,\"cap\":%u,\"rank\":%u,\"stale\":%u},",
                   n != d && !ws_suppressed() ? 1 : 0, ws_auto_ui_squash(), ui_dense ? 1 : 0,
                   ui_ot_rank == 0xFFFF ? -1 : static_cast<int>(ui_ot_rank), ws_local_viewport_x(),
                   ws_display_width(), UI_JOIN_GAP, st.opcode, st.not_axis, st.degenerate, st.too_big,
                   st.cap, st.rank, st.stale) ||
      !ws_json_put(&w, sizeof k_tail - 1,
                   "\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
                   "\"enclosed_parts\":%u,\"n\":%u,",
                   st.stale_why[0], st.stale_why[1], st.stale_why[2], st.stale_why[3], st.stale_why[4],
                   st.stale_addr, st.backing_panels, st.enclosed_parts, ui_item_count)) {
    // Half of the fixed members would not be a usable body, so the buffer is emptied; the test
    // avoids writing to a null or zero-length one.
    if (buf && len) buf[0] = 0;
    return 0;
  }
  const char k_items_tail[] = "],\"items\":[]";
  // This opening takes 16 characters and k_items_tail 12, together the 28 kept free above, so it
  // fits even when nothing else does.
  ws_json_put(&w, sizeof k_items_tail - 1, "\"rank_dropped\":[");
  const u32 dropped = st.rank_dropped_count < 8 ? st.rank_dropped_count : 8;
  // The room test ends the loop early when space runs low; the put still checks the real length
  // and keeps the closing text free.
  for (u32 i = 0; i < dropped && ws_json_room(&w) > 120; i++) {
    const ui_rank_dropped_record& e = st.rank_dropped[i];
    if (!ws_json_put(&w, sizeof k_items_tail - 1,
                     "%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "",
                     e.op, e.rank, e.x, e.w, e.y, e.h))
      break;
  }
  // An entry that did not fit leaves the writer marked full, which would also block the closing
  // text. Clearing the mark is fine because the reserved 12 characters are still there: 11 for the
  // next piece and 1 for the last bracket.
  w.full = false;
  ws_json_put(&w, 1, "],\"items\":[");
  const u32 items = ui_item_count < UI_ITEMS_MAX ? ui_item_count : UI_ITEMS_MAX;
  for (u32 i = 0; i < items && ws_json_room(&w) > 220; i++) {
    const ui_item& it = ui_items[i];
    const i32 mid = it.y + it.h / 2;
    // Bands are 24 lines high, chosen by the item's middle line, and wrap after 32: y = 100, h =
    // 16 gives 108 / 24 = 4, and a middle line of 768 comes back to 0. Negative middles go to band
    // 0.
    const u32 band = mid < 0 ? 0 : static_cast<u32>(mid / 24) & 31;
    // The family is 1 for opcodes below 0x60 and 2 from there on, where the GP0 rectangles begin:
    // 0x2C gives 1, 0x64 gives 2.
    if (!ws_json_put(&w, 1,
                     "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,"
                     "\"y\":%d,\"h\":%d,\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
                     i ? "," : "", i, it.op, it.key, static_cast<u32>(it.root), it.x, it.w, it.y, it.h,
                     band, it.op < 0x60 ? 1u : 2u, it.anchor, it.src))
      break;
  }
  w.full = false;
  ws_json_put(&w, 0, "]");
  return static_cast<int>(w.len);
}
