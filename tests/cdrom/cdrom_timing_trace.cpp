// Trace program of the drive's timing model test: each input line sets a
// drive state and the line written back holds the delays the drive takes
// from it.
//   in:  S mode divisor instant xa far reading stat last_lba+150 head_lba+150
//   out: period seek motor first pause     (decimal)
// Reads need a disc: the build-time test ISO is mounted.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "core/clock.h"
#include "devices/devices.h"

int main() {
  cdrom_set_devices_port(devices_cdrom_port());
  const std::string disc = std::string(TW_BINARY_DIR) + "/tests/cdrom/discs/test.iso";
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op != "S") continue;
    unsigned long v[9];
    for (unsigned long& x : v) in >> std::hex >> x;
    clock_cycles = 1000;
    cdrom_init(disc.c_str());
    cdrom_controller_state& c = cdrom_controller;
    c.mode = static_cast<u8>(v[0]);
    c.speed_divisor = static_cast<i32>(v[1]);
    cdrom_set_instant_max_per_frame(static_cast<i32>(v[2]));
    c.xa_stream_active = static_cast<i32>(v[3]);
    c.far_seek = static_cast<i32>(v[4]);
    c.reading = static_cast<i32>(v[5]);
    c.stat = static_cast<u8>(v[6]);
    c.last_sector_lba = static_cast<i32>(v[7]) - 150;
    const u32 head = static_cast<u32>(v[8]);
    c.read_msf[0] = static_cast<i32>(head / 4500);
    c.read_msf[1] = static_cast<i32>(head % 4500 / 75);
    c.read_msf[2] = static_cast<i32>(head % 75);
    for (int i = 0; i < 3; ++i) c.seek_msf[i] = static_cast<u8>(c.read_msf[i]);
    const u32 native = (c.mode & 0x80) ? CDROM_PERIOD_2X : CDROM_PERIOD_1X;
    const u32 period = cdrom_sector_period(native);
    const u32 seek = cdrom_seek_delay();
    const u32 motor = cdrom_motor_delay();
    const cdrom_controller_state saved = c;
    cdrom_read_arm(0x06);
    const i32 first = c.read_delay;
    c = saved;
    cdrom_execute_command(0x09);
    const u64 pause = c.pending_deadline - clock_cycles;
    std::printf("%u %u %u %d %llu\n", period, seek, motor, first,
                static_cast<unsigned long long>(pause));
  }
  return 0;
}
