// The DMA save block loader on arbitrary bytes: a refused block must leave
// the controller as it was, an accepted one must save back to the same
// bytes (the start pcs are not part of the block), and a few cycles of the
// loaded state must run without touching memory outside guest RAM.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "devices/dma.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    bus_test_reset();
    ready = true;
  }
  dma_reset();
  std::vector<u8> before(DMA_STATE_BYTES), after(DMA_STATE_BYTES);
  dma_state_save(before.data());
  const u32 n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(size);
  if (!dma_state_load(data, n)) {
    dma_state_save(after.data());
    if (before != after) __builtin_trap();
    return 0;
  }
  dma_state_save(after.data());
  if (std::memcmp(after.data(), data, DMA_STATE_BYTES) != 0) {
    // Only DICR bit 31 is not kept: it is computed on read.
    std::vector<u8> in(data, data + DMA_STATE_BYTES);
    in[91] &= 0x7F;
    if (in != after) __builtin_trap();
  }
  for (int i = 0; i < 4; ++i) dma_advance(64);
  return 0;
}
