// [[draw_distance.clamp]] of game.toml: ALU instructions of the game's code
// whose input register is limited to a maximum just before they run, so that
// the game draws no farther than the configured distance. The reader only
// validates and stores; start-up hands the list to the runtime's clamp table.
#pragma once

#include <string>
#include <vector>

#include <toml.hpp>

#include "core/types.h"

struct draw_distance_clamp {
  u32 address = 0;   // site address of the ALU instruction, as written
  u32 expected = 0;  // the instruction word that must stand there
  i32 reg = 0;       // guest register (1..31) the instruction reads, clamped
  i32 max = 0;       // the largest (signed) value the register may hold there
};

// Replaces `out` with the entries in file order (empty without
// [draw_distance] or its clamp key). Refusals ({} first = path, addresses
// as written):
//   "{}: draw-distance clamp address 0x{:08X} is not instruction-aligned"
//   "{}: duplicate draw-distance clamp address 0x{:08X}"
//   "{}: draw-distance clamp at 0x{:08X}: reg must be 1..31"
//   "{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value"
//   "{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU
//    instruction that reads reg {}"
void cfg_draw_distance_read(std::vector<draw_distance_clamp>* out, const toml::value& root,
                            const std::string& path_text);
