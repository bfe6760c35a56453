// The presentation forwards offered to mod code answer as their targets.
#include <gtest/gtest.h>

#include "widescreen/ws_margin.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "modrt/mod_present_services.h"

namespace {

// Writes a few GP1(08h) display modes and checks that the width and height forwards agree with a
// fresh display snapshot after each, then compares the two widescreen margin forwards with the
// functions they stand for.
TEST(ModPresent, ForwardsAnswerAsTheirTargets) {
  for (u32 mode : {0x08000000u, 0x08000001u, 0x08000003u, 0x08000024u}) {
    gpu_gp1_write(mode);
    gpu_display_state d{};
    gpu_display_state_snapshot(&d);
    EXPECT_EQ(mod_display_width(), d.width) << std::hex << mode;
    EXPECT_EQ(mod_display_height(), d.height) << std::hex << mode;
  }
  EXPECT_EQ(mod_ws_cull_margin(), ws_cull_margin());
  EXPECT_EQ(mod_ws_native_wide_margin(), ws_native_wide_margin_export());
}

}  // namespace
