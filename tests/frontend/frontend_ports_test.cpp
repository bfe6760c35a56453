// The frontend's calls in the ports below it.
#include "frontend/frontend_ports.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/audio_output.h"
#include "frontend/display_aspect.h"
#include "frontend/frontend_values.h"
#include "frontend/host_pads.h"
#include "frontend/mouse_policy.h"
#include "gl/gl_host_port.h"
#include "gl/render_pass/render_pass.h"
#include "state/savestate_slots.h"
#include "state/shutdown_host_port.h"
#include "state/slot_host_port.h"

namespace {

// Exercises the three host ports (shutdown, OpenGL and slots) through which lower layers call the
// frontend. Each test first sets its port to null, then installs the frontend's tables and calls
// through shutdown_host(), gl_host() or slot_host(), checking the frontend state behind them.
// Ports, fe_run and presentation_options are globals that outlive a test, so each test sets its
// own port back to null at the end. The empty stubs exist only to fill a mouse policy that can be
// registered.
bool never_active(u32, u64, u64) { return false; }
void no_event(const mouse_event*) {}
void no_stick(u64, mouse_stick_state*) {}
const mouse_policy k_policy = {32, 0, never_active, no_event, no_stick};

TEST(frontend_ports, shutdown_port_gets_the_host_calls) {
  shutdown_set_host_port(nullptr);
  shutdown_set_host_port(frontend_shutdown_port());
  gl_set_host_port(frontend_gl_port());
  slot_set_host_port(frontend_slot_port());
  const shutdown_host_port& port = shutdown_host();
  // The addresses are compared and not called, so no audio device or gamepad has to be open.
  EXPECT_EQ(port.audio_close, &audio_output_shutdown);
  EXPECT_EQ(port.gamepad_close, &input_gamepad_close);

  // The mouse call gives the mouse back and forgets the policy.
  ASSERT_TRUE(mouse_policy_register(&k_policy));
  // Without this check the release below could pass with no policy ever in place.
  ASSERT_TRUE(mouse_policy_registered());
  port.mouse_release();
  EXPECT_FALSE(mouse_policy_registered());
  EXPECT_FALSE(mouse_captured());
  shutdown_set_host_port(nullptr);
}

TEST(frontend_ports, opengl_port_reads_the_frontend) {
  gl_set_host_port(nullptr);
  // Set before the default port is asked, so its answer of 0 shows that it does not read fe_run.
  fe_run.fast_forward_active = true;
  EXPECT_EQ(gl_host().fast_forward_active(), 0) << "the default knows no fast-forward";
  EXPECT_FALSE(gl_host().set_interpolation_rate(120)) << "the default refuses";
  shutdown_set_host_port(frontend_shutdown_port());
  gl_set_host_port(frontend_gl_port());
  slot_set_host_port(frontend_slot_port());

  // Fast-forward holds a render pass back, seen through the port.
  render_pass_reset();
  EXPECT_EQ(gl_host().fast_forward_active(), 1);
  EXPECT_EQ(render_pass_status(RENDER_PASS_TYPE_PLAIN), RENDER_PASS_FAST_FORWARD);
  fe_run.fast_forward_active = false;
  // Rules out only the fast-forward answer; which other status comes back is left open.
  EXPECT_NE(render_pass_status(RENDER_PASS_TYPE_PLAIN), RENDER_PASS_FAST_FORWARD);

  // The interpolation choices are the frontend's checked setters.
  const presentation_options_record saved = presentation_options;
  EXPECT_FALSE(gl_host().set_interpolation_rate(30)) << "below 60 presents per second";
  EXPECT_TRUE(gl_host().set_interpolation_rate(120));
  EXPECT_EQ(presentation_options.interpolation_rate, 120u);
  EXPECT_FALSE(gl_host().set_interpolation_blend(3));
  EXPECT_TRUE(gl_host().set_interpolation_blend(2));
  EXPECT_EQ(presentation_options.interpolation_blend, 2u);
  EXPECT_TRUE(gl_host().set_interpolation_source(1));
  EXPECT_EQ(presentation_options.interpolation_source, 1u);
  // The accepted calls wrote 120, 2 and 1 into the global options, so the whole record is put
  // back.
  presentation_options = saved;
  gl_set_host_port(nullptr);
}

TEST(frontend_ports, slot_port_shows_the_frontend_notice) {
  slot_set_host_port(nullptr);
  fe_run.last_notice.clear();
  slot_host().slot_result(false, 0, true);
  EXPECT_EQ(fe_run.last_notice, "") << "the default shows nothing";
  shutdown_set_host_port(frontend_shutdown_port());
  gl_set_host_port(frontend_gl_port());
  slot_set_host_port(frontend_slot_port());
  // Slots count from 0 in the call and from 1 in the text: slot 2 reads "slot 3".
  struct row {
    bool load;
    int slot;
    bool ok;
    const char* notice;
  };
  const row rows[] = {{false, 0, true, "Saved slot 1"}, {true, 2, false, "Load failed slot 3"}};
  for (const row& r : rows) {
    slot_host().slot_result(r.load, r.slot, r.ok);
    EXPECT_EQ(fe_run.last_notice, r.notice);
  }
  // A request the slots refuse (none are configured here) shows its note.
  EXPECT_EQ(savestate_save_slot(0), 0);
  EXPECT_EQ(fe_run.last_notice, "Save states are not available yet");
  EXPECT_EQ(fe_run.last_notice_ms, 3000);
  slot_set_host_port(nullptr);
  // Clears the notice and its time, which later tests in the same process would otherwise see.
  fe_run = frontend_run_state{};
}

}  // namespace
