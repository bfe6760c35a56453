// The present thread against callbacks that only record: slot states, the
// queue's order, back-pressure with two slots, the drain on stop and the
// fences handed back or deleted.
#include "gl/present/gl_present_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Tests the slot hand-over without GL: the test thread submits the slot it holds and receives the
// next one, while the present thread calls the rec_ functions, which log slots and fences here.
// The callbacks find the recorder through g_rec, so that pointer must be set before a start and
// stay set until the stop has returned. The lock guards the lists and the gate. A closed gate
// holds a present in mid-call, which lets a test fill the queue at will.
struct recorder {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<i32> presented;      // slots in present order
  std::vector<u64> fences_in;      // fences the presents were given
  std::vector<u64> deleted;        // fences the delete callback got
  bool gate_closed = false;        // presents block while closed
  int make_current_result = 1;
  // Presents return 1000, 1001 and so on, well above the 11 to 110 that tests submit, so a
  // returned fence cannot be mistaken for a submitted one.
  std::atomic<u64> next_fence{1000};
};
recorder* g_rec = nullptr;

// Only the acquire can be made to fail; a release reports success.
int rec_make_current(u64, int acquire) { return acquire ? g_rec->make_current_result : 1; }

u64 rec_present(u64, i32 slot, u64 fence) {
  std::unique_lock<std::mutex> g(g_rec->lock);
  // The wait gives up the lock while the gate is closed, so the test can still open it. A slot is
  // logged after the gate, so a blocked present is not in the list yet.
  g_rec->cv.wait(g, [] { return !g_rec->gate_closed; });
  g_rec->presented.push_back(slot);
  g_rec->fences_in.push_back(fence);
  g_rec->cv.notify_all();
  return g_rec->next_fence.fetch_add(1);
}

void rec_delete(u64, u64 fence) {
  std::lock_guard<std::mutex> g(g_rec->lock);
  g_rec->deleted.push_back(fence);
}

class PresentThread : public ::testing::Test {
 protected:
  void SetUp() override { g_rec = &rec; }
  void TearDown() override {
    // The gate opens first, or a present blocked by a failed test would keep the stop waiting
    // forever. g_rec is cleared last because presents during the stop still use it.
    open_gate();
    present_thread_stop();
    g_rec = nullptr;
  }
  present_thread_config config(i32 slots) {
    present_thread_config c{};
    c.slots = slots;
    c.make_current = rec_make_current;
    c.present = rec_present;
    c.delete_fence = rec_delete;
    return c;
  }
  void close_gate() {
    std::lock_guard<std::mutex> g(rec.lock);
    rec.gate_closed = true;
  }
  void open_gate() {
    std::lock_guard<std::mutex> g(rec.lock);
    rec.gate_closed = false;
    rec.cv.notify_all();
  }
  size_t presented() {
    std::lock_guard<std::mutex> g(rec.lock);
    return rec.presented.size();
  }
  recorder rec;
};

TEST_F(PresentThread, StartRefusals) {
  struct row {
    const char* what;
    i32 slots;
    bool make_current, present;
  };
  // Each row breaks one condition and keeps the others valid, so a refusal has a single cause.
  const row rows[] = {{"1 slot", 1, true, true},       {"5 slots", 5, true, true},
                      {"0 slots", 0, true, true},      {"no make_current", 2, false, true},
                      {"no present", 2, true, false}};
  for (const row& r : rows) {
    present_thread_config c = config(r.slots);
    if (!r.make_current) c.make_current = nullptr;
    if (!r.present) c.present = nullptr;
    EXPECT_EQ(present_thread_start(&c), 0) << r.what;
    EXPECT_EQ(present_thread_active(), 0) << r.what;
  }
  EXPECT_EQ(present_thread_start(nullptr), 0);
  EXPECT_EQ(present_thread_submit(1, nullptr, nullptr), -1) << "not running";
  EXPECT_EQ(present_thread_current_slot(), -1);
}

TEST_F(PresentThread, ContextThatCannotBeMadeCurrentRefusesTheStart) {
  rec.make_current_result = 0;
  const present_thread_config c = config(3);
  // The start can report this failure only if it learns the result of the acquire before it
  // returns.
  EXPECT_EQ(present_thread_start(&c), 0);
  EXPECT_EQ(present_thread_active(), 0);
}

TEST_F(PresentThread, StartsHoldingSlotZeroAndRefusesASecondStart) {
  const present_thread_config c = config(3);
  ASSERT_EQ(present_thread_start(&c), 1);
  EXPECT_EQ(present_thread_current_slot(), 0);
  EXPECT_EQ(present_thread_start(&c), 0) << "already running";
  present_thread_counters st{};
  present_thread_stats(&st);
  EXPECT_EQ(st.slots, 3);
  EXPECT_EQ(st.submits, 0u);
}

TEST_F(PresentThread, WithTwoSlotsTheSecondSubmitWaitsForTheFirstPresent) {
  const present_thread_config c = config(2);
  ASSERT_EQ(present_thread_start(&c), 1);
  close_gate();
  // The 7 shows that a submit without a wait writes 0 and does not leave the output alone.
  u64 waited = 7;
  EXPECT_EQ(present_thread_submit(11, nullptr, &waited), 1) << "slot 1 was free";
  EXPECT_EQ(waited, 0u);
  // Atomic because it is read while the thread runs; second and waited are read only after the
  // join.
  std::atomic<bool> second_done{false};
  i32 second = -1;
  std::thread t([&] {
    // Slot 0 is stuck at the gate and this queues slot 1, so nothing is free until slot 0 has been
    // presented. That is why the result is 0.
    second = present_thread_submit(12, nullptr, &waited);
    second_done = true;
  });
  // The sleep gives a submit that wrongly does not block time to finish. A slow machine cannot
  // make a correct run fail here.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_done.load()) << "both slots queued or presenting";
  open_gate();
  t.join();
  EXPECT_EQ(second, 0);
  EXPECT_GT(waited, 0u);
  present_thread_counters st{};
  present_thread_stats(&st);
  EXPECT_EQ(st.submits, 2u);
  EXPECT_EQ(st.waits, 1u);
  EXPECT_GE(st.wait_ns, waited);
}

TEST_F(PresentThread, StopPresentsTheQueuedSlotsAndDeletesTheirFences) {
  const present_thread_config c = config(3);
  ASSERT_EQ(present_thread_start(&c), 1);
  close_gate();
  EXPECT_EQ(present_thread_submit(21, nullptr, nullptr), 1);
  EXPECT_EQ(present_thread_submit(22, nullptr, nullptr), 2);
  // The stop blocks until the queue is empty, so it needs its own thread while this one opens the
  // gate.
  std::thread stopper([] { present_thread_stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  open_gate();
  stopper.join();
  EXPECT_EQ(present_thread_active(), 0);
  // Slot 2 is held but was never submitted, so it is not presented. The lists need no lock once
  // the stop has returned.
  ASSERT_EQ(rec.presented, (std::vector<i32>{0, 1}));
  EXPECT_EQ(rec.fences_in, (std::vector<u64>{21, 22}));
  EXPECT_EQ(rec.deleted, (std::vector<u64>{1000, 1001})) << "returned fences deleted at exit";
}

TEST_F(PresentThread, ReturnedFenceIsHandedBackOrDeleted) {
  const present_thread_config c = config(2);
  ASSERT_EQ(present_thread_start(&c), 1);
  present_thread_submit(31, nullptr, nullptr);  // slot 0 queued, slot 1 held
  present_thread_drain();
  u64 back = 0;
  // Queues slot 1 and takes back slot 0 along with the fence its present returned.
  EXPECT_EQ(present_thread_submit(32, &back, nullptr), 0);
  EXPECT_EQ(back, 1000u) << "slot 0's present left fence 1000";
  present_thread_drain();
  // Slot 1's present returned 1001, and the null output leaves nobody to take it.
  EXPECT_EQ(present_thread_submit(33, nullptr, nullptr), 1);
  // The present of fence 33 may still be running, so the list is read under the lock. Its own
  // fence, 1002, stays with slot 0 and is not deleted yet.
  std::lock_guard<std::mutex> g(rec.lock);
  EXPECT_EQ(rec.deleted, (std::vector<u64>{1001})) << "no output: the old fence is deleted";
}

TEST_F(PresentThread, QueueWrapsAtFourWhateverTheSlotCount) {
  for (i32 slots : {2, 3, 4}) {
    // One recorder serves all three rounds, so the slots of the round before must go.
    rec.presented.clear();
    const present_thread_config c = config(slots);
    ASSERT_EQ(present_thread_start(&c), 1);
    std::vector<i32> submitted;
    for (int i = 0; i < 11; ++i) {
      // Read before the submit, which moves the current slot on to the next one.
      submitted.push_back(present_thread_current_slot());
      ASSERT_GE(present_thread_submit(100 + i, nullptr, nullptr), 0);
    }
    // Stopping presents what is still queued, so the lists can be compared whole. The counters
    // stay readable afterwards and begin at zero with each start, hence 11 in every round.
    present_thread_stop();
    EXPECT_EQ(rec.presented, submitted) << slots << " slots: presented in submit order";
    present_thread_counters st{};
    present_thread_stats(&st);
    EXPECT_EQ(st.presents, 11u);
    EXPECT_LE(st.queued_high, slots) << "at most every slot queued";
  }
}

}  // namespace
