// The save-state layer's calls in the OpenGL layer's port, and what the
// render passes make of that port.
#include "state/state_ports.h"

#include <gtest/gtest.h>

#include "gl/gl_state_port.h"
#include "gl/render_pass/render_pass.h"
#include "state/netplay_null.h"
#include "state/savestate_menu.h"
#include "state/selfcheck.h"
#include "state/ui_services.h"

namespace {

// Checks the port through which the OpenGL layer reaches the save-state layer, first its wiring
// and then its effect. The first test installs the real ports and compares the function pointers;
// the second installs a double whose holds are plain variables and watches the render pass status.
// The installed port is process-wide, so both tests finish by setting it to null.
TEST(state_ports, opengl_port_gets_the_overlays_and_the_holds) {
  gl_set_state_port(nullptr);
  irq_set_boundary_port(state_irq_boundary_port());
  cdrom_set_state_port(state_cdrom_port());
  run_set_state_port(state_run_port());
  gl_set_state_port(state_gl_port());
  const gl_state_port& port = gl_state();
  // The four image functions share one signature, so swapped slots would still compile; only
  // comparing addresses pins their order.
  EXPECT_EQ(port.overlay_image[0], &ui_osd_text_image);
  EXPECT_EQ(port.overlay_image[1], &ui_overlay_image_2);
  EXPECT_EQ(port.overlay_image[2], &ui_bottom_panel_image);
  EXPECT_EQ(port.overlay_image[3], &savestate_menu_image);
  EXPECT_EQ(port.bottom_panel_slide, &ui_bottom_panel_slide);
  EXPECT_EQ(port.before_present, &ui_before_present_hook);
  EXPECT_EQ(port.net_resimulating, &net_is_resimulating);
  EXPECT_EQ(port.net_local_view_blocked, &net_render_pass_blocked);
  EXPECT_EQ(port.selfcheck_window_active, &selfcheck_window_active);
  EXPECT_EQ(port.rewind_menu_open, &rewind_menu_open);
  EXPECT_EQ(port.modal_overlay_open(), ui_modal_overlay_open() != 0);
  gl_set_state_port(nullptr);
}

// A port double: each hold on its own blocks a render pass.
bool s_resim = false, s_check = false;
i32 s_rewind = 0;
bool no() { return false; }
int zero() { return 0; }
int no_image(const u32**, i32*, i32*) { return 0; }
double no_slide() { return 0.0; }
void nothing() {}
bool resim() { return s_resim; }
bool check() { return s_check; }
i32 rewind() { return s_rewind; }
// Only resim, check and rewind read variables; the other entries report nothing, so they cannot be
// what blocks a pass.
const gl_state_port k_double = {
    no, {no_image, no_image, no_image, no_image}, no_slide, nothing, resim, zero, check, rewind};

TEST(state_ports, each_hold_blocks_a_render_pass) {
  gl_set_state_port(&k_double);
  render_pass_reset();
  // The status without holds is recorded rather than fixed to a value; all that matters is that it
  // is not the blocked one.
  const i32 free_status = render_pass_status(RENDER_PASS_TYPE_PLAIN);
  EXPECT_NE(free_status, RENDER_PASS_BLOCKED);
  struct row {
    bool resim, check;
    i32 rewind;
  };
  // Each row raises a single hold, so a hold that is ignored cannot hide behind another.
  for (const row& r : {row{true, false, 0}, row{false, true, 0}, row{false, false, 1}}) {
    s_resim = r.resim, s_check = r.check, s_rewind = r.rewind;
    EXPECT_EQ(render_pass_status(RENDER_PASS_TYPE_PLAIN), RENDER_PASS_BLOCKED)
        << r.resim << r.check << r.rewind;
  }
  s_resim = s_check = false, s_rewind = 0;
  // Holds are not latched: once they drop, the earlier status is back without a reset.
  EXPECT_EQ(render_pass_status(RENDER_PASS_TYPE_PLAIN), free_status);
  gl_set_state_port(nullptr);
}

}  // namespace
