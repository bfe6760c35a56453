/*
 * Answers the debug commands about recent present events, load transitions and dynamic resolution,
 * and loads the window icon. The dynamic-resolution part reaches the renderer through one table of
 * function pointers; while that is null, levels read as 0 and nothing is switched.
 * dynres_force_level goes through dynres_apply_level, which measures each switch that takes and
 * keeps the totals that dynres_status_json prints. The icon travels from asset_path through
 * icon_image_load to icon_image_decode, where the PNG is walked and its inflated size counted
 * before stb_image may allocate for it.
 */
#include "frontend/frame_diag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
// Compiles the decoder's internal assertions away, so that a failed one cannot abort the program
// over an icon.
#define STBI_ASSERT(x) ((void)0)
// An icon is small; a header that claims more is refused before any
// allocation.
#define STBI_MAX_DIMENSIONS 4096
#include <stb/stb_image.h>
#include <zlib.h>

#include "frontend/frame_telemetry.h"
#include "frontend/window_cadence.h"
#include "platform/exe_path.h"
#include "platform/file_read.h"
#include "platform/host_sdl.h"

// Entry i of a ring of `capacity` entries with `total` ever written.
template <typename T>
static bool ring_copy(const T* ring, u64 capacity, u64 total, u64 i, T* out) {
  // Only the last `capacity` entries still exist. With 600 written to a ring of 512, entry 88 is
  // the oldest kept (600 - 88 = 512) and 87 is refused. Testing i >= total first keeps the
  // unsigned subtraction from wrapping.
  if (i >= total || total - i > capacity) return false;
  // A null `out` only asks whether the entry is still kept.
  if (out != nullptr) *out = ring[i % capacity];
  return true;
}

u64 present_ring_count() { return present_ring_seq; }
bool present_ring_entry(u64 i, present_event* out) {
  return ring_copy(present_ring, PRESENT_RING_SIZE, present_ring_seq, i, out);
}

u64 load_transition_count() { return load_accel_ring_seq; }
bool load_transition_entry(u64 i, load_accel_entry* out) {
  return ring_copy(load_accel_ring, LOAD_ACCEL_RING_SIZE, load_accel_ring_seq, i, out);
}

int debug_key_unavailable(const char*, char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%s", "unavailable (debug tools not built)");
  return 0;
}

// ---- dynamic resolution ----

dynres_step_stats dynres_steps;
// The pointer is kept, not the table's contents, so the table must live as long as it is set. Only
// `status` may be null inside it; the other entries are called unchecked.
static const dynres_level_ops* s_dynres_ops = nullptr;
void dynres_set_level_ops(const dynres_level_ops* ops) { s_dynres_ops = ops; }

void dynres_apply_level(i32 level) {
  const dynres_level_ops* ops = s_dynres_ops;
  if (ops == nullptr) return;
  const i32 from = ops->level();
  if (level == from) return;
  const u64 t0 = telemetry_counter_now();
  ops->set_level(level);
  const u64 t1 = telemetry_counter_now();
  // The level is read back because the renderer may not take the request. A switch that did not
  // take leaves all the statistics as they were, its ticks included.
  if (ops->level() != level) return;
  const double seconds = static_cast<double>(t1 - t0) / static_cast<double>(telemetry_counter_frequency());
  dynres_step_stats& s = dynres_steps;
  // The first switch seeds the average, so this must run before `steps` is incremented. After 10
  // ms, a switch of 20 ms gives 10 + 0.3 * (20 - 10) = 13 ms.
  s.step_cost_ema_s = s.steps == 0 ? seconds : s.step_cost_ema_s + 0.3 * (seconds - s.step_cost_ema_s);
  s.switch_ticks += t1 - t0;
  s.last_from = from;
  s.last_to = level;
  s.last_ms = seconds * 1000.0;
  s.stepped = true;
  ++s.steps;
}

// The floor also reads 0 while dynamic resolution is off, even if the controller has one; level
// and ceiling are still the renderer's.
void dynres_info_get(bool* enabled, i32* level, i32* floor, i32* ceiling) {
  const dynres_level_ops* ops = s_dynres_ops;
  if (enabled != nullptr) *enabled = dynres_enabled;
  if (level != nullptr) *level = ops != nullptr ? ops->level() : 0;
  if (ceiling != nullptr) *ceiling = ops != nullptr ? ops->ceiling() : 0;
  if (floor != nullptr) *floor = dynres_enabled && ops != nullptr ? ops->floor() : 0;
}

i32 dynres_force_level(i32 level) {
  const dynres_level_ops* ops = s_dynres_ops;
  if (!dynres_enabled || ops == nullptr) return -1;
  // The controller may answer with another level than the one asked for. Its answer is what gets
  // applied and returned.
  const i32 result = ops->force(level);
  dynres_apply_level(result);
  return result;
}

// The up-step cooldowns left per level, "level":seconds, at most 232
// characters of a 256-byte map.
static void up_blocked_map(const dynres_controller_status& c, double now, char (&map)[256]) {
  // Terminated before the early return, because the caller prints the map with %s in either case.
  map[0] = '\0';
  size_t len = 0;
  if (c.cooldown_left == nullptr) return;
  for (i32 l = c.floor; l <= c.ceiling && dynres_enabled && len < 232; ++l) {
    const double left = c.cooldown_left(l, now);
    if (left <= 0) continue;
    // The comma depends on what was written, not on the level, so skipped levels leave no stray
    // one. Level 3 with 12.34 s left after an earlier entry adds ,"3":12.3 to the map.
    const int n = std::snprintf(map + len, sizeof map - len, "%s\"%d\":%.1f", len == 0 ? "" : ",", l, left);
    if (n < 0) break;
    // snprintf returns the length it wanted, which can exceed the room left. The clamp keeps `len`
    // inside the map, so that the next offset and remaining size stay valid.
    len = std::min(len + static_cast<size_t>(n), sizeof map - 1);
  }
}

int dynres_status_json(char* buffer, size_t size) {
  char* const out = buffer != nullptr ? buffer : nullptr;
  // With no buffer the capacity is 0, and snprintf then writes nothing but still returns the full
  // length, so a caller can measure first. A result of `size` or more means the text was cut.
  const size_t cap = buffer != nullptr ? size : 0;
  dynres_controller_status c;
  if (s_dynres_ops == nullptr || s_dynres_ops->status == nullptr || !s_dynres_ops->status(&c)) {
    if (out != nullptr && cap > 0) out[0] = '\0';
    return 0;
  }
  const double now = static_cast<double>(telemetry_counter_now()) / static_cast<double>(telemetry_counter_frequency());
  char map[256];
  up_blocked_map(c, now, map);
  const dynres_step_stats& st = dynres_steps;
  const i32 floor = dynres_enabled ? c.floor : 0;
  // The controllers keep deadlines on the performance counter's clock, the report shows what is
  // left: a hold until 105.5 s seen at 103.0 s prints 2.50, and a passed deadline prints 0.
  const double hold_s = std::max(0.0, c.hold_until_s - now);
  const double down_s = std::max(0.0, c.down_blocked_until_s - now);
  const char* hold = c.hold != nullptr ? c.hold : "";
  const char* reason = c.last_reason != nullptr ? c.last_reason : "";
  using ull = unsigned long long;
  // The two controllers give different key sets; only the render-cost one carries "mode". Its
  // budget is the share of headroom taken from 1, so 0.15 prints 0.850. Formats and arguments are
  // matched by position alone, so a new key needs both at the same place.
  if (c.render_cost)
    return std::snprintf(
        out, cap,
        "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
        "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
        "\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
        "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
        "\"windows\":%llu,\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,\"steps\":%llu,"
        "\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,\"gpu_frames\":%llu,"
        "\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":{%s},\"fast_downs\":%llu,"
        "\"descent_armed\":%d",
        dynres_enabled ? 1 : 0, c.requested, c.ceiling, floor, c.level, c.level * DYNRES_REFERENCE_LINES, c.forced,
        c.load, 1.0 - c.headroom_share, c.bp_share, c.guest_hz, c.cpu_ms, c.gpu_ms, c.guest_bound, c.over,
        c.scaled_share, hold, hold_s, reason, ull(c.downs), ull(c.ups), ull(c.undos), ull(c.relapses), ull(c.windows),
        ull(c.held_windows), ull(c.guest_bound_windows), ull(c.thin_windows), ull(st.steps), st.last_from, st.last_to,
        st.last_ms, ull(c.frames_measured), ull(c.gpu_frames), ull(c.frames_dropped), down_s, map, ull(c.fast_downs),
        c.descent_armed);
  return std::snprintf(
      out, cap,
      "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,"
      "\"forced\":%d,\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\","
      "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
      "\"windows\":%llu,\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,"
      "\"last_ms\":%.3f,\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,"
      "\"last_rects_ms\":%.3f,\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,"
      "\"step_cost_ms\":%.3f,\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
      dynres_enabled ? 1 : 0, c.requested, c.ceiling, floor, c.level, c.level * DYNRES_REFERENCE_LINES, c.forced, c.load,
      c.late, c.vblank_hz, c.scaled_share, hold, hold_s, reason, ull(c.downs), ull(c.ups), ull(c.undos),
      ull(c.relapses), ull(c.windows), ull(c.held_windows), ull(st.steps), ull(c.deferred), st.last_from, st.last_to,
      st.last_ms, c.last_interval_ms, c.last_prep_ms, c.last_seed_ms, c.last_rects_ms, c.last_wide_ms,
      ull(c.hr_reallocs), ull(c.wide_reallocs), st.step_cost_ema_s * 1000.0, down_s, map);
}

// ---- window icon ----

std::string asset_path_in(const std::string& base) {
  namespace fs = std::filesystem;
  const fs::path b = base.empty() ? fs::path(".") : fs::path(base);
  const fs::path candidates[] = {b / "assets" / "tarnwick.png", b / "tarnwick.png", b / ".." / "assets" / "tarnwick.png"};
  for (const fs::path& p : candidates) {
    // With an error_code the test reports an unreadable path as no file instead of throwing, and
    // the search goes on.
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

const std::string& asset_path(const char* program_path) {
  // Initialised by the first call; a later call with another program path still gets the first
  // result, an empty one included.
  static const std::string path = asset_path_in(path_next_to_exe(program_path).string());
  return path;
}

bool icon_image_load(const std::string& path, std::string* rgba, i32* width, i32* height) {
  if (path.empty()) return false;
  std::vector<u8> bytes;
  if (file_read_capped(path, file_links::follow, 64u << 20, &bytes) != file_read_status::ok || bytes.empty())
    return false;
  return icon_image_decode(bytes.data(), bytes.size(), rgba, width, height);
}

// PNG stores its numbers with the high byte first: 00 00 00 0D reads as 13. Four bytes must be
// readable at `p`.
static u32 be32(const u8* p) {
  return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | p[3];
}

// The picture decoder grows its output for as long as the image data
// inflates, whatever the header's size says: a few kilobytes can ask for
// gigabytes. So the image data is inflated here first into a small scratch
// buffer, only counting, and a file whose data inflates to more or less
// than its header's rows need (or that is not a well-formed PNG) is refused
// before the decoder sees it.
static bool png_inflates_within_its_size(const u8* bytes, size_t size) {
  static const u8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 33 bytes hold the signature (8) and a whole IHDR chunk: length 4, type 4, data 13, checksum 4.
  // The fixed offsets read below, up to ihdr[20], therefore lie inside the file.
  if (size < 8 + 25 || std::memcmp(bytes, signature, 8) != 0) return false;
  const u8* ihdr = bytes + 8;
  if (be32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return false;
  const u64 w = be32(ihdr + 8), h = be32(ihdr + 12);
  const u32 depth = ihdr[16], colour = ihdr[17], interlace = ihdr[20];
  u32 channels = 0;
  switch (colour) {
    case 0: case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false;
  }
  if (w == 0 || h == 0 || w > STBI_MAX_DIMENSIONS || h > STBI_MAX_DIMENSIONS || depth == 0 || depth > 16 ||
      interlace > 1)
    return false;
  const u64 bits = static_cast<u64>(channels) * depth;
  // Each row is one filter byte and its pixels packed into whole bytes: 10 pixels of 1 bit take 1
  // + (10 + 7) / 8 = 3 bytes. A pass without columns or rows stores nothing, not even filter
  // bytes.
  auto rows = [bits](u64 pw, u64 ph) { return pw == 0 || ph == 0 ? 0 : ph * (1 + (pw * bits + 7) / 8); };
  u64 need = 0;
  if (interlace == 0) {
    need = rows(w, h);
  } else {
    // Start offsets and steps of the seven interlace passes. The sum below rounds up the pixels
    // each pass covers: at width 4 the second pass, starting at column 4, has (4 + 8 - 1 - 4) / 8
    // = 0 columns.
    static const u32 x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const u32 dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p)
      need += rows((w + dx[p] - 1 - x0[p]) / dx[p], (h + dy[p] - 1 - y0[p]) / dy[p]);
  }
  // The zeroed structure selects zlib's own allocator. After inflateInit the loop reports failure
  // through flags rather than returning, so that inflateEnd runs on every path.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  u8 scratch[16384];
  u64 produced = 0;
  bool ended = false, ok = true, iend = false;
  // Every chunk up to the end marker must lie inside the file (the decoder
  // sizes its buffer by the length a chunk claims), and no image data may
  // follow the end of the compressed stream.
  for (size_t at = 8; ok && !iend;) {
    // 12 bytes are a chunk's length, type and checksum. This test comes first so that size - at -
    // 12 below cannot wrap.
    if (at + 12 > size) {
      ok = false;
      break;
    }
    const u32 len = be32(bytes + at);
    if (len > size - at - 12) {
      ok = false;
      break;
    }
    const u8* type = bytes + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      // An empty image chunk is legal but of no use in an icon, and the
      // decoder copies from it through a null buffer.
      if (len == 0 || ended) ok = false;
      // The image chunks together hold one compressed stream, so `z` keeps its state from chunk to
      // chunk and only its input moves on.
      z.next_in = const_cast<Bytef*>(bytes + at + 8);
      z.avail_in = len;
      while (ok && z.avail_in > 0 && !ended) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        const int r = inflate(&z, Z_NO_FLUSH);
        produced += sizeof scratch - z.avail_out;
        // Stops as soon as the count passes the need, so at most one scratch buffer too much is
        // ever inflated.
        if (produced > need) ok = false;
        if (r == Z_STREAM_END) ended = true;
        else if (r != Z_OK) ok = false;
      }
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      iend = true;
    }
    at += 12 + static_cast<size_t>(len);
  }
  inflateEnd(&z);
  // Image data that ends short of the rows is a broken file too, and the
  // decoder would size the whole picture (an interlaced one at once) from
  // the header before it finds out: a few bytes claiming a large picture
  // must not cost its size in memory.
  return ok && ended && iend && produced == need;
}

bool icon_image_decode(const u8* bytes, size_t size, std::string* rgba, i32* width, i32* height) {
  // stb_image takes the length as an int, hence the upper limit.
  if (bytes == nullptr || size == 0 || size > 0x7FFFFFFF) return false;
  if (!png_inflates_within_its_size(bytes, size)) return false;
  int w = 0, h = 0, channels = 0;
  // The last argument asks for four channels whatever the file holds, which is why the copy below
  // is width * height * 4 bytes: 4096 for a 32 x 32 icon. The outputs are written only on success.
  unsigned char* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 4);
  if (pixels == nullptr) return false;
  if (w <= 0 || h <= 0) {
    stbi_image_free(pixels);
    return false;
  }
  rgba->assign(reinterpret_cast<const char*>(pixels), static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(pixels);
  *width = w;
  *height = h;
  return true;
}

void window_set_icon(host_window* window, const char* program_path) {
  if (window == nullptr) return;
  std::string rgba;
  i32 w = 0, h = 0;
  if (!icon_image_load(asset_path(program_path), &rgba, &w, &h)) return;
  host_window_set_icon_rgba(window, reinterpret_cast<const u8*>(rgba.data()), w, h);
}
