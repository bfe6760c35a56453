// The save-state tracking chunk: a round trip over the same pack and VRAM,
// and refusals (short, other version, other pack, one pixel of VRAM changed,
// damaged store data) that leave the store as it was.
#include "hdtex/hd_tracking.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "hdtex/hd_hash.h"
#include "hdtex/hd_pack.h"
#include "tests/hdtex/hd_test_images.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Builds a loadable pack from a single real PNG. The caller owns the result and must free it with
// hashes_ini_pack_free; if loading fails, the null check in the test stops it.
hashes_ini_pack* pack_with(const fs::path& root, const char* image) {
  fs::create_directories(root);
  const std::vector<u8> png = hd_test::png_encode(2, 2, hd_test::rgba_pattern(2, 2));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the pack is loaded.
  std::ofstream(root / image, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                      static_cast<std::streamsize>(png.size()));
  hashes_ini_pack* pack = nullptr;
  char error[256];
  EXPECT_EQ(hashes_ini_pack_load(root.string().c_str(), &pack, error, sizeof error), 1) << error;
  return pack;
}

std::vector<u8> store_bytes(const hashes_ini_pack* pack) {
  u8* data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(hd_store_serialize(&pack->store, &data, &size), 1);
  std::vector<u8> out(data, data + size);
  std::free(data);
  return out;
}

}  // namespace

TEST(HdTracking, RoundTripAndRefusals) {
  tw_test::scratch_dir dir("hdtrack");
  hashes_ini_pack* pack = pack_with(dir.path() / "a", "1-2.png");
  hashes_ini_pack* other = pack_with(dir.path() / "b", "3-4.png");
  ASSERT_NE(pack, nullptr);
  ASSERT_NE(other, nullptr);
  std::vector<u16> vram(HD_VRAM_WORDS);
  for (std::size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<u16>(i * 31);
  std::vector<u16> px(32 * 16, 9);
  ASSERT_EQ(hd_store_note_upload(&pack->store, 64, 64, 32, 16, px.data(), px.size(), nullptr), 1);

  std::vector<u8> chunk;
  EXPECT_EQ(hd_tracking_save(&chunk), 0);  // nothing bound
  hd_tracking_bind(pack, vram.data());
  ASSERT_EQ(hd_tracking_save(&chunk), 1);
  const std::vector<u8> saved_store = store_bytes(pack);
  // 16 bytes come before the store data: the tag, the version at byte 4 and the VRAM crc at byte
  // 8, low byte first.
  ASSERT_EQ(chunk.size(), 16 + saved_store.size());
  EXPECT_EQ(std::vector<u8>(chunk.begin(), chunk.begin() + 4), (std::vector<u8>{'P', 'H', 'D', 'R'}));
  EXPECT_EQ(chunk[4], 2);
  const u32 crc = hd_crc32_u16(vram.data(), vram.size());
  // The top byte is cast to u32 because a promoted int shifted by 24 could reach the sign bit.
  EXPECT_EQ(chunk[8] | chunk[9] << 8 | chunk[10] << 16 | static_cast<u32>(chunk[11]) << 24, crc);

  // The store moves on; a good chunk brings it back.
  hd_store_note_write(&pack->store, 64, 64, 32, 16);
  const std::vector<u8> moved = store_bytes(pack);
  ASSERT_NE(moved, saved_store);

  auto refused = [&](const std::vector<u8>& bytes, const char* what) {
    EXPECT_EQ(hd_tracking_load(bytes.data(), bytes.size()), 0) << what;
    EXPECT_EQ(store_bytes(pack), moved) << what;
  };
  refused(std::vector<u8>(chunk.begin(), chunk.begin() + 15), "15 bytes");
  std::vector<u8> v1 = chunk;
  v1[4] = 1;
  refused(v1, "version 1");
  std::vector<u8> damaged = chunk;
  // The first 16 bytes stay valid, so the refusal comes from the store form itself.
  damaged.push_back(0);
  refused(damaged, "store data with a trailing byte");
  hd_tracking_bind(other, vram.data());
  refused(chunk, "another pack");
  hd_tracking_bind(pack, vram.data());
  // There is no new bind after this change, yet the load must notice it: the binding refers to the
  // caller's buffer, which must outlive it. The second XOR restores the pixel.
  vram[1000] ^= 1;
  refused(chunk, "one pixel of VRAM differs");
  vram[1000] ^= 1;
  hd_tracking_bind(nullptr, nullptr);
  refused(chunk, "nothing bound");
  hd_tracking_bind(pack, vram.data());
  ASSERT_EQ(hd_tracking_load(chunk.data(), chunk.size()), 1);
  EXPECT_EQ(store_bytes(pack), saved_store);

  // Unbind before freeing, so the binding does not keep a pointer to a freed pack.
  hd_tracking_bind(nullptr, nullptr);
  hashes_ini_pack_free(pack);
  hashes_ini_pack_free(other);
}
