// Fuzz target of the SPU's save-state loaders: the SPU block (its four
// accepted sizes; the first byte picks the size, the rest fills the block)
// and the CD-audio ring section (taken as it comes). A block that loads is
// then rendered for a few frames, so that loaded indices and addresses are
// exercised by the sample engine.
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "devices/spu.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    spu_reset();
    ready = true;
  }
  if (size < 1) return 0;
  const u8 mode = data[0];
  ++data;
  --size;
  if (mode & 0x80) {
    if (spu_cd_audio_state_load(data, static_cast<u32>(size)) == 1) {
      clock_cycles += 768 * 8;
      spu_tick();
    }
    return 0;
  }
  static const u32 sizes[4] = {3312, 3316, 6456, 6460};
  std::vector<u8> block(sizes[mode & 3], 0);
  std::memcpy(block.data(), data, size < block.size() ? size : block.size());
  if (spu_state_load(block.data(), static_cast<u32>(block.size())) == 1) {
    clock_cycles += 768 * 64;
    spu_tick();
    spu_out_ring_reset();
  }
  return 0;
}
