// Start-up's host services of the frame loop.
//
// Stand-in until the frame loop (input, audio output, presentation) lands
// and replaces this file. It does the least start-up needs (the input
// files and controllers are frontend/input_mapping.h's and
// frontend/host_pads.h's): the audio stream is fed silence while the pump
// keeps the SPU's output (frontend/audio_output.h), the staging buffer is
// really reserved, and the host frame only counts frames.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "frontend/audio_output.h"
#include "frontend/frame_loop.h"
#include "frontend/host_services.h"

static std::vector<u32> s_staging;

void hotkey_table(const char*) {}

void vblank_audio_hook() { audio_pump(); }
int audio_mute_query(u64, u64, u64) { return 0; }
void audio_pull(i16* out, i32 frames) {
  if (out != nullptr && frames > 0) std::memset(out, 0, static_cast<size_t>(frames) * 4);
}

void window_default_size(i32* width, i32* height, i32 aspect_w, i32 aspect_h) {
  i32 w = *width > 0 ? *width : 960;
  if (aspect_w <= 0 || aspect_h <= 0) {
    aspect_w = 4;
    aspect_h = 3;
  }
  *width = w;
  *height = std::max<i32>(1, w * aspect_h / aspect_w);
}
i32 present_vsync_effective() { return 1; }
bool present_buffer_reserve(u64 pixels) {
  try {
    s_staging.assign(pixels, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
void present_cadence_select() {}
i32 video_scale_for_lines(i32 lines, i32 reference_lines, i32 display_height, i32 maximum,
                          i32 supersample) {
  (void)lines;
  if (reference_lines <= 0) reference_lines = 240;
  i64 s = static_cast<i64>(display_height) * supersample / (static_cast<i64>(reference_lines) * 1000);
  return static_cast<i32>(std::clamp<i64>(s, 1, maximum));
}

void frame_callback() { frame_loop_host_frame(); }
