// game.toml sections under test as text in memory: parsed and applied onto
// fresh runtime settings, with the project folder "/proj".
#pragma once

#include <sstream>
#include <string>

#include "config/runtime_settings.h"

namespace tw_test {

inline toml::value parse_toml_text(const std::string& text) {
  std::istringstream in(text);
  return toml::parse(in, "test.toml");
}

inline game_runtime_settings apply_sections_text(const std::string& text) {
  game_runtime_settings s;
  cfg_apply_sections(&s, parse_toml_text(text), "/proj");
  return s;
}

}  // namespace tw_test
