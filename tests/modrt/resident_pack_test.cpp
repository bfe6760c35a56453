// Resident packs: the key and name against a Python model
// (resident_pack_model.py) on seeded requests, the byte layout of a written
// pack, and the reader's checks: every flipped byte, every wrong length and
// every record that breaks a rule refuses the load.
#include "modrt/resident_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hash.h"
#include "tests/support/model_lines.h"
#include "tests/support/scratch_dir.h"

namespace {

using pack_ptr = std::unique_ptr<resident_pack, void (*)(resident_pack*)>;

pack_ptr hold(resident_pack* p) { return pack_ptr(p, &resident_pack_free); }

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string f;
  while (std::getline(ss, f, sep)) out.push_back(f);
  return out;
}

std::string hex32(const resident_digest& d) {
  char out[65];
  util_sha256_hex(d.data(), out);
  return out;
}

u32 le32(const std::vector<u8>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
}

u64 le64(const std::vector<u8>& b, std::size_t at) { return le32(b, at) | static_cast<u64>(le32(b, at + 4)) << 32; }

std::vector<u8> sector_bytes(std::size_t n, u8 seed) {
  std::vector<u8> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<u8>(seed + i * 7);
  return b;
}

// Adds a disc file of `size` bytes (its sectors' bytes from `seed`).
void add_file(resident_pack* p, resident_blob_index* index, u32 lba, u32 size, u8 seed, u32 verified) {
  const u32 stored = (size + 2047) / 2048 * 2048;
  const std::vector<u8> bytes = sector_bytes(stored, seed);
  const i64 blob = resident_pack_add_blob(p, index, bytes.data(), stored, nullptr);
  ASSERT_GE(blob, 0);
  p->files.push_back({lba, size, stored, verified, static_cast<u32>(blob)});
}

void add_derived(resident_pack* p, resident_blob_index* index, u32 file, u32 value, const std::vector<u8>& bytes) {
  const i64 blob = resident_pack_add_blob(p, index, bytes.data(), static_cast<u32>(bytes.size()), nullptr);
  ASSERT_GE(blob, 0);
  resident_derived_record d;
  d.file = file;
  d.value = value;
  std::memset(d.tag, 0x5A, sizeof d.tag);
  d.blob = static_cast<u32>(blob);
  p->derived.push_back(d);
}

std::vector<u8> file_bytes(const resident_pack& p, const resident_digest& key) {
  std::vector<u8> b = resident_pack_encode_head(p, key);
  b.insert(b.end(), p.data.begin(), p.data.end());
  return b;
}

// Recomputes the records digest after a record was changed on purpose.
void reseal(std::vector<u8>* b) {
  const std::size_t r = 20 * le32(*b, 12) + 28 * le32(*b, 16) + 48 * le32(*b, 20);
  util_sha256(b->data(), 64 + r, b->data() + 64 + r);
}

const resident_digest k_key = resident_pack_key("plan", "title", "fmt", 0, 0, {{"A.BIN", 0, std::nullopt}});

TEST(ResidentPackKey, AgreesWithModel) {
  const auto lines = tw_test::python_model_lines(std::string(TW_SOURCE_DIR) + "/tests/modrt/resident_pack_model.py 20261228 300");
  int checked = 0;
  for (const std::string& line : lines) {
    const auto f = split(line, '\t');
    ASSERT_EQ(f.size(), 8u) << line;
    std::vector<resident_spec_file> files;
    for (const std::string& one : split(f[5], '|')) {
      const auto parts = split(one, ',');
      ASSERT_EQ(parts.size(), 3u) << one;
      resident_spec_file sf;
      sf.name = parts[0];
      sf.expected_size = static_cast<u32>(std::stoul(parts[1]));
      if (parts[2] != "-") sf.expected_sha256 = parts[2];
      files.push_back(sf);
    }
    const resident_digest key = resident_pack_key(f[0], f[1], f[2], static_cast<u32>(std::stoul(f[3])),
                                                  static_cast<u32>(std::stoul(f[4])), files);
    EXPECT_EQ(hex32(key), f[6]) << line;
    EXPECT_EQ(resident_pack_file_name(f[2], key), f[7]) << line;
    ++checked;
  }
  EXPECT_EQ(checked, 300);
  EXPECT_EQ(resident_pack_file_name("abcd", k_key).size(), 42u);
}

TEST(ResidentPack, BlobsAreAlignedAndStoredOnce) {
  resident_pack p;
  resident_blob_index index;
  const std::vector<u8> a = sector_bytes(5, 1), b = sector_bytes(17, 2);
  EXPECT_EQ(resident_pack_add_blob(&p, &index, a.data(), 5, nullptr), 0);
  EXPECT_EQ(resident_pack_add_blob(&p, &index, b.data(), 17, nullptr), 1);
  EXPECT_EQ(resident_pack_add_blob(&p, &index, a.data(), 5, nullptr), 0);
  EXPECT_EQ(resident_pack_add_blob(&p, &index, nullptr, 0, nullptr), 2);
  ASSERT_EQ(p.blobs.size(), 3u);
  EXPECT_EQ(p.blobs[1].offset, 16u);
  EXPECT_EQ(p.blobs[2].offset, 48u);
  EXPECT_EQ(p.data.size(), 48u);  // no padding after the last blob
  for (std::size_t i = 5; i < 16; ++i) EXPECT_EQ(p.data[i], 0) << i;
  EXPECT_EQ(std::vector<u8>(p.data.begin() + 16, p.data.begin() + 33), b);
}

TEST(ResidentPack, FinalizeOrdersByLbaAndCountsModified) {
  resident_pack p;
  p.files = {{300, 1, 2048, 1, 0}, {0x90000000u, 1, 2048, 0, 0}, {100, 1, 2048, 0, 0}, {200, 1, 2048, 1, 0}};
  resident_pack_finalize(&p);
  EXPECT_EQ(p.lba_index, (std::vector<u32>{2, 3, 0, 1}));
  EXPECT_EQ(p.modified_count, 2u);
  resident_pack_free(nullptr);
}

class ResidentPackFile : public ::testing::Test {
 protected:
  void SetUp() override {
    add_file(&pack_, &index_, 500, 2049, 3, 1);
    add_file(&pack_, &index_, 200, 2048, 9, 0);
    add_file(&pack_, &index_, 700, 2048, 9, 1);  // same bytes as the second: one blob
    add_derived(&pack_, &index_, 0, 77, sector_bytes(2048, 9));  // equal to a file's bytes
    add_derived(&pack_, &index_, 2, 5, sector_bytes(32, 40));
    resident_pack_finalize(&pack_);
  }
  resident_pack pack_;
  resident_blob_index index_;
};

TEST_F(ResidentPackFile, LayoutOfTheWrittenFile) {
  const std::vector<u8> b = file_bytes(pack_, k_key);
  ASSERT_EQ(pack_.blobs.size(), 3u);
  EXPECT_EQ(b.size(), 96u + 20 * 3 + 28 * 2 + 48 * 3 + pack_.data.size());
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "TRNWES01");
  EXPECT_EQ(le32(b, 8), 1u);
  EXPECT_EQ(le32(b, 12), 3u);
  EXPECT_EQ(le32(b, 16), 2u);
  EXPECT_EQ(le32(b, 20), 3u);
  EXPECT_EQ(std::memcmp(b.data() + 24, k_key.data(), 32), 0);
  EXPECT_EQ(le64(b, 56), pack_.data.size());
  // File record 0: lba, size, stored_len (2,049 bytes keep two sectors), verified, blob.
  EXPECT_EQ(le32(b, 64), 500u);
  EXPECT_EQ(le32(b, 68), 2049u);
  EXPECT_EQ(le32(b, 72), 4096u);
  EXPECT_EQ(le32(b, 76), 1u);
  EXPECT_EQ(le32(b, 80), 0u);
  EXPECT_EQ(le32(b, 64 + 20 + 16), 1u);
  EXPECT_EQ(le32(b, 64 + 40 + 16), 1u);  // the identical file shares the blob
  const std::size_t d0 = 64 + 60;
  EXPECT_EQ(le32(b, d0), 0u);
  EXPECT_EQ(le32(b, d0 + 4), 77u);
  EXPECT_EQ(b[d0 + 8], 0x5A);
  EXPECT_EQ(le32(b, d0 + 24), 1u);  // the derived copy of a file's bytes costs nothing
  const std::size_t b2 = 64 + 60 + 56 + 96;
  EXPECT_EQ(le64(b, b2), 4096u + 2048u);
  EXPECT_EQ(le32(b, b2 + 8), 32u);
  EXPECT_EQ(le32(b, b2 + 12), 0u);
  u8 digest[32];
  util_sha256(b.data(), b2 + 48, digest);
  EXPECT_EQ(std::memcmp(b.data() + b2 + 48, digest, 32), 0);
}

TEST_F(ResidentPackFile, WriteAndLoadGiveTheSamePack) {
  tw_test::scratch_dir dir("resident_pack");
  const std::string path = (dir.path() / resident_pack_file_name("fmt", k_key)).string();
  std::string error;
  ASSERT_TRUE(resident_pack_write_file(path, pack_, k_key, &error)) << error;
  std::string why;
  pack_ptr got = hold(resident_pack_load(path, 3, k_key, &why));
  ASSERT_TRUE(got) << why;
  EXPECT_EQ(got->data, pack_.data);
  ASSERT_EQ(got->files.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got->files[i].lba, pack_.files[i].lba);
    EXPECT_EQ(got->files[i].size, pack_.files[i].size);
    EXPECT_EQ(got->files[i].stored_len, pack_.files[i].stored_len);
    EXPECT_EQ(got->files[i].verified, pack_.files[i].verified);
    EXPECT_EQ(got->files[i].blob, pack_.files[i].blob);
  }
  ASSERT_EQ(got->derived.size(), 2u);
  EXPECT_EQ(got->derived[1].value, 5u);
  EXPECT_EQ(got->derived[1].file, 2u);
  EXPECT_EQ(std::memcmp(got->derived[1].tag, pack_.derived[1].tag, 16), 0);
  ASSERT_EQ(got->blobs.size(), 3u);
  EXPECT_EQ(got->blobs[2].offset, pack_.blobs[2].offset);
  EXPECT_EQ(got->blobs[2].sha256, pack_.blobs[2].sha256);
  EXPECT_EQ(got->lba_index, (std::vector<u32>{1, 0, 2}));
  EXPECT_EQ(got->modified_count, 1u);
  // Against another request (another key, another file count) the file is refused.
  const resident_digest other = resident_pack_key("plan", "title", "fmt", 1, 0, {{"A.BIN", 0, std::nullopt}});
  EXPECT_FALSE(hold(resident_pack_load(path, 3, other, &why)));
  EXPECT_EQ(why, "key");
  EXPECT_FALSE(hold(resident_pack_load(path, 2, k_key, &why)));
  EXPECT_EQ(why, "file count");
  EXPECT_FALSE(hold(resident_pack_load((dir.path() / "missing.pack").string(), 3, k_key)));
}

TEST_F(ResidentPackFile, NoDerivedRecords) {
  pack_.derived.clear();
  const std::vector<u8> b = file_bytes(pack_, k_key);
  EXPECT_EQ(le32(b, 16), 0u);
  EXPECT_EQ(le64(b, 64 + 60), pack_.blobs[0].offset);  // blob records follow the file records
  EXPECT_TRUE(hold(resident_pack_parse(b.data(), b.size(), 3, k_key)));
}

TEST(ResidentPackRead, EveryFlippedByteRefusesTheLoad) {
  // A pack without gaps between its blobs, so every byte is checked.
  resident_pack p;
  resident_blob_index index;
  add_file(&p, &index, 10, 100, 1, 1);
  add_derived(&p, &index, 0, 1, sector_bytes(48, 2));
  resident_pack_finalize(&p);
  const std::vector<u8> good = file_bytes(p, k_key);
  ASSERT_TRUE(hold(resident_pack_parse(good.data(), good.size(), 1, k_key)));
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (u8 bit : {u8{0x01}, u8{0x80}}) {
      std::vector<u8> b = good;
      b[i] ^= bit;
      EXPECT_FALSE(hold(resident_pack_parse(b.data(), b.size(), 1, k_key))) << "byte " << i;
    }
  }
}

TEST(ResidentPackRead, GapBytesBetweenBlobsAreNotChecked) {
  resident_pack p;
  resident_blob_index index;
  add_file(&p, &index, 10, 100, 1, 1);
  add_derived(&p, &index, 0, 1, sector_bytes(3, 2));
  add_derived(&p, &index, 0, 2, sector_bytes(3, 5));
  const std::vector<u8> good = file_bytes(p, k_key);
  std::vector<u8> b = good;
  b[good.size() - p.data.size() + 2048 + 3] = 0xEE;  // after the first 3-byte blob
  EXPECT_TRUE(hold(resident_pack_parse(b.data(), b.size(), 1, k_key)));
}

TEST(ResidentPackRead, LengthsAndRecordRules) {
  resident_pack p;
  resident_blob_index index;
  add_file(&p, &index, 10, 100, 1, 1);
  add_derived(&p, &index, 0, 1, sector_bytes(48, 2));
  const std::vector<u8> good = file_bytes(p, k_key);
  std::string why;

  std::vector<u8> longer = good;
  longer.push_back(0);
  EXPECT_FALSE(hold(resident_pack_parse(longer.data(), longer.size(), 1, k_key, &why)));
  EXPECT_EQ(why, "size does not match the records");
  EXPECT_FALSE(hold(resident_pack_parse(good.data(), good.size() - 1, 1, k_key, &why)));
  EXPECT_EQ(why, "size does not match the records");
  for (std::size_t n : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{95}})
    EXPECT_FALSE(hold(resident_pack_parse(good.data(), n, 1, k_key))) << n;
  // 96 bytes: a header with no records and an empty data area is well formed
  // but lists no file, so it cannot answer a request.
  resident_pack empty;
  const std::vector<u8> e = file_bytes(empty, k_key);
  ASSERT_EQ(e.size(), 96u);
  EXPECT_TRUE(hold(resident_pack_parse(e.data(), e.size(), 0, k_key)));

  // Records that break a rule, with the records digest made to match again:
  // each must still be refused by the rule it breaks.
  const std::size_t f0 = 64, d0 = 84, b0 = 112, b1 = 160;
  struct row {
    std::size_t at;
    u32 value;
    const char* why;
  } rows[] = {
      {f0 + 16, 2, "file record"},             // blob number past the table
      {f0 + 8, 4096, "file record"},           // stored_len differs from the blob's length
      {f0 + 4, 2049, "file record"},           // size above stored_len
      {f0 + 4, 0, "file record"},              // a whole sector more than the size needs
      {d0 + 24, 2, "derived record"},          // blob number past the table
      {d0, 1, "derived record"},               // file number past the table
      {b0 + 8, 2097, "blob outside the data area"},
      {b1, 2048 + 16, "blob outside the data area"},
      {b1, 16, "blob digest"},                 // moved blob: inside the area, wrong bytes
  };
  for (const row& r : rows) {
    std::vector<u8> b = good;
    for (int i = 0; i < 4; ++i) b[r.at + i] = static_cast<u8>(r.value >> (8 * i));
    reseal(&b);
    EXPECT_FALSE(hold(resident_pack_parse(b.data(), b.size(), 1, k_key, &why))) << r.at;
    EXPECT_EQ(why, r.why) << r.at;
  }
  // A reserved word is guarded by the records digest alone: resealed, it is ignored.
  std::vector<u8> b = good;
  b[b0 + 12] = 7;
  reseal(&b);
  EXPECT_TRUE(hold(resident_pack_parse(b.data(), b.size(), 1, k_key)));
}

TEST(ResidentPackRead, PacksWrittenByAnotherWriterLoad) {
  // The fuzz seeds were written by a Python writer made from the format's
  // description (resident_pack_seeds.py; after one byte of fuzzer mode);
  // they must load as they are.
  for (const char* name : {"m0_one_file.pack", "m0_derived.pack"}) {
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tests/fuzz/seeds/resident_pack/" + name, std::ios::binary);
    const std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(b.size(), 1u) << name;
    std::string why;
    pack_ptr p = hold(resident_pack_parse(b.data() + 1, b.size() - 1, 1, k_key, &why));
    ASSERT_TRUE(p) << name << ": " << why;
    const std::vector<u8> again = file_bytes(*p, k_key);
    EXPECT_EQ(again, std::vector<u8>(b.begin() + 1, b.end())) << name;
  }
}

}  // namespace
