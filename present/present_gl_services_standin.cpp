// Stand-in for presentation's OpenGL-side services, replaced by the
// presentation subsystem. The direct operations keep the 1x image through
// the software rasteriser, so the CPU image is always current and the
// readbacks have nothing to bring back.
#include "present/present_gl_services.h"

#include "gl/gl_batch_link.h"
#include "gl/gl_hires.h"
#include "gl/gl_renderer.h"

void vram_readback_to_shadow() {}
void vram_readback_pending_rect() {}
void gl_perf_diag() {
  gl_batch_flush_both(2446, 2447);
  gl_flush_hires_window_updates();
  gl_upload_dirty_rects();
}
