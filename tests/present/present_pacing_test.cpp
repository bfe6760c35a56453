// The deadline pacer against a fake counter, the present cadence and the
// blend slots: the edge cases, then seeded tables made by
// tests/present/cadence_model.py (the cadence modelled from its description).
#include "present/present_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// State behind the fake counter. It is a global because the clock table holds plain function
// pointers that take no context argument. Each fake_now call moves now on by spin_step, so a loop
// that waits by reading the clock again comes to an end; with a step of 0 it would hang.
struct fake_clock {
  u64 now = 0;
  u64 frequency = 10000000;  // 10 MHz
  std::vector<u32> sleeps;
  u64 reads = 0;
  u64 spin_step = 1000;  // ticks each read moves on while spinning
};
fake_clock g;
// Returns the value from before the step, so the first read in a call sees exactly the g.now a
// test has set. The tests that compare deadlines for equality rely on this.
u64 fake_now() {
  ++g.reads;
  const u64 t = g.now;
  g.now += g.spin_step;
  return t;
}
u64 fake_frequency() { return g.frequency; }
// Logs the request and moves the clock by its length, so no test really waits. At 10 MHz a sleep
// of 15 ms adds 150,000 ticks.
void fake_sleep(u32 ms) {
  g.sleeps.push_back(ms);
  g.now += static_cast<u64>(ms) * g.frequency / 1000;
}
// The initialisers go by position: counter, frequency, sleep. At namespace scope the table
// outlives every test, so the pointer handed over in SetUp cannot dangle.
const present_clock_ops k_fake = {fake_now, fake_frequency, fake_sleep};

class pacing_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests change now, spin_step and sleeps in the shared global, so each one starts from a fresh
    // copy, made before the pacer is given the clock.
    g = fake_clock{};
    present_set_clock(&k_fake);
  }
  void TearDown() override { present_set_clock(nullptr); }
};
}  // namespace

// 1000 / 59.94, the length of one frame in milliseconds.
constexpr double k_ntsc_ms = 16.683350016683352;

TEST_F(pacing_test, ntsc_period_on_a_10_mhz_counter_is_166833_ticks) {
  // 16.68335 ms at 10,000 ticks per ms is just over 166,833.5 ticks. The expected 166,833 means
  // the fraction is dropped; rounding to nearest would give 166,834.
  EXPECT_EQ(present_period_ticks(k_ntsc_ms, 10000000), 166833u);
  // Zero and negative periods give 0 ticks, so a negative value never turns into a huge unsigned
  // one.
  EXPECT_EQ(present_period_ticks(0.0, 10000000), 0u);
  EXPECT_EQ(present_period_ticks(-5.0, 10000000), 0u);
}

TEST_F(pacing_test, first_call_sets_the_deadline_without_waiting) {
  // A record as constructed counts as not started yet. The tests below assign just its deadline,
  // and that is enough for the pacer to treat it as running.
  present_pace_record r;
  g.now = 5000000;
  present_pace_to_deadline(&r, k_ntsc_ms);
  EXPECT_EQ(r.deadline, 5000000u + 166833u);
  EXPECT_TRUE(g.sleeps.empty());
}

TEST_F(pacing_test, early_frame_sleeps_in_slices_then_spins_to_the_deadline) {
  present_pace_record r;
  r.deadline = 1000000 + 166833;
  // Trace: 166,833 ticks are left, 16 whole ms, so it sleeps 15 ms, or 150,000 ticks. Less than 2
  // ms then remains, too short for another sleep, and repeated reads of 1,000 ticks each cover the
  // rest.
  g.now = 1000000;  // a whole period early
  present_pace_to_deadline(&r, k_ntsc_ms);
  ASSERT_FALSE(g.sleeps.empty());
  EXPECT_EQ(g.sleeps[0], 15u) << "16 ms left: sleeps 15 and keeps the last millisecond";
  EXPECT_GE(g.now, 1000000u + 166833u) << "spun up to the deadline";
  // The read that first reaches the deadline returns less than one step past it, and that same
  // read moves the clock one more step. Hence the bound of two steps.
  EXPECT_LT(g.now, 1000000u + 166833u + 2 * g.spin_step);
  // The new deadline is counted from the old one, not from the time the wait ended, so the
  // overshoot of one frame does not add up over many.
  EXPECT_EQ(r.deadline, 1000000u + 2 * 166833u);
}

TEST_F(pacing_test, late_frames_catch_up_and_a_13_frame_stall_resyncs) {
  present_pace_record r;
  r.deadline = 1000000;
  // The new deadline, 1,166,833, is still behind the clock at 1,834,165, so the following calls
  // return at once too until the lost frames are made up.
  g.now = 1000000 + 5 * 166833;  // five periods late: no wait, deadline moves one period
  present_pace_to_deadline(&r, k_ntsc_ms);
  EXPECT_TRUE(g.sleeps.empty());
  EXPECT_EQ(r.deadline, 1000000u + 166833u);
  // Twelve periods late or more: start again from now.
  r.deadline = 1000000;
  g.now = 1000000 + 13 * 166833;
  // Taken before the call because each read moves the clock. An exact match with at + 166833 shows
  // that the restart counts from the first value read in the call.
  const u64 at = g.now;
  present_pace_to_deadline(&r, k_ntsc_ms);
  EXPECT_TRUE(g.sleeps.empty());
  EXPECT_EQ(r.deadline, at + 166833u);
  // Exactly twelve periods late also resyncs; eleven catches up.
  r.deadline = 1000000;
  // The limit is inclusive. At twelve periods the clock stands at 3,001,996 and the deadline
  // becomes 3,168,829; at eleven it stays on the old schedule and becomes 1,166,833.
  g.now = 1000000 + 12 * 166833;
  present_pace_to_deadline(&r, k_ntsc_ms);
  EXPECT_EQ(r.deadline, 1000000u + 12 * 166833u + 166833u);
  r.deadline = 1000000;
  g.now = 1000000 + 11 * 166833;
  present_pace_to_deadline(&r, k_ntsc_ms);
  EXPECT_EQ(r.deadline, 1000000u + 166833u);
}

TEST_F(pacing_test, a_stalled_host_keeps_its_rate_after_resync) {
  present_pace_record r;
  // A small step keeps the overshoot of each wait to a few ticks, so the clock stays close to the
  // schedule over the five calls.
  g.spin_step = 10;
  for (int i = 0; i < 5; ++i) present_pace_to_deadline(&r, k_ntsc_ms);
  const u64 before = r.deadline;
  // The first call sets the deadline one period ahead, and each of the other four waits for it and
  // moves it on. The clock is therefore about one period short of the deadline here, and a stall
  // of 13 periods makes the next call 12 late, just enough to restart.
  g.now += 13 * 166833;  // the host stalls 13 frames
  present_pace_to_deadline(&r, k_ntsc_ms);
  EXPECT_GT(r.deadline, before + 12 * 166833u) << "the schedule restarted from now";
  // The warm-up frames slept as well. Without clearing their entries the check below would pass
  // even if this call did not wait.
  g.sleeps.clear();
  present_pace_to_deadline(&r, k_ntsc_ms);
  EXPECT_FALSE(g.sleeps.empty()) << "the next frame waits again instead of racing";
}

TEST(pace_sleep_ms, leaves_the_last_millisecond) {
  struct row {
    // The cap is in ticks, not milliseconds; the two agree in the rows that run at 1000 Hz. A now
    // past the deadline must give 0 instead of wrapping in unsigned arithmetic, and a zero
    // frequency must give 0 instead of dividing by it.
    u64 now, deadline, freq, cap, ms;
  } rows[] = {
      {100, 50, 1000, 1000, 0},         // due
      {0, 1000, 0, 1000, 0},            // no frequency
      {0, 1000, 1000, 1000, 999},       // one second: 1000 ms - 1
      {0, 1, 1000, 1000, 0},            // 1 ms: below 2
      {0, 2, 1000, 1000, 1},            // 2 ms: 1
      {0, 10000, 1000, 30, 29},         // capped at 30 ticks
  };
  for (const row& r : rows) EXPECT_EQ(pace_sleep_ms(r.now, r.deadline, r.freq, r.cap), r.ms) << r.deadline;
}

TEST(present_cadence, rates_are_validated) {
  struct row {
    double guest, present;
    // Both rates must lie from 1 to 1000 Hz, ends included, and the present rate may equal the
    // guest rate but not fall below it.
    int ok;
  } rows[] = {{60, 50, 0}, {60, 120, 1}, {60, 60, 1}, {60, 1000.5, 0}, {0.5, 60, 0}, {1, 1, 1},
              {1000, 1000, 1}, {1001, 1001, 0}};
  for (const row& r : rows) {
    present_cadence c{};
    // A value no valid update here would produce, so that the zero checked below must have been
    // written by the failing call.
    c.present_period = 7.0;  // zeroed on failure
    EXPECT_EQ(present_cadence_update(&c, 1000.0, 10e6, r.guest, r.present, 0, 1), r.ok) << r.guest << " " << r.present;
    if (r.ok == 0) {
      EXPECT_EQ(c.present_period, 0.0);
    }
  }
  present_cadence c{};
  EXPECT_EQ(present_cadence_update(&c, 0.0, 0.0, 60, 60, 0, 1), 0) << "no frequency";
  // 30 ticks a second at 60 presents a second leaves half a tick per present.
  EXPECT_EQ(present_cadence_update(&c, 0.0, 30.0, 60, 60, 0, 1), 0) << "period below one tick";
  EXPECT_EQ(present_cadence_update(nullptr, 0.0, 10e6, 60, 60, 0, 1), 0);
}

TEST(present_cadence, sixty_on_one_twenty_gives_phases_half_and_one) {
  present_cadence c{};
  const double f = 12e6;  // 200,000 ticks per guest frame at 60 Hz
  ASSERT_EQ(present_cadence_update_full(&c, 1e6, f, 60, 120), 1);
  EXPECT_DOUBLE_EQ(c.present_period, 100000.0);
  // This is the end of the guest frame, 1,000,000 + 200,000, and not the first present, which
  // falls at 1,100,000.
  EXPECT_EQ(present_cadence_next_due(&c), 1200000u);
  u64 t = 0;
  double ph = -1;
  // Each successful call uses up one present, so the same now gives the next present on the second
  // call. The third would be at 1,300,000, past the frame's end at 1,200,000, and is refused.
  ASSERT_EQ(present_cadence_phase(&c, 1e6, &t, &ph), 1);
  EXPECT_EQ(t, 1100000u);
  EXPECT_DOUBLE_EQ(ph, 0.5);
  ASSERT_EQ(present_cadence_phase(&c, 1e6, &t, &ph), 1);
  EXPECT_EQ(t, 1200000u);
  EXPECT_DOUBLE_EQ(ph, 1.0);
  EXPECT_EQ(present_cadence_phase(&c, 1e6, &t, &ph), 0) << "the next present belongs to the next frame";
  // The next guest frame follows on from the old end.
  ASSERT_EQ(present_cadence_update_full(&c, 1.2e6, f, 60, 120), 1);
  EXPECT_DOUBLE_EQ(c.frame_start, 1200000.0);
  EXPECT_EQ(present_cadence_next_due(&c), 1400000u);
  // A phase range narrows the phases.
  present_cadence n{};
  // The last two arguments are the phases at the start and end of the frame. The halfway present
  // gives 0.25 + 0.5 x 0.5 = 0.5, and the one at the end gives 0.75.
  ASSERT_EQ(present_cadence_update(&n, 1e6, f, 60, 120, 0.25, 0.75), 1);
  present_cadence_phase(&n, 1e6, &t, &ph);
  EXPECT_DOUBLE_EQ(ph, 0.5);
  present_cadence_phase(&n, 1e6, &t, &ph);
  EXPECT_DOUBLE_EQ(ph, 0.75);
}

TEST(present_cadence, due_catches_up_by_whole_periods_and_respects_the_limit) {
  present_cadence c{};
  ASSERT_EQ(present_cadence_update_full(&c, 1e6, 12e6, 60, 120), 1);
  u64 t = 0;
  EXPECT_EQ(present_cadence_due(&c, 1.05e6, 2e6, &t), 0) << "not yet";
  // Presents fall at 1,100,000, 1,200,000, 1,300,000 and so on. Moving on to 1,200,000 would pass
  // the limit of 1,150,000, so the first one is reported although now is already at 1,350,000.
  EXPECT_EQ(present_cadence_due(&c, 1.35e6, 1.15e6, &t), 1) << "limit stops the catch-up at the first due present";
  EXPECT_EQ(t, 1100000u);
  // The call above did not use up its present, so this one carries on from 1,100,000 and skips to
  // 1,300,000. Advancing is a separate step, which then moves next_present on by one period.
  EXPECT_EQ(present_cadence_due(&c, 1.35e6, 2e6, &t), 1);
  EXPECT_EQ(t, 1300000u) << "the latest present not after now";
  present_cadence_advance(&c);
  EXPECT_DOUBLE_EQ(c.next_present, 1400000.0);
  present_cadence z{};
  EXPECT_EQ(present_cadence_due(&z, 1.0, 1.0, &t), 0);
  EXPECT_EQ(present_cadence_next_due(&z), 0u);
}

TEST(present_cadence, matches_the_model_on_seeded_runs) {
  // One guest frame: now goes to the update and at to the phase call, with ok and phase_ok as
  // their expected returns. The time and phase are what the phase call should write.
  struct step {
    double now, at;
    int ok, phase_ok;
    u64 time;
    double phase;
  };
  struct run {
    double freq, guest, present;
    step steps[6];
  } runs[] = {
    {10000000.0, 59.939999999999998, 239.75999999999999, {{1381825.0, 1390749.0, 1, 1, 1423533ull, 0.25}, {1551995.0, 1553519.0, 1, 1, 1553519ull, 0.029133836000000614}, {2552996.0, 2553689.0, 1, 1, 2594704ull, 0.25}, {2714824.0, 2739613.0, 1, 1, 2739613ull, 0.11858229800000067}, {2876652.0, 2911782.0, 1, 1, 2911782ull, 0.15056328400000127}, {3046822.0, 3057128.0, 1, 1, 3057128ull, 0.0217672080000018}}},
    {1000000000.0, 50, 50, {{2696926.0, 15210034.0, 1, 1, 22696926ull, 1}, {22696926.0, 33301263.0, 1, 1, 42696926ull, 1}, {43096926.0, 46053804.0, 1, 1, 62696926ull, 1}, {63096926.0, 69583918.0, 1, 1, 82696926ull, 1}, {83096926.0, 102002301.0, 1, 1, 102696926ull, 1}, {203096926.0, 206043220.0, 1, 1, 223096926ull, 1}}},
    {1000000000.0, 59.939999999999998, 59.939999999999998, {{6689369.0, 16319724.0, 1, 1, 23372719ull, 1}, {23372719.0, 34525022.0, 1, 1, 40056069ull, 1}, {39555568.0, 39773949.0, 1, 1, 56739419ull, 1}, {56238918.0, 63828990.0, 1, 1, 73422769ull, 1}, {73255935.0, 82255102.0, 1, 1, 90106119ull, 1}, {173356035.0, 177151991.0, 1, 1, 190039385ull, 1}}},
    {3579545.0, 30, 75, {{3171620.0, 3175343.0, 1, 1, 3219347ull, 0.40000000000000002}, {3887529.0, 3912852.0, 1, 1, 3935256ull, 0.40000000000000002}, {4603438.0, 4632926.0, 1, 1, 4651165ull, 0.39999999999999841}, {5319347.0, 5343180.0, 1, 1, 5367074ull, 0.39999999999999841}, {5441051.0, 5464310.0, 1, 1, 5464310ull, 0.21492815427658785}, {5560369.0, 5595622.0, 1, 1, 5595622ull, 0.31544791307274483}}},
    {1000000000.0, 50, 100, {{8919648.0, 12714945.0, 1, 1, 18919648ull, 0.5}, {128919648.0, 136252231.0, 1, 1, 138919648ull, 0.5}, {148919648.0, 157738212.0, 1, 1, 157738212ull, 0.44092819999999999}, {169319648.0, 178217190.0, 1, 1, 178217190ull, 0.46487709999999999}, {189319648.0, 195541775.0, 1, 1, 195541775ull, 0.33110634999999999}, {209319648.0, 214582349.0, 1, 1, 214582349ull, 0.28313505}}},
    {3579545.0, 30, 30, {{1235662.0, 1311416.0, 1, 1, 1354980ull, 1}, {1351400.0, 1457559.0, 1, 1, 1474298ull, 1}, {1470718.0, 1503094.0, 1, 1, 1593617ull, 1}, {2186627.0, 2241457.0, 1, 1, 2305945ull, 1}, {2305945.0, 2412062.0, 1, 1, 2425263ull, 1}, {2421683.0, 2484479.0, 1, 1, 2544581ull, 1}}},
    {1000000000.0, 60, 150, {{7022527.0, 12468977.0, 1, 1, 13689194ull, 0.40000000000000013}, {23689193.0, 26121870.0, 1, 1, 26121870ull, 0.14596058000000017}, {40355859.0, 42854916.0, 1, 1, 42854916ull, 0.14994334000000031}, {56522525.0, 62768177.0, 1, 1, 62768177ull, 0.34473900000000052}, {73189191.0, 77257717.0, 1, 1, 77257717ull, 0.21411140000000053}, {89855857.0, 91764572.0, 1, 1, 91764572ull, 0.08452270000000027}}},
    {1000000000.0, 59.939999999999998, 59.939999999999998, {{6339139.0, 13189274.0, 1, 1, 23022489ull, 1}, {23356156.0, 23499100.0, 1, 1, 39705839ull, 1}, {40039506.0, 42077092.0, 1, 1, 56389189ull, 1}, {57056523.0, 57829565.0, 1, 1, 73072539ull, 1}, {73739873.0, 90147343.0, 1, 1, 89755889ull, 1}, {173839973.0, 174422898.0, 1, 1, 190523323ull, 1}}},
    {3579545.0, 60, 240, {{6574557.0, 6581327.0, 1, 1, 6589472ull, 0.24999999999999609}, {6634216.0, 6646069.0, 1, 1, 6646069ull, 0.19867748554635362}, {6992170.0, 7003749.0, 1, 1, 7007085ull, 0.24999999999999609}, {7051829.0, 7052108.0, 1, 1, 7052108ull, 0.0046751751968528718}, {7111488.0, 7111640.0, 1, 1, 7111640ull, 0.0025450161962029534}, {7171147.0, 7175882.0, 1, 1, 7175882ull, 0.079363438649341561}}},
    {1000000000.0, 50, 100, {{3488329.0, 5217767.0, 1, 1, 13488329ull, 0.5}, {23488329.0, 26351632.0, 1, 1, 26351632ull, 0.14316514999999999}, {143488329.0, 152410903.0, 1, 1, 153488329ull, 0.5}, {263488329.0, 272803976.0, 1, 1, 273488329ull, 0.5}, {283888329.0, 284804268.0, 1, 1, 284804268ull, 0.065796950000000007}, {303888329.0, 306698196.0, 1, 1, 306698196ull, 0.16049335000000001}}},
    {3579545.0, 59.939999999999998, 119.88, {{6206111.0, 6228607.0, 1, 1, 6235970ull, 0.50000000000000777}, {6264038.0, 6288292.0, 1, 1, 6288292ull, 0.37613275988988215}, {6323756.0, 6339089.0, 1, 1, 6339089ull, 0.22673588961726857}, {6381683.0, 6386587.0, 1, 1, 6386587ull, 0.022096786044053605}, {6441401.0, 6442390.0, 1, 1, 6442390ull, 0}, {6501119.0, 6522661.0, 1, 1, 6522661ull, 0.3006756445302709}}},
    {10000000.0, 50, 125, {{7971133.0, 8037331.0, 1, 1, 8051133ull, 0.40000000000000002}, {9171133.0, 9233149.0, 1, 1, 9251133ull, 0.40000000000000002}, {9375133.0, 9396066.0, 1, 1, 9396066ull, 0.124665}, {9575133.0, 9643441.0, 1, 1, 9643441ull, 0.36153999999999997}, {10775133.0, 10845610.0, 1, 1, 10855133ull, 0.40000000000000002}, {10975133.0, 10976837.0, 1, 1, 10976837ull, 0.0085199999999999998}}},
  };
  for (const run& r : runs) {
    // One cadence serves all six steps of a run, since each frame may continue from the end of the
    // one before. The steps depend on their order and cannot be checked alone.
    present_cadence c{};
    for (const step& s : r.steps) {
      ASSERT_EQ(present_cadence_update_full(&c, s.now, r.freq, r.guest, r.present), s.ok);
      u64 t = 0;
      double ph = 0;
      // When at is already past the planned present, the time returned is at itself. In the second
      // step of the first run the frame starts at about 1,548,658.5, so 1,553,519 gives 4,860.5 /
      // 166,833.5 = 0.0291. If at falls before the frame's start, the phase is held at 0.
      const int ok = present_cadence_phase(&c, s.at, &t, &ph);
      ASSERT_EQ(ok, s.phase_ok) << r.freq << " " << r.guest << " " << r.present << " at " << s.now;
      if (ok == 0) continue;
      EXPECT_EQ(t, s.time);
      EXPECT_NEAR(ph, s.phase, 1e-12);
    }
  }
}

TEST(present_blend_slots, three_presents_per_frame_settle_at_three_slots) {
  present_blend_slots s;
  present_blend_slot_init(&s);
  double a = -1, b = -1;
  // The first real frame keeps one slot.
  EXPECT_EQ(present_blend_slot_next(&s, 1, &a, &b), 0);
  EXPECT_EQ(s.slots, 1);
  // These two repeats bring the first frame to three presents. That count takes effect when the
  // next real frame begins, so the loop below sees three slots from its first call.
  present_blend_slot_next(&s, 0, &a, &b);
  present_blend_slot_next(&s, 0, &a, &b);
  const double want[3] = {0.0, 1.0 / 3.0, 2.0 / 3.0};
  for (int frame = 0; frame < 3; ++frame)
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(present_blend_slot_next(&s, i == 0, &a, &b), i);
      EXPECT_EQ(s.slots, 3);
      EXPECT_DOUBLE_EQ(a, want[i]);
      // a and b are the two ends of a slot, and each slot starts where the last one ended: 0 to
      // 1/3, 1/3 to 2/3, 2/3 to 1.
      EXPECT_DOUBLE_EQ(b, i == 2 ? 1.0 : want[i + 1]);
    }
  // Six presents per frame still give four slots.
  for (int frame = 0; frame < 2; ++frame)
    for (int i = 0; i < 6; ++i) present_blend_slot_next(&s, i == 0, &a, &b);
  present_blend_slot_next(&s, 1, &a, &b);
  EXPECT_EQ(s.slots, 4);
  EXPECT_EQ(present_blend_slot_next(nullptr, 1, &a, &b), 0);
  // A null state still writes both outputs, giving one slot over the whole range. The call before
  // left b at 0.25, so the 1.0 below is newly written.
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 1.0);
}

TEST(present_blend_slots, matches_the_model) {
  // In a pattern '1' is a present with a new real frame and '0' a repeat. The loop runs to the end
  // of the pattern and indexes alphas without a check, so a row needs one alpha for each
  // character.
  struct row {
    const char* pattern;
    std::vector<double> alphas;
  } rows[] = {
    {"11111111", {0, 0, 0, 0, 0, 0, 0, 0}},
    {"100000100000100000100000100000100000100000100000", {0, 1, 1, 1, 1, 1, 0, 0.25, 0.5, 0.75, 1, 1, 0, 0.25, 0.5, 0.75, 1, 1, 0, 0.25, 0.5, 0.75, 1, 1, 0, 0.25, 0.5, 0.75, 1, 1, 0, 0.25, 0.5, 0.75, 1, 1, 0, 0.25, 0.5, 0.75, 1, 1, 0, 0.25, 0.5, 0.75, 1, 1}},
    {"10001000100010001000100010001000", {0, 1, 1, 1, 0, 0.25, 0.5, 0.75, 0, 0.25, 0.5, 0.75, 0, 0.25, 0.5, 0.75, 0, 0.25, 0.5, 0.75, 0, 0.25, 0.5, 0.75, 0, 0.25, 0.5, 0.75, 0, 0.25, 0.5, 0.75}},
    {"100100100100100100100100", {0, 1, 1, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663}},
    {"1010101010101010", {0, 1, 0, 0.5, 0, 0.5, 0, 0.5, 0, 0.5, 0, 0.5, 0, 0.5, 0, 0.5}},
    {"100100100100100100100100", {0, 1, 1, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663, 0, 0.33333333333333331, 0.66666666666666663}},
  };
  for (const row& r : rows) {
    present_blend_slots s;
    present_blend_slot_init(&s);
    for (size_t i = 0; r.pattern[i] != '\0'; ++i) {
      double a = 0, b = 0;
      present_blend_slot_next(&s, r.pattern[i] == '1', &a, &b);
      // With six presents and four slots, a runs 0, 0.25, 0.5, 0.75 and then stays at 1 for the
      // two left over. In the first frame there is one slot, so its repeats go straight to 1.
      ASSERT_DOUBLE_EQ(a, r.alphas[i]) << r.pattern << " at " << i;
    }
  }
}
