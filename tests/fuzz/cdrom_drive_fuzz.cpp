// The drive driven by arbitrary guest actions over the test ISO: register
// writes and reads in every bank, clock steps, DMA word reads, lid openings,
// and appended mod sectors taken from the input (their reads and track
// queries). Every action is two or three input bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "cdrom/cdrom_dma.h"
#include "cdrom/cdrom_events.h"
#include "cdrom/mod_disc_sectors.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "devices/devices.h"
#include "modrt/mod_disc.h"

static const u8* g_res = nullptr;
static std::size_t g_res_size = 0;

static bool lookup(const char*, const u8** data, std::size_t* size) {
  *data = g_res;
  *size = g_res_size;
  return g_res != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string disc = std::string(TW_BINARY_DIR) + "/tests/cdrom/discs/test.iso";
  clock_cycles = 1000;
  irq_status = 0;
  cdrom_close_image(cdrom_disc);
  cdrom_disc = nullptr;
  cdrom_set_devices_port(devices_cdrom_port());
  cdrom_init(disc.c_str());
  // The tail after the first 0xA5 0x5A marker is a mod resource of appended sectors.
  std::size_t actions = size;
  for (std::size_t i = 0; i + 1 < size; ++i)
    if (data[i] == 0xA5 && data[i + 1] == 0x5A) {
      actions = i;
      break;
    }
  mod_disc_clear();
  mod_disc_state* m = mod_runtime_disc();
  m->disc_path = disc;
  m->activation_open = 1;
  m->booted = 0;
  std::vector<u8> res;
  if (actions + 2 <= size) res.assign(data + actions + 2, data + size);
  g_res = res.empty() ? nullptr : res.data();
  g_res_size = res.size();
  u32 first = 0;
  if (!res.empty())
    (void)mod_disc_append_sectors_with(lookup, "r", res[0] % 16u,
                                       static_cast<u32>(res.size() / MOD_DISC_SECTOR_BYTES), &first);
  m->activation_open = 0;
  m->booted = 1;
  (void)cdrom_track_count(cdrom_disc);
  (void)cdrom_leadout(cdrom_disc);
  (void)cdrom_track_start(cdrom_disc, 2);
  u8 buf[2352];
  if (first != 0) {
    (void)cdrom_read_raw_sector(cdrom_disc, first, buf, sizeof buf);
    (void)cdrom_read_user_sector(cdrom_disc, first, buf, sizeof buf);
  }
  for (std::size_t i = 0; i + 2 < actions; i += 3) {
    const u8 op = data[i], a = data[i + 1], b = data[i + 2];
    switch (op % 8) {
      case 0:
      case 1:
        cdrom_write_reg(CDROM_REG_BASE + (a & 3), b);
        break;
      case 2:
        (void)cdrom_read_reg(CDROM_REG_BASE + (a & 3));
        break;
      case 3: {
        const u32 n = (static_cast<u32>(a) << 8 | b) * ((op & 0x80) ? 64u : 1u);
        clock_cycles += n;
        cdrom_event(n);
        break;
      }
      case 4:
        (void)cdrom_dma_data_ready();
        (void)cdrom_dma_read_word();
        (void)cdrom_dma_sector_words();
        break;
      case 5:
        if (a == 0x4C) cdrom_open_lid();
        break;
      case 6:
        cdrom_execute_command(a);
        break;
      default:
        (void)cdrom_cycles_to_next_event(0xFFFFFFFFu);
        break;
    }
  }
  mod_disc_clear();
  m->booted = 0;
  m->disc_path.clear();
  return 0;
}
