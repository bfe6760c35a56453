// Arbitrary bytes as settings.toml: the reader never throws; whatever it
// accepted is written and must read back to the same texts, and the
// [controller] edit works on any file the reader took.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/toml_read.h"
#include "config/user_settings.h"
#include "tests/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path p = tw_fuzz::write_input("settings.toml", data, size);
  const user_settings s = cfg_load_user_settings(p);
  if (!s.parse_failed) {
    const std::filesystem::path out = std::filesystem::path(tw_fuzz::scratch_folder()) / "written.toml";
    if (!cfg_write_user_settings(out, s)) abort();
    const user_settings back = cfg_load_user_settings(out);
    // Every value the reader took must survive the writer's quoting (unless
    // escaping grew the file past the reader's size cap).
    if (std::filesystem::file_size(out) > k_toml_max_bytes) return 0;
    if (back.parse_failed || back.player_name != s.player_name || back.language != s.language ||
        back.port_device[0] != s.port_device[0])
      abort();
    if (!cfg_write_controller_section(p, "multitap", true)) abort();
    (void)cfg_load_user_settings(p);
  }
  return 0;
}
