// The engine's table for the GTE's port: installed, the GTE's questions are
// answered by the engine's and the GPU's own calls.
#include "widescreen/ws_gte_port.h"

#include <gtest/gtest.h>

#include "gpu/gpu_vblank.h"
#include "gte/gte_upper_port.h"
#include "widescreen/widescreen_services.h"

namespace {

TEST(WsGtePort, InstalledTheGteAsksTheEngineAndTheGpu) {
  gte_set_upper_port(&ws_gte_upper_port());
  const gte_upper_port& p = gte_upper();
  EXPECT_EQ(p.ws_suppressed, &ws_suppressed);
  EXPECT_EQ(p.ws_note_rtp_activity, &ws_note_rtp_activity);
  EXPECT_EQ(p.ws_precise_nclip_active, &ws_precise_nclip_active);
  EXPECT_EQ(p.ws_update_pgxp_need, &ws_update_pgxp_need);
  EXPECT_EQ(p.gpu_set_geometry_correction, &gpu_set_geometry_correction);
  gte_set_upper_port(nullptr);
  EXPECT_NE(gte_upper().ws_suppressed, &ws_suppressed) << "null restores the defaults";
}

}  // namespace
