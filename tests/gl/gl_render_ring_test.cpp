// The render thread and its command ring, driven with fake callbacks: record
// sizes, the oversize limit, padding at the end of the buffer, frame
// back-pressure, holds, the journal, stop, deadlines and a long mixed run
// whose payloads are checked on the render thread. Also run under
// ThreadSanitizer in CI.
#include "gl/thread/gl_render_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

struct seen_record {
  u32 size;
  i16 kind, arg;
  u32 payload_length, sequence;
  u32 first_word;
};

// What the fake callbacks saw; written on the render thread, read by the
// test after a drain, a sync or a stop (each orders them).
struct fake {
  std::vector<seen_record> records;
  std::atomic<int> owners{0};       // threads the context is current on
  std::atomic<int> acquires{0}, releases{0};
  std::atomic<bool> two_owners{false};
  std::atomic<bool> gate_open{true};  // execute waits while false
  std::atomic<int> deadlines{0};
  std::atomic<u64> deadline_called_at{0};  // the time the last deadline call was given
  std::atomic<u64> next_deadline{0};  // returned by the deadline callback
  std::atomic<u64> request_in_execute{0};
  u64 bad_payloads = 0;
  bool check_payloads = false;
};
fake* g_fake = nullptr;

void fake_execute(u64, const render_ring_record* h, const u8* payload) {
  fake& f = *g_fake;
  while (!f.gate_open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  u32 w = 0;
  if (h->payload_length >= 4) std::memcpy(&w, payload, 4);
  f.records.push_back({h->size, h->kind, h->arg, h->payload_length, h->sequence, w});
  if (f.check_payloads)
    for (u32 i = 4; i < h->payload_length; ++i)
      if (payload[i] != static_cast<u8>(w + i)) ++f.bad_payloads;
  if (const u64 t = f.request_in_execute.exchange(0)) render_thread_request_deadline(t);
}

void fake_make_current(u64, int acquire) {
  fake& f = *g_fake;
  if (acquire) {
    if (f.owners.fetch_add(1) != 0) f.two_owners = true;
    ++f.acquires;
  } else {
    f.owners.fetch_sub(1);
    ++f.releases;
  }
}

u64 fake_deadline(u64, u64 now) {
  g_fake->deadline_called_at = now;
  ++g_fake->deadlines;
  return g_fake->next_deadline.exchange(0);
}

class RenderRing : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &f_;
    f_.owners = 1;  // the test thread starts with the context
  }
  void TearDown() override {
    f_.gate_open = true;
    render_thread_stop();
    EXPECT_FALSE(f_.two_owners.load()) << "the context was current on two threads";
    EXPECT_EQ(f_.owners.load(), 1) << "the caller owns the context after stop";
    g_fake = nullptr;
  }
  render_thread_config config(u64 size = RENDER_RING_MIN_SIZE, i32 frames = 2) {
    return render_thread_config{size, frames, fake_execute, fake_make_current, 7, fake_deadline};
  }
  void start(u64 size = RENDER_RING_MIN_SIZE, i32 frames = 2) {
    const render_thread_config c = config(size, frames);
    ASSERT_EQ(render_thread_start(&c), 1);
  }
  // Queues one record whose payload starts with `first`; the pointer.
  u8* put(i32 kind, u32 payload, u32 first = 0, i32 arg = 0) {
    u8* p = static_cast<u8*>(render_ring_reserve(kind, arg, payload));
    if (p == nullptr) return nullptr;
    if (payload >= 4) std::memcpy(p, &first, 4);
    for (u32 i = 4; i < payload; ++i) p[i] = static_cast<u8>(first + i);
    render_ring_commit();
    return p;
  }
  // One counter of a statistics snapshot.
  static u64 stat(u64 render_thread_stats::*field) {
    render_thread_stats st;
    render_thread_stats_snapshot(&st);
    return st.*field;
  }
  fake f_;
};

TEST(RenderRingSize, RecordSizesRoundThePayloadUpBehindTheHeader) {
  const struct { u64 payload, size; } cases[] = {{0, 16}, {1, 32}, {15, 32}, {16, 32},
                                                 {17, 48}, {32, 48}, {84, 112}, {216, 240}};
  for (const auto& c : cases) EXPECT_EQ(render_ring_record_size(c.payload), c.size) << c.payload;
}

TEST_F(RenderRing, RecordsArriveInOrderWithTheirHeaders) {
  start();
  ASSERT_NE(put(5, 16, 0x11, 3), nullptr);
  ASSERT_NE(put(9, 0, 0, -2), nullptr);
  ASSERT_NE(put(12, 17, 0x22), nullptr);
  render_ring_end_frame();
  render_ring_drain();
  ASSERT_EQ(f_.records.size(), 3u);
  EXPECT_EQ(f_.records[0].size, 32u);
  EXPECT_EQ(f_.records[0].kind, 5);
  EXPECT_EQ(f_.records[0].arg, 3);
  EXPECT_EQ(f_.records[0].first_word, 0x11u);
  EXPECT_EQ(f_.records[1].size, 16u);
  EXPECT_EQ(f_.records[1].arg, -2);
  EXPECT_EQ(f_.records[2].size, 48u);
  EXPECT_EQ(f_.records[2].payload_length, 17u);
  // Sequence numbers count records and frame ends alike.
  EXPECT_EQ(f_.records[0].sequence, 0u);
  EXPECT_EQ(f_.records[2].sequence, 2u);
  render_thread_stats st;
  render_thread_stats_snapshot(&st);
  EXPECT_EQ(st.records, 3u);
  EXPECT_EQ(st.bytes, 96u);
  EXPECT_EQ(st.frames_produced, 1u);
  EXPECT_EQ(st.frames_consumed, 1u);
  EXPECT_EQ(st.active, 1);
  EXPECT_EQ(render_thread_is_current(), 0);
}

TEST_F(RenderRing, StartRefusesBadConfigurations) {
  render_thread_config c = config();
  EXPECT_EQ(render_thread_start(nullptr), 0);
  c.ring_size = RENDER_RING_MIN_SIZE / 2;
  EXPECT_EQ(render_thread_start(&c), 0);
  c.ring_size = RENDER_RING_MIN_SIZE * 3;
  EXPECT_EQ(render_thread_start(&c), 0);
  c = config();
  c.execute = nullptr;
  EXPECT_EQ(render_thread_start(&c), 0);
  c = config();
  c.make_current = nullptr;
  EXPECT_EQ(render_thread_start(&c), 0);
  EXPECT_EQ(render_thread_active(), 0);
  EXPECT_EQ(render_ring_reserve(1, 0, 4), nullptr) << "not active";
  EXPECT_EQ(f_.releases.load(), 0) << "a refused start leaves the context alone";
  start();
  c = config();
  EXPECT_EQ(render_thread_start(&c), 0) << "already active";
}

TEST_F(RenderRing, MaxFramesBelowTwoIsOne) {
  const struct { i32 asked, used; } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {5, 5}};
  for (const auto& c : cases) {
    start(RENDER_RING_MIN_SIZE, c.asked);
    render_thread_stats st;
    render_thread_stats_snapshot(&st);
    EXPECT_EQ(st.max_frames, c.used) << c.asked;
    render_thread_stop();
  }
}

TEST_F(RenderRing, HalfTheRingIsTheLargestRecord) {
  start(RENDER_RING_GL_SIZE);
  // A record of exactly 16 MiB fits; 16 MiB + 16 is refused and counted.
  ASSERT_NE(put(19, 16 * 1048576 - 16, 1), nullptr);
  EXPECT_EQ(render_ring_reserve(19, 0, 16 * 1048576), nullptr);
  render_thread_stats st;
  render_thread_stats_snapshot(&st);
  EXPECT_EQ(st.oversize, 1u);
  render_ring_drain();
  ASSERT_EQ(f_.records.size(), 1u);
  EXPECT_EQ(f_.records[0].size, 16u * 1048576);
}

TEST_F(RenderRing, ASecondReserveWithoutCommitIsRefused) {
  start();
  ASSERT_NE(render_ring_reserve(3, 0, 4), nullptr);
  EXPECT_EQ(render_ring_reserve(3, 0, 4), nullptr);
  EXPECT_EQ(render_ring_reserve(0, 0, 4), nullptr);
  render_ring_commit();
  render_ring_commit();  // nothing pending: no second record
  render_ring_drain();
  EXPECT_EQ(f_.records.size(), 1u);
}

TEST_F(RenderRing, ARecordThatWouldCrossTheEndStartsAtOffsetZero) {
  start();
  // Four 256 KiB + 16 records: the fourth would cross the 1 MiB end, so a
  // padding record fills the rest and the record starts at offset 0 again
  // (the same payload address as the first one), once the first is consumed.
  u8* first = put(19, 262144, 100);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(put(19, 262144, 101), nullptr);
  ASSERT_NE(put(19, 262144, 102), nullptr);
  EXPECT_EQ(put(19, 262144, 103), first);
  render_ring_drain();
  ASSERT_EQ(f_.records.size(), 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(f_.records[i].first_word, 100 + i);
  render_thread_stats st;
  render_thread_stats_snapshot(&st);
  EXPECT_EQ(st.bytes, 4u * 262160) << "padding is not counted as record bytes";
}

TEST_F(RenderRing, AFullRingWaitsForTheRenderThread) {
  start();
  f_.gate_open = false;
  std::atomic<bool> opened{false};
  std::thread opener([&] {
    // Opens once the front is seen waiting for room.
    while (stat(&render_thread_stats::ring_full_waits) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    opened = true;
    f_.gate_open = true;
  });
  for (u32 i = 0; i < 5; ++i) ASSERT_NE(put(19, 262144, i), nullptr);
  EXPECT_TRUE(opened.load()) << "the fifth record fits only after the first ones ran";
  opener.join();
  render_ring_drain();
  EXPECT_EQ(f_.records.size(), 5u);
  render_thread_stats st;
  render_thread_stats_snapshot(&st);
  EXPECT_GE(st.ring_full_waits, 1u);
  EXPECT_GE(render_ring_producer_waits(), 1u);
}

TEST_F(RenderRing, WithOneFrameInFlightTheSecondFrameEndWaits) {
  start(RENDER_RING_MIN_SIZE, 1);
  f_.gate_open = false;
  ASSERT_NE(put(7, 20), nullptr);
  render_ring_end_frame();  // one frame queued: allowed
  std::atomic<bool> opened{false};
  std::thread opener([&] {
    // Opens once the front is seen in its back-pressure wait.
    while (stat(&render_thread_stats::backpressure_waits) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    opened = true;
    f_.gate_open = true;
  });
  render_ring_end_frame();  // two queued: waits for the first to be consumed
  EXPECT_TRUE(opened.load());
  opener.join();
  render_thread_stats st;
  render_thread_stats_snapshot(&st);
  EXPECT_EQ(st.backpressure_waits, 1u);
  EXPECT_GE(st.backpressure_ns, 1000000u);
  EXPECT_GE(st.frames_consumed, 1u);
}

TEST_F(RenderRing, FramesInFlightCountsQueuedFramesBeyondTheFirst) {
  start(RENDER_RING_MIN_SIZE, 8);
  f_.gate_open = false;
  ASSERT_NE(put(7, 20), nullptr);
  EXPECT_EQ(render_ring_frames_in_flight(), 0u);
  render_ring_end_frame();
  render_ring_end_frame();
  EXPECT_EQ(render_ring_frames_in_flight(), 1u);
  render_ring_end_frame();
  EXPECT_EQ(render_ring_frames_in_flight(), 2u);
  f_.gate_open = true;
  render_ring_drain();
  EXPECT_EQ(render_ring_frames_in_flight(), 0u);
}

TEST_F(RenderRing, AHoldMovesTheContextAndFrameEndsWriteNothing) {
  start();
  ASSERT_NE(put(7, 20), nullptr);
  render_thread_sync_named("vram_read");
  EXPECT_EQ(render_thread_held(), 1);
  EXPECT_EQ(f_.records.size(), 1u) << "the sync drained the ring";
  EXPECT_EQ(f_.owners.load(), 1);
  render_thread_stats st;
  render_thread_stats_snapshot(&st);
  const u64 records = st.records;
  render_ring_end_frame();
  render_thread_stats_snapshot(&st);
  EXPECT_EQ(st.records, records);
  EXPECT_EQ(st.frames_produced, 1u);
  EXPECT_EQ(st.frames_consumed, 1u);
  EXPECT_EQ(st.acquires, 1u);
  render_thread_sync_named("again");  // already held: nothing
  render_thread_release_hold();
  EXPECT_EQ(render_thread_held(), 0);
  ASSERT_NE(put(8, 24), nullptr);
  render_ring_drain();
  EXPECT_EQ(f_.records.size(), 2u) << "the render thread runs again after the release";
  render_thread_stats_snapshot(&st);
  EXPECT_EQ(st.releases, 1u);
  EXPECT_EQ(st.held, 0);
}

TEST_F(RenderRing, TheJournalKeepsTheNewest64SyncsNewestFirst) {
  start();
  render_sync_journal_entry out[80];
  EXPECT_EQ(render_thread_journal_copy(out, 80), 0);
  render_thread_sync_named(nullptr);
  render_thread_release_hold();
  // One entry is copied whole (not none).
  ASSERT_EQ(render_thread_journal_copy(out, 80), 1);
  EXPECT_STREQ(out[0].reason, "?");
  for (int i = 1; i < 70; ++i) {
    render_ring_end_frame();
    render_thread_sync_named(i % 2 ? "odd" : "even");
    render_thread_release_hold();
  }
  const struct { int max, copied; } cases[] = {{0, 0}, {1, 1}, {3, 3}, {64, 64}, {80, 64}};
  for (const auto& c : cases) {
    std::memset(out, 0, sizeof out);
    ASSERT_EQ(render_thread_journal_copy(out, c.max), c.copied) << c.max;
    for (int i = 0; i < c.copied; ++i) EXPECT_EQ(out[i].frame, 69u - i) << i;
  }
  EXPECT_STREQ(out[0].reason, "odd");
  EXPECT_STREQ(out[1].reason, "even");
}

TEST_F(RenderRing, StopRunsEveryQueuedRecordFirst) {
  start();
  f_.gate_open = false;
  for (u32 i = 0; i < 300; ++i) ASSERT_NE(put(2, 8, i), nullptr);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    f_.gate_open = true;
  });
  render_thread_stop();
  opener.join();
  ASSERT_EQ(f_.records.size(), 300u);
  EXPECT_EQ(f_.records[299].first_word, 299u);
  EXPECT_EQ(render_thread_active(), 0);
}

TEST_F(RenderRing, StopWhileHeldKeepsTheContextOnTheFront) {
  start();
  render_thread_sync_named("shutdown");
  render_thread_stop();
  EXPECT_EQ(f_.owners.load(), 1);
  EXPECT_EQ(render_thread_held(), 0);
}

// Waits for the deadline callback to have run n times. A thread that never
// wakes for it holds the test until its own time limit: nothing else wakes
// an idle render thread.
bool deadlines_reach(const fake& f, int n) {
  while (f.deadlines.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

TEST_F(RenderRing, APastDeadlineRunsAtOnceAndAFutureOneWakesTheSleepingThread) {
  start();
  f_.request_in_execute = 1;  // long past
  ASSERT_NE(put(41, 4), nullptr);
  render_ring_end_frame();
  ASSERT_TRUE(deadlines_reach(f_, 1));
  // The callback's result becomes the next deadline: 20 ms ahead, with no
  // record to wake the thread.
  const u64 due = host_now_ns() + 20000000;
  f_.request_in_execute = due;
  ASSERT_NE(put(41, 4), nullptr);
  render_ring_end_frame();
  render_ring_drain();
  ASSERT_TRUE(deadlines_reach(f_, 2));
  EXPECT_GE(f_.deadline_called_at.load(), due) << "not before its time";
  EXPECT_EQ(f_.deadlines.load(), 2);
  // A deadline asked for off the render thread is ignored.
  render_thread_request_deadline(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(f_.deadlines.load(), 2);
}

TEST_F(RenderRing, AMixedRunKeepsEveryPayloadIntact) {
  start(RENDER_RING_MIN_SIZE, 3);
  f_.check_payloads = true;
  std::mt19937 rng(1234);
  u32 queued = 0;
  for (int frame = 0; frame < 200; ++frame) {
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      const u32 payload = rng() % 7 == 0 ? 4 + rng() % 200000 : 4 + rng() % 120;
      ASSERT_NE(put(1 + static_cast<i32>(rng() % 41), payload, queued), nullptr);
      ++queued;
    }
    if (frame % 17 == 5) {
      render_thread_sync_named("mixed");
      ASSERT_EQ(f_.records.size(), queued);
    }
    render_ring_end_frame();
    if (frame % 17 == 5) render_thread_release_hold();
  }
  render_ring_drain();
  ASSERT_EQ(f_.records.size(), queued);
  EXPECT_EQ(f_.bad_payloads, 0u);
  for (u32 i = 0; i < queued; ++i) ASSERT_EQ(f_.records[i].first_word, i);
  render_thread_stats st;
  render_thread_stats_snapshot(&st);
  EXPECT_EQ(st.frames_produced, 200u);
  EXPECT_LE(st.ring_high_water, RENDER_RING_MIN_SIZE);
}

}  // namespace
