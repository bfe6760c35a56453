// The frontend's calls in the ports below it.
#include "frontend/frontend_ports.h"

#include <gtest/gtest.h>

#include "frontend/audio_output.h"
#include "frontend/host_pads.h"
#include "frontend/mouse_policy.h"
#include "state/shutdown_host_port.h"

namespace {

bool never_active(u32, u64, u64) { return false; }
void no_event(const mouse_event*) {}
void no_stick(u64, mouse_stick_state*) {}
const mouse_policy k_policy = {32, 0, never_active, no_event, no_stick};

TEST(frontend_ports, shutdown_port_gets_the_host_calls) {
  shutdown_set_host_port(nullptr);
  frontend_register_ports();
  const shutdown_host_port& port = shutdown_host();
  EXPECT_EQ(port.audio_close, &audio_output_shutdown);
  EXPECT_EQ(port.gamepad_close, &input_gamepad_close);

  // The mouse call gives the mouse back and forgets the policy.
  ASSERT_TRUE(mouse_policy_register(&k_policy));
  ASSERT_TRUE(mouse_policy_registered());
  port.mouse_release();
  EXPECT_FALSE(mouse_policy_registered());
  EXPECT_FALSE(mouse_captured());
  shutdown_set_host_port(nullptr);
}

}  // namespace
