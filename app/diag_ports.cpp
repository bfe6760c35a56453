/*
 * Connects diagnostics to the renderer, widescreen, GPU and overlay code through tables of
 * pointers. Each fill resets its table before setting entries, so nothing from an earlier fill
 * remains.
 */
#include "app/diag_ports.h"

#include "diag/capture.h"
#include "diag/diag_probe.h"
#include "widescreen/ws_margin.h"
#include "gl/thread/gl_threads.h"
#include "gl/present/present_commands.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer.h"
#include "native/ovl_runtime.h"

static i32 display_area(i32* x, i32* y, i32* w, i32* h) {
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  *x = d.display_x;
  *y = d.display_y;
  *w = d.width;
  *h = d.height;
  // The rectangle is written even when the display is off; the result alone tells the two cases
  // apart.
  return d.disabled == 0 ? 1 : 0;
}

void app_diag_probe_fill(diag_probe_port* probe) {
  *probe = {};
  // Stores the address, not the value, so a later read sees the current overlay.
  probe->ovl_in_progress = &ovl_in_progress_pc;
}

void app_diag_capture_fill(diag_capture_port* p) {
  *p = {};
  p->sync_cpu = sync_cpu;
  p->has_wide_display = renderer_has_wide_display;
  p->wide_extra_width = ws_native_wide_extra_width;
  p->display_area = display_area;
  p->scale = renderer_get_scale;
  p->viewport_present_width = ws_local_viewport_present_width;
  p->viewport_x = ws_local_viewport_x;
  p->render_wide_display = renderer_render_wide_display;
  p->render_sync = gl_sync_named;
}
