// The replacement image cache: a request queues a load and answers 0 until
// the worker has decoded the image; the budget evicts the least recently
// used image; an image larger than the budget fails; a full request queue
// takes nothing more; a borrowed view outlives its slot; invalid entries.
#include "hdtex/hd_replacement_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "diag/png_writer.h"
#include "tests/hdtex/hd_dump_fixture.h"

using namespace hd_fixture;

namespace {

// Writes an 8 x 8 (or side x side) picture of one grey value as entry n.
void write_image(const fs::path& root, int n, u8 grey, i32 side = 8) {
  char name[96];
  std::snprintf(name, sizeof name, "texupload-C16-%016X-64x64-0-0-8x8.png", 0x100 + n);
  const fs::path file = root / "replacements" / name;
  fs::create_directories(file.parent_path());
  std::vector<u8> px(static_cast<std::size_t>(side) * side * 4, grey);
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(png_write_rgba_stored(f, px.data(), side, side), 1);
  std::fclose(f);
}

// Asks until the entry settles (loaded or failed), however long a busy
// machine makes that take.
int settle(config_yaml_pack* pack, u64 entry) {
  for (;;) {
    const int r = config_yaml_request_replacement(pack, entry);
    if (r != 0) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The entry number of the image written as n.
u64 entry_of(const config_yaml_pack* pack, int n) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "%016X", 0x100 + n);
  for (std::size_t i = 0; i < pack->entries.size(); ++i)
    if (pack->entries[i].path.find(tail) != std::string::npos) return i + 1;
  return 0;
}

}  // namespace

TEST(HdReplacementCache, LoadsOnTheWorkerAndLendsViews) {
  tw_test::scratch_dir dir("yaml_cache");
  write_image(dir.path(), 1, 77);
  auto pack = open_pack(dir.path());
  ASSERT_EQ(pack->entries.size(), 1u);
  replacement_view view;
  EXPECT_EQ(config_yaml_get_replacement(pack.get(), 1, &view), 0);
  EXPECT_EQ(config_yaml_request_replacement(pack.get(), 1), 0);
  ASSERT_EQ(settle(pack.get(), 1), 1);
  ASSERT_EQ(config_yaml_get_replacement(pack.get(), 1, &view), 1);
  EXPECT_EQ(view.width, 8u);
  EXPECT_EQ(view.height, 8u);
  EXPECT_EQ(view.stride, 32u);
  EXPECT_EQ(view.pixels[0], 77);
  config_yaml_stats st;
  hd_dump_stats(pack.get(), &st);
  EXPECT_EQ(st.decoded_images, 1u);
  EXPECT_EQ(st.decoded_bytes, 256u);
  config_yaml_release_replacement(&view);
  EXPECT_EQ(view.pixels, nullptr);
  config_yaml_release_replacement(nullptr);
}

TEST(HdReplacementCache, BudgetEvictsTheLeastRecentlyUsed) {
  tw_test::scratch_dir dir("yaml_cache");
  for (int n = 1; n <= 3; ++n) write_image(dir.path(), n, static_cast<u8>(n));
  auto pack = open_pack(dir.path());
  config_yaml_set_replacement_budget(pack.get(), 2 * 256);  // room for two images
  const u64 a = entry_of(pack.get(), 1), b = entry_of(pack.get(), 2), c = entry_of(pack.get(), 3);
  ASSERT_EQ(settle(pack.get(), a), 1);
  ASSERT_EQ(settle(pack.get(), b), 1);
  replacement_view held;
  ASSERT_EQ(config_yaml_get_replacement(pack.get(), b, &held), 1);
  EXPECT_EQ(config_yaml_request_replacement(pack.get(), a), 1);  // a is now the more recent
  ASSERT_EQ(settle(pack.get(), c), 1);
  config_yaml_stats st;
  hd_dump_stats(pack.get(), &st);
  EXPECT_EQ(st.decode_evictions, 1u);
  EXPECT_EQ(st.decoded_images, 3u);
  EXPECT_EQ(st.decoded_bytes, 512u);
  EXPECT_EQ(config_yaml_request_replacement(pack.get(), a), 1);
  EXPECT_EQ(config_yaml_request_replacement(pack.get(), c), 1);
  replacement_view gone;
  EXPECT_EQ(config_yaml_get_replacement(pack.get(), b, &gone), 0);  // evicted
  // The borrowed view of b keeps its pixels.
  ASSERT_NE(held.pixels, nullptr);
  EXPECT_EQ(held.pixels[0], 2);
  EXPECT_EQ(held.pixels[255], 2);
  config_yaml_release_replacement(&held);
  // Lowering the budget evicts until the loaded images fit.
  config_yaml_set_replacement_budget(pack.get(), 256);
  hd_dump_stats(pack.get(), &st);
  EXPECT_EQ(st.decoded_bytes, 256u);
  EXPECT_EQ(st.decode_evictions, 2u);
}

TEST(HdReplacementCache, ImagesLargerThanTheBudgetFail) {
  tw_test::scratch_dir dir("yaml_cache");
  write_image(dir.path(), 1, 9, 16);  // 1,024 bytes decoded
  auto pack = open_pack(dir.path());
  config_yaml_set_replacement_budget(pack.get(), 1023);
  EXPECT_EQ(settle(pack.get(), 1), -1);
  replacement_view view;
  EXPECT_EQ(config_yaml_get_replacement(pack.get(), 1, &view), -1);
  EXPECT_EQ(view.pixels, nullptr);
}

TEST(HdReplacementCache, RefusalsAndTheRequestLimit) {
  tw_test::scratch_dir dir("yaml_cache");
  write_image(dir.path(), 1, 1);
  write_image(dir.path(), 2, 2);
  auto pack = open_pack(dir.path());
  EXPECT_EQ(config_yaml_request_replacement(nullptr, 1), -1);
  EXPECT_EQ(config_yaml_request_replacement(pack.get(), 0), -1);
  EXPECT_EQ(config_yaml_request_replacement(pack.get(), 3), -1);
  replacement_view view;
  EXPECT_EQ(config_yaml_get_replacement(pack.get(), 1, nullptr), -1);
  EXPECT_EQ(config_yaml_get_replacement(nullptr, 1, &view), -1);
  pack->entries[1].ambiguous = 1;
  EXPECT_EQ(config_yaml_request_replacement(pack.get(), 2), -1);
  {
    // 32 loads outstanding (the worker has not started yet): no 33rd.
    std::lock_guard<std::mutex> hold(pack->worker.lock);
    for (u64 i = 0; i < 32; ++i) pack->worker.load_requests.push_back(1000 + i);
  }
  EXPECT_EQ(config_yaml_request_replacement(pack.get(), 1), 0);
  {
    std::lock_guard<std::mutex> hold(pack->worker.lock);
    EXPECT_EQ(pack->worker.slots.count(1), 0u);
    EXPECT_EQ(pack->worker.load_requests.size(), 32u);
    pack->worker.load_requests.clear();
  }
  config_yaml_set_replacement_budget(pack.get(), 0);
  EXPECT_EQ(config_yaml_request_replacement(pack.get(), 1), -1);
}

TEST(HdReplacementCache, MissingFileFailsAndTheBudgetComesFromConfig) {
  tw_test::scratch_dir dir("yaml_cache");
  write_image(dir.path(), 1, 1);
  auto pack = open_pack(dir.path(), "MaxReplacementCacheVRAMUsage: 1\n");
  {
    std::lock_guard<std::mutex> hold(pack->worker.lock);
    EXPECT_EQ(pack->worker.budget, 1u << 20);
  }
  fs::remove(pack->entries[0].path);
  EXPECT_EQ(settle(pack.get(), 1), -1);
}
