// Interrupt controller, VBlank pacing with its holds and burst, and the SPU
// sample event.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/bus_io.h"
#include "core/clock.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "devices/irq.h"
#include "tests/support/env_switch_set.h"

namespace {

u32 g_hook_calls = 0;
void count_hook() { ++g_hook_calls; }

// What the fake devices answer. A test steers the VBlank holds and the sample event by changing
// these between calls.
u32 g_sio_seq = 0;
int g_card_open = 0;
u32 g_spucnt = 0;
u32 fake_seq() { return g_sio_seq; }
int fake_card_open() { return g_card_open; }
u32 fake_spucnt() { return g_spucnt; }

// The controller and pacing state is global, so each test starts from a full reset, NTSC timing
// and a bound Cause word.
struct Irq : ::testing::Test {
  void SetUp() override {
    bus_io_test_reset();
    clock_reset();
    irq_vblank_test_reset();
    cpu_set_video_standard(0);
    exc_in_exception = 0;
    g_hook_calls = 0;
    g_sio_seq = 0;
    g_card_open = 0;
    g_spucnt = 0;
    // Comes after irq_vblank_test_reset; a test that resets again installs the view and its hook
    // anew.
    vblank_set_device_view({fake_seq, fake_card_open, fake_spucnt});
    cause = 0x12345000u;  // other Cause bits must survive
    irq_bind_cause(&cause);
  }
  void TearDown() override {
    irq_vblank_test_reset();
    exc_in_exception = 0;
    switch_unsetenv("PSX_SPU_SAMPLE_EVENTS");
  }
  // The controller keeps a pointer to this member, so the binding is good for no longer than the
  // fixture object.
  u32 cause = 0;
};

// A raise latches I_STAT whatever the mask says; the Cause bit follows I_STAT and I_MASK together
// and is recomputed on writes to either.
TEST_F(Irq, RaiseWithLineMaskedLeavesCauseClearUntilMaskWrite) {
  irq_raise(IRQ_DMA, 0x7F);
  EXPECT_EQ(irq_status, 1u << 3);
  EXPECT_EQ(cause & IRQ_CAUSE_PENDING, 0u);
  bus_io_write32(0x1F801074u, 1u << 3);
  EXPECT_EQ(cause & IRQ_CAUSE_PENDING, IRQ_CAUSE_PENDING);
  EXPECT_EQ(cause & ~IRQ_CAUSE_PENDING, 0x12345000u);
  // Acknowledging the line clears the Cause bit again.
  bus_io_write32(0x1F801070u, ~(1u << 3));
  EXPECT_EQ(irq_status, 0u);
  EXPECT_EQ(cause & IRQ_CAUSE_PENDING, 0u);
}

TEST_F(Irq, BindSyncsAndUnboundWordIsLeftAlone) {
  irq_mask = 1u << 9;
  irq_status = 1u << 9;
  u32 other = 0;
  irq_bind_cause(&other);
  EXPECT_EQ(other, IRQ_CAUSE_PENDING);
  irq_bind_cause(nullptr);
  irq_status = 0;
  irq_sync_cause();
  // I_STAT is clear by now, so a sync through the old pointer would have cleared this bit.
  EXPECT_EQ(other, IRQ_CAUSE_PENDING);
}

TEST_F(Irq, RaiseTakesTheSourceModulo32) {
  irq_raise(32 + 4, 0);
  EXPECT_EQ(irq_status, 1u << 4);
}

TEST_F(Irq, ThreePeriodsGiveThreeVBlanksInOnePace) {
  for (const video_timing_record& t : {VIDEO_TIMING_NTSC, VIDEO_TIMING_PAL}) {
    cpu_set_video_standard(t.vblank_cycles == VIDEO_TIMING_PAL.vblank_cycles ? 1 : 0);
    vblank_set_hook(count_hook);
    g_hook_calls = 0;
    vblank_paced_raises = 0;
    irq_status = 0;
    // Three whole periods plus 17 cycles: the pace takes off one period per VBlank and keeps the
    // remainder. The hook runs three times, but I_STAT's single bit merges the three raises.
    vblank_accum_set(3 * t.vblank_cycles + 17);
    vblank_pace();
    EXPECT_EQ(g_hook_calls, 3u);
    EXPECT_EQ(vblank_paced_raises, 3u);
    EXPECT_EQ(vblank_accum_get(), 17u);
    EXPECT_EQ(irq_status, 1u);
    EXPECT_EQ(vblank_cycles_left(), t.vblank_cycles - 17);
  }
}

TEST_F(Irq, AccumulatorAddPacesAndWraps) {
  vblank_set_hook(count_hook);
  vblank_accum_add(564479);
  EXPECT_EQ(g_hook_calls, 0u);
  EXPECT_EQ(vblank_cycles_left(), 1u);
  vblank_accum_add(1);
  EXPECT_EQ(g_hook_calls, 1u);
  EXPECT_EQ(vblank_accum_get(), 0u);
  // Wrapping at 32 bits while held in an exception.
  exc_in_exception = 1;
  vblank_accum_set(0xFFFFFFF0u);
  vblank_accum_add(0x20);
  EXPECT_EQ(vblank_accum_get(), 0x10u);
}

TEST_F(Irq, NothingIsDeliveredDuringExceptionDelivery) {
  vblank_set_hook(count_hook);
  exc_in_exception = 1;
  vblank_accum_set(50 * 564480u);
  vblank_pace();
  EXPECT_EQ(g_hook_calls, 0u);
  EXPECT_EQ(irq_status, 0u);
  // An overdue VBlank that cannot be delivered reports 0 cycles left. None of the 50 is lost; they
  // all come in the first pace after the exception.
  EXPECT_EQ(vblank_cycles_left(), 0u);
  exc_in_exception = 0;
  vblank_pace();
  EXPECT_EQ(g_hook_calls, 50u);
}

// Card transaction open: held while the last exchange is fewer than 10
// periods old, then the burst.
TEST_F(Irq, CardTransactionHoldsUntilTenQuietPeriodsThenBursts) {
  vblank_set_hook(count_hook);
  const u32 period = 564480u;
  g_card_open = 1;
  clock_cycles = 1000;
  g_sio_seq = 5;
  // A pace that finds a new sequence number stamps it with the current clock, and the ten quiet
  // periods count from that stamp.
  vblank_pace();  // sees the exchange at cycle 1000
  EXPECT_EQ(vblank_last_sio_cycle, 1000u);
  EXPECT_EQ(vblank_last_sio_seq, 5u);
  clock_cycles = 1000 + 9ull * period;
  vblank_accum_set(9 * period);
  vblank_pace();
  EXPECT_EQ(g_hook_calls, 0u);
  // The held VBlank names the end of the hold, so the schedule runs up to it
  // in one step instead of one cycle at a time.
  EXPECT_EQ(vblank_cycles_left(), period);
  clock_cycles = 1000 + 10ull * period - 1;
  vblank_pace();
  EXPECT_EQ(g_hook_calls, 0u);
  EXPECT_EQ(vblank_cycles_left(), 1u);
  clock_cycles = 1000 + 10ull * period;
  // The quiet time is now exactly ten periods, which ends the hold. All ten stored VBlanks come at
  // once and 5 cycles remain.
  vblank_accum_set(10 * period + 5);
  vblank_pace();
  EXPECT_EQ(g_hook_calls, 10u);
  EXPECT_EQ(vblank_accum_get(), 5u);
  // A clock behind the last exchange counts as no time passed.
  g_sio_seq = 6;
  // Stamps exchange 6 at 1000 + 10 periods, before the clock is set back to 0.
  vblank_pace();
  clock_cycles = 0;
  vblank_accum_set(period);
  vblank_pace();
  EXPECT_EQ(g_hook_calls, 10u);
  // The hold ends ten periods after the stamp, at 1000 + 20 periods, and the distance is measured
  // from clock 0.
  EXPECT_EQ(vblank_cycles_left(), 1000 + 20ull * period);
  // A closed transaction holds nothing.
  g_card_open = 0;
  vblank_pace();
  EXPECT_EQ(g_hook_calls, 11u);
}

TEST_F(Irq, SampleSwitchOnlyExactZeroTurnsItOff) {
  struct row {
    const char* value;  // null = unset
    bool on;
  };
  // Unset, empty and "00" all leave the events on, so the test is a match with the exact string
  // "0", not a numeric one.
  const row rows[] = {{nullptr, true}, {"0", false}, {"00", true}, {"1", true}, {"", true}};
  vblank_set_hook(count_hook);
  // Bit 6 must be set, or the query would answer CLOCK_NO_EVENT whatever the switch says.
  g_spucnt = 0x40;
  for (const row& r : rows) {
    irq_vblank_test_reset();
    vblank_set_device_view({fake_seq, fake_card_open, fake_spucnt});
    vblank_set_hook(count_hook);
    if (r.value)
      switch_setenv("PSX_SPU_SAMPLE_EVENTS", r.value, 1);
    else
      switch_unsetenv("PSX_SPU_SAMPLE_EVENTS");
    EXPECT_EQ(spu_sample_cycles_to_next() != CLOCK_NO_EVENT, r.on) << (r.value ? r.value : "unset");
  }
}

TEST_F(Irq, SampleQueryFollowsTheGridAndItsConditions) {
  switch_unsetenv("PSX_SPU_SAMPLE_EVENTS");
  g_spucnt = 0x40;
  EXPECT_EQ(spu_sample_cycles_to_next(), CLOCK_NO_EVENT);  // no hook
  vblank_set_hook(count_hook);
  clock_cycles = 768 * 5;
  // On a grid point the answer is the next point, a full 768 away, and not 0.
  EXPECT_EQ(spu_sample_cycles_to_next(), 768u);
  spu_sample_event();
  EXPECT_EQ(g_hook_calls, 1u);
  clock_cycles = 768 * 5 + 1;
  EXPECT_EQ(spu_sample_cycles_to_next(), 767u);
  // One cycle past a grid point the event does nothing, so the hook count stays at 1.
  spu_sample_event();
  EXPECT_EQ(g_hook_calls, 1u);
  // 3841 + 767 is 4608, or 6 * 768, so the query again sees a grid point.
  clock_pending_cycles = 767;  // clock_now includes pending cycles
  EXPECT_EQ(spu_sample_cycles_to_next(), 768u);
  clock_pending_cycles = 0;
  // Every one of the low 16 bits except bit 6, which shows that this bit alone decides.
  g_spucnt = 0xFFBF;
  EXPECT_EQ(spu_sample_cycles_to_next(), CLOCK_NO_EVENT);
  clock_cycles = 768 * 6;
  // The clock is on a grid point and a hook is set, yet with bit 6 clear the event must not call
  // it.
  spu_sample_event();
  EXPECT_EQ(g_hook_calls, 1u);
}

}  // namespace
