// Arbitrary bytes as "game_options.toml" and as the values file: the
// declarations reader either returns or throws an exception, the values
// reader never fails, its counts stay in range, and the debug report fits a
// large buffer whole and is a closed JSON object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "config/game_options.h"
#include "tests/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path decl_path = tw_fuzz::write_input("game_options.toml", data, size);
  std::vector<game_option_decl> decls;
  try {
    decls = cfg_load_game_option_decls(decl_path);
  } catch (const std::exception&) {
  }
  for (const game_option_decl& d : decls)
    if ((d.size != 1 && d.size != 2) || (d.has_range && d.max < d.min)) abort();

  const std::filesystem::path values = tw_fuzz::write_input("game.options", data, size);
  static const u32 addrs[] = {0x100, 0x200, 0x300};
  static const u8 sizes[] = {1, 2, 2};
  static const char* const names[] = {"volume", "layout", "format"};
  static const i64 mins[] = {0, INT32_MIN, -4294967296LL};
  static const i64 maxs[] = {5, INT32_MAX, 4294967295LL};
  game_options_load(values.string().c_str(), addrs, sizes, names, mins, maxs, 3);
  const game_options_state& g = game_options;
  if (g.count != 3 || g.matched < 0 || g.rejected < 0) abort();
  for (int i = 0; i < g.count; ++i)
    if (g.fields[i].valid && (g.fields[i].loaded < g.fields[i].min || g.fields[i].loaded > g.fields[i].max)) abort();
  std::vector<char> buf(1 << 16);
  const int got = game_options_json(buf.data(), static_cast<int>(buf.size()));
  if (got <= 0 || got >= static_cast<int>(buf.size()) || std::strlen(buf.data()) != static_cast<size_t>(got) ||
      buf[got - 1] != '}')
    abort();
  return 0;
}
