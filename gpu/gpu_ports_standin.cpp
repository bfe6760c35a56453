// Stand-in for the GPU ports (GP0/GP1, GPUREAD, GPUSTAT), replaced by the
// GPU ports module: GP0 and GP1 words go nowhere, GPUREAD reads 0, GPUSTAT
// reads ready for commands, VRAM words and DMA.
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
