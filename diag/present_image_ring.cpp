#include "diag/present_image_ring.h"
#include "platform/env_switches.h"

#include <atomic>
#include <cstdlib>
#include <new>


namespace {

struct present_image_slot {
  u32 frame;
  u32 seq;
  u16 width;
  u8 valid;
  u16 pixels[PRESENT_IMAGE_MAX_WIDTH * PRESENT_IMAGE_ROWS];
};

enum ring_switch { SWITCH_UNDECIDED = -1, SWITCH_IDLE = 0, SWITCH_ARMED = 1, SWITCH_OFF = 2 };

present_image_slot* s_slots = nullptr;
u32 s_pos = 0;
u32 s_count = 0;
// Set on the emulation thread, read by whichever thread presents.
std::atomic<int> s_frozen{0};
std::atomic<int> s_switch{SWITCH_UNDECIDED};

// The switch, reading PSX_PRESENT_IMAGE_RING the first time: unset or
// empty leaves the ring idle until armed, '0...' switches it off, anything
// else arms it.
int switch_state() {
  int st = s_switch.load(std::memory_order_relaxed);
  if (st != SWITCH_UNDECIDED) return st;
  const char* v = env_switch_value("PSX_PRESENT_IMAGE_RING");
  const int decided = v == nullptr || v[0] == '\0' ? SWITCH_IDLE : v[0] == '0' ? SWITCH_OFF : SWITCH_ARMED;
  s_switch.compare_exchange_strong(st, decided, std::memory_order_relaxed);
  return s_switch.load(std::memory_order_relaxed);
}

present_image_slot* slot_for_push() {
  if (s_frozen.load(std::memory_order_relaxed) != 0) return nullptr;
  if (switch_state() == SWITCH_OFF) return nullptr;
  if (s_slots == nullptr) {
    s_slots = static_cast<present_image_slot*>(std::calloc(PRESENT_IMAGE_SLOTS, sizeof(present_image_slot)));
    if (s_slots == nullptr) {
      s_switch.store(SWITCH_OFF, std::memory_order_relaxed);
      return nullptr;
    }
  }
  return &s_slots[s_pos];
}

void commit(present_image_slot* s, u32 frame, u32 width) {
  s->frame = frame;
  s->seq = ++s_count;
  s->width = static_cast<u16>(width);
  s->valid = 1;
  s_pos = (s_pos + 1) % PRESENT_IMAGE_SLOTS;
}

u16 rgb565(u32 r, u32 g, u32 b) { return static_cast<u16>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

int give(const present_image_slot& s, u8** rgb, u32* width, u32* height) {
  const u32 w = s.width;
  u8* out = new (std::nothrow) u8[static_cast<size_t>(w) * PRESENT_IMAGE_ROWS * 3];
  if (out == nullptr) return 0;
  for (u32 i = 0; i < w * PRESENT_IMAGE_ROWS; ++i) {
    const u16 p = s.pixels[i];
    out[i * 3 + 0] = static_cast<u8>((p >> 8) & 0xF8);
    out[i * 3 + 1] = static_cast<u8>((p >> 3) & 0xFC);
    out[i * 3 + 2] = static_cast<u8>((p << 3) & 0xFF);
  }
  if (rgb != nullptr) *rgb = out; else delete[] out;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = PRESENT_IMAGE_ROWS;
  return 1;
}

}  // namespace

void present_image_ring_set_frozen(int frozen) { s_frozen.store(frozen != 0 ? 1 : 0, std::memory_order_relaxed); }
int present_image_ring_frozen() { return s_frozen.load(std::memory_order_relaxed); }

void present_image_ring_arm() {
  int st = switch_state();
  if (st == SWITCH_IDLE) s_switch.compare_exchange_strong(st, SWITCH_ARMED, std::memory_order_relaxed);
}

int present_image_ring_recording() {
  const int st = s_switch.load(std::memory_order_relaxed);
  if (st == SWITCH_IDLE) return 0;
  if ((st == SWITCH_UNDECIDED ? switch_state() : st) != SWITCH_ARMED) return 0;
  return s_frozen.load(std::memory_order_relaxed) == 0 ? 1 : 0;
}

u32 present_image_ring_width(u32 w, u32 h) {
  if (h == 0) return 1;
  const u64 v = (static_cast<u64>(w) * PRESENT_IMAGE_ROWS + h / 2) / h;
  return v < 1 ? 1 : v > PRESENT_IMAGE_MAX_WIDTH ? PRESENT_IMAGE_MAX_WIDTH : static_cast<u32>(v);
}

void present_image_ring_push_rgba(u32 frame, const u8* pixels, u32 width, u32 pitch, int bottom_up) {
  if (pixels == nullptr || width < 1 || width > PRESENT_IMAGE_MAX_WIDTH) return;
  present_image_slot* s = slot_for_push();
  if (s == nullptr) return;
  for (u32 r = 0; r < PRESENT_IMAGE_ROWS; ++r) {
    const u32 src_row = bottom_up ? PRESENT_IMAGE_ROWS - 1 - r : r;
    const u8* row = pixels + static_cast<size_t>(src_row) * pitch;
    for (u32 x = 0; x < width; ++x) s->pixels[r * width + x] = rgb565(row[x * 4], row[x * 4 + 1], row[x * 4 + 2]);
  }
  commit(s, frame, width);
}

void present_image_ring_push_scaled(u32 frame, const u8* pixels, u32 w, u32 h, u32 pitch) {
  if (pixels == nullptr || w == 0 || h == 0) return;
  present_image_slot* s = slot_for_push();
  if (s == nullptr) return;
  const u32 W = present_image_ring_width(w, h);
  for (u32 i = 0; i < PRESENT_IMAGE_ROWS; ++i) {
    u32 r0 = static_cast<u32>(static_cast<u64>(h) * i / PRESENT_IMAGE_ROWS);
    u32 r1 = static_cast<u32>(static_cast<u64>(h) * (i + 1) / PRESENT_IMAGE_ROWS);
    if (r1 < r0 + 1) r1 = r0 + 1;
    if (r1 > h) r1 = h;
    for (u32 j = 0; j < W; ++j) {
      u32 c0 = static_cast<u32>(static_cast<u64>(w) * j / W);
      u32 c1 = static_cast<u32>(static_cast<u64>(w) * (j + 1) / W);
      if (c1 < c0 + 1) c1 = c0 + 1;
      if (c1 > w) c1 = w;
      u64 sum[3] = {0, 0, 0};
      u64 n = 0;
      for (u32 y = r0; y < r1; ++y)
        for (u32 x = c0; x < c1; ++x) {
          const u8* p = pixels + (static_cast<size_t>(pitch) * 4 * y) + static_cast<size_t>(x) * 4;
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
          ++n;
        }
      s->pixels[i * W + j] = n == 0 ? 0 : rgb565(static_cast<u32>(sum[2] / n), static_cast<u32>(sum[1] / n),
                                                 static_cast<u32>(sum[0] / n));
    }
  }
  commit(s, frame, W);
}

// The count of valid slots and the smallest and largest of one field.
template <class Field>
static u32 range_of(Field field, u32* oldest, u32* newest) {
  u32 n = 0, lo = 0, hi = 0;
  for (u32 i = 0; s_slots != nullptr && i < PRESENT_IMAGE_SLOTS; ++i) {
    if (!s_slots[i].valid) continue;
    const u32 v = field(s_slots[i]);
    lo = n == 0 || v < lo ? v : lo;
    hi = n == 0 || v > hi ? v : hi;
    ++n;
  }
  if (oldest != nullptr) *oldest = lo;
  if (newest != nullptr) *newest = hi;
  return n;
}

u32 present_image_ring_frame_range(u32* oldest, u32* newest, u32* count) {
  const u32 n = range_of([](const present_image_slot& s) { return s.frame; }, oldest, newest);
  if (count != nullptr) *count = n;
  return n;
}

u32 present_image_ring_seq_range(u32* oldest, u32* newest) {
  u32 hi = 0;
  range_of([](const present_image_slot& s) { return s.seq; }, oldest, &hi);
  if (newest != nullptr) *newest = hi;
  return hi;
}

int present_image_ring_get_by_frame(u32 frame, u8** rgb, u32* width, u32* height) {
  for (u32 i = 0; s_slots != nullptr && i < PRESENT_IMAGE_SLOTS; ++i)
    if (s_slots[i].valid && s_slots[i].frame == frame) return give(s_slots[i], rgb, width, height);
  return 0;
}

int present_image_ring_get_by_seq(u32 seq, u8** rgb, u32* width, u32* height, u32* frame) {
  for (u32 i = 0; s_slots != nullptr && i < PRESENT_IMAGE_SLOTS; ++i)
    if (s_slots[i].valid && s_slots[i].seq == seq) {
      if (!give(s_slots[i], rgb, width, height)) return 0;
      if (frame != nullptr) *frame = s_slots[i].frame;
      return 1;
    }
  return 0;
}
