// The "data_shards" command through dbg_exec_line: the replay switch (only
// 0 and 1 act, a quoted number like a bare one) and the statistics of the
// data-shard code after a recorded call, a replay and a poisoned capture,
// reply for reply.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "debug/dbg_commands.h"
#include "native/datashard.h"
#include "native/native_install.h"
#include "tests/core/memory_fixture.h"

namespace {

constexpr u32 k_key = 0x80012340u;
constexpr u32 k_in = 0x80010100u, k_out = 0x80010000u;

struct figures {
  int enabled = 0;
  unsigned long long enters = 0, replays = 0, armed = 0, ok = 0, poisoned = 0, verify_fail = 0;
  unsigned shards = 0;
  unsigned long long bytes = 0, cycles = 0;
  int recording = 0;
  u32 last_key = 0, last_poison_key = 0;
  unsigned mmio = 0, dma = 0, thread = 0, budget = 0, stale = 0;
};

std::string reply(int id, const figures& f) {
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,"
                "\"captures_ok\":%llu,\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,"
                "\"bytes_replayed\":%llu,\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\","
                "\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,"
                "\"poison_budget\":%u,\"poison_stale\":%u}\n",
                id, f.enabled, f.enters, f.replays, f.armed, f.ok, f.poisoned, f.verify_fail, f.shards, f.bytes,
                f.cycles, f.recording, f.last_key, f.last_poison_key, f.mmio, f.dma, f.thread, f.budget, f.stale);
  return buf;
}

std::string cmd(const char* body) { return dbg_exec_line((std::string("{\"cmd\":\"data_shards\",") + body).c_str()); }

class dbg_cmd_data_shards : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    memory_reset_all();
    core_set_native_port(native_core_port());
    datashard_reset();
    ctx.gpr[4] = 1;
    ctx.gpr[29] = 0x801FFF00u;
    ctx.gpr[31] = 0x80020008u;
  }
  void TearDown() override {
    datashard_reset();
    memory_reset_all();
  }
  // Reads k_in, writes k_out = in + a0, 100 cycles; `poison` does DMA meanwhile.
  int call(bool poison = false) {
    if (datashard_enter(&ctx, k_key) == 1) return 1;
    const u32 in = bus_read32(k_in);
    bus_write32(k_out, in + ctx.gpr[4]);
    if (poison) datashard_poison_dma();
    ctx.gpr[2] = in;
    clock_add(100);
    ctx.pc = ctx.gpr[31];
    datashard_capture_close(&ctx);
    return 0;
  }
};

TEST_F(dbg_cmd_data_shards, switch_table) {
  figures off, on;
  on.enabled = 1;
  const struct {
    const char* body;
    bool on_after;
  } rows[] = {
      {"\"id\":1}", false},                  // no key: unchanged
      {"\"id\":2,\"enable\":1}", true},
      {"\"id\":3,\"enable\":2}", true},      // not 0 or 1: unchanged
      {"\"id\":4,\"enable\":-1}", true},
      {"\"id\":5,\"enable\":0}", false},
      {"\"id\":6,\"enable\":\"1\"}", true},  // quoted acts like bare
      {"\"id\":7,\"enable\":\"x\"}", true},  // no number: unchanged
  };
  int id = 1;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.body);
    EXPECT_EQ(cmd(r.body), reply(id++, r.on_after ? on : off));
    EXPECT_EQ(datashard_enabled(), r.on_after);
  }
}

TEST_F(dbg_cmd_data_shards, statistics_of_recorded_replayed_and_poisoned_calls) {
  ASSERT_EQ(cmd("\"id\":10,\"enable\":1}"), reply(10, figures{1}));
  bus_write32_raw(k_in, 41);
  ASSERT_EQ(call(), 0);  // recorded
  bus_write32_raw(k_out, 0);
  ASSERT_EQ(call(), 1);  // replayed
  ctx.gpr[4] = 7;        // another a0: recorded again, but DMA poisons it
  ASSERT_EQ(call(true), 0);
  const datashard_stats& s = datashard_stats_read();
  figures f;
  f.enabled = 1;
  f.enters = s.enters;
  f.replays = 1;
  f.armed = 2;
  f.ok = 1;
  f.poisoned = 1;
  f.shards = 1;
  f.bytes = 4;
  f.cycles = 100;
  f.last_key = k_key;
  f.last_poison_key = k_key;
  f.dma = 1;
  EXPECT_EQ(s.enters, 3u);
  EXPECT_EQ(cmd("\"id\":11}"), reply(11, f));
  // Switched off, the counters stay.
  f.enabled = 0;
  EXPECT_EQ(cmd("\"id\":12,\"enable\":0}"), reply(12, f));
}

}  // namespace
