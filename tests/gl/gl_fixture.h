// The OpenGL renderer's test fixture: a renderer made on a windowless EGL
// context (Mesa's llvmpipe here). A machine without any OpenGL skips the
// tests that need one and says why; one that has OpenGL must create the
// renderer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_ports.h"
#include "gl/gl_api.h"
#include "gl/draw/gl_direct.h"
#include "gl/gl_faults.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/present/gl_output.h"
#include "gl/present/gl_present_slots.h"
#include "gl/present/gl_present_thread.h"
#include "gl/gl_renderer.h"
#include "gl/gl_startup.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/surfaces/gl_targets.h"
#include "gpu/gpu.h"
#include "platform/host_gl.h"
#include "tests/support/env_switch_set.h"

namespace tw_test {

// Empty when a headless OpenGL 3.3 core context can be made, else why not.
inline std::string gl_unavailable_reason() {
  char why[256] = {0};
  host_gl_context* c = host_gl_context_create_headless(why, sizeof why);
  if (c == nullptr) return why;
  host_gl_context_destroy(c);
  return {};
}

// Environment of one creation, restored afterwards.
struct gl_env {
  const char* name;
  const char* value;  // null = unset
};

class GlRenderer : public ::testing::Test {
 protected:
  // The GPU reaches the renderer, presentation and the widescreen engine
  // through its ports, as in a run.
  GlRenderer() { app_install_ports(); }
  void TearDown() override {
    gl_renderer_teardown();
    gl_faults = gl_fault_plan{};
    gl_hires = gl_hires_table{};
    gl_wide = gl_wide_state{};
    for (const char* n : {"PSX_GL_HIRES_WINDOW", "PSX_GL_MAX_DIM", "PSX_GL_VRAM_BUDGET_MB"})
      switch_unsetenv(n);
    gl_renderer_request_scale(1);
  }
  // Creates the renderer at the scale; the output of creation in `log`.
  // Returns false (with the test skipped) only when the machine has no GL.
  bool create(i32 scale, std::initializer_list<gl_env> env = {}, int* result = nullptr) {
    std::string why = gl_unavailable_reason();
    if (!why.empty()) {
      skipped_ = "no OpenGL 3.3 core context: " + why;
      return false;
    }
    for (const gl_env& e : env) {
      if (e.value != nullptr)
        switch_setenv(e.name, e.value, 1);
      else
        switch_unsetenv(e.name);
    }
    gl_renderer_request_scale(scale);
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    int r = gl_renderer_create(nullptr);
    std::fflush(stdout);
    log_ = ::testing::internal::GetCapturedStdout();
    if (result != nullptr) *result = r;
    return true;
  }
  bool has(const std::string& text) const { return log_.find(text) != std::string::npos; }
  std::string log_;
  std::string skipped_;
};

// The renderer at 1x over a VRAM image of the test's own (zeroed).
class GlRendererOnVram : public GlRenderer {
 protected:
  void SetUp() override {
    vram_ = static_cast<vram_image*>(std::calloc(1, sizeof(vram_image)));
    gl_vram = vram_;
    if (!create(1)) GTEST_SKIP() << skipped_;
    ASSERT_EQ(gl_rs.gl_active, 1) << log_;
  }
  void TearDown() override {
    GlRenderer::TearDown();
    gl_vram = nullptr;
    std::free(vram_);
  }
  // The word at (x, y) after everything queued has drawn.
  static u16 word_at(i32 x, i32 y) {
    std::vector<u16> words(1024 * 512);
    gl_read_vram_words(words.data());
    return words[y * 1024 + x];
  }
  vram_image* vram_ = nullptr;
};

// The renderer on a VRAM image with a w x h surface standing in for the
// window: presents draw into window_ as they would into the back buffer.
class GlRendererOnWindow : public GlRendererOnVram {
 protected:
  bool window_up(i32 w, i32 h) {
    if (window_.fbo != 0) gl_surface_release(&window_);
    if (!gl_surface_create(&window_, w, h, false)) return false;
    gl_window_fbo = window_.fbo;
    gl_window_size_override = gl_window_override{true, w, h};
    return true;
  }
  // Fills the VRAM rectangle (x, y, w, h) of the surface with one colour.
  static void fill_surface(i32 x, i32 y, i32 w, i32 h, float r, float g, float b) {
    glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void TearDown() override {
    gl_window_fbo = 0;
    gl_window_size_override = gl_window_override{};
    if (gl_rs.gl_active) gl_surface_release(&window_);
    GlRendererOnVram::TearDown();
  }
  gl_surface window_;
};

// Skips the test when the machine has no OpenGL, with the reason.
#define TW_GL_CREATE(...)                                  \
  do {                                                     \
    if (!create(__VA_ARGS__)) GTEST_SKIP() << skipped_;    \
  } while (0)

// Makes `slot` the capture slot the executor's next frame captures into,
// starting over: the executor's reset empties every slot's lists, so the
// other slots' are kept aside meanwhile.
inline void restart_capture_in_slot(i32 slot) {
  gl_capture.current = slot;
  gl_exec_capture kept[4];
  for (int k = 0; k < 4; ++k) kept[k] = gl_exec_captures[k];
  gl_exec_reset();
  for (int k = 0; k < 4; ++k)
    if (k != slot) gl_exec_captures[k] = kept[k];
}

// Starts a two-slot present thread on the test's own context whose present
// callback is `present` (making the context current always succeeds) and
// turns the renderer's present-thread side on; false when it did not start.
inline bool start_present_thread(u64 (*present)(u64, i32, u64)) {
  present_thread_config c{};
  c.slots = 2;
  c.make_current = [](u64, int) { return 1; };
  c.present = present;
  if (present_thread_start(&c) != 1) return false;
  gl_present_thread_on = 1;
  return true;
}

}  // namespace tw_test
