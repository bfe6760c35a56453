// Arbitrary bytes as the window-icon file: a decode either fails or gives
// width x height RGBA pixels with both sides within 1..4096.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/frame_diag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string rgba;
  i32 w = 0, h = 0;
  if (!icon_image_decode(data, size, &rgba, &w, &h)) return 0;
  if (w < 1 || h < 1 || w > 4096 || h > 4096) abort();
  if (rgba.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) abort();
  return 0;
}
