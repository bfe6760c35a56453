// The ".ranges" manifest that sits beside every shard library: the guest
// functions the library implements, the guest RAM ranges each function's
// code was compiled from and the CRC-32 of those bytes, with an optional
// address segment, pair id and provenance line. The parser reads outside
// input: it accepts the manifest whole or not at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/types.h"

constexpr int OVL_MAX_RANGES = 16;

struct ovl_manifest_function {
  u32 entry = 0;
  u32 crc = 0;
  u32 valid = 0;
  u32 range_start[OVL_MAX_RANGES] = {};
  u32 range_len[OVL_MAX_RANGES] = {};
  i32 range_count = 0;
};

struct ovl_manifest {
  std::vector<ovl_manifest_function> functions;
  u32 segment = 0x80000000u;
  u64 pair_id = 0;
  bool has_pair = false;
  i32 provenance = 0;  // 0 none, 1 hosted, 2 orphan, -1 malformed
};

// Parses manifest text. False (with the reason) when the manifest is invalid
// as a whole; *out is only written on success.
bool overlay_ranges_parse_text(const char* data, std::size_t size, ovl_manifest* out, std::string* why);
// Reads and parses the file at `path` (at most 16 MiB).
bool overlay_ranges_parse(const std::string& path, ovl_manifest* out, std::string* why);

// The strict record check every function passes before it becomes a
// candidate.
int ovl_manifest_function_valid(const ovl_manifest_function& f);
// The segment of a shard from the name of the folder that holds it.
u32 ovl_dir_segment(const std::string& dir);
