// [[draw_distance.clamp]] of game.toml.
#include "config/draw_distance_section.h"

#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "config/guest_address.h"
#include "config/mips_pattern.h"

void cfg_draw_distance_read(std::vector<draw_distance_clamp>* out, const toml::value& root,
                            const std::string& path_text) {
  // Entries gather in a local list and reach `*out` only at the end, so a refusal leaves the
  // caller's list as it was.
  std::vector<draw_distance_clamp> clamps;
  if (root.contains("draw_distance") && root.at("draw_distance").contains("clamp")) {
    // Created per call, so duplicates are looked for among this document's entries only.
    guest_site_set taken{k_guest_fold_word, {}};
    for (const toml::value& t : toml::find(root.at("draw_distance"), "clamp").as_array()) {
      draw_distance_clamp c = cfg_pattern_entry_read<draw_distance_clamp>(t, "draw_distance.clamp");
      // Both stay 64-bit until their ranges are checked; narrowing first would turn a reg of
      // 4294967297 into a valid 1.
      const toml::integer reg = toml::find<toml::integer>(t, "reg");
      const toml::integer max = toml::find<toml::integer>(t, "max");
      if (!guest_word_aligned(c.address))
        throw std::runtime_error(
            fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", path_text, c.address));
      if (!guest_site_take(&taken, c.address))
        throw std::runtime_error(
            fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", path_text, c.address));
      // Register 0 is excluded because it always reads as zero on MIPS.
      if (reg < 1 || reg > 31)
        throw std::runtime_error(
            fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", path_text, c.address));
      // Negative limits are allowed: -1 passes, 2147483648 is refused.
      if (max < std::numeric_limits<i32>::min() || max > std::numeric_limits<i32>::max())
        throw std::runtime_error(
            fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", path_text, c.address));
      // Relies on the range check above for the cast. It tests the word written in the entry, not
      // the game's code.
      if (!mips_alu_reads_reg(c.expected, u32(reg)))
        throw std::runtime_error(
            fmt::format("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that "
                        "reads reg {}",
                        path_text, c.address, c.expected, reg));
      c.reg = i32(reg);
      c.max = i32(max);
      clamps.push_back(c);
    }
  }
  *out = std::move(clamps);
}
