// Stand-in for the automatic UI groups, replaced by the GPU's UI-group
// module: no list is recorded, so no UI item exists and the checks accept
// every node.
#include "gpu/gpu_ui_groups.h"

void gpu_ui_groups_scan(u32) {}
void gpu_ui_groups_header_check(u32, u32) {}
void gpu_ui_groups_node_check(u32, u32) {}
