// Instruction-cache timing: hits, refills, uncached fetches, isolated tag
// writes, the switch, the snapshot and the speed factor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/aot_abi.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/icache.h"
#include "core/turbo.h"

namespace {

// Checks the instruction cache model by the cycles a fetch adds to the global clock and by the
// tags it leaves behind. The tags, clock, speed factor, replay flag and snapshot are all global,
// so the fixture resets them around each test. PSX_ICACHE is read once and remembered, which is
// why the variable is changed first and icache_forget_switch called after it. Within a test the
// order of fetches matters, since each miss rewrites the line that later fetches see.
class icache_test : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    unsetenv("PSX_ICACHE");
    icache_forget_switch();
    clock_reset();
    sched_reset_devices();
    turbo_reset();
    lockstep_replaying = 0;
    icache_restore_reset();
    icache_reset();
    cpu_state_seed_timing(&ctx, 0);
  }
  void TearDown() override {
    unsetenv("PSX_ICACHE");
    icache_forget_switch();
    lockstep_replaying = 0;
    icache_restore_reset();
    turbo_reset();
    clock_reset();
  }
  // The cost is the clock's advance across the hook, so it also depends on earlier fetches,
  // through the tags and the carried fraction of a cycle.
  u64 fetch(u32 pc) {
    const u64 before = clock_now();
    cpu_fetch_hook(&ctx, pc);
    return clock_now() - before;
  }
  // Bit k set when word k of the line at base holds a valid tag.
  static u32 valid_words(u32 base) {
    // A valid tag equals the full address of its word, segment included. An invalid one has extra
    // low bits set, so a plain comparison tests both the address and the validity.
    u32 m = 0;
    for (u32 k = 0; k < 4; ++k)
      if (icache_tag(base + 4 * k) == base + 4 * k) m |= 1u << k;
    return m;
  }
};

// A miss streams from the requested word to the end of its four-word line and costs 3 cycles plus
// one per word: 7 from word 0, 6 from word 1, 4 from word 3. A hit costs 0 and an uncached fetch
// 4. KUSEG and KSEG0 views share a line but not a tag, so they evict each other, as do addresses
// 0x1000 apart.
TEST_F(icache_test, fetch_sequences) {
  struct row {
    const char* name;
    std::vector<std::pair<u32, u64>> fetches;  // pc, cycles charged
  };
  const row rows[] = {
      {"line then hits",
       {{0x80010000, 7}, {0x80010004, 0}, {0x80010008, 0}, {0x8001000C, 0}, {0x80010000, 0}}},
      {"late start leaves earlier words invalid",
       {{0x8001000C, 4}, {0x80010008, 5}, {0x80010004, 6}, {0x80010000, 7}, {0x8001000C, 0}}},
      {"KUSEG and KSEG0 views differ", {{0x80010000, 7}, {0x00010000, 7}, {0x80010000, 7}}},
      {"same line index, other address", {{0x80010010, 7}, {0x80011010, 7}, {0x80010014, 6}}},
      {"uncached every time", {{0xBFC00000, 4}, {0xBFC00000, 4}, {0xA0010000, 4}, {0xA0010000, 4}}},
  };
  for (const row& r : rows) {
    icache_reset();
    for (const auto& [pc, expected] : r.fetches)
      EXPECT_EQ(fetch(pc), expected) << r.name << " at 0x" << std::hex << pc;
  }
}

TEST_F(icache_test, refill_sets_the_tags_of_the_words_it_streams) {
  fetch(0x80010000);
  EXPECT_EQ(valid_words(0x80010000), 0xFu);
  icache_reset();
  fetch(0x8001000C);
  EXPECT_EQ(valid_words(0x80010000), 0x8u);
  // The skipped words get the new line's address with bit 1 set, which marks them invalid: the
  // address matches, but fetching them still misses.
  for (u32 k = 0; k < 3; ++k) EXPECT_EQ(icache_tag(0x80010000 + 4 * k), 0x80010000 + 4 * k + 2);
}

TEST_F(icache_test, uncached_fetch_leaves_the_tags_alone) {
  fetch(0x80000000);
  u32 before[ICACHE_WORDS];
  std::memcpy(before, icache_tags, sizeof before);
  fetch(0xBFC00000);
  fetch(0xA0000000);
  EXPECT_EQ(std::memcmp(before, icache_tags, sizeof before), 0);
}

// A miss clears both the selected absorb counter and the selection. The second fetch hits the line
// the first one filled, so its counter of 2 and selection of 6 have to survive.
TEST_F(icache_test, a_miss_ends_the_absorb_window_and_a_hit_does_not) {
  ctx.absorb_which = 5;
  ctx.absorb[5] = 3;
  fetch(0x80020000);
  EXPECT_EQ(ctx.absorb[5], 0);
  EXPECT_EQ(ctx.absorb_which, 0);
  ctx.absorb_which = 6;
  ctx.absorb[6] = 2;
  fetch(0x80020004);
  EXPECT_EQ(ctx.absorb[6], 2);
  EXPECT_EQ(ctx.absorb_which, 6);
}

// Charges are divided by the factor and the remainder is kept in 1/65536ths of a cycle. At factor
// 2 a miss costs 3.5: the first charges 3 and carries 0x8000, the second charges 3.5 + 0.5 = 4. At
// factor 64 an uncached fetch is 4/64 of a cycle, which is 4096 in the fraction.
TEST_F(icache_test, costs_scale_with_the_speed_factor) {
  turbo_set_factor(2);
  EXPECT_EQ(fetch(0xBFC00000), 2u);
  EXPECT_EQ(fetch(0xBFC00000), 2u);
  EXPECT_EQ(fetch(0x80030000), 3u);  // 7 / 2, half a cycle carried
  EXPECT_EQ(clock_ratio_fraction, 0x8000u);
  EXPECT_EQ(fetch(0x80031000), 4u);  // the carried half completes a cycle
  turbo_set_factor(64);
  EXPECT_EQ(fetch(0xBFC00000), 0u) << "4/64 stays in the fraction";
  EXPECT_EQ(clock_ratio_fraction, 4u * 1024u);
}

// Bit 11 of the cache control word enables isolated stores, and bits 0-2 choose what they do. With
// bit 2 set, the low four bits of the stored value become the valid bits of words 0-3, so 0x5
// leaves words 0 and 2 valid. Each row starts from a full line: 0xF afterwards means the store was
// ignored, 0x0 that the line was invalidated.
TEST_F(icache_test, isolated_stores) {
  struct row {
    u32 cache_control;
    u32 address;
    u32 value;
    u32 valid_after;  // valid words of the line at 0x80010000
  };
  const row rows[] = {
      {0x804, 0x80010000, 0x5, 0x5},  // tag test: valid bits from the value
      {0x804, 0x80010008, 0xF, 0xF},  // any word of the line selects it
      {0x804, 0x80010001, 0x5, 0x0},  // byte lane 1: value << 8, bits 0-3 clear
      {0x801, 0x80010000, 0x5, 0x0},  // other isolated store: invalidate
      {0x802, 0x80010000, 0xF, 0x0},
      {0x004, 0x80010000, 0x5, 0xF},  // bit 11 clear: nothing
      {0x800, 0x80010000, 0x5, 0xF},  // no bit of 0-2: nothing
  };
  for (const row& r : rows) {
    icache_reset();
    fetch(0x80010000);  // line fully valid
    icache_isolated_write(r.cache_control, r.address, r.value);
    EXPECT_EQ(valid_words(0x80010000), r.valid_after)
        << std::hex << "cc 0x" << r.cache_control << " addr 0x" << r.address;
  }
}

// The tag takes the segment of the store address, so only the KUSEG view hits. The KSEG0 fetch
// comes last because its miss replaces the tags just checked.
TEST_F(icache_test, tag_test_store_writes_the_store_address_segment) {
  icache_isolated_write(0x804, 0x00010000, 0xF);  // KUSEG view
  EXPECT_EQ(valid_words(0x00010000), 0xFu);
  EXPECT_EQ(valid_words(0x80010000), 0x0u);
  EXPECT_EQ(fetch(0x00010004), 0u);
  EXPECT_EQ(fetch(0x80010004), 6u);
}

TEST_F(icache_test, bus_store_while_isolated_updates_the_tags) {
  // Bit 16 of the status register isolates the cache, which makes the bus send the store to the
  // tags.
  u32 sr = 0x10000;  // isolate cache
  bus_set_status_reg_ptr(&sr);
  const u32 saved_cc = bus_cache_control;
  bus_cache_control = 0x804;
  bus_write32(0x80010000, 0x5);
  // The fixture does not reset the cache control word, and sr is a local, so both have to be put
  // back before the test ends.
  bus_cache_control = saved_cc;
  bus_set_status_reg_ptr(nullptr);
  EXPECT_EQ(valid_words(0x80010000), 0x5u);
  // Word 0 is fetched before word 1: the refill that starts at word 1 marks word 0 invalid, and
  // the hit could no longer be seen.
  EXPECT_EQ(fetch(0x80010000), 0u);
  EXPECT_EQ(fetch(0x80010004), 6u);
}

// With the model off, uncached fetches are free as well, not only cached ones, and the tags stay
// at their reset value.
TEST_F(icache_test, switch_off_charges_nothing_and_ignores_isolated_stores) {
  setenv("PSX_ICACHE", "0", 1);
  icache_forget_switch();
  icache_reset();
  EXPECT_EQ(icache_enabled(), 0);
  EXPECT_EQ(fetch(0x80010000), 0u);
  EXPECT_EQ(fetch(0xBFC00000), 0u);
  icache_isolated_write(0x804, 0x80010000, 0xF);
  EXPECT_EQ(valid_words(0x80010000), 0x0u);
  EXPECT_EQ(icache_tag(0x80010000), ICACHE_RESET_TAG);
}

// Only the first character counts: a leading '0' turns the model off, and an unset, empty or other
// value leaves it on.
TEST_F(icache_test, switch_values) {
  struct row {
    const char* value;  // null = unset
    int on;
  };
  for (const row r : {row{nullptr, 1}, row{"", 1}, row{"1", 1}, row{"x", 1}, row{"0", 0},
                      row{"0yes", 0}}) {
    if (r.value) setenv("PSX_ICACHE", r.value, 1);
    else unsetenv("PSX_ICACHE");
    icache_forget_switch();
    EXPECT_EQ(icache_enabled(), r.on) << (r.value ? r.value : "(unset)");
  }
}

// Nothing calls icache_enabled() here, so the fetch itself has to read the variable and turn the
// undecided -1 into 0.
TEST_F(icache_test, undecided_state_takes_the_switch_on_first_fetch) {
  setenv("PSX_ICACHE", "0", 1);
  icache_forget_switch();
  EXPECT_EQ(icache_active, -1);
  EXPECT_EQ(fetch(0x80010000), 0u);
  EXPECT_EQ(icache_active, 0);
}

// A replay must not disturb the live cache, so fetches and isolated stores do nothing while the
// flag is up. Once the snapshot is swapped in, the model works on a private copy and may change
// tags again.
TEST_F(icache_test, replay_charges_nothing_unless_the_snapshot_is_swapped_in) {
  lockstep_replaying = 1;
  EXPECT_EQ(fetch(0x80010000), 0u);
  EXPECT_EQ(icache_tag(0x80010000), ICACHE_RESET_TAG);
  icache_isolated_write(0x804, 0x80010000, 0xF);
  EXPECT_EQ(valid_words(0x80010000), 0x0u);
  ASSERT_EQ(icache_snapshot(), 1);
  ASSERT_EQ(icache_swap_in_snapshot(), 1);
  icache_fetch(&ctx, 0x80010000);  // the replay's clock does not move; the tags do
  lockstep_replaying = 0;
  EXPECT_EQ(valid_words(0x80010000), 0xFu) << "the swapped-in model runs during a replay";
}

// Walks through the states none, saved, swapped and none again. A snapshot is taken only from none
// and swapped in only from saved; restoring puts the live tags back.
TEST_F(icache_test, snapshot_state_machine) {
  EXPECT_EQ(icache_swap_in_snapshot(), 0) << "no snapshot yet";
  EXPECT_EQ(icache_snapshot_state, ICACHE_SNAPSHOT_NONE);

  fetch(0x80010000);  // saved state: line valid
  ASSERT_EQ(icache_snapshot(), 1);
  EXPECT_EQ(icache_snapshot(), 0) << "only from state none";
  fetch(0x00010000);  // live state: same line, KUSEG tags
  ASSERT_EQ(icache_swap_in_snapshot(), 1);
  EXPECT_EQ(icache_snapshot_state, ICACHE_SNAPSHOT_SWAPPED);
  EXPECT_EQ(valid_words(0x80010000), 0xFu);
  EXPECT_EQ(valid_words(0x00010000), 0x0u);
  // This address maps to the line checked above, so without the restore the live KUSEG tags would
  // be lost.
  fetch(0x80050000);  // the shadow run changes the swapped-in tags
  icache_restore();
  EXPECT_EQ(icache_snapshot_state, ICACHE_SNAPSHOT_NONE);
  EXPECT_EQ(valid_words(0x00010000), 0xFu) << "live tags are back";
  EXPECT_EQ(valid_words(0x80050000), 0x0u);

  icache_restore();  // state none: nothing
  EXPECT_EQ(valid_words(0x00010000), 0xFu);

  ASSERT_EQ(icache_snapshot(), 1);
  // The live tags were never swapped out, so dropping the saved copy has to leave them as they
  // are.
  icache_restore_reset();  // from state saved: no copy, state none
  EXPECT_EQ(icache_snapshot_state, ICACHE_SNAPSHOT_NONE);
  EXPECT_EQ(valid_words(0x00010000), 0xFu);
}

}  // namespace
