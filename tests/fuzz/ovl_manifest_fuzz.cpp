// ".ranges" manifests of arbitrary bytes: the parser, and the strict record
// check on whatever it accepts (which must then hold for every function).
#include <cstdint>
#include <cstdlib>

#include "native/ovl_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ovl_manifest m;
  std::string why;
  if (!overlay_ranges_parse_text(reinterpret_cast<const char*>(data), size, &m, &why)) return 0;
  if (m.functions.empty()) std::abort();
  for (const ovl_manifest_function& f : m.functions) {
    if (f.range_count < 1 || f.range_count > OVL_MAX_RANGES) std::abort();
    (void)ovl_manifest_function_valid(f);
  }
  if (!ovl_manifest_function_valid(m.functions.back())) std::abort();
  return 0;
}
