// The VR desktop mirror switch and the VR capture: how the oversize present
// mirrors a running VR view on the desktop window, and the callback that
// copies the last presented image into a VR swapchain image. The program
// has no VR runtime: the bridge's state is empty unless a bridge installs a
// state source, so neither takes effect at run time.
#pragma once

#include "core/types.h"
#include "gl/gl_diag_rings.h"  // gl_last_present_rect

// The part of the VR bridge's state the renderer reads.
struct gl_vr_state {
  u32 views_available;   // nonzero while the bridge has views
  u32 swapchain_format;  // internal format of the swapchain images
};
// The bridge's state source (null: no bridge, an empty state).
extern void (*gl_vr_state_source)(gl_vr_state* out);
gl_vr_state gl_vr_state_read();

// The mirror mode of a PSX_VR_DESKTOP_MIRROR value: null or empty 1 (the
// left eye); a value beginning with "0" 0 (off); "sbs", "both" or exactly
// "2" 2 (both eyes side by side); "right", exactly "3" or exactly "r" 3 (the
// right eye); anything else 1.
i32 gl_vr_mirror_mode_parse(const char* value);
// The mode of PSX_VR_DESKTOP_MIRROR, read once for the process.
i32 gl_vr_desktop_mirror_mode();
// 1 when the mode is not 0 and the bridge reports views, else 0.
i32 gl_vr_desktop_mirror_enabled();

// The last present's image rectangle: gl_last_present_rect (gl/gl_diag_rings.h).
// Copies the last present rectangle of the window into `texture` (a
// swapchain image of width x height): a filtered blit for an 8-bit sRGB
// swapchain, else a draw through a scratch copy converting sRGB to linear.
// 1 on success; 0 when the texture cannot be a framebuffer, the draw cannot
// be made or GL reported an error. Saves and restores the state it changes.
int gl_vr_capture_cb(void* context, u32 texture, i32 width, i32 height);
