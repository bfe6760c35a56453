// Shared objects of arbitrary bytes: the export reader and the read of a
// data symbol's bytes, as the shard cache runs them on files from its cache.
#include <cstdint>

#include "platform/elf_dynsym.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  elf_export_table t;
  std::string why;
  if (!elf_read_exports(data, size, &t, &why)) return 0;
  for (const elf_symbol& s : t.symbols) {
    u32 v = 0;
    (void)elf_symbol_u32(t, data, size, s, &v);
  }
  (void)elf_find_symbol(t, "overlay_abi_tag");
  return 0;
}
