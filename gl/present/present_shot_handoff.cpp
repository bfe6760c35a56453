/*
 * Keeps one pending screenshot path behind a mutex, so a thread asking for a shot and the thread
 * that presents never see it half written. A request checks the name, builds the path and raises
 * the pending flag; a take copies the path out and lowers the flag; the taker then reports its
 * outcome, which raises a count that a waiter can compare.
 */
#include "gl/present/present_shot_handoff.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "config/startup_flags.h"
#include "gpu/renderer.h"

namespace {
struct shot_slot {
  std::mutex lock;
  std::string folder = "screenshots";
  char pending[512] = {};
  bool is_pending = false;
  bool in_output_folder = false;  // the pending path is relative to the debug output folder
  i32 result = 0;
  std::atomic<u32> sequence{0};
};
shot_slot& slot() {
  static shot_slot s;
  return s;
}
}  // namespace

bool present_shot_name_ok(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  const size_t n = std::strlen(name);
  if (n > 255) return false;
  if (std::strstr(name, "..") != nullptr) return false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  // A lone "." names the folder itself. Two dots in a row were refused above wherever they stand,
  // so "a..png" fails too.
  return !(n == 1 && name[0] == '.');
}

void present_shot_set_folder(const std::string& folder) {
  std::lock_guard<std::mutex> g(slot().lock);
  // With an empty folder the path would begin with "/" and point at the file system root. A path
  // already pending keeps the folder it was built with.
  slot().folder = folder.empty() ? "." : folder;
}

static bool request(const char* name, bool in_output_folder, present_shot_refusal* why) {
  present_shot_refusal no = present_shot_refusal::none;
  if (why == nullptr) why = &no;
  *why = present_shot_refusal::bad_name;
  if (!present_shot_name_ok(name)) return false;
  *why = present_shot_refusal::headless;
  if (startup_headless) return false;
  *why = present_shot_refusal::vulkan;
  if (renderer_kind() == 2) return false;
  shot_slot& s = slot();
  std::lock_guard<std::mutex> g(s.lock);
  const std::string path = in_output_folder ? std::string(name) : s.folder + "/" + name;
  *why = present_shot_refusal::too_long;
  // 511 characters and the terminator exactly fill the 512 bytes of pending.
  if (path.size() > 511) return false;
  *why = present_shot_refusal::none;
  // There is one slot, so a newer request overwrites one not yet taken.
  std::memcpy(s.pending, path.c_str(), path.size() + 1);
  s.is_pending = true;
  s.in_output_folder = in_output_folder;
  return true;
}

bool present_shot_request(const char* name, present_shot_refusal* why) { return request(name, false, why); }
bool present_shot_request_in_output_folder(const char* name, present_shot_refusal* why) {
  return request(name, true, why);
}

bool present_shot_pending() {
  shot_slot& s = slot();
  std::lock_guard<std::mutex> g(s.lock);
  return s.is_pending;
}

bool present_shot_take_from(char* buffer, i32 size, bool* in_output_folder) {
  if (buffer == nullptr || size <= 0) return false;
  shot_slot& s = slot();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.is_pending) return false;
  // Cuts to fit: with size 8, "shots/a.png" comes out as "shots/a".
  const size_t n = std::min<size_t>(std::strlen(s.pending), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, s.pending, n);
  buffer[n] = '\0';
  s.is_pending = false;
  if (in_output_folder != nullptr) *in_output_folder = s.in_output_folder;
  return true;
}

bool present_shot_take(char* buffer, i32 size) { return present_shot_take_from(buffer, size, nullptr); }

void present_shot_done(int ok) {
  shot_slot& s = slot();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.result = ok != 0 ? 1 : 0;
  }
  // Raised after the result is stored, so whoever sees the new count reads this shot's result or a
  // later one.
  s.sequence.fetch_add(1);
}
u32 present_shot_count() { return slot().sequence.load(); }
i32 present_shot_result() {
  std::lock_guard<std::mutex> g(slot().lock);
  return slot().result;
}
