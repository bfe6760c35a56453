#include "gl/present/present_finish.h"

#include "diag/recorders.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_image_capture.h"
#include "gl/present/present_overlays.h"
#include "gl/present/present_shots.h"
#include "gl/present/present_state.h"
#include "gl/thread/gl_display_frame.h"

present_xr_handoff present_xr;

static present_overlay_draw_fn s_overlay_draw = nullptr;

void present_set_overlay_draw(present_overlay_draw_fn draw) { s_overlay_draw = draw; }

present_box present_overlay_box(i32 index, i32 drawable_w, i32 drawable_h, i32 width, i32 height, float slide) {
  const present_overlay_layout m = present_overlay_metrics(drawable_w, drawable_h);
  switch (index) {
    case 0: return {m.margin, m.margin, m.scale * width, m.scale * height};
    case 1: return present_overlay_side_box(drawable_w, drawable_h, width, height);
    case 2: return present_overlay_panel_box(drawable_w, drawable_h, height, slide);
    default: return {0, 0, drawable_w, drawable_h};
  }
}

// The host overlays over the finished picture, in their order: the record's
// copies when this present comes from one, else the providers' images.
static void draw_overlays(const present_backend* b) {
  i32 w = 0, h = 0;
  if (s_overlay_draw == nullptr || b == nullptr || b->drawable_size == nullptr || !b->drawable_size(&w, &h) ||
      w <= 0 || h <= 0)
    return;
  const present_overlay_state o = gl_overlays_now();
  for (i32 i = 0; i < 4; ++i) {
    if (o.pixels[i] == nullptr || o.width[i] <= 0 || o.height[i] <= 0) continue;
    const present_box box = present_overlay_box(i, w, h, o.width[i], o.height[i], o.slide);
    if (box.w > 0 && box.h > 0) s_overlay_draw(o.pixels[i], o.width[i], o.height[i], box);
  }
}

void present_finish(bool generated) {
  const present_backend* b = present_backend_current();
  // XR hand-off: the XR bridge never accepts a frame, so the
  // flag is only cleared.
  present_xr.pending = false;
  // Host overlays, after the capture so shots hold them and captures not.
  draw_overlays(b);
  // Present shots of what is shown.
  present_shots_schedule_poll(present_host_frame());
  present_shots_capture(generated);
  // The present image ring, while a debug client has it recording.
  present_image_capture(present_host_frame());
  // Swap.
  if (b != nullptr && b->swap != nullptr) b->swap();
}
