// Guest CPU speed factor: clamping, the 16.16 ratio and its fraction, memory
// conditions, suspension and forcing, the save record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/clock_tu.h"
#include "core/turbo.h"
#include "modrt/mod_blocking.h"

namespace {

// Guest memory seen by the conditions: address -> value, reads logged.
struct fake_read {
  u32 address;
  u32 size;
};
std::vector<fake_read> g_reads;
u32 g_value_at_1000 = 0;
u32 g_value_at_2000 = 0;
u32 read_fake(u32 address, u32 size) {
  // Some conditions are added as 0x80001000, yet the comparison is with plain 0x1000, so a read
  // that still carried the segment bits would get 0 and the gate tests would fail.
  g_reads.push_back({address, size});
  if (address == 0x1000) return g_value_at_1000;
  if (address == 0x2000) return g_value_at_2000;
  return 0;
}

class turbo_test : public ::testing::Test {
 protected:
  // The speed factor, the clock and the logged reads are process-wide, so a test has to start from
  // a reset. The test that expects no reader also counts on turbo_reset() dropping the callback an
  // earlier test installed.
  void SetUp() override {
    clock_reset();
    sched_reset_devices();
    turbo_reset();
    g_reads.clear();
    g_value_at_1000 = g_value_at_2000 = 0;
  }
  void TearDown() override {
    turbo_reset();
    clock_reset();
  }
  // Returns the cycles the clock really moved for n instruction cycles. The flush comes before the
  // second reading because added cycles may still be pending, and the difference would then be too
  // small.
  static u64 charge(u32 n) {
    const u64 before = clock_now();
    tu_add_cycles(n);
    clock_flush_pending();
    return clock_now() - before;
  }
};

TEST_F(turbo_test, factor_is_clamped_and_gives_the_ratio) {
  struct row {
    u32 set;
    u32 factor;
    u32 ratio;
  };
  // The ratio is 0x10000 divided by the factor, rounded down: 65536 / 3 = 21845.33 gives 21845 and
  // 65536 / 7 gives 9362. A setting of 0 is raised to 1, and 100 is lowered to 64.
  const row rows[] = {{0, 1, 0x10000}, {1, 1, 0x10000}, {2, 2, 0x8000}, {3, 3, 21845},
                      {4, 4, 0x4000},  {7, 7, 9362},    {64, 64, 1024}, {100, 64, 1024}};
  for (const row& r : rows) {
    turbo_set_factor(r.set);
    EXPECT_EQ(turbo_factor_setting(), r.factor) << r.set;
    EXPECT_EQ(turbo_active_factor(), r.factor) << r.set;
    EXPECT_EQ(clock_ratio_q16, r.ratio) << r.set;
  }
}

TEST_F(turbo_test, scaled_charges_carry_the_fraction) {
  struct row {
    u32 factor;
    std::vector<u64> per_charge;  // cycles committed by consecutive 1-cycle charges
  };
  // A charge adds the ratio to a 16-bit fraction and commits the carry. With factor 3 the fourth
  // charge reaches 87380, commits 1 and leaves 21844; three more reach 87379, so the next cycle
  // comes on the seventh.
  const row rows[] = {
      {2, {0, 1, 0, 1}},
      {3, {0, 0, 0, 1, 0, 0, 1}},  // 3 x 21845 = 65535: the first cycle on the 4th
      {1, {1, 1, 1}},
  };
  for (const row& r : rows) {
    turbo_reset();
    turbo_set_factor(r.factor);
    for (size_t i = 0; i < r.per_charge.size(); ++i)
      EXPECT_EQ(charge(1), r.per_charge[i]) << "factor " << r.factor << " charge " << i;
  }
}

TEST_F(turbo_test, unchanged_factor_keeps_the_fraction) {
  turbo_set_factor(2);
  charge(1);
  ASSERT_EQ(clock_ratio_fraction, 0x8000u);
  turbo_set_factor(2);
  EXPECT_EQ(clock_ratio_fraction, 0x8000u);
  turbo_set_factor(4);
  EXPECT_EQ(clock_ratio_fraction, 0u) << "a new factor starts the fraction afresh";
}

TEST_F(turbo_test, device_time_is_not_scaled) {
  turbo_set_factor(4);
  const u64 before = clock_now();
  clock_charge(100);  // a device-time charge (idle skip, horizon jump)
  EXPECT_EQ(clock_now() - before, 100u);
  EXPECT_EQ(charge(100), 25u) << "an instruction charge is";
}

TEST_F(turbo_test, adding_a_condition_gates_the_factor_until_a_vblank_finds_it_holding) {
  turbo_set_read_callback(read_fake);
  turbo_set_factor(4);
  // Leaves 0x4000 in the fraction, so that its clearing when the condition is added can be seen.
  charge(1);
  ASSERT_NE(clock_ratio_fraction, 0u);
  ASSERT_EQ(turbo_add_condition(0x80001000, 4, 0xFFFFFFFF, 7), 1);
  EXPECT_EQ(turbo_active_factor(), 1u) << "switched off at once";
  EXPECT_EQ(clock_ratio_q16, CLOCK_RATIO_ONE);
  EXPECT_EQ(clock_ratio_fraction, 0u);

  g_value_at_1000 = 6;
  turbo_eval_conditions();
  EXPECT_EQ(turbo_active_factor(), 1u);
  g_value_at_1000 = 7;
  turbo_eval_conditions();
  EXPECT_EQ(turbo_active_factor(), 4u);
  EXPECT_EQ(clock_ratio_q16, 0x4000u);
  EXPECT_EQ(clock_ratio_fraction, 0u);
  g_value_at_1000 = 0;
  turbo_eval_conditions();
  EXPECT_EQ(turbo_active_factor(), 1u);
}

TEST_F(turbo_test, refused_conditions_change_nothing) {
  turbo_set_factor(4);
  struct row {
    u32 address;
    u32 size;
  };
  // Refused here are sizes 3 and 0, addresses not aligned to their size, and addresses whose
  // physical part is 0x00800000, given plainly and through the 0xA0000000 segment.
  for (const row r : {row{0x80001000, 3}, row{0x80000002, 4}, row{0x80000001, 2},
                      row{0x00800000, 4}, row{0xA0800000, 1}, row{0x80001000, 0}}) {
    EXPECT_EQ(turbo_add_condition(r.address, r.size, 0xFFFFFFFF, 0), 0)
        << std::hex << r.address << " size " << r.size;
  }
  EXPECT_EQ(turbo_condition_count, 0u);
  EXPECT_EQ(turbo_active_factor(), 4u);

  for (u32 i = 0; i < TURBO_CONDITION_MAX; ++i)
    ASSERT_EQ(turbo_add_condition(0x1000 + 4 * i, 4, 0xFFFFFFFF, 0), 1);
  EXPECT_EQ(turbo_add_condition(0x2000, 4, 0xFFFFFFFF, 0), 0) << "a ninth is refused";
  EXPECT_EQ(turbo_condition_count, TURBO_CONDITION_MAX);
}

TEST_F(turbo_test, condition_is_normalised_to_its_size) {
  // Mask and value are cut to the size, and the value also to the mask: 0x1234 becomes 0x34 for
  // one byte, and 0xFFFFFF under mask 0xF0F0 becomes 0xF0F0. Without that a masked read could
  // never equal the stored value.
  ASSERT_EQ(turbo_add_condition(0x80001001, 1, 0xFFFF, 0x1234), 1);
  ASSERT_EQ(turbo_add_condition(0xA01FFFFE, 2, 0x0FF0F0, 0xFFFFFF), 1);
  const turbo_condition& a = turbo_conditions[0];
  EXPECT_EQ(a.address, 0x1001u);
  EXPECT_EQ(a.size, 1u);
  EXPECT_EQ(a.mask, 0xFFu);
  EXPECT_EQ(a.value, 0x34u);
  const turbo_condition& b = turbo_conditions[1];
  EXPECT_EQ(b.address, 0x1FFFFEu);
  EXPECT_EQ(b.mask, 0xF0F0u);
  EXPECT_EQ(b.value, 0xF0F0u);
}

TEST_F(turbo_test, evaluation_reads_in_order_and_stops_at_the_first_failure) {
  turbo_set_read_callback(read_fake);
  turbo_set_factor(3);
  turbo_add_condition(0x1000, 2, 0xFF00, 0x1200);
  turbo_add_condition(0x2000, 1, 0xFF, 0x5);
  g_value_at_1000 = 0x34;  // fails (masked 0x0000)
  turbo_eval_conditions();
  ASSERT_EQ(g_reads.size(), 1u);
  EXPECT_EQ(g_reads[0].address, 0x1000u);
  EXPECT_EQ(g_reads[0].size, 2u);
  g_reads.clear();
  // 0x12FF & 0xFF00 = 0x1200 and 0x105 & 0xFF = 0x05, so both conditions hold and both are read.
  // The low byte of the first and the upper bits of the second are ignored.
  g_value_at_1000 = 0x12FF;
  g_value_at_2000 = 0x105;
  turbo_eval_conditions();
  ASSERT_EQ(g_reads.size(), 2u);
  EXPECT_EQ(g_reads[1].address, 0x2000u);
  EXPECT_EQ(turbo_active_factor(), 3u);
}

TEST_F(turbo_test, evaluation_needs_conditions_and_a_reader) {
  turbo_set_factor(2);
  turbo_eval_conditions();  // no conditions: nothing
  EXPECT_EQ(turbo_conditions_met, 0);
  EXPECT_EQ(turbo_active_factor(), 2u);
  turbo_add_condition(0x1000, 4, 0, 0);  // would always hold
  turbo_eval_conditions();               // no reader: nothing
  EXPECT_EQ(turbo_active_factor(), 1u);
  turbo_set_read_callback(read_fake);
  turbo_eval_conditions();
  EXPECT_EQ(turbo_active_factor(), 2u);
  turbo_clear_conditions();
  EXPECT_EQ(turbo_condition_count, 0u);
  EXPECT_EQ(turbo_conditions_met, 0);
  EXPECT_EQ(turbo_active_factor(), 2u);
}

TEST_F(turbo_test, suspension_and_forcing) {
  turbo_set_read_callback(read_fake);
  turbo_set_factor(8);
  turbo_set_suspended(1);
  EXPECT_EQ(turbo_active_factor(), 1u);
  turbo_add_condition(0x1000, 4, 0xFFFFFFFF, 0);
  turbo_eval_conditions();  // holds, but suspended
  // The result is recorded during suspension too, which is why forcing brings factor 8 back
  // without another evaluation.
  EXPECT_EQ(turbo_conditions_met, 1);
  EXPECT_EQ(turbo_active_factor(), 1u);
  EXPECT_EQ(turbo_set_forced_checked(1), 0);
  EXPECT_EQ(turbo_active_factor(), 8u) << "forcing lifts the suspension";
  g_value_at_1000 = 1;
  turbo_eval_conditions();
  EXPECT_EQ(turbo_active_factor(), 1u) << "but not the conditions";
  turbo_set_forced(0);
  turbo_set_suspended(0);
  g_value_at_1000 = 0;
  turbo_eval_conditions();
  EXPECT_EQ(turbo_active_factor(), 8u);
}

TEST_F(turbo_test, save_record) {
  turbo_set_factor(2);
  turbo_set_forced(1);
  charge(1);
  turbo_state_record rec{};
  turbo_state_save(&rec);
  u8 bytes[12];
  std::memcpy(bytes, &rec, sizeof bytes);
  // Three little-endian 32-bit words: the fraction 0x8000 left by one cycle at factor 2, the
  // forced flag 1, and the met flag 0.
  const u8 expected[12] = {0x00, 0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);

  struct row {
    u32 factor;
    u32 fraction_after;
  };
  for (const row r : {row{2, 0x2345}, row{1, 0}}) {
    turbo_reset();
    turbo_set_factor(r.factor);
    // Loading cuts the fraction to 16 bits, 0x12345 to 0x2345, and turns the forced value 7 into
    // 1. At factor 1 the clock is unscaled, so the fraction becomes 0.
    const turbo_state_record in{0x12345, 7, 0};
    EXPECT_EQ(turbo_state_load(&in), r.factor == 2 ? 0x8000u : CLOCK_RATIO_ONE);
    EXPECT_EQ(clock_ratio_fraction, r.fraction_after);
    EXPECT_EQ(turbo_forced, 1);
    EXPECT_EQ(turbo_conditions_met, 0);
  }
}

TEST_F(turbo_test, loading_a_record_applies_the_live_gates) {
  turbo_set_read_callback(read_fake);
  turbo_set_factor(4);
  turbo_add_condition(0x1000, 4, 0xFFFFFFFF, 0);
  ASSERT_EQ(turbo_active_factor(), 1u);
  // The record brings the met flag itself, so the factor opens without an evaluation or a guest
  // read. A suspension in force is not part of the record and still closes it.
  const turbo_state_record met{0x100, 0, 1};
  EXPECT_EQ(turbo_state_load(&met), 0x4000u);
  EXPECT_EQ(clock_ratio_fraction, 0x100u);
  turbo_set_suspended(1);
  EXPECT_EQ(turbo_state_load(&met), CLOCK_RATIO_ONE) << "the live suspension holds";
  EXPECT_EQ(clock_ratio_fraction, 0u);
}

}  // namespace
