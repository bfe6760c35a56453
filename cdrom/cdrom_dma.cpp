// The controller's end of DMA channel 3: words of the current sector slot
// while the request register asks for data.
#include "cdrom/cdrom_dma.h"

#include <cstdlib>

#include "cdrom/cdrom.h"
#include "platform/env_switches.h"

static cdrom_sector_slot& current_slot() {
  return cdrom_controller.slots[cdrom_controller.slot_current % CDROM_SLOTS];
}

// Gives 0 for an empty or fully read slot, never a negative count.
static i32 bytes_left() {
  const cdrom_sector_slot& s = current_slot();
  return s.size > 0 && s.read_pos < s.size ? s.size - s.read_pos : 0;
}

// A whole word must remain: 2 leftover bytes do not count as ready.
bool cdrom_dma_data_ready() {
  if (!(cdrom_controller.request & 0x80)) return false;
  return bytes_left() >= 4;
}

u32 cdrom_dma_read_word() {
  // When no word can be given the read position stays put and the result is 0. It counts as
  // starved only if a slot other than the current one is the latest.
  if (!(cdrom_controller.request & 0x80) || bytes_left() < 4) {
    if (cdrom_controller.slot_latest != cdrom_controller.slot_current) cdrom_note_ring_starved();
    return 0;
  }
  cdrom_sector_slot& s = current_slot();
  const u8* p = s.data + s.read_pos;
  s.read_pos += 4;
  const u32 word = static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
                   static_cast<u32>(p[3]) << 24;
  // Evaluated once, at the first word read, so later changes to the switch have no effect. Unset,
  // empty or starting with '0' means off.
  static const bool trace_words = [] {
    const char* v = env_switch_value("PSX_CD_DMA_TRACE");
    return v != nullptr && v[0] != '\0' && v[0] != '0';
  }();
  if (trace_words) cdrom_trace_record('D', 0, word, 4);
  return word;
}

u32 cdrom_dma_sector_words() {
  // Counts the whole sector, whatever has been read already. An empty slot falls back on the mode:
  // 2340 bytes give 585 words, 2048 give 512.
  const cdrom_sector_slot& s = current_slot();
  const u32 size = s.size > 0 ? static_cast<u32>(s.size)
                   : (cdrom_controller.mode & CDROM_MODE_WHOLE) ? 2340u
                                                                 : 2048u;
  return (size + 3) / 4;
}

i32 cdrom_setloc_lba() { return cdrom_controller.setloc_lba; }
