// The GTE: transfer rules, FLAG, the commands' edge cases, the perspective
// transform with its ratios and the divide, projection capture and the
// timing of timed commands.
#include <gtest/gtest.h>

#include <cstring>

#include "core/clock.h"
#include "core/clock_tu.h"
#include "core/cpu_state.h"
#include "core/nested_clock.h"
#include "core/turbo.h"
#include "diag/recorders.h"
#include "gte/gte.h"
#include "widescreen/ws_gpu_services.h"
#include "state/state_services.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr u32 kSf = 1u << 19;
constexpr u32 kLm = 1u << 10;

u32 mvmva_word(u32 matrix, u32 vector, u32 translation, u32 extra) {
  return GTE_CMD_MVMVA | matrix << 17 | vector << 15 | translation << 13 | extra;
}

class gte_test : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override { gte_rtp_test_reset(); }
  void TearDown() override {
    gte_rtp_test_reset();
    geom_projection_capture_enable(0);
  }
  u32 d(u32 r) { return gte_read_data(&ctx, r); }
  u32 c(u32 r) { return gte_read_control(&ctx, r); }
  void wd(u32 r, u32 v) { gte_write_data(&ctx, r, v); }
  void wc(u32 r, u32 v) { gte_write_control(&ctx, r, v); }
  u32 flag() { return c(GTE_FLAG); }
  // Rotation = identity (1.0 = 0x1000), no translation, offsets 0.
  void identity_rotation() {
    wc(GTE_R11R12, 0x1000);
    wc(GTE_R13R21, 0);
    wc(GTE_R22R23, 0x1000);
    wc(GTE_R31R32, 0);
    wc(GTE_R33, 0x1000);
  }
  void vertex(int i, i16 x, i16 y, i16 z) {
    wd(2 * i, (static_cast<u32>(x) & 0xFFFFu) | static_cast<u32>(y) << 16);
    wd(2 * i + 1, static_cast<u32>(static_cast<u16>(z)));
  }
  i16 sx2() { return static_cast<i16>(d(GTE_SXY2)); }
};

// ---- registers ----

TEST_F(gte_test, irgb_write_unpacks_and_read_packs) {
  wd(GTE_IRGB, 0x7FFF);
  EXPECT_EQ(d(GTE_IR1), 0xF80u);
  EXPECT_EQ(d(GTE_IR2), 0xF80u);
  EXPECT_EQ(d(GTE_IR3), 0xF80u);
  EXPECT_EQ(d(GTE_IRGB), 0x7FFFu);
  EXPECT_EQ(d(GTE_ORGB), 0x7FFFu);
  wd(GTE_IR1, 0xFFFFFFFFu);
  EXPECT_EQ(d(GTE_IR1), 0xFFFFFFFFu);
  EXPECT_EQ(d(GTE_IRGB) & 0x1Fu, 0u);
  wd(GTE_IR1, 0x7FFF);
  EXPECT_EQ(d(GTE_IRGB) & 0x1Fu, 31u);
  wd(GTE_IR1, 0x100);  // 0x100 >> 7 = 2
  EXPECT_EQ(d(GTE_IRGB) & 0x1Fu, 2u);
  // ORGB takes no value: it only recomputes from IR1-IR3.
  const u32 before = d(GTE_IRGB);
  wd(GTE_ORGB, 0);
  EXPECT_EQ(d(GTE_ORGB), before);
  EXPECT_EQ(ctx.gte_data[GTE_ORGB], before);
  EXPECT_EQ(d(GTE_IR1), 0x100u);
}

TEST_F(gte_test, sxyp_writes_push_the_fifo) {
  wd(GTE_SXYP, 0x00010001);
  wd(GTE_SXYP, 0x00020002);
  wd(GTE_SXYP, 0x00030003);
  EXPECT_EQ(d(GTE_SXY0), 0x00010001u);
  EXPECT_EQ(d(GTE_SXY1), 0x00020002u);
  EXPECT_EQ(d(GTE_SXY2), 0x00030003u);
  EXPECT_EQ(d(GTE_SXYP), 0x00030003u);
  wd(GTE_SXY2, 0x00040004);  // SXY2 is no push
  EXPECT_EQ(d(GTE_SXY1), 0x00020002u);
  EXPECT_EQ(d(GTE_SXYP), 0x00040004u);
}

TEST_F(gte_test, leading_count_of_lzcs) {
  const struct {
    u32 lzcs, lzcr;
  } rows[] = {{0, 32}, {0xFFFFFFFFu, 32}, {1, 31}, {0x80000000u, 1}, {0x7FFFFFFFu, 1},
              {0x00010000u, 15}, {0xFFFF0000u, 16}, {0xC0000000u, 2}};
  for (const auto& r : rows) {
    wd(GTE_LZCS, r.lzcs);
    EXPECT_EQ(d(GTE_LZCR), r.lzcr) << std::hex << r.lzcs;
    wd(GTE_LZCR, 5);  // dropped
    EXPECT_EQ(d(GTE_LZCR), r.lzcr);
  }
}

TEST_F(gte_test, flag_writes_keep_bits_12_to_30_and_set_the_summary) {
  const struct {
    u32 written, stored;
  } rows[] = {{0xFFF, 0},
              {0x1FFF, 0x1000},
              {0x00400000, 0x00400000},
              {0x00002000, 0x80002000},
              {0x80000000, 0},
              {0xFFFFFFFF, 0xFFFFF000},
              {0x00080000, 0x00080000},   // bit 19 is not in the summary
              {0x00020000, 0x80020000}};  // bit 17 is
  for (const auto& r : rows) {
    wc(GTE_FLAG, r.written);
    EXPECT_EQ(flag(), r.stored) << std::hex << r.written;
  }
}

TEST_F(gte_test, narrow_registers_are_extended) {
  wc(GTE_H, 0x8000);
  EXPECT_EQ(c(GTE_H), 0xFFFF8000u);
  wc(GTE_ZSF3, 0x12348000);
  EXPECT_EQ(c(GTE_ZSF3), 0xFFFF8000u);
  wc(GTE_DQB, 0x12348000);
  EXPECT_EQ(c(GTE_DQB), 0x12348000u);
  wd(GTE_VZ0, 0x1234FFFF);
  EXPECT_EQ(d(GTE_VZ0), 0xFFFFFFFFu);
  wd(GTE_SZ1, 0x1234FFFF);
  EXPECT_EQ(d(GTE_SZ1), 0xFFFFu);
  wd(GTE_OTZ, 0xFFFF8000u);
  EXPECT_EQ(d(GTE_OTZ), 0x8000u);
  // An outside write that left the raw form is repaired on sync.
  ctx.gte_data[GTE_IR2] = 0x0000FFFFu;
  ctx.gte_ctrl[GTE_L33] = 0x00008000u;
  gte_sync_registers(&ctx);
  EXPECT_EQ(ctx.gte_data[GTE_IR2], 0xFFFFFFFFu);
  EXPECT_EQ(ctx.gte_ctrl[GTE_L33], 0xFFFF8000u);
}

TEST_F(gte_test, out_of_range_register_numbers) {
  wd(GTE_MAC1, 5);
  wc(GTE_TRX, 6);
  EXPECT_EQ(d(40), 0u);
  EXPECT_EQ(c(40), 0u);
  EXPECT_EQ(d(0x119), 5u);  // only the low 8 bits count: 0x19 = MAC1
  const cpu_state before = ctx;
  wd(40, 1);
  wc(255, 1);
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
}

// ---- commands ----

TEST_F(gte_test, sqr_saturates_with_flags) {
  wd(GTE_IR1, 0x7FFF);
  gte_command_interp(&ctx, GTE_CMD_SQR | kSf);
  EXPECT_EQ(d(GTE_MAC1), 0x3FFF0u);
  EXPECT_EQ(d(GTE_IR1), 0x7FFFu);
  EXPECT_EQ(flag(), (1u << 24) | (1u << 31));
  wd(GTE_IR1, 0x1000);
  gte_command_interp(&ctx, GTE_CMD_SQR | kSf);
  EXPECT_EQ(d(GTE_MAC1), 0x1000u);
  EXPECT_EQ(d(GTE_IR1), 0x1000u);
  EXPECT_EQ(flag(), 0u);
}

TEST_F(gte_test, average_z) {
  wc(GTE_ZSF3, static_cast<u32>(-0x100));
  wd(GTE_SZ1, 100);
  wd(GTE_SZ2, 200);
  wd(GTE_SZ3, 300);
  gte_command_interp(&ctx, GTE_CMD_AVSZ3);
  EXPECT_EQ(d(GTE_OTZ), 0u);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC0)), -0x100 * 600);
  EXPECT_EQ(flag(), (1u << 18) | (1u << 31));
  wc(GTE_ZSF4, 0x400);  // a quarter of the sum
  wd(GTE_SZ0, 400);
  gte_command_interp(&ctx, GTE_CMD_AVSZ4);
  EXPECT_EQ(d(GTE_OTZ), 250u);
  EXPECT_EQ(flag(), 0u);
  wc(GTE_ZSF4, 0x7FFF);  // 0x7FFF * 4 * 0xFFFF overflows MAC0 and OTZ
  for (u32 r = GTE_SZ0; r <= GTE_SZ3; ++r) wd(r, 0xFFFF);
  gte_command_interp(&ctx, GTE_CMD_AVSZ4);
  EXPECT_EQ(d(GTE_OTZ), 0xFFFFu);
  EXPECT_EQ(flag(), (1u << 31) | (1u << 18) | (1u << 16));
}

TEST_F(gte_test, nclip_winding) {
  wd(GTE_SXY0, 0x00000000);
  wd(GTE_SXY1, 0x00000010);  // (16, 0)
  wd(GTE_SXY2, 0x00100000);  // (0, 16)
  gte_command_interp(&ctx, GTE_CMD_NCLIP);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC0)), 256);
  wd(GTE_SXY1, 0x00100000);
  wd(GTE_SXY2, 0x00000010);
  gte_command_interp(&ctx, GTE_CMD_NCLIP);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC0)), -256);
  EXPECT_EQ(flag(), 0u);
}

TEST_F(gte_test, mvmva_far_colour_keeps_only_the_flags_of_the_first_column) {
  identity_rotation();
  wc(GTE_RFC, 0x7FFFFFFF);  // FC * 0x1000 overflows 44 bits in row 1
  vertex(0, 0x10, 0x20, 0x30);
  gte_command_interp(&ctx, mvmva_word(0, 0, 2, kSf));
  // Row 1: MAC = R12*VY + R13*VZ = 0.
  EXPECT_EQ(d(GTE_MAC1), 0u);
  EXPECT_EQ(d(GTE_IR1), 0u);
  // Rows 2, 3: the first column dropped, only the diagonal term remains.
  EXPECT_EQ(d(GTE_MAC2), 0x20u);
  EXPECT_EQ(d(GTE_MAC3), 0x30u);
  EXPECT_EQ(flag(), (1u << 31) | (1u << 30) | (1u << 24));
  // The same with TR: all columns count and nothing overflows.
  wc(GTE_RFC, 0);
  wc(GTE_TRX, 1);
  gte_command_interp(&ctx, mvmva_word(0, 0, 0, kSf));
  EXPECT_EQ(d(GTE_MAC1), 0x11u);
  EXPECT_EQ(flag(), 0u);
}

TEST_F(gte_test, mvmva_irregular_matrix_on_ir) {
  wd(GTE_RGBC, 0x00000003);      // R = 3
  wc(GTE_R13R21, 0x00000005);    // R13 = 5
  wc(GTE_R22R23, 0x00000007);    // R22 = 7
  wd(GTE_IR0, 2);
  wd(GTE_IR1, 10);
  wd(GTE_IR2, 20);
  wd(GTE_IR3, 30);
  gte_command_interp(&ctx, mvmva_word(3, 3, 3, 0));
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC1)), -48 * 10 + 48 * 20 + 2 * 30);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC2)), 5 * 60);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC3)), 7 * 60);
}

TEST_F(gte_test, dpcs_first_step_ignores_lm) {
  wd(GTE_RGBC, 0x000000FF);  // R = 255: far colour 0 - (255 << 16), shifted: -4080
  wd(GTE_IR0, 0x1000);       // all the way to the far colour
  gte_command_interp(&ctx, GTE_CMD_DPCS | kSf | kLm);
  // The first step is not clamped to 0 (no flag), the result is: MAC1 =
  // (0xFF0000 + -4080 * 0x1000) >> 12 = 0, IR1 = 0.
  EXPECT_EQ(d(GTE_MAC1), 0u);
  EXPECT_EQ(flag() & (1u << 24), 0u);
  // A far colour far below: the first step saturates at -0x8000 with lm set.
  wc(GTE_RFC, static_cast<u32>(-0x10000));
  gte_command_interp(&ctx, GTE_CMD_DPCS | kSf | kLm);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC1)), (0xFF0000 - 0x8000 * 0x1000) >> 12);
  EXPECT_EQ(d(GTE_IR1), 0u);  // the final IR with lm
  EXPECT_NE(flag() & (1u << 24), 0u);
}

// Without sf the first depth-cue step's difference can pass 32 bits: like
// any MAC/IR step (with lm 0) it clamps the low 32 bits, so a far colour of
// 2^20 (a difference of exactly 2^32) gives 0 with no flag, not 0x7FFF.
// With RGBC 0 and IR0 1 the second step leaves that first IR in MAC1.
TEST_F(gte_test, depth_cue_first_step_clamps_the_low_32_bits) {
  struct row {
    u32 fc;
    bool sf;
    i32 mac1;
    bool ir_flag;
  };
  const row rows[] = {
      {0x00100000u, false, 0, false},         // 2^32: low word 0
      {0x00100001u, false, 0x1000, false},    // 2^32 + 0x1000
      {0x000FFFFFu, false, -0x1000, false},   // 2^32 - 0x1000: negative low word
      {0x00080000u, false, -0x8000, true},    // 2^31: the low word is INT_MIN
      {0x0007FFFFu, false, 0x7FFF, true},     // 2^31 - 0x1000: still positive
      {0x00000007u, false, 0x7000, false},    // small: no difference
      {0x7FFFFFFFu, false, -0x1000, false},   // near the 44-bit limit
      {0x80000000u, false, 0, false},         // exactly -2^43: no overflow
      {0x00100000u, true, 7, true},           // with sf the shifted value clamps
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.fc);
    wd(GTE_RGBC, 0);
    wd(GTE_IR0, 1);
    wc(GTE_RFC, r.fc);
    wc(GTE_GFC, r.fc);
    wc(GTE_BFC, r.fc);
    for (u32 cmd : {GTE_CMD_DPCS, GTE_CMD_INTPL}) {
      if (cmd == GTE_CMD_INTPL) {  // INTPL's input is IR << 12: IR 0 gives the same
        wd(GTE_IR1, 0);
        wd(GTE_IR2, 0);
        wd(GTE_IR3, 0);
      }
      gte_command_interp(&ctx, cmd | (r.sf ? kSf : 0u));
      EXPECT_EQ(static_cast<i32>(d(GTE_MAC1)), r.mac1);
      EXPECT_EQ(static_cast<i32>(d(GTE_MAC3)), r.mac1);
      EXPECT_EQ((flag() & (1u << 24)) != 0, r.ir_flag);
      EXPECT_EQ((flag() & (1u << 22)) != 0, r.ir_flag);
    }
  }
}

// NCS whose colour-matrix sums pass 2^31 (IR 0x7FFF times 0x7FFF, three
// times): MAC holds the 44-bit sum >> 12, IR its clamp.
TEST_F(gte_test, ncs_colour_sums_beyond_32_bits_stay_exact) {
  wc(GTE_L11L12, 0x1000);
  wc(GTE_L13L21, 0);
  wc(GTE_L22L23, 0x1000);
  wc(GTE_L31L32, 0);
  wc(GTE_L33, 0x1000);
  for (u32 r = GTE_LR1LR2; r <= GTE_LB1LB2; ++r) wc(r, 0x7FFF7FFF);
  wc(GTE_LB3, 0x7FFF);
  for (const i16 v : {i16{0x7FFF}, i16{-0x8000}}) {
    vertex(0, v, v, v);
    gte_command_interp(&ctx, GTE_CMD_NCS | kSf);
    const i64 m = v;  // the light stage's IR (the identity, sf)
    const i64 sum = (3 * 0x7FFFll * m) >> 12;
    EXPECT_EQ(static_cast<i32>(d(GTE_MAC1)), static_cast<i32>(sum)) << v;
    EXPECT_EQ(static_cast<i32>(d(GTE_MAC3)), static_cast<i32>(sum)) << v;
    EXPECT_EQ(d(GTE_IR1), v > 0 ? 0x7FFFu : 0xFFFF8000u) << v;
  }
}

TEST_F(gte_test, colour_fifo_saturates_without_the_summary) {
  wd(GTE_RGBC, 0xAB000000);
  wd(GTE_IR0, 0x1000);
  wd(GTE_IR1, 0x1000);  // GPF sf: MAC1 = 0x1000 -> R = 0x100 -> 255
  wd(GTE_IR2, static_cast<u32>(-16));
  wd(GTE_IR3, 0x800);
  gte_command_interp(&ctx, GTE_CMD_GPF | kSf);
  EXPECT_EQ(d(GTE_RGB2), 0xAB8000FFu);
  EXPECT_EQ(flag(), (1u << 21) | (1u << 20));
}

TEST_F(gte_test, ncdt_and_dpct_fill_the_fifo_in_order) {
  // Light matrix and colour matrix zero, background colours per vertex via
  // the light stage: use DPCT on a known FIFO instead, with IR0 = 0 (no cue).
  wd(GTE_RGB0, 0x01102030);
  wd(GTE_RGB1, 0x02405060);
  wd(GTE_RGB2, 0x03708090);
  wd(GTE_RGBC, 0x77000000);
  gte_command_interp(&ctx, GTE_CMD_DPCT | kSf);
  EXPECT_EQ(d(GTE_RGB0), 0x77102030u);
  EXPECT_EQ(d(GTE_RGB1), 0x77405060u);
  EXPECT_EQ(d(GTE_RGB2), 0x77708090u);
  // NCDT: light matrix row 1 picks VX, the colour matrix passes IR1 to red.
  wc(GTE_L11L12, 0x1000);
  wc(GTE_LR1LR2, 0x1000);
  wd(GTE_RGBC, 0x00000010);  // R = 16: (16 * IR1) << 4 = IR1 << 8
  wd(GTE_IR0, 0);
  vertex(0, 0x100, 0, 0);
  vertex(1, 0x200, 0, 0);
  vertex(2, 0x300, 0, 0);
  gte_command_interp(&ctx, GTE_CMD_NCDT | kSf);
  // MAC1 = (IR1 << 8) >> 12 = IR1 / 16; R = MAC1 >> 4 = IR1 / 256.
  EXPECT_EQ(d(GTE_RGB0) & 0xFFu, 1u);
  EXPECT_EQ(d(GTE_RGB1) & 0xFFu, 2u);
  EXPECT_EQ(d(GTE_RGB2) & 0xFFu, 3u);
}

TEST_F(gte_test, gpl_without_sf_adds_to_the_previous_mac) {
  wd(GTE_MAC1, 1000);
  wd(GTE_MAC2, static_cast<u32>(-5));
  wd(GTE_MAC3, 0);
  wd(GTE_IR0, 3);
  wd(GTE_IR1, 7);
  wd(GTE_IR2, 2);
  gte_command_interp(&ctx, GTE_CMD_GPL);
  EXPECT_EQ(d(GTE_MAC1), 1021u);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC2)), 1);
  wd(GTE_MAC1, 0x1000);
  gte_command_interp(&ctx, GTE_CMD_GPL | kSf);  // (0x1000 << 12 + 21) >> 12
  EXPECT_EQ(d(GTE_MAC1), 0x1000u);
}

TEST_F(gte_test, op_is_the_cross_product_with_the_diagonal) {
  identity_rotation();
  wd(GTE_IR1, 0x1000);
  wd(GTE_IR2, 0);
  wd(GTE_IR3, 0);
  gte_command_interp(&ctx, GTE_CMD_OP | kSf);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC1)), 0);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC2)), 0x1000);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC3)), -0x1000);
}

TEST_F(gte_test, every_listed_number_is_a_command_and_no_other) {
  const u32 listed[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                        0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
  int known = 0;
  for (u32 n = 0; n < 64; ++n) known += gte_command_known(n);
  EXPECT_EQ(known, 22);
  for (u32 n : listed) EXPECT_EQ(gte_command_known(n | 0x1FFFFC0u), 1) << n;
  EXPECT_EQ(gte_command_known(0x00), 0);
  EXPECT_EQ(gte_command_known(0x1A), 0);
}

TEST(gte_death, unknown_command_ends_the_run_with_its_reason) {
  // The fatal routine writes its report into the working folder.
  tw_test::scratch_dir scratch("gte_fatal", true);
  cpu_state ctx{};
  ctx.pc = 0x80012340u;
  EXPECT_EXIT(gte_command_interp(&ctx, 0x1A), ::testing::ExitedWithCode(1),
              "GTE unknown command 0x1A at pc 0x80012340");
}

// ---- perspective transform ----

TEST_F(gte_test, reciprocal_table) {
  const u8* unr = gte_unr_table();
  EXPECT_EQ(unr[0], 0xFF);
  EXPECT_EQ(unr[255], 0);
  EXPECT_EQ(unr[256], 0);
  for (int i = 1; i < 257; ++i) EXPECT_LE(unr[i], unr[i - 1]) << i;
}

TEST_F(gte_test, divide_overflow_cases) {
  const struct {
    u32 h, sz3, q;
    bool overflow;
  } rows[] = {{1, 0, 0x1FFFF, true},       {0x8000, 0x4000, 0x1FFFF, true},
              {0x8000, 0x4001, 0x1FFF8, false}, {0x100, 0x100, 0x10000, false},
              {0, 1, 0, false},             {0xFFFF, 0xFFFF, 0xFFFF, false}};  // the table rounds down
  for (const auto& r : rows) {
    u32 f = 0;
    EXPECT_EQ(gte_divide(r.h, r.sz3, &f), r.q) << r.h << "/" << r.sz3;
    EXPECT_EQ(f != 0, r.overflow);
  }
}

// RTPS on its quick path divides by a per-depth table: at every depth it
// takes, MAC0 (q * DQA with DQA = 1) equals the divide's quotient.
TEST_F(gte_test, quick_divide_matches_the_divide_at_every_depth) {
  identity_rotation();
  wc(GTE_DQA, 1);
  for (u32 sz3 = 1; sz3 < 0x8000; ++sz3) {
    const u32 hs[] = {0, 1, sz3 - 1, sz3, 2 * sz3 - 2, 2 * sz3 - 1, (sz3 * 7 + 3) % (2 * sz3)};
    for (u32 h : hs) {
      if (h >= 2 * sz3 || h >= 0xFFFF) continue;
      wc(GTE_H, h);
      vertex(0, 0, 0, static_cast<i16>(sz3));
      gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
      u32 f = 0;
      const u32 q = gte_divide(h, sz3, &f);
      ASSERT_EQ(d(GTE_SZ3), sz3);
      ASSERT_EQ(d(GTE_MAC0), q) << h << "/" << sz3;
      ASSERT_EQ(flag() & (1u << 17), 0u) << h << "/" << sz3;
    }
  }
}

// RTPT at the edge of the divide: a depth of H / 2 overflows it (FLAG bit
// 17, the screen position from 0x1FFFF), one more does not, at every vertex
// position and with or without lm; the other vertices stay quick.
TEST_F(gte_test, rtpt_divides_at_its_edge_at_every_vertex) {
  identity_rotation();
  wc(GTE_DQA, 1);
  for (u32 h : {0x200u, 0x201u, 0x7FFEu}) {
    for (u32 extra : {0u, 1u}) {
      const u32 sz = h / 2 + extra;
      const bool overflow = h >= 2 * sz;
      for (int at = 0; at < 3; ++at) {
        for (u32 lm : {0u, kLm}) {
          SCOPED_TRACE(testing::Message() << "h " << h << " depth " << sz << " at " << at << " lm " << lm);
          wc(GTE_H, h);
          for (int i = 0; i < 3; ++i) vertex(i, 3, -2, static_cast<i16>(i == at ? sz : 0x7000));
          gte_command_interp(&ctx, GTE_CMD_RTPT | kSf | lm);
          EXPECT_EQ(flag() & (1u << 17), overflow ? 1u << 17 : 0u);
          u32 f = 0;
          const i64 q = gte_divide(h, sz, &f);
          const i16 x = static_cast<i16>(d(GTE_SXY0 + at));
          const i16 y = static_cast<i16>(d(GTE_SXY0 + at) >> 16);
          EXPECT_EQ(x, static_cast<i16>((3 * q) >> 16));
          const i64 ir2 = lm != 0 ? 0 : -2;  // lm clamps IR2 at 0, and Y follows IR2
          EXPECT_EQ(y, static_cast<i16>((ir2 * q) >> 16));
          EXPECT_EQ(d(GTE_SZ1 + at), sz);
          u32 f2 = 0;
          EXPECT_EQ(d(GTE_MAC0), gte_divide(h, at == 2 ? sz : 0x7000, &f2));
        }
      }
    }
  }
}

TEST_F(gte_test, rtps_with_sz3_zero_overflows_the_divide) {
  wc(GTE_H, 1);
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  EXPECT_EQ(flag() & ((1u << 17) | (1u << 31)), (1u << 17) | (1u << 31));
  EXPECT_EQ(d(GTE_SZ3), 0u);
}

TEST_F(gte_test, rtps_reads_h_unsigned) {
  identity_rotation();
  wc(GTE_H, 0x8000);
  EXPECT_EQ(c(GTE_H), 0xFFFF8000u);
  vertex(0, 0, 0, 0x4001);
  wc(GTE_DQA, 1);
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  EXPECT_EQ(flag() & (1u << 17), 0u);
  EXPECT_EQ(d(GTE_MAC0), 0x1FFF8u);  // q * DQA: H taken as 32768
}

TEST_F(gte_test, ir3_clamps_but_its_flag_follows_the_depth) {
  identity_rotation();
  wc(GTE_TRZ, 0x1000);  // S3 = 0x1000000
  gte_command_interp(&ctx, GTE_CMD_RTPS);
  EXPECT_EQ(d(GTE_IR3), 0x7FFFu);
  EXPECT_EQ(flag() & (1u << 22), 0u);
  wc(GTE_TRZ, 0x8000);  // S3 = 0x8000000
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  EXPECT_EQ(d(GTE_IR3), 0x7FFFu);
  EXPECT_NE(flag() & (1u << 22), 0u);
}

TEST_F(gte_test, squash_moves_x_towards_the_centre) {
  identity_rotation();
  wc(GTE_H, 0x100);
  vertex(0, 400, 10, 0x100);  // q = 1.0: SX = IR1
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  EXPECT_EQ(sx2(), 400);
  gte_set_squash_aspect(16, 9);
  EXPECT_EQ(gte_squash_ratio().num, 3);
  EXPECT_EQ(gte_squash_ratio().den, 4);
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  EXPECT_EQ(sx2(), 300);
  EXPECT_EQ(static_cast<i16>(d(GTE_SXY2) >> 16), 10);
  gte_set_squash_aspect(4, 3);
  EXPECT_EQ(gte_squash_ratio().num, gte_squash_ratio().den);
  gte_set_squash_aspect(0, 9);
  EXPECT_EQ(gte_squash_ratio().num, 1);
}

TEST_F(gte_test, dome_ratio_and_far_vertices) {
  geom_set_dome(1, 16, 9);
  EXPECT_EQ(geom_dome_ratio().num, 48);
  EXPECT_EQ(geom_dome_ratio().den, 36);
  geom_set_dome(1, 4, 3);
  EXPECT_EQ(geom_dome_ratio().num, 1);
  EXPECT_EQ(geom_dome_ratio().den, 1);
  u32 mn = 1, mx = 1, tested = 1, far = 1;
  geom_far_threshold_stats(&mn, &mx, &tested, &far);
  EXPECT_EQ(mn, 0u);
  EXPECT_EQ(tested, 0u);
  // A far vertex (SZ3 >= 900) is widened by 48:36, a near one is not.
  geom_set_dome(1, 16, 9);
  identity_rotation();
  wc(GTE_H, 1000);
  vertex(0, 300, 0, 1000);  // q = 1.0
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  EXPECT_EQ(sx2(), 400);
  wc(GTE_H, 800);
  vertex(0, 300, 0, 800);
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  EXPECT_EQ(sx2(), 300);
  geom_far_threshold_stats(&mn, &mx, &tested, &far);
  EXPECT_EQ(mn, 800u);
  EXPECT_EQ(mx, 1000u);
  EXPECT_EQ(tested, 2u);
  EXPECT_EQ(far, 1u);
}

TEST_F(gte_test, dome_probe_counts_deep_vertices_and_call_sites_warn) {
  identity_rotation();
  wc(GTE_H, 0x100);
  geom_set_dome_probe(1, 3000);
  vertex(0, 0, 0, 2999);
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  vertex(0, 0, 0, 3500);
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  vertex(0, 0, 0, 3200);
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  u32 addr[4], count[4], maxima[4];
  ASSERT_EQ(geom_dome_probe_results(addr, count, maxima, 4), 1);
  EXPECT_EQ(addr[0], 0u);  // no call-site source: one entry
  EXPECT_EQ(count[0], 2u);
  EXPECT_EQ(maxima[0], 3500u);
  const u32 sites[2] = {0x80012340u, 0x80056780u};
  ::testing::internal::CaptureStderr();
  geom_set_dome_functions(sites, 2);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("dome call site(s) set"), std::string::npos);
}

TEST_F(gte_test, field_of_view_scales_h) {
  gte_set_fov_ratio(1, 2);
  EXPECT_EQ(gte_fov_h(1), 1u);
  EXPECT_EQ(gte_fov_h(0), 0u);
  EXPECT_EQ(gte_fov_h(300), 150u);
  gte_set_fov_ratio(4, 1);
  EXPECT_EQ(gte_fov_h(0x8000), 0xFFFFu);
  gte_set_fov_ratio(-1, 2);
  EXPECT_EQ(gte_fov_h(300), 300u);
}

TEST_F(gte_test, field_of_view_is_ignored_in_netplay_with_one_notice) {
  gte_set_fov_ratio(1, 2);
  net_session_live = 1;
  ::testing::internal::CaptureStderr();
  const u32 a = gte_fov_h(300), b = gte_fov_h(300);
  const std::string err = ::testing::internal::GetCapturedStderr();
  net_session_live = 0;
  EXPECT_EQ(a, 300u);
  EXPECT_EQ(b, 300u);
  const std::string line = "tarnwick: fov_scale ignored while netplay is active\n";
  EXPECT_EQ(err, line);  // once per run, not per call
  EXPECT_EQ(gte_fov_h(300), 150u);
}

TEST_F(gte_test, state_load_restores_the_stored_form) {
  ctx.gte_data[GTE_SXY2] = 0x00050006u;
  ctx.gte_data[GTE_SXYP] = 0;
  ctx.gte_data[GTE_IR1] = 0x00001000u;
  ctx.gte_data[GTE_IRGB] = 0;
  ctx.gte_data[GTE_LZCS] = 0x00FF0000u;
  ctx.gte_ctrl[GTE_ZSF4] = 0x0000FFFFu;
  gte_after_state_load(&ctx);
  EXPECT_EQ(ctx.gte_data[GTE_SXYP], 0x00050006u);
  EXPECT_EQ(ctx.gte_data[GTE_IRGB], 31u);
  EXPECT_EQ(ctx.gte_data[GTE_ORGB], 31u);
  EXPECT_EQ(ctx.gte_data[GTE_LZCR], 8u);
  EXPECT_EQ(ctx.gte_ctrl[GTE_ZSF4], 0xFFFFFFFFu);
}

TEST_F(gte_test, view_override_projects_with_its_own_scale) {
  identity_rotation();
  wc(GTE_H, 0x100);
  vertex(0, 100, 50, 0x100);
  geom_view_state v{};
  v.proj_override = 1;
  v.x_scale = 0x100 << 16;  // PX = IR1 * 2^24 / 256 = IR1 << 16
  v.y_scale = 0x200 << 16;
  v.x_offset = 5 << 16;
  geom_restore_view_state(&v);
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  EXPECT_EQ(sx2(), 105);
  EXPECT_EQ(static_cast<i16>(d(GTE_SXY2) >> 16), 100);
  // The view rotation: a quarter turn maps X to Y.
  v = {};
  v.enable = 1;
  v.m[1] = -4096;
  v.m[3] = 4096;
  v.m[8] = 4096;
  geom_restore_view_state(&v);
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC1)), -50);
  EXPECT_EQ(static_cast<i32>(d(GTE_MAC2)), 100);
  geom_view_key k{1, 2, 3};
  geom_restore_view_key(&k);
  geom_view_state back{};
  geom_save_view_state(&back);
  EXPECT_EQ(back.tz, 3);
  EXPECT_EQ(back.enable, 1);
}

TEST_F(gte_test, projection_hook_may_rewrite_and_restore_the_rotation) {
  static u32 seen_word = 0;
  gte_projection_hook = [](cpu_state* c, u32 word, int) {
    seen_word = word;
    c->gte_ctrl[GTE_TRX] = 7;  // a translation just for this command
    return 1;
  };
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  gte_projection_hook = nullptr;
  EXPECT_EQ(seen_word, GTE_CMD_RTPS | kSf);
  EXPECT_EQ(d(GTE_MAC1), 7u);
  EXPECT_EQ(c(GTE_TRX), 0u);
}

// ---- projection capture ----

TEST_F(gte_test, capture_tables_exist_only_once_enabled) {
  EXPECT_FALSE(geom_projection_capture_on());
  geom_projection_record out[2];
  EXPECT_EQ(geom_lookup_projected_vertex(0, out), 0);
  ASSERT_TRUE(geom_projection_capture_enable(1));
  EXPECT_TRUE(geom_projection_capture_on());
  geom_projection_capture_enable(0);
  EXPECT_FALSE(geom_projection_capture_on());
}

TEST_F(gte_test, capture_cell_turns_ambiguous_at_a_third_different_vertex) {
  ASSERT_TRUE(geom_projection_capture_enable(1));
  host_frame_count = 41;
  identity_rotation();
  wc(GTE_H, 0x100);
  // Three vertices on the line of sight: one pixel, three depths.
  vertex(0, 0, 0, 1000);
  vertex(1, 0, 0, 2000);
  vertex(2, 0, 0, 2001);  // within 2 of V1: the cell keeps two records
  ctx.gpr[31] = 0x80012000u;
  gte_command_interp(&ctx, GTE_CMD_RTPT | kSf);
  geom_projection_record out[2];
  ASSERT_EQ(geom_lookup_projected_vertex(0, out), 2);
  EXPECT_EQ(out[0].view_z, 1000);
  EXPECT_EQ(out[0].key, 0x00012000u);
  EXPECT_EQ(out[0].h, 0x100u);
  vertex(2, 0, 0, 3000);  // a third, different depth in the same frame
  gte_command_interp(&ctx, GTE_CMD_RTPT | kSf);
  EXPECT_EQ(geom_lookup_projected_vertex(0, out), 0);
  // A new frame starts the cell again.
  host_frame_count = 42;
  gte_command_interp(&ctx, GTE_CMD_RTPS | kSf);
  EXPECT_EQ(geom_lookup_projected_vertex(0, out), 1);
  // Four frames later the entry still answers, five frames later not.
  host_frame_count = 46;
  EXPECT_EQ(geom_lookup_projected_vertex(0, out), 1);
  host_frame_count = 47;
  EXPECT_EQ(geom_lookup_projected_vertex(0, out), 0);
  host_frame_count = 0;
}

TEST_F(gte_test, triangle_provenance_follows_the_capture_switch) {
  u32 ids[3];
  i32 pos[9], h[3];
  const u32 none[3] = {0x00100010u, 0x00200020u, 0x00300030u};
  EXPECT_TRUE(geom_projection_capture_follow(1));
  EXPECT_TRUE(geom_projection_capture_on());
  EXPECT_EQ(geom_triangle_provenance(none, ids, pos, h), 0) << "nothing projected there";
  host_frame_count = 7;
  identity_rotation();
  wc(GTE_H, 0x100);
  vertex(0, 100, 0, 1000);
  vertex(1, 0, 200, 2000);
  vertex(2, -300, 0, 1500);
  ctx.gpr[31] = 0x80034000u;
  gte_command_interp(&ctx, GTE_CMD_RTPT | kSf);
  const u32 words[3] = {d(GTE_SXY0), d(GTE_SXY1), d(GTE_SXY2)};
  ASSERT_EQ(geom_triangle_provenance(words, ids, pos, h), 1);
  const i32 want[9] = {100, 0, 1000, 0, 200, 2000, -300, 0, 1500};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(pos[k], want[k]) << k;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NE(ids[k], 0u);
    EXPECT_EQ(h[k], 0x100);
  }
  EXPECT_NE(ids[0], ids[1]) << "each vertex its own identity";
  EXPECT_TRUE(geom_projection_capture_follow(0));
  EXPECT_FALSE(geom_projection_capture_on()) << "off with frame generation";
  host_frame_count = 0;
}

// ---- timing ----

class gte_timing_test : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    clock_reset();
    sched_reset_devices();
    turbo_reset();
    cpu_state_seed_timing(&ctx, 0);
    clock_pending_cycles = 0;
    clock_pending_limit = 0;
    clock_cycles = 1000;
    sched_last_cycle = 1000;
    clock_next_event = 1000 + CLOCK_MAX_DEADLINE;
  }
  void TearDown() override {
    clock_nested_restore(nullptr);
    turbo_reset();
    clock_reset();
  }
};

TEST_F(gte_timing_test, rtpt_costs_its_cycles_and_the_next_command_waits) {
  EXPECT_EQ(gte_command(&ctx, GTE_CMD_RTPT | kSf), 1022u);
  EXPECT_EQ(ctx.gte_ready_cycle, 1022u);
  EXPECT_EQ(clock_now(), 1000u);
  // The next command starts when RTPT is done.
  EXPECT_EQ(gte_command(&ctx, GTE_CMD_NCLIP), 1029u);
  EXPECT_EQ(clock_now(), 1022u);
  // The untimed entry leaves the clock alone.
  gte_command_interp(&ctx, GTE_CMD_NCDT);
  EXPECT_EQ(clock_now(), 1022u);
  EXPECT_EQ(ctx.gte_ready_cycle, 1029u);
}

}  // namespace
