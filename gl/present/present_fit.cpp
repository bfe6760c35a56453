/*
 * Turns drawable and image sizes into pixel boxes with a top-left origin. Pictures start from the
 * aspect fit in output_fit and are then shortened or narrowed; captures and overlays use only the
 * sizes they are given. Products are widened to 64 bits where large sizes could overflow, and
 * divisions truncate.
 */
#include "gl/present/present_fit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "config/port_ini.h"
#include "gl/present/gl_output.h"
#include "present/output_fit.h"

void present_fit_aspect(i32 width, i32 height, i32 aw, i32 ah, i32* out_x, i32* out_y, i32* out_w,
                        i32* out_h) {
  const output_box b = output_fit(width, height, aw, ah, port_display_now().fill_screen);
  *out_x = b.x;
  *out_y = b.y;
  *out_w = b.w;
  *out_h = b.h;
}

// The fitted box with the display record `s`.
static present_box fit_box(const port_display_settings& s, i32 width, i32 height, bool standard_aspect) {
  i32 aw = 0, ah = 0;
  output_fit_aspect(s, standard_aspect ? 4 : present_display_aspect.w, standard_aspect ? 3 : present_display_aspect.h,
                    &aw, &ah);
  const output_box b = output_fit(width, height, aw, ah, s.fill_screen);
  return present_box{b.x, b.y, b.w, b.h};
}

present_box present_fit_box(i32 width, i32 height, bool standard_aspect) {
  return fit_box(port_display_now(), width, height, standard_aspect);
}

present_cpu_layout present_cpu_image_layout(i32 width, i32 height, i32 image_w, i32 image_h, i32 visible_w,
                                            bool standard_aspect) {
  present_cpu_layout l{};
  const port_display_settings s = port_display_now();  // one read for the box and the short-frame test
  l.rect = fit_box(s, width, height, standard_aspect);
  // Short frames keep their line height relative to 240 lines: 160 lines in a 960-high box become
  // 640, moved down by 160.
  if (image_h >= 1 && image_h <= 191 && !s.fill_screen) {
    const i32 sh = std::max<i32>(1, static_cast<i32>(static_cast<i64>(image_h) * l.rect.h / 240));
    l.rect.y += (l.rect.h - sh) / 2;
    l.rect.h = sh;
  }
  const bool narrowed = visible_w > 0 && visible_w < image_w;
  // Only the width shrinks; x stays, so the visible part keeps the left edge of the fitted box.
  if (narrowed)
    l.rect.w = std::max<i32>(1, static_cast<i32>(static_cast<i64>(visible_w) * l.rect.w / image_w));
  if (image_w <= 0 || image_h <= 0) {
    l.uv[0] = 0.0f, l.uv[1] = 0.0f, l.uv[2] = 1.0f, l.uv[3] = 1.0f;
    return l;
  }
  // Half a texel of inset keeps linear filtering from reaching past the sampled edge.
  const float hx = 0.5f / static_cast<float>(image_w), hy = 0.5f / static_cast<float>(image_h);
  l.uv[0] = hx;
  l.uv[1] = hy;
  l.uv[2] = narrowed ? static_cast<float>(visible_w) / static_cast<float>(image_w) - hx : 1.0f - hx;
  l.uv[3] = 1.0f - hy;
  return l;
}

present_box present_fit_capture(i32 cw, i32 ch, i32 width, i32 height) {
  if (cw <= 0 || ch <= 0) return {0, 0, width, height};
  // Compares cw / ch with width / height without dividing. For 640 x 480 in 1920 x 1080, a =
  // 691200 is below b = 921600, so w = 1440 and x = 240.
  const i64 a = static_cast<i64>(cw) * height, b = static_cast<i64>(ch) * width;
  if (a == b) return {0, 0, width, height};
  if (a < b) {
    const i32 w = std::max<i32>(1, static_cast<i32>(a / ch));
    return {(width - w) / 2, 0, w, height};
  }
  const i32 h = std::max<i32>(1, static_cast<i32>(b / cw));
  return {0, (height - h) / 2, width, h};
}

present_overlay_layout present_overlay_metrics(i32, i32 height) {
  // A height of 1080 gives scale 2 and margin 16; below 960 the scale stays 1.
  const i32 s = std::clamp(height / 480, 1, 8);
  return {s, 8 * s};
}

present_box present_overlay_side_box(i32 width, i32 height, i32 iw, i32 ih) {
  const present_overlay_layout m = present_overlay_metrics(width, height);
  const i32 dw = m.scale * iw, dh = m.scale * ih;
  const i32 right = width - dw - m.margin;
  const i32 x = right >= 0 ? right : m.margin;
  const i32 y = dh <= height ? (height - dh) / 2 : m.margin;
  return {x, y, dw, dh};
}

present_box present_overlay_panel_box(i32 width, i32 height, i32 ih, float slide) {
  i32 h = ih;
  // The threshold is 8 x 480, so a scaled panel has at least 8 lines. With ih = 64 and height 1080
  // it gets 144.
  if (static_cast<i64>(height) * ih >= 3840) h = static_cast<i32>(static_cast<i64>(height) * ih / 480);
  // Slide 0 puts the panel just below the drawable, 1 shows all of it; adding 0.5 rounds to the
  // nearest line.
  const i32 y = height - static_cast<i32>(slide * static_cast<float>(h) + 0.5f);
  return {0, y, width, h};
}
