// The one game's rules: selected by the game configuration's id.
#include "core/game_rules.h"

#include <cstring>

int game_rules_on = 0;

int game_rules_select(const char* game_id) {
  game_rules_on = game_id != nullptr && std::strcmp(game_id, GAME_RULES_ID) == 0 ? 1 : 0;
  return game_rules_on;
}

bool game_rules_netplay_hold_pc(u32 pc) {
  return game_rules_on != 0 && (pc == 0x8006CD54u || pc == 0x800768C8u);
}

game_parity_defaults game_rules_parity_defaults() {
  if (game_rules_on == 0) return {0, 0, {}, 0};
  return {0xA000E35Cu, 0x800CD3F8u, {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u}, 6};
}
