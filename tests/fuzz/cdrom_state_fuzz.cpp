// Fuzz target of the drive's save-block loader: the input, padded or cut to
// the block's size (the first byte picks whether the size is kept as it
// comes), is loaded over the XA test disc; a block that loads is then run
// for a while and read through the data register, so loaded counts,
// positions and deadlines are exercised, and saved again.
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_events.h"
#include "cdrom/cdrom_state.h"
#include "core/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static const std::string disc = std::string(TW_BINARY_DIR) + "/tests/cdrom/discs/xa.cue";
  static bool ready = false;
  if (!ready) {
    cdrom_init(disc.c_str());
    ready = true;
  }
  if (size < 1) return 0;
  const bool exact = data[0] & 1;
  const bool boost = data[0] & 2;
  ++data;
  --size;
  clock_cycles = 1000;
  cdrom_init(nullptr);
  std::vector<u8> block(exact ? size : cdrom_state_size(), 0);
  if (!block.empty()) std::memcpy(block.data(), data, size < block.size() ? size : block.size());
  if (!cdrom_state_load(block.data(), static_cast<u32>(block.size()))) return 0;
  if (boost) cdrom_savestate_boost();
  for (int i = 0; i < 64; ++i) {
    clock_cycles += 0x4000;
    cdrom_event(0x4000);
    cdrom_write_reg(CDROM_REG_BASE, 0);
    cdrom_write_reg(CDROM_REG_BASE + 3, 0x80);
    for (int k = 0; k < 32; ++k) cdrom_read_reg(CDROM_REG_BASE + 2);
    cdrom_read_reg(CDROM_REG_BASE + 1);
    cdrom_write_reg(CDROM_REG_BASE, 1);
    cdrom_write_reg(CDROM_REG_BASE + 3, 0x1F);
  }
  std::vector<u8> again(cdrom_state_size());
  cdrom_state_save(again.data());
  return 0;
}
