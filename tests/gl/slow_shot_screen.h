// A presentation backend for tests of what present shots cost: a screen of
// a chosen size whose picture takes a chosen time to read back (the shot's
// read-back of the shown image), and no swap.
#pragma once

#include <chrono>
#include <cstring>
#include <thread>

#include "core/types.h"
#include "gl/present/present_backend.h"
#include "tests/support/shown_image_backend.h"

namespace slow_shot_screen {

inline i32 width = 16, height = 8, read_ms = 2;

inline bool size(i32* w, i32* h) {
  *w = width;
  *h = height;
  return true;
}
inline bool read(u8* out, i32 w, i32 h) {
  std::this_thread::sleep_for(std::chrono::milliseconds(read_ms));
  std::memset(out, 90, static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  return true;
}
inline const present_backend backend = tw_test::shown_image_backend(size, read);

}  // namespace slow_shot_screen
