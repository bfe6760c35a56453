// Parsers that turn configuration text into the numbers the configuration
// records hold; shared by the game.toml sections and the user settings.
#pragma once

#include <string>

#include <toml.hpp>

#include "config/resolution.h"
#include "core/types.h"

// Pad mode numbers.
inline constexpr i32 k_pad_mode_analog = 1;
inline constexpr i32 k_pad_mode_digital = 2;

// A resolution word or line count; the same rules as res_parse_lines.
inline bool cfg_resolution_parse(const char* text, i32* out_lines) { return res_parse_lines(text, out_lines); }

// The number under `key` (which the caller knows is present) as a double: a
// float unchanged, an integer converted; other types: the library's type error.
double cfg_toml_float(const toml::value& table, const char* key);

// "W:H" with W and H 1..99 and 4:3 <= W:H <= 32:9. True and both set on
// success; false leaves them alone.
bool cfg_aspect_ratio_parse(const char* text, i32* out_width, i32* out_height);

// game.toml pad mode: "analog" 1, "digital" 2 (any case), other words the
// fallback; "hybrid" throws std::runtime_error with the refusal text.
i32 cfg_pad_mode_parse(const std::string& text, i32 fallback);

// settings.toml pad mode: like cfg_pad_mode_parse, but "hybrid" gives 1.
i32 cfg_user_pad_mode_parse(const std::string& text, i32 fallback);

// "digital" for 2, "analog" for every other number.
const char* cfg_pad_mode_name(i32 mode);

// True when the R3000A instruction reads general register `reg` (1..31);
// only the immediate ALU group and the SPECIAL shifts and ALU operations are
// considered, every other instruction reads nothing by this test.
bool cfg_insn_reads_register(u32 insn, u32 reg);
