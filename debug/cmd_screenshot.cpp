// Pictures of what the console displays, written as PNG files (or a raw
// VRAM copy) into the debug server's output folder: the displayed area at
// 1x from VRAM and at the renderer's internal scale, the widescreen
// surface, a VRAM band, the presented frame, the host's on-screen-display
// text layer, and frames kept in the display ring. Every file is written
// whole beside its name and renamed over it; a refused name writes nothing.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "debug/dbg_access.h"
#include "debug/dbg_display_ring.h"
#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_png.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "diag/capture.h"
#include "frontend/display_aspect.h"
#include "gl/present/present_shot_handoff.h"
#include "widescreen/ws_margin.h"
#include "gl/gl_setting_commands.h"
#include "gl/thread/gl_threads.h"
#include "gl/present/present_commands.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_vblank.h"
#include "gpu/renderer.h"
#include "state/ui_services.h"

namespace {

// The "path" key (at most 511 characters), or the fallback.
std::string path_arg(const char* line, const char* fallback) {
  char path[512];
  if (dbg_request_arg(line, "path", path, sizeof path) != nullptr) return path;
  // A null fallback becomes an empty name, because building a std::string from a null pointer is
  // undefined.
  return fallback != nullptr ? fallback : "";
}
// For handlers where the path is mandatory: it reports a missing key instead of supplying a
// default, and leaves *out untouched in that case.
bool has_path(const char* line, std::string* out) {
  char path[512];
  if (dbg_request_arg(line, "path", path, sizeof path) == nullptr) return false;
  *out = path;
  return true;
}

// Paths come from the client and go into quoted JSON fields. The returned temporary lives until
// the end of the full printf call, so using its c_str() as an argument there is valid.
std::string esc(const std::string& s) { return dbg_json_escape(s.c_str()); }

// RGB bytes of `count` pixels 0x00RRGGBB.
bool to_rgb(const u32* px, std::size_t count, std::vector<u8>* rgb) {
  // The allocation failure is turned into false, so the handler can answer "alloc failed" instead
  // of letting the exception escape.
  try {
    rgb->resize(count * 3);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Splits each pixel from the top byte down: 0x00112233 becomes 11 22 33. The highest byte is
  // dropped.
  for (std::size_t i = 0; i < count; ++i) {
    (*rgb)[i * 3] = static_cast<u8>(px[i] >> 16);
    (*rgb)[i * 3 + 1] = static_cast<u8>(px[i] >> 8);
    (*rgb)[i * 3 + 2] = static_cast<u8>(px[i]);
  }
  return true;
}

// Sets the vector to n zeroed elements, with the same conversion of a failed allocation into
// false.
template <typename T>
bool take(std::vector<T>* v, std::size_t n) {
  try {
    v->assign(n, T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A zeroed pixel buffer; a large one comes as untouched zero pages.
struct free_deleter {
  // The memory comes from calloc, so it must go back through free; the default deleter would use
  // delete[].
  void operator()(u32* p) const { std::free(p); }
};
using pixel_buffer = std::unique_ptr<u32[], free_deleter>;
// A zero count asks for one element, since calloc(0) may return null and callers read null as an
// allocation failure.
pixel_buffer pixels(std::size_t n) { return pixel_buffer(static_cast<u32*>(std::calloc(n == 0 ? 1 : n, sizeof(u32)))); }

// The w x h displayed area of `vram` (null: the console's) as RGB bytes.
bool display_rgb(const vram_image* vram, const gpu_display_state& d, u32 w, u32 h, std::vector<u8>* rgb) {
  // Widened to size_t before multiplying, so the byte count is not worked out in 32 bits.
  if (!take(rgb, static_cast<std::size_t>(w) * h * 3)) return false;
  u8* o = rgb->data();
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x, o += 3) {
      // The display-ring reader passes the VRAM copy kept in its slot; the live handlers pass
      // null. The two pixel functions take the same coordinates and write the same three bytes.
      if (vram != nullptr)
        gpu_display_pixel_rgb(vram, &d, static_cast<i32>(x), static_cast<i32>(y), &o[0], &o[1], &o[2]);
      else
        gpu_display_pixel_rgb_vram(&d, static_cast<i32>(x), static_cast<i32>(y), &o[0], &o[1], &o[2]);
    }
  return true;
}

// A zero or negative size counts as off, so callers that pass this check can cast the dimensions
// to unsigned.
bool display_off(const gpu_display_state& d) { return d.disabled != 0 || d.width <= 0 || d.height <= 0; }

// Never below 1, so sizes multiplied by it cannot collapse to zero.
i32 scale_now() { return std::max(1, renderer_get_scale()); }

}  // namespace

void dbg_cmd_screenshot_file(i32 id, const char* line) {
  const std::string path = path_arg(line, "psx_screenshot.png");
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  if (display_off(d)) {
    dbg_reply_error(id, "display disabled");
    return;
  }
  // The sync has to come before display_rgb reads the console's VRAM further down; a 24-bit
  // display skips it.
  if (d.depth24 == 0) sync_cpu();
  // Tested before the picture is built, so a refused name costs no conversion work.
  if (!dbg_output_name_ok(path.c_str())) {
    dbg_reply_error(id, "cannot open file");
    return;
  }
  // Caps the picture at 640 x 512, which bounds the RGB buffer at 983,040 bytes.
  const u32 w = static_cast<u32>(std::min(d.width, 640));
  const u32 h = static_cast<u32>(std::min(d.height, 512));
  std::vector<u8> rgb;
  if (!display_rgb(nullptr, d, w, h, &rgb)) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  if (const char* e = dbg_png_save_output(path.c_str(), rgb.data(), w, h)) {
    dbg_reply_error(id, e);
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, esc(path).c_str(), w, h);
}

void dbg_cmd_wide_shot(i32 id, const char* line) {
  const std::string path = path_arg(line, "psx_wide.png");
  std::vector<u8> rgb;
  i32 w = 0, h = 0;
  // Both this call and the PNG writer return null on success and otherwise the error text, which
  // is passed to the client unchanged.
  if (const char* e = dbg_wide_shot_image(&rgb, &w, &h)) {
    dbg_reply_error(id, e);
    return;
  }
  if (const char* e = dbg_png_save_output(path.c_str(), rgb.data(), static_cast<u32>(w), static_cast<u32>(h))) {
    dbg_reply_error(id, e);
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, esc(path).c_str(), w, h);
}

// Chooses the wide picture only when the renderer has a wide surface and the extra width is above
// zero. The chosen handler sends the reply, and the default file name differs with it:
// psx_wide.png or psx_screenshot.png.
void dbg_cmd_screenshot(i32 id, const char* line) {
  if (renderer_has_wide_display() != 0 && ws_native_wide_extra_width() > 0)
    dbg_cmd_wide_shot(id, line);
  else
    dbg_cmd_screenshot_file(id, line);
}

// Tries up to three sources in turn, all into the same buffer: the direct high-resolution read,
// the renderer's scaled render, and last the plain 1x render.
void dbg_cmd_screenshot_hires(i32 id, const char* line) {
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  if (display_off(d)) {
    dbg_reply_error(id, "display disabled");
    return;
  }
  if (d.depth24 != 0) {
    dbg_reply_error(id, "24bpp scanout (unsupported)");
    return;
  }
  // Not constant, because the 1x fallback below lowers it.
  i32 scale = scale_now();
  const std::string path = path_arg(line, "psx_screenshot_hires.png");
  const i32 w = std::min(d.width, 640), h = std::min(d.height, 512);
  // Sized for the scaled picture: 320 x 240 at scale 4 is 1280 x 960, or 1,228,800 pixels. The 1x
  // fallback needs no more than that, since the scale is at least 1.
  const std::size_t count = static_cast<std::size_t>(scale * w) * static_cast<std::size_t>(scale * h);
  pixel_buffer px = pixels(count);
  if (!px) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  bool done = false;
  if (renderer_kind() == 1 && scale > 1) {
    i32 ow = 0, oh = 0;
    const i32 n = read_display_hires(d.display_x, d.display_y, w, h, px.get(), static_cast<i32>(count), &ow, &oh);
    // The read counts only if its size is exactly the expected one. Otherwise the next source
    // overwrites the buffer, and the later steps can rely on rows of scale * w pixels.
    done = n >= 1 && ow == scale * w && oh == scale * h;
  }
  if (!done) {
    // The second argument is the row pitch in bytes, hence the factor of 4 per pixel.
    const i32 n = renderer_render_display_hires(px.get(), scale * w * 4, d.display_x, d.display_y, w, h);
    // A short pixel count means the scaled render did not deliver the full picture, so the 1x
    // render is tried with its own pitch of w * 4.
    if (n < scale * w * scale * h) {
      if (renderer_render_display(px.get(), w * 4, d.display_x, d.display_y, w, h) < w * h) {
        dbg_reply_error(id, "no display surface");
        return;
      }
      // The buffer now holds tightly packed 1x rows. Without this reset the output size, the
      // conversion and the reported scale would all describe the larger layout.
      scale = 1;
    }
  }
  std::vector<u8> rgb;
  const u32 ow = static_cast<u32>(scale * w), oh = static_cast<u32>(scale * h);
  if (!to_rgb(px.get(), static_cast<std::size_t>(ow) * oh, &rgb)) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  if (const char* e = dbg_png_save_output(path.c_str(), rgb.data(), ow, oh)) {
    dbg_reply_error(id, e);
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"scale\":%d}", id,
                   esc(path).c_str(), ow, oh, scale);
}

// The error a refused present_shot answers: the refusal's own reason.
static std::string present_shot_refusal_reply(present_shot_refusal why, const std::string& path) {
  // There is no default label, so compilers that check enum switches can point out a reason added
  // later. The two cases that break share the file-name message below.
  switch (why) {
    case present_shot_refusal::headless: return "present_shot unavailable (headless: nothing is presented)";
    case present_shot_refusal::vulkan: return "present_shot unavailable (the Vulkan backend has no present readback)";
    case present_shot_refusal::too_long: return "present_shot refused: path \"" + path + "\" is too long";
    case present_shot_refusal::bad_name:
    case present_shot_refusal::none: break;
  }
  return "present_shot refused: path \"" + path +
         "\" is not a bare file name (the shot is written into the debug output folder under that name: no "
         "folder, separator, \"..\" or control character, at most 255 bytes)";
}

// Only stages the shot: the reply goes out with "staged" set before the file can be counted on.
// Clients can compare the returned seq with later answers from the present_shot_seq command.
void dbg_cmd_present_shot(i32 id, const char* line) {
  const std::string path = path_arg(line, "psx_present_shot.png");
  present_shot_refusal why = present_shot_refusal::none;
  // On refusal the reason comes back through "why" and selects the error text.
  if (!present_shot_request_in_output_folder(path.c_str(), &why)) {
    dbg_reply_error(id, present_shot_refusal_reply(why, path).c_str());
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id, esc(path).c_str(),
                   static_cast<int>(present_shot_count()));
}

// Reads the counter and the last result without requesting anything, so it can be polled freely.
void dbg_cmd_present_shot_seq(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, static_cast<int>(present_shot_count()),
                   static_cast<int>(present_shot_result()));
}

void dbg_cmd_host_osd_shot(i32 id, const char* line) {
  std::string path;
  if (!has_path(line, &path)) {
    dbg_reply_error(id, "need path");
    return;
  }
  // Borrowed from the UI service and not freed here. The local name hides the pixels() helper
  // inside this function.
  const u32* pixels = nullptr;
  i32 w = 0, h = 0;
  // Success alone is not enough: a null pointer or an empty size is refused as well, because the
  // size is cast to unsigned afterwards.
  if (ui_osd_text_image(&pixels, &w, &h) == 0 || pixels == nullptr || w <= 0 || h <= 0) {
    dbg_reply_error(id, "no host OSD text image");
    return;
  }
  std::vector<u8> rgb;
  if (!to_rgb(pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h), &rgb)) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  // Every write failure gets the same message here; the writer's own text is not passed on.
  if (dbg_png_save_output(path.c_str(), rgb.data(), static_cast<u32>(w), static_cast<u32>(h)) != nullptr) {
    dbg_reply_error(id, "png write failed");
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

// The checks the two display-ring readers share; the slot, or null after
// the error reply.
static const dbg_display_slot* ring_slot(i32 id, const char* line, i32* frame, std::string* path) {
  *frame = dbg_arg_int(line, "frame", -1);
  // Frame numbers start at 0, so a negative value stands for a missing key. Passing this test also
  // makes the later cast to u64 harmless.
  if (*frame < 0) {
    dbg_reply_error(id, "missing frame");
    return nullptr;
  }
  if (!has_path(line, path)) {
    dbg_reply_error(id, "missing path");
    return nullptr;
  }
  // Runs before any look at the ring; the stats handler makes the same call with the same name.
  gl_sync_named("display_ring");
  if (!dbg_display_ring_started()) {
    dbg_reply_error(id, "display ring not started");
    return nullptr;
  }
  const dbg_display_slot* slot = dbg_display_ring_find(static_cast<u64>(*frame));
  // Falls through to return the null, so callers treat it like the other refusals and add no
  // second reply. A slot that is found still belongs to the ring and is not freed by the callers.
  if (slot == nullptr) dbg_reply_error(id, "frame not in display ring");
  return slot;
}

void dbg_cmd_display_ring_get(i32 id, const char* line) {
  i32 frame = 0;
  std::string path;
  const dbg_display_slot* slot = ring_slot(id, line, &frame, &path);
  if (slot == nullptr) return;
  // Uses the display settings stored with the frame, not the current ones, so the picture matches
  // what was shown at that time.
  const gpu_display_state& d = slot->display;
  const u32 w = static_cast<u32>(std::min(d.width, 640)), h = static_cast<u32>(std::min(d.height, 512));
  std::vector<u8> rgb;
  if (!display_rgb(slot->vram, d, w, h, &rgb)) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  if (const char* e = dbg_png_save_output(path.c_str(), rgb.data(), w, h)) {
    dbg_reply_error(id, e);
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"depth24\":%d}", id,
                   frame, esc(path).c_str(), w, h, d.depth24 != 0 ? 1 : 0);
}

void dbg_cmd_display_ring_aux(i32 id, const char* line) {
  i32 frame = 0;
  std::string path;
  const dbg_display_slot* slot = ring_slot(id, line, &frame, &path);
  if (slot == nullptr) return;
  std::string bytes;
  // Two bytes per VRAM word, so the file is twice as long as the "vram_words" figure in the reply.
  bytes.resize(DBG_DISPLAY_RING_WORDS * 2);
  // Treats the two-dimensional pixel array as one run of words, row after row.
  const u16* words = &slot->vram->px[0][0];
  for (u32 i = 0; i < DBG_DISPLAY_RING_WORDS; ++i) {
    // Writes the low byte first whatever the host's byte order: the word 0x7C1F becomes 1F 7C.
    bytes[i * 2] = static_cast<char>(words[i] & 0xFF);
    bytes[i * 2 + 1] = static_cast<char>(words[i] >> 8);
  }
  if (!dbg_output_write(path.c_str(), bytes)) {
    dbg_reply_error(id, "cannot open file");
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame,
                   esc(path).c_str(), DBG_DISPLAY_RING_WORDS);
}

void dbg_cmd_display_ring_stats(i32 id, const char*) {
  gl_sync_named("display_ring");
  // Starting at zero gives both frame fields a defined value if the range call leaves them alone.
  // Unlike the two readers, this handler does not refuse when the ring has not been started.
  u64 oldest = 0, newest = 0;
  const u32 valid = dbg_display_ring_range(&oldest, &newest);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}", id,
                   static_cast<int>(DBG_DISPLAY_RING_SLOTS), static_cast<int>(valid), static_cast<u32>(oldest),
                   static_cast<u32>(newest));
}

void dbg_cmd_dump_buffer(i32 id, const char* line) {
  const i32 y = dbg_arg_int(line, "y", 0);
  const std::string path = path_arg(line, "psx_buffer.png");
  sync_cpu();
  if (!dbg_output_name_ok(path.c_str())) {
    dbg_reply_error(id, "cannot open file");
    return;
  }
  // A made-up display state aims the ordinary pixel reader at column 0 and row y. The other fields
  // stay zero, so the band is not read as 24-bit, and the 512 x 240 size is passed separately.
  gpu_display_state band{};
  band.display_x = 0;
  band.display_y = y;
  std::vector<u8> rgb;
  if (!display_rgb(nullptr, band, 512, 240, &rgb)) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  if (const char* e = dbg_png_save_output(path.c_str(), rgb.data(), 512, 240)) {
    dbg_reply_error(id, e);
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, esc(path).c_str(), y);
}

void dbg_cmd_wide_full(i32 id, const char* line) {
  const i32 base_x = dbg_arg_int(line, "base_x", 0);
  const std::string path = path_arg(line, "psx_wide_full.png");
  sync_cpu();
  // Room for 4,194,304 pixels, 16 MiB at four bytes each. The renderer is told this capacity and
  // returns the actual width and height.
  constexpr std::size_t k_pixels = 4194304;
  pixel_buffer px = pixels(k_pixels);
  if (!px) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  i32 w = 0, h = 0;
  if (renderer_wide_dump_full(px.get(), static_cast<i32>(k_pixels), &w, &h, base_x) <= 0 || w <= 0 || h <= 0) {
    dbg_reply_error(id, "no wide surface (SW backend? native-wide engaged?)");
    return;
  }
  std::vector<u8> rgb;
  if (!to_rgb(px.get(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h), &rgb)) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  if (const char* e = dbg_png_save_output(path.c_str(), rgb.data(), static_cast<u32>(w), static_cast<u32>(h))) {
    dbg_reply_error(id, e);
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, esc(path).c_str(), w, h);
}

void dbg_cmd_screenshot_wide_hires(i32 id, const char* line) {
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  // The width is not tested here, because the picture's width comes from the dumped surface and
  // not from the display state.
  if (d.disabled != 0 || d.height <= 0) {
    dbg_reply_error(id, "display disabled");
    return;
  }
  const i32 base_x = dbg_arg_int(line, "base_x", d.display_x);
  const std::string path = path_arg(line, "psx_screenshot_wide_hires.png");
  const i32 scale = scale_now();
  // Estimates the pixels from the top of the surface down to the bottom of the displayed band.
  // Scale 16, width 640 and 496 rows give 81,264,640. Negative inputs count as zero, and 64-bit
  // arithmetic keeps the product from overflowing.
  const u64 n = static_cast<u64>(scale) * static_cast<u64>(scale) *
                static_cast<u64>(std::max(0, ws_widened_display_width())) *
                static_cast<u64>(std::max(0, d.display_y + d.height));
  // The estimate is used only between the two bounds, as with 81,264,640; a smaller or a larger
  // one gets 67,108,864 pixels, or 256 MiB. The upper bound also keeps the count within the i32
  // passed to the renderer.
  const std::size_t count = (n > 67108864ull && n <= 268435455ull) ? static_cast<std::size_t>(n) : 67108864u;
  pixel_buffer px = pixels(count);
  if (!px) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  i32 w = 0, sh = 0;
  if (renderer_wide_dump_full(px.get(), static_cast<i32>(count), &w, &sh, base_x) <= 0 || w <= 0 || sh <= 0) {
    dbg_reply_error(id, "no wide surface (native-wide not engaged?)");
    return;
  }
  // The dump covers the whole surface, so the displayed rows are cut out here. With scale 2,
  // display_y 16, height 240 and a surface 480 rows high, top is 32 and rows is min(480, 448) =
  // 448.
  const i32 top = std::max(0, scale * d.display_y);
  const i32 rows = std::min(scale * d.height, sh - top);
  // Reached when the band starts at or below the end of the surface; going on would turn a
  // negative row count into a huge unsigned one.
  if (rows <= 0) {
    dbg_reply_error(id, "display band outside the surface");
    return;
  }
  std::vector<u8> rgb;
  // Skips top full rows of w pixels, so only the displayed band is converted and the full surface
  // width is kept.
  if (!to_rgb(px.get() + static_cast<std::size_t>(top) * w, static_cast<std::size_t>(rows) * w, &rgb)) {
    dbg_reply_error(id, "alloc failed");
    return;
  }
  if (const char* e = dbg_png_save_output(path.c_str(), rgb.data(), static_cast<u32>(w), static_cast<u32>(rows))) {
    dbg_reply_error(id, e);
    return;
  }
  // The height is the number of rows left after clipping, which can be less than scale times the
  // display height.
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id,
                   esc(path).c_str(), w, rows, scale);
}
