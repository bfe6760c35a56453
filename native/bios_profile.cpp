// The BIOS profile table, image reading and the module cache path.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "native/bios_module.h"
#include "native/bios_module_identity.h"
#include "native/ovl_identity.h"
#include "platform/hash.h"
#include "platform/file_read.h"

#ifndef TW_BUNDLED_BIOS_MANIFEST
#define TW_BUNDLED_BIOS_MANIFEST ""
#endif

const char* const bios_known_profiles[4] = {"SCPH-1001", "SCPH-5500", "SCPH-5501", "SCPH-5552"};

// The table is built on the first call, reading bios_builtin_info at that moment. Later calls
// return the same object, so pointers into it stay valid while the program runs.
const std::vector<bios_profile>& bios_profiles() {
  // The bundled row takes its identity from the translation linked into the
  // program, so it follows the image whenever the build changes it.
  static const std::vector<bios_profile> table = {
      {"SCPH1001", bios_known_profiles[0], 0x37157331u, BIOS_PROFILE_IMAGE_SIZE, {}},
      {"SCPH5500", bios_known_profiles[1], 0xFF3EEB8Cu, BIOS_PROFILE_IMAGE_SIZE, {}},
      {"SCPH5501", bios_known_profiles[2], 0x8D8CB7E4u, BIOS_PROFILE_IMAGE_SIZE, {}},
      {"SCPH5552", bios_known_profiles[3], 0xD786F0B9u, BIOS_PROFILE_IMAGE_SIZE, {}},
      {"OPENBIOS", "OpenBIOS", static_cast<u32>(bios_builtin_info.fingerprint), bios_builtin_info.image_size,
       TW_BUNDLED_BIOS_MANIFEST},
  };
  return table;
}

const bios_profile* bios_profile_find(u32 crc, u64 size) {
  // Any other size is turned away before the search, so a bundled row with a different image_size
  // is not found here even by its own CRC.
  if (size != BIOS_PROFILE_IMAGE_SIZE) return nullptr;
  for (const bios_profile& p : bios_profiles())
    if (p.crc == crc && p.size == size) return &p;
  return nullptr;
}

const char* bios_profile_for_crc(u32 crc, u64 size) {
  const bios_profile* p = bios_profile_find(crc, size);
  return p != nullptr ? p->display_name : nullptr;
}

// Both outputs are zeroed first, so a failed read or an empty file returns false with a CRC and
// size of 0.
bool bios_read_image(const std::string& path, u32* crc, u64* size) {
  *crc = 0;
  *size = 0;
  // A file that grew while it was read is refused.
  std::vector<u8> bytes;
  if (file_read_capped(path, file_links::follow, BIOS_IMAGE_READ_MAX, &bytes) != file_read_status::ok ||
      bytes.empty())
    return false;
  *crc = util_crc32(bytes.data(), bytes.size());
  *size = bytes.size();
  return true;
}

std::string bios_module_path(const std::string& exe_dir, const char* profile_id, u32 crc) {
  if (exe_dir.empty()) return {};
  char buf[BIOS_MODULE_PATH_MAX + 2];
  const int n = std::snprintf(buf, sizeof buf, BIOS_MODULE_PATH_FORMAT, exe_dir.c_str(), OVL_ARCH_NAME,
                              BIOS_MODULE_FORMAT, BIOS_MODULE_CODEGEN_HASH, BIOS_MODULE_FLAVOR, profile_id, crc,
                              OVL_SHARD_EXT);
  // snprintf returns the length the whole path needs, not what fitted. A path that was cut off
  // therefore shows as n above BIOS_MODULE_PATH_MAX and gives an empty string, as an empty exe_dir
  // does, instead of the name of some other file.
  if (n < 1 || static_cast<std::size_t>(n) > BIOS_MODULE_PATH_MAX) return {};
  return buf;
}
