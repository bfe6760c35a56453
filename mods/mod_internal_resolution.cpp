/*
 * Keeps one line count for the whole process; setting 0 passes the range test and equals clearing.
 */
#include "mods/mod_internal_resolution.h"

namespace {
std::uint32_t s_lines = 0;
}

bool mod_internal_resolution_set(std::uint32_t lines) {
  if (lines != 0 && (lines < 120 || lines > 8192)) return false;
  s_lines = lines;
  return true;
}

std::uint32_t mod_internal_resolution_requested() { return s_lines; }

void mod_internal_resolution_clear() { s_lines = 0; }
