// The entry unit of a BIOS module library. The module build compiles it
// with the translated BIOS (whose tables and records it renames with -D, and
// BIOS_MODULE_NAME set to the profile's display name); the runtime never
// links it. It gives the module's exports: the ABI tag and code-generator
// hash the loader checks, the init that takes the host's tables, and the
// backend record, which runs the module's own translated code through the
// program's BIOS dispatch loop with the module's dispatch table.
#include "core/bios_backend.h"
#include "core/bios_dispatch.h"
#include "native/bios_module_identity.h"

#ifndef BIOS_MODULE_NAME
#define BIOS_MODULE_NAME "BIOS module"
#endif

namespace {

bios_backend_info module_info;
bios_backend module_backend;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) u32 psx_bios_module_abi() { return BIOS_MODULE_ABI_TAG; }

__attribute__((visibility("default"))) u32 psx_bios_module_codegen_hash() { return BIOS_MODULE_CODEGEN_HASH; }

__attribute__((visibility("default"))) int psx_bios_module_init(void** api, const u64* host) {
  if (api == nullptr || host == nullptr || host[0] != BIOS_HOST_TABLE_WORDS * sizeof(u64)) return 0;
  module_info = bios_builtin_info;
  module_info.native = 0;
  module_info.name = BIOS_MODULE_NAME;
  module_backend = bios_builtin_backend;
  module_backend.info = &module_info;
  return 1;
}

__attribute__((visibility("default"))) const bios_backend* psx_bios_module_backend() {
  return module_backend.info != nullptr ? &module_backend : nullptr;
}
}
