// Trace program of the XA audio model test: each input line sets up the
// drive over the XA test disc and files a run of sectors; for each sector
// one line gives what was delivered and the frames pushed into the SPU's CD
// audio ring.
//   in:  X mode LL LR RL RR first_lba last_lba      (hex)
//   out: lba delivered count frames (count x 8 hex digits: left, right)
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "core/clock.h"
#include "devices/devices.h"
#include "devices/spu.h"

int main() {
  cdrom_set_devices_port(devices_cdrom_port());
  const std::string disc = std::string(TW_BINARY_DIR) + "/tests/cdrom/discs/xa.cue";
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op != "X") continue;
    unsigned long v[7];
    for (unsigned long& x : v) in >> std::hex >> x;
    clock_cycles = 1000;
    cdrom_init(disc.c_str());
    cdrom_controller_state& c = cdrom_controller;
    c.mode = static_cast<u8>(v[0]);
    for (int i = 0; i < 4; ++i) c.volume[i] = static_cast<u8>(v[1 + i]);
    for (unsigned long lba = v[5]; lba <= v[6]; ++lba) {
      const u32 a = static_cast<u32>(lba) + 150;
      const bool delivered = cdrom_deliver_sector(static_cast<i32>(a / 4500), static_cast<i32>(a / 75 % 60),
                                                  static_cast<i32>(a % 75));
      std::printf("%lu %d %u ", lba, delivered ? 1 : 0, spu_cd_audio_count());
      spu_frame f;
      while (spu_cd_audio_take(&f))
        std::printf("%04x%04x", static_cast<u16>(f.left), static_cast<u16>(f.right));
      std::printf("\n");
    }
  }
  return 0;
}
