// Mod controller sources, pad transforms and the per-player pad route.
#include <gtest/gtest.h>

#include <string>

#include "frontend/pad_route.h"
#include "modrt/mod_pad_hooks.h"

namespace {

// Runs the mod pad hooks against a scripted host and checks the frame that comes out. A test sets
// the global g and the callback globals, registers a controller source or a transform, and calls
// the hook directly or through mod_pad_transform_apply, whose provider table leads back into the
// real source and transform code. Registrations outlive a single test, so the fixture resets both
// kinds and takes the pending neutral deliveries before a test begins. Buttons read 0xFFFF when
// nothing is pressed, and centred sticks read 128.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What the fake providers were asked and what they answer.
struct fake_host {
  bool has_device = true;
  bool suppressed = false;
  pad_frame host{0xFFFE, {1, 2, 3, 4}, 1, 1};
  // Differs from host.buttons so that a test can tell which of the two readings reached the
  // transform.
  u16 raw_buttons = 0x7FFF;
  u8 raw_sticks[4] = {9, 9, 9, 9};
  int releases = 0, feeds = 0;
};
fake_host g;

pad_provider_table fake_table() {
  pad_provider_table t{};
  t.menu_input_holdoff_active = [] { return g.suppressed; };
  t.host_pad_frame = [](void*, i32, pad_frame* f, bool neutral) {
    if (!g.has_device) return false;
    *f = g.host;
    if (neutral) *f = {0xFFFF, {0x80, 0x80, 0x80, 0x80}, g.host.type, 1};
    return true;
  };
  t.mod_source = [](void*, i32 slot, mod_controller_state* st, u8* neutral) {
    return mod_controller_source_read(slot, st, neutral);
  };
  t.neutral_frame = [](void*, i32, pad_frame* f) { *f = {0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1}; };
  t.source_frame = [](void*, i32, const mod_controller_state* st, bool neutral, pad_frame* f) {
    *f = {u16(st->buttons), {u8(st->sticks[0]), u8(st->sticks[1]), u8(st->sticks[2]), u8(st->sticks[3])},
          u8(st->analog), 1};
    if (neutral) f->buttons = 0xFFFF;
  };
  t.mouse_release = [] { ++g.releases; };
  t.mouse_stick = [](void*, bool, bool, u32, u8*, u8*) { ++g.feeds; };
  t.gamepad_triggers = [](void*, i32, u32* flags, u8* l, u8* r) {
    *flags = 7;
    *l = 200;
    *r = 100;
  };
  t.frame_validate = [](void*, i32 slot, pad_frame* f) { return mod_pad_transform_frame(slot, f); };
  t.host_buttons_sticks = [](void*, i32, u16* b, u8 s[4]) {
    *b = g.raw_buttons;
    for (int i = 0; i < 4; ++i) s[i] = g.raw_sticks[i];
    return true;
  };
  return t;
}

class ModPad : public ::testing::Test {
 protected:
  void SetUp() override {
    g = fake_host{};
    mod_controller_source_reset();
    mod_pad_transform_reset();
    mod_controller_source_new_frame();
    // Take the one neutral delivery each reset arms.
    mod_controller_state st;
    for (i32 p = 0; p < 2; ++p) mod_controller_source_read(p, &st, nullptr);
    mod_pad_transform_input in{44, 0, 0xFFFF, {128, 128, 128, 128}, 0, 0, 0, 0};
    mod_pad_frame out;
    for (u32 p = 0; p < 2; ++p) mod_pad_transform_run(p, &in, nullptr, &out);
    // A source runs once a frame and the reads above have used this one, so the test needs a frame
    // of its own.
    mod_controller_source_new_frame();
  }
};

mod_controller_state g_next;
i32 g_calls = 0;
i32 g_result = 1;
i32 source_cb(mod_controller_state* st) {
  ++g_calls;
  // With result 0 the state is left unwritten, which the hook treats as a source with nothing to
  // say this frame.
  if (g_result != 0) *st = g_next;
  return g_result;
}

TEST_F(ModPad, SourceRunsOncePerFrameAndSticksFollowAnalog) {
  ASSERT_EQ(mod_controller_source_set(0, source_cb), 1);
  EXPECT_EQ(mod_controller_source_set(2, source_cb), 0);
  EXPECT_EQ(mod_controller_source_active(0), 1);
  g_calls = 0;
  g_result = 1;
  // The sticks are off centre but analog is 0, so the reader must deliver 128 for each of them.
  g_next = {28, 0xFFF0, {10, 20, 30, 40}, 0};
  mod_controller_state st{};
  u8 neutral = 9;
  ASSERT_TRUE(mod_controller_source_read(0, &st, &neutral));
  EXPECT_EQ(neutral, 0);
  EXPECT_EQ(st.buttons, 0xFFF0u);
  for (u32 v : st.sticks) EXPECT_EQ(v, 128u);
  // A second read in the same frame repeats the stored state; the callback count stays at 1 until
  // a new frame begins.
  ASSERT_TRUE(mod_controller_source_read(0, &st, &neutral));
  EXPECT_EQ(g_calls, 1);
  mod_controller_source_new_frame();
  g_next.analog = 1;
  ASSERT_TRUE(mod_controller_source_read(0, &st, &neutral));
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(st.sticks[2], 30u);
  EXPECT_FALSE(mod_controller_source_read(1, &st, &neutral));
}

TEST_F(ModPad, SourceWithoutStateLetsHostButtonsThrough) {
  mod_controller_source_set(0, source_cb);
  g_result = 0;
  // Bit 6 is cleared as a pressed host button. It gets through, while the host's sticks 1 to 4
  // give way to the centred ones of the neutral state.
  g.host.buttons = 0xFFBF;
  const pad_provider_table t = fake_table();
  pad_frame f{};
  ASSERT_TRUE(mod_pad_transform_apply(&t, 0, &f));
  EXPECT_EQ(f.buttons, 0xFFBF);
  EXPECT_EQ(f.type, 1);  // the neutral state is analog
  EXPECT_EQ(f.sticks[0], 128);
}

TEST_F(ModPad, InvalidSourceStatesAreReportedOnceEvery600) {
  mod_controller_source_set(1, source_cb);
  g_result = 1;
  // Invalid twice over: the size is 27 instead of 28 and the buttons do not fit in 16 bits.
  // Reports come at the 1st and the 601st bad state, hence 601 frames and two messages.
  g_next = {27, 0x1FFFF, {1, 2, 3, 4}, 1};
  testing::internal::CaptureStderr();
  mod_controller_state st{};
  for (int i = 0; i < 601; ++i) {
    mod_controller_source_new_frame();
    ASSERT_TRUE(mod_controller_source_read(1, &st, nullptr));
    EXPECT_EQ(st.buttons, 0xFFFFu);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "tarnwick: mod controller source (player 1) returned an invalid state"), 2);
  EXPECT_NE(err.find("(struct_size 27, expected 28; buttons 0x1ffff lx 1 ly 2 rx 3 ry 4 analog 1); delivering neutral "
                     "(1 so far)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("(601 so far)"), std::string::npos);
}

TEST_F(ModPad, RemovedSourceDeliversOneNeutralState) {
  mod_controller_source_set(0, source_cb);
  mod_controller_source_set(0, nullptr);
  mod_controller_state st{};
  u8 neutral = 0;
  ASSERT_TRUE(mod_controller_source_read(0, &st, &neutral));
  EXPECT_EQ(neutral, 1);
  EXPECT_EQ(st.analog, 1u);
  mod_controller_source_new_frame();
  EXPECT_FALSE(mod_controller_source_read(0, &st, &neutral));
}

i32 g_type = 1;
// Of the axes only the first is written, so the others show what was already in the frame. The
// three aux values are all different, which lets a test see where each one ends up.
i32 transform_cb(const mod_pad_transform_input* in, mod_pad_frame* f) {
  f->type = u32(g_type);
  f->buttons = in->buttons & 0xFFFE;
  f->axes[0] = 11;
  f->aux[0] = 21, f->aux[1] = 22, f->aux[2] = 23;
  return 1;
}

TEST_F(ModPad, RegistrationChecks) {
  struct reg_case {
    u32 size, allowed, initial;
    bool callback;
    i32 want;
  };
  // Bit n of the allowed mask stands for type n, and the initial type must be allowed: 0x2 with 0
  // fails, while 0x9 allows 0 and 3 and so takes 3. The size must be 24 and the callback present.
  // For type 4 the matching bit 0x10 is set and it is still refused.
  const reg_case cases[] = {
      {24, 0x2, 0, true, 0}, {24, 0x9, 3, true, 1}, {23, 0x1, 0, true, 0},
      {24, 0x1, 0, false, 0}, {24, 0x10, 4, true, 0}, {24, 0x0, 0, true, 0},
  };
  for (const reg_case& c : cases) {
    mod_pad_transform_reset();
    const mod_pad_transform r{c.size, c.allowed, c.initial, 0, c.callback ? transform_cb : nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(mod_pad_transform_set(0, &r), c.want) << c.allowed << "/" << c.initial;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mod_pad_transform_type(0), c.want == 1 ? i32(c.initial) : -1);
    if (c.want == 0) {
      EXPECT_EQ(err.rfind("tarnwick: mod pad transform (player 0) rejected: struct_size ", 0), 0u) << err;
    }
  }
  mod_pad_transform_reset();
  const mod_pad_transform r{24, 0x2, 0, 0, transform_cb};
  testing::internal::CaptureStderr();
  mod_pad_transform_set(1, &r);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: mod pad transform (player 1) rejected: struct_size 24 (expected 24), callback set, "
            "allowed_types 0x2, initial_type 0\n");
}

TEST_F(ModPad, TransformFramesAndTheNeutralAfterReset) {
  const mod_pad_transform r{24, 0x3, 0, 0, transform_cb};
  ASSERT_EQ(mod_pad_transform_set(0, &r), 1);
  const pad_provider_table t = fake_table();
  g.host = {0xFFF0, {1, 2, 3, 4}, 1, 1};
  g_type = 1;
  pad_frame f{};
  ASSERT_TRUE(mod_pad_transform_apply(&t, 0, &f));
  EXPECT_EQ(f.buttons, 0xFFF0);
  EXPECT_EQ(f.type, 1);
  EXPECT_EQ(f.sticks[0], 11);
  EXPECT_EQ(f.sticks[1], 2);
  EXPECT_EQ(g.feeds, 1);

  // A type the registration does not allow: the neutral frame, input's type.
  g_type = 2;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(mod_pad_transform_apply(&t, 0, &f));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("returned an invalid frame (struct_size 40, type 2, buttons "
                                                        "0xfff0); delivering neutral (1 so far)"),
            std::string::npos);
  EXPECT_EQ(f.buttons, 0xFFFF);
  EXPECT_EQ(f.type, 1);
  EXPECT_EQ(f.sticks[0], 128);

  // After a reset: exactly one neutral frame, then the composed frame.
  g_type = 1;
  // The reset drops the registration too, so the frame after the neutral one has the host's own
  // stick value 1 and not the transform's 11.
  mod_pad_transform_reset();
  ASSERT_TRUE(mod_pad_transform_apply(&t, 0, &f));
  EXPECT_EQ(f.buttons, 0xFFFF);
  ASSERT_TRUE(mod_pad_transform_apply(&t, 0, &f));
  EXPECT_EQ(f.buttons, 0xFFF0);
  EXPECT_EQ(f.sticks[0], 1);
}

TEST_F(ModPad, DigitalFramesSeeTheRawReadingAndType3MapsAux) {
  const mod_pad_transform r{24, 0x9, 3, 0, transform_cb};
  ASSERT_EQ(mod_pad_transform_set(0, &r), 1);
  const pad_provider_table t = fake_table();
  g.host = {0xFFF0, {0x80, 0x80, 0x80, 0x80}, 0, 1};
  // The host frame is digital, so the transform gets this raw word: 0x7FF3 & 0xFFFE = 0x7FF2,
  // where host.buttons would have given 0xFFF0.
  g.raw_buttons = 0x7FF3;
  g_type = 3;
  pad_frame f{};
  ASSERT_TRUE(mod_pad_transform_apply(&t, 0, &f));
  EXPECT_EQ(f.buttons, 0x7FF2);  // the raw word reached the transform
  EXPECT_EQ(f.type, 3);
  EXPECT_EQ(f.sticks[0], 11);
  // For type 3 the sticks are axis 0, then aux 2, aux 0 and aux 1, which turns 21, 22, 23 into 23,
  // 21, 22.
  EXPECT_EQ(f.sticks[1], 23);
  EXPECT_EQ(f.sticks[2], 21);
  EXPECT_EQ(f.sticks[3], 22);
  EXPECT_EQ(g.releases, 1);  // type 3 takes the pointer back
}

TEST_F(ModPad, SuppressedInputReachesTheGuestNeutral) {
  const mod_pad_transform r{24, 0x3, 1, 0, transform_cb};
  ASSERT_EQ(mod_pad_transform_set(1, &r), 1);
  const pad_provider_table t = fake_table();
  g.suppressed = true;
  g_type = 1;
  pad_frame f{};
  ASSERT_TRUE(mod_pad_transform_apply(&t, 1, &f));
  // If the callback had the last word, stick 0 would be 11 and the lowest button bit clear, so
  // these values show that suppression wins over the transform.
  EXPECT_EQ(f.buttons, 0xFFFF);
  EXPECT_EQ(f.type, 1);
  for (u8 s : f.sticks) EXPECT_EQ(s, 128);
}

TEST_F(ModPad, NoDeviceNoFrame) {
  g.has_device = false;
  const pad_provider_table t = fake_table();
  pad_frame f{};
  EXPECT_FALSE(mod_pad_transform_apply(&t, 0, &f));
  EXPECT_EQ(g.releases, 1);
  const u32 zero[10] = {};
  u32 one[10] = {};
  // Setting the last of the ten words shows that the check reads to the end of the state; a null
  // pointer counts as not neutral.
  one[9] = 1;
  EXPECT_EQ(mod_pad_state_is_neutral(zero), 1);
  EXPECT_EQ(mod_pad_state_is_neutral(one), 0);
  EXPECT_EQ(mod_pad_state_is_neutral(nullptr), 0);
}

}  // namespace
