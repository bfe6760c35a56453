// The GPU services the VBlank pacing, DMA channel 2 and the linked-list
// walker call.
//
// Stand-in header: the GPU module's own header (gpu/gpu.h and its
// neighbours) replaces it.
#pragma once

#include "core/types.h"

// ---- ports ----
void gpu_gp0_write(u32 word);
u32 gpu_read_data();
u32 gpu_read_status();
void gpu_gp1_write(u32 word);
// Guest address of the next GP0 word (packet keys of the tag tables).
void gpu_set_next_source_addr(u32 addr);
// Fills the GPU entries of the bus's device table.
void gpu_register_ports();

// ---- VBlank handler ----
// Flips the line and field flags, runs the mods' VBlank handlers, raises
// interrupt 0 itself as well and calls the host frame callback.
void gpu_on_vblank();

// ---- display-list markers and UI-group scan ----
void gpu_dma_marker_reset_list();
void gpu_dma_marker_reset();
void gpu_dma_marker_set(i32 marker);
void gpu_dma_marker_bump(u32 node, u32 count);
// Pre-scans the list at a (RAM word offset).
void gpu_ui_groups_scan(u32 a);
void gpu_ui_groups_header_check(u32 node, u32 header);
void gpu_ui_groups_node_check(u32 node, u32 count);
