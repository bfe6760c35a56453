// Automatic UI groups: the display-list scan, item selection, the
// union-find layout and the checks of the list walker and the draw-time
// lookup.
#include "gpu/gpu_ui_groups.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/mod_arena.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_tags.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_internal.h"

// Finds the user-interface parts of a guest display list before it is drawn and gives each an
// anchor point shared with its neighbours. The scan walks the linked list, records every node with
// a digest and turns polygons and rectangles into boxes; selection keeps those of the topmost slot
// and what lies behind them, and the layout joins them into groups. While the list is then
// processed, the node checks and the draw-time lookup compare it with the recorded state, and one
// mismatch throws all groups away. The item and packet arrays are shared by all these steps and
// belong to the latest scan or restore.
u32 ui_list_generation = 0;
u32 ui_item_count = 0;
u32 ui_packet_count = 0;
// 0xFFFF means that no slot was chosen.
u16 ui_ot_rank = 0xFFFF;
u8 ui_dense = 0;
ui_item ui_items[UI_ITEMS_MAX];
ui_packet_record ui_packets[UI_PACKETS_MAX];
ui_group_stats ui_stats;

namespace {

// Indices into ui_packets in address order. They hold only while both the generation and the count
// below match the current list.
u16 s_sorted[UI_PACKETS_MAX];
u32 s_sorted_generation = 0xFFFFFFFFu, s_sorted_count = 0xFFFFFFFFu;
u8 s_mark[UI_ITEMS_MAX];
// Vertical extent of each group, stored at the index of its root item.
i32 s_group_top[UI_ITEMS_MAX], s_group_bottom[UI_ITEMS_MAX];

// Hashes the n words after the node's header. n must not exceed 255, the largest count the
// header's top byte can hold, or the buffer overflows.
u64 digest_of_ram(u32 node, u32 n) {
  u32 words[255];
  for (u32 i = 0; i < n; i++) words[i] = bus_read32(node + 4 + 4 * i);
  return gpu_packet_digest(words, n);
}

// Distance between two spans, 0 when they touch or overlap: 0..10 and 14..20 give 4.
i32 span_gap(i32 a0, i32 a1, i32 b0, i32 b1) {
  if (a1 < b0) return b0 - a1;
  if (b1 < a0) return a0 - b1;
  return 0;
}
// Spans that merely touch do not overlap: 0..10 and 10..20 give false.
bool strict_overlap(i32 a0, i32 a1, i32 b0, i32 b1) { return a0 < b1 && b0 < a1; }

// Finds the group's root, then points every index on the way straight at it, which keeps later
// searches short.
i32 find(std::vector<i32>& parent, i32 i) {
  i32 r = i;
  while (parent[r] != r) r = parent[r];
  while (parent[i] != r) {
    const i32 next = parent[i];
    parent[i] = r;
    i = next;
  }
  return r;
}

// Picks the left edge, middle or right edge by the third in which the group's centre lies; s is
// six times that centre, which avoids fractions. With width 320 the limits are 640 and 1280: a
// group 10..50 gives 180 and anchors at 0, 140..180 gives 960 and anchors at 160, 280..310 gives
// 1770 and anchors at 320.
i32 edges_anchor(i32 g0, i32 g1, i32 width) {
  const i64 s = 3ll * (g0 + g1);
  if (s < 2ll * width) return 0;
  if (s <= 4ll * width) return width / 2;
  return width;
}

// Appearance key of a command (family 1 polygons, 2 rectangles).
u32 appearance_key(const u32* w, u32 nwords, bool rect, i32 y, i32 h) {
  const u32 cmd = w[0];
  const bool textured_poly = !rect && (cmd & 0xE4000000u) == 0x24000000u;
  u32 key = 0;
  // For textured commands the high half of word 2 is the palette (CLUT). For an untextured
  // rectangle of variable size the same bits are its height.
  if (rect || textured_poly) key = (nwords > 2 ? (w[2] >> 16) : 0) * 0x9E3779B1u;
  if (textured_poly) {
    // The texture page comes with the second vertex, one word later when the polygon is shaded,
    // because a colour word precedes that vertex. The shift and mask keep the low nine page bits.
    const u32 page_word = (cmd & (1u << 28)) ? w[5] : w[4];
    key ^= (page_word >> 5) & 0xFF800;
  }
  const i32 c = y + (i32)(i16)h / 2;
  if (c >= 0) key ^= (u32)((c / 3) & 0xF8);
  key ^= rect ? 2u : 1u;
  return key ? key : 1u;
}

// x0 and W are the left edge and width of the viewport, or of the whole display. H may be 0, so
// its users below have a fallback for 240 lines.
struct scan_env {
  i32 x0, W, H, width;
};

// Rank selection, layout, vertical anchors and split-screen centring.
void select_and_layout(const scan_env& env, u16 top_slot) {
  const u32 n = ui_item_count;
  // Backing slot: highest slot below the top among axis-aligned items.
  i32 backing = -1;
  for (u32 i = 0; i < n; i++)
    if (!ui_items[i].not_axis && ui_items[i].rank < top_slot) backing = std::max<i32>(backing, ui_items[i].rank);
  std::memset(s_mark, 0, n);
  // Selection starts from the axis-aligned items of the top slot; the steps below only add marks.
  for (u32 i = 0; i < n; i++)
    if (ui_items[i].rank == top_slot && !ui_items[i].not_axis) s_mark[i] = 1;
  const i32 W4 = env.W / 4, H4 = env.H ? env.H / 4 : 60;
  auto encloses = [](const ui_item& a, const ui_item& b) {
    return a.x <= b.x && a.x + a.w >= b.x + b.w && a.y <= b.y && a.y + a.h >= b.y + b.h;
  };
  if (backing >= 0) {
    // Repeats until a pass adds nothing, since an item just marked can bring in another one behind
    // it. Marks are never removed, so the loop ends.
    for (bool marked = true; marked;) {
      marked = false;
      for (u32 i = 0; i < n; i++) {
        ui_item& it = ui_items[i];
        if (s_mark[i] || it.rank != backing || it.not_axis) continue;
        // An untextured quad, flat or shaded, or an untextured rectangle of variable size.
        const bool panel = (it.op & 0xEC) == 0x28 || (it.op & 0xFC) == 0x60;
        const bool large = it.w > W4 || it.h > H4;
        bool take = false;
        for (u32 j = 0; j < n && !take; j++) {
          if (!s_mark[j]) continue;
          const ui_item& m = ui_items[j];
          // A panel of any size is taken when it encloses a marked item. Otherwise the item must
          // not be large, must overlap a marked one horizontally and lie less than 5 lines from
          // it.
          if (panel && encloses(it, m)) take = true;
          else if (!large && strict_overlap(it.x, it.x + it.w, m.x, m.x + m.w) &&
                   span_gap(it.y, it.y + it.h, m.y, m.y + m.h) < 5)
            take = true;
        }
        if (take) {
          s_mark[i] = 1;
          ui_stats.backing_panels++;
          marked = true;
        }
      }
    }
  }
  // Enclosed parts: a non-axis item of the top slot covered by the union of
  // the axis-aligned marked items that overlap it.
  for (u32 i = 0; i < n; i++) {
    ui_item& it = ui_items[i];
    // Empty boxes are left out here because they have no grid cells, and the test below would call
    // them covered.
    if (it.rank != top_slot || !it.not_axis || it.w <= 0 || it.h <= 0) continue;
    std::vector<u32> over;
    for (u32 j = 0; j < n; j++) {
      const ui_item& m = ui_items[j];
      // Parts marked by this loop are not axis-aligned, so they never serve as cover for others.
      if (j == i || !s_mark[j] || m.not_axis) continue;
      if (strict_overlap(it.x, it.x + it.w, m.x, m.x + m.w) &&
          strict_overlap(it.y, it.y + it.h, m.y, m.y + m.h))
        over.push_back(j);
    }
    if (over.empty()) continue;
    // Union coverage on the grid of the boxes' edges.
    std::vector<i32> xs{it.x, it.x + it.w}, ys{it.y, it.y + it.h};
    for (u32 j : over) {
      const ui_item& m = ui_items[j];
      // Edges strictly inside the item become cuts, so no box covers just part of a grid cell.
      for (i32 v : {m.x, m.x + m.w}) if (v > it.x && v < it.x + it.w) xs.push_back(v);
      for (i32 v : {m.y, m.y + m.h}) if (v > it.y && v < it.y + it.h) ys.push_back(v);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    bool covered = true;
    // Each cell must lie within a single box, but different cells may use different boxes. An item
    // 0..20 wide under boxes 0..12 and 10..20 is cut at 10 and 12 and passes; with boxes 0..12 and
    // 14..20 the cell 12..14 fails.
    for (size_t a = 0; a + 1 < xs.size() && covered; a++) {
      if (xs[a] == xs[a + 1]) continue;
      for (size_t b = 0; b + 1 < ys.size() && covered; b++) {
        if (ys[b] == ys[b + 1]) continue;
        bool cell = false;
        for (u32 j : over) {
          const ui_item& m = ui_items[j];
          if (m.x <= xs[a] && m.x + m.w >= xs[a + 1] && m.y <= ys[b] && m.y + m.h >= ys[b + 1]) {
            cell = true;
            break;
          }
        }
        covered = cell;
      }
    }
    if (covered) {
      s_mark[i] = 1;
      ui_stats.enclosed_parts++;
    }
  }
  // Compaction.
  u32 kept = 0;
  // Moves the kept items down in place, in list order. The layout relies on that order, as it
  // joins direct neighbours more readily.
  for (u32 i = 0; i < n; i++) {
    if (s_mark[i]) {
      ui_items[kept++] = ui_items[i];
      continue;
    }
    ui_stats.rank++;
    if (ui_stats.rank_dropped_count < 8) {
      const ui_item& it = ui_items[i];
      ui_stats.rank_dropped[ui_stats.rank_dropped_count++] = {it.x, it.y, it.w, it.h, it.rank, it.op};
    }
  }
  ui_item_count = kept;
  // Dense.
  ui_dense = 0;
  if (kept >= 32 && !gpu_geometry.ws_gte_game_mode()) {
    ui_dense = 1;
    gpu_half_ages ages = gpu_half_screen_ages;
    const bool split = gpu_geometry.ws_local_viewport_enabled() && gpu_geometry.ws_local_viewport_native_wide() &&
                       ages.left <= 8 && ages.right <= 8;
    if (split) {
      u32 addr = 0;
      const u32* values = nullptr;
      int count = 0;
      // In split-screen, dense mode is given up when there is no state to consult, or when the
      // guest word at addr equals one of the listed values.
      if (!gpu_geometry.ws_local_viewport_state_config(&addr, &values, &count)) {
        ui_dense = 0;
      } else {
        const u32 word = bus_read32(addr);
        for (int k = 0; k < count; k++)
          if (values[k] == word) ui_dense = 0;
      }
    }
  }
  if (kept == 0) return;
  std::vector<ui_layout_record> recs(kept);
  for (u32 i = 0; i < kept; i++) {
    const ui_item& it = ui_items[i];
    recs[i] = {it.key, it.x, it.w, it.y, it.h, it.anchor, it.root};
  }
  gpu_ui_groups_layout(recs.data(), (int)kept, env.W, ui_dense, gpu_geometry.ws_auto_ui_anchor_in_place());
  for (u32 i = 0; i < kept; i++) {
    // The layout counts from the viewport's left edge, so x0 is added to the anchor here. The
    // item's x stays relative to the viewport.
    ui_items[i].anchor = recs[i].anchor + env.x0;
    ui_items[i].root = recs[i].root;
  }
  // Vertical anchors by group.
  for (u32 i = 0; i < kept; i++) {
    s_group_top[i] = 0x7FFFFFFF;
    s_group_bottom[i] = (i32)0x80000000;
  }
  for (u32 i = 0; i < kept; i++) {
    const i32 r = ui_items[i].root;
    if (r < 0 || (u32)r >= kept) continue;
    s_group_top[r] = std::min(s_group_top[r], ui_items[i].y);
    s_group_bottom[r] = std::max(s_group_bottom[r], ui_items[i].y + ui_items[i].h);
  }
  const i32 half_h = env.H ? env.H / 2 : 120;
  for (u32 i = 0; i < kept; i++) {
    // An item whose root is out of range is treated as its own group, which keeps the array access
    // within bounds.
    const i32 r = (ui_items[i].root >= 0 && (u32)ui_items[i].root < kept) ? ui_items[i].root : (i32)i;
    const i32 top = s_group_top[r], bottom = s_group_bottom[r];
    // Groups in the upper half hold on to their top edge, the others to their bottom edge. With H
    // 240 a group at 10..30 gets 10, one at 200..230 gets 230.
    ui_items[i].anchor_y = (top + bottom) / 2 < half_h ? top : bottom;
  }
  // Split-screen centring.
  if (gpu_geometry.ws_local_viewport_enabled() && gpu_geometry.ws_mode() != 2 && gpu_geometry.ws_local_viewport_state_ok()) {
    const i32 Wd = gpu_geometry.ws_display_width(), Hd = env.H ? env.H : 240;
    for (u32 i = 0; i < kept; i++) {
      const i32 r = ui_items[i].root;
      i32 g0 = 0x7FFFFFFF, g1 = (i32)0x80000000, t0 = 0x7FFFFFFF, t1 = (i32)0x80000000;
      u8 all_full = 1;
      for (u32 j = 0; j < kept; j++) {
        if (ui_items[j].root != r) continue;
        g0 = std::min(g0, ui_items[j].x);
        g1 = std::max(g1, ui_items[j].x + ui_items[j].w);
        t0 = std::min(t0, ui_items[j].y);
        t1 = std::max(t1, ui_items[j].y + ui_items[j].h);
        all_full &= ui_items[j].full_width_area;
      }
      // Centres a small group that straddles the middle, if all its items were drawn with a
      // full-width drawing area. On a 320 by 240 display a group 100..220 wide and 20 high passes:
      // 100 < 160 < 220, 120 <= 160 and 20 <= 60.
      if (all_full && g0 < Wd / 2 && Wd / 2 < g1 && g1 - g0 <= Wd / 2 && t1 - t0 <= Hd / 4) {
        ui_items[i].centred = 1;
        ui_items[i].anchor = env.x0 + Wd / 2;
      }
    }
  }
}

// With the item count at 0 the node checks and the draw-time lookup have nothing to compare. The
// new generation makes the sorted index invalid.
void discard_counts() {
  ui_item_count = 0;
  ui_packet_count = 0;
  ui_list_generation++;
  ui_ot_rank = 0xFFFF;
  ui_dense = 0;
}

void rebuild_index() {
  if (s_sorted_generation == ui_list_generation && s_sorted_count == ui_packet_count) return;
  for (u32 i = 0; i < ui_packet_count; i++) s_sorted[i] = (u16)i;
  // The stable sort keeps nodes with equal addresses in the order they were visited, so a search
  // finds the first visit.
  std::stable_sort(s_sorted, s_sorted + ui_packet_count,
                   [](u16 a, u16 b) { return ui_packets[a].addr < ui_packets[b].addr; });
  s_sorted_generation = ui_list_generation;
  s_sorted_count = ui_packet_count;
}

const ui_packet_record* find_record(u32 addr) {
  rebuild_index();
  // Binary search for the first entry not below addr; the equality test after it tells a hit from
  // a miss.
  u32 lo = 0, hi = ui_packet_count;
  while (lo < hi) {
    const u32 mid = (lo + hi) / 2;
    if (ui_packets[s_sorted[mid]].addr < addr) lo = mid + 1;
    else hi = mid;
  }
  if (lo < ui_packet_count && ui_packets[s_sorted[lo]].addr == addr) return &ui_packets[s_sorted[lo]];
  return nullptr;
}

// Reasons run from 1 to 5: 1 a command changed at draw time, 2 an unknown node, 3 another header,
// 4 another word count, 5 other contents. Everything is discarded, not just the node concerned.
void mismatch(int reason, u32 addr) {
  ui_stats.stale_why[reason - 1]++;
  ui_stats.stale_addr = addr;
  gpu_ui_groups_discard();
}

}  // namespace

void gpu_ui_groups_discard() {
  discard_counts();
  // stale starts again at 0 with each scan, while discards keeps adding up.
  ui_stats.stale++;
  ui_stats.discards++;
}

void gpu_ui_groups_layout(ui_layout_record* recs, int count, i32 width, int dense, int in_place) {
  if (!recs || count <= 0 || width <= 0) return;
  // Dense lists are not grouped: each item is its own root and all share the middle as anchor.
  if (dense) {
    for (int i = 0; i < count; i++) {
      recs[i].anchor = width / 2;
      recs[i].root = i;
    }
    return;
  }
  std::vector<i32> parent;
  try {
    parent.resize((size_t)count);
  } catch (...) {
    // Without memory for the union-find, each item is anchored by its own box as a group of one.
    for (int i = 0; i < count; i++) {
      const ui_layout_record& r = recs[i];
      recs[i].anchor = in_place ? r.x + r.w / 2 : edges_anchor(r.x, r.x + r.w, width);
      recs[i].root = i;
    }
    return;
  }
  for (int i = 0; i < count; i++) parent[i] = i;
  for (int j = 0; j < count; j++)
    for (int l = j + 1; l < count; l++) {
      const ui_layout_record &a = recs[j], &b = recs[l];
      const i32 hgap = span_gap(a.x, a.x + a.w, b.x, b.x + b.w);
      const i32 vgap = span_gap(a.y, a.y + a.h, b.y, b.y + b.h);
      // Any one of three rules joins a pair, and joins carry over: if A joins B and B joins C, all
      // three share a group. Two boxes with the same key at 0..8 and 30..38 join with a gap of 22;
      // at 33..41 the gap is 25 and this rule fails. The last rule holds only for direct
      // neighbours in the list.
      const bool join = (strict_overlap(a.x, a.x + a.w, b.x, b.x + b.w) && vgap < 5) ||
                        (a.key == b.key && hgap < 25) ||
                        (l == j + 1 && hgap <= UI_JOIN_GAP && vgap <= 4);
      if (!join) continue;
      const i32 rj = find(parent, j), rl = find(parent, l);
      if (rj != rl) parent[rl] = rj;
    }
  std::vector<i32> g0(count, 0x7FFFFFFF), g1(count, (i32)0x80000000);
  for (int i = 0; i < count; i++) {
    // The group's horizontal extent is gathered at its root, so this must wait until all pairs are
    // joined.
    const i32 r = find(parent, i);
    g0[r] = std::min(g0[r], recs[i].x);
    g1[r] = std::max(g1[r], recs[i].x + recs[i].w);
  }
  for (int i = 0; i < count; i++) {
    const i32 r = find(parent, i);
    recs[i].anchor = in_place ? g0[r] + (g1[r] - g0[r]) / 2 : edges_anchor(g0[r], g1[r], width);
    recs[i].root = r;
  }
}

void gpu_ui_groups_scan(u32 head) {
  // The old results are cleared before the early return below, so a scan that is switched off
  // leaves no groups from the previous list.
  ui_list_generation++;
  ui_item_count = ui_packet_count = 0;
  ui_dense = 0;
  ui_stats.opcode = ui_stats.not_axis = ui_stats.degenerate = ui_stats.too_big = 0;
  ui_stats.cap = ui_stats.rank = ui_stats.stale = 0;
  ui_stats.backing_panels = ui_stats.enclosed_parts = 0;
  ui_stats.rank_dropped_count = 0;
  ui_ot_rank = 0xFFFF;
  i32 n, d;
  gpu_geometry.ws_squash_ratio(&n, &d);
  // A ratio with equal parts squashes nothing, so there is nothing to anchor.
  if (!gpu_geometry.ws_auto_ui_squash() || n == d || gpu_geometry.ws_suppressed()) return;

  gpu_display_state snap;
  gpu_display_state_snapshot(&snap);
  scan_env env{};
  i32 vx = 0, vw = 0;
  if (gpu_geometry.ws_local_viewport_query(&vx, &vw, nullptr, nullptr) && vw > 0) {
    env.x0 = vx;
    env.W = vw;
  } else {
    env.x0 = 0;
    env.W = snap.width ? snap.width : 320;
  }
  env.H = snap.height;
  env.width = snap.width;
  const i32 hlimit = snap.height ? snap.height / 4 : 60;

  u32 node = bus_dma_word_offset(head);
  // The slot counts empty nodes. It is 0xFFFF before the first one and wraps to 0 there; commands
  // before that point yield no items.
  u16 slot = 0xFFFF, top = 0xFFFF;
  i32 area_left = gpu.draw_area_left, area_right = gpu.draw_area_right;
  for (;;) {
    const u32 header = bus_read32(node);
    // A partly recorded list is no use for the later checks, so everything is dropped. This also
    // ends the walk of a list that loops back on itself.
    if (ui_packet_count >= UI_PACKETS_MAX) {
      ui_stats.cap++;
      discard_counts();
      return;
    }
    const u32 count = header >> 24;
    ui_packet_record& rec = ui_packets[ui_packet_count++];
    rec = {node, header, count, count ? digest_of_ram(node, count) : UI_EMPTY_DIGEST};
    if (count == 0) slot = (u16)(slot + 1);
    u32 pos = 0;
    while (pos < count) {
      u32 w[16];
      w[0] = bus_read32(node + 4 + 4 * pos);
      const u32 op = w[0] >> 24;
      const u32 cw = gp0_command_word_count(op);
      // Stops reading the node at a command of unknown length, a polyline, a VRAM upload, whose
      // data would look like commands, or one that runs past the node's end. The node's record
      // still covers all its words.
      if (cw == 0 || cw == GP0_POLYLINE_WORDS || (op >= 0xA0 && op <= 0xBF) || pos + cw > count)
        break;
      for (u32 k = 1; k < cw; k++) w[k] = bus_read32(node + 4 + 4 * (pos + k));
      const u32 src = node + 4 + 4 * pos;
      pos += cw;
      // Follows the left and right edges of the drawing area (GP0 E3h and E4h). The paths that
      // skip a command must call it too, because these two yield no item and leave by one of them.
      auto after = [&]() {
        if (op == 0xE3) area_left = (i32)(w[0] & 0x3FF);
        if (op == 0xE4) area_right = (i32)(w[0] & 0x3FF);
      };
      // The signed comparison admits opcodes 0x20 to 0x7F, the drawing commands; from 0x80 up the
      // word is negative. This runs before the size filters, so a slot can become the top one
      // without yielding an item.
      if ((i32)w[0] >= 0x20000000 && slot != 0xFFFF)
        top = top == 0xFFFF ? slot : std::max(top, slot);
      if (slot == 0xFFFF) {
        after();
        continue;
      }
      // Once the item array is full the walk goes on, since the node checks still need a record of
      // the remaining nodes.
      if (ui_item_count >= UI_ITEMS_MAX) {
        ui_stats.cap++;
        after();
        continue;
      }
      i32 bx0 = 0, bx1 = 0, by0 = 0, by1 = 0;
      u8 not_axis = 0;
      const bool poly = (w[0] & 0xE0000000u) == 0x20000000u;
      const bool rect = op >= 0x60 && op <= 0x7F;
      if (poly) {
        const bool quad = (w[0] & 0xE8000000u) == 0x28000000u;
        // j is the number of extra words per vertex, one for shading and one for a texture. With
        // both, the vertices are in words 1, 4, 7 and 10; with a texture alone, in 1, 3, 5 and 7.
        const int j = (int)((w[0] >> 28) & 1) + (int)((w[0] >> 26) & 1);
        const int nv = quad ? 4 : 3;
        i32 xs[4], ys[4];
        for (int v = 0; v < nv; v++) {
          const int idx = v == 0 ? 1 : (v == 1 ? 2 + j : (v == 2 ? 3 + 2 * j : 4 + 3 * j));
          gpu_vertex_unpack(w[idx], &xs[v], &ys[v]);
        }
        if (quad) {
          if (!gpu_quad_corner_mask(xs, ys)) {
            ui_stats.not_axis++;
            not_axis = 1;
          }
        } else {
          // Triangles are marked as not axis-aligned, but do not count in the statistic.
          not_axis = 1;
        }
        bx0 = *std::min_element(xs, xs + nv);
        bx1 = *std::max_element(xs, xs + nv);
        by0 = *std::min_element(ys, ys + nv);
        by1 = *std::max_element(ys, ys + nv);
      } else if (rect) {
        i32 x, y;
        gpu_vertex_unpack(w[1], &x, &y);
        i32 rw, rh;
        const u32 kind = (op >> 3) & 3;
        if (kind == 1) rw = rh = 1;
        else if (kind == 2) rw = rh = 8;
        else if (kind == 3) rw = rh = 16;
        else if (op & 0x04) {
          // With a texture, the size follows the texture coordinate word; without one it takes
          // that word's place.
          rw = (i32)(w[3] & 0x3FF);
          rh = (i32)((w[3] >> 16) & 0x1FF);
        } else {
          rw = std::min<i32>(w[2] & 0xFFFF, 1023);
          rh = std::min<i32>(w[2] >> 16, 511);
        }
        if (rw == 0 || rh == 0) {
          ui_stats.degenerate++;
          after();
          continue;
        }
        bx0 = x;
        bx1 = x + rw;
        by0 = y;
        by1 = y + rh;
      } else {
        ui_stats.opcode++;
        after();
        continue;
      }
      const i32 bw = bx1 - bx0, bh = by1 - by0;
      // Reaching both edges within 1/64 of the width counts as spanning it. At width 320 the
      // margin is 5, so a box 4..316 is left out, whatever its height.
      const bool spans = bx0 <= env.x0 + env.W / 64 && bx1 >= env.x0 + env.W - env.W / 64;
      if (spans || (bw > env.W / 2 && bh > hlimit)) {
        ui_stats.too_big++;
        after();
        continue;
      }
      ui_item& it = ui_items[ui_item_count];
      it = {};
      it.key = appearance_key(w, cw, rect, by0, bh);
      // Horizontal positions are relative to the viewport, vertical ones are not.
      it.x = bx0 - env.x0;
      it.w = bw;
      it.y = by0;
      it.h = bh;
      it.root = (i32)ui_item_count;
      // The address of the command word itself, not of its node: the draw-time lookup searches by
      // it.
      it.src = src;
      it.rank = slot;
      it.sel_y = by0;
      it.sel_h = bh;
      it.op = (u8)op;
      // Both edges of the drawing area are inclusive, hence the + 1: 0 to 319 is 320 wide.
      it.full_width_area = area_right - area_left + 1 >= snap.width;
      it.not_axis = not_axis;
      it.words = cw;
      it.digest = gpu_packet_digest(w, cw);
      ui_item_count++;
      after();
    }
    // The end mark is tested after the node's commands are read, so the last node is scanned too.
    if ((header & 0xFFFFFF) == 0xFFFFFF) break;
    node = bus_dma_word_offset(header & 0xFFFFFF);
  }
  if (ui_item_count == 0) return;
  ui_ot_rank = top;
  select_and_layout(env, top);
}

void gpu_ui_groups_header_check(u32 node, u32 header) {
  if (ui_item_count == 0) return;
  const ui_packet_record* r = find_record(node);
  if (r && r->header == header) return;
  // Without items the checks are skipped above, so after the first mismatch the rest of the list
  // passes without further counts.
  mismatch(r ? 3 : 2, node);
}

void gpu_ui_groups_node_check(u32 node, u32 count) {
  if (ui_item_count == 0) return;
  const ui_packet_record* r = find_record(node);
  if (!r) return mismatch(2, node);
  if (r->words != count) return mismatch(4, node);
  // An empty node is compared with the same constant the scan stored. Otherwise the words are
  // hashed again from RAM, which catches a node rewritten since the scan.
  const u64 dg = count == 0 ? UI_EMPTY_DIGEST : digest_of_ram(node, count > 255 ? 255 : count);
  if (r->digest != dg) return mismatch(5, node);
}

// Returns the scanned item that the current GP0 command came from, or null. The pointer is into
// ui_items, so it is good only until the next scan, discard or restore.
ui_item* gpu_dma_packet_lookup() {
  i32 n, d;
  gpu_geometry.ws_squash_ratio(&n, &d);
  const u32 addr = gpu.gp0_cmd_source_addr;
  if (!gpu_geometry.ws_auto_ui_squash() || n == d || gpu_geometry.ws_suppressed() || addr == 0xFFFFFFFFu) return nullptr;
  const u32 key = bus_word_offset(addr);
  for (u32 i = 0; i < ui_item_count; i++) {
    ui_item& it = ui_items[i];
    if (it.src != key) continue;
    const u32 words = gpu.gp0_words_needed > 16 ? 16 : gpu.gp0_words_needed;
    // Address, length and digest must all agree. If only the address does, the list was changed
    // after the scan, and all groups are given up rather than this item alone.
    if (it.words == gpu.gp0_words_needed && it.digest == gpu_packet_digest(gpu.gp0_cmd_buf, words)) {
      it.hits++;
      return &it;
    }
    mismatch(1, key);
    return nullptr;
  }
  return nullptr;
}

void gpu_ui_groups_save(gpu_ui_groups_snapshot* out) {
  out->generation = ui_list_generation;
  out->item_count = ui_item_count;
  out->packet_count = ui_packet_count;
  out->ot_rank = ui_ot_rank;
  out->dense = ui_dense;
  // Copies just the entries in use; the rest of the snapshot's arrays keeps its old contents.
  std::memcpy(out->items, ui_items, sizeof(ui_item) * ui_item_count);
  std::memcpy(out->packets, ui_packets, sizeof(ui_packet_record) * ui_packet_count);
}

void gpu_ui_groups_restore(const gpu_ui_groups_snapshot* in) {
  // The counts are limited to the array sizes first, because the copies below take their lengths
  // from them.
  ui_item_count = std::min<u32>(in->item_count, UI_ITEMS_MAX);
  ui_packet_count = std::min<u32>(in->packet_count, UI_PACKETS_MAX);
  ui_ot_rank = in->ot_rank;
  ui_dense = in->dense;
  std::memcpy(ui_items, in->items, sizeof(ui_item) * ui_item_count);
  std::memcpy(ui_packets, in->packets, sizeof(ui_packet_record) * ui_packet_count);
  // A new generation: the walker's sorted index is rebuilt on next use.
  ui_list_generation = in->generation + 1;
}

void gpu_ui_groups_test_reset() {
  discard_counts();
  ui_stats = {};
  // No list reaches this packet count, so the next search must rebuild the index.
  s_sorted_generation = s_sorted_count = 0xFFFFFFFFu;
}
