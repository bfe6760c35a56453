// CHD reader on arbitrary bytes: open from memory, read every metadata
// entry and up to 64 hunks. Anything may be refused; nothing may crash,
// read out of bounds or allocate without limit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cdrom/chd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  chd_file* chd = nullptr;
  if (chd_open_memory(data, size, "fuzz.chd", &chd, nullptr) != CHD_ERR_NONE) return 0;
  const chd_header* h = chd_get_header(chd);
  char text[256];
  for (u32 i = 0; i < 16; ++i) {
    u32 len = 0;
    if (chd_get_metadata(chd, k_chd_tag_any, i, text, sizeof text, &len, nullptr, nullptr) !=
        CHD_ERR_NONE)
      break;
  }
  std::vector<u8> hunk(h->hunk_bytes);
  u32 count = h->hunk_count < 64 ? h->hunk_count : 64;
  for (u32 i = 0; i < count; ++i) chd_read(chd, i, hunk.data());
  chd_read(chd, h->hunk_count, hunk.data());
  chd_close(chd);
  return 0;
}
