// Host time services: the millisecond clock and its fallback, the sleeps with
// their cap, interruption handling and millisecond fallback.
#include <gtest/gtest.h>

#include <errno.h>

#include <vector>

#include "platform/host_clock.h"
#include "platform/host_time.h"

namespace {

// A scripted OS: what each call answers, and what it was asked.
struct fake_os {
  // Zero means success for both counter calls; the tests use -1 for failure.
  int counter_res_rc = 0;
  int counter_read_rc = 0;
  timespec counter{};
  std::uint64_t tick = 0;
  int precise_available = 1;
  int precise_available_calls = 0;
  std::vector<int> precise_rc;  // answers of consecutive precise sleeps (then 0)
  // Handed back on every EINTR answer, so it does not shrink from one interruption to the next.
  timespec remain_after_eintr{};
  std::vector<timespec> precise_asked;
  std::vector<std::uint32_t> coarse_asked;
};
// The operations are plain function pointers without a context argument, so the script they follow
// has to be global.
fake_os g_os;

int f_read_counter(timespec* out) {
  *out = g_os.counter;
  // The time is written even when the call reports failure, so a caller that ignored the return
  // code would show the counter's value instead of the tick's.
  return g_os.counter_read_rc;
}
int f_counter_resolution(timespec* out) {
  *out = {0, 1};
  return g_os.counter_res_rc;
}
std::uint64_t f_tick_ms() { return g_os.tick; }
// Records the request first, so the index of the newest entry is also the index of its scripted
// answer. The remaining time is written for EINTR only, and any call past the end of the script
// succeeds.
int f_sleep_precise(const timespec* rel, timespec* remain) {
  g_os.precise_asked.push_back(*rel);
  const size_t i = g_os.precise_asked.size() - 1;
  const int rc = i < g_os.precise_rc.size() ? g_os.precise_rc[i] : 0;
  if (rc == EINTR) *remain = g_os.remain_after_eintr;
  return rc;
}
int f_precise_available() {
  ++g_os.precise_available_calls;
  return g_os.precise_available;
}
void f_sleep_coarse_ms(std::uint32_t ms) { g_os.coarse_asked.push_back(ms); }

// The initialisers are positional and must keep the member order of host_time_ops.
const host_time_ops k_fake = {f_read_counter, f_counter_resolution, f_tick_ms,
                              f_sleep_precise, f_precise_available, f_sleep_coarse_ms};

class host_time_test : public ::testing::Test {
 protected:
  // The script is reset before the operations are installed, so no test sees the answers or
  // recorded calls of the one before it.
  void SetUp() override {
    g_os = fake_os{};
    host_time_set_ops(&k_fake);
  }
  // Puts the real operations back, so that later tests in the same program do not run on the fake.
  void TearDown() override { host_time_set_ops(nullptr); }
};

TEST_F(host_time_test, millisecond_clock_sources) {
  struct row {
    const char* name;
    int res_rc;
    int read_rc;
    std::uint64_t expected;
  };
  // The counter of 12 s and 345678901 ns gives 12 * 1000 + 345 = 12345 ms, the rest being cut off.
  // The tick of 777 is far from that, so each result shows which source was used.
  const row rows[] = {
      {"counter", 0, 0, 12345},
      {"counter unusable: tick", -1, 0, 777},
      {"counter read fails: tick", 0, -1, 777},
  };
  for (const row& r : rows) {
    g_os = fake_os{};
    g_os.counter_res_rc = r.res_rc;
    g_os.counter_read_rc = r.read_rc;
    g_os.counter = {12, 345678901};
    g_os.tick = 777;
    // Installing the operations again must also drop the remembered counter check. Without that,
    // the second row would keep the first row's good answer and never reach the tick.
    host_time_set_ops(&k_fake);
    EXPECT_EQ(host_time_ms(), r.expected) << r.name;
  }
}

// The choice of source is kept after the first reading. Were the counter asked again, the second
// reading would be 1000 and not 5.
TEST_F(host_time_test, counter_check_is_made_once) {
  g_os.counter_res_rc = -1;
  g_os.tick = 5;
  EXPECT_EQ(host_time_ms(), 5u);
  g_os.counter_res_rc = 0;  // a later success is not seen
  g_os.counter = {1, 0};
  EXPECT_EQ(host_time_ms(), 5u);
}

TEST_F(host_time_test, sleeps) {
  struct row {
    const char* name;
    bool ms;  // host_sleep_ms, else host_sleep_us
    std::uint32_t amount;
    int precise_available;
    std::vector<int> precise_rc;
    std::vector<timespec> precise_expected;
    std::vector<std::uint32_t> coarse_expected;
  };
  // Both units end up as seconds and nanoseconds: 2500 ms becomes 2 s and 500000000 ns, and
  // 5000000 ms, being 5000 s, is cut to 1000 s. Coarse sleeps take whole milliseconds rounded down
  // but never below 1, so 2999 us gives 2 and 500 us gives 1. A zero amount reaches neither kind
  // of sleep.
  const row rows[] = {
      {"zero us", false, 0, 1, {}, {}, {}},
      {"zero ms", true, 0, 1, {}, {}, {}},
      {"precise us", false, 1500, 1, {}, {{0, 1500000}}, {}},
      {"precise ms", true, 2500, 1, {}, {{2, 500000000}}, {}},
      {"capped at 1,000 seconds", true, 5000000, 1, {}, {{1000, 0}}, {}},
      {"no precise sleeps: at least 1 ms", false, 500, 0, {}, {}, {1}},
      {"no precise sleeps: whole ms", false, 2999, 0, {}, {}, {2}},
      {"precise fails: fall back", false, 3000, 1, {EINVAL}, {{0, 3000000}}, {3}},
  };
  for (const row& r : rows) {
    g_os = fake_os{};
    g_os.precise_available = r.precise_available;
    g_os.precise_rc = r.precise_rc;
    // Forgets whether precise sleeps were available, which differs between rows.
    host_time_set_ops(&k_fake);
    if (r.ms) host_sleep_ms(r.amount);
    else host_sleep_us(r.amount);
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the
    // expected size.
    ASSERT_EQ(g_os.precise_asked.size(), r.precise_expected.size()) << r.name;
    for (size_t i = 0; i < r.precise_expected.size(); ++i) {
      EXPECT_EQ(g_os.precise_asked[i].tv_sec, r.precise_expected[i].tv_sec) << r.name;
      EXPECT_EQ(g_os.precise_asked[i].tv_nsec, r.precise_expected[i].tv_nsec) << r.name;
    }
    EXPECT_EQ(g_os.coarse_asked, r.coarse_expected) << r.name;
  }
}

TEST_F(host_time_test, interrupted_sleep_continues_with_the_time_left) {
  // Two interruptions, then success from the end of the script. Each new request must be the time
  // reported as left, 400000 ns, and not the full 1000000 ns again. EINTR must not lead to the
  // coarse fallback, unlike the EINVAL in the table above.
  g_os.precise_rc = {EINTR, EINTR};
  g_os.remain_after_eintr = {0, 400000};
  host_sleep_us(1000);
  ASSERT_EQ(g_os.precise_asked.size(), 3u);
  EXPECT_EQ(g_os.precise_asked[0].tv_nsec, 1000000);
  EXPECT_EQ(g_os.precise_asked[1].tv_nsec, 400000);
  EXPECT_EQ(g_os.precise_asked[2].tv_nsec, 400000);
  EXPECT_TRUE(g_os.coarse_asked.empty());
}

// Three sleeps ask about availability once, and the later change goes unnoticed. Each 10 us
// request is raised to a coarse sleep of 1 ms.
TEST_F(host_time_test, precise_sleep_check_is_made_once) {
  g_os.precise_available = 0;
  host_sleep_us(10);
  host_sleep_us(10);
  g_os.precise_available = 1;  // not asked again
  host_sleep_us(10);
  EXPECT_EQ(g_os.precise_available_calls, 1);
  EXPECT_TRUE(g_os.precise_asked.empty());
  EXPECT_EQ(g_os.coarse_asked, (std::vector<std::uint32_t>{1, 1, 1}));
}

TEST(host_time_real, clock_moves_forward_over_a_sleep) {
  host_time_set_ops(nullptr);
  const std::uint64_t ns0 = plat_monotonic_ns();
  const std::uint64_t ms0 = host_time_ms();
  host_sleep_us(2000);
  const std::uint64_t ns1 = plat_monotonic_ns();
  // Only lower bounds are checked, since a loaded machine may sleep for much longer than asked.
  EXPECT_GE(ns1 - ns0, 2000000u);
  EXPECT_GE(host_time_ms(), ms0 + 1);
}

}  // namespace
