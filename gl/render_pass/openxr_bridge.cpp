/*
 * Serves the XR commands from a handful of static records and never starts a session.
 * Renderer-side commands check for an open pass or frame and for argument ranges, then call the
 * openxr_rt_* functions, which answer 0 or hand out cleared records. View and input records carry
 * separate sequence numbers, so a caller can tell a new record from one it has seen. The native
 * settings also remember the last submitted pair, which ties openxr_begin to openxr_end.
 */
#include "gl/render_pass/openxr_bridge.h"

#include <cmath>
#include <cstring>

#include "gl/render_pass/render_pass.h"
#include "gl/render_pass/render_pass_gl.h"

static openxr_bridge_state s_state;
static openxr_view_record s_view;
static openxr_input_record s_input;
static u64 s_view_sequence = 0;
static openxr_native_settings s_native;

static bool pass_open() {
  const render_pass_renderer_ops* r = render_pass_renderer();
  return r != nullptr && r->pass_open != nullptr && r->pass_open() != 0;
}

// The counter lives outside the record because the memset wipes the record's own number. Each
// clear therefore yields a new sequence.
static void view_clear() {
  std::memset(&s_view, 0, sizeof s_view);
  s_view.size = 240;
  s_view.sequence = ++s_view_sequence;
  s_view.marker = -1;
}

// Keeps the sequence over the clear; only openxr_rt_input advances it.
static void input_clear() {
  const u64 seq = s_input.sequence;
  std::memset(&s_input, 0, sizeof s_input);
  s_input.size = 96;
  s_input.sequence = seq;
}

void openxr_bridge_reset() {
  s_state = openxr_bridge_state{};
  s_view = openxr_view_record{};
  s_input = openxr_input_record{};
  s_view_sequence = 0;
  s_native = openxr_native_settings{};
}

// ---- runtime interface ----
int openxr_rt_enable(int flag) {
  // Turning off succeeds because there is nothing to stop; turning on answers 0 and leaves the
  // stage text as the explanation.
  input_clear();
  view_clear();
  s_state = openxr_bridge_state{};
  s_state.stage = "not_compiled";
  return flag == 0 ? 1 : 0;
}

u64 openxr_rt_recenter() {
  view_clear();
  return s_view.sequence;
}

int openxr_rt_view() { return 0; }
int openxr_rt_quad() { return 0; }
int openxr_rt_begin_frame(u32, u32, double) { return 0; }
int openxr_rt_end_frame(openxr_eye_draw_fn) { return 0; }

int openxr_rt_input(openxr_input_record* record) {
  // The caller fills in size beforehand. A mismatch leaves its record untouched and uses up no
  // sequence number.
  if (record == nullptr || record->size != 96) return 0;
  const u64 seq = s_input.sequence + 1;
  std::memset(&s_input, 0, sizeof s_input);
  s_input.size = 96;
  s_input.sequence = seq;
  view_clear();
  *record = s_input;
  return 1;
}

void openxr_rt_submit_pair(u64, u64) {}

void openxr_input_get(openxr_input_record* record) {
  if (record != nullptr) *record = s_input;
}

int openxr_view_get(openxr_view_record* record) {
  if (record == nullptr || record->size != 240) return 0;
  *record = s_view;
  record->size = 240;
  record->marker = -1;
  return 1;
}

void openxr_state_get(openxr_bridge_state* out) {
  if (out != nullptr) *out = s_state;
}

int openxr_session_active() {
  return s_state.compiled && s_state.enabled && s_state.initialized && s_state.running ? 1 : 0;
}

int openxr_rt_handles_ready(u64 a, u64 b, u64 c, u64 d) { return a && b && c && d ? 1 : 0; }

// ---- renderer-side commands ----
int openxr_enable(int enable) {
  if (pass_open() || s_state.frame_open) return 0;
  return openxr_rt_enable(enable);
}

u64 openxr_recenter() { return openxr_rt_recenter(); }

int openxr_quad() { return pass_open() ? 0 : openxr_rt_quad(); }

int openxr_native_surface(double distance, double width, double value) {
  if (pass_open() || s_state.frame_open || s_state.compiled == 0) return 0;
  if (!std::isfinite(distance) || !std::isfinite(width) || !std::isfinite(value)) return 0;
  // Distance 0 turns the surface off and skips these ranges, though width and value must still be
  // finite. Distance 2, width 1.5 and value 1000 pass; distance 0.1 is refused.
  if (distance != 0 && (value < 1 || value > 65536 || !(width > 0 && width <= 10) || distance < 0.25 || distance > 20))
    return 0;
  s_native.on = distance != 0;
  s_native.pending = 0;
  s_native.distance = distance;
  s_native.width = width;
  s_native.value = value;
  return 1;
}

static int published(u64* number, u64* clock) {
  const render_pass_renderer_ops* r = render_pass_renderer();
  *number = *clock = 0;
  return r != nullptr && r->published_pair != nullptr && r->published_pair(number, clock) != 0;
}

int openxr_begin(u32 width, u32 height, double value) {
  const render_pass_renderer_ops* r = render_pass_renderer();
  // A missing renderer or a missing hook counts as unavailable.
  const bool eyes_unavailable = r == nullptr || r->unavailable == nullptr || r->unavailable(RENDER_PASS_TYPE_EYE) != 0;
  if (s_native.on || pass_open() || eyes_unavailable) return 0;
  if (width < 1 || width > 1024 || height < 1 || height > 512) return 0;
  u64 number, clock;
  // A pair published before the frame counts as already submitted. With pair 7 here, openxr_end
  // submits nothing while 7 is still the latest, and submits 8 once if it appears meanwhile.
  s_native.last_submitted_pair = published(&number, &clock) ? number : 0;
  return openxr_rt_begin_frame(width, height, value);
}

int openxr_view() { return openxr_rt_view(); }

int openxr_input(openxr_input_record* record) { return pass_open() ? 0 : openxr_rt_input(record); }

int openxr_hands(openxr_view_record* record) { return openxr_view_get(record); }

int openxr_eye_draw(u32 eye, u32 texture, u32 width, u32 height) {
  // An sRGB swapchain at display gamma 1.0 takes the eye image as it is;
  // other formats need the post-effect draw's gamma conversion.
  constexpr u64 kSrgb8Alpha8 = 0x8C43;
  if (s_state.swapchain_format != kSrgb8Alpha8) return 0;
  return stereo_eye_blit(eye, texture, width, height);
}

int openxr_end(int submit) {
  u64 number, clock;
  if (submit && !pass_open() && published(&number, &clock) && number != s_native.last_submitted_pair) {
    openxr_rt_submit_pair(number, clock);
    s_native.last_submitted_pair = number;
  }
  return openxr_rt_end_frame(openxr_eye_draw);
}

void openxr_native_settings_get(openxr_native_settings* out) {
  if (out != nullptr) *out = s_native;
}
