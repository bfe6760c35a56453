// Queries of a resident pack and the guest range check.
#include "modrt/resident_queries.h"

#include <algorithm>
#include <cstring>

#include "modrt/mod_host_services.h"
#include "platform/hash.h"

// Read-only lookups in a finalized pack, plus a digest check over guest memory. A null pack or an
// index out of range yields 0 or null and leaves the output parameters alone. Returned pointers
// lead into the pack's own data, so they last only until the pack is freed or its data grows.
u32 resident_pack_file_count(const resident_pack* pack) {
  return pack != nullptr ? static_cast<u32>(pack->files.size()) : 0;
}

const u8* resident_pack_file_data(const resident_pack* pack, u32 i, u32* size, u32* stored_len) {
  if (pack == nullptr || i >= pack->files.size()) return nullptr;
  const resident_file_record& f = pack->files[i];
  if (size != nullptr) *size = f.size;
  if (stored_len != nullptr) *stored_len = f.stored_len;
  return pack->data.data() + pack->blobs[f.blob].offset;
}

u32 resident_pack_file_lba(const resident_pack* pack, u32 i) {
  return pack != nullptr && i < pack->files.size() ? pack->files[i].lba : 0;
}

u32 resident_pack_file_verified(const resident_pack* pack, u32 i) {
  return pack != nullptr && i < pack->files.size() ? pack->files[i].verified : 0;
}

u32 resident_pack_modified_count(const resident_pack* pack) { return pack != nullptr ? pack->modified_count : 0; }

u32 resident_pack_derived_count(const resident_pack* pack) {
  return pack != nullptr ? static_cast<u32>(pack->derived.size()) : 0;
}

const u8* resident_pack_derived_data(const resident_pack* pack, u32 i, u32* file, u32* value, u8 tag[16],
                                     u32* length) {
  if (pack == nullptr || i >= pack->derived.size()) return nullptr;
  const resident_derived_record& d = pack->derived[i];
  const resident_blob_record& b = pack->blobs[d.blob];
  if (file != nullptr) *file = d.file;
  if (value != nullptr) *value = d.value;
  if (tag != nullptr) std::memcpy(tag, d.tag, 16);
  if (length != nullptr) *length = b.length;
  return pack->data.data() + b.offset;
}

const u8* resident_pack_read(const resident_pack* pack, u32 lba, u32 bytes, u32* file) {
  if (pack == nullptr || pack->lba_index.empty()) return nullptr;
  const auto& idx = pack->lba_index;
  // Finds the first file starting after `lba`; the one before it is the only candidate. With files
  // at 100, 200 and 300, sector 250 stops at 300 and picks 200.
  auto it = std::upper_bound(idx.begin(), idx.end(), lba,
                             [&](u32 want, u32 rec) { return want < pack->files[rec].lba; });
  if (it == idx.begin()) return nullptr;
  const u32 rec = *(it - 1);
  const resident_file_record& f = pack->files[rec];
  // The search guarantees lba >= f.lba. The product is 64-bit because a distant sector would
  // overflow 32 bits.
  const u64 offset = static_cast<u64>(lba - f.lba) * 2048u;
  // A read must end within this one file: two sectors into 6,144 stored bytes, at most 2,048 can
  // be asked for.
  if (offset > f.stored_len || bytes > f.stored_len - offset) return nullptr;
  if (file != nullptr) *file = rec;
  return pack->data.data() + pack->blobs[f.blob].offset + offset;
}

// The ranges are hashed in the given order as one stream, with `end` exclusive. An empty range
// adds nothing, and a reversed one fails the whole check.
int resident_guest_ranges_match(const resident_guest_range* ranges, u32 count, const char* expected) {
  if (ranges == nullptr || count == 0 || expected == nullptr) return 0;
  sha256_ctx ctx;
  util_sha256_init(&ctx);
  for (u32 r = 0; r < count; ++r) {
    if (ranges[r].end < ranges[r].start) return 0;
    u8 chunk[256];
    u32 n = 0;
    for (u32 a = ranges[r].start; a != ranges[r].end; ++a) {
      chunk[n++] = static_cast<u8>(mod_guest_read8(a));
      if (n == sizeof chunk) {
        util_sha256_update(&ctx, chunk, n);
        n = 0;
      }
    }
    // Hashes the remainder: 600 bytes go in as 256, 256 and 88.
    if (n != 0) util_sha256_update(&ctx, chunk, n);
  }
  u8 digest[32];
  util_sha256_final(&ctx, digest);
  char hex[65];
  util_sha256_hex(digest, hex);
  // The length test comes first so that memcmp cannot read past a shorter text.
  return std::strlen(expected) == 64 && std::memcmp(expected, hex, 64) == 0 ? 1 : 0;
}
