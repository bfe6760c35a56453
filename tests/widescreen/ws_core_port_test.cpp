// The widescreen engine's table in the interpreter's port: a gate raised
// after the start-up install finds it installed, and with no site listed
// and no cull margin its answers are the port's defaults on seeded random
// inputs.
#include <gtest/gtest.h>

#include <random>

#include "app/app_ports.h"
#include "core/cpu_state.h"
#include "core/geometry_port.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_sites.h"
#include "ws_fixture.h"

namespace {

// Compares the widescreen engine's function table with the interpreter port's built-in defaults.
// One test installs the ports first and raises a gate afterwards, then looks at which functions
// the port holds; the other feeds identical inputs to both tables and expects identical answers.
// The installed port, the engine's settings and precision tracking are process-wide, so TearDown
// puts them back before the base fixture's own clean-up, and the tests reset them before taking
// the defaults.
class ws_core_port_test : public ws_test {
 protected:
  void TearDown() override {
    ws_engine_reset();
    pgxp_set_tracking(0);
    core_set_geometry_port(nullptr);
    ws_test::TearDown();
  }
};

TEST_F(ws_core_port_test, a_gate_raised_after_start_up_finds_the_engine_installed) {
  struct gate_case {
    const char* name;
    void (*raise)();
  };
  // The lambdas capture nothing, so they convert to plain function pointers. The site is static so
  // that its address stays valid after the lambda returns.
  const gate_case cases[] = {
      {"a site list", [] {
         static const u32 site = 0x80012000u;
         ws_set_depth_sites(&site, 1);
       }},
      {"screen-bound detection", [] { ws_set_screen_bound_detection(1, 0); }},
      {"precision tracking", [] { ASSERT_EQ(pgxp_set_tracking(1), 1); }},
  };
  for (const gate_case& c : cases) {
    SCOPED_TRACE(c.name);
    ws_engine_reset();
    pgxp_set_tracking(0);
    core_set_geometry_port(nullptr);
    // Taken while the null port is in place, so this is the address of the default table that the
    // check below must differ from.
    const core_geometry_port* defaults = &core_geometry();
    // Installing before raising is the order under test; swapped, the case would no longer show
    // that a late gate finds the engine.
    app_install_ports();
    c.raise();
    EXPECT_NE(&core_geometry(), defaults);
    EXPECT_EQ(core_geometry().site_kind, &ws_site_kind);
    EXPECT_EQ(core_geometry().invalidate_word, &pgxp_invalidate_word);
  }
}

TEST_F(ws_core_port_test, with_nothing_listed_and_no_margin_the_engine_answers_as_the_defaults) {
  ws_engine_reset();
  ws_configure(4, 3, 0, 0, 0);
  ASSERT_EQ(ws_cull_margin(), 0);
  core_set_geometry_port(nullptr);
  // Copied by value, because core_geometry() answers with whichever table is installed at the
  // time; a reference could end up naming the engine's table on both sides.
  const core_geometry_port d = core_geometry();
  core_set_geometry_port(ws_core_port());
  const core_geometry_port e = core_geometry();
  // Without this the loop could compare a table with itself and pass while proving nothing.
  ASSERT_NE(e.site_kind, d.site_kind);

  // A fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937 rng(20261228);
  const u32 edge[] = {0, 1, 0xFFFFFFFFu, 0x7FFFu, 0x8000u, 0xFFFFu, 320, 256, 240, 0x80000000u};
  // About one draw in four takes an edge value, which uniform 32-bit numbers would almost never
  // hit. The modulus must match the ten entries of the list.
  auto pick = [&] { return (rng() & 3) == 0 ? edge[rng() % 10] : static_cast<u32>(rng()); };
  cpu_state ctx{};
  for (int i = 0; i < 2000; ++i) {
    // The mask keeps the address word-aligned and within 2 MB of RAM; a draw of 0xFFFFFFFF gives
    // 0x801FFFFC.
    const u32 pc = 0x80000000u | (pick() & 0x1FFFFCu), word = pick(), a = pick(), b = pick();
    const i32 sa = static_cast<i32>(a);
    const int taken = static_cast<int>(rng() & 1);
    SCOPED_TRACE(testing::Message() << "pc " << pc << " word " << word << " a " << a << " b " << b);
    ASSERT_EQ(e.site_kind(pc), d.site_kind(pc));
    ASSERT_EQ(e.is_imm_push_site(pc, word), d.is_imm_push_site(pc, word));
    ASSERT_EQ(e.screen_bound_detection_on(), d.screen_bound_detection_on());
    ASSERT_EQ(e.cull_margin(), d.cull_margin());
    ASSERT_EQ(e.bias_amount(), d.bias_amount());
    ASSERT_EQ(e.push_imm_by_margin(static_cast<i16>(a)), d.push_imm_by_margin(static_cast<i16>(a)));
    ASSERT_EQ(e.scale_upper_imm(a), d.scale_upper_imm(a));
    ASSERT_EQ(e.depth_site_scale(sa), d.depth_site_scale(sa));
    ASSERT_EQ(e.plane_nx_scale(sa), d.plane_nx_scale(sa));
    ASSERT_EQ(e.xclip_disable(a), d.xclip_disable(a));
    ASSERT_EQ(e.unsquash_x(sa), d.unsquash_x(sa));
    ASSERT_EQ(e.widen_local_viewport_width(sa), d.widen_local_viewport_width(sa));
    ASSERT_EQ(e.clip_edge_width(), d.clip_edge_width());
    // Each side gets the edge width of its own table, as a caller using that table would pass it.
    ASSERT_EQ(e.range_widen(sa, e.clip_edge_width()), d.range_widen(sa, d.clip_edge_width()));
    // Both outputs start equal, so a table that leaves its output alone matches another that does
    // the same, while a stray write by one of them shows up in the comparison after the four
    // calls.
    u32 eo = 0xA5A5u, dout = 0xA5A5u;
    ASSERT_EQ(e.width_imm_site(pc, word, &eo), d.width_imm_site(pc, word, &dout));
    ASSERT_EQ(e.compare_site(pc, word, sa, static_cast<i32>(b), &eo), d.compare_site(pc, word, sa, static_cast<i32>(b), &dout));
    ASSERT_EQ(e.aspect_cone_site(&ctx, pc, word, b, &eo), d.aspect_cone_site(&ctx, pc, word, b, &dout));
    ASSERT_EQ(e.branch_override(pc, word, b, &eo), d.branch_override(pc, word, b, &dout));
    ASSERT_EQ(eo, dout);
    ASSERT_EQ(e.slti_compare(sa, b), d.slti_compare(sa, b));
    ASSERT_EQ(e.slti_lower_compare(sa, b), d.slti_lower_compare(sa, b));
    ASSERT_EQ(e.signed_bound_compare(sa, b), d.signed_bound_compare(sa, b));
    ASSERT_EQ(e.vxrange_compare(a, b), d.vxrange_compare(a, b));
    ASSERT_EQ(e.bltz_compare(sa), d.bltz_compare(sa));
    ASSERT_EQ(e.bgez_keep(sa), d.bgez_keep(sa));
    ASSERT_EQ(e.masked_reject_branch(pc, word, sa, taken), d.masked_reject_branch(pc, word, sa, taken));
    ASSERT_EQ(e.nclip_keep_branch(pc, word, sa, taken), d.nclip_keep_branch(pc, word, sa, taken));
    ASSERT_EQ(e.backdrop_extension_on(), d.backdrop_extension_on());
    ASSERT_EQ(e.extend_backdrop_x(sa, taken, 320), d.extend_backdrop_x(sa, taken, 320));
  }
  // The screen-width immediates and the code analysers are consulted only
  // while screen-bound detection is on, which neither reports.
}

}  // namespace
