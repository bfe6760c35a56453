// The SPU event ring: key-on, key-off, block ends and interrupts, 1,048,576
// entries, allocated when the first event is logged.
#include <memory>
#include <new>

#include "devices/spu.h"
#include "diag/recorders.h"

// Keeps the latest SPU events in a circular buffer for later copying. s_seq counts the events
// since the last clear, and s_index, its low 20 bits, is the slot written next.
static std::unique_ptr<spu_event[]> s_ring;
static u32 s_index = 0;
static u64 s_seq = 0;

void spu_event_log(u8 kind, u8 voice, u16 pitch, u32 addr, u16 adsr_lo, u16 adsr_hi, u16 vol_l,
                   u16 vol_r) {
  if (!s_ring) {
    s_ring.reset(new (std::nothrow) spu_event[SPU_EVENT_RING]);
    // Without memory the event is dropped uncounted, and the next call tries the allocation again.
    if (!s_ring) return;
  }
  s_ring[s_index & (SPU_EVENT_RING - 1)] = spu_event{s_seq, static_cast<u32>(host_frame_count), kind, voice,
                                                      pitch, addr, adsr_lo, adsr_hi, vol_l, vol_r};
  s_index = (s_index + 1) & (SPU_EVENT_RING - 1);
  ++s_seq;
}

u64 spu_events_total() { return s_seq; }

u32 spu_events_copy(spu_event* dst, u32 n) {
  if (dst == nullptr || n == 0 || !s_ring) return 0;
  u64 k = n;
  if (k > s_seq) k = s_seq;
  if (k > SPU_EVENT_RING) k = SPU_EVENT_RING;
  // The masked subtraction steps back across the wrap: with s_index 5 and 10 events wanted,
  // copying starts at slot 1,048,571, oldest first.
  const u32 start = (s_index - static_cast<u32>(k)) & (SPU_EVENT_RING - 1);
  for (u32 i = 0; i < k; ++i) dst[i] = s_ring[(start + i) & (SPU_EVENT_RING - 1)];
  return static_cast<u32>(k);
}

void spu_events_clear() {
  // The buffer stays allocated; a zero s_seq is enough to make copies return nothing.
  s_index = 0;
  s_seq = 0;
}

const char* spu_event_kind_name(u8 kind) {
  switch (kind) {
    case SPU_EV_KEYON: return "KEYON";
    case SPU_EV_KEYOFF: return "KEYOFF";
    case SPU_EV_END_STOP: return "END_STOP";
    case SPU_EV_END_LOOP: return "END_LOOP";
    case SPU_EV_IRQ: return "IRQ";
    default: return "?";
  }
}
