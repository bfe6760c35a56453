// Diagnostics of region recovery: the lazy records of an address as the
// "overlay_candidates" command with "lazy" shows them, the loader status's
// regions-checked list and "file_found", the first-region figures and the
// range-link and lazy-manifest counters.
#include <gtest/gtest.h>

#include <string>

#include "core/bus.h"
#include "native/ovl_diag.h"
#include "native/ovl_region.h"
#include "shard_kit.h"

namespace {

using shard_kit::cache_tree;

const std::vector<u32> k_code = {0x24820001u, 0x03E00008u, 0x00000000u, 0x00000000u,
                                 0x24820002u, 0x03E00008u, 0x00000000u, 0x00000000u};

class ovl_region_diag : public ::testing::Test {
 protected:
  cache_tree tree;
  u32 crc0 = 0, crc1 = 0;
  void SetUp() override {
    shard_kit::reset_all();
    shard_kit::put_words(0x100000, k_code);
    crc0 = shard_kit::ram_crc(0x100000, 16);
    crc1 = shard_kit::ram_crc(0x100010, 16);
  }
  void TearDown() override { shard_kit::reset_all(); }
  void publish(const char* tc) {
    char ranges[128];
    std::snprintf(ranges, sizeof ranges, "F 80100000 %08X\nR 80100000 10\nF 80100010 %08X\nR 80100010 10\n", crc0,
                  crc1);
    const std::string src =
        shard_kit::shard_head() +
        "void func_80100000(struct ovl_cpu* c) { c->gpr[2] = c->gpr[4] + 1; c->pc = c->gpr[31]; }\n"
        "void func_80100010(struct ovl_cpu* c) { c->gpr[2] = c->gpr[4] + 2; c->pc = c->gpr[31]; }\n";
    ASSERT_FALSE(tree.publish(tc, "00100000_80100000", src, ranges).empty());
  }
  void init() {
    setenv("PSX_OVERLAY_IMAGE_WARM", "0", 1);
    overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
    unsetenv("PSX_OVERLAY_IMAGE_WARM");
  }
  static std::string entry_json(int li, int ci, u32 entry, int loaded, u32 crc, u32 live, int contains) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{\"li\":%d,\"ci\":%d,\"region\":\"0x00100000\",\"entry\":\"0x%08X\",\"file\":\"00100000_80100000.so\","
                  "\"funcs\":2,\"indexed\":2,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
                  "\"contains\":%d}",
                  li, ci, entry, loaded, crc, live, crc == live ? 1 : 0, contains);
    return buf;
  }
  static std::string recovered(u32 pc, std::size_t size = 8192) {
    std::vector<char> buf(size);
    const int n = ovl_recovered_region_json(pc, buf.data(), buf.size());
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data())));
    return buf.data();
  }
};

TEST_F(ovl_region_diag, recovered_region_json_table) {
  publish("gcc");
  publish("tcc");
  init();
  ASSERT_EQ(ovl_cache_index().size(), 2u);  // gcc entry 0 (records 0, 1), tcc entry 1 (records 2, 3)
  const std::string head = "{\"recovered_region\":\"0x00100000\",\"entries\":[";
  EXPECT_EQ(recovered(0x80100000u),
            head + entry_json(0, 0, 0x80100000u, 0, crc0, crc0, 1) + "," + entry_json(2, 1, 0x80100000u, 0, crc0, crc0, 1) +
                "]}");
  // The second function through its KUSEG alias (low 29 bits compared).
  EXPECT_EQ(recovered(0x00100010u), head + entry_json(1, 0, 0x80100010u, 0, crc1, crc1, 1) + "," +
                                        entry_json(3, 1, 0x80100010u, 0, crc1, crc1, 1) + "]}");
  // No record has this entry.
  EXPECT_EQ(recovered(0x80100008u), head + "]}");
  // Too little room for one entry: none is written, the text still closes.
  EXPECT_EQ(recovered(0x80100000u, head.size() + 300), head + "]}");
  // After recovery the gcc library is loaded; a changed word shows live.
  ASSERT_EQ(ovl_recover_region(0x80000000u, 0x80100000u), 1);
  bus_write32(0x80100004u, 0x24830007u);
  const u32 live = shard_kit::ram_crc(0x100000, 16);
  EXPECT_EQ(recovered(0x80100000u),
            head + entry_json(0, 0, 0x80100000u, 1, crc0, live, 1) + "," + entry_json(2, 1, 0x80100000u, 0, crc0, live, 1) +
                "]}");
  // Written pages below move the region start; nothing is recorded.
  const int listed = ovl_regions_checked(nullptr, 0);
  bus_mark_dirty(0xFE000, 0x2000);
  EXPECT_EQ(recovered(0x80100008u), "{\"recovered_region\":\"0x000FE000\",\"entries\":[]}");
  EXPECT_EQ(ovl_regions_checked(nullptr, 0), listed);
}

TEST_F(ovl_region_diag, loader_status_and_counters) {
  publish("gcc");
  init();
  u32 ready = 0, checked[8] = {}, last_crc = 1, found = 1;
  i64 registered = -1;
  int regions = -1, listed = -1;
  char root[512], game[64];
  ovl_loader_status_read(&ready, &registered, &regions, root, sizeof root, game, sizeof game, checked, 8, &listed,
                         &last_crc, &found);
  EXPECT_EQ(ready, 1u);
  EXPECT_EQ(registered, 0);
  EXPECT_EQ(regions, 0);
  EXPECT_EQ(listed, 0);
  EXPECT_EQ(std::string(root), tree.root());
  EXPECT_STREQ(game, shard_kit::k_game);
  EXPECT_EQ(last_crc, 0u);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(ovl_stat_lazy_manifests(), 2u);
  EXPECT_EQ(ovl_stat_lazy_manifest_overflow(), 0u);
  EXPECT_EQ(ovl_stat_range_links(), 0u);
  EXPECT_EQ(ovl_stat_range_index_overflow(), 0u);

  // Two regions examined, one of them recovered.
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80300000u), 0);
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100010u), 1);
  ovl_loader_status_read(&ready, &registered, &regions, root, sizeof root, game, sizeof game, checked, 8, &listed,
                         &last_crc, &found);
  EXPECT_EQ(registered, 2);
  EXPECT_EQ(regions, 2);
  EXPECT_EQ(listed, 2);
  EXPECT_EQ(checked[0], 0x300000u);
  EXPECT_EQ(checked[1], 0x100000u);
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(last_crc, ovl_last_guard_crc(0, nullptr));
  // Only as many as asked for are copied.
  ovl_loader_status_read(nullptr, nullptr, &regions, nullptr, 0, nullptr, 0, checked, 1, &listed, nullptr, nullptr);
  EXPECT_EQ(regions, 2);
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(ovl_stat_range_links(), 2u);  // one page for each candidate

  const ovl_region0_figures r0 = ovl_region0_status();
  EXPECT_EQ(r0.registered, 2);
  EXPECT_EQ(r0.self_mod_blacklists, 0u);
  EXPECT_EQ(r0.candidates, 2u);
  EXPECT_EQ(r0.loads, 1u);
  EXPECT_EQ(r0.crc_live, ovl_last_guard_crc(0, nullptr));
  EXPECT_EQ(r0.last_reval_crc, r0.crc_live);
  EXPECT_EQ(r0.reval_attempts, ovl_dispatch_stats.reval_attempts);
  EXPECT_EQ(r0.reval_crc_miss, ovl_dispatch_stats.reval_crc_miss);
}

}  // namespace
