// The BIOS profile table, image reading and the module cache path.
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "native/bios_module.h"
#include "native/bios_module_identity.h"
#include "native/ovl_identity.h"
#include "platform/hash.h"

#ifndef TW_BUNDLED_BIOS_MANIFEST
#define TW_BUNDLED_BIOS_MANIFEST ""
#endif

const char* const bios_known_profiles[4] = {"SCPH-1001", "SCPH-5500", "SCPH-5501", "SCPH-5552"};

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
  if (size != BIOS_PROFILE_IMAGE_SIZE) return nullptr;
  for (const bios_profile& p : bios_profiles())
    if (p.crc == crc && p.size == size) return &p;
  return nullptr;
}

const char* bios_profile_for_crc(u32 crc, u64 size) {
  const bios_profile* p = bios_profile_find(crc, size);
  return p != nullptr ? p->display_name : nullptr;
}

bool bios_read_image(const std::string& path, u32* crc, u64* size) {
  *crc = 0;
  *size = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return false;
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size < 1 || static_cast<u64>(st.st_size) > BIOS_IMAGE_READ_MAX) return false;
  const std::size_t want = static_cast<std::size_t>(st.st_size);
  std::unique_ptr<u8[]> bytes(new u8[want + 1]);
  // One byte more than the size: a file that grew meanwhile is refused.
  if (std::fread(bytes.get(), 1, want + 1, f.get()) != want) return false;
  *crc = util_crc32(bytes.get(), want);
  *size = want;
  return true;
}

std::string bios_module_path(const std::string& exe_dir, const char* profile_id, u32 crc) {
  if (exe_dir.empty()) return {};
  char buf[BIOS_MODULE_PATH_MAX + 2];
  const int n = std::snprintf(buf, sizeof buf, BIOS_MODULE_PATH_FORMAT, exe_dir.c_str(), OVL_ARCH_NAME,
                              BIOS_MODULE_FORMAT, BIOS_MODULE_CODEGEN_HASH, BIOS_MODULE_FLAVOR, profile_id, crc,
                              OVL_SHARD_EXT);
  if (n < 1 || static_cast<std::size_t>(n) > BIOS_MODULE_PATH_MAX) return {};
  return buf;
}
