// Shared set-up of the GPU tests: a freshly reset GPU on the software
// backend at scale 1, no HD session, nothing tracked.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "app/app_ports.h"
#include "gpu/gpu.h"
#include "gpu/gpu_tags.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "gpu/vram_dirty.h"
#include "hdtex/hd_services.h"

class gpu_test : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override {
    soft_set_scale(1);
    soft_set_native_wide(0, 0);
    soft_set_texture_filter(0);
    hd_tap_reset();
  }
  static void reset_all() {
    app_install_ports();
    renderer_select(RENDERER_SOFTWARE);
    hd_tap_reset();
    vram_dirty_test_reset();
    gpu_tags_test_reset();
    soft_set_scale(1);
    soft_set_native_wide(0, 0);
    soft_set_plain_mode(0);
    gpu_test_reset();
    // The full drawing area, as games set it up.
    gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u});
  }
  static void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_gp0_write(w);
  }
  static u16 px(int x, int y) { return gpu_vram.px[y & 511][x & 1023]; }
};
