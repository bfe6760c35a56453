// The MDEC save block loader on arbitrary bytes: a refused block must leave
// the decoder as it was; an accepted one must save back to the same bytes
// (the version as 2, the elapsed field as the clock makes it), and the
// loaded decoder must then take input, decode and hand out its output
// without touching memory it does not own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "devices/mdec.h"

static std::vector<u8> save_now() {
  std::vector<u8> b(mdec_state_size());
  mdec_state_save(b.data());
  return b;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<u8> idle;
  if (idle.empty()) {
    clock_cycles = 0;
    mdec_init();
    idle = save_now();
  }
  clock_cycles = 0;
  if (!mdec_state_load(idle.data(), static_cast<u32>(idle.size()))) __builtin_trap();
  const u32 n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(size);
  if (!mdec_state_load(data, n)) {
    if (save_now() != idle) __builtin_trap();
    return 0;
  }
  std::vector<u8> after = save_now();
  if (after.size() > size) __builtin_trap();
  std::vector<u8> want(data, data + after.size());
  want[0] = 2;
  want[1] = want[2] = want[3] = 0;
  std::memset(want.data() + 52, 0, 8);  // reserved words are not kept
  u64 elapsed = 0;
  for (int i = 0; i < 8; ++i) elapsed |= static_cast<u64>(want[332 + i]) << (8 * i);
  if (elapsed != 0) std::memset(want.data() + 332, 0xFF, 8);  // the clock is at 0
  if (after != want) __builtin_trap();

  // Run the loaded state: input by the CPU and by DMA, then drain.
  u32 words[64];
  for (u32 i = 0; i < 64; ++i) words[i] = i * 0x9E3779B9u;
  words[0] = 0x30000010u;
  for (int round = 0; round < 3; ++round) {
    mdec_write_data(words[round + 7]);
    mdec_dma_in_block(words, 64);
    for (u32 i = 0; i < 256 && mdec_dma_out_ready(); ++i) mdec_read_output_word();
    mdec_read_reg(0x1F801824u);
  }
  return 0;
}
