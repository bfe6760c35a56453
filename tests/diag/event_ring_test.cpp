// The runtime event ring: the ring convention's window and wrap, the dump
// file and the tail, and what each event is stamped with.
#include "diag/event_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/diag_probe.h"
#include "diag/trace_ring.h"
#include "tests/support/scratch_dir.h"

namespace {

// Opened as binary so that line ends reach the comparison exactly as they were written.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The seq values of a dump, in file order.
std::vector<unsigned long long> seqs_of(const std::string& text) {
  std::vector<unsigned long long> out;
  // The searched key is 7 characters long, so at + 7 is the first digit, and strtoull stops at the
  // comma after the number.
  for (size_t at = text.find("{\"seq\":"); at != std::string::npos; at = text.find("{\"seq\":", at + 1))
    out.push_back(std::strtoull(text.c_str() + at + 7, nullptr, 10));
  return out;
}

// The tests hand the probe port pointers to their own locals. TearDown drops the port so that
// nothing pushed later reads through pointers to variables that have gone.
class EventRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diag_probe_reset();
    event_ring_reset();
  }
  void TearDown() override { diag_probe_reset(); }
};

TEST_F(EventRingTest, EmptyRingDumpsAnEmptyArrayAndTail) {
  tw_test::scratch_dir dir("evr_empty");
  const auto path = dir.path() / "e.json";
  // The result is the number of events written; with none, the file is still made and holds a
  // valid empty array.
  EXPECT_EQ(event_ring_dump_json(path.c_str()), 0);
  EXPECT_EQ(read_file(path), "[]\n");
  char buf[4096];
  const size_t n = event_ring_tail_json(buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, n), "{\"total\":0,\"events\":[]}");
}

TEST_F(EventRingTest, SeventyThousandPushesKeepTheNewest65536) {
  // aux carries the same number as the sequence, so a read can check that a slot holds the right
  // event and not just the right label.
  for (u32 i = 0; i < 70000; ++i) event_ring_push(EVENT_ENQ, 0x10, i);
  EXPECT_EQ(event_ring_total(), 70000u);
  tw_test::scratch_dir dir("evr_wrap");
  const auto path = dir.path() / "e.json";
  EXPECT_EQ(event_ring_dump_json(path.c_str()), 65536);
  const std::string text = read_file(path);
  const auto seqs = seqs_of(text);
  ASSERT_EQ(seqs.size(), 65536u);
  // 70000 - 65536 = 4464 is the oldest event left.
  EXPECT_EQ(seqs.front(), 4464u);
  EXPECT_EQ(seqs.back(), 69999u);
  for (size_t i = 1; i < seqs.size(); ++i) ASSERT_EQ(seqs[i], seqs[i - 1] + 1) << i;
  EXPECT_EQ(text.substr(0, 1), "[");
  EXPECT_EQ(text.substr(text.size() - 2), "]\n");
  EXPECT_NE(text.find("},\n{"), std::string::npos) << "events are separated by a comma and a line end";
  event_ring_entry e{};
  // Event 69999 = 4463 + 65536 went into the same slot.
  EXPECT_FALSE(event_ring_read(4463, &e)) << "overwritten";
  ASSERT_TRUE(event_ring_read(4464, &e));
  EXPECT_EQ(e.seq, 4464u);
  EXPECT_EQ(e.aux, 4464u);
  EXPECT_FALSE(event_ring_read(70000, &e)) << "not yet pushed";
}

TEST_F(EventRingTest, ResetEmptiesAndRestartsAtZero) {
  for (int i = 0; i < 10; ++i) event_ring_push_kind(EVENT_ISTAT_CHANGED, 0);
  event_ring_reset();
  EXPECT_EQ(event_ring_total(), 0u);
  tw_test::scratch_dir dir("evr_reset");
  const auto path = dir.path() / "e.json";
  EXPECT_EQ(event_ring_dump_json(path.c_str()), 0);
  // The first push after a reset must be number 0 again, although ten events went before it.
  event_ring_push_kind(EVENT_ISTAT_CHANGED, 0);
  event_ring_entry e{};
  ASSERT_TRUE(event_ring_read(0, &e));
  EXPECT_EQ(e.seq, 0u);
}

TEST_F(EventRingTest, EventPrintsItsStampsInTheFixedFormat) {
  const u64 cycles = 123456789012ull;
  const u32 pending = 10, store_pc = 0x80012345u, key = 0x80054321u, istat = 0x5, imask = 0x7FF;
  diag_probe_port p{};
  // The stamp adds the pending cycles to the clock: 123456789012 + 10 gives the 123456789022 in
  // the dump.
  p.clock_cycles = &cycles;
  p.clock_pending = &pending;
  p.store_pc = &store_pc;
  p.last_dispatch_key = &key;
  p.irq_status = &istat;
  p.irq_mask = &imask;
  diag_set_probe_port(&p);
  event_ring_push(EVENT_DMA_KICK, 2, 0x01000401u);
  // An unknown kind is still recorded and counted; only its printed name falls back to NONE.
  event_ring_push(77, 9, 0);  // a kind outside 1..10
  tw_test::scratch_dir dir("evr_fmt");
  const auto path = dir.path() / "e.json";
  ASSERT_EQ(event_ring_dump_json(path.c_str()), 2);
  // The port leaves its overlay and slow-path pointers null, which the stamps read as 0, so both
  // events show overlay 0x00000000 and mode STATIC.
  EXPECT_EQ(read_file(path),
            "[{\"seq\":0,\"cycle\":123456789022,\"kind\":\"DMA_KICK\",\"mode\":\"STATIC\",\"pc\":\"0x80012345\","
            "\"func\":\"0x80054321\",\"ovl\":\"0x00000000\",\"istat\":\"0x00000005\",\"imask\":\"0x000007FF\","
            "\"detail\":2,\"aux\":\"0x01000401\"},\n"
            "{\"seq\":1,\"cycle\":123456789022,\"kind\":\"NONE\",\"mode\":\"STATIC\",\"pc\":\"0x80012345\","
            "\"func\":\"0x80054321\",\"ovl\":\"0x00000000\",\"istat\":\"0x00000005\",\"imask\":\"0x000007FF\","
            "\"detail\":9,\"aux\":\"0x00000000\"}]\n");
}

TEST_F(EventRingTest, ModeNamesTheOverlayBeforeTheSlowPath) {
  struct row {
    u32 ovl;
    i32 slow;
    u8 mode;
  };
  // An overlay address other than 0 decides the mode whatever the slow flag says; the flag matters
  // only when the address is 0.
  const row rows[] = {{0, 0, EVENT_MODE_STATIC}, {0, 1, EVENT_MODE_INTERP}, {0x80100000u, 1, EVENT_MODE_NATIVE_OVERLAY},
                      {0x80100000u, 0, EVENT_MODE_NATIVE_OVERLAY}};
  for (const row& r : rows) {
    diag_probe_port p{};
    p.ovl_in_progress = &r.ovl;
    p.slow_active = &r.slow;
    diag_set_probe_port(&p);
    event_ring_push_kind(EVENT_IRQ_BLOCKED, 3);
    event_ring_entry e{};
    // The ring isn't reset between rows, so the event just pushed is at total - 1.
    ASSERT_TRUE(event_ring_read(event_ring_total() - 1, &e));
    EXPECT_EQ(e.mode, r.mode) << r.ovl << " " << r.slow;
    EXPECT_EQ(e.ovl, r.ovl);
  }
  EXPECT_STREQ(event_ring_mode_name(EVENT_MODE_NATIVE_OVERLAY), "NATIVE_OVERLAY");
  EXPECT_STREQ(event_ring_mode_name(0), "UNKNOWN");
  EXPECT_STREQ(event_ring_mode_name(4), "UNKNOWN");
  // The index is the kind's number. The first and last entries lie just outside the valid range 1
  // to 10 and must both give NONE.
  const char* kinds[] = {"NONE", "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK", "DMA_DONE",
                         "MODE", "DMA_SCHED", "ENQ", "DEQ", "NONE"};
  for (u16 k = 0; k <= 11; ++k) EXPECT_STREQ(event_ring_kind_name(k), kinds[k]) << k;
}

TEST_F(EventRingTest, TailTakesTheNewestAndKeepsItsReserve) {
  for (u32 i = 0; i < 5; ++i) event_ring_push(EVENT_DEQ, 0x18, i);
  std::vector<char> buf(64 * 1024);
  // A count above the total gives every event from seq 0.
  size_t n = event_ring_tail_json(buf.data(), buf.size(), 100);
  std::string text(buf.data(), n);
  EXPECT_EQ(text.substr(0, 22), "{\"total\":5,\"events\":[{");
  EXPECT_EQ(seqs_of(text), (std::vector<unsigned long long>{0, 1, 2, 3, 4}));
  EXPECT_EQ(text.substr(text.size() - 2), "]}");
  EXPECT_NE(text.find("},{"), std::string::npos);
  // The newest two.
  n = event_ring_tail_json(buf.data(), buf.size(), 2);
  EXPECT_EQ(seqs_of(std::string(buf.data(), n)), (std::vector<unsigned long long>{3, 4}));
  // Fewer than 600 bytes beyond the header: the header and "]}" only.
  n = event_ring_tail_json(buf.data(), 620, 0);
  EXPECT_EQ(std::string(buf.data(), n), "{\"total\":5,\"events\":[]}");
}

TEST_F(EventRingTest, UnopenableDumpFileReportsMinusOne) {
  event_ring_push_kind(EVENT_ISTAT_CHANGED, 0);
  // -1 keeps a failed open apart from 0, which an empty ring returns on success.
  EXPECT_EQ(event_ring_dump_json("/nonexistent-dir/e.json"), -1);
}

TEST(TraceRing, StorageIsTakenOnFirstPush) {
  // Eight slots are few enough to follow the wrap by hand in the checks below.
  static trace_ring<u64, 8> ring;
  EXPECT_FALSE(ring.allocated());
  EXPECT_EQ(ring.total(), 0u);
  u64 out[8] = {};
  EXPECT_EQ(ring.copy_latest(out, 8), 0u);
  // Writing takes two steps: fill the slot for sequence i, then publish i + 1 as the new total.
  // The slot must be filled first, because the total is what tells a reader that the entry exists.
  for (u64 i = 0; i < 11; ++i) {
    *ring.slot_for_write(i) = i * 10;
    ring.publish(i + 1);
  }
  EXPECT_TRUE(ring.allocated());
  // The count is cut to the 8 entries held, which is also all that out has room for. They come
  // oldest first: sequences 3 to 10, so 30 to 100.
  EXPECT_EQ(ring.copy_latest(out, 100), 8u);
  EXPECT_EQ(out[0], 30u);
  EXPECT_EQ(out[7], 100u);
  EXPECT_EQ(ring.copy_latest(out, 2), 2u);
  EXPECT_EQ(out[0], 90u);
  struct row {
    u64 total, n;
    bool held;
  };
  // With a total of 11 the ring holds 11 - 8 = 3 up to 10. Number 2 is overwritten and 11 is not
  // yet pushed; an empty ring does not hold 0.
  for (const row& r : {row{11, 2, false}, row{11, 3, true}, row{11, 10, true}, row{11, 11, false}, row{0, 0, false}})
    EXPECT_EQ((trace_ring<u64, 8>::holds(r.total, r.n)), r.held) << r.total << " " << r.n;
  // Gives the sequence number to start from for the newest n: 11 - 3 = 8. A count of 50 is cut to
  // the capacity, giving 3, and a count above the total gives 0 and does not wrap below it.
  EXPECT_EQ((trace_ring<u64, 8>::newest_from(11, 3)), 8u);
  EXPECT_EQ((trace_ring<u64, 8>::newest_from(11, 50)), 3u);
  EXPECT_EQ((trace_ring<u64, 8>::newest_from(2, 5)), 0u);
}

}  // namespace
