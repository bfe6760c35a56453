// Start-button timing diagnostics.
#include "state/start_diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_time.h"
#include "platform/env_switches.h"

namespace {

// A switch read once: -1 unknown, 0 off, 1 on.
struct start_switch {
  const char* name;
  const char* announcement;  // printed when first found on, or null
  // Filled in by switch_on at the first query; a later change of the environment goes unseen until
  // the test reset.
  i32 state;
};

// The values index s_switches, so the order here must match the rows of that table; SW_COUNT gives
// its length.
enum { SW_BISECT, SW_NO_GC, SW_NO_TIPHOLD, SW_NO_CATCHUP, SW_NO_REPLAY, SW_SPIN, SW_CONSUMER, SW_COUNT };

start_switch s_switches[SW_COUNT] = {
    {"PSX_START_BISECT",
     "tarnwick: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; hold "
     "Start 1s offline + online; compare streams)",
     -1},
    {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
     "tarnwick: start-bisect NO GameControllerUpdate in admit spin", -1},
    {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "tarnwick: start-bisect NO TipHold capture refresh", -1},
    {"PSX_START_BISECT_NO_CATCHUP", "tarnwick: start-bisect NO catch-up budget", -1},
    {"PSX_START_BISECT_NO_REPLAY_PRODUCE", "tarnwick: start-bisect NO Replay tip produce", -1},
    {"PSX_START_BISECT_SPIN", nullptr, -1},
    {"PSX_START_CONSUMER",
     "tarnwick: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; hold "
     "Start offline + online; compare game-visible timelines)",
     -1},
};

// Reads the environment while the state is still -1, then answers from the cache, so the
// announcement appears at most once between resets.
int switch_on(int which) {
  start_switch& s = s_switches[which];
  if (s.state < 0) {
    const char* v = env_switch_value(s.name);
    s.state = v != nullptr && std::strcmp(v, "1") == 0 ? 1 : 0;
    if (s.state == 1 && s.announcement != nullptr) {
      std::fprintf(stderr, "%s\n", s.announcement);
      std::fflush(stderr);
    }
  }
  return s.state;
}

// The last note printed for a slot; start_consumer_note compares against it to find edges and drop
// repeats.
struct consumer_slot {
  u32 tick;
  i32 start;
  bool seen;
};

u32 s_bisect_count = 0;
u32 s_consumer_seq = 0;
u32 s_consumer_notes = 0;
consumer_slot s_slots[3] = {};

// Negative means the caller has no value for that stage, which differs from a known 0.
const char* flag_text(i32 v) { return v < 0 ? "na" : v != 0 ? "1" : "0"; }

}  // namespace

int start_bisect_enabled() { return switch_on(SW_BISECT); }
int start_consumer_enabled() { return switch_on(SW_CONSUMER); }

void start_bisect_sample(const char* stage, u32 tick, i32 sdl, i32 cap, i32 deb, i32 sio,
                         i32 latch, i32 tip_hold, i32 resim) {
  if (!start_bisect_enabled()) return;
  ++s_bisect_count;
  std::fprintf(stderr,
               "tarnwick: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s "
               "sio=%s latch=%d tip_hold=%d resim=%d\n",
               s_bisect_count, "offline", stage != nullptr ? stage : "?",
               static_cast<u32>(host_time_ms()), tick, flag_text(sdl), flag_text(cap),
               flag_text(deb), flag_text(sio), latch != 0 ? 1 : 0, tip_hold != 0 ? 1 : 0,
               resim != 0 ? 1 : 0);
  std::fflush(stderr);
}

// While the switch is off the counter does not advance, so 0 cannot be mistaken for a sequence
// number.
u32 start_consumer_next_seq() { return start_consumer_enabled() ? ++s_consumer_seq : 0; }

void start_consumer_note(u32 slot, u32 tick, u16 buttons) {
  if (slot > 2 || !start_consumer_enabled()) return;
  consumer_slot& s = s_slots[slot];
  // Start is bit 3 and active-low: 0xFFF7 gives 1 (held), 0xFFFF gives 0 (released).
  const i32 start = (buttons & 0x0008) == 0 ? 1 : 0;
  const char* edge = "-";
  if (s.seen) {
    if (start == s.start) {
      // Drops only a repeat of the same level in the same tick. The same level in a later tick
      // still prints, with edge "-", and a changed level prints even within one tick.
      if (tick == s.tick) return;
    } else {
      // Down arrow for a press, up arrow for a release. A slot's first note has no earlier level
      // to compare with and keeps "-".
      edge = start ? "\u2193" : "\u2191";
    }
  }
  ++s_consumer_notes;
  std::fprintf(stderr,
               "tarnwick: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x "
               "wall_ms=%u resim=%d\n",
               s_consumer_notes, "offline", tick, static_cast<int>(slot), start, edge, buttons,
               static_cast<u32>(host_time_ms()), 0);
  std::fflush(stderr);
  s.tick = tick;
  s.start = start;
  s.seen = true;
}

void start_diagnostics_test_reset() {
  // Back to unknown, so the next query reads the environment again and may repeat the
  // announcement.
  for (start_switch& s : s_switches) s.state = -1;
  s_bisect_count = s_consumer_seq = s_consumer_notes = 0;
  for (consumer_slot& s : s_slots) s = consumer_slot{};
}
