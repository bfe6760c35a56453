// Stand-in for the generated BIOS dispatch data, replaced by the translated
// BIOS units: no BIOS code is translated yet, so the table and the kernel
// extents are empty and the image identity is unset (fingerprint 0, empty
// SHA-256 text).
#include "core/bios_dispatch.h"

const bios_dispatch_entry* const bios_generated_table = nullptr;
const u32 bios_generated_table_rows = 0;
const bios_kernel_extent* const bios_generated_kernel_extents = nullptr;
const u32 bios_generated_kernel_extent_count = 0;
const u64 bios_generated_fingerprint = 0;
const char* const bios_generated_sha256 = "";
