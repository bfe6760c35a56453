// The interpreter's two execution paths: the plain forms of the common
// instructions and the full table that carries the widescreen site hooks.
// Every ALU, immediate, shift and branch instruction runs through both on
// seeded random operands and must give the same registers and next pc
// while no site is listed; with sites listed, the full path gives the
// widened results and the plain one stays the game's own.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "bios_fixture.h"
#include "core/dispatch_slow.h"
#include "core/icache.h"
#include "core/interp.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_gpu_services.h"

namespace {

u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
u32 regimm(u32 rt, u32 rs, u32 off) { return (1u << 26) | (rs << 21) | (rt << 16) | (off & 0xFFFFu); }

constexpr u32 kPc = 0x80010000u;

// The instructions under test, as functions of random fields.
struct form {
  const char* name;
  u32 (*make)(u32 rs, u32 rt, u32 rd, u32 imm);
};
const form k_forms[] = {
    {"sll", [](u32, u32 t, u32 d, u32 i) { return r_type(0x00, 0, t, d, i & 31); }},
    {"srl", [](u32, u32 t, u32 d, u32 i) { return r_type(0x02, 0, t, d, i & 31); }},
    {"sra", [](u32, u32 t, u32 d, u32 i) { return r_type(0x03, 0, t, d, i & 31); }},
    {"sllv", [](u32 s, u32 t, u32 d, u32) { return r_type(0x04, s, t, d); }},
    {"srlv", [](u32 s, u32 t, u32 d, u32) { return r_type(0x06, s, t, d); }},
    {"srav", [](u32 s, u32 t, u32 d, u32) { return r_type(0x07, s, t, d); }},
    {"add", [](u32 s, u32 t, u32 d, u32) { return r_type(0x20, s, t, d); }},
    {"addu", [](u32 s, u32 t, u32 d, u32) { return r_type(0x21, s, t, d); }},
    {"sub", [](u32 s, u32 t, u32 d, u32) { return r_type(0x22, s, t, d); }},
    {"subu", [](u32 s, u32 t, u32 d, u32) { return r_type(0x23, s, t, d); }},
    {"and", [](u32 s, u32 t, u32 d, u32) { return r_type(0x24, s, t, d); }},
    {"or", [](u32 s, u32 t, u32 d, u32) { return r_type(0x25, s, t, d); }},
    {"xor", [](u32 s, u32 t, u32 d, u32) { return r_type(0x26, s, t, d); }},
    {"nor", [](u32 s, u32 t, u32 d, u32) { return r_type(0x27, s, t, d); }},
    {"slt", [](u32 s, u32 t, u32 d, u32) { return r_type(0x2A, s, t, d); }},
    {"sltu", [](u32 s, u32 t, u32 d, u32) { return r_type(0x2B, s, t, d); }},
    {"addi", [](u32 s, u32 t, u32, u32 i) { return i_type(0x08, s, t, i); }},
    {"addiu", [](u32 s, u32 t, u32, u32 i) { return i_type(0x09, s, t, i); }},
    {"slti", [](u32 s, u32 t, u32, u32 i) { return i_type(0x0A, s, t, i); }},
    {"sltiu", [](u32 s, u32 t, u32, u32 i) { return i_type(0x0B, s, t, i); }},
    {"andi", [](u32 s, u32 t, u32, u32 i) { return i_type(0x0C, s, t, i); }},
    {"ori", [](u32 s, u32 t, u32, u32 i) { return i_type(0x0D, s, t, i); }},
    {"xori", [](u32 s, u32 t, u32, u32 i) { return i_type(0x0E, s, t, i); }},
    {"lui", [](u32, u32 t, u32, u32 i) { return i_type(0x0F, 0, t, i); }},
    {"beq", [](u32 s, u32 t, u32, u32 i) { return i_type(0x04, s, t, i); }},
    {"bne", [](u32 s, u32 t, u32, u32 i) { return i_type(0x05, s, t, i); }},
    {"blez", [](u32 s, u32, u32, u32 i) { return i_type(0x06, s, 0, i); }},
    {"bgtz", [](u32 s, u32, u32, u32 i) { return i_type(0x07, s, 0, i); }},
    {"bltz", [](u32 s, u32, u32, u32 i) { return regimm(0x00, s, i); }},
    {"bgez", [](u32 s, u32, u32, u32 i) { return regimm(0x01, s, i); }},
    {"bltzal", [](u32 s, u32, u32, u32 i) { return regimm(0x10, s, i); }},
    {"bgezal", [](u32 s, u32, u32, u32 i) { return regimm(0x11, s, i); }},
};

struct outcome {
  u32 gpr[32];
  u32 pc;
  int result;
  bool operator==(const outcome& o) const {
    return std::memcmp(gpr, o.gpr, sizeof gpr) == 0 && pc == o.pc && result == o.result;
  }
};

class InterpPaths : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    interp_test_reset();
    dispatch_slow_test_reset();
    icache_active = 0;
    core_set_geometry_port(ws_core_port());  // the engine answers the sites, as at start-up
    ws_engine_reset();
  }
  void TearDown() override { ws_engine_reset(); }
  // Runs word at kPc from the given registers; full forces the full table.
  outcome run(u32 word, const u32* regs, bool full, u32 pc = kPc) {
    std::memcpy(ctx.gpr, regs, sizeof ctx.gpr);
    ctx.gpr[0] = 0;
    ctx.pc = 0;
    guest_poke32(pc & 0x1FFFFFFFu, word);
    guest_poke32((pc + 4) & 0x1FFFFFFFu, 0);  // NOP in the delay slot
    const i32 live = ws_interp_sites_live;
    if (full) ws_interp_sites_live = 1;
    u32 next = 0;
    outcome o{};
    o.result = interp_run(&ctx, pc, word, &next);
    ws_interp_sites_live = live;
    std::memcpy(o.gpr, ctx.gpr, sizeof o.gpr);
    o.pc = o.result != 0 ? ctx.pc : next;
    return o;
  }
};

TEST_F(InterpPaths, EveryAluImmediateShiftAndBranchAgreesOnBothPaths) {
  std::mt19937 rng(20261227);
  const u32 edge[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 320, 0xFFFFFFC0u, 31, 32};
  for (const form& f : k_forms) {
    for (int i = 0; i < 400; ++i) {
      u32 regs[32];
      for (u32& r : regs) r = (rng() & 3) == 0 ? edge[rng() % 9] : static_cast<u32>(rng());
      // Registers 0..31 with r0 as source and destination now and then.
      const u32 rs = rng() % 32, rt = rng() % 32, rd = rng() % 32;
      const u32 imm = (rng() & 3) == 0 ? edge[rng() % 9] : rng();
      const u32 word = f.make(rs, rt, rd, imm);
      const outcome plain = run(word, regs, false);
      const outcome full = run(word, regs, true);
      ASSERT_TRUE(plain == full) << f.name << " word " << std::hex << word;
    }
  }
}

// With 16:9 squash (margin 53) and the pc listed, the full path widens and
// the plain path (no site lists live) keeps the game's result.
struct site_case {
  const char* name;
  u32 word;
  u32 rs_value;                     // r4
  void (*list)(const u32* site);    // lists the pc in its site kind
  u32 reg;                          // checked register (32: the next pc)
  u32 plain, widened;
};
constexpr u32 kTaken = kPc + 4 + 0x40;  // branch offset 0x10 words
constexpr u32 kNotTaken = kPc + 8;
const site_case k_sites[] = {
    {"slti site", i_type(0x0A, 4, 2, 320), 330, [](const u32* s) { ws_set_bias_slti_range_sites(nullptr, 0, s, 1, nullptr, 0); }, 2, 0, 1},
    {"slti lower site", i_type(0x0A, 4, 2, 0), static_cast<u32>(-20), [](const u32* s) { ws_set_slti_lower_sites(s, 1); }, 2, 1, 0},
    {"bltz site -54", regimm(0, 4, 0x10), static_cast<u32>(-54), [](const u32* s) { ws_set_branch_sites(s, 1, nullptr, 0, nullptr, 0); }, 32, kTaken, kTaken},
    {"bltz site -53", regimm(0, 4, 0x10), static_cast<u32>(-53), [](const u32* s) { ws_set_branch_sites(s, 1, nullptr, 0, nullptr, 0); }, 32, kTaken, kNotTaken},
    {"bgez site", regimm(1, 4, 0x10), static_cast<u32>(-30), [](const u32* s) { ws_set_branch_sites(nullptr, 0, s, 1, nullptr, 0); }, 32, kNotTaken, kTaken},
    {"branch keep", i_type(0x05, 4, 0, 0x10), 7, [](const u32* s) { ws_set_branch_sites(nullptr, 0, nullptr, 0, s, 1); }, 32, kTaken, kNotTaken},
    {"bias site", i_type(0x09, 4, 2, 10), 100, [](const u32* s) { ws_set_bias_slti_range_sites(s, 1, nullptr, 0, nullptr, 0); }, 2, 110, 163},
    {"bias lower site", i_type(0x09, 4, 2, 10), 100, [](const u32* s) { ws_set_bias_lower_sites(s, 1); }, 2, 110, 57},
    {"range site", i_type(0x0B, 4, 2, 320), 400, [](const u32* s) { ws_set_bias_slti_range_sites(nullptr, 0, nullptr, 0, s, 1); }, 2, 0, 1},
    {"negsub site", r_type(0x23, 0, 4, 2), 10, [](const u32* s) { ws_set_negsub_sites(s, 1); }, 2, static_cast<u32>(-10), static_cast<u32>(-63)},
    {"depth site", i_type(0x0A, 4, 2, 300), 350, [](const u32* s) { ws_set_depth_sites(s, 1); }, 2, 0, 1},
    {"vxrange site", i_type(0x0B, 4, 2, 320), static_cast<u32>(-40), [](const u32* s) { ws_set_vxrange_sites(s, 1); }, 2, 0, 1},
};

TEST_F(InterpPaths, ListedSitesWidenOnTheFullPathOnly) {
  for (const site_case& c : k_sites) {
    SCOPED_TRACE(c.name);
    ws_engine_reset();
    ws_set_full_2d(1);
    ws_configure(16, 9, 0, 0, 1);
    ASSERT_EQ(ws_cull_margin(), 53);
    u32 regs[32] = {};
    regs[4] = c.rs_value;
    const outcome before = run(c.word, regs, false);
    EXPECT_EQ(c.reg == 32 ? before.pc : before.gpr[c.reg], c.plain) << "no list: the game's own";
    const u32 site = kPc;
    c.list(&site);
    ASSERT_EQ(ws_interp_sites_live, 1);
    const outcome widened = run(c.word, regs, false);  // the live lists take the full path
    EXPECT_EQ(c.reg == 32 ? widened.pc : widened.gpr[c.reg], c.widened);
    // Another pc is not a site: both paths agree on the game's result.
    const outcome elsewhere = run(c.word, regs, true, kPc + 0x100);
    EXPECT_EQ(c.reg == 32 ? elsewhere.pc - 0x100 : elsewhere.gpr[c.reg], c.plain);
  }
}

TEST_F(InterpPaths, WidescreenOffKeepsListedSitesVanilla) {
  const u32 site = kPc;
  ws_set_branch_sites(&site, 1, nullptr, 0, nullptr, 0);
  ws_configure(16, 9, 0, 0, 0);  // mode 0: margin 0
  u32 regs[32] = {};
  regs[4] = static_cast<u32>(-1);
  EXPECT_EQ(run(regimm(0, 4, 0x10), regs, false).pc, kTaken);
}

}  // namespace
