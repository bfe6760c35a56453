// The preset slots: post_shader loading a user file (and refusing a bad
// one with its message, the picture's chain left without it), the
// PSX_POST_SHADER override, the mask-needed rule through a fake runner, the
// slots a present runs, and the built-in shaders compiling after the
// runner's prelude on the machine's OpenGL.
#include "gl/postfx/postfx_slots.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "gl/gl_startup.h"
#include "gl/gl_setting_commands.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<i32> g_released;
std::vector<bool> g_mask_changes;
std::vector<std::string> g_syncs;

const postfx_runner_ops k_fake_runner = {
    [](const char* name) { g_syncs.push_back(name); },
    [](i32 slot) { g_released.push_back(slot); },
    [](bool needed) { g_mask_changes.push_back(needed); },
};

class PostfxSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PSX_POST_SHADER");
    unsetenv("PSX_BLOOM");
    reset();
    postfx_set_runner(&k_fake_runner);
    std::ofstream(dir_.path() / "good.pfx") << "pfx 1\npass a\nshader builtin:blur\ninput t mask\n";
    std::ofstream(dir_.path() / "plain.pfx") << "pfx 1\npass a\nshader builtin:fxaa\n";
    std::ofstream(dir_.path() / "bad.pfx") << "pfx 1\npass a\nshader builtin:blur\nscale 9\n";
  }
  void TearDown() override {
    unsetenv("PSX_POST_SHADER");
    reset();
    postfx_set_runner(nullptr);
  }
  static void reset() {
    set_bloom(0.0f);
    gl_set_post_aa(0);
    postfx_slots_reset();
    postfx_user = postfx_user_choice{};
    postfx_mask_recompute();
    g_released.clear();
    g_mask_changes.clear();
    g_syncs.clear();
  }
  std::string file(const char* name) const { return (dir_.path() / name).string(); }
  // post_shader with its printed lines.
  int select(const char* name, std::string* log) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    const int r = post_shader(name);
    std::fflush(stdout);
    *log = ::testing::internal::GetCapturedStdout();
    return r;
  }
  tw_test::scratch_dir dir_{"postfx_slots"};
};

}  // namespace

TEST_F(PostfxSlots, user_preset_loads_and_reports_its_passes) {
  std::string log;
  const std::string path = file("good.pfx");
  EXPECT_EQ(select(path.c_str(), &log), 1);
  EXPECT_EQ(log, "tarnwick: post shader '" + path + "' (1 passes, mask)\n");
  EXPECT_EQ(post_shader_loaded(), 1);
  EXPECT_EQ(g_syncs, std::vector<std::string>{"post_shader"});
  EXPECT_EQ(g_released, std::vector<i32>{POSTFX_SLOT_USER});
  // The preset reads the mask: the renderer is told to draw it.
  EXPECT_TRUE(postfx_mask_needed());
  EXPECT_EQ(g_mask_changes, std::vector<bool>{true});
  // Choosing another preset drops the first; one without the mask turns
  // the mask off again.
  const std::string plain = file("plain.pfx");
  EXPECT_EQ(select(plain.c_str(), &log), 1);
  EXPECT_EQ(log, "tarnwick: post shader '" + plain + "' (1 passes)\n");
  EXPECT_FALSE(postfx_mask_needed());
  EXPECT_EQ(g_released.size(), 2u);
}

TEST_F(PostfxSlots, bad_preset_is_refused_once_and_leaves_no_chain) {
  std::string log;
  const std::string path = file("bad.pfx");
  EXPECT_EQ(select(path.c_str(), &log), 0);
  EXPECT_EQ(log, "tarnwick: post effect '" + path + "' not loaded: line 4: scale must be in (0, 4]\n");
  EXPECT_EQ(post_shader_loaded(), 0);
  EXPECT_EQ(postfx_slots[POSTFX_SLOT_USER].preset.pass_count, 0);
  // A failed slot is not tried again and is passed over by the chain.
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(postfx_load(POSTFX_SLOT_USER), 0);
  i32 slots[POSTFX_SLOTS];
  EXPECT_EQ(postfx_chain_slots(true, slots), 0);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // A missing file is refused the same way.
  const std::string none = file("none.pfx");
  EXPECT_EQ(select(none.c_str(), &log), 0);
  EXPECT_EQ(log, "tarnwick: post effect '" + none + "' not loaded: cannot open '" + none + "'\n");
  // No name clears the choice.
  EXPECT_EQ(select(nullptr, &log), 0);
  EXPECT_EQ(log, "");
  EXPECT_STREQ(postfx_user.path, "");
}

TEST_F(PostfxSlots, environment_preset_holds_for_the_run) {
  const std::string path = file("good.pfx");
  setenv("PSX_POST_SHADER", path.c_str(), 1);
  std::string log;
  EXPECT_EQ(select(file("plain.pfx").c_str(), &log), 1);
  EXPECT_STREQ(postfx_user.path, path.c_str());
  EXPECT_EQ(postfx_user.from_env, 1);
  unsetenv("PSX_POST_SHADER");
  const size_t released = g_released.size();
  EXPECT_EQ(select(file("plain.pfx").c_str(), &log), 1);
  EXPECT_STREQ(postfx_user.path, path.c_str());
  EXPECT_EQ(log, "");
  EXPECT_EQ(g_released.size(), released);
}

TEST_F(PostfxSlots, chain_runs_bloom_user_and_anti_aliasing_in_order) {
  std::string log;
  select(file("plain.pfx").c_str(), &log);
  set_bloom(1.5f);
  gl_bloom_strength_get();
  EXPECT_TRUE(postfx_mask_needed());  // bloom needs the mask
  gl_set_post_aa(2);
  i32 slots[POSTFX_SLOTS];
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(postfx_chain_slots(true, slots), 3);
  EXPECT_EQ(slots[0], POSTFX_SLOT_BLOOM);
  EXPECT_EQ(slots[1], POSTFX_SLOT_USER);
  EXPECT_EQ(slots[2], POSTFX_SLOT_FXAA_HQ);
  // Anti-aliasing runs on real frames only.
  ASSERT_EQ(postfx_chain_slots(false, slots), 2);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // built-ins load silently
  // The bloom slot carries the bloom settings.
  const post_effect_preset& bloom = postfx_slots[POSTFX_SLOT_BLOOM].preset;
  EXPECT_FLOAT_EQ(bloom.passes[7].uniforms[0].values[0], 1.5f);
  EXPECT_FLOAT_EQ(bloom.passes[0].uniforms[0].values[0], gl_bloom_threshold_get());
  // A pass that does not compile switches its slot off.
  ::testing::internal::CaptureStdout();
  postfx_slot_compile_failed(POSTFX_SLOT_FXAA_HQ, "fxaa");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnwick: post effect 'fxaa_hq' pass 'fxaa' did not compile; effect off\n");
  EXPECT_EQ(postfx_chain_slots(true, slots), 2);
}

TEST_F(PostfxSlots, anti_aliasing_slot_counts_as_a_post_effect) {
  EXPECT_FALSE(gl_post_chain_needed());
  gl_set_post_aa(1);
  gl_post_activity_recompute();
  EXPECT_TRUE(gl_post_chain_needed());
  gl_set_post_aa(0);
  gl_post_activity_recompute();
  EXPECT_FALSE(gl_post_chain_needed());
  EXPECT_EQ(set_bloom(0.5f), 1);
  EXPECT_EQ(set_bloom(0.0f), 0);
}

class PostfxShaders : public tw_test::GlRenderer {};

TEST_F(PostfxShaders, built_in_shaders_compile_after_the_prelude) {
  TW_GL_CREATE(1);
  ASSERT_EQ(gl_rs.gl_active, 1) << log_;
  const char* vs =
      "#version 330\nout vec2 v_uv;\n"
      "void main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
      "  v_uv = p; gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }\n";
  for (const char* name : {"bloom", "fxaa", "fxaa_hq"}) {
    char err[256];
    post_effect_preset p;
    ASSERT_EQ(postfx_builtin_preset(name, &p, err, sizeof err), 1) << err;
    for (i32 i = 0; i < p.pass_count; ++i) {
      std::string fs = postfx_shader_prelude;
      for (i32 k = 0; k < p.passes[i].input_count; ++k)
        fs += "uniform sampler2D " + std::string(p.passes[i].inputs[k].sampler) + ";\n";
      fs += p.passes[i].shader;
      gl_program prog = gl_program_build(vs, fs.c_str(), false);
      EXPECT_FALSE(prog.failed) << name << " pass " << p.passes[i].name;
      for (i32 u = 0; u < p.passes[i].uniform_count; ++u)
        EXPECT_GE(glGetUniformLocation(prog.id, p.passes[i].uniforms[u].name), 0)
            << name << " " << p.passes[i].uniforms[u].name;
      if (prog.id) glDeleteProgram(prog.id);
    }
    postfx_preset_free(&p);
  }
}
