// GP0/GP1 words are guest-controlled: any stream of port accesses must keep
// every transfer and drawing operation inside VRAM. Each 5-byte group of the
// input is one access: the low two bits of the first byte pick GP0, GP1,
// GPUREAD or GPUSTAT, the next four bytes are the word.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/app_ports.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    // The GPU reaches widescreen, precision and the rest as a run does.
    app_install_ports();
    renderer_select(RENDERER_SOFTWARE);
    ready = true;
  }
  gpu_test_reset();
  for (size_t i = 0; i + 5 <= size; i += 5) {
    u32 w;
    std::memcpy(&w, data + i + 1, 4);
    switch (data[i] & 3) {
      case 0: gpu_gp0_write(w); break;
      case 1: gpu_gp1_write(w); break;
      case 2: (void)gpu_read_data(); break;
      default: (void)gpu_read_status(); break;
    }
  }
  return 0;
}
