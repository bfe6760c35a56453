// The console devices under the bundled BIOS, with kit programs booted from
// the reset vector:
// - irq_count/main.c opens call-mode events for VBlank and root counters 0
//   and 2 with its own handlers, programs both counters and counts their
//   interrupts over a fixed number of frames; the counts are compared with
//   the ones the frame period and the counter periods give, under NTSC and
//   PAL.
// - dma_list/main.c clears an ordering table by DMA and sends a linked list
//   through channel 2, whose start holds the CPU until the walk is over.
// - mdec_decode/main.c uploads the MDEC's tables, decodes two macroblocks
//   through DMA channels 0 and 1 and one through the data port; the output
//   in RAM is compared with the same commands given to the decoder here.
#include <gtest/gtest.h>

#include "bios_boot_support.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/mdec.h"
#include "mdec_decode/stream.h"

namespace {

// The program's window and counter set-up (irq_count/main.c).
constexpr u32 FIRST_VBLANK = 2, FRAMES = 5;
constexpr u32 COUNTER0_PERIOD = 56448;      // system clock, target 56448
constexpr u32 COUNTER2_PERIOD = 8 * 35280;  // 1/8 clock, target 35280

struct DeviceBootBase {
  void unbind() {
    irq_bind_cause(nullptr);
    sched_reset_devices();
    bus_io_devices_clear();
    cpu_set_video_standard(0);
  }
  // Boots the program under the given standard with the real devices.
  void boot(const char* exe_path, int pal) {
    bios_guest_reset(&ctx);
    cpu_set_video_standard(pal);
    irq_vblank_test_reset();
    devices_reset();
    devices_install();
    cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
    irq_bind_cause(&ctx.cop0[COP0_CAUSE]);
    const std::vector<u8> exe = file_bytes(exe_path);
    ASSERT_GE(exe.size(), 0x800u) << exe_path;
    bios_devboot_place(exe);
    ASSERT_TRUE(bios_boot_run(&ctx, exe)) << "the boot did not end within the pass limit";
  }
  u32 result(u32 i) const { return guest_ram32(0x100000u + 4 * i); }
  cpu_state ctx;
};

struct DeviceBoot : ::testing::TestWithParam<int>, DeviceBootBase {
  void TearDown() override { unbind(); }
};

struct DeviceBootDma : ::testing::Test, DeviceBootBase {
  void TearDown() override { unbind(); }
};

TEST_P(DeviceBoot, CountsMatchTheCyclePeriods) {
  const int pal = GetParam();
  boot(TW_IRQ_COUNT_EXE, pal);
  const u32 frame = pal ? VIDEO_TIMING_PAL.vblank_cycles : VIDEO_TIMING_NTSC.vblank_cycles;
  ASSERT_EQ(result(0), 0x49525143u) << "the program did not start";
  ASSERT_EQ(result(5), 0x444F4E45u) << "the program did not finish";
  EXPECT_EQ(result(4), 1u);  // the three events opened
  EXPECT_EQ(result(1), FIRST_VBLANK + FRAMES);
  // Both periods divide the window, so its phase does not matter.
  static_assert((FRAMES * VIDEO_TIMING_NTSC.vblank_cycles) % COUNTER2_PERIOD == 0);
  static_assert((FRAMES * VIDEO_TIMING_PAL.vblank_cycles) % COUNTER2_PERIOD == 0);
  EXPECT_EQ(result(2), FRAMES * frame / COUNTER0_PERIOD);
  EXPECT_EQ(result(3), FRAMES * frame / COUNTER2_PERIOD);
  EXPECT_GE(vblank_paced_raises, FIRST_VBLANK + FRAMES);
  EXPECT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
}

// The ordering table is cleared, the list start returns with the walk over
// (8 cycles: 3 + 1, 1, 2 + 1), and the DMA interrupt reaches the program.
TEST_F(DeviceBootDma, ListWalkHoldsTheStoreThatStartsIt) {
  dma_walker_stats_reset();
  boot(TW_DMA_LIST_EXE, 0);
  ASSERT_EQ(result(0), 0x444D414Cu) << "the program did not start";
  ASSERT_EQ(result(7), 0x444F4E45u) << "the program did not finish";
  EXPECT_EQ(result(1), 7u);                   // ordering table entries
  EXPECT_EQ(result(2), 0x00000401u);          // busy already clear
  EXPECT_EQ(result(3), 0xFFFFFFu);            // MADR at the end marker
  EXPECT_GE(result(4), 8u);                   // the store took the walk's cycles
  EXPECT_LT(result(4), 200u);
  EXPECT_EQ(result(5), 1u);                   // one DMA interrupt
  EXPECT_EQ(result(6) & 0x04000000u, 0x04000000u);  // channel 2 flag (not acknowledged)
  EXPECT_EQ(dma_walk_stats_now.completes, 1u);
  EXPECT_EQ(dma_walk_stats_now.nodes_last, 3u);
  EXPECT_EQ(dma_walk_stats_now.words_last, 8u);
  dma_hold_stats hs;
  const dma_hold_record* ring = nullptr;
  dma_hold_stats_snapshot(&hs, &ring);
  ASSERT_EQ(hs.count, 1u);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring[0].held_cycles, 8u);
  EXPECT_EQ(ring[0].words, 8u);
  EXPECT_EQ(ring[0].still_active, 0u);
  EXPECT_EQ(ring[0].in_exc, 0u);
}

// The decoder's host-side answer to the program's commands.
std::vector<u8> host_decode(u32 command, u32 macroblocks) {
  mdec_init();
  mdec_write_data(0x40000001u);
  for (u32 i = 0; i < 128; i += 4)
    mdec_write_data(mdecs_quant(i) | mdecs_quant(i + 1) << 8 | mdecs_quant(i + 2) << 16 |
                    mdecs_quant(i + 3) << 24);
  mdec_write_data(0x60000000u);
  for (u32 i = 0; i < 64; i += 2) mdec_write_data(mdecs_scale[i] | static_cast<u32>(mdecs_scale[i + 1]) << 16);
  u32 words[MDECS_MAX_WORDS];
  const u32 n = mdecs_stream(macroblocks, words);
  mdec_write_data(command | n);
  for (u32 i = 0; i < n; ++i) mdec_write_data(words[i]);
  std::vector<u8> out;
  while (mdec_dma_out_ready()) {
    const u32 w = mdec_read_output_word();
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(w >> (8 * i)));
  }
  return out;
}

// Two 24-bit macroblocks through DMA and one 15-bit macroblock through the
// port come out as the decoder gives them here, and the status words
// follow the commands.
TEST_F(DeviceBootDma, MdecDecodesThroughDmaAndThePort) {
  boot(TW_MDEC_DECODE_EXE, 0);
  ASSERT_EQ(result(0), 0x4D444543u) << "the program did not start";
  ASSERT_EQ(result(7), 0x444F4E45u) << "the program did not finish";
  EXPECT_EQ(mdec_decode_count(), 2u);
  // Idle after the reset: nothing missing, block 4, depth 3, input
  // requested, no output.
  EXPECT_EQ(result(1), 0x80000000u | 1u << 28 | 3u << 25 | 4u << 16 | 0xFFFFu);
  // Channel 1 ended with every word out: no output left, not busy.
  EXPECT_EQ(result(3), 0x80000000u | 1u << 28 | 2u << 25 | 4u << 16 | 0xFFFFu);
  EXPECT_EQ(result(4) & 0x01000000u, 0u);
  // The 15-bit command waiting for its words: busy, words missing - 1.
  EXPECT_EQ(result(2), 0x80000000u | 1u << 29 | 1u << 28 | 3u << 25 | 4u << 16 | (result(6) - 1));
  EXPECT_EQ(result(5) >> 31, 1u);
  const std::vector<u8> want24 = host_decode(0x30000000u, MDECS_MACROBLOCKS);
  const std::vector<u8> want15 = host_decode(0x38000000u, 1);
  ASSERT_EQ(want24.size(), 1536u);
  ASSERT_EQ(want15.size(), 512u);
  for (u32 i = 0; i < 1536; ++i) ASSERT_EQ(bus_ram[0x100100u + i], want24[i]) << "24-bit byte " << i;
  for (u32 i = 0; i < 512; ++i) ASSERT_EQ(bus_ram[0x100800u + i], want15[i]) << "15-bit byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Standards, DeviceBoot, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param ? "PAL" : "NTSC");
                         });

}  // namespace
