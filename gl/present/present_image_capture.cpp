/*
 * Reads the shown picture back through the current presenter, reorders its bytes and pushes it to
 * the image ring, adding the time taken to a running total. The ring is asked first, so while it
 * is idle neither the clock nor the read-back runs. The two pixel buffers are static and unlocked,
 * so captures must not overlap; the total is atomic and may be read from another thread.
 */
#include "gl/present/present_image_capture.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

#include "diag/present_image_ring.h"
#include "gl/present/present_backend.h"
#include "platform/host_clock.h"

namespace {

std::atomic<u64> s_busy_ns{0};

// The shown image as 4-byte pixels (B, G, R, 0) in `bgrx`, using `rgb` for
// the read; false when the presenter cannot read it.
bool read_shown_bgrx(std::vector<u8>* rgb, std::vector<u8>* bgrx, i32* width, i32* height) {
  const present_backend* b = present_backend_current();
  if (b == nullptr || b->drawable_size == nullptr || b->read_rgb == nullptr) return false;
  i32 w = 0, h = 0;
  if (!b->drawable_size(&w, &h) || w <= 0 || h <= 0) return false;
  // Both sides are widened before the multiplication, so the product is not formed in i32.
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  try {
    rgb->resize(n * 3);
    bgrx->resize(n * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!b->read_rgb(rgb->data(), w, h)) return false;
  const u8* s = rgb->data();
  u8* d = bgrx->data();
  for (std::size_t i = 0; i < n; ++i, s += 3, d += 4) {
    // Red and blue trade places: read bytes 10, 20, 30 become 30, 20, 10, 0.
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = 0;
  }
  *width = w;
  *height = h;
  return true;
}

}  // namespace

i32 present_image_capture(u64 host_frame) {
  if (present_image_ring_recording() == 0) return 0;
  const u64 start = plat_monotonic_ns();
  // Kept between presents: the drawable rarely changes size.
  static std::vector<u8> rgb, bgrx;
  i32 w = 0, h = 0;
  i32 pushed = 0;
  if (read_shown_bgrx(&rgb, &bgrx, &w, &h)) {
    present_image_ring_push_scaled(static_cast<u32>(host_frame), bgrx.data(), static_cast<u32>(w),
                                   static_cast<u32>(h), static_cast<u32>(w));
    pushed = 1;
  }
  // A failed read-back adds its time too.
  s_busy_ns.fetch_add(plat_monotonic_ns() - start, std::memory_order_relaxed);
  return pushed;
}

u64 present_image_capture_busy_ns() { return s_busy_ns.load(std::memory_order_relaxed); }
