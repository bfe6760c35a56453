// The VBlank steps the GPU only through its port: a double installed there
// runs once per VBlank raised, and with the default a VBlank steps no GPU.
#include <gtest/gtest.h>

#include "devices/devices.h"
#include "devices/irq.h"
#include "devices/vblank_gpu_port.h"

namespace {

u32 s_steps = 0;
u64 s_raises_seen = 0;
void note_vblank() {
  ++s_steps;
  s_raises_seen = vblank_paced_raises;
}
const vblank_gpu_port k_double = {note_vblank};

struct VblankGpuPort : ::testing::Test {
  void SetUp() override {
    s_steps = 0;
    s_raises_seen = 0;
    vblank_cycle_accum = 0;
  }
  void TearDown() override { vblank_set_gpu_port(nullptr); }
  // Adds whole VBlank periods, one at a time.
  void frames(u32 n) {
    for (u32 i = 0; i < n; ++i) vblank_accum_add(vblank_cycles_left());
  }
};

TEST_F(VblankGpuPort, EachVblankStepsTheInstalledGpuOnceAfterItsInterrupt) {
  vblank_set_gpu_port(&k_double);
  const u64 before = vblank_paced_raises;
  frames(3);
  EXPECT_EQ(vblank_paced_raises - before, 3u);
  EXPECT_EQ(s_steps, 3u);
  EXPECT_EQ(s_raises_seen, vblank_paced_raises) << "the step follows the raise";
}

TEST_F(VblankGpuPort, TheDefaultStepsNothing) {
  vblank_set_gpu_port(&k_double);
  vblank_set_gpu_port(nullptr);
  const u64 before = vblank_paced_raises;
  frames(2);
  EXPECT_EQ(vblank_paced_raises - before, 2u);
  EXPECT_EQ(s_steps, 0u);
}

}  // namespace
