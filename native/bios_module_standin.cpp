// Stand-in of the BIOS module toolchain (native/bios_module.h): the native-code
// subsystem replaces this file. Nothing can be built here.
#include "native/bios_module.h"

#include <cstdio>

const char* const bios_known_profiles[4] = {"SCPH-1001", "SCPH-5500", "SCPH-5501", "SCPH-5552"};

bool bios_module_toolchain_available(const std::string&) { return false; }

const char* bios_profile_for_crc(u32, u64) { return nullptr; }

bool bios_module_cached_path(const std::string&, const std::string&) { return false; }

const bios_backend* bios_module_ensure(const std::string&, const std::string&, bool, char* error,
                                       std::size_t error_size) {
  if (error != nullptr && error_size > 0)
    std::snprintf(error, error_size, "the BIOS module toolchain is not part of this build");
  return nullptr;
}
