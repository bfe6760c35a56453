// A game.toml under test: a project folder of its own holding a file made
// of a base part ([game] with every header value, so no executable is
// opened, and a minimal [recompiler]) and the sections of one case.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/game_config.h"
#include "tests/support/scratch_dir.h"

namespace tw_test {

inline const char k_game_toml_base[] =
    "[game]\nname = \"T\"\nexe = \"GAME.EXE\"\nload_address = \"0x80010000\"\n"
    "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\nstack_base = \"0x801FFF00\"\n"
    "[recompiler]\nseeds = \"seeds.txt\"\n";

class game_toml_case {
 public:
  game_toml_case() : dir_("game_toml") {
    std::filesystem::create_directories(dir_.path() / "licenses");
    std::ofstream(dir_.path() / "licenses" / "tarnwick-LICENSE") << "license\n";
  }

  // The absolute path of the file, as messages name it.
  std::string file() const { return (dir_.path() / "game.toml").string(); }

  // Writes `top` (root keys, which TOML wants before any table), the base
  // part and `sections`, and loads the file.
  game_config load(const std::string& sections, const std::string& top = "") const {
    return cfg_load_game_toml(write(sections, top));
  }

  // The message of the refusal, or "" when the file loads. A leading "@" in
  // an expected message stands for the file's path: see `expand`.
  std::string refusal(const std::string& sections, const std::string& top = "") const {
    try {
      cfg_load_game_toml(write(sections, top));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // `message` with a leading "@" replaced by the file's path.
  std::string expand(const std::string& message) const {
    return !message.empty() && message[0] == '@' ? file() + message.substr(1) : message;
  }

 private:
  std::filesystem::path write(const std::string& sections, const std::string& top) const {
    std::filesystem::path p = dir_.path() / "game.toml";
    std::ofstream(p, std::ios::binary | std::ios::trunc) << top << k_game_toml_base << sections;
    return p;
  }

  scratch_dir dir_;
};

// One row of a refusal table: the sections added to the base file and the
// expected message ("" = the file loads; "@" = the file's path).
struct refusal_row {
  std::string sections;
  std::string message;
};

// Checks every row of a table.
inline void expect_refusals(const game_toml_case& c, const refusal_row* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(::testing::Message() << "row " << i << ":\n" << rows[i].sections);
    EXPECT_EQ(c.refusal(rows[i].sections), c.expand(rows[i].message));
  }
}

template <size_t N>
void expect_refusals(const game_toml_case& c, const refusal_row (&rows)[N]) {
  expect_refusals(c, rows, N);
}

}  // namespace tw_test
