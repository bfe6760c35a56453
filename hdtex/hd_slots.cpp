/*
 * Keeps a table of copied 16-bit images that readers reach without a lock. hd_slot_register fills
 * an empty slot and publishes it through the atomic pixel pointer; hd_slot_lookup reads that
 * pointer and may let the resolver register the image first. Filled slots never change, so a
 * returned pointer stays good.
 */
#include "hdtex/hd_slots.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

struct slot_entry {
  std::atomic<const u16*> pixels{nullptr};
  i32 width = 0;
  i32 height = 0;
};

slot_entry slots[HD_SLOT_COUNT];
std::atomic<u8> enabled{0};
hd_slot_resolver_fn resolver = nullptr;
u8 resolving = 0;
i64 total = 0;

}  // namespace

void hd_slot_enable(int flag) { enabled.store(flag != 0 ? 1 : 0, std::memory_order_release); }

void hd_slot_set_resolver(hd_slot_resolver_fn fn) { resolver = fn; }

int hd_slot_lookup_enabled(int bank_selected, int mask_check, unsigned blend_mode) {
  if (enabled.load(std::memory_order_acquire) == 0) return 0;
  if (bank_selected == 0 || mask_check != 0) return 0;
  return blend_mode == 0 || blend_mode == 1 || blend_mode == 3 ? 1 : 0;
}

const u16* hd_slot_lookup(u64 id, i32* width, i32* height) {
  if (width == nullptr || height == nullptr) return nullptr;
  const u32 index = static_cast<u32>(id & 0xFFFF);
  if (index == 0) return nullptr;
  slot_entry& s = slots[index];
  const u16* px = s.pixels.load(std::memory_order_acquire);
  // The flag makes a lookup from inside the resolver return null instead of recursing. The sizes
  // the resolver writes are replaced below by the slot's own.
  if (px == nullptr && resolver != nullptr && resolving == 0) {
    resolving = 1;
    resolver(id, width, height);
    resolving = 0;
    px = s.pixels.load(std::memory_order_acquire);
  }
  *width = px != nullptr ? s.width : 0;
  *height = px != nullptr ? s.height : 0;
  return px;
}

int hd_slot_register(u32 id, u32 width, u32 height, const u16* pixels) {
  if (height == 0 || height > 512 || width == 0 || width > 1024) return 0;
  const u32 index = id & 0xFFFF;
  if (index == 0 || pixels == nullptr) return 0;
  const std::size_t n = std::size_t{width} * height * 2;
  slot_entry& s = slots[index];
  const u16* held = s.pixels.load(std::memory_order_acquire);
  if (held != nullptr)
    return static_cast<u32>(s.width) == width && static_cast<u32>(s.height) == height &&
                   std::memcmp(held, pixels, n) == 0
               ? 1
               : 0;
  // Subtracting from the limit avoids overflow. The largest image, 1024 x 512, takes 1 MiB, so 256
  // of them fill the table.
  if (HD_SLOT_TOTAL_LIMIT - total < static_cast<i64>(n)) return 0;
  u16* copy = new (std::nothrow) u16[n / 2];
  if (copy == nullptr) return 0;
  std::memcpy(copy, pixels, n);
  s.width = static_cast<i32>(width);
  s.height = static_cast<i32>(height);
  // Stored last, with release order, so a reader that sees the pointer also sees the size and
  // pixels.
  s.pixels.store(copy, std::memory_order_release);
  total += static_cast<i64>(n);
  return 1;
}

i64 hd_slot_total_bytes() { return total; }
