// Little-endian field writer and reader for the devices' packed save blocks.
#pragma once

#include <cstring>

#include "core/types.h"

// Writes fields in order; with a null buffer it only counts.
struct state_writer {
  u8* p;
  u32 n;
  void bytes(u64 v, u32 w) {
    for (u32 i = 0; i < w; ++i) {
      if (p) p[n] = static_cast<u8>(v >> (8 * i));
      ++n;
    }
  }
  void u8_(u32 v) { bytes(v, 1); }
  void u16_(u32 v) { bytes(v, 2); }
  void u32_(u32 v) { bytes(v, 4); }
  void raw(const u8* d, u32 len) {
    if (p) std::memcpy(p + n, d, len);
    n += len;
  }
};

// Reads fields in order; `ok` drops once the block ends early (the field and
// every later one then read as 0).
struct state_reader {
  const u8* p;
  u32 size;
  u32 n;
  bool ok;
  u64 bytes(u32 w) {
    if (!ok || n + w > size) {
      ok = false;
      return 0;
    }
    u64 v = 0;
    for (u32 i = 0; i < w; ++i) v |= static_cast<u64>(p[n + i]) << (8 * i);
    n += w;
    return v;
  }
  u8 u8_() { return static_cast<u8>(bytes(1)); }
  u16 u16_() { return static_cast<u16>(bytes(2)); }
  u32 u32_() { return static_cast<u32>(bytes(4)); }
  i16 i16_() { return static_cast<i16>(u16_()); }
  i32 i32_() { return static_cast<i32>(u32_()); }
  void raw(u8* d, u32 len) {
    if (!ok || n + len > size) {
      ok = false;
      return;
    }
    std::memcpy(d, p + n, len);
    n += len;
  }
  bool at_end() const { return ok && n == size; }
};
