// The four audio taps (SPU output, CD input, host output, voices-only mix),
// the audio event ring of the host audio path with its pump counters, and
// the statistics snapshot. Tap 2 is fed from the host audio thread, so every
// tap counter is an atomic; the other writers run on the main thread.
#include <atomic>
#include <memory>
#include <new>

#include "devices/spu.h"

namespace {
// Gathers audio statistics from two sides: sample blocks noted on four taps, and numbered events
// kept in a ring. Each noted block is reduced to sums and a peak before it touches the tap's
// atomics, while an event also updates the pump counters and is stamped with the SPU output tap's
// frame count. The snapshot copies both sides, and the reset clears both but keeps the tap rates.
struct tap_counters {
  std::atomic<u64> frames{0};
  std::atomic<u64> nonzero{0};
  std::atomic<u64> audible{0};
  std::atomic<i32> peak{0};
  std::atomic<u32> rate{44100};
};

// The low-water mark means nothing until has_lowater is set, which the first render event does.
struct pump_counters {
  u64 calls, skips, underruns;
  u32 hiwater, lowater;
  bool has_lowater;
  u64 mutes, unmutes;
};
}  // namespace

static tap_counters s_taps[4];
static std::unique_ptr<audio_event[]> s_events;
static u64 s_event_seq = 0;
static u32 s_tag = 0;
static pump_counters s_pump{};

void audio_tap_note(u32 tap, const spu_frame* frames, i32 n) {
  if (tap > 3 || frames == nullptr || n <= 0) return;
  u64 nonzero = 0, audible = 0;
  i32 peak = 0;
  for (i32 i = 0; i < n; ++i) {
    const i32 l = frames[i].left < 0 ? -frames[i].left : frames[i].left;
    const i32 r = frames[i].right < 0 ? -frames[i].right : frames[i].right;
    // A frame is judged by its louder channel: left -300 with right 120 gives 300, which counts as
    // nonzero and audible. A level of exactly 256 is not audible.
    const i32 m = l > r ? l : r;
    if (m != 0) ++nonzero;
    if (m > 256) ++audible;
    if (m > peak) peak = m;
  }
  tap_counters& t = s_taps[tap];
  t.nonzero.fetch_add(nonzero, std::memory_order_relaxed);
  t.audible.fetch_add(audible, std::memory_order_relaxed);
  i32 old = t.peak.load(std::memory_order_relaxed);
  // A failed exchange reloads old, so the loop ends once this peak is stored or another writer has
  // stored one at least as high.
  while (peak > old && !t.peak.compare_exchange_weak(old, peak, std::memory_order_relaxed)) {
  }
  t.frames.fetch_add(static_cast<u64>(n), std::memory_order_relaxed);
}

void audio_tap_set_rate(u32 tap, u32 rate) {
  if (tap > 3 || rate == 0) return;
  s_taps[tap].rate.store(rate, std::memory_order_relaxed);
}

u32 audio_tap_rate(u32 tap) { return tap > 3 ? 44100u : s_taps[tap].rate.load(std::memory_order_relaxed); }
u64 audio_tap_frames(u32 tap) { return tap > 3 ? 0 : s_taps[tap].frames.load(std::memory_order_relaxed); }

void audio_event_note(u16 kind, u32 a, u32 b) {
  if (!s_events) {
    // Allocated on the first event. If that fails, the event is lost, neither the sequence nor the
    // pump counters move, and the next event tries again.
    s_events.reset(new (std::nothrow) audio_event[AUDIO_EVENT_RING]);
    if (!s_events) return;
  }
  // The sequence number is both the event's identity and its ring position; the mask needs
  // AUDIO_EVENT_RING to be a power of two.
  s_events[s_event_seq & (AUDIO_EVENT_RING - 1)] =
      audio_event{s_event_seq, audio_tap_frames(AUDIO_TAP_SPU_OUT), s_tag, kind, 0, a, b};
  ++s_event_seq;
  switch (kind) {
    case AUDIO_EV_RENDER:
      ++s_pump.calls;
      if (b > s_pump.hiwater) s_pump.hiwater = b;
      // Render events with b of 700, 300 and 900 leave a high mark of 900 and a low mark of 300;
      // without the flag the low mark would stay at its initial 0.
      if (!s_pump.has_lowater || b < s_pump.lowater) s_pump.lowater = b;
      s_pump.has_lowater = true;
      break;
    case AUDIO_EV_SKIP: ++s_pump.skips; break;
    case AUDIO_EV_UNDERRUN: ++s_pump.underruns; break;
    case AUDIO_EV_MUTE: ++s_pump.mutes; break;
    case AUDIO_EV_UNMUTE: ++s_pump.unmutes; break;
    default: break;
  }
}

void audio_events_set_tag(u32 tag) { s_tag = tag; }
u64 audio_events_total() { return s_event_seq; }

// Copies the newest events, oldest first. After 3 events a request for 10 returns 3, numbered 0 to
// 2.
u32 audio_events_copy(audio_event* dst, u32 n) {
  if (dst == nullptr || n == 0 || !s_events) return 0;
  u64 k = n;
  if (k > s_event_seq) k = s_event_seq;
  if (k > AUDIO_EVENT_RING) k = AUDIO_EVENT_RING;
  const u64 start = s_event_seq - k;
  for (u64 i = 0; i < k; ++i) dst[i] = s_events[(start + i) & (AUDIO_EVENT_RING - 1)];
  return static_cast<u32>(k);
}

const char* audio_event_kind_name(u16 kind) {
  static const char* const names[] = {"?", "REG", "RENDER", "SKIP", "UNDERRUN", "MUTE",
                                      "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
  return kind <= 10 ? names[kind] : "?";
}

u32 audio_taps_reset() {
  for (tap_counters& t : s_taps) {
    t.frames.store(0, std::memory_order_relaxed);
    t.nonzero.store(0, std::memory_order_relaxed);
    t.audible.store(0, std::memory_order_relaxed);
    t.peak.store(0, std::memory_order_relaxed);
  }
  // The ring's old entries stay in memory, but copying is limited by this count, so they can no
  // longer be returned.
  s_event_seq = 0;
  s_pump = pump_counters{};
  const u32 old = s_tag;
  s_tag = 0;
  return old;
}

void audio_stats_snapshot(audio_stats* out) {
  if (out == nullptr) return;
  *out = audio_stats{};
  for (u32 i = 0; i < 4; ++i) {
    out->frames[i] = s_taps[i].frames.load(std::memory_order_relaxed);
    out->nonzero[i] = s_taps[i].nonzero.load(std::memory_order_relaxed);
    out->audible[i] = s_taps[i].audible.load(std::memory_order_relaxed);
    out->peak[i] = s_taps[i].peak.load(std::memory_order_relaxed);
  }
  out->pump_calls = s_pump.calls;
  out->pump_skips = s_pump.skips;
  out->underruns = s_pump.underruns;
  out->queue_hiwater = s_pump.hiwater;
  out->queue_lowater = s_pump.has_lowater ? s_pump.lowater : 0;
  out->mutes = s_pump.mutes;
  out->unmutes = s_pump.unmutes;
  out->events_total = s_event_seq;
}

// No capture of tap audio to WAV files exists.
int audio_wav_capture(i32, const char*, i32) { return -1; }
