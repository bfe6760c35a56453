// The fast copies of translated blocks against the block code they copy:
// the program translated in this executable's form runs once with the fast
// copies and once without (exec_fast_copies_off), under a timed device whose
// events fall every few dozen cycles (so deadlines fall inside chains of
// quiet block exits), with PSX_ICACHE 0 and 1. Both runs must leave the same
// cpu_state, RAM, cycles, device steps, interrupt-service counters, boundary
// hook runs, raw write count and page write generations (the changes of the
// run); with a write observer installed, the observer must see the same
// stores in the same order.
#include <utility>
#include <vector>

#include "core/aot_abi.h"
#include "core/code_valid.h"
#include "core/irq_service.h"
#include "game_run.h"
#include TW_GAME_HEADER

namespace {

using namespace game_run;

// A device with an event every 17 to 57 cycles; its steps are logged.
struct test_device {
  u64 time = 0;      // cycles stepped so far
  u64 next_at = 23;  // its next event
  u32 events = 0;
  std::vector<std::pair<u64, u64>> steps;  // (clock_now() at the step, cycles)
};
test_device g_dev;

void dev_step(u32 cycles) {
  g_dev.steps.emplace_back(clock_now(), cycles);
  g_dev.time += cycles;
  while (g_dev.time >= g_dev.next_at) {
    ++g_dev.events;
    g_dev.next_at += 17 + (g_dev.events * 7u) % 41u;
  }
}
u32 dev_query(u32) { return static_cast<u32>(g_dev.next_at - g_dev.time); }

std::vector<std::pair<u32, u32>> g_observed;
void observe(u32 address, u32 value) { g_observed.emplace_back(address, value); }

// Everything a run leaves that the fast copies must reproduce.
struct outcome {
  end_state end{};
  std::vector<std::pair<u64, u64>> steps;
  u32 events = 0;
  u64 svc_calls = 0, svc_idle = 0;
  u32 fast_exits = 0;
  u64 hook_runs = 0;
  u64 raw_writes = 0;
  std::vector<u32> generations;
  std::vector<std::pair<u32, u32>> observed;
};

bool run_once(cpu_state* ctx, program& p, bool fast, bool observer, outcome& out, std::string& error) {
  reset_all(ctx);
  place(ctx, p, &TW_GAME_TABLE);
  g_dev = test_device{};
  g_observed.clear();
  sched_set_device(SCHED_DEV_TIMERS, {dev_step, dev_query});
  if (observer) bus_write_observer = observe;
  exec_fast_copies_off = fast ? 0 : 1;
  const std::vector<u32> gen0(bus_ram_page_write_generation, bus_ram_page_write_generation + CODE_PAGES);
  const u64 calls0 = svc_calls, idle0 = svc_idle;
  const u32 exits0 = irq_fast_exit_count;
  const u64 hooks0 = irq_boundary_hook_runs;
  const u64 before = exec_dispatch_count;
  sched_run(ctx);
  exec_fast_copies_off = 0;
  bus_write_observer = nullptr;
  if (ctx->pc != 0) {
    error = "run ended with pc != 0";
    return false;
  }
  out.end = take_state(*ctx, before);
  out.steps = g_dev.steps;
  out.events = g_dev.events;
  out.svc_calls = svc_calls - calls0;
  out.svc_idle = svc_idle - idle0;
  out.fast_exits = irq_fast_exit_count - exits0;
  out.hook_runs = irq_boundary_hook_runs - hooks0;
  out.raw_writes = bus_raw_write_count;
  out.generations.resize(CODE_PAGES);
  for (u32 i = 0; i < CODE_PAGES; ++i) out.generations[i] = bus_ram_page_write_generation[i] - gen0[i];
  out.observed = g_observed;
  sched_reset_devices();
  return true;
}

class FastCopies : public ::testing::TestWithParam<std::pair<int, bool>> {
 protected:
  cpu_state ctx{};
};

TEST_P(FastCopies, RunEndsLikeTheBlockCode) {
  const auto [icache, observer] = GetParam();
  set_icache(icache);
  program p;
  std::string error;
  ASSERT_TRUE(load_program(TW_GAME_PROGRAM, p, error)) << error;
  outcome slow, fast;
  ASSERT_TRUE(run_once(&ctx, p, false, observer, slow, error)) << "block code: " << error;
  ASSERT_TRUE(run_once(&ctx, p, true, observer, fast, error)) << "fast copies: " << error;
  EXPECT_EQ(first_difference(slow.end, fast.end), "");
  EXPECT_GT(slow.events, 10u) << "the device's events must fall during the run";
  EXPECT_EQ(slow.events, fast.events);
  EXPECT_TRUE(slow.steps == fast.steps) << slow.steps.size() << " device steps vs " << fast.steps.size();
  EXPECT_EQ(slow.svc_calls, fast.svc_calls);
  EXPECT_EQ(slow.svc_idle, fast.svc_idle);
  EXPECT_EQ(slow.fast_exits, fast.fast_exits);
  EXPECT_EQ(slow.hook_runs, fast.hook_runs);
  EXPECT_EQ(slow.raw_writes, fast.raw_writes);
  EXPECT_TRUE(slow.generations == fast.generations) << "page write generations differ";
  if (observer) {
    EXPECT_FALSE(slow.observed.empty());
    EXPECT_TRUE(slow.observed == fast.observed)
        << slow.observed.size() << " observed stores vs " << fast.observed.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, FastCopies,
                         ::testing::Values(std::pair{0, false}, std::pair{1, false}, std::pair{0, true}),
                         [](const ::testing::TestParamInfo<std::pair<int, bool>>& i) {
                           return std::string(i.param.first ? "IcacheOn" : "IcacheOff") +
                                  (i.param.second ? "Observed" : "");
                         });

}  // namespace
