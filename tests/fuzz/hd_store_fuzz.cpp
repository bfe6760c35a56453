// Arbitrary bytes as an "HDT1" upload-tracking form: a refused form leaves
// the store exactly as it was; an accepted one writes back the same bytes,
// keeps every fragment apart from every other, and survives further writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hdtex/hd_store.h"

static std::vector<u8> bytes_of(const hd_upload_store* s) {
  u8* data = nullptr;
  std::size_t size = 0;
  if (!hd_store_serialize(s, &data, &size)) abort();
  std::vector<u8> out(data, data + size);
  std::free(data);
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hd_upload_store store;
  hd_store_init(&store);
  const std::vector<u16> px(16 * 16, 5);
  if (!hd_store_note_upload(&store, 8, 8, 16, 16, px.data(), px.size(), nullptr)) abort();
  const std::vector<u8> before = bytes_of(&store);
  const int valid = hd_store_validate(data, size);
  const int loaded = hd_store_deserialize(&store, data, size);
  if (valid != loaded) abort();
  if (!loaded) {
    if (bytes_of(&store) != before) abort();
    return 0;
  }
  const std::vector<u8> again = bytes_of(&store);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) abort();
  std::vector<u8> painted(1024 * 512, 0);
  for (const hd_upload_record& r : store.records)
    for (const hd_upload_fragment& f : r.fragments)
      for (u32 y = f.y; y < f.y + f.h; ++y)
        for (u32 x = f.x; x < f.x + f.w; ++x) {
          if (painted[y * 1024 + x]) abort();
          painted[y * 1024 + x] = 1;
        }
  // A write over the middle and a fresh upload keep the form readable.
  hd_store_note_write(&store, 100, 100, 300, 200);
  const bool room = store.next_id != ~u64{0};  // an id is left to give
  const int recorded = hd_store_note_upload(&store, 1000, 500, 16, 16, px.data(), px.size(), nullptr);
  if (recorded != (room ? 1 : 0)) abort();
  const std::vector<u8> after = bytes_of(&store);
  if (!hd_store_validate(after.data(), after.size())) abort();
  return 0;
}
