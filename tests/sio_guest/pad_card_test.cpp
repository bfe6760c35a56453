// Pads and memory cards from guest code: the BIOS boots from its reset vector
// and its development entry starts pad_card.c, which drives the serial port
// itself (the bundled BIOS has no pad driver). At every VBlank the host sets
// a new button word on pad 1; the program polls the pad once after each
// VBlank, so the words it read must be a run of consecutive words the host
// set. Then it writes a card frame and reads it back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "bios_boot_support.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr u32 k_done = 0x53494F21u;
constexpr u32 k_frames = 8;
constexpr u32 k_card_frame = 0x41;

std::vector<u16> g_words_set;

// A different button word each VBlank: one button pressed, walking.
void on_vblank() {
  const u32 n = static_cast<u32>(g_words_set.size());
  const u16 word = static_cast<u16>(~(1u << (n % 16)) & 0xFFFFu);
  pad_set_buttons(0, word);
  g_words_set.push_back(word);
}

u32 result(u32 i) { return guest_ram32(0x100100u + 4 * i); }

TEST(sio_guest, pad_poll_and_card_frame) {
  tw_test::scratch_dir cards("sio_guest");
  cpu_state ctx;
  bios_guest_reset(&ctx);
  devices_install();
  cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
  devices_reset();
  card_init_default(cards.path().c_str());
  ASSERT_TRUE(card_loaded(0));
  g_words_set.clear();
  vblank_set_hook(on_vblank);
  const std::vector<u8> exe = file_bytes(TW_SIO_GUEST_EXE);
  ASSERT_GE(exe.size(), 0x800u) << TW_SIO_GUEST_EXE;
  bios_devboot_place(exe);
  u32 t_addr, t_size;
  std::memcpy(&t_addr, exe.data() + 0x18, 4);
  std::memcpy(&t_size, exe.data() + 0x1C, 4);
  bios_run_modules_reset();
  bus_mark_dirty(t_addr & 0x1FFFFFu, t_size);
  bios_boot_watchdog_arm();
  ctx.pc = 0xBFC00000u;
  sched_run(&ctx);
  bios_boot_watchdog_disarm();
  vblank_set_hook(nullptr);

  ASSERT_EQ(result(0), k_done) << "the program did not finish";
  EXPECT_EQ(result(1), 0u) << "serial-port timeouts in the guest";

  // The pad: digital ID, and the words read follow the host's words one
  // VBlank apart.
  std::vector<u16> read;
  for (u32 f = 0; f < k_frames; ++f) {
    EXPECT_EQ(result(2 + f) >> 16, 0x41u) << "frame " << f;
    read.push_back(static_cast<u16>(result(2 + f)));
  }
  ASSERT_GE(g_words_set.size(), read.size());
  const auto at = std::search(g_words_set.begin(), g_words_set.end(), read.begin(), read.end());
  EXPECT_NE(at, g_words_set.end()) << "first word read 0x" << std::hex << read[0];
  EXPECT_NE(read[0], read[1]) << "the host changed the word between polls";

  // The card: written ('G'), read back ('G') with the same bytes, which are
  // also in the card image and its file.
  EXPECT_EQ(result(20), static_cast<u32>('G'));
  EXPECT_EQ(result(21), static_cast<u32>('G'));
  EXPECT_EQ(result(23), k_card_frame);
  u8 expect[128];
  u8 chk = static_cast<u8>((k_card_frame >> 8) ^ (k_card_frame & 0xFF));
  for (u32 i = 0; i < 128; ++i) {
    expect[i] = static_cast<u8>(i * 5 + 3);
    chk ^= expect[i];
  }
  EXPECT_EQ(result(22), chk);
  u8 got[128];
  for (u32 i = 0; i < 32; ++i) {
    const u32 w = result(24 + i);
    std::memcpy(got + 4 * i, &w, 4);
  }
  EXPECT_EQ(std::memcmp(got, expect, 128), 0);
  u8 image[128];
  ASSERT_EQ(card_read_frame(0, k_card_frame, image), 0);
  EXPECT_EQ(std::memcmp(image, expect, 128), 0);
  std::ifstream in(cards.path() / "card1.mcd", std::ios::binary);
  const std::vector<u8> file((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(file.size(), CARD_IMAGE_BYTES);
  EXPECT_EQ(std::memcmp(file.data() + k_card_frame * 128, expect, 128), 0);
  sio_reset();
  bus_io_devices_clear();
}

}  // namespace
