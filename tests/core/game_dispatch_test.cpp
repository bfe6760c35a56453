// Game dispatch table and lookups, against a small fake table laid out like
// the generated one (the first function of the compiled range with one entry
// and one resume row).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bios_fixture.h"
#include "core/code_valid.h"
#include "core/game_dispatch.h"
#include "platform/hash.h"
#include "core/interp.h"

namespace {

int g_calls = 0;
u32 g_pc_seen = 0;
void fn_first(cpu_state* ctx) {
  ++g_calls;
  g_pc_seen = ctx->pc;
  ctx->pc = 0x80012345u;
}

constexpr u32 kEntry = 0x800CDC54u;
constexpr u32 kResume = 0x800CDCACu;
constexpr u32 kLen = 3260;

class GameDispatch : public ::testing::Test {
 protected:
  cpu_state ctx{};
  std::vector<u16> index;
  game_dispatch_entry rows[2] = {
      {kEntry, 0, 0, 1, fn_first},
      {kResume, kResume, 0, 1, fn_first},
  };
  game_code_extent extents[1] = {{kEntry, kLen}};
  game_dispatch_table table{};
  game_text_source source{};
  std::vector<u8> image;

  void SetUp() override {
    guest_fixture_reset(&ctx);
    interp_test_reset();
    g_calls = 0;
    g_pc_seen = 0xFFFFFFFFu;
    index.assign(GAME_INDEX_LAST / 4 + 1, 0);
    index[0] = 1;
    index[(kResume - kEntry) / 4] = 2;
    table = {GAME_RANGE_START, GAME_RANGE_BYTES, index.data(), static_cast<u32>(index.size()),
             rows, 2, extents, 1, &source};
    ASSERT_EQ(game_dispatch_set_table(&table), 1);
    // The executable image: the function's bytes, in RAM and as the image;
    // the table was translated from it.
    image.assign(kLen + 64, 0);
    for (u32 i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 7 + 1);
    source.load_address = 0x80000000u | GAME_RANGE_START;
    source.text_size = static_cast<u32>(image.size());
    util_sha256(image.data(), image.size(), source.sha256);
    std::memcpy(bus_ram + GAME_RANGE_START, image.data(), image.size());
    bus_set_pristine_image(GAME_RANGE_START, image.data(), static_cast<u32>(image.size()));
  }
  void TearDown() override { game_dispatch_set_table(nullptr); }
};

TEST_F(GameDispatch, RangeTest) {
  struct {
    u32 pc;
    int in;
  } cases[] = {
      {0x800CDC54u, 1}, {0x000CDC54u, 1}, {0xA00CDC54u, 1}, {0x800CDC56u, 1},
      {0x80181450u, 1}, {0x80181454u, 0}, {0x800CDC50u, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(game_code_in_range(c.pc), c.in) << std::hex << c.pc;
}

TEST_F(GameDispatch, LookupsRefuseMisalignedAliasedAndPastTheEnd) {
  EXPECT_EQ(game_is_entry(kEntry), 1);
  EXPECT_EQ(game_can_direct_call(kEntry), 1);
  EXPECT_EQ(game_can_direct_call_alt(kResume), 1);
  const u32 refused[] = {0x000CDC54u, 0xA00CDC54u, 0x800CDC56u, 0x80181450u, 0x80181454u,
                         0x800CDC58u /* no row */, 0x800CDC50u};
  for (u32 pc : refused) {
    EXPECT_EQ(game_is_entry(pc), 0) << std::hex << pc;
    EXPECT_EQ(game_can_direct_call(pc), 0) << std::hex << pc;
    EXPECT_EQ(game_can_direct_call_alt(pc), 0) << std::hex << pc;
    EXPECT_EQ(game_dispatch(&ctx, pc), 0) << std::hex << pc;
  }
  EXPECT_EQ(g_calls, 0);
}

TEST_F(GameDispatch, EntryAndResumeRowsCallTheFunction) {
  ctx.pc = 0x11111111u;
  EXPECT_EQ(game_dispatch(&ctx, kEntry), 1);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_pc_seen, 0u);
  EXPECT_EQ(ctx.pc, 0x80012345u);  // what the function left
  EXPECT_EQ(game_dispatch(&ctx, kResume), 1);
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(g_pc_seen, kResume);
}

TEST_F(GameDispatch, ChangedByteInsideTheExtentStopsDirectCalls) {
  const u32 at = kEntry + 100;
  const u8 old = bus_ram[at & 0x1FFFFFFFu];
  bus_write8(at, static_cast<u8>(old ^ 0xFF));
  EXPECT_EQ(game_can_direct_call(kEntry), 0);
  EXPECT_EQ(game_can_direct_call(kResume), 0);
  EXPECT_EQ(game_dispatch(&ctx, kEntry), 0);
  EXPECT_EQ(g_calls, 0);
  bus_write8(at, old);  // equal to the image again
  EXPECT_EQ(game_can_direct_call(kEntry), 1);
}

TEST_F(GameDispatch, ZeroExtentCountAndBadTablesAreRefused) {
  rows[0].extent_count = 0;
  EXPECT_EQ(game_is_entry(kEntry), 1);
  EXPECT_EQ(game_can_direct_call(kEntry), 0);
  rows[0].extent_count = 1;
  rows[0].function_index = 5;  // outside the extent table
  EXPECT_EQ(game_can_direct_call(kEntry), 0);
  // An index entry beyond the row count finds no row.
  index[8] = 77;
  EXPECT_EQ(game_is_entry(kEntry + 32), 0);
  // Tables whose index cannot be trusted are not installed.
  game_dispatch_table bad = table;
  bad.row_count = 70000;
  EXPECT_EQ(game_dispatch_set_table(&bad), 0);
  bad = table;
  bad.index_count = GAME_RANGE_BYTES;  // longer than the range
  EXPECT_EQ(game_dispatch_set_table(&bad), 0);
  EXPECT_EQ(game_dispatch_active_table(), &table);
  // No table: the default range, no rows.
  game_dispatch_set_table(nullptr);
  EXPECT_EQ(game_code_in_range(kEntry), 1);
  EXPECT_EQ(game_is_entry(kResume), 0);
}

// The comparison of a text with the record of what a table was translated
// from: address (segment bits ignored), size and digest must all agree.
TEST_F(GameDispatch, TextSourceComparison) {
  const u8* text = image.data();
  const u32 size = static_cast<u32>(image.size());
  EXPECT_EQ(game_text_source_matches(&source, source.load_address, text, size), 1);
  EXPECT_EQ(game_text_source_matches(&source, source.load_address & 0x1FFFFFFFu, text, size), 1);
  EXPECT_EQ(game_text_source_matches(&source, source.load_address + 4, text, size), 0);
  EXPECT_EQ(game_text_source_matches(&source, source.load_address, text, size - 1), 0);
  EXPECT_EQ(game_text_source_matches(nullptr, source.load_address, text, size), 0);
  EXPECT_EQ(game_text_source_matches(&source, source.load_address, nullptr, size), 0);
  // One changed byte anywhere (first, middle, last) is another text.
  for (u32 at : {0u, size / 2, size - 1}) {
    std::vector<u8> other(image);
    other[at] ^= 0x01;
    EXPECT_EQ(game_text_source_matches(&source, source.load_address, other.data(), size), 0) << at;
  }
}

// A table runs only over the executable it was translated from: another
// registered text (even one whose bytes at the function are the same) hides
// every row, and registering the right text again brings them back.
TEST_F(GameDispatch, RowsRunOnlyOverTheirOwnExecutable) {
  ASSERT_EQ(game_dispatch_source_ok(), 1);
  std::vector<u8> other(image);
  other.back() ^= 0xFF;  // outside the function's extent
  bus_set_pristine_image(GAME_RANGE_START, other.data(), static_cast<u32>(other.size()));
  EXPECT_EQ(game_dispatch_source_ok(), 0);
  EXPECT_EQ(game_is_entry(kEntry), 0);
  EXPECT_EQ(game_can_direct_call(kEntry), 0);
  EXPECT_EQ(game_can_direct_call_alt(kResume), 0);
  EXPECT_EQ(game_dispatch(&ctx, kEntry), 0);
  EXPECT_EQ(g_calls, 0);
  // The same text registered at another address is another executable too.
  bus_set_pristine_image(GAME_RANGE_START + 0x1000u, image.data(), static_cast<u32>(image.size()));
  EXPECT_EQ(game_dispatch_source_ok(), 0);
  bus_set_pristine_image(GAME_RANGE_START, image.data(), static_cast<u32>(image.size()));
  EXPECT_EQ(game_dispatch_source_ok(), 1);
  EXPECT_EQ(game_dispatch(&ctx, kEntry), 1);
  EXPECT_EQ(g_calls, 1);
  // A patch of the registered image (game-text translation) keeps the
  // identity it was registered with.
  const u8 patched = static_cast<u8>(image[8] ^ 0x5A);
  bus_pristine_image_patch(GAME_RANGE_START + 8, &patched, 1);
  EXPECT_EQ(game_dispatch_source_ok(), 1);
}

// Without a record of its source, or without a registered image, no row of
// a table runs.
TEST_F(GameDispatch, NoSourceRecordOrNoImageRunsNothing) {
  table.source = nullptr;
  ASSERT_EQ(game_dispatch_set_table(&table), 1);
  EXPECT_EQ(game_dispatch_source_ok(), 0);
  EXPECT_EQ(game_dispatch(&ctx, kEntry), 0);
  table.source = &source;
  game_dispatch_set_table(nullptr);
  ASSERT_EQ(game_dispatch_set_table(&table), 1);
  EXPECT_EQ(game_dispatch_source_ok(), 1);
  bus_code_test_reset();  // drops the image
  EXPECT_EQ(game_dispatch_source_ok(), 0);
  EXPECT_EQ(game_is_entry(kEntry), 0);
  EXPECT_EQ(game_dispatch(&ctx, kEntry), 0);
  EXPECT_EQ(g_calls, 0);
}

}  // namespace
