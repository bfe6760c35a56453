// Stand-in for the GPU module (ports, VBlank handler, tags and UI groups),
// replaced by that module: GP0 and GP1 words go nowhere, GPUREAD reads 0,
// GPUSTAT reads ready for commands, VRAM words and DMA, the VBlank handler
// and the list scans do nothing.
#include "core/bus_io.h"
#include "gpu/gpu_standin.h"

// Ready to receive a command word (26), to send VRAM (27) and for DMA (28).
constexpr u32 GPUSTAT_READY = 0x1C000000u;

void gpu_gp0_write(u32) {}
u32 gpu_read_data() { return 0; }
u32 gpu_read_status() { return GPUSTAT_READY; }
void gpu_gp1_write(u32) {}
void gpu_set_next_source_addr(u32) {}

void gpu_register_ports() {
  bus_io_devices.gpu_read_status = gpu_read_status;
  bus_io_devices.gpu_read_data = gpu_read_data;
  bus_io_devices.gpu_gp0_write = gpu_gp0_write;
  bus_io_devices.gpu_gp1_write = gpu_gp1_write;
  bus_io_devices.gpu_set_next_source_addr = gpu_set_next_source_addr;
}

void gpu_on_vblank() {}

void gpu_dma_marker_reset_list() {}
void gpu_dma_marker_reset() {}
void gpu_dma_marker_set(i32) {}
void gpu_dma_marker_bump(u32, u32) {}
void gpu_ui_groups_scan(u32) {}
void gpu_ui_groups_header_check(u32, u32) {}
void gpu_ui_groups_node_check(u32, u32) {}
