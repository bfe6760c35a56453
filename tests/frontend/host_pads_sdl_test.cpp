// Host controllers end to end on SDL2 virtual gamepads and pushed key
// events (SDL's dummy video driver): what a pad or a key does reaches the
// route's button word and the console's pad state, plugging and unplugging
// mid-run is followed, wheels become JogCons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>
#include <string>

#include "config/port_ini.h"
#include "devices/sio.h"
#include "frontend/controller_policy.h"
#include "frontend/host_pads.h"
#include "frontend/keybinds.h"
#include "frontend/pad_route.h"
#include "platform/host_gamepad.h"
#include "platform/host_input.h"
#include "platform/host_sdl.h"
#include "platform/host_virtual_pad.h"
#include "state/start_diagnostics.h"
#include "tests/support/env_switch_set.h"

namespace {

class HostPads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    switch_setenv("SDL_VIDEODRIVER", "dummy", 1);
    sdl_up = host_sdl_init_video(true);
  }
  static void TearDownTestSuite() { host_sdl_quit(); }
  void SetUp() override {
    if (!sdl_up) GTEST_SKIP() << "SDL video (dummy driver) did not start: " << host_sdl_error();
    clean();
  }
  void TearDown() override {
    for (host_virtual_pad* p : pads_) host_virtual_pad_detach(p);
    pads_.clear();
    for (i32 sc = 1; sc < 512; ++sc) host_input_push_key(sc, false);
    host_input_update();
    clean();
  }
  static void clean() {
    input_host_pads_reset();
    port_ini.entries.clear();
    controller_policy_reset();
    keybinds_reset();
    pad_reset_slots();
    input_pad_ports_set(2);
  }
  host_virtual_pad* plug(const char* name) {
    host_virtual_pad* p = host_virtual_pad_attach(name);
    EXPECT_NE(p, nullptr) << host_sdl_error();
    if (p != nullptr) pads_.push_back(p);
    host_input_update();
    return p;
  }
  void unplug(host_virtual_pad* p) {
    std::erase(pads_, p);
    host_virtual_pad_detach(p);
    host_input_update();
  }
  // The settings, then the controllers opened; what was logged.
  static std::string configure(std::map<std::string, std::string> entries) {
    port_ini.entries = std::move(entries);
    testing::internal::CaptureStdout();
    input_players_load();
    return testing::internal::GetCapturedStdout();
  }
  static std::string reopen() {
    testing::internal::CaptureStdout();
    input_open_controllers();
    return testing::internal::GetCapturedStdout();
  }
  // One host frame of input: SDL's state, then the route.
  static u16 frame(u32 port = 0) {
    host_input_update();
    input_route_offline();
    return pad_buttons_get(port);
  }
  static inline bool sdl_up = false;
  std::vector<host_virtual_pad*> pads_;
};

TEST_F(HostPads, ButtonAndKeyReachThePort) {
  host_virtual_pad* p = plug("Tarnwick Virtual Pad");
  ASSERT_NE(p, nullptr);
  const std::string log = configure({{"player0.kind", "2"}});
  EXPECT_EQ(log, "tarnwick runtime: opened controller for slot 1 (instance " +
                     std::to_string(host_virtual_pad_instance(p)) + "): Tarnwick Virtual Pad\n");
  EXPECT_EQ(host_pads[0].instance_id, host_virtual_pad_instance(p));
  EXPECT_EQ(std::string(host_pads[0].guid).size(), 32u);  // the device's GUID text
  EXPECT_EQ(frame(), 0xFFFF);
  host_virtual_pad_button(p, 1, true);  // east: circle
  EXPECT_EQ(frame(), 0xDFFF);
  pad_frame f;
  ASSERT_TRUE(input_pad_frame(0, &f, false, false));
  EXPECT_EQ(f.buttons, 0xDFFF);
  EXPECT_EQ(f.type, 1);
  host_input_push_key(27, true);  // X: cross for player 1
  EXPECT_EQ(frame(), 0x9FFF);
  // Netplay's local sample does not merge the keyboard into a gamepad pad.
  ASSERT_TRUE(input_sample_local_pad(0, &f));
  EXPECT_EQ(f.buttons, 0xDFFF);
  // A menu's hold-off keeps the port neutral.
  input_route_set_holdoff_query([] { return true; });
  EXPECT_EQ(frame(), 0xFFFF);
  input_route_set_holdoff_query(nullptr);
  EXPECT_EQ(frame(), 0x9FFF);
  host_virtual_pad_button(p, 1, false);
  EXPECT_EQ(frame(), 0xBFFF);
  host_input_push_key(27, false);
  EXPECT_EQ(frame(), 0xFFFF);
}

// The Start diagnostics follow a press through the route: the consumer
// notes each frame's Start bit per port, the bisect sample of port 0 shows
// the host device, the written frame and the pad model agreeing.
TEST_F(HostPads, StartDiagnosticsFollowThePress) {
  host_virtual_pad* p = plug("Tarnwick Virtual Pad");
  ASSERT_NE(p, nullptr);
  configure({{"player0.kind", "2"}});
  input_pad_ports_set(1);
  switch_setenv("PSX_START_CONSUMER", "1", 1);
  switch_setenv("PSX_START_BISECT", "1", 1);
  start_diagnostics_test_reset();
  // One frame's lines, without the wall-clock fields.
  auto lines = [] {
    testing::internal::CaptureStderr();
    frame();
    std::string out = testing::internal::GetCapturedStderr(), kept;
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(at, end - at);
      at = end + 1;
      if (line.find(" ON (") != std::string::npos) continue;  // the announcements
      const size_t w = line.find(" wall_ms=");
      if (w != std::string::npos) line.erase(w, line.find(' ', w + 1) - w);
      kept += line + "\n";
    }
    return kept;
  };
  EXPECT_EQ(lines(),
            "tarnwick: start-consumer n=1 mode=offline sim=1 slot=0 start=0 edge=- buttons=ffff resim=0\n"
            "tarnwick: start-bisect n=1 mode=offline path=offline sim=1 sdl=0 cap=0 deb=0 sio=0 latch=1 tip_hold=0 "
            "resim=0\n");
  host_virtual_pad_button(p, 6, true);  // Start
  EXPECT_EQ(lines(),
            "tarnwick: start-consumer n=2 mode=offline sim=2 slot=0 start=1 edge=\u2193 buttons=fff7 resim=0\n"
            "tarnwick: start-bisect n=2 mode=offline path=offline sim=2 sdl=1 cap=1 deb=1 sio=1 latch=1 tip_hold=0 "
            "resim=0\n");
  host_virtual_pad_button(p, 6, false);
  EXPECT_EQ(lines(),
            "tarnwick: start-consumer n=3 mode=offline sim=3 slot=0 start=0 edge=\u2191 buttons=ffff resim=0\n"
            "tarnwick: start-bisect n=3 mode=offline path=offline sim=3 sdl=0 cap=0 deb=0 sio=0 latch=1 tip_hold=0 "
            "resim=0\n");
  // The capture sample: the host device held, the captured word's bit.
  host_virtual_pad_button(p, 6, true);
  host_input_update();
  testing::internal::CaptureStderr();
  EXPECT_EQ(input_start_bisect_cap(0xFFFF, 0), 1);
  EXPECT_EQ(input_start_bisect_cap(0xFFF7, 2), 1);  // no device above slot 1
  std::string cap = testing::internal::GetCapturedStderr();
  for (size_t w; (w = cap.find(" wall_ms=")) != std::string::npos;) cap.erase(w, cap.find(' ', w + 1) - w);
  EXPECT_EQ(cap,
            "tarnwick: start-bisect n=4 mode=offline path=cap sim=0 sdl=1 cap=0 deb=na sio=na latch=0 tip_hold=0 "
            "resim=0\n"
            "tarnwick: start-bisect n=5 mode=offline path=cap sim=0 sdl=0 cap=1 deb=na sio=na latch=0 tip_hold=0 "
            "resim=0\n");
  host_virtual_pad_button(p, 6, false);
  // Switched off, the route and the capture sample are silent.
  switch_unsetenv("PSX_START_CONSUMER");
  switch_unsetenv("PSX_START_BISECT");
  start_diagnostics_test_reset();
  EXPECT_EQ(lines(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(input_start_bisect_cap(0xFFF7, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HostPads, KeyboardPadAndDigitalSticks) {
  configure({{"player1.kind", "1"}, {"player1.mode", "2"}});
  EXPECT_TRUE(pad_connected_get(1));
  host_input_push_key(40, true);  // Return: start
  host_input_push_key(82, true);  // Up: the D-pad and the left stick
  EXPECT_EQ(frame(1), 0xFFE7);
  u8 s[4];
  pad_sticks_get(1, s);
  EXPECT_EQ(s[1], 0x80);  // digital: centred sticks, whatever keys are held
  EXPECT_EQ(pad_type_get(1), 0);
  // In analog mode the stick keys move the stick.
  configure({{"player1.mode", "1"}});
  frame(1);
  pad_sticks_get(1, s);
  EXPECT_EQ(s[1], 0x00);
}

TEST_F(HostPads, UnplugReleasesAndPlugIsPickedUp) {
  host_virtual_pad* p = plug("Tarnwick Virtual Pad");
  ASSERT_NE(p, nullptr);
  configure({{"player0.kind", "2"}});
  host_virtual_pad_button(p, 0, true);  // south: cross
  EXPECT_EQ(frame(), 0xBFFF);
  unplug(p);
  EXPECT_EQ(reopen(), "");
  EXPECT_EQ(host_pads[0].gamepad, nullptr);
  EXPECT_EQ(host_pads[0].instance_id, -1);
  // Released: the port stays connected (the slot still wants a gamepad) and
  // reports neutral input.
  EXPECT_EQ(frame(), 0xFFFF);
  EXPECT_TRUE(pad_connected_get(0));
  // A pad plugged in mid-run is taken by the waiting slot.
  host_virtual_pad* q = plug("Second Pad");
  ASSERT_NE(q, nullptr);
  EXPECT_NE(reopen().find("opened controller for slot 1"), std::string::npos);
  host_virtual_pad_button(q, 3, true);  // north: triangle
  EXPECT_EQ(frame(), 0xEFFF);
}

TEST_F(HostPads, WheelIsAJogCon) {
  ASSERT_NE(plug("Logitech G29 Driving Force Racing Wheel"), nullptr);
  const std::string log = configure({{"player0.kind", "2"}, {"player0.mode", "2"}});
  EXPECT_NE(log.find("tarnwick runtime: steering wheel detected for slot 1; using JogCon SIO input\n"),
            std::string::npos);
  EXPECT_EQ(host_pads[0].steering_wheel, 1);
  EXPECT_EQ(pad_type_get(0), 2);
  pad_frame f;
  ASSERT_TRUE(input_pad_frame(0, &f, false, false));
  EXPECT_EQ(f.type, 2);
}

TEST_F(HostPads, StickDeadzoneEdgeThroughTheRoute) {
  host_virtual_pad* p = plug("Tarnwick Virtual Pad");
  ASSERT_NE(p, nullptr);
  configure({{"player0.kind", "2"}, {"player0.mode", "2"}, {"player0.deadzone", "3277"}});
  host_virtual_pad_axis(p, 1, -3278);  // left stick up: the D-pad in digital mode
  EXPECT_EQ(frame(), 0xFFEF);
  host_virtual_pad_axis(p, 1, -3277);
  EXPECT_EQ(frame(), 0xFFFF);
  // Analog mode: the stick is a stick, shaped.
  configure({{"player0.mode", "1"}});
  host_virtual_pad_axis(p, 0, 32767);
  host_virtual_pad_axis(p, 1, 32767);
  EXPECT_EQ(frame(), 0xFFFF);
  u8 s[4];
  pad_sticks_get(0, s);
  EXPECT_EQ(s[0], 0xDA);
  EXPECT_EQ(s[1], 0xDA);
  host_virtual_pad_axis(p, 0, 3000);
  host_virtual_pad_axis(p, 1, 0);
  frame();
  pad_sticks_get(0, s);
  EXPECT_EQ(s[0], 0x80);
  EXPECT_EQ(s[1], 0x80);
  // Triggers: SDL maps the virtual device's -32768..32767 onto 0..32767;
  // find the raw values that read 16384 and 16383.
  i32 hit = 0;
  for (i32 raw = -8; raw <= 8; ++raw) {
    host_virtual_pad_axis(p, 4, static_cast<i16>(raw));
    host_virtual_pad_axis(p, 5, static_cast<i16>(raw));
    host_input_update();
    const i16 v = host_gamepad_axis(host_pads[0].gamepad, 4);
    if (v != 16384 && v != 16383) continue;
    ++hit;
    u32 flags = 0;
    u8 l = 0, r = 0;
    input_gamepad_triggers(0, &flags, &l, &r);
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(l, v == 16384 ? 128 : 127) << v;
    EXPECT_EQ(r, l);
  }
  EXPECT_GE(hit, 2);
}

TEST_F(HostPads, SameGuidPadsKeepTheirSlots) {
  host_virtual_pad* a = plug("Twin Pad");
  host_virtual_pad* b = plug("Twin Pad");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::string guid = host_joystick_guid(0);
  ASSERT_EQ(guid, host_joystick_guid(1));
  configure({{"player0.kind", "2"}, {"player0.guid", guid}, {"player1.kind", "2"}, {"player1.guid", guid}});
  EXPECT_EQ(host_pads[0].instance_id, host_virtual_pad_instance(a));
  EXPECT_EQ(host_pads[1].instance_id, host_virtual_pad_instance(b));
  host_virtual_pad_button(b, 6, true);  // start on the second pad: port 2
  EXPECT_EQ(frame(0), 0xFFFF);
  EXPECT_EQ(pad_buttons_get(1), 0xFFF7);
  // Re-matching keeps each pad in its slot.
  reopen();
  EXPECT_EQ(host_pads[0].instance_id, host_virtual_pad_instance(a));
  EXPECT_EQ(host_pads[1].instance_id, host_virtual_pad_instance(b));
  // The first pad gone, slot 0 does not steal slot 1's.
  unplug(a);
  reopen();
  EXPECT_EQ(host_pads[0].gamepad, nullptr);
  EXPECT_EQ(host_pads[1].instance_id, host_virtual_pad_instance(b));
}

TEST_F(HostPads, DeveloperInputCollectsEveryGamepad) {
  switch_setenv("PSX_DEV_INPUT", " ON ", 1);
  input_dev_enabled_reread();
  ASSERT_EQ(input_dev_enabled(), 1);
  host_virtual_pad* a = plug("Pad A");
  host_virtual_pad* b = plug("Pad B");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  configure({});  // slot 0 without a host device
  EXPECT_EQ(host_pads[0].kind, HOST_PAD_NONE);
  host_virtual_pad_button(a, 1, true);  // circle on one pad
  host_virtual_pad_button(b, 0, true);  // cross on the other
  host_virtual_pad_axis(b, 2, 32767);   // and its right stick pushed right
  EXPECT_EQ(frame(0), 0x9FFF);
  u8 s[4];
  pad_sticks_get(0, s);
  EXPECT_EQ(s[2], 0xFF);
  EXPECT_EQ(s[0], 0x80);
  EXPECT_TRUE(input_stick_bytes(0, s));
  EXPECT_EQ(s[2], 0xFF);
  EXPECT_EQ(frame(1), 0xFFFF);  // port 2 has no device: unchanged
  switch_unsetenv("PSX_DEV_INPUT");
  input_dev_enabled_reread();
  EXPECT_EQ(input_dev_enabled(), 0);
  pad_frame f;
  EXPECT_FALSE(input_pad_frame(0, &f, false, false));
}

TEST_F(HostPads, DeviceEventsReopenTheControllers) {
  configure({{"player0.kind", "2"}});
  host_input_event e;
  while (host_input_poll_event(&e)) {
  }
  host_virtual_pad* p = plug("Hot Pad");
  ASSERT_NE(p, nullptr);
  // The arrival event reopens: the waiting slot takes the pad.
  bool reopened = false;
  testing::internal::CaptureStdout();
  while (host_input_poll_event(&e)) reopened = input_device_event(e) || reopened;
  EXPECT_NE(testing::internal::GetCapturedStdout().find("(instance " + std::to_string(host_virtual_pad_instance(p)) +
                                                          "): Hot Pad"),
            std::string::npos);
  EXPECT_TRUE(reopened);
  EXPECT_EQ(host_pads[0].instance_id, host_virtual_pad_instance(p));
  // The removal event releases it.
  unplug(p);
  reopened = false;
  while (host_input_poll_event(&e)) reopened = input_device_event(e) || reopened;
  EXPECT_TRUE(reopened);
  EXPECT_EQ(host_pads[0].gamepad, nullptr);
  host_input_event key{};
  key.type = HOST_EVENT_KEY_DOWN;
  EXPECT_FALSE(input_device_event(key));
}

}  // namespace
