// Precision shadows: the CPU hooks' rules, the generation and its wrap,
// suspension, the SXY FIFO through the GTE, the GPU's vertex queries and
// the start-up configuration.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/aot_abi.h"
#include "core/cpu_state.h"
#include "gte/geom_correction.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "tests/support/env_switch_set.h"

namespace {

// A word-aligned RAM address in the cached segment. Halfword tests add 2 to it to reach the high
// half of the same word, which still belongs to the same shadow entry.
constexpr u32 kAddr = 0x80001000u;

// Builds the instruction word that a hook decodes to find its registers. For example itype(0x23,
// 4, 8, 0) gives 0x8C880000, which is LW r8, 0(r4). Only imm is masked, so op, rs and rt must
// already fit their fields.
u32 itype(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu); }
// The primary opcode stays 0 and fn selects the operation: rtype(0x21, 4, 5, 6) gives 0x00853021,
// which is ADDU r6, r4, r5.
u32 rtype(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) { return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn; }
// A coprocessor 2 register move. With sub 4 it is MTC2, so cop2(4, 4, 15) gives 0x48847800, from
// r4 to data register 15.
u32 cop2(u32 sub, u32 rt, u32 n) { return 0x12u << 26 | sub << 21 | rt << 16 | n << 11; }

// The shadow tables and switches live outside the fixture object, so they are reset before and
// after each test; ctx alone is fresh through construction. A derived fixture that overrides
// TearDown has to call this one, or tracking stays on for the next test.
class pgxp_test : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    pgxp_test_reset();
    geom_correction_test_reset();
    gte_rtp_test_reset();
    // A fatal failure in SetUp keeps the test body from running, so no body starts without
    // tracking.
    ASSERT_EQ(pgxp_set_tracking(1), 1);
  }
  void TearDown() override {
    pgxp_set_tracking(0);
    pgxp_test_reset();
    geom_correction_test_reset();
  }
  // A current shadow with the given contents.
  static pgxp_value shadow(u32 value, i32 x, i32 y, u16 flags, i16 z = 0) {
    // Coordinates are 16.16 fixed point, while value holds the packed integer word. In the usual
    // sample 0x00100020, X is 0x208000 (32.5 over pixel 32) and Y is 0x104000 (16.25 over pixel
    // 16). The generation is copied at the call, so a shadow built before an invalidation is stale
    // after it.
    pgxp_value s{};
    s.x = x, s.y = y, s.z = z, s.flags = flags, s.value = value, s.generation = pgxp_generation;
    return s;
  }
  static pgxp_value& gpr(u32 r) { return pgxp_regs.gpr[r]; }
  // Dereferences the lookup without a check, so the address must be in RAM or the scratchpad; a
  // device address yields a null pointer.
  static pgxp_value& mem(u32 a) { return *pgxp_shadow_at(a); }
};

// ---- loads and stores ----

TEST_F(pgxp_test, lw_keeps_only_the_unchanged_halves) {
  struct row {
    u32 loaded;
    u16 flags;
  } rows[] = {
      {0x00100020u, 0x37},  // same word: everything
      {0x00100021u, 0x22},  // low half changed: Y only
      {0x00110020u, 0x11},  // high half changed: X only
      {0x00110021u, 0x00},  // both changed
  };
  for (const row& r : rows) {
    // In the flags, 0x01 and 0x02 mark X and Y valid, 0x04 marks z, and 0x10 and 0x20 mark the
    // fractions of X and Y. A change in either half also drops z: a loaded 0x00100021 loses 0x11
    // and 0x04 from 0x37 and leaves 0x22.
    mem(kAddr) = shadow(0x00100020u, 0x208000, 0x104000, 0x37, 100);
    pgxp_on_load(&ctx, itype(0x23, 4, 8, 0), kAddr, r.loaded);
    EXPECT_EQ(gpr(8).flags, r.flags) << std::hex << r.loaded;
    EXPECT_EQ(gpr(8).value, r.loaded);
    EXPECT_EQ(gpr(8).generation, pgxp_generation);
  }
}

TEST_F(pgxp_test, sw_from_r0_stores_a_plain_shadow) {
  // Memory starts out precise, so the checks prove that the store overwrites the old shadow. The
  // result is a current entry with no flags, which differs from an invalidated entry of generation
  // 0.
  mem(kAddr) = shadow(0x00100020u, 0x208000, 0x104000, 0x37, 100);
  pgxp_on_store(&ctx, itype(0x2B, 4, 0, 0), kAddr, 0);
  const pgxp_value& m = mem(kAddr);
  EXPECT_EQ(m.flags, 0);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  EXPECT_EQ(m.value, 0u);
  EXPECT_EQ(m.generation, pgxp_generation);
}

TEST_F(pgxp_test, lw_then_sw_carries_the_shadow) {
  mem(kAddr) = shadow(0x00100020u, 0x208000, 0x104000, 0x37, 100);
  pgxp_on_load(&ctx, itype(0x23, 4, 9, 0), kAddr, 0x00100020u);
  pgxp_on_store(&ctx, itype(0x2B, 4, 9, 8), kAddr + 8, 0x00100020u);
  const pgxp_value& m = mem(kAddr + 8);
  EXPECT_EQ(m.x, 0x208000);
  EXPECT_EQ(m.y, 0x104000);
  EXPECT_EQ(m.z, 100);
  EXPECT_EQ(m.flags, 0x37);
  const pgxp_store_record* ring = nullptr;
  u32 capacity = 0;
  // The returned n counts the records written, so the newest one is n - 1. Masking with
  // PGXP_STORE_RING - 1 wraps that count into the ring and holds only while the size is a power of
  // two. Kind 43 is 0x2B, the SW opcode.
  const u64 n = pgxp_store_ring_view(&ring, &capacity);
  ASSERT_GE(n, 1u);
  EXPECT_EQ(capacity, static_cast<u32>(PGXP_STORE_RING));
  EXPECT_EQ(ring[(n - 1) & (PGXP_STORE_RING - 1)].kind, 43);
  EXPECT_EQ(ring[(n - 1) & (PGXP_STORE_RING - 1)].x, 0x208000);
}

TEST_F(pgxp_test, lh_of_the_high_half_moves_y_into_x) {
  // The high half is 0xFFF0, or -16, and its precise Y is 0xFFF08000, or -15.5: the integer is the
  // floor of the precise value. After the load that Y sits in X, and the new Y is -1.0 to agree
  // with the sign-extended upper half 0xFFFF.
  mem(kAddr) = shadow(0xFFF00020u, 0x200000, static_cast<i32>(0xFFF08000u), 0x23);
  pgxp_on_load(&ctx, itype(0x21, 4, 10, 2), kAddr + 2, 0xFFFFFFF0u);
  EXPECT_EQ(gpr(10).x, static_cast<i32>(0xFFF08000u));
  EXPECT_EQ(gpr(10).flags, 0x13);  // X and Y valid, X's fraction from the high half
  EXPECT_EQ(gpr(10).y, static_cast<i32>(0xFFFF0000u));  // the sign extension
}

TEST_F(pgxp_test, sh_replaces_one_half) {
  mem(kAddr) = shadow(0x00100020u, 0x208000, 0x104000, 0x37, 100);
  // The register's X, 48.5 over 0x30, lands in Y because the address selects the high half. Its
  // flags 0x11 therefore become 0x22 and join the 0x11 that memory keeps for X, which makes 0x33.
  gpr(11) = shadow(0x00000030u, 0x308000, 0, 0x11);
  pgxp_on_store(&ctx, itype(0x29, 4, 11, 2), kAddr + 2, 0x30u);
  const pgxp_value& m = mem(kAddr);
  EXPECT_EQ(m.value, 0x00300020u);
  EXPECT_EQ(m.y, 0x308000);
  EXPECT_EQ(m.flags, 0x33);  // both halves with fractions, z cleared
  EXPECT_EQ(m.z, 0);
}

// ---- ALU ----

TEST_F(pgxp_test, addiu_zero_copies_and_addiu_one_moves_x_by_one_in_cpu_mode) {
  gpr(4) = shadow(0x00100020u, 0x208000, 0x104000, 0x37, 100);
  pgxp_on_alu(&ctx, itype(0x09, 4, 5, 0), 0x00100020u, 0x00100020u, 0);
  EXPECT_EQ(gpr(5).x, 0x208000);
  EXPECT_EQ(gpr(5).y, 0x104000);
  EXPECT_EQ(gpr(5).flags, 0x37);
  EXPECT_EQ(gpr(5).z, 100);

  // Adding a non-zero immediate is arithmetic, which is followed in CPU mode alone; otherwise the
  // result is plain. With the mode on, adding 1 adds 0x10000 in 16.16, so X goes from 32.5 to 33.5
  // while Y and z keep their flags.
  pgxp_on_alu(&ctx, itype(0x09, 4, 6, 1), 0x00100021u, 0x00100020u, 1);  // CPU mode off
  EXPECT_EQ(gpr(6).flags, 0);
  pgxp_set_cpu_mode(1);
  pgxp_on_alu(&ctx, itype(0x09, 4, 6, 1), 0x00100021u, 0x00100020u, 1);
  EXPECT_EQ(gpr(6).x, 0x208000 + 0x10000);
  EXPECT_EQ(gpr(6).y, 0x104000);
  EXPECT_EQ(gpr(6).flags, 0x37);
}

TEST_F(pgxp_test, lui_and_logical_rules) {
  // None of the rules in this test needs CPU mode, which stays off throughout. LUI knows both
  // halves exactly, X as 0 and Y as the immediate, so both are valid and neither has a fraction.
  pgxp_on_alu(&ctx, itype(0x0F, 0, 4, 0x0012), 0x00120000u, 0, 0);
  EXPECT_EQ(gpr(4).flags, 0x03);
  EXPECT_EQ(gpr(4).y, 0x120000);
  // ORI of a precise-free upper word with a low immediate: X = imm.
  pgxp_on_alu(&ctx, itype(0x0D, 4, 5, 0x0034), 0x00120034u, 0x00120000u, 0x34);
  EXPECT_EQ(gpr(5).flags & 0x03, 0x03);
  EXPECT_EQ(gpr(5).x, 0x340000);
  // ANDI 0xFFFF of a precise word keeps X; the high half becomes 0.
  gpr(6) = shadow(0x00100020u, 0x208000, 0x104000, 0x33);
  pgxp_on_alu(&ctx, itype(0x0C, 6, 7, 0xFFFF), 0x00000020u, 0x00100020u, 0xFFFF);
  EXPECT_EQ(gpr(7).x, 0x208000);
  EXPECT_EQ(gpr(7).y, 0);
  // X keeps its validity and fraction (0x11). Y is now a known 0, which is valid (0x02) but has
  // lost its fraction flag.
  EXPECT_EQ(gpr(7).flags, 0x13);
  // OR with r0 copies.
  pgxp_on_alu(&ctx, rtype(0x25, 6, 0, 8), 0x00100020u, 0x00100020u, 0);
  EXPECT_EQ(gpr(8).flags, 0x33);
  // SLT is plain.
  pgxp_on_alu(&ctx, rtype(0x2A, 6, 7, 9), 0, 0x00100020u, 0x20u);
  EXPECT_EQ(gpr(9).flags, 0);
}

TEST_F(pgxp_test, shift_by_sixteen_moves_halves_in_cpu_mode) {
  pgxp_set_cpu_mode(1);
  gpr(4) = shadow(0x00100020u, 0x208000, 0x104000, 0x33);
  // The hook gets the result, then the source word, then the shift amount. Y moves down into X
  // together with its fraction, and the vacated upper half becomes a valid 0, so 0x33 turns into
  // 0x13. SLL is the mirror case and ends with 0x23.
  pgxp_on_alu(&ctx, rtype(0x02, 0, 4, 5, 16), 0x00000010u, 0x00100020u, 16);  // SRL
  EXPECT_EQ(gpr(5).x, 0x104000);
  EXPECT_EQ(gpr(5).flags, 0x13);
  pgxp_on_alu(&ctx, rtype(0x00, 0, 4, 6, 16), 0x00200000u, 0x00100020u, 16);  // SLL
  EXPECT_EQ(gpr(6).y, 0x208000);
  EXPECT_EQ(gpr(6).flags, 0x23);
}

TEST_F(pgxp_test, add_of_two_precise_registers_in_cpu_mode) {
  pgxp_set_cpu_mode(1);
  gpr(4) = shadow(0x00100020u, 0x208000, 0x104000, 0x33);
  // This is 2.25 in X and 1.0 in Y. The sums are 34.75 over 0x22 and 17.25 over 0x11, so the
  // precise results still agree with the integer word. Y's fraction flag in the result comes from
  // r4 alone.
  gpr(5) = shadow(0x00010002u, 0x024000, 0x010000, 0x13);
  pgxp_on_alu(&ctx, rtype(0x21, 4, 5, 6), 0x00110022u, 0x00100020u, 0x00010002u);
  EXPECT_EQ(gpr(6).x, 0x208000 + 0x024000);
  EXPECT_EQ(gpr(6).y, 0x104000 + 0x010000);
  EXPECT_EQ(gpr(6).flags, 0x33);
}

TEST_F(pgxp_test, doubles_follow_and_multu_of_a_negative_operand_leaves_lo_invalid) {
  pgxp_set_cpu_mode(1);
  // In CPU mode a double is kept beside the fixed-point shadow in fgpr. It starts from X here,
  // 32.5 over 0x20, and ADDIU 2 makes it 34.5 over 0x22.
  gpr(4) = shadow(0x00000020u, 0x208000, 0, 0x13);  // 32.5
  pgxp_on_alu(&ctx, itype(0x09, 4, 5, 2), 0x22u, 0x20u, 2);
  ASSERT_EQ(pgxp_regs.fgpr[5].generation, pgxp_generation);
  EXPECT_DOUBLE_EQ(pgxp_regs.fgpr[5].value, 34.5);
  pgxp_on_muldiv(&ctx, rtype(0x18, 7, 0, 0), 0, 0, 0x22u, 0);  // neither operand precise
  EXPECT_EQ(pgxp_regs.fgpr[PGXP_LO].generation, 0u);
  gpr(6) = shadow(3u, 0x30000, 0, 0x03);
  // The double product is 103.5 where the integer product is 0x66, or 102, so the fraction is
  // multiplied as well.
  pgxp_on_muldiv(&ctx, rtype(0x18, 5, 6, 0), 0, 0x66u, 0x22u, 3u);
  ASSERT_EQ(pgxp_regs.fgpr[PGXP_LO].generation, pgxp_generation);
  EXPECT_DOUBLE_EQ(pgxp_regs.fgpr[PGXP_LO].value, 34.5 * 3);
  // LO was valid after the MULT above, so this also shows that the old double is dropped and not
  // left behind to describe a new product.
  pgxp_on_muldiv(&ctx, rtype(0x19, 5, 6, 0), 0, 0, 0x80000000u, 3u);  // MULTU
  EXPECT_EQ(pgxp_regs.fgpr[PGXP_LO].generation, 0u);
  EXPECT_EQ(pgxp_regs.gpr[PGXP_LO].flags, 0);
  // A SW of the precise double stores its fraction (within the pixel: no
  // fraction flag).
  pgxp_on_store(&ctx, itype(0x2B, 0, 5, 0), kAddr, 0x22u);
  EXPECT_EQ(mem(kAddr).x, static_cast<i32>(34.5 * 65536));
  EXPECT_EQ(mem(kAddr).flags, 0x03);
  // A double a pixel and a half above its value gets the fraction flag.
  pgxp_regs.fgpr[8] = pgxp_float_value{35.5, 0x22u, pgxp_generation};
  pgxp_on_store(&ctx, itype(0x2B, 0, 8, 0), kAddr, 0x22u);
  EXPECT_EQ(mem(kAddr).flags, 0x13);
}

TEST_F(pgxp_test, the_hook_table_holds_the_five_hooks_in_order) {
  // The load and store hooks take the same kinds of argument, so a swapped pair of entries could
  // go unnoticed without this comparison.
  EXPECT_EQ(pgxp_hook_table.on_load, &pgxp_on_load);
  EXPECT_EQ(pgxp_hook_table.on_store, &pgxp_on_store);
  EXPECT_EQ(pgxp_hook_table.on_alu, &pgxp_on_alu);
  EXPECT_EQ(pgxp_hook_table.on_muldiv, &pgxp_on_muldiv);
  EXPECT_EQ(pgxp_hook_table.on_cop2_transfer, &pgxp_on_cop2_transfer);
}

// ---- generation and suspension ----

TEST_F(pgxp_test, the_wrapping_bump_clears_every_table_and_restarts_at_one) {
  // The generation has to be set before the shadows are made, because shadow() stamps the current
  // one. The next bump would give 0, the mark of an invalid entry, so counting restarts at 1.
  // Entries left over from an earlier generation 1 would then look current again, which is why the
  // tables are cleared.
  pgxp_test_set_generation(0xFFFFFFFFu);
  mem(kAddr) = shadow(0x00100020u, 0x208000, 0x104000, 0x37, 100);
  mem(0x1F800010u) = shadow(1u, 1, 1, 0x03);
  gpr(4) = shadow(1u, 1, 1, 0x03);
  pgxp_regs.data[14] = shadow(1u, 1, 1, 0x03);
  pgxp_regs.ctrl[3] = shadow(1u, 1, 1, 0x03);
  pgxp_invalidate_all();
  EXPECT_EQ(pgxp_generation, 1u);
  for (const pgxp_value* s : {&mem(kAddr), &mem(0x1F800010u), &gpr(4), &pgxp_regs.data[14], &pgxp_regs.ctrl[3]}) {
    EXPECT_EQ(s->generation, 0u);
    EXPECT_EQ(s->x, 0);
    EXPECT_EQ(s->flags, 0);
  }
  pgxp_invalidate_all();
  EXPECT_EQ(pgxp_generation, 2u);
}

TEST_F(pgxp_test, invalidation_while_suspended_waits_for_the_final_resume) {
  const u32 g = pgxp_generation;
  pgxp_resume();  // at depth 0: nothing
  EXPECT_EQ(pgxp_suspend_depth(), 0);
  EXPECT_EQ(pgxp_generation, g);
  pgxp_suspend();
  pgxp_suspend();
  EXPECT_EQ(pgxp_active(), 0);
  // The invalidation is held back, not lost. The first resume goes from depth 2 to 1 and changes
  // nothing; the second reaches 0 and bumps the generation once.
  pgxp_invalidate_all();
  pgxp_resume();
  EXPECT_EQ(pgxp_generation, g);
  pgxp_resume();
  EXPECT_EQ(pgxp_generation, g + 1);
  EXPECT_EQ(pgxp_active(), 1);
}

TEST_F(pgxp_test, shadow_addresses_fold_mirrors_and_skip_devices) {
  // The physical address decides the entry, whichever segment is used. 0x1F8003FC is the last word
  // of the 1 KiB scratchpad, whose entries follow directly after those of RAM, so its first index
  // is PGXP_MEM_ENTRIES.
  EXPECT_EQ(pgxp_shadow_at(0x00001000u), pgxp_shadow_at(0xA0001000u));
  EXPECT_EQ(pgxp_shadow_at(0x00201000u), pgxp_shadow_at(0x80001000u));  // 2 MiB mirror
  EXPECT_EQ(pgxp_shadow_at(0x1F801810u), nullptr);
  EXPECT_NE(pgxp_shadow_at(0x1F8003FCu), nullptr);
  EXPECT_EQ(pgxp_shadow_index(0x1F800000u), static_cast<i32>(PGXP_MEM_ENTRIES));
  mem(kAddr) = shadow(5u, 1, 1, 0x03);
  pgxp_invalidate_word(kAddr);
  EXPECT_EQ(mem(kAddr).generation, 0u);
}

// ---- the GTE side ----

class pgxp_gte_test : public pgxp_test {
 protected:
  // Rotation elements are 4.12 fixed point, so 0x1000 is 1.0. The translation keeps the zeros of a
  // fresh ctx. A vertex therefore projects to 160 + x * 300 / z and 120 + y * 300 / z.
  void identity_projection() {
    gte_write_control(&ctx, GTE_R11R12, 0x1000);
    gte_write_control(&ctx, GTE_R13R21, 0);
    gte_write_control(&ctx, GTE_R22R23, 0x1000);
    gte_write_control(&ctx, GTE_R31R32, 0);
    gte_write_control(&ctx, GTE_R33, 0x1000);
    gte_write_control(&ctx, GTE_OFX, 160u << 16);
    gte_write_control(&ctx, GTE_OFY, 120u << 16);
    gte_write_control(&ctx, GTE_H, 300);
  }
  void vertex(int i, i16 x, i16 y, i16 z) {
    // The mask stops the sign bits of a negative x from overwriting y: -33 becomes 0xFFDF.
    gte_write_data(&ctx, 2 * i, (static_cast<u32>(x) & 0xFFFFu) | static_cast<u32>(y) << 16);
    gte_write_data(&ctx, 2 * i + 1, static_cast<u32>(static_cast<u16>(z)));
  }
};

TEST_F(pgxp_gte_test, rtpt_then_three_swc2_give_three_shadows_carrying_z) {
  identity_projection();
  vertex(0, 10, 20, 700);
  vertex(1, -33, 5, 701);
  vertex(2, 7, -41, 999);
  gte_command_interp(&ctx, 0x30u | 1u << 19);  // RTPT, sf
  for (u32 i = 0; i < 3; ++i) {
    const u32 addr = kAddr + 4 * i, v = gte_read_data(&ctx, GTE_SXY0 + i);
    // Both store hooks run for the same SWC2, one for the position lookup by address and one for
    // the memory shadow. The counters at the end must show three stores, not six.
    gte_swc2_hook(addr, GTE_SXY0 + i);
    pgxp_on_cop2_transfer(&ctx, itype(0x3A, 4, GTE_SXY0 + i, 4 * i), v, addr);
    const pgxp_value& m = mem(addr);
    EXPECT_EQ(m.generation, pgxp_generation);
    EXPECT_EQ(m.value, v);
    EXPECT_EQ(m.flags & 0x07, 0x07);
    // RTPT leaves its three depths in SZ1 to SZ3, so SXY register i pairs with SZ register i + 1.
    EXPECT_EQ(static_cast<u16>(m.z), gte_read_data(&ctx, GTE_SZ1 + i));
    EXPECT_EQ(m.x >> 16, static_cast<i16>(v));       // the precise value's pixel
    EXPECT_EQ(m.y >> 16, static_cast<i16>(v >> 16));
    i32 x, y;
    u16 z;
    EXPECT_EQ(geom_lookup_precise_vertex(addr, v, &x, &y, &z), 1);
  }
  // The precise X of vertex 0: 160 + 10 * 300 / 700 in 16.16.
  EXPECT_NEAR(mem(kAddr).x / 65536.0, 160.0 + 10.0 * 300 / 700, 1.0 / 4096);
  u64 c[PGXP_COUNTER_COUNT];
  geom_correction_counters_copy(c);
  EXPECT_EQ(c[PGXP_C_PRODUCED], 3u);
  EXPECT_EQ(c[PGXP_C_SWC2_STORES], 3u);
}

TEST_F(pgxp_gte_test, mtc2_to_sxyp_pushes_the_shadows_once) {
  pgxp_regs.data[13] = shadow(0x00050005u, 0x58000, 0x58000, 0x33);
  gpr(4) = shadow(0x00090009u, 0x98000, 0x98000, 0x33);
  // The push overwrites register 13, so its shadow is copied first. A second push would move the
  // old register 14 into 12, and the comparison with old13 would fail.
  const pgxp_value old13 = pgxp_regs.data[13];
  gte_write_data(&ctx, GTE_SXYP, 0x00090009u);
  pgxp_on_cop2_transfer(&ctx, cop2(4, 4, GTE_SXYP), 0x00090009u, 0);
  EXPECT_EQ(pgxp_regs.data[12].x, old13.x);
  EXPECT_EQ(pgxp_regs.data[12].value, old13.value);
  EXPECT_EQ(pgxp_regs.data[14].x, 0x98000);
  EXPECT_EQ(pgxp_regs.data[15].x, 0x98000);
}

TEST_F(pgxp_gte_test, a_gpu_query_of_a_changed_word_falls_back_to_the_table) {
  pgxp_set_position_fallback(1);
  pgxp_set_tolerance(-1);
  geom_set_correction(1);
  geom_correction_record(40, 50, 0x288000, 0x324000);
  // The shadow describes pixel (39, 50), but the query brings 0x00320028, pixel (40, 50). The
  // mismatch rejects the shadow, and the table entry recorded for (40, 50) supplies 40.5 and
  // 50.25.
  mem(kAddr) = shadow(0x00320027u, 0x278000, 0x324000, 0x03);
  i32 x = 0, y = 0;
  i16 z = 0;
  EXPECT_EQ(pgxp_gpu_vertex_precise(kAddr, 0x00320028u, 40, 50, &x, &y, &z), PGXP_FALLBACK);
  EXPECT_EQ(x, 0x288000);
  EXPECT_EQ(y, 0x324000);
  u64 c[PGXP_COUNTER_COUNT];
  geom_correction_counters_copy(c);
  EXPECT_EQ(c[PGXP_C_VALUE_MISMATCH], 1u);
  EXPECT_EQ(c[PGXP_C_FALLBACK_HIT], 1u);
  // Position fallback off: native.
  pgxp_set_position_fallback(0);
  EXPECT_EQ(pgxp_gpu_vertex_precise(kAddr, 0x00320028u, 40, 50, &x, &y, &z), PGXP_NATIVE);
  EXPECT_EQ(x, 40 << 16);
  // The probe counts nothing.
  geom_correction_counters_copy(c);
  const u64 lookups = c[PGXP_C_LOOKUPS];
  pgxp_gpu_vertex_probe(kAddr, 0x00320027u, 39, 50, &x, &y, &z);
  geom_correction_counters_copy(c);
  EXPECT_EQ(c[PGXP_C_LOOKUPS], lookups);
}

TEST_F(pgxp_gte_test, coordinate_checks_and_tolerance) {
  struct row {
    float tolerance;
    i32 precise;
    i32 c;
    u16 flags;
    int result;
  } rows[] = {
      {-1, 0x50000 + 0xF000, 5, 0, 0},         // right pixel, no tolerance test
      {-1, 0x60000, 5, 0, 1},                  // another pixel: integer mismatch
      {-1, 0x50000 + 0x1F000, 5, PGXP_X_FRAC, 0},  // fraction: up to 2 pixels allowed
      {0.5f, 0x60000 + 0xB333, 5, PGXP_X_FRAC, 2},  // 0.7 px outside [5, 6]
      {0.5f, 0x60000 + 0x4000, 5, PGXP_X_FRAC, 0},  // 0.25 px outside
      {0.5f, 0x50000 + 0xC000, 5, 0, 2},        // 0.75 px from 5
  };
  for (const row& r : rows) {
    pgxp_set_tolerance(r.tolerance);
    // The result is 0 for accepted, 1 for an integer mismatch and 2 for outside the tolerance.
    // With the fraction flag the distance is measured from the range [5, 6], so 6.7 is 0.7 away;
    // without it the distance is from 5 alone, so 5.75 is 0.75 away.
    EXPECT_EQ(pgxp_coordinate_check(r.precise, r.c, 5u, 0, r.flags), r.result) << std::hex << r.precise;
  }
}

// ---- start-up configuration ----

class pgxp_configure_test : public pgxp_test {
 protected:
  void TearDown() override {
    // Environment variables and a pending mod request outlast the fixture and would steer the next
    // configure test.
    for (const char* n : {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE", "PSX_PGXP_CULLING"})
      switch_unsetenv(n);
    pgxp_clear_mod_request();
    geom_set_correction(0);
    pgxp_test::TearDown();
  }
};

TEST_F(pgxp_configure_test, switches_override_mods_and_culling_needs_geometry) {
  pgxp_config_input in{};
  pgxp_config_decisions d{};
  pgxp_config_report rep{};
  switch_setenv("PSX_PGXP_CULLING", "1", 1);
  pgxp_configure(&in, &d, &rep);
  // Culling alone is refused because geometry correction is off, yet the report still shows that
  // the switch was set.
  EXPECT_EQ(d.culling, 0);
  EXPECT_EQ(rep.env_culling, 1);
  EXPECT_FLOAT_EQ(pgxp_tolerance(), -1.0f);
  EXPECT_EQ(pgxp_position_fallback_on(), 0);

  pgxp_set_mod_request(1, 1, 1);
  switch_setenv("PSX_GEOMETRY_CORRECTION", "0", 1);
  pgxp_configure(&in, &d, &rep);
  EXPECT_EQ(d.geometry_correction, 0);
  EXPECT_EQ(d.cpu_mode, 1);  // the mod's CPU mode still counts
  EXPECT_EQ(rep.mod_enable, 1);

  switch_unsetenv("PSX_GEOMETRY_CORRECTION");
  // The request has to be made again because the previous configure consumed it. The tolerance
  // needs its given flag too: the zeroed input earlier led to -1, not 0.
  pgxp_set_mod_request(1, 0, 1);
  in.pgxp_tolerance = 0.25f;
  in.pgxp_tolerance_given = 1;
  pgxp_configure(&in, &d, &rep);
  EXPECT_EQ(d.geometry_correction, 1);
  EXPECT_EQ(d.culling, 1);
  EXPECT_EQ(pgxp_culling_on(), 1);
  EXPECT_EQ(geom_correction_enabled(), 1);
  EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.25f);
  // The request was taken: a second configure sees none.
  switch_unsetenv("PSX_PGXP_CULLING");
  pgxp_configure(&in, &d, &rep);
  EXPECT_EQ(d.geometry_correction, 0);
  EXPECT_EQ(rep.mod_enable, 0);
}

}  // namespace
