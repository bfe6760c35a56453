// The one game's rules: selected by the game configuration's id.
#include "core/game_rules.h"

#include <cstring>

int game_rules_on = 0;

int game_rules_select(const char* game_id) {
  // The null test has to come first because strcmp needs a real string. The match is exact, and
  // selecting another id later switches the rules off again.
  game_rules_on = game_id != nullptr && std::strcmp(game_id, GAME_RULES_ID) == 0 ? 1 : 0;
  return game_rules_on;
}

bool game_rules_netplay_hold_pc(u32 pc) {
  // All 32 bits are compared, so the alias 0xA006CD54 is not a hold point.
  return game_rules_on != 0 && (pc == 0x8006CD54u || pc == 0x800768C8u);
}

game_parity_defaults game_rules_parity_defaults() {
  if (game_rules_on == 0) return {0, 0, {}, 0};
  // The final 6 is watch_count; it has to agree with the number of words listed, which already
  // fill the array.
  return {0xA000E35Cu, 0x800CD3F8u, {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u}, 6};
}

i32 game_rules_wtrace_ranges(const game_wtrace_range** ranges) {
  // Static because callers receive a pointer to it. The upper bound is excluded: {0x755A, 0x755C}
  // covers two bytes.
  static const game_wtrace_range k_ranges[] = {
      {0x79EB0u, 0x79EC0u},   {0x79DF0u, 0x79E04u},   {0xE044u, 0xE054u},     {0x66940u, 0x66954u},
      {0x1B6810u, 0x1B6830u}, {0x7514u, 0x7518u},     {0x7528u, 0x7530u},     {0x755Au, 0x755Cu},
      {0x7520u, 0x7524u},     {0x74A4u, 0x74A8u},     {0x75C0u, 0x75C8u},     {0x74B8u, 0x74C0u},
      {0x72F0u, 0x72F4u},     {0xB9D0u, 0xB9F0u},     {0x66BC0u, 0x66BD0u},   {0x97420u, 0x97430u},
      {0xB4E2Cu, 0xB4E40u},   {0xB4E50u, 0xB4E68u},   {0xB4ECCu, 0xB4ED4u},   {0xE3880u, 0xE3888u},
      {0x13AF50u, 0x13AF60u}, {0x7260u, 0x7270u},
  };
  // Stored even while the rules are off; the count of 0 then tells the caller to use none.
  if (ranges != nullptr) *ranges = k_ranges;
  return game_rules_on != 0 ? static_cast<i32>(sizeof k_ranges / sizeof k_ranges[0]) : 0;
}
