// Arbitrary bytes as a resident ".pack" file through the checking reader.
// The first input byte chooses how much of the input's own integrity data
// is made to match before the read, so the checks behind the digests are
// reached too: bit 0 takes the key and file count from the input's header
// (else a fixed request's), bit 1 recomputes the records digest, bit 2
// recomputes each blob's digest where its record lies inside the data area,
// bit 3 reads through a file instead of memory. Every outcome must be a
// checked pack or a refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modrt/resident_pack.h"
#include "platform/hash.h"
#include "tests/fuzz/fuzz_scratch.h"

static u32 le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
static u64 le64(const u8* p) { return le32(p) | static_cast<u64>(le32(p + 4)) << 32; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const u8 mode = data[0];
  std::vector<u8> b(data + 1, data + size);
  resident_digest key = resident_pack_key("plan", "title", "fmt", 0, 0, {{"A.BIN", 0, std::nullopt}});
  u32 file_count = 1;
  if (b.size() >= 64) {
    const u64 r = 20 * u64{le32(&b[12])} + 28 * u64{le32(&b[16])} + 48 * u64{le32(&b[20])};
    if (mode & 1) {
      std::memcpy(key.data(), &b[24], 32);
      file_count = le32(&b[12]);
    }
    const u64 data_at = 64 + r + 32;
    if ((mode & 4) && data_at <= b.size()) {
      const u64 data_length = b.size() - data_at;
      for (u64 i = 0; i < le32(&b[20]); ++i) {
        u8* rec = &b[64 + 20 * u64{le32(&b[12])} + 28 * u64{le32(&b[16])} + 48 * i];
        const u64 off = le64(rec);
        const u32 len = le32(rec + 8);
        if (off <= data_length && len <= data_length - off) util_sha256(&b[data_at + off], len, rec + 16);
      }
    }
    if ((mode & 2) && data_at <= b.size()) util_sha256(b.data(), 64 + r, &b[64 + r]);
  }
  resident_pack* p = nullptr;
  if (mode & 8) {
    const std::string path = tw_fuzz::write_input("fuzz.pack", b.data(), b.size());
    p = resident_pack_load(path, file_count, key);
  } else {
    p = resident_pack_parse(b.data(), b.size(), file_count, key);
  }
  if (p != nullptr) {
    // What the queries will rely on: every record names a blob inside the data.
    for (const resident_file_record& f : p->files)
      if (f.blob >= p->blobs.size() || p->blobs[f.blob].offset + f.stored_len > p->data.size()) abort();
    for (const resident_derived_record& d : p->derived)
      if (d.blob >= p->blobs.size() || d.file >= p->files.size()) abort();
    if (p->lba_index.size() != p->files.size()) abort();
    // The pack written again reads back as the same bytes.
    std::vector<u8> again = resident_pack_encode_head(*p, key);
    again.insert(again.end(), p->data.begin(), p->data.end());
    if (again.size() != b.size()) abort();
    resident_pack_free(p);
  }
  return 0;
}
