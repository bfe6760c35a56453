#include "frontend/frame_diag.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_ASSERT(x) ((void)0)
// An icon is small; a header that claims more is refused before any
// allocation.
#define STBI_MAX_DIMENSIONS 4096
#include <stb/stb_image.h>

#include "frontend/frame_telemetry.h"
#include "frontend/window_cadence.h"
#include "platform/exe_path.h"
#include "platform/host_sdl.h"

// Entry i of a ring of `capacity` entries with `total` ever written.
template <typename T>
static bool ring_copy(const T* ring, u64 capacity, u64 total, u64 i, T* out) {
  if (i >= total || total - i > capacity) return false;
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
  if (ops->level() != level) return;
  const double seconds = static_cast<double>(t1 - t0) * 1e-9;
  dynres_step_stats& s = dynres_steps;
  s.step_cost_ema_s = s.steps == 0 ? seconds : s.step_cost_ema_s + 0.3 * (seconds - s.step_cost_ema_s);
  s.switch_ticks += t1 - t0;
  s.last_from = from;
  s.last_to = level;
  s.last_ms = seconds * 1000.0;
  s.stepped = true;
  ++s.steps;
}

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
  const i32 result = ops->force(level);
  dynres_apply_level(result);
  return result;
}

// ---- window icon ----

std::string asset_path_in(const std::string& base) {
  namespace fs = std::filesystem;
  const fs::path b = base.empty() ? fs::path(".") : fs::path(base);
  const fs::path candidates[] = {b / "assets" / "tarnwick.png", b / "tarnwick.png", b / ".." / "assets" / "tarnwick.png"};
  for (const fs::path& p : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

const std::string& asset_path(const char* program_path) {
  static const std::string path = asset_path_in(path_next_to_exe(program_path).string());
  return path;
}

bool icon_image_load(const std::string& path, std::string* rgba, i32* width, i32* height) {
  if (path.empty()) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  f.seekg(0, std::ios::end);
  const std::streamoff size = f.tellg();
  if (size <= 0 || size > (64 << 20)) return false;
  f.seekg(0);
  std::vector<u8> bytes(static_cast<size_t>(size));
  if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
  return icon_image_decode(bytes.data(), bytes.size(), rgba, width, height);
}

bool icon_image_decode(const u8* bytes, size_t size, std::string* rgba, i32* width, i32* height) {
  if (bytes == nullptr || size == 0 || size > 0x7FFFFFFF) return false;
  int w = 0, h = 0, channels = 0;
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
