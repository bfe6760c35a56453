/*
 * Packs a present request and the host overlay images into one ring record, so the render thread
 * can draw them without calling the providers. gl_queue_display_frame takes a snapshot from
 * gl_overlays_now, sizes it, reserves ring space, packs and commits, in that order. The size and
 * pack functions must agree on which images the mask includes, since the reservation is exactly
 * the computed size.
 */
#include "gl/thread/gl_display_frame.h"

#include <cstring>

#include "diag/recorders.h"
#include "widescreen/ws_tags.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/present/present_overlays.h"

gl_overlay_providers gl_overlays;
gl_display_frame_ring gl_display_ring;
u64 gl_display_frames_queued = 0;

u32 gl_display_frame_size(const gl_display_frame& f) {
  // Summed in 64 bits so that oversized images are detected instead of wrapping. A 320x240 image
  // gives 80 + 307200 = 307280 bytes. The header is counted even without images, so 0 can only
  // mean "too large".
  u64 n = GL_DISPLAY_FRAME_HEADER;
  for (int i = 0; i < 4; ++i)
    if (f.mask & (1u << i)) n += static_cast<u64>(f.width[i]) * f.height[i] * 4;
  return n > 0xFFFFFFFFull ? 0 : static_cast<u32>(n);
}

static void put32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
  p[3] = static_cast<u8>(v >> 24);
}

void gl_display_frame_pack(const gl_display_frame& f, u8* out) {
  // Word layout: modal, mask, widths at 2 to 5, heights at 6 to 9, slide at 10, arguments at 11 to
  // 18 and their count at 19. Any change has to be matched by the reader.
  u32 words[20] = {f.modal, f.mask};
  for (int i = 0; i < 4; ++i) {
    words[2 + i] = f.width[i];
    words[6 + i] = f.height[i];
  }
  // Copies the float's bits; a cast would drop the fraction.
  std::memcpy(&words[10], &f.slide, 4);
  for (int i = 0; i < 8; ++i) words[11 + i] = static_cast<u32>(f.args[i]);
  words[19] = f.arg_count;
  for (int i = 0; i < 20; ++i) put32(out + 4 * i, words[i]);
  u8* p = out + GL_DISPLAY_FRAME_HEADER;
  for (int i = 0; i < 4; ++i) {
    if (!(f.mask & (1u << i))) continue;
    const u64 n = static_cast<u64>(f.width[i]) * f.height[i];
    // Missing pixels still advance the output, which keeps later images at the offsets their sizes
    // imply.
    for (u64 k = 0; k < n; ++k, p += 4) put32(p, f.pixels[i] != nullptr ? f.pixels[i][k] : 0u);
  }
}

present_overlay_state gl_overlays_now() {
  if (present_overlays.from_record) return present_overlays;
  present_overlay_state o{};
  if (render_thread_is_current() != 0) return o;
  o.modal = gl_overlays.modal_open != nullptr && gl_overlays.modal_open() ? 1 : 0;
  for (int i = 0; i < 4; ++i) {
    const u32* px = nullptr;
    i32 w = 0, h = 0;
    if (gl_overlays.image[i] == nullptr || gl_overlays.image[i](&px, &w, &h) == 0) continue;
    if (px == nullptr || w <= 0 || h <= 0) continue;
    o.pixels[i] = px;
    o.width[i] = w;
    o.height[i] = h;
  }
  o.slide = gl_overlays.slide != nullptr ? static_cast<float>(gl_overlays.slide()) : 0.0f;
  return o;
}

int gl_queue_display_frame(i32 kind, i32 arg_count, const i32* args) {
  gl_display_frame f{};
  // Re-queued while a record is being presented, its copies are current.
  const present_overlay_state o = gl_overlays_now();
  f.modal = o.modal;
  f.slide = o.slide;
  for (int i = 0; i < 4; ++i)
    if (o.pixels[i] != nullptr && o.width[i] > 0 && o.height[i] > 0) {
      f.mask |= 1u << i;
      f.pixels[i] = o.pixels[i];
      f.width[i] = static_cast<u32>(o.width[i]);
      f.height[i] = static_cast<u32>(o.height[i]);
    }
  if (arg_count < 0) arg_count = 0;
  // Six at most, since argument words 6 and 7 are reserved for the frame counter.
  if (arg_count > 6) arg_count = 6;
  for (i32 i = 0; i < arg_count; ++i) f.args[i] = args[i];
  f.arg_count = static_cast<u32>(arg_count);
  // A counter of 0x100000005 is stored as 5 and then 1.
  f.args[6] = static_cast<i32>(static_cast<u32>(host_frame_count));
  f.args[7] = static_cast<i32>(static_cast<u32>(host_frame_count >> 32));
  const u32 size = gl_display_frame_size(f);
  if (size == 0 || gl_display_ring.reserve == nullptr || gl_display_ring.commit == nullptr) return 0;
  u8* out = gl_display_ring.reserve(kind, size);
  if (out == nullptr) return 0;
  gl_display_frame_pack(f, out);
  gl_display_ring.commit();
  // Reached only after a commit, so a refused record runs no hook and leaves the counters alone.
  if (gl_overlays.before_present != nullptr) gl_overlays.before_present();
  ws_take_hud_debug_counts();
  ++gl_display_frames_queued;
  gl_exec_note_present_queued();
  return 1;
}
