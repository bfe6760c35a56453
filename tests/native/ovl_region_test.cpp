// Region lookup and the publish-path check: the candidate whose region holds
// an address (gcc before tcc, then the newer), the rule that only a
// candidate beginning its region answers, and a published path that leaves
// the cache root through a symbolic link.
#include <gtest/gtest.h>

#include <unistd.h>

#include "native/ovl_region.h"
#include "shard_kit.h"

namespace {

using shard_kit::cache_tree;

void native_fn(cpu_state*) {}

class ovl_region : public ::testing::Test {
 protected:
  cache_tree tree;
  void SetUp() override {
    shard_kit::reset_all();
    tree.make_dirs(tree.toolchain_dir("gcc"));
    overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
    // Code at 0x100000 (32 bytes) and 0x120000 (16 bytes).
    shard_kit::put_words(0x100000, {0x24820001u, 0x00000000u, 0x03E00008u, 0x00000000u, 0x24820002u,
                                    0x00000000u, 0x03E00008u, 0x00000000u});
    shard_kit::put_words(0x120000, {0x24820003u, 0x03E00008u, 0x00000000u, 0x00000000u});
  }
  void TearDown() override { shard_kit::reset_all(); }
  // Registers a candidate with entry `entry` and the given ranges.
  int add(u32 entry, std::vector<std::pair<u32, u32>> ranges, u8 rank) {
    ovl_manifest_function f;
    f.entry = entry;
    f.valid = 1;
    u32 v = 0xFFFFFFFFu;
    for (auto [s, n] : ranges) {
      f.range_start[f.range_count] = s;
      f.range_len[f.range_count] = n;
      ++f.range_count;
      v = util_crc32_update(v, bus_ram + (s & 0x7FFFFFu), n);
    }
    f.crc = ~v;
    int before = ovl_candidate_count();
    EXPECT_EQ(ovl_candidates_register(entry, native_fn, f, 1, rank), 1);
    return before;
  }
};

TEST_F(ovl_region, rank_then_newer_table) {
  // Index 0..7: fillers elsewhere except the ones named.
  struct row {
    const char* name;
    std::vector<std::pair<int, u8>> covering;  // (index, rank) of candidates over 0x100008
    int want;
  } rows[] = {{"tcc at 5 against gcc at 3", {{3, 2}, {5, 1}}, 3},
              {"gcc at 3 and 7", {{3, 2}, {7, 2}}, 7},
              {"tcc at 2 and 6", {{2, 1}, {6, 1}}, 6},
              {"none", {}, -1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    TearDown();
    SetUp();
    for (int i = 0; i < 8; ++i) {
      u8 rank = 0;
      for (auto [idx, rk] : r.covering)
        if (idx == i) rank = rk;
      if (rank)
        EXPECT_EQ(add(0x80100000u, {{0x80100000u, 16}}, rank), i);
      else
        EXPECT_EQ(add(0x80120000u, {{0x80120000u, 16}}, 2), i);
    }
    EXPECT_EQ(ovl_lookup_cache_find(0x80000000u, 0x80100008u), r.want);
    // The cached answer stands while the generation does.
    EXPECT_EQ(ovl_lookup_cache_find(0x80000000u, 0x80100008u), r.want);
  }
}

TEST_F(ovl_region, second_range_and_region_start_rule) {
  // Entry at the start of its first range, the address in its second range.
  int a = add(0x80100000u, {{0x80100000u, 8}, {0x80100010u, 16}}, 2);
  EXPECT_EQ(ovl_lookup_cache_find(0x80000000u, 0x80100014u), a);
  EXPECT_EQ(ovl_lookup_cache_find(0x80000000u, 0x80100008u), -1);  // in neither range
  EXPECT_EQ(ovl_lookup_cache_find(0xA0000000u, 0x80100014u), -1);  // other segment
  // A candidate whose lowest range lies below its entry never answers.
  int b = add(0x80120004u, {{0x80120000u, 16}}, 2);
  EXPECT_EQ(ovl_candidate_covers(b, 0x80000000u, 0x80120008u), 0);
  EXPECT_EQ(ovl_lookup_cache_find(0x80000000u, 0x80120008u), -1);
  // Changed code: no longer covered.
  bus_write32(0x80100014u, 0x12345678u);
  EXPECT_EQ(ovl_lookup_cache_find(0x80000000u, 0x80100014u), -1);
  // Above 8 MiB: never.
  EXPECT_EQ(ovl_lookup_cache_find(0x80000000u, 0x80800000u), -1);
}

TEST_F(ovl_region, publish_path_check_table) {
  const std::string dir = tree.toolchain_dir("gcc");
  const std::string inside = dir + "/00140000_80140000.so";
  shard_kit::write_text(inside, "x");
  const std::string outside_dir = tree.dir.path().string() + "/elsewhere";
  mkdir(outside_dir.c_str(), 0700);
  shard_kit::write_text(outside_dir + "/00150000_80150000.so", "x");
  const std::string link = dir + "/00150000_80150000.so";
  ASSERT_EQ(symlink((outside_dir + "/00150000_80150000.so").c_str(), link.c_str()), 0);
  shard_kit::write_text(dir + "/notashard.so", "x");
  struct row {
    std::string path;
    int want;
    const char* reason;
  } rows[] = {{inside, 1, ""},
              {link, 0, "outside the cache root"},
              {dir + "/../../../../../elsewhere/00150000_80150000.so", 0, "outside the cache root"},
              {dir + "/notashard.so", 0, "not a shard file name"},
              {dir + "/00160000_80160000.so", 0, "does not canonicalize"},
              {"", 0, ""}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    std::string canon;
    EXPECT_EQ(ovl_publish_path_check(r.path, &canon), r.want) << ovl_last_message();
    if (r.want) {
      char real[PATH_MAX];
      ASSERT_NE(realpath(inside.c_str(), real), nullptr);
      EXPECT_EQ(canon, real);
    } else if (r.reason[0]) {
      EXPECT_NE(std::string(ovl_last_message()).find(r.reason), std::string::npos) << ovl_last_message();
    }
  }
  // Adoption goes through the same check: the linked library is never loaded.
  EXPECT_EQ(ovl_shard_adopt(link), 0);
  EXPECT_EQ(ovl_candidate_count(), 0);
}

}  // namespace
