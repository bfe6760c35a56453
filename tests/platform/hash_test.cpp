/*
 * Tests CRC-32 and SHA-256 against known values and against independent calculations: a slow
 * bytewise loop for the CRC, the sha256sum program for whole files. Digests are compared as hex
 * text, so a failure prints both readably. Both hashes are also fed in pieces, which must give the
 * same result as one call over the whole input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/hash.h"
#include "tests/support/scratch_dir.h"

namespace {

// 32 bytes make 64 hex digits, and the last place holds the terminator.
std::string hex(const u8 d[32]) {
  char out[65];
  util_sha256_hex(d, out);
  return out;
}

std::string sha_of(const std::string& s) {
  u8 d[32];
  util_sha256(s.data(), s.size(), d);
  return hex(d);
}

// Bytewise reference CRC, the textbook loop.
u32 crc_reference(const u8* p, size_t n) {
  u32 c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

// The digest comes first in the program's output, so 64 characters are enough. On failure the
// result is empty, which can never equal a 64-digit digest, so the comparison fails instead of
// passing unnoticed.
std::string sha256sum_of(const std::filesystem::path& p) {
  std::string cmd = "sha256sum '" + p.string() + "'";
  FILE* f = popen(cmd.c_str(), "r");
  char buf[65] = {};
  if (f == nullptr || std::fread(buf, 1, 64, f) != 64) {
    if (f) pclose(f);
    return "";
  }
  pclose(f);
  return std::string(buf, 64);
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(util_crc32("", 0), 0u);
  EXPECT_EQ(util_crc32("123456789", 9), 0xCBF43926u);
}

TEST(Crc32, ChainedPiecesEqualWhole) {
  // The update function takes and returns the raw register: the caller starts it at all ones and
  // inverts it once, after the last piece. Inverting between pieces would spoil the chain.
  u32 c = util_crc32_update(0xFFFFFFFFu, reinterpret_cast<const u8*>("1234"), 4);
  c = util_crc32_update(c, reinterpret_cast<const u8*>("56789"), 5);
  EXPECT_EQ(~c, 0xCBF43926u);
}

TEST(Crc32, SliceBy8MatchesBytewiseAtEveryLengthAndAlignment) {
  // A fixed seed gives the same bytes on each run, so a failing offset and length can be repeated.
  std::mt19937 rng(1);
  std::vector<u8> buf(300);
  for (auto& b : buf) b = static_cast<u8>(rng());
  // Eight offsets cover each start position within an 8-byte step. Lengths grow by 7, which shares
  // no factor with 8, so they run through all tail sizes from 0 to 7.
  for (size_t off = 0; off < 8; ++off)
    for (size_t len = 0; len + off <= buf.size(); len += 7)
      ASSERT_EQ(util_crc32(buf.data() + off, len), crc_reference(buf.data() + off, len))
          << "off " << off << " len " << len;
}

TEST(Crc32, FirstUseFromTwoThreadsAgrees) {
  // The tables are built on first use; two first callers must both see them.
  u32 a = 0, b = 0;
  std::thread t1([&] { a = util_crc32("123456789", 9); });
  std::thread t2([&] { b = util_crc32("123456789", 9); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, 0xCBF43926u);
  EXPECT_EQ(b, 0xCBF43926u);
}

TEST(Sha256, PublishedDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // Padding adds at least one byte and an 8-byte length: 55 + 1 + 8 fills a 64-byte block exactly,
  // while 56 bytes need 65 and spill over.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits, two final blocks.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // 55 bytes: padding and length fit in one final block.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha_of(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, IncrementalEqualsOneShotForEverySplit) {
  std::string msg;
  for (int i = 0; i < 200; ++i) msg.push_back(static_cast<char>('a' + i % 26));
  const std::string whole = sha_of(msg);
  // Both ends are included, so an empty first or second piece must change nothing, and the splits
  // fall before, on and after the 64-byte block edges.
  for (size_t split = 0; split <= msg.size(); ++split) {
    sha256_ctx ctx;
    util_sha256_init(&ctx);
    util_sha256_update(&ctx, msg.data(), split);
    util_sha256_update(&ctx, msg.data() + split, msg.size() - split);
    u8 d[32];
    util_sha256_final(&ctx, d);
    ASSERT_EQ(hex(d), whole) << "split " << split;
  }
}

TEST(Sha256File, FixturesMatchSha256sum) {
  const std::filesystem::path dir = std::filesystem::path(TW_TEST_FIXTURES) / "hash";
  // A generated file larger than one read chunk, plus the committed fixtures.
  tw_test::scratch_dir scratch("sha_file");
  const std::filesystem::path big = scratch.path() / "big.bin";
  {
    std::mt19937 rng(7);
    std::ofstream out(big, std::ios::binary);
    // The extra 777 bytes are 12 blocks of 64 and 9 bytes more, so the file also ends in a partial
    // block.
    for (size_t i = 0; i < (2u << 20) + 777; ++i) out.put(static_cast<char>(rng()));
  }
  for (const auto& p : {dir / "abc.txt", dir / "empty.bin", big}) {
    u8 d[32];
    ASSERT_EQ(sha256_file(p, d), SHA256_FILE_OK) << p;
    EXPECT_EQ(hex(d), sha256sum_of(p)) << p;
  }
}

TEST(Sha256File, MissingFileLeavesDigestUntouched) {
  u8 d[32];
  // A known fill makes any write to the digest visible after the failed call.
  std::memset(d, 0xAB, sizeof(d));
  EXPECT_EQ(sha256_file("/nonexistent/tw/file.bin", d), SHA256_FILE_CANNOT_OPEN);
  for (u8 b : d) ASSERT_EQ(b, 0xAB);
}

TEST(Sha256File, DirectoryIsAReadFailure) {
  tw_test::scratch_dir scratch("sha_dir");
  u8 d[32];
  // A folder is told apart from a path that cannot be opened, which has its own status.
  EXPECT_EQ(sha256_file(scratch.path(), d), SHA256_FILE_READ_FAILED);
}

}  // namespace
