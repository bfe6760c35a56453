/*
 * Keeps two independent countdowns of picture dumps, one for generation slots and one for stereo
 * pairs. Arming checks the folder name and sets a countdown, and pass_dump_taken lowers it by one
 * per dump.
 */
#include "present/pass_dumps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

static pass_dump_arming s_generation, s_stereo;

const char* pass_dump_root() { return "diagnostics"; }

int pass_dump_name_ok(const char* name) {
  // With "diagnostics/" in front, 380 characters become 392, which fits the 401-byte folder with
  // its terminator.
  if (name == nullptr || name[0] == '\0' || name[0] == '/' || std::strlen(name) > 380) return 0;
  if (std::strchr(name, '\\') != nullptr || std::strchr(name, ':') != nullptr) return 0;
  // The loop below stops at the terminator and would not see the empty component after a final
  // slash.
  if (name[std::strlen(name) - 1] == '/') return 0;
  // Every component must be a plain name: not empty, not "." or "..".
  const char* p = name;
  while (*p) {
    const char* e = std::strchr(p, '/');
    const size_t n = e ? static_cast<size_t>(e - p) : std::strlen(p);
    if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return 0;
    for (size_t i = 0; i < n; ++i)
      if (static_cast<unsigned char>(p[i]) < 0x20) return 0;
    if (!e) break;
    p = e + 1;
  }
  return 1;
}

static int arm(pass_dump_arming* a, const char* folder, int count, int cap) {
  // The serial survives the wipe and rises even when the request is refused, so a bad name or a
  // zero count also disarms earlier dumps.
  const u64 serial = a->serial + 1;
  *a = pass_dump_arming{};
  a->serial = serial;
  if (count <= 0 || !pass_dump_name_ok(folder)) return 0;
  std::snprintf(a->folder, sizeof a->folder, "%s/%s", pass_dump_root(), folder);
  a->left = static_cast<u32>(std::min(count, cap));
  return static_cast<int>(a->left);
}

int pass_dump_arm(const char* folder, int count) { return arm(&s_generation, folder, count, 0x7FFFFFFF); }
int stereo_dump_arm(const char* folder, int count) { return arm(&s_stereo, folder, count, 100); }

void pass_dump_state(pass_dump_arming* generation, pass_dump_arming* stereo) {
  if (generation) *generation = s_generation;
  if (stereo) *stereo = s_stereo;
}

void pass_dump_taken(int stereo) {
  pass_dump_arming& a = stereo ? s_stereo : s_generation;
  // The count is unsigned; lowering it at 0 would wrap to a huge number.
  if (a.left > 0) --a.left;
}
