// The present side's small commands: the swap interval, the bezel image,
// the CPU-authoritative dual raster flag, the widescreen ablation mode, the
// pending raw read-back rectangle, the VRAM comparison of the GPU's raw
// copy with the CPU image, and the resynchronisation and teardown entry
// points (invalidate_present, gl_renderer_destroy).
#pragma once

#include <vector>

#include "core/types.h"
#include "gl/present/present_gl_services.h"

// Swap interval (-1 adaptive, 0 immediate, 1 vsync): stored and counted,
// then set on the OpenGL context when one exists (a refused adaptive
// interval falls back to vsync).
void set_swap_interval(i32 interval);
// The interval in effect; -2 without a GL context.
i32 get_swap_interval();

// Replaces the bezel drawn behind pictures that do not cover the drawable:
// 1 when set or cleared (null pixels or a non-positive size clear it), 0
// when it cannot be created (no renderer ready, or a size beyond 16384).
int set_bezel(const u8* rgba, i32 width, i32 height);
// The bezel's RGBA pixels (empty: none) and size.
struct present_bezel_image {
  std::vector<u8> rgba;
  i32 width = 0;
  i32 height = 0;
  u32 generation = 0;  // raised on each change, so a renderer re-uploads
};
extern present_bezel_image present_bezel;

// The CPU-authoritative dual raster flag; switching on drops a pending
// GPU-to-CPU read-back. Returns the flag.
i32 set_cpu_auth_dual(i32 on);
i32 cpu_auth_dual_get();

// Widescreen ablation mode: set_ws_ablate and ws_ablate_get
// (gl/present/present_gl_services.h).

// The pending read-back rectangle of the raw 1x target (inclusive).
struct present_readback_rect {
  i32 x0, y0, x1, y1;
  bool valid;
};
extern present_readback_rect present_raw_readback;
// Clips to 0..1023 x 0..511 and widens the pending rectangle.
void gl_raw_readback_rect_add(i32 x0, i32 y0, i32 x1, i32 y1);

// Differences between the GPU's raw VRAM copy and the CPU image (both
// 1024 x 512 16-bit words): their count, bounding box (1024, 512, -1, -1
// when none) and up to 8 samples, taken at differences 1, 978, 1955, ...
struct vram_diff_sample {
  i32 x, y;
  u16 gpu, cpu;
};
struct vram_diff_result {
  u64 count;
  i32 bounds[4];  // x0, y0, x1, y1
  vram_diff_sample samples[8];
  i32 sample_count;
};
// The number of samples + 1; 0 for a missing image.
i32 vram_diff_images(const u16* gpu, const u16* cpu, vram_diff_result* out);

// Forgets every cached present: every tile dirty, no last path, eight
// presents that must draw, no capture, the blend state reset.
void invalidate_present();
// The same with `redraw` presents that must draw.
void present_invalidate_caches(i32 redraw);
// Frees everything presentation owns and tears the OpenGL renderer down.
void gl_renderer_destroy();

// ---- keeping VRAM, the GPU surfaces and presentation consistent ----
// Reads the pending GPU-drawn VRAM back into the CPU VRAM image.
void sync_cpu();
// With uploads pending and the surfaces ready: both batches (under
// GL_FLUSH_UPLOADS_UNTEXTURED and _TEXTURED) and the window updates are flushed, then every pending 1x rectangle
// is uploaded and drawn into the scaled surfaces (each marks its tiles
// present-dirty).
void gl_vram_upload_flush();
// With ready surfaces: both batches (sites 6829, 6830), then the uploads.
void flush_cpu_uploads();
// After a save state was loaded: the whole CPU VRAM image goes up again.
// 1 when the CPU-authoritative dual raster is on (the pending read-back is
// then dropped), else 0 (also when the surfaces are not ready).
i32 restage_vram_after_savestate();
