// What the DMA asks of the GPU above it: GP0 words and GPUREAD words of
// channel 2's block transfers and list walk, and the walk's progress for the
// GPU's UI groups and DMA markers. The GPU fills the port (gpu_dma_port,
// gpu/gpu.h) and app/ installs it at start-up; until then the defaults
// stand: words go nowhere, GPUREAD reads 0 and the progress is not noted.
#pragma once

#include "core/types.h"

struct dma_gpu_port {
  // A GP0 word the DMA read from guest address `addr`.
  void (*gp0_write)(u32 addr, u32 word);
  // The next GPUREAD word (a VRAM-to-RAM block transfer).
  u32 (*read_data)();
  // A list walk starts at the translated address `head`, or a loaded one
  // resumes there.
  void (*list_start)(u32 head);
  // The walk read the header word of the node at `node`.
  void (*list_header)(u32 node, u32 header);
  // The walk reached the payload of `node` (`count` words).
  void (*list_node)(u32 node, u32 count);
  // A loaded walk resumes with `marker` empty nodes seen (from -1).
  void (*list_marker)(i32 marker);
  // The walk ended, was cancelled or was replaced by a loaded one.
  void (*list_end)();
};

// Installs the calls; null restores the defaults. The DMA keeps the pointer.
void dma_set_gpu_port(const dma_gpu_port* port);

// The installed calls (never null).
const dma_gpu_port& dma_gpu();
