// The CD-audio input ring: 44,100 Hz stereo frames of CD-DA and decoded XA
// audio that the CD-ROM model pushes and the sample engine takes one per
// output frame. Eight seconds deep; overflow discards the oldest frames.
#include <cstring>

#include "core/clock.h"
#include "devices/spu.h"

// Queues CD audio in a circular buffer between the pushing side, which delivers batches, and the
// sample engine, which takes one frame per output frame. s_head marks the oldest frame, s_tail the
// next slot to write and s_count the fill; the count is needed because head equals tail both when
// the ring is empty and when it is full. Saving writes the queue oldest first, and loading lays it
// out again from slot 0.
static spu_frame s_ring[SPU_CD_RING_FRAMES];
static u32 s_head = 0;
static u32 s_tail = 0;
static u32 s_count = 0;
spu_cd_audio_counters spu_cd_counters;

u32 spu_cd_audio_count() { return s_count; }

void spu_cd_audio_clear() {
  std::memset(s_ring, 0, sizeof s_ring);
  s_head = s_tail = s_count = 0;
  spu_cd_counters = spu_cd_audio_counters{};
}

bool spu_cd_audio_take(spu_frame* out) {
  if (s_count == 0) return false;
  *out = s_ring[s_head];
  s_head = s_head + 1 == SPU_CD_RING_FRAMES ? 0 : s_head + 1;
  --s_count;
  return true;
}

void spu_cd_audio_push(const spu_frame* frames, i32 n) {
  // Frames already due must be rendered against the old queue; pushing first would let them take
  // audio that arrived after their time.
  spu_tick();
  if (frames == nullptr || n <= 0) return;
  const spu_frame* src = frames;
  u32 k = static_cast<u32>(n);
  if (k > SPU_CD_RING_FRAMES) {
    // Only the newest 352,800 frames can fit, so a push of 352,810 skips its first 10.
    spu_cd_counters.dropped += k - SPU_CD_RING_FRAMES;
    src += k - SPU_CD_RING_FRAMES;
    k = SPU_CD_RING_FRAMES;
  }
  if (s_count + k > SPU_CD_RING_FRAMES) {
    // With 352,000 frames queued and 1,000 arriving, the 200 oldest give way.
    const u32 discard = s_count + k - SPU_CD_RING_FRAMES;
    s_head = (s_head + discard) % SPU_CD_RING_FRAMES;
    s_count -= discard;
    spu_cd_counters.dropped += discard;
  }
  for (u32 i = 0; i < k; ++i) {
    s_ring[s_tail] = src[i];
    s_tail = s_tail + 1 == SPU_CD_RING_FRAMES ? 0 : s_tail + 1;
  }
  s_count += k;
  spu_cd_counters.pushed += static_cast<u32>(n);
  audio_tap_note(AUDIO_TAP_CD_IN, frames, n);
  audio_event_note(AUDIO_EV_CD_PUSH, static_cast<u32>(clock_now()), s_count);
}

u32 spu_cd_audio_state_size() { return 4 + 4 * s_count; }

void spu_cd_audio_state_save(void* dst) {
  if (dst == nullptr) return;
  u8* p = static_cast<u8*>(dst);
  const u32 c = s_count;
  p[0] = static_cast<u8>(c);
  p[1] = static_cast<u8>(c >> 8);
  p[2] = static_cast<u8>(c >> 16);
  p[3] = static_cast<u8>(c >> 24);
  p += 4;
  for (u32 i = 0; i < c; ++i) {
    const spu_frame f = s_ring[(s_head + i) % SPU_CD_RING_FRAMES];
    const u16 l = static_cast<u16>(f.left), r = static_cast<u16>(f.right);
    p[0] = static_cast<u8>(l);
    p[1] = static_cast<u8>(l >> 8);
    p[2] = static_cast<u8>(r);
    p[3] = static_cast<u8>(r >> 8);
    p += 4;
  }
}

int spu_cd_audio_state_load(const void* src, u32 size) {
  if (src == nullptr || size < 4) return 0;
  const u8* p = static_cast<const u8*>(src);
  const u32 c = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24);
  // The count is bounded first, so 4 + 4 * c cannot wrap, and the ring is untouched until both
  // tests pass.
  if (c > SPU_CD_RING_FRAMES || size != 4 + 4 * c) return 0;
  p += 4;
  for (u32 i = 0; i < c; ++i, p += 4) {
    s_ring[i].left = static_cast<i16>(static_cast<u16>(p[0] | (p[1] << 8)));
    s_ring[i].right = static_cast<i16>(static_cast<u16>(p[2] | (p[3] << 8)));
  }
  s_head = 0;
  s_tail = c == SPU_CD_RING_FRAMES ? 0 : c;
  s_count = c;
  return 1;
}
