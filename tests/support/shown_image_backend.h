// A presentation backend for tests that only shows a picture: its size and
// a read of it as RGB rows (null: a presenter that cannot read); no swap,
// no post effects, no XR.
#pragma once

#include "gl/present/present_backend.h"

namespace tw_test {

constexpr present_backend shown_image_backend(bool (*size)(i32*, i32*), bool (*read)(u8*, i32, i32)) {
  return present_backend{.drawable_size = size,
                         .read_rgb = read,
                         .read_pixel = nullptr,
                         .error_code = nullptr,
                         .post_effects = nullptr,
                         .xr_wants_frames = nullptr,
                         .swap = nullptr,
                         .frame_number = nullptr};
}

}  // namespace tw_test
