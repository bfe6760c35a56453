// The interpreter's and the bus's port to the widescreen engine and the
// precision tracker: no call crosses it while its gate is down, and the
// calls of a raised gate reach whatever table is installed. (That the
// defaults are the engine's plain answers: tests/geometry/ws_core_port_test.)
#include "core/geometry_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios_fixture.h"
#include "core/bus.h"
#include "core/geometry_gates.h"
#include "core/icache.h"
#include "core/interp.h"

namespace {

constexpr u32 kPc = 0x80010000u;

std::vector<std::string> g_calls;

// A double of the engine: kPc is a bias site with a bias of 7; every other
// answer is the default's.
core_geometry_port double_port() {
  core_set_geometry_port(nullptr);
  core_geometry_port p = core_geometry();
  p.site_kind = [](u32 pc) {
    g_calls.push_back("site kind " + std::to_string(pc));
    return pc == kPc ? u32{GEOM_SITE_BIAS} : 0u;
  };
  p.bias_amount = [] {
    g_calls.push_back("bias amount");
    return 7;
  };
  p.invalidate_word = [](u32 address) { g_calls.push_back("invalidate " + std::to_string(address)); };
  return p;
}

class GeometryPort : public ::testing::Test {
 protected:
  cpu_state ctx{};
  core_geometry_port port{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    interp_test_reset();
    icache_active = 0;
    g_calls.clear();
    port = double_port();
    core_set_geometry_port(&port);
  }
  void TearDown() override {
    ws_interp_sites_live = 0;
    pgxp_tracking_live = 0;
    bus_host_write_depth = 0;
    core_set_geometry_port(nullptr);
  }
  // ADDIU r2, r4, 100 at kPc with r4 = 1000; the value of r2.
  u32 run_addiu() {
    ctx.gpr[4] = 1000;
    const u32 word = (0x09u << 26) | (4u << 21) | (2u << 16) | 100u;
    guest_poke32(kPc & 0x1FFFFFFFu, word);
    guest_poke32((kPc + 4) & 0x1FFFFFFFu, 0);
    u32 next = 0;
    interp_run(&ctx, kPc, word, &next);
    return ctx.gpr[2];
  }
};

TEST_F(GeometryPort, TheInterpreterAsksTheEngineOnlyWhileItsGateIsRaised) {
  ws_interp_sites_live = 0;
  EXPECT_EQ(run_addiu(), 1100u);
  EXPECT_TRUE(g_calls.empty()) << "a call crossed the port with its gate down: " << g_calls.front();

  ws_interp_sites_live = 1;
  EXPECT_EQ(run_addiu(), 1107u) << "the installed table's bias";
  const std::vector<std::string> want = {"site kind " + std::to_string(kPc), "bias amount"};
  EXPECT_EQ(g_calls, want);
}

TEST_F(GeometryPort, HostWritesInvalidateTrackedWordsOnlyWhileTheTrackerRecords) {
  struct write_case {
    const char* name;
    u32 address;
    u32 physical;
  };
  const write_case cases[] = {
      {"RAM", 0x80001234u & ~3u, 0x00001234u & ~3u},
      {"scratchpad", 0x1F800010u, 0x1F800010u},
  };
  for (const write_case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    bus_host_write_depth = 1;
    pgxp_tracking_live = 0;
    bus_write32(c.address, 0x11223344u);
    EXPECT_TRUE(g_calls.empty()) << "the tracker is off";

    pgxp_tracking_live = 1;
    bus_write32(c.address, 0x55667788u);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "invalidate " + std::to_string(c.physical));

    // The guest's own stores are tracked by the hooks, not invalidated.
    g_calls.clear();
    bus_host_write_depth = 0;
    bus_write32(c.address, 0x99AABBCCu);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(bus_read32(c.address), 0x99AABBCCu);
  }
}

}  // namespace
