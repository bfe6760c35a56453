// Stand-in for the GPU's automatic UI groups and their display-list scan,
// replaced by that module: lists are not scanned and nodes not checked.
#include "gpu/gpu_standin.h"

void gpu_ui_groups_scan(u32) {}
void gpu_ui_groups_header_check(u32, u32) {}
void gpu_ui_groups_node_check(u32, u32) {}
