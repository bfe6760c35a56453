// The drive's trace ring, histories, timing ring and report, status
// snapshot and sector dump.
#include <cstring>
#include <string>
#include <vector>

#include "cdrom_fixture.h"
#include "cdrom/cdrom_diag.h"

using namespace cdrom_test;

namespace {

// The trace and both histories are emptied after the reset, so the tests can compare exact counts
// from zero. The timing ring is not emptied here; tests that count its records call
// cdrom_timing_reset themselves.
struct Diag : ::testing::Test {
  void SetUp() override {
    reset(disc_test::disc("test.iso").c_str());
    cdrom_trace_clear();
    cdrom_command_history_clear();
    cdrom_sector_history_clear();
  }
  void TearDown() override { reset(nullptr); }
  // Seeks to sector 20, starts a read and acknowledges the given number of data interrupts as soon
  // as they are signalled. The read is left running when it returns.
  void read_on_time(int sectors) {
    command(0x02, msf(20));
    ack();
    command(0x06);
    ack();
    for (int i = 0; i < sectors; ++i) {
      // Waiting for the flag alone would acknowledge before the interrupt reaches I_STAT, and the
      // exposure counters checked below would have nothing to measure. A timeout is not reported
      // here; it shows up in the caller's counts.
      run_until([] { return C.irq_flag == 1 && signalled(); }, 10'000'000u);
      ack();
    }
  }
};

// Reads the number after the first occurrence of the key. The 3 skips two quotes and the colon, so
// "records" moves on 10 characters. A missing key gives all ones, which matches none of the
// expected values.
u64 json_value(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return ~0ull;
  return std::stoull(json.substr(at + key.size() + 3));
}

TEST_F(Diag, TraceRingKeepsTheNewest65536) {
  for (u32 i = 0; i < 70'000; ++i) cdrom_trace_record('W', CDROM_REG_BASE, i, 1);
  std::vector<cdrom_trace_entry> ring(CDROM_TRACE_RING);
  EXPECT_EQ(cdrom_trace_view(ring.data()), 70'000u);
  u32 lowest = ~0u;
  for (const cdrom_trace_entry& e : ring) {
    // An entry's place is its sequence number modulo the ring size, so entry 65536 overwrites
    // entry 0 in place 0. The value equals the number because SetUp restarted the count.
    ASSERT_EQ(e.seq % CDROM_TRACE_RING, static_cast<u64>(&e - ring.data()));
    ASSERT_EQ(e.value, e.seq);
    lowest = std::min(lowest, e.value);
  }
  // 70000 - 65536 = 4464 is the oldest entry left; 0 to 4463 were overwritten.
  EXPECT_EQ(lowest, 70'000u - CDROM_TRACE_RING);
  cdrom_trace_clear();
  EXPECT_EQ(cdrom_trace_view(nullptr), 0u);
}

TEST_F(Diag, RegisterAccessesAndCommandsAreTraced) {
  command(0x01);
  std::vector<cdrom_trace_entry> ring(CDROM_TRACE_RING);
  const u64 n = cdrom_trace_view(ring.data());
  std::string kinds;
  // Indexing from 0 gives the order of recording only because so few entries were made that the
  // ring has not wrapped.
  for (u64 i = 0; i < n; ++i) kinds += static_cast<char>(ring[i].kind);
  EXPECT_EQ(kinds, "WWCI") << "bank write, command write, command, interrupt";
  EXPECT_EQ(ring[1].address, CDROM_REG_BASE + 1);
  EXPECT_EQ(ring[1].value, 0x01u);
  EXPECT_STREQ(cdrom_trace_kind_name('C'), "cmd");
  EXPECT_STREQ(cdrom_trace_kind_name('M'), "unknown");
  std::vector<cdrom_command_history_entry> hist(CDROM_COMMAND_RING);
  ASSERT_EQ(cdrom_command_history_view(hist.data()), 1u);
  EXPECT_EQ(hist[0].kind, 'C');
  EXPECT_EQ(hist[0].command, 0x01);
  EXPECT_EQ(hist[0].response_count, 1);
  EXPECT_EQ(hist[0].response[0], C.stat);
}

TEST_F(Diag, SectorHistoryAndDump) {
  read_on_time(2);
  std::vector<cdrom_sector_history_entry> hist(CDROM_SECTOR_RING);
  ASSERT_EQ(cdrom_sector_history_view(hist.data()), 2u);
  EXPECT_EQ(hist[0].lba, 20);
  EXPECT_EQ(hist[1].lba, 21);
  EXPECT_EQ(hist[1].size, 2048);
  EXPECT_EQ(hist[1].delivered, 1);
  EXPECT_EQ(hist[1].data_bytes, 128);
  EXPECT_EQ(std::memcmp(hist[1].data, C.last_sector, 128), 0);
  u8 out[2340];
  cdrom_sector_dump_info info{};
  // 500 bytes are asked for, but the sector ends 48 bytes after offset 2000. An offset equal to
  // the size, 2048, yields 0.
  EXPECT_EQ(cdrom_sector_dump(2000, 500, out, &info), 48u);
  EXPECT_EQ(std::memcmp(out, C.last_sector + 2000, 48), 0);
  EXPECT_EQ(info.last_sector_lba, 21);
  EXPECT_EQ(info.last_sector_size, 2048);
  EXPECT_EQ(cdrom_sector_dump(2048, 10, out, nullptr), 0u);
  EXPECT_EQ(cdrom_sector_dump(0, 10, nullptr, nullptr), 0u);
}

TEST_F(Diag, OnTimeSectorsAreExactAndOldRecordsGone) {
  cdrom_timing_reset();
  read_on_time(6);
  char json[4096];
  cdrom_timing_json(json, sizeof json);
  const std::string j(json);
  EXPECT_EQ(json_value(j, "data_sectors"), 6u) << j;
  EXPECT_EQ(json_value(j, "schedule_exact"), 6u) << j;
  EXPECT_EQ(json_value(j, "schedule_late"), 0u);
  EXPECT_NE(j.find("\"late_bins\":[6,0,0,0,0]"), std::string::npos) << j;
  EXPECT_EQ(json_value(j, "irq_armed"), 6u);
  EXPECT_EQ(json_value(j, "intc_exposed"), 6u);
  EXPECT_EQ(json_value(j, "exposure_delay_max"), CDROM_IRQ_DELAY);
  const u64 n = cdrom_timing_record_count();
  cdrom_timing_entry e{};
  ASSERT_TRUE(cdrom_timing_record(n - 1, &e));
  EXPECT_EQ(e.flags & 0x31, 0x31);
  EXPECT_FALSE(cdrom_timing_record(n, &e));
  // The largest index is tried because adding one to it would wrap to 0 and slip past a careless
  // bound check.
  EXPECT_FALSE(cdrom_timing_record(~0ull, &e));
  EXPECT_FALSE(cdrom_timing_record(n - 1, nullptr));
  // These records push out the ones of the read. A record 5000 back is gone and one 4000 back is
  // still there, so the ring holds at least 4001 and at most 5000.
  for (int i = 0; i < 5000; ++i) cdrom_timing_note_sector(0, 0, 0);
  EXPECT_FALSE(cdrom_timing_record(cdrom_timing_record_count() - 1 - 5000, &e));
  EXPECT_TRUE(cdrom_timing_record(cdrom_timing_record_count() - 1 - 4000, &e));
}

TEST_F(Diag, DelayCountersOfTheWindow) {
  cdrom_timing_reset();
  read_on_time(1);
  command(0x09);
  ack();
  char json[4096];
  cdrom_timing_json(json, sizeof json);
  const std::string j(json);
  EXPECT_EQ(json_value(j, "stream_starts"), 1u) << j;
  EXPECT_EQ(json_value(j, "read_start_count"), 1u);
  // The first sector takes two single-speed periods to arrive, because reset() sets the speed
  // divisor to 1.
  EXPECT_EQ(json_value(j, "read_start_cycles"), 2u * CDROM_PERIOD_1X);
  EXPECT_EQ(json_value(j, "pause_count"), 1u);
  EXPECT_EQ(json_value(j, "latency_upper_cycles"),
            json_value(j, "read_start_cycles") + json_value(j, "pause_cycles"));
  cdrom_timing_reset();
  cdrom_timing_json(json, sizeof json);
  EXPECT_EQ(json_value(json, "pause_count"), 0u);
  EXPECT_EQ(json_value(json, "records"), 0u);
  char tiny[8] = "xxxxxxx";
  // A size of 0 leaves no room even for a terminator, so the buffer must stay untouched.
  cdrom_timing_json(tiny, 0);
  EXPECT_EQ(tiny[0], 'x');
}

TEST_F(Diag, StatusSnapshot) {
  read_on_time(1);
  cdrom_status s{};
  cdrom_status_snapshot(&s);
  cdrom_status_snapshot(nullptr);
  // The snapshot's sequence number is the trace's running count, which lets a reader line the two
  // up.
  EXPECT_EQ(s.seq, cdrom_trace_view(nullptr));
  EXPECT_EQ(s.stat, C.stat);
  EXPECT_EQ(s.has_disc, 1);
  EXPECT_EQ(s.reading, 1);
  EXPECT_EQ(s.last_sector_lba, 20);
  EXPECT_EQ(s.sector_size, 2048);
  EXPECT_EQ(s.read_cmd, 0x06);
  char routes[1024];
  cdrom_warm_routes_json(routes, sizeof routes);
  EXPECT_NE(std::string(routes).find("\"active_route\":-1,\"arm_lba\":-1,\"route_entries\":0"),
            std::string::npos)
      << routes;
  cdrom_burst b[4];
  // The list returns how many bursts it wrote, limited by both the capacity and the number
  // recorded.
  EXPECT_EQ(cdrom_bursts_list(b, 4), std::min<u32>(4, cdrom_burst_count()));
  EXPECT_EQ(cdrom_bursts_list(b, 0), 0u);
}

}  // namespace
