/*
 * Drives the mouse capture controller through a fake host and a fake policy, with no real window,
 * clock or pointer. Both sets of callbacks share one object, s_f: a test sets its clock, capture
 * result or stick answer, feeds in events, then reads back the events and notices gathered there.
 * Latching goes through the keybinds code itself, so latches are checked with its own query. Tests
 * of capture call arm() first, which registers the policy and runs one frame.
 */
#include "frontend/mouse_policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/keybinds.h"

namespace {

// The clock starts at 10 s rather than 0, so a test can stamp an event 300 ms in the past without
// the unsigned time wrapping.
struct fake {
  bool capture = false;
  bool capture_works = true;
  u64 now = 10'000'000'000ull;
  std::vector<std::string> notices;
  std::vector<mouse_event> events;
  bool allow = true;
  mouse_stick_state stick = {16, 0, 0x80, 0x80};
};
fake s_f;

bool fake_capture(bool on) {
  if (on && !s_f.capture_works) return false;
  s_f.capture = on;
  return true;
}
void fake_latch(u32 kind) {
  // Mouse buttons are numbered above the 512 keyboard codes: kind 1 becomes 513, while kinds 6 and
  // 7 stand for the keyboard codes 41 and 226.
  const i32 code = kind == 6 ? 41 : kind == 7 ? 226 : 512 + static_cast<i32>(kind);
  keybinds_key_latch(1, code);
}
void fake_notice(const char* text) { s_f.notices.emplace_back(text); }
u64 fake_now() { return s_f.now; }
bool fake_focused() { return true; }
u32 fake_window() { return 7; }
bool fake_query(u32, u64, u64) { return s_f.allow; }
void fake_sink(const mouse_event* e) { s_f.events.push_back(*e); }
void fake_stick(u64, mouse_stick_state* st) { *st = s_f.stick; }

const mouse_host k_host = {fake_capture, fake_latch, fake_notice, fake_now, fake_focused, fake_window};
const mouse_policy k_policy = {32, 1, fake_query, fake_sink, fake_stick};

class MousePolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    s_f = fake{};
    keybinds_reset();
    mouse_controller_set_host(&k_host);
  }
  void TearDown() override {
    // arm() needs an empty policy slot, yet the tests that use it do not clear the policy
    // themselves. Tests sharing a process therefore rely on the change of host to drop it.
    mouse_controller_set_host(nullptr);
    keybinds_reset();
  }
  // A registered policy with a frame that enables the controller.
  static void arm() {
    testing::internal::CaptureStderr();
    // ASSERT_TRUE returns from arm() only, so the calling test carries on after a failed
    // registration.
    ASSERT_TRUE(mouse_policy_register(&k_policy));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    u8 x = 0x80, y = 0x80;
    // 0xFFFF is an active-low pad word with nothing pressed; with Start held (0xFFF7) or no analog
    // pad, presses would not capture.
    mouse_stick_update(true, true, 0xFFFF, &x, &y);
    mouse_policy_update(nullptr, true);
    // Registration itself sends a RESET event; dropping it lets the tests count events from zero.
    s_f.events.clear();
  }
  static host_input_event button(bool down, u64 t, i32 b = 1) {
    host_input_event e{};
    e.type = down ? HOST_EVENT_MOUSE_BUTTON_DOWN : HOST_EVENT_MOUSE_BUTTON_UP;
    e.window_id = 7;
    e.time_ns = t;
    e.button = b;
    e.mouse_id = 0;
    return e;
  }
  static host_input_event key(bool down, i32 scancode, u64 t) {
    host_input_event e{};
    e.type = down ? HOST_EVENT_KEY_DOWN : HOST_EVENT_KEY_UP;
    e.window_id = 7;
    e.time_ns = t;
    e.scancode = scancode;
    return e;
  }
};

TEST_F(MousePolicy, Registration) {
  struct row {
    mouse_policy policy;
    bool present;
    u32 size_logged;
  };
  // The rows cover a null policy, a size of 16 instead of 32, a second field of 3, a null query
  // and a null stick callback. The log must show the size as read, or 0 for a null pointer.
  const row rows[] = {
      {k_policy, false, 0},
      {{16, 1, fake_query, fake_sink, fake_stick}, true, 16},
      {{32, 3, fake_query, fake_sink, fake_stick}, true, 32},
      {{32, 0, nullptr, fake_sink, fake_stick}, true, 32},
      {{32, 0, fake_query, fake_sink, nullptr}, true, 32},
  };
  for (const row& r : rows) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mouse_policy_register(r.present ? &r.policy : nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarnwick: local mouse policy rejected (null/invalid, struct_size " + std::to_string(r.size_logged) +
                  " expected 32, or one is already registered)\n");
    EXPECT_FALSE(mouse_policy_registered());
  }
  EXPECT_TRUE(mouse_policy_register(&k_policy));
  ASSERT_EQ(s_f.events.size(), 1u);
  EXPECT_EQ(s_f.events[0].kind, MOUSE_EVENT_RESET);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(mouse_policy_register(&k_policy));
  // The size is right this time, so the refusal comes from the slot being taken.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("struct_size 32 expected 32"), std::string::npos);
  EXPECT_TRUE(mouse_policy_registered());
  mouse_policy_clear();
  EXPECT_FALSE(mouse_policy_registered());
}

TEST_F(MousePolicy, IdleControllerServesTheLatches) {
  EXPECT_FALSE(mouse_handle_event(key(true, 41, 0)));
  keybinds_key_latch(1, 41);
  // A latched key is swallowed: its press returns true and leaves the latch set, and its release
  // returns true and clears it.
  EXPECT_TRUE(mouse_handle_event(key(true, 41, 0)));
  EXPECT_TRUE(keybinds_key_latched(1, 41));
  EXPECT_TRUE(mouse_handle_event(key(false, 41, 0)));  // the release clears it
  EXPECT_FALSE(keybinds_key_latched(1, 41));
  keybinds_key_latch(1, 513);
  EXPECT_TRUE(mouse_handle_event(button(false, 0)));
  EXPECT_FALSE(keybinds_key_latched(1, 513));
  host_input_event other{};
  other.type = HOST_EVENT_MOUSE_MOTION;
  EXPECT_FALSE(mouse_handle_event(other));
  // Releasing with no policy changes nothing visible.
  mouse_release();
  EXPECT_FALSE(mouse_captured());
  EXPECT_TRUE(s_f.events.empty());
}

TEST_F(MousePolicy, HeldLeftButtonCaptures) {
  arm();
  EXPECT_TRUE(mouse_handle_event(button(true, s_f.now)));
  EXPECT_TRUE(mouse_captured());
  EXPECT_TRUE(s_f.capture);
  EXPECT_TRUE(keybinds_key_latched(1, 513));  // the click never reaches the pad
  ASSERT_EQ(s_f.events.size(), 1u);
  EXPECT_EQ(s_f.events[0].kind, MOUSE_EVENT_CAPTURED);
  EXPECT_EQ(s_f.events[0].time_ns, s_f.now);
  // Motion while captured goes to the sink; non-finite motion drops the capture.
  host_input_event m{};
  m.type = HOST_EVENT_MOUSE_MOTION;
  m.window_id = 7;
  m.time_ns = s_f.now;
  m.dx = 3.5;
  m.dy = -2;
  EXPECT_FALSE(mouse_handle_event(m));
  ASSERT_EQ(s_f.events.size(), 2u);
  EXPECT_EQ(s_f.events[1].kind, MOUSE_EVENT_MOTION);
  EXPECT_EQ(s_f.events[1].dx, 3.5);
  // The right stick follows the policy's answer.
  s_f.stick = {16, 1, 0x10, 0xF0};
  u8 x = 0x80, y = 0x80;
  mouse_stick_update(true, true, 0xFFFF, &x, &y);
  EXPECT_EQ(x, 0x10);
  EXPECT_EQ(y, 0xF0);
  m.dx = NAN;
  mouse_handle_event(m);
  EXPECT_FALSE(mouse_captured());
  EXPECT_FALSE(s_f.capture);
  EXPECT_EQ(s_f.events.back().kind, MOUSE_EVENT_RESET);
}

TEST_F(MousePolicy, ReleasingTheButtonEndsTheCapture) {
  arm();
  mouse_handle_event(button(true, s_f.now));
  s_f.now += 1'000'000;
  EXPECT_TRUE(mouse_handle_event(button(false, s_f.now)));
  EXPECT_FALSE(mouse_captured());
  EXPECT_FALSE(s_f.capture);
}

TEST_F(MousePolicy, StalePressResetsInstead) {
  arm();
  // At 300 ms behind the fake clock the press is too old to capture. It is not swallowed and sets
  // no latch.
  EXPECT_FALSE(mouse_handle_event(button(true, s_f.now - 300'000'000)));
  EXPECT_FALSE(mouse_captured());
  ASSERT_EQ(s_f.events.size(), 1u);
  EXPECT_EQ(s_f.events[0].kind, MOUSE_EVENT_RESET);
  EXPECT_FALSE(keybinds_key_latched(1, 513));
}

TEST_F(MousePolicy, EscapeReleasesAndIsHiddenUntilUp) {
  arm();
  mouse_handle_event(button(true, s_f.now));
  ASSERT_TRUE(mouse_captured());
  EXPECT_TRUE(mouse_handle_event(key(true, 41, s_f.now)));
  EXPECT_FALSE(mouse_captured());
  EXPECT_FALSE(s_f.capture);
  EXPECT_TRUE(keybinds_key_latched(1, 41));
  // Player 1's Escape binding does not see the key until it is released.
  keybinds_rebind(1, 14, 41);  // start = Escape
  u8 keys[512] = {};
  keys[41] = 1;
  // The mask call itself updates the latch, so the order matters. The first call sees Escape down
  // but latched, the second sees it up and drops the latch, and the third sees a fresh press that
  // clears bit 3: 0xFFFF becomes 0xFFF7.
  EXPECT_EQ(keybinds_button_mask(keys, 0, 1), 0xFFFF);
  keys[41] = 0;
  EXPECT_EQ(keybinds_button_mask(keys, 0, 1), 0xFFFF);
  keys[41] = 1;
  EXPECT_EQ(keybinds_button_mask(keys, 0, 1), 0xFFF7);
}

TEST_F(MousePolicy, RefusalsAndFailures) {
  arm();
  // Not enabled without an analog pad or with Start held.
  u8 x = 0x80, y = 0x80;
  mouse_stick_update(true, false, 0xFFFF, &x, &y);
  EXPECT_FALSE(mouse_handle_event(button(true, s_f.now)));
  EXPECT_FALSE(mouse_captured());
  mouse_handle_event(button(false, s_f.now));
  mouse_stick_update(true, true, 0xFFF7, &x, &y);
  EXPECT_FALSE(mouse_handle_event(button(true, s_f.now)));
  mouse_handle_event(button(false, s_f.now));
  // A capture the host refuses gives one notice.
  mouse_stick_update(true, true, 0xFFFF, &x, &y);
  s_f.capture_works = false;
  // The press is swallowed even though the capture failed. The second failure below is swallowed
  // too, but adds no second notice.
  EXPECT_TRUE(mouse_handle_event(button(true, s_f.now)));
  EXPECT_FALSE(mouse_captured());
  mouse_handle_event(button(false, s_f.now));
  EXPECT_TRUE(mouse_handle_event(button(true, s_f.now)));
  ASSERT_EQ(s_f.notices.size(), 1u);
  EXPECT_EQ(s_f.notices[0], "Mouse capture failed; native controls remain active");
  // A bound hold key gives its notice once.
  mouse_handle_event(button(false, s_f.now));
  keybinds_rebind(1, 4, 515);  // cross = right mouse button, the hold key
  // Code 515 is 512 + 3. Two frames with the conflict in place raise the notice total from one to
  // two, not three.
  mouse_policy_update(nullptr, true);
  mouse_policy_update(nullptr, true);
  ASSERT_EQ(s_f.notices.size(), 2u);
  EXPECT_EQ(s_f.notices[1], "Mouse hold disabled: control is bound to P1");
  // A late frame drops the capture.
  s_f.capture_works = true;
  keybinds_rebind(1, 4, 27);
  mouse_policy_update(nullptr, true);
  mouse_handle_event(button(true, s_f.now));
  ASSERT_TRUE(mouse_captured());
  s_f.now += 300'000'000;
  mouse_policy_update(nullptr, true);
  EXPECT_FALSE(mouse_captured());
}

}  // namespace
