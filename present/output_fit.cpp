/*
 * Picks the picture's aspect, then fits the largest box of that aspect into the window;
 * output_fit_now chains both steps on one copy of the settings.
 */
#include "present/output_fit.h"

void output_fit_aspect(const port_display_settings& settings, i32 base_num, i32 base_den, i32* num, i32* den) {
  const bool override = settings.aspect_num > 0 && settings.aspect_den > 0;
  *num = override ? settings.aspect_num : base_num;
  *den = override ? settings.aspect_den : base_den;
}

output_box output_fit(i32 width, i32 height, i32 num, i32 den, bool fill) {
  if (fill || num < 1 || den < 1) return output_box{0, 0, width, height};
  // Full width is tried first, full height only if that is too tall: 1920x1080 at 4:3 gives h
  // 1440, so h becomes 1080, w 1440 and x 240.
  i64 h = static_cast<i64>(width) * den / num;
  i64 w = width;
  if (height < h) {
    h = height;
    w = static_cast<i64>(height) * num / den;
  }
  return output_box{static_cast<i32>((width - w) / 2), static_cast<i32>((height - h) / 2), static_cast<i32>(w),
                    static_cast<i32>(h)};
}

output_box output_fit_now(i32 width, i32 height, i32 base_num, i32 base_den) {
  const port_display_settings settings = port_display_now();
  i32 num = 0, den = 0;
  output_fit_aspect(settings, base_num, base_den, &num, &den);
  return output_fit(width, height, num, den, settings.fill_screen);
}
