// Arbitrary bytes as game.toml through the whole loader (and so through the
// checked TOML reader every TOML file goes through): every outcome must be a
// record or an exception, never a crash or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "config/game_config.h"
#include "tests/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw_fuzz::make_scratch_project_root();
  const std::filesystem::path p = tw_fuzz::write_input("game.toml", data, size);
  try {
    game_config cfg = cfg_load_game_toml(p);
    game_config_destroy(&cfg);
  } catch (const std::exception&) {
  }
  return 0;
}
