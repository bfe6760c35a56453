// Shared set-up of the widescreen engine's tests: a freshly reset GPU on
// the software backend showing a 320-wide display (enabled), every widescreen module
// at its process-start values, frame 5000, and a recording renderer table
// that notes the native-wide calls of the present geometry.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../gpu/gpu_fixture.h"
#include "core/bus.h"
#include "diag/recorders.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_gpu_services.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_suppress.h"
#include "gpu/gpu_display.h"

struct ws_wide_call {
  char kind;  // 'n' set_native_wide, 'r' set_wide_rect, 'o' note_display_origin, 'e' end_wide_frame
  i32 a, b, c, d;
  bool operator==(const ws_wide_call&) const = default;
};
inline std::vector<ws_wide_call> ws_wide_calls;

class ws_test : public gpu_test {
 protected:
  void SetUp() override {
    gpu_test::SetUp();
    bus_test_reset();
    ops = soft_backend_ops;
    ops.set_native_wide = [](i32 w, i32 m) { ws_wide_calls.push_back({'n', w, m, 0, 0}); };
    ops.set_wide_rect = [](i32 on, i32 shift, i32 l, i32 r) { ws_wide_calls.push_back({'r', on, shift, l, r}); };
    ops.note_display_origin = [](i32 x) -> void* {
      ws_wide_calls.push_back({'o', x, 0, 0, 0});
      return nullptr;
    };
    ops.end_wide_frame = [] { ws_wide_calls.push_back({'e', 0, 0, 0, 0}); };
    saved_ops = gpu_backend_ops;
    gpu_backend_ops = &ops;
    host_frame_count = 5000;
    ws_engine_reset();
    gpu.hres1 = 1;  // 320 pixels
    gpu.h_display_x1 = gpu.h_display_x2 = 0;
    gpu.display_disabled = 0;  // the reset turns the display off; games turn it on
    ws_wide_calls.clear();
  }
  void TearDown() override {
    gpu_backend_ops = saved_ops;
    ws_engine_reset();
    gpu_test::TearDown();
  }
  // Squash (mode 1) or native-wide (mode 2) at num:den, not suspended.
  static void wide(i32 num, i32 den, i32 mode) {
    ws_set_full_2d(1);
    ws_configure(num, den, 0, 0, mode);
  }
  static void poke32(u32 offset, u32 value) { std::memcpy(bus_ram + offset, &value, 4); }
  renderer_backend_ops ops{};
  const renderer_backend_ops* saved_ops = nullptr;
};
