// Little-endian field writer and reader for the devices' packed save blocks,
// and the two-way walker that lets one field list serve both.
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

// Saves or loads through one list of fields: a device writes its block as
// one function over a `state_fields`, called with a writer to save and with
// a reader to load, so the two directions cannot fall out of step. Each
// field is stored in its low `width` bytes and read back into its own type
// (signed fields keep their sign through the cast).
struct state_fields {
  state_writer* w;  // saving
  state_reader* r;  // loading (when w is null)

  bool saving() const { return w != nullptr; }
  template <class T>
  void field(T& v, u32 width) {
    if (w != nullptr)
      w->bytes(static_cast<u64>(v), width);
    else
      v = static_cast<T>(r->bytes(width));
  }
  template <class T>
  void u8_(T& v) { field(v, 1); }
  template <class T>
  void u16_(T& v) { field(v, 2); }
  template <class T>
  void u32_(T& v) { field(v, 4); }
  void raw(u8* d, u32 len) {
    if (w != nullptr)
      w->raw(d, len);
    else
      r->raw(d, len);
  }
  // A field a save derives from others: saving writes `value` in its low
  // `width` bytes (zeros past the eighth), loading steps over it.
  void derived(u64 value, u32 width) {
    for (u32 i = 0; i < width; ++i) {
      if (w != nullptr)
        w->bytes(i < 8 ? value >> (8 * i) : 0, 1);
      else
        r->bytes(1);
    }
  }
};
