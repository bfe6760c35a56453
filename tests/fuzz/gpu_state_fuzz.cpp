// Save blocks come from files: any bytes given to the GPU block loader must
// either load (and then save back to the same bytes) or be refused with the
// GPU exactly as it was. The first input byte picks a GPU state to start
// from (idle, a command half gathered, an upload in flight, a polyline).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/app_ports.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "gpu/renderer.h"

static void start_state(uint8_t pick) {
  gpu_test_reset();
  switch (pick & 3) {
    case 1:
      gpu_gp0_write(0x38FFFFFFu);
      gpu_gp0_write(0x00100010u);
      break;
    case 2:
      gpu_gp0_write(0xA0000000u);
      gpu_gp0_write(0x00200020u);
      gpu_gp0_write(0x00080008u);
      gpu_gp0_write(0x12345678u);
      break;
    case 3:
      gpu_gp0_write(0x58FFFFFFu);
      gpu_gp0_write(0x00100010u);
      break;
    default:
      break;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    // The GPU reaches widescreen, precision and the rest as a run does.
    app_install_ports();
    renderer_select(RENDERER_SOFTWARE);
    ready = true;
  }
  if (size < 1) return 0;
  start_state(data[0]);
  u8 before[GPU_STATE_BYTES], after[GPU_STATE_BYTES];
  gpu_state_save(before);
  const u32 reads = gpustat_read_count;
  const int ok = gpu_state_load(data + 1, size - 1);
  gpu_state_save(after);
  if (!ok) {
    if (std::memcmp(before, after, GPU_STATE_BYTES) != 0 || gpustat_read_count != reads) std::abort();
    return 0;
  }
  // A loaded block saves back as itself; an older 288-byte block as its
  // first 288 bytes, followed by the fields it lacked.
  if (!gpu_state_size_ok(size - 1) || std::memcmp(after, data + 1, size - 1) != 0) std::abort();
  // A loaded state keeps working: feed a few words through every port.
  for (u32 i = 0; i < 64; i++) gpu_gp0_write(0x00010001u * i);
  (void)gpu_read_data();
  (void)gpu_read_status();
  return 0;
}
