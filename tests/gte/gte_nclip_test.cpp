// NCLIP's precise culling, exact-sign records and statistics.
#include <gtest/gtest.h>

#include "core/cpu_state.h"
#include "core/bus.h"
#include "gte/geom_correction.h"
#include "gte/gte.h"
#include "gte/gte_nclip.h"
#include "gte/pgxp.h"

namespace {

constexpr u32 kNclip = 0x06u;

u32 sxy(i32 x, i32 y) { return (static_cast<u32>(x) & 0xFFFFu) | static_cast<u32>(y) << 16; }

class gte_nclip_test : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    pgxp_test_reset();
    geom_correction_test_reset();
    nclip_test_reset();
    gte_rtp_test_reset();
    ASSERT_EQ(pgxp_set_tracking(1), 1);
    pgxp_set_tolerance(-1);
    geom_set_correction(1);
  }
  void TearDown() override {
    nclip_test_reset();
    geom_set_correction(0);
    geom_correction_test_reset();
    pgxp_set_tracking(0);
    pgxp_test_reset();
  }
  // The three vertices: integer positions in the registers, precise ones
  // (16.16) in their shadows, depth z.
  void triangle(const i32 (&ix)[3], const i32 (&iy)[3], const i32 (&px)[3], const i32 (&py)[3], u32 z = 500) {
    for (int k = 0; k < 3; ++k) {
      ctx.gte_data[GTE_SXY0 + k] = sxy(ix[k], iy[k]);
      ctx.gte_data[GTE_SZ1 + k] = z;
      pgxp_push_sxy(px[k], py[k], z, sxy(ix[k], iy[k]));
    }
    ctx.gte_ctrl[GTE_H] = 300;
  }
  i32 nclip() {
    gte_command_interp(&ctx, kNclip);
    return static_cast<i32>(ctx.gte_data[GTE_MAC0]);
  }
};

// Integer winding 1; precise winding -0.9 + 0.6 = -0.3 square pixels.
const i32 kIx[3] = {0, 1, 0}, kIy[3] = {0, 0, 1};
const i32 kPx[3] = {58982, 65536, 0}, kPy[3] = {26214, 0, 65536};

TEST_F(gte_nclip_test, precise_culling_turns_mac0_one_into_minus_one) {
  triangle(kIx, kIy, kPx, kPy);
  EXPECT_EQ(nclip(), 1);  // culling off: counted, not changed
  u64 c[PGXP_COUNTER_COUNT];
  geom_correction_counters_copy(c);
  EXPECT_EQ(c[PGXP_C_NCLIP_DISAGREE], 1u);
  EXPECT_EQ(c[PGXP_C_NCLIP_CORRECTED], 0u);
  pgxp_set_culling(1);
  EXPECT_EQ(nclip(), -1);
  geom_correction_counters_copy(c);
  EXPECT_EQ(c[PGXP_C_NCLIP_CORRECTED], 1u);
  // Precise positions outside the tolerance are not used.
  pgxp_set_tolerance(0.5f);
  EXPECT_EQ(nclip(), 1);
}

TEST_F(gte_nclip_test, a_clamped_vertex_gives_a_trusted_exact_sign) {
  nclip_test_force_precise(1);
  // Vertex 2 clamped at 0x3FF with its precise X at 0x420 pixels.
  const i32 ix[3] = {100, 200, 0x3FF}, iy[3] = {100, 110, 150};
  const i32 px[3] = {100 << 16, 200 << 16, 0x420 << 16}, py[3] = {100 << 16, 110 << 16, 150 << 16};
  triangle(ix, iy, px, py);
  const i32 mac0 = nclip();
  int sign = 0;
  ASSERT_EQ(nclip_exact_sign(mac0, &sign), 1);
  EXPECT_EQ(sign, -1);
  EXPECT_EQ(nclip_exact_sign(mac0 + 1, &sign), 0);  // another NCLIP's MAC0
  // Without a clamped vertex the record is untrusted.
  const i32 ix2[3] = {100, 200, 300}, px2[3] = {100 << 16, 200 << 16, 300 << 16};
  triangle(ix2, iy, px2, py);
  const i32 mac0b = nclip();
  EXPECT_EQ(nclip_exact_sign(mac0b, &sign), 0);
  EXPECT_EQ(nclip_exact_sign_prev(mac0, &sign), 1);  // the previous record keeps its trust
  // A depth below H'/2 (150) makes it untrusted.
  triangle(ix, iy, px, py, 100);
  EXPECT_EQ(nclip_exact_sign(nclip(), &sign), 0);
  // A geometry generation bump invalidates the records.
  triangle(ix, iy, px, py);
  const i32 mac0c = nclip();
  geom_correction_invalidate();
  EXPECT_EQ(nclip_exact_sign(mac0c, &sign), 0);
  u64 exact = 0, fallback = 0;
  nclip_stats_counters(&exact, &fallback, nullptr);
  EXPECT_EQ(exact, 4u);
  EXPECT_EQ(fallback, 0u);
}

TEST_F(gte_nclip_test, sign_compare_of_zero_is_zero_unless_the_record_says_otherwise) {
  EXPECT_EQ(nclip_sign_compare(0, 0x1234), 0);
  EXPECT_EQ(nclip_sign_compare(-7, 0x1234), -1);
  nclip_test_force_precise(1);
  const i32 ix[3] = {0, 0, 0}, iy[3] = {0, 1, 2};  // integer MAC0 0
  const i32 px[3] = {0, 0x8000, 0}, py[3] = {0, 1 << 16, 2 << 16};
  triangle(ix, iy, px, py);
  EXPECT_EQ(nclip(), 0);
  EXPECT_EQ(nclip_sign_compare(0, 0x1234), 1);  // the exact sign of the precise winding
  nclip_set_exact(0);
  EXPECT_EQ(nclip_sign_compare(0, 0x1234), 0);
  nclip_stat_entry e[4];
  ASSERT_EQ(nclip_stats_sites(e, 4), 1);
  EXPECT_EQ(e[0].key, 0x1234u);
  EXPECT_EQ(e[0].count, 4u);
  EXPECT_EQ(e[0].disagreements, 1u);
}

TEST_F(gte_nclip_test, stats_reset_clears_the_tables_but_not_the_counters) {
  nclip_test_force_precise(1);
  exec_store_pc = 0x80012340u;
  triangle(kIx, kIy, kPx, kPy);
  nclip();
  exec_store_pc = 0;
  nclip();
  nclip_stat_entry e[4];
  ASSERT_EQ(nclip_stats_functions(e, 4), 2);
  u64 exact = 0, dis = 0;
  nclip_stats_counters(&exact, nullptr, &dis);
  EXPECT_EQ(exact, 2u);
  EXPECT_EQ(dis, 2u);  // MAC0 1 against a negative exact winding
  nclip_stats_reset();
  EXPECT_EQ(nclip_stats_functions(e, 4), 0);
  u64 sites_full = 1, fn_full = 1;
  nclip_table_full_counts(&sites_full, &fn_full);
  EXPECT_EQ(sites_full + fn_full, 0u);
  nclip();
  nclip_stats_counters(&exact, nullptr, &dis);
  EXPECT_EQ(exact, 3u);
  EXPECT_EQ(dis, 3u);
  ASSERT_EQ(nclip_stats_functions(e, 4), 1);
  EXPECT_EQ(e[0].key, 1u);  // pc 0 counts as 1
}

}  // namespace
