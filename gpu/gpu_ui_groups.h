// The automatic UI groups: the display-list scan that channel 2 of the DMA
// controller runs before a linked-list transfer, the grouping and anchoring
// of the HUD boxes of the topmost ordering-table slot, and the per-node
// checks of the list walker. Any mismatch between the scanned list and what
// is fed or drawn later discards the whole table for the rest of the list.
#pragma once

#include "core/types.h"

struct ui_packet_record {
  u32 addr;    // RAM offset of the node
  u32 header;  // next address in bits 0-23, word count in 24-31
  u32 words;
  u64 digest;  // of the node's words; the empty digest for an empty node
};

struct ui_item {
  u32 key;  // appearance key, never 0
  i32 x;    // box left, relative to the local viewport x
  i32 w;
  i32 y;
  i32 h;
  i32 anchor;  // horizontal anchor in screen pixels
  i32 root;    // index of the group's root item
  u32 src;     // RAM offset of the command's first word
  u16 rank;    // ordering-table slot
  i32 sel_y;
  i32 sel_h;
  u8 op;
  u8 full_width_area;
  u8 centred;
  u8 not_axis;
  i32 anchor_y;  // vertical anchor (group top or bottom)
  u32 words;
  u64 digest;
  u32 hits;
};

struct ui_layout_record {
  u32 key;
  i32 x, w, y, h;
  i32 anchor;
  i32 root;
};

constexpr u32 UI_PACKETS_MAX = 8192;
constexpr u32 UI_ITEMS_MAX = 2048;
constexpr u64 UI_EMPTY_DIGEST = 0x44BD2BD473CCF799ull;
constexpr i32 UI_JOIN_GAP = 24;

struct ui_rank_dropped_record {
  i32 x, y, w, h;
  u16 rank;
  u8 op;
};

struct ui_group_stats {
  u32 opcode, not_axis, degenerate, too_big, cap, rank, stale;
  u32 stale_why[5];  // reasons 1..5
  u32 stale_addr;
  u32 backing_panels, enclosed_parts;
  ui_rank_dropped_record rank_dropped[8];
  u32 rank_dropped_count;
  u64 transforms;
  u64 discards;
};

// Module state (read by the debug reply and the checkpoint).
extern u32 ui_list_generation;
extern u32 ui_item_count;
extern u32 ui_packet_count;
extern u16 ui_ot_rank;  // 0xFFFF none
extern u8 ui_dense;
extern ui_item ui_items[UI_ITEMS_MAX];
extern ui_packet_record ui_packets[UI_PACKETS_MAX];
extern ui_group_stats ui_stats;

// Pre-scans the list at the head's guest address.
void gpu_ui_groups_scan(u32 head);
void gpu_ui_groups_header_check(u32 node, u32 header);
void gpu_ui_groups_node_check(u32 node, u32 count);
// Groups and anchors the records (used by the scan).
void gpu_ui_groups_layout(ui_layout_record* recs, int count, i32 width, int dense, int in_place);
// Drops the table (counted as "stale").
void gpu_ui_groups_discard();
// The UI item of the current command, or null (a mismatch discards the
// table with reason 1).
ui_item* gpu_dma_packet_lookup();

// Checkpoint copy of the whole state (only the used parts of the arrays).
struct gpu_ui_groups_snapshot {
  u32 generation, item_count, packet_count;
  u16 ot_rank;
  u8 dense;
  ui_item items[UI_ITEMS_MAX];
  ui_packet_record packets[UI_PACKETS_MAX];
};
void gpu_ui_groups_save(gpu_ui_groups_snapshot* out);
void gpu_ui_groups_restore(const gpu_ui_groups_snapshot* in);
// For tests: the state and statistics back to start.
void gpu_ui_groups_test_reset();
