// Region recovery and the intact-region question: a shard indexed but not
// loaded is loaded when the code it was built from is in RAM (at its entry,
// or at an address inside its ranges of the same region), never when that
// code changed, once only when its library is damaged or gone; the region
// start follows the run of written pages down to the floor.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "core/bus.h"
#include "core/code_valid.h"
#include "native/ovl_diag.h"
#include "native/ovl_region.h"
#include "shard_kit.h"
#include "tests/support/model_lines.h"

namespace {

using shard_kit::cache_tree;

// addiu v0,a0,1; jr ra; nop; nop and a second function of the same kind.
const std::vector<u32> k_code = {0x24820001u, 0x03E00008u, 0x00000000u, 0x00000000u,
                                 0x24820002u, 0x03E00008u, 0x00000000u, 0x00000000u};

std::string two_function_shard() {
  return shard_kit::shard_head() +
         "void func_80100000(struct ovl_cpu* c) { c->gpr[2] = c->gpr[4] + 1; c->pc = c->gpr[31]; }\n"
         "void func_80100010(struct ovl_cpu* c) { c->gpr[2] = c->gpr[4] + 2; c->pc = c->gpr[31]; }\n";
}

std::string two_function_ranges() {
  char buf[256];
  std::snprintf(buf, sizeof buf, "F 80100000 %08X\nR 80100000 10\nF 80100010 %08X\nR 80100010 10\n",
                shard_kit::ram_crc(0x100000, 16), shard_kit::ram_crc(0x100010, 16));
  return buf;
}

class ovl_recover : public ::testing::Test {
 protected:
  cache_tree tree;
  void SetUp() override {
    shard_kit::reset_all();
    shard_kit::put_words(0x100000, k_code);
  }
  void TearDown() override { shard_kit::reset_all(); }
  void init() {
    setenv("PSX_OVERLAY_IMAGE_WARM", "0", 1);
    overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
    unsetenv("PSX_OVERLAY_IMAGE_WARM");
  }
  std::string publish(const char* tc, const char* name) {
    std::string lib = tree.publish(tc, name, two_function_shard(), two_function_ranges());
    EXPECT_FALSE(lib.empty());
    return lib;
  }
  static std::vector<u32> checked() {
    u32 buf[OVL_REGIONS_CHECKED_CAP];
    int n = ovl_regions_checked(buf, OVL_REGIONS_CHECKED_CAP);
    return std::vector<u32>(buf, buf + n);
  }
};

TEST_F(ovl_recover, region_start_follows_written_pages_to_the_floor) {
  init();
  ASSERT_EQ(overlay_region_floor, 0x98000u);
  struct row {
    const char* name;
    u32 dirty_from, dirty_len;  // pages marked written (len 0: none)
    u32 addr, want;
  } rows[] = {
      {"nothing written", 0, 0, 0x80100008u, 0x100000u},
      {"a run of three pages below", 0xFD000, 0x3000, 0x80100008u, 0xFD000u},
      {"the run reaches below the floor", 0x90000, 0x70000, 0x80100008u, 0x98000u},
      {"below the floor: never under 0x10000", 0x8000, 0x80000, 0x80050000u, 0x10000u},
      {"up to 0xFFFF: down to page 0", 0x0, 0x10000, 0x0000F004u, 0x0u},
      {"segment bits removed", 0xFF000, 0x1000, 0xA0100008u, 0xFF000u},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    memory_reset_all();
    if (r.dirty_len) bus_mark_dirty(r.dirty_from, r.dirty_len);
    EXPECT_EQ(ovl_region_start_for(r.addr), r.want);
  }
}

TEST_F(ovl_recover, an_intact_shard_is_loaded_for_its_entry_and_checked_once) {
  publish("gcc", "00100000_80100000");
  init();
  ASSERT_EQ(ovl_cache_index().size(), 1u);
  EXPECT_EQ(ovl_candidate_count(), 0);
  EXPECT_EQ(ovl_index_region_intact(0x00100000u, 0x80100000u), 1);
  EXPECT_EQ(ovl_index_region_intact(0x00100000u, 0x80100004u), 0);  // no such entry
  EXPECT_EQ(ovl_file_found(), 0u);
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100010u), 1);
  EXPECT_EQ(ovl_candidate_count(), 2);
  EXPECT_EQ(ovl_file_found(), 1u);
  EXPECT_EQ(checked(), std::vector<u32>{0x100000u});
  // Loaded now: nothing left to recover, and the region is listed once.
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100010u), 0);
  EXPECT_EQ(checked(), std::vector<u32>{0x100000u});
  // A rescan empties the list.
  EXPECT_EQ(ovl_rescan(), 1);
  EXPECT_TRUE(checked().empty());
}

TEST_F(ovl_recover, an_address_inside_a_function_finds_its_region_through_the_manifest) {
  // No record has the entry 0x80100008: the page links of the ".ranges"
  // manifest name the function whose range holds it, in the same region.
  publish("gcc", "00100000_80100000");
  init();
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100008u), 1);
  EXPECT_EQ(ovl_candidate_count(), 2);
}

TEST_F(ovl_recover, an_interior_address_needs_its_region_an_entry_the_whole_library) {
  // The shard names region 0xFF000; with page 0xFF unwritten the region of
  // these addresses is 0x100000: inside a function nothing names it.
  publish("gcc", "000FF000_80100000");
  init();
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100008u), 0);
  EXPECT_EQ(ovl_candidate_count(), 0);
  EXPECT_EQ(checked(), std::vector<u32>{0x100000u});
  // Page 0xFF written: the region starts there, and the shard is found
  // from an address inside its first function.
  bus_mark_dirty(0xFF000, 0x1000);
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100008u), 1);
  EXPECT_EQ(ovl_candidate_count(), 2);
  EXPECT_EQ(checked(), (std::vector<u32>{0x100000u, 0xFF000u}));
}

TEST_F(ovl_recover, at_an_entry_a_whole_matching_library_of_another_region_is_taken) {
  // A written page just below the overlay moves the region start off the
  // library's name; at an entry the library whose every function matches
  // RAM is still found.
  publish("gcc", "00100000_80100000");
  init();
  bus_mark_dirty(0xFF000, 0x1000);
  ASSERT_EQ(ovl_region_start_for(0x80100010u), 0xFF000u);
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100010u), 1);
  EXPECT_EQ(ovl_candidate_count(), 2);
  // Inside a function (no entry there) the region has to match.
  shard_kit::reset_all();
  shard_kit::put_words(0x100000, k_code);
  publish("gcc", "00100000_80100000");
  init();
  bus_mark_dirty(0xFF000, 0x1000);
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100014u), 0);
}

TEST_F(ovl_recover, changed_code_is_left_to_the_interpreter) {
  publish("gcc", "00100000_80100000");
  init();
  bus_write32(0x80100014u, 0x24830005u);  // the second function now differs
  EXPECT_EQ(ovl_index_region_intact(0x00100000u, 0x80100000u), 0);
  // The function whose range holds the address no longer matches RAM.
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100014u), 0);
  EXPECT_EQ(ovl_candidate_count(), 0);
  EXPECT_EQ(ovl_file_found(), 0u);
  // The same code written back: found again.
  bus_write32(0x80100014u, 0x03E00008u);
  EXPECT_EQ(ovl_index_region_intact(0x00100000u, 0x80100000u), 1);
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100014u), 1);
}

TEST_F(ovl_recover, damaged_or_missing_libraries_are_refused_once) {
  struct row {
    const char* name;
    void (*spoil)(const std::string& lib);
  } rows[] = {
      {"library removed after the scan", [](const std::string& l) { std::remove(l.c_str()); }},
      {"library bytes changed after publication",
       [](const std::string& l) {
         FILE* f = std::fopen(l.c_str(), "ab");
         std::fputc(0, f);
         std::fclose(f);
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    shard_kit::reset_all();
    shard_kit::put_words(0x100000, k_code);
    std::string lib = publish("gcc", "00100000_80100000");
    init();
    ASSERT_EQ(ovl_cache_index().size(), 1u);
    r.spoil(lib);
    EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100000u), 0);
    EXPECT_EQ(ovl_candidate_count(), 0);
    EXPECT_EQ(ovl_file_found(), 1u);  // it was handed to the loader
    EXPECT_EQ(ovl_cache_index()[0].load_refused, 1);
    EXPECT_EQ(ovl_index_region_intact(0x00100000u, 0x80100000u), 0);
    // Never tried again: the loader records nothing new.
    ovl_set_last_message("%s", "marker");
    EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100000u), 0);
    EXPECT_STREQ(ovl_last_message(), "marker");
  }
}

TEST_F(ovl_recover, gcc_wins_over_tcc_and_a_pinned_cache_recovers_nothing) {
  publish("tcc", "00100000_80100000");
  publish("gcc", "00100000_80100000");
  init();
  ASSERT_EQ(ovl_cache_index().size(), 2u);
  ovl_set_cache_pinned(1);
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100000u), 0);
  EXPECT_TRUE(checked().empty());
  ovl_set_cache_pinned(0);
  EXPECT_EQ(ovl_recover_region(0x80000000u, 0x80100000u), 1);
  ASSERT_EQ(ovl_candidate_count(), 2);
  EXPECT_EQ(ovl_candidate_at(0).rank, 2);
  for (const ovl_dll_index_entry& e : ovl_cache_index()) EXPECT_EQ(ovl_dll_is_loaded(e.path), e.rank == 2 ? 1 : 0);
}

}  // namespace

namespace {

// Seeded random written-page maps, floors and addresses against
// tests/native/region_start_model.py, written from the rule alone.
TEST(ovl_region_start, matches_the_model) {
  shard_kit::reset_all();
  const u32 floor_before = overlay_region_floor;
  int cases = 0;
  for (const std::string& line :
       tw_test::python_model_lines(TW_SOURCE_DIR "/tests/native/region_start_model.py 20261228 3000")) {
    std::istringstream in(line);
    u32 floor = 0, addr = 0, words[16] = {}, want = 0;
    in >> std::hex >> floor >> addr;
    for (u32& w : words) in >> w;
    in >> want;
    ASSERT_FALSE(in.fail()) << line;
    overlay_region_floor = floor;
    bus_dirty_pages_load(words, 16);
    ASSERT_EQ(ovl_region_start_for(addr), want) << line;
    ++cases;
  }
  EXPECT_EQ(cases, 3000);
  overlay_region_floor = floor_before;
  shard_kit::reset_all();
}

}  // namespace
