// The rules that are data of the one game this runtime is built for,
// Brimvale (SLES-99173), and not of the console: the word stores its code
// (and code of BIOS image X under it) must not make after the game has
// started, the RAM word whose stores are noted for diagnosis (0x80079D44),
// the guest addresses where its netplay resume waits stand, and what its
// parity trace follows by default. They hold
// only in a run whose game configuration names that game (start-up selects
// them from the [game] id), so a build of another game, or a run of another
// disc's program, does not inherit them.
#pragma once

#include "core/types.h"

// The id ([game] id of game.toml) the rules belong to.
inline constexpr const char* GAME_RULES_ID = "SLES-99173";

// 1 while the rules hold (default 0).
extern int game_rules_on;

// Selects the rules for a run of the game with this id (null or any other id:
// off). Returns game_rules_on.
int game_rules_select(const char* game_id);

// The game's netplay resume points: a session holds the deferred frame
// callback and a service pass while the guest stands at one. False while
// the rules are off.
bool game_rules_netplay_hold_pc(u32 pc);

// What the parity trace follows when its switches name nothing: the guest
// thread (its TCB), the trigger pc that freezes it and up to six watched
// words. The game's own choice while the rules hold; otherwise every thread,
// no trigger and no watch.
struct game_parity_defaults {
  u32 tcb;
  u32 trigger;
  u32 watch[6];
  i32 watch_count;
};
game_parity_defaults game_rules_parity_defaults();

// The game's data ranges (physical, [lo, hi)) the write trace holds when it
// starts: the count (22 while the rules hold, else 0) and the pairs.
struct game_wtrace_range {
  u32 lo;
  u32 hi;
};
i32 game_rules_wtrace_ranges(const game_wtrace_range** ranges);
