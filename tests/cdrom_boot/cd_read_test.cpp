// The drive under the bundled BIOS: the BIOS boots the kit program
// cd_read/main.c from a disc image through SYSTEM.CNF (its own disc path:
// Init, Setmode, Setloc, ReadN and Pause over the drive's registers), and
// the program reads DATA.BIN with the drive's commands and DMA channel 3.
// Its results are compared with the file's bytes as the host reads them.
// The disc is once the ISO genisoimage wrote and once a CHD of the same
// files (its sectors as a raw Mode 2 disc, compressed by chdman).
#include <gtest/gtest.h>

#include "bios_boot_support.h"
#include "cdrom/cdrom.h"
#include "cdrom/iso9660.h"
#include "cdrom/disc_image.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "devices/irq.h"

namespace {

u32 fnv1a(const std::vector<u8>& b) {
  u32 h = 2166136261u;
  for (u8 c : b) h = (h ^ c) * 16777619u;
  return h;
}

struct CdBoot : ::testing::TestWithParam<const char*> {
  cpu_state ctx;
  void TearDown() override {
    irq_bind_cause(nullptr);
    sched_reset_devices();
    bus_io_devices_clear();
    cdrom_close_image(cdrom_disc);
    cdrom_disc = nullptr;
    cdrom_init(nullptr);
  }
  void boot(const char* disc) {
    bios_guest_reset(&ctx);
    irq_vblank_test_reset();
    devices_reset();
    devices_install();
    cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
    cdrom_close_image(cdrom_disc);
    cdrom_disc = nullptr;
    cdrom_init(disc);
    ASSERT_NE(cdrom_disc, nullptr) << disc;
    const std::string p = disc;
    const bool chd = p.size() > 4 && p.compare(p.size() - 4, 4, ".chd") == 0;
    EXPECT_EQ(cdrom_disc->chd != nullptr, chd) << "the image is read by the CHD back end";
    irq_bind_cause(&ctx.cop0[COP0_CAUSE]);
    // The program's code is loaded from the disc at run time: bios_boot_run
    // marks it as RAM code the interpreter runs, as the device boot tests
    // mark their programs.
    const std::vector<u8> exe = file_bytes(TW_CDBOOT_EXE);
    ASSERT_GE(exe.size(), 0x800u);
    ASSERT_TRUE(bios_boot_run(&ctx, exe)) << "the boot did not end within the pass limit";
  }
  u32 result(u32 i) const { return guest_ram32(0x100000u + 4 * i); }
};

TEST_P(CdBoot, ProgramReadsTheDataFileByDma) {
  const std::string disc = GetParam();
  const std::vector<u8> data = file_bytes(TW_CDBOOT_DATA);
  ASSERT_EQ(data.size(), 5000u);
  // Where the file lies, by the host's own ISO9660 reader.
  disc_image img;
  disc_image_init(&img);
  ASSERT_TRUE(disc_image_open(&img, disc));
  iso_dir_entry entry;
  ASSERT_TRUE(disc_image_find_file(&img, "DATA.BIN", &entry));
  disc_image_close(&img);

  const u32 ready_before = cdrom_dataready_count();
  boot(disc.c_str());
  ASSERT_EQ(result(0), 0x43445244u) << "the program did not start";
  ASSERT_EQ(result(8), 0x444F4E45u) << "the program did not finish";
  EXPECT_EQ(result(7), 0u) << "error code";
  EXPECT_EQ(result(1), entry.lba);
  EXPECT_EQ(result(2), 5000u);
  EXPECT_EQ(result(3), 0u);  // every byte as the pattern says
  EXPECT_EQ(result(4), fnv1a(data));
  EXPECT_EQ(result(5), 2u + 3u);  // descriptor, root folder, three file sectors
  // Every interrupt the program waited for reached the interrupt controller:
  // Setmode, and per read Setloc, ReadN, the sectors, Pause and its end.
  EXPECT_EQ(result(6), 1u + (4u + 1u) + (4u + 1u) + (4u + 3u));
  EXPECT_GT(cdrom_dataready_count(), ready_before);
  // Raw sectors (the CHD) carry the Mode 2 header; the ISO has none.
  EXPECT_EQ(cdrom_controller.last_sector_have_raw, cdrom_disc->chd != nullptr ? 1 : 0);
  EXPECT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
}

INSTANTIATE_TEST_SUITE_P(Discs, CdBoot, ::testing::Values(TW_CDBOOT_ISO, TW_CDBOOT_CHD),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.index == 0 ? "Iso" : "Chd");
                         });

}  // namespace
