// Trace program of the drive's register model test: each input line is one
// guest action on the drive over the build-time test ISO, and one line goes
// back per action (hexadecimal):
//   W r v   write v to 0x1F801800 + r      -> I_STAT bit 2
//   R r     read 0x1F801800 + r            -> the byte
//   A n     n cycles pass in one clock step -> I_STAT bit 2
//   Q       next-event answer              -> cycles
//   C       the guest clears I_STAT bit 2  -> 0
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "cdrom/cdrom_events.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "devices/devices.h"

int main() {
  cdrom_set_devices_port(devices_cdrom_port());
  const std::string disc = std::string(TW_BINARY_DIR) + "/tests/cdrom/discs/test.iso";
  clock_cycles = 1000;
  irq_status = 0;
  cdrom_init(disc.c_str());
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    char op = 0;
    unsigned long a = 0, b = 0;
    in >> op >> std::hex >> a >> b;
    switch (op) {
      case 'W':
        cdrom_write_reg(CDROM_REG_BASE + static_cast<u32>(a), static_cast<u32>(b));
        std::printf("%x\n", (irq_status >> 2) & 1u);
        break;
      case 'R':
        std::printf("%x\n", cdrom_read_reg(CDROM_REG_BASE + static_cast<u32>(a)));
        break;
      case 'A':
        clock_cycles += a;
        cdrom_event(static_cast<u32>(a));
        std::printf("%x\n", (irq_status >> 2) & 1u);
        break;
      case 'Q':
        std::printf("%x\n", cdrom_cycles_to_next_event(0xFFFFFFFFu));
        break;
      case 'C':
        irq_status &= ~4u;
        std::printf("0\n");
        break;
      default:
        break;
    }
  }
  return 0;
}
