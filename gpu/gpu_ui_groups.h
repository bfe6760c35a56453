// The automatic UI groups: the display-list scan that channel 2 of the DMA
// controller runs before a linked-list transfer, and the per-node checks of
// the list walker.
#pragma once

#include "core/types.h"

// Pre-scans the list at the head's guest address.
void gpu_ui_groups_scan(u32 head);
void gpu_ui_groups_header_check(u32 node, u32 header);
void gpu_ui_groups_node_check(u32 node, u32 count);
