// The drive reaches the interrupt controller, the DMA and the SPU only
// through its port: a double installed there sees every call, and with the
// defaults the drive runs on without raising the console's line.
#include "cdrom_fixture.h"

#include "cdrom/cdrom_devices_port.h"
#include "core/stereo_frame.h"
#include "devices/devices.h"

using namespace cdrom_test;

namespace {

struct double_record {
  std::vector<u32> raised;
  u32 clears = 0;
  u32 pushed = 0;
};
double_record rec;

void note_irq(u32 flags) { rec.raised.push_back(flags); }
bool no_dma() { return false; }
void note_push(const spu_frame*, i32 n) { rec.pushed += static_cast<u32>(n); }
void note_clear() { ++rec.clears; }
void no_note(u32, u32) {}
u32 no_progress() { return 0; }

const cdrom_devices_port k_double = {note_irq, no_dma, note_push, note_clear, no_note, no_progress};

struct DevicesPort : ::testing::Test {
  void SetUp() override {
    rec = {};
    reset(disc_test::disc("test.iso").c_str());
  }
  void TearDown() override {
    cdrom_set_devices_port(devices_cdrom_port());
    reset(nullptr);
  }
};

TEST_F(DevicesPort, TheInterruptGoesThroughTheInstalledCalls) {
  cdrom_set_devices_port(&k_double);
  command(0x01);  // Getstat: first response, flag 3
  EXPECT_EQ(flag(), 3);
  ASSERT_LE(run_until([] { return !rec.raised.empty(); }, 1'000'000u), 1'000'000u);
  EXPECT_EQ(rec.raised.size(), 1u);
  EXPECT_EQ(rec.raised[0], 3u) << "the flags that raised the line";
  EXPECT_FALSE(signalled()) << "the console's line is the double's to raise";
}

TEST_F(DevicesPort, TheRealCallsRaiseTheConsolesLine) {
  command(0x01);
  ASSERT_LE(run_until([] { return signalled(); }, 1'000'000u), 1'000'000u);
  EXPECT_TRUE(rec.raised.empty());
}

TEST_F(DevicesPort, TheDefaultsRaiseNothingAndTheDriveRunsOn) {
  cdrom_set_devices_port(nullptr);
  command(0x01);
  run(1'000'000u);
  EXPECT_EQ(flag(), 3) << "the drive still answers";
  EXPECT_FALSE(signalled());
  EXPECT_TRUE(rec.raised.empty());
}

TEST_F(DevicesPort, StartingTheDriveEmptiesTheCdInputThroughThePort) {
  cdrom_set_devices_port(&k_double);
  cdrom_init(disc_test::disc("test.iso").c_str());
  EXPECT_GE(rec.clears, 1u);
  EXPECT_EQ(rec.pushed, 0u);
}

}  // namespace
