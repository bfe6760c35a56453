// Replacement images found broken when they are first decoded. A pack opens
// without reading any image (a pack of tens of thousands of images would
// otherwise cost one random read each before the first frame), so an empty,
// cut or random file is found by the loader that reads it anyway: it is
// counted as ignored and named once, one line per image.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

#include "core/types.h"

constexpr std::size_t HD_BROKEN_KEPT = 2047;  // text kept while at most this long

struct hd_broken_images {
  u64 count = 0;           // distinct images found broken
  std::string kept;        // "unreadable replacement image (<reason>): <path>", joined by "; "
  std::unordered_set<u64> named;  // keys already counted
};

// Counts the image of `key` once. The line to print for it (without a line
// feed), or "" when it was named before. The caller holds the lock that
// guards `broken` and prints the line after releasing it.
std::string hd_broken_note(hd_broken_images* broken, u64 key, const std::string& reason, const std::string& path);
