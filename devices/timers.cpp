// Root counters: prescaled ticks, target and wrap events, pulse and toggle
// lines, one-shot modes, and timer 2's stop synchronisation.
#include "devices/timers.h"

#include "core/irq_state.h"
#include "devices/irq.h"
#include "diag/event_ring.h"

static root_counter s_timers[TIMER_COUNT];
static u32 s_frac[TIMER_COUNT];
static u64 s_irq_count[TIMER_COUNT];

constexpr u32 TIMER_BASE = 0x1F801100u;
constexpr u32 MODE_SYNC_ENABLE = 1u << 0;
constexpr u32 MODE_SYNC_MASK = 3u << 1;
constexpr u32 MODE_RESET_ON_TARGET = 1u << 3;
constexpr u32 MODE_IRQ_TARGET = 1u << 4;
constexpr u32 MODE_IRQ_WRAP = 1u << 5;
constexpr u32 MODE_REPEAT = 1u << 6;
constexpr u32 MODE_TOGGLE = 1u << 7;
constexpr u32 MODE_LINE_HIGH = 1u << 10;
constexpr u32 MODE_REACHED_TARGET = 1u << 11;
constexpr u32 MODE_REACHED_WRAP = 1u << 12;
constexpr u8 TIMER_EVENT_SOURCE = 0x18;

// Cycles per tick; 1 for the system clock.
static u32 prescaler(u32 n) {
  const u32 mode = s_timers[n].mode;
  switch (n) {
    case 0: return (mode & 0x100u) ? 5u : 1u;
    case 1: {
      if (!(mode & 0x100u)) return 1u;
      const u32 h = video_timing.hblank_cycles;
      return h == 0 ? 1u : h;
    }
    default: return (mode & 0x200u) ? 8u : 1u;
  }
}

// A counter that resets on its target holds the target value for one tick
// and goes to 0 with the next, as the console's counters do (so a target of
// T gives a period of T + 1 with every value held equally long). Target 0
// keeps the full 0x10000-tick round: the counter reaches 0 only by wrapping.
static bool holds_target(const root_counter& t) {
  return (t.mode & MODE_RESET_ON_TARGET) && t.counter == t.target && t.target != 0;
}

// Ticks to the next target match.
static u32 target_distance(const root_counter& t) {
  if (holds_target(t)) return t.target + 1u;
  return t.counter == t.target ? 0x10000u : ((t.target - t.counter) & 0xFFFFu);
}

// Timer 2 with synchronisation on in sync mode 0 or 3 stops where it is
// (modes 1 and 2 run freely). The sync modes of timers 0 and 1 follow the
// display's blanking, which is not modelled: they count freely.
static bool stopped(u32 n) {
  const u32 mode = s_timers[n].mode;
  if (n != 2 || !(mode & MODE_SYNC_ENABLE)) return false;
  const u32 sync = (mode & MODE_SYNC_MASK) >> 1;
  return sync == 0 || sync == 3;
}

static bool one_shot_spent(const root_counter& t) {
  return !(t.mode & MODE_REPEAT) && (t.irq_line & TIMER_LINE_ONE_SHOT_SPENT);
}

// A one-shot counter (repeat clear) raises its interrupt once and keeps its
// mode bits; the next mode write arms it again.
static void irq_event(u32 n) {
  root_counter& t = s_timers[n];
  if (one_shot_spent(t)) return;
  ++s_irq_count[n];
  if (!(t.mode & MODE_TOGGLE)) {
    t.mode &= ~MODE_LINE_HIGH;
    irq_raise(IRQ_TMR0 + n, n);
    t.mode |= MODE_LINE_HIGH;
  } else {
    t.irq_line ^= 1u;
    if (t.irq_line & 1u) {
      t.mode &= ~MODE_LINE_HIGH;
      irq_raise(IRQ_TMR0 + n, n);
    } else {
      t.mode |= MODE_LINE_HIGH;
    }
  }
  if (!(t.mode & MODE_REPEAT)) t.irq_line |= TIMER_LINE_ONE_SHOT_SPENT;
}

static void target_reached(u32 n) {
  root_counter& t = s_timers[n];
  t.mode |= MODE_REACHED_TARGET;
  if (t.mode & MODE_IRQ_TARGET) {
    irq_event(n);
    event_ring_push(EVENT_DEQ, TIMER_EVENT_SOURCE + n, t.counter);
  }
}

static void wrapped(u32 n) {
  root_counter& t = s_timers[n];
  t.mode |= MODE_REACHED_WRAP;
  if (t.mode & MODE_IRQ_WRAP) {
    irq_event(n);
    event_ring_push(EVENT_DEQ, TIMER_EVENT_SOURCE + n, t.counter);
  }
}

static void advance_one(u32 n, u32 cycles) {
  if (stopped(n)) return;
  root_counter& t = s_timers[n];
  u32 ticks = cycles;
  const u32 p = prescaler(n);
  if (p != 1) {
    const u64 sum = static_cast<u64>(s_frac[n]) + cycles;
    s_frac[n] = static_cast<u32>(sum % p);
    ticks = static_cast<u32>(sum / p);
  }
  while (ticks != 0) {
    const u32 c = t.counter;
    if (holds_target(t)) {
      // The tick after the match: back to 0 (a wrap when the target is 0xFFFF).
      t.counter = 0;
      if (c == 0xFFFFu) wrapped(n);
      --ticks;
      continue;
    }
    const u32 d = target_distance(t);
    u32 f = ticks;
    if (d < f) f = d;
    if (0x10000u - c < f) f = 0x10000u - c;
    t.counter = (c + f) & 0xFFFFu;
    if (f == d) target_reached(n);
    if (c + f == 0x10000u) wrapped(n);
    ticks -= f;
  }
}

void timers_advance(u32 cycles) {
  if (cycles == 0) return;
  for (u32 n = 0; n < TIMER_COUNT; ++n) advance_one(n, cycles);
}

u32 timers_cycles_to_next_irq(u32 mask) {
  u32 best = 0xFFFFFFFFu;
  for (u32 n = 0; n < TIMER_COUNT; ++n) {
    const root_counter& t = s_timers[n];
    if (!(mask & (1u << (4 + n))) || !(t.mode & (MODE_IRQ_TARGET | MODE_IRQ_WRAP))) continue;
    if (stopped(n) || one_shot_spent(t)) continue;
    const u32 to_wrap = 0x10000u - t.counter;
    u32 a;
    if (t.mode & MODE_IRQ_TARGET) {
      a = target_distance(t);
      if ((t.mode & MODE_IRQ_WRAP) && to_wrap < a) a = to_wrap;
    } else {
      a = to_wrap;
    }
    const u64 span = static_cast<u64>(a) * prescaler(n);
    u64 cycles = s_frac[n] >= span ? 0 : span - s_frac[n];
    if (cycles > 0xFFFFFFFFull) cycles = 0xFFFFFFFFull;
    if (cycles < best) best = static_cast<u32>(cycles);
  }
  return best;
}

u32 timer_read_reg(u32 address) {
  if (address < TIMER_BASE || address > TIMER_BASE + 0x2Fu) return 0;
  root_counter& t = s_timers[(address - TIMER_BASE) / 16];
  switch (address & 0xFu) {
    case 0: return t.counter;
    case 4: {
      const u32 m = t.mode;
      t.mode &= ~(MODE_REACHED_TARGET | MODE_REACHED_WRAP);
      return m;
    }
    case 8: return t.target;
    default: return 0;
  }
}

void timer_write_reg(u32 address, u32 value) {
  if (address < TIMER_BASE || address > TIMER_BASE + 0x2Fu) return;
  const u32 n = (address - TIMER_BASE) / 16;
  root_counter& t = s_timers[n];
  switch (address & 0xFu) {
    case 0: t.counter = value & 0xFFFFu; break;
    case 4:
      t.mode = (value & 0x3FFu) | MODE_LINE_HIGH;
      t.counter = 0;
      t.irq_line = 0;
      s_frac[n] = 0;
      event_ring_push(EVENT_ENQ, TIMER_EVENT_SOURCE + n, t.target);
      break;
    case 8: t.target = value & 0xFFFFu; break;
    default: break;
  }
}

void timers_reset() {
  for (u32 n = 0; n < TIMER_COUNT; ++n) {
    s_timers[n] = {};
    s_frac[n] = 0;
  }
}

void timers_state_get(u16 counter[3], u32 mode[3], u16 target[3], u32 irq_line[3], u32 frac[3]) {
  for (u32 n = 0; n < TIMER_COUNT; ++n) {
    counter[n] = static_cast<u16>(s_timers[n].counter);
    mode[n] = s_timers[n].mode;
    target[n] = static_cast<u16>(s_timers[n].target);
    irq_line[n] = s_timers[n].irq_line;
    frac[n] = s_frac[n];
  }
}

void timers_state_set(const u16 counter[3], const u32 mode[3], const u16 target[3],
                      const u32 irq_line[3], const u32 frac[3]) {
  for (u32 n = 0; n < TIMER_COUNT; ++n) {
    s_timers[n].counter = counter[n];
    s_timers[n].mode = mode[n];
    s_timers[n].target = target[n];
    s_timers[n].irq_line = irq_line[n];
    s_frac[n] = frac[n];
  }
}

void timer_query(u32 index, u32* counter, u32* target, u32* mode, u64* irq_count) {
  if (index >= TIMER_COUNT) return;
  if (counter) *counter = s_timers[index].counter;
  if (target) *target = s_timers[index].target;
  if (mode) *mode = s_timers[index].mode;
  if (irq_count) *irq_count = s_irq_count[index];
}
