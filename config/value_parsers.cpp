// Configuration value parsers: numbers, aspect ratios, pad modes and the
// register-read test of ALU instructions.
#include "config/value_parsers.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Turns configuration text and numbers into checked values, and tells from the opcode fields of a
// MIPS instruction word whether it reads a given register. The functions share no state. The
// aspect ratio parser writes its outputs only once both sides have passed their tests, and the two
// pad mode parsers lower the case first and differ only in how they treat "hybrid".
double cfg_toml_float(const toml::value& table, const char* key) {
  const toml::value& v = toml::find(table, key);
  if (v.is_integer()) return double(v.as_integer());
  return v.as_floating();
}

// One side of an aspect ratio: the whole text must be one base-10 number.
static bool parse_side(const std::string& side, long* out) {
  if (side.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(side.c_str(), &end, 10);
  // strtol reports overflow only through errno, hence the reset above; *end != 0 refuses trailing
  // text such as "16x".
  if (end == side.c_str() || *end != 0 || errno == ERANGE) return false;
  *out = v;
  return true;
}

bool cfg_aspect_ratio_parse(const char* text, i32* out_width, i32* out_height) {
  if (!text) return false;
  const char* colon = std::strchr(text, ':');
  if (!colon || colon == text || colon[1] == 0) return false;
  long w = 0, h = 0;
  // The split is at the first colon, so "16:9:1" leaves "9:1" as the height, which parse_side
  // refuses.
  if (!parse_side(std::string(text, colon), &w) || !parse_side(std::string(colon + 1), &h)) return false;
  if (w < 1 || w > 99 || h < 1 || h > 99) return false;
  // Cross-multiplying avoids division: 4:3 gives 12 against 12 and passes, 5:4 gives 15 against 16
  // and fails.
  if (w * 3 < h * 4 || w * 9 > h * 32) return false;
  *out_width = i32(w);
  *out_height = i32(h);
  return true;
}

static std::string lower_c(const std::string& text) {
  std::string s = text;
  // tolower is undefined for negative char values, hence the cast.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

i32 cfg_pad_mode_parse(const std::string& text, i32 fallback) {
  std::string s = lower_c(text);
  if (s == "digital") return k_pad_mode_digital;
  if (s == "analog") return k_pad_mode_analog;
  if (s == "hybrid")
    throw std::runtime_error(
        "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
        "game.toml value. Use \"analog\" or \"digital\" here.");
  return fallback;
}

i32 cfg_user_pad_mode_parse(const std::string& text, i32 fallback) {
  std::string s = lower_c(text);
  if (s == "digital") return k_pad_mode_digital;
  if (s == "analog" || s == "hybrid") return k_pad_mode_analog;
  return fallback;
}

const char* cfg_pad_mode_name(i32 mode) { return mode == k_pad_mode_digital ? "digital" : "analog"; }

bool cfg_insn_reads_register(u32 insn, u32 reg) {
  if (reg < 1 || reg > 31) return false;
  u32 op = insn >> 26;
  u32 rs = (insn >> 21) & 31, rt = (insn >> 16) & 31;
  // In ADDI to XORI rt is the destination, so only rs is read; opcode 15, LUI, has no source
  // register.
  if (op >= 8 && op <= 14) return rs == reg;
  if (op != 0) return false;
  switch (insn & 63) {
    case 0: case 2: case 3:  // shifts by a constant
      return rt == reg;
    case 4: case 6: case 7:  // shifts by a register
    case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 42: case 43:
      return rs == reg || rt == reg;
    default:
      return false;
  }
}
