// Arbitrary bytes as a CUE sheet whose data file the mod runtime looks up,
// and as the options text of a netplay mod plan: the lookup returns a path
// in the sheet's folder (or an absolute one the sheet names) or none with a
// message; the option walk answers 0 or 1 and changes no option of a
// catalog that declares none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modrt/mod_decoder.h"
#include "modrt/mod_netplay_options.h"
#include "tests/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path cue = tw_fuzz::write_input("disc.cue", data, size);
  std::string error;
  const std::filesystem::path got = mod_disc_source_image(cue, &error);
  if (got.empty() && error.empty()) abort();
  if (!got.empty() && !got.is_absolute() && got.parent_path() != cue.parent_path() &&
      got.string().rfind(cue.parent_path().string(), 0) != 0)
    abort();

  const std::string text(reinterpret_cast<const char*>(data), size);
  TarnwickV4::ModPackageManager manager;
  const int found = mod_plan_list_find(text, "hud");
  if (found != 0 && found != 1) abort();
  std::string why;
  const int ok = mod_plan_options_parse(manager, "mods.a", "hud", text, &why);
  if ((ok != 0 && ok != 1) || (ok == 0 && why.empty())) abort();
  if (!manager.selections.empty() && manager.selections.begin()->second.features.count("hud") != 0 &&
      !manager.selections.begin()->second.features.at("hud").values.empty())
    abort();
  return 0;
}
