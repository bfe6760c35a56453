// The capture plumbing: the dispatch-miss ring and its counts, the BIOS-call
// log, the record-frame read log, the cycle watch and dirty break, the
// trigger override, the call-edge header and the capture mark with its
// widescreen PNG (decoded by Python's zlib back to the same pixels).
#include "diag/capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diag/diag_probe.h"
#include "diag/gpu_timeline.h"
#include "diag/present_image_ring.h"
#include "diag/recorders.h"
#include "tests/support/scratch_dir.h"

namespace {

// The tests move time by assigning this. The probe port holds its address, so a recorder sees the
// new value at its next read.
u64 g_cycles = 0;
const u32 k_zero = 0;

// Points the probe clock at the two values above, with the pending part fixed at zero, so a
// recorded cycle equals g_cycles exactly. Each test that calls this ends with diag_probe_reset().
void use_cycles() {
  diag_probe_port p{};
  p.clock_cycles = &g_cycles;
  p.clock_pending = &k_zero;
  diag_set_probe_port(&p);
}

TEST(DispatchMiss, RepeatedMissCountsOnceAsUnique) {
  // The counters run for the whole process and are not cleared here, so the checks compare against
  // the values found at the start.
  const u64 t0 = dbg_dispatch_miss_total();
  const u32 u0 = dbg_dispatch_miss_unique();
  dbg_dispatch_miss_note(0x80123450u, 0x00123450u, 0x80010000u, 1, 2);
  EXPECT_EQ(dbg_dispatch_miss_total(), t0 + 1);
  EXPECT_EQ(dbg_dispatch_miss_unique(), u0 + 1);
  // Same address with a new ra and new arguments: the total grows, the unique count does not.
  dbg_dispatch_miss_note(0x80123450u, 0x00123450u, 0x80010004u, 3, 4);
  EXPECT_EQ(dbg_dispatch_miss_total(), t0 + 2);
  EXPECT_EQ(dbg_dispatch_miss_unique(), u0 + 1);
  EXPECT_EQ(dbg_dispatch_miss_count(0x00123450u), 2u);
  dispatch_miss_record r{};
  // Sequence numbers start at zero, so with t0 misses before this test its second miss is record
  // t0 + 1.
  dbg_dispatch_miss_read(t0 + 1, &r);
  EXPECT_EQ(r.seq, t0 + 1);
  EXPECT_EQ(r.ra, 0x80010004u);
  EXPECT_EQ(r.a0, 3u);
  EXPECT_EQ(dbg_dispatch_tail_total(), 0u);
  EXPECT_EQ(dbg_dispatch_tail_at(5), 0u);
}

TEST(DispatchMiss, RingKeepsTheNewest65536) {
  const u64 t0 = dbg_dispatch_miss_total();
  // Every miss has its own address, and a0 carries the loop index so that a record read back tells
  // which call wrote it.
  for (u32 i = 0; i < 70000; ++i) dbg_dispatch_miss_note(0x80000000u | (i * 4), i * 4, 0, i, 0);
  const u64 t = dbg_dispatch_miss_total();
  EXPECT_EQ(t, t0 + 70000);
  dispatch_miss_record r{};
  // The oldest record still held is total - 65536. Of 70000 misses the first 4464 are overwritten,
  // so its a0 is 4464.
  dbg_dispatch_miss_read(t - 65536, &r);
  EXPECT_EQ(r.seq, t - 65536);
  EXPECT_EQ(r.a0, 70000u - 65536u);
  EXPECT_LE(dbg_dispatch_miss_unique(), DISPATCH_MISS_COUNT_SLOTS) << "the count table is bounded";
}

TEST(BiosCall, LogAndCountsPerTableAndIndex) {
  const u64 t0 = dbg_bioscall_total();
  const u32 u0 = dbg_bioscall_unique();
  dbg_bioscall_note(0xA0, 0x3F, 0xBFC01000u, 1, 2, 3, 4, 0x80010000u);
  dbg_bioscall_note(0xA0, 0x3F, 0xBFC01000u, 5, 6, 7, 8, 0x80010004u);
  // Index 0x3F again but under table 0xB0. Counts are kept per pair of table and index, so this
  // adds a second unique entry and leaves the count for 0xA0 at 2.
  dbg_bioscall_note(0xB0, 0x3F, 0xBFC02000u, 0, 0, 0, 0, 0);
  EXPECT_EQ(dbg_bioscall_total(), t0 + 3);
  EXPECT_EQ(dbg_bioscall_unique(), u0 + 2);
  EXPECT_EQ(dbg_bioscall_count(0xA0, 0x3F), 2u);
  EXPECT_EQ(dbg_bioscall_count(0xB0, 0x3F), 1u);
  bioscall_record r{};
  ASSERT_TRUE(dbg_bioscall_read(t0 + 1, &r));
  EXPECT_EQ(r.a3, 8u);
  EXPECT_EQ(r.ra, 0x80010004u);
}

TEST(RecordFrame, RecordsOnlyInsideTheWindowOfTheArmedFrame) {
  use_cycles();
  const u64 saved = host_frame_count;
  host_frame_count = 12;
  record_frame_clear();
  record_frame_arm(0, 0, 12);  // empty window
  EXPECT_EQ(record_frame_armed, 0);
  record_frame_note_read(0, 1);
  EXPECT_EQ(record_frame_view(nullptr, nullptr), 0u);
  record_frame_arm(0x1000, 0x2000, 12);
  EXPECT_EQ(record_frame_armed, 1);
  g_cycles = 99;
  // The window includes its start and excludes its end: 0x0FFC and 0x2000 are dropped and only the
  // read at 0x1000 is logged.
  record_frame_note_read(0x0FFC, 1);
  record_frame_note_read(0x1000, 0xAABBCCDDu);
  record_frame_note_read(0x2000, 3);
  host_frame_count = 13;
  // The address lies inside the window, so only the frame number can keep this read out of the
  // log.
  record_frame_note_read(0x1004, 4);  // another frame
  // Restored before the ASSERT below, which leaves the test at once when it fails and would let
  // the changed frame number reach later tests.
  host_frame_count = saved;
  const record_frame_read* log = nullptr;
  // Starts at a nonzero value so that the zero checked below must have been written by the view
  // call.
  u64 overflow = 9;
  ASSERT_EQ(record_frame_view(&log, &overflow), 1u);
  EXPECT_EQ(log[0].kind, 4u);
  EXPECT_EQ(log[0].address, 0x1000u);
  EXPECT_EQ(log[0].value, 0xAABBCCDDu);
  EXPECT_EQ(log[0].cycle, 99u);
  EXPECT_EQ(overflow, 0u);
  record_frame_arm(0, 0, -1);
  record_frame_clear();
  diag_probe_reset();
}

TEST(CycleWatch, EndPcRecordsTheCyclesBetweenAnchorAndEnd) {
  use_cycles();
  dbg_cycle_watch_arm(0x80020000u, 0x80020100u, 2);
  // The end at 5 has no anchor before it and records nothing. Anchor 10 to end 35 gives 25. Anchor
  // 50 to end 95 gives 45, and the unrelated target at 60 does not break the pair. That fills the
  // capacity of 2, so the pair at 100 and 200 is not recorded.
  const struct {
    u32 target;
    u64 cycle;
  } steps[] = {{0x80020100u, 5}, {0x80020000u, 10}, {0x80020000u, 10}, {0x80020100u, 35},
               {0x80020000u, 50}, {0x80030000u, 60}, {0x80020100u, 95}, {0x80020000u, 100}, {0x80020100u, 200}};
  for (const auto& s : steps) {
    g_cycles = s.cycle;
    dbg_dispatch_target_hook(s.target, nullptr);
  }
  const cycle_watch_record* r = nullptr;
  ASSERT_EQ(dbg_cycle_watch_view(&r), 2u);
  EXPECT_EQ(r[0].cycle, 25u);
  EXPECT_EQ(r[1].cycle, 45u);
  // The record holds the target with its top bits cleared: 0x80020100 is stored as 0x00020100.
  EXPECT_EQ(r[1].target, 0x00020100u);
  EXPECT_EQ(dbg_cycle_watch_armed(), 0) << "capacity reached";
  // Without an end pc: the anchor's cycles.
  dbg_cycle_watch_arm(0x80020000u, 0, 5);
  g_cycles = 7;
  dbg_dispatch_target_hook(0x80020000u, nullptr);
  // Arming again starts an empty log: one record is seen here, not three.
  ASSERT_EQ(dbg_cycle_watch_view(&r), 1u);
  EXPECT_EQ(r[0].cycle, 7u);
  dbg_cycle_watch_disarm();
  diag_probe_reset();
}

TEST(DirtyBreak, FiresOnceInsideItsWindow) {
  const u64 h0 = dbg_dirty_break_state().hits;
  EXPECT_EQ(dbg_dispatch_target_hook(0x80050000u, nullptr), 0) << "not armed";
  dbg_dirty_break_arm(0x80050000u, 0x80060000u);
  // The end address is outside the window. This call must also leave the break armed, or the next
  // one could not fire.
  EXPECT_EQ(dbg_dispatch_target_hook(0x80060000u, nullptr), 0);
  EXPECT_EQ(dbg_dispatch_target_hook(0x80050010u, nullptr), 1);
  EXPECT_EQ(dbg_dispatch_target_hook(0x80050010u, nullptr), 0) << "disarmed by the hit";
  EXPECT_EQ(dbg_dirty_break_state().hits, h0 + 1);
  EXPECT_EQ(dbg_dirty_break_state().target, 0x80050010u);
}

TEST(TriggerOverride, HoldsItsValuesWhileSet) {
  u8 lt = 0, rt = 0;
  EXPECT_EQ(dbg_trigger_override(&lt, &rt), 0);
  dbg_trigger_override_set(1, 40, 200);
  EXPECT_EQ(dbg_trigger_override(&lt, &rt), 1);
  EXPECT_EQ(lt, 40u);
  EXPECT_EQ(rt, 200u);
  dbg_trigger_override_set(0, 0, 0);
  EXPECT_EQ(dbg_trigger_override(&lt, &rt), 0);
}

TEST(CallEdgeProfile, IsOneFixedHeader) {
  char a[512], b[512];
  const size_t n = ce_profile_json(a, sizeof a);
  EXPECT_EQ(std::string(a, n),
            "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
            "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}");
  // The buffer is filled while the constructor's arguments are evaluated, before the string copies
  // from it. Equal text shows that a call does not change what the next one reports.
  EXPECT_EQ(std::string(b, ce_profile_json(b, sizeof b)), std::string(a, n));
}

// A renderer double for the widescreen shot: a 3 x 2 display plus 1 column
// of extra width at scale 2, filled with a pattern.
struct fake_renderer {
  // The port's lambdas capture nothing, so their state has to be static. It is shared by the tests
  // below, and one that changes a switch must set it back to 1.
  static inline i32 wide = 1, extra = 1, enabled = 1, frozen = 0, syncs = 0;
  static inline std::string sync_reason;
  // Red changes with the column, green with the row, and blue is constant, so swapped axes or
  // channels would show. Column 7 gives 280, which leaves 24 in the red byte and carries into the
  // byte above; the expected bytes are cut from the same value.
  static u32 pixel(i32 x, i32 y) { return (static_cast<u32>(x * 40) << 16) | (static_cast<u32>(y * 70) << 8) | 0x5Au; }
  static const diag_capture_port* port() {
    static diag_capture_port p{};
    p.sync_cpu = [] { ++syncs; };
    p.has_wide_display = [] { return wide; };
    p.wide_extra_width = [] { return extra; };
    p.display_area = [](i32* x, i32* y, i32* w, i32* h) {
      *x = 16;
      *y = 8;
      *w = 3;
      *h = 2;
      return enabled;
    };
    p.scale = [] { return 2; };
    // Accepts only the origin, line and height that display_area reported and returns 0 for
    // others, so a caller that passes wrong values gets no image.
    p.render_wide_display = [](u32* out, i32 stride, i32 origin, i32 y, i32 h) {
      if (origin != 16 || y != 8 || h != 2) return 0;
      // The image is (3 + 1) * 2 = 8 pixels wide and 2 * 2 = 4 high. The stride is in bytes, hence
      // the division by 4 to index u32 pixels.
      for (i32 r = 0; r < 4; ++r)
        for (i32 c = 0; c < 8; ++c) out[r * (stride / 4) + c] = pixel(c, r);
      return 1;
    };
    p.gpu_freeze = [](int on) { frozen = on; };
    p.render_sync = [](const char* reason) { sync_reason = reason; };
    return &p;
  }
};

TEST(WideShot, PngDecodesToTheRenderedPixels) {
  diag_set_capture_port(fake_renderer::port());
  tw_test::scratch_dir dir("wideshot");
  const std::string png = (dir.path() / "w.png").string(), raw = (dir.path() / "w.rgb").string();
  i32 w = 0, h = 0;
  // Null means success; a failure returns the reason as text.
  ASSERT_EQ(dbg_wide_shot_png(png.c_str(), &w, &h), nullptr);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  std::string rgb;
  for (i32 r = 0; r < 4; ++r)
    for (i32 c = 0; c < 8; ++c) {
      const u32 p = fake_renderer::pixel(c, r);
      rgb += static_cast<char>(p >> 16);
      rgb += static_cast<char>(p >> 8);
      rgb += static_cast<char>(p);
    }
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the Python process reads it.
  std::ofstream(raw, std::ios::binary) << rgb;
  const std::string cmd = "python3 " TW_SOURCE_DIR "/tests/frontend/png_read.py " + png + " " + raw + " 8 4 > /dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  diag_set_capture_port(nullptr);
}

TEST(WideShot, FirstFailureIsReportedAndNoFileWritten) {
  tw_test::scratch_dir dir("wideshot_fail");
  const std::string png = (dir.path() / "w.png").string();
  struct row {
    i32 wide, extra, enabled;
    const char* reason;
  };
  // Each row turns off one condition and leaves the other two on, so the reason returned can come
  // only from that condition.
  const row rows[] = {
      {0, 1, 1, "active backend has no wide compositor"},
      {1, 0, 1, "native-wide not engaged (extra=0; need a wide game frame)"},
      {1, 1, 0, "display disabled"},
  };
  diag_set_capture_port(fake_renderer::port());
  for (const row& r : rows) {
    fake_renderer::wide = r.wide;
    fake_renderer::extra = r.extra;
    fake_renderer::enabled = r.enabled;
    const char* e = dbg_wide_shot_png(png.c_str(), nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, r.reason);
    EXPECT_FALSE(std::filesystem::exists(png));
  }
  // All conditions hold again, so the next call gets as far as opening its file, which fails
  // because the directory "no" was never created.
  fake_renderer::wide = fake_renderer::extra = fake_renderer::enabled = 1;
  EXPECT_STREQ(dbg_wide_shot_png((dir.path() / "no" / "w.png").c_str(), nullptr, nullptr), "cannot open file");
  diag_set_capture_port(nullptr);
  EXPECT_STREQ(dbg_wide_shot_png(png.c_str(), nullptr, nullptr), "active backend has no wide compositor");
}

TEST(CaptureMark, FreezesOnceAndWritesOneShot) {
  tw_test::scratch_dir dir("mark", true);
  diag_set_capture_port(fake_renderer::port());
  const u64 saved = host_frame_count;
  host_frame_count = 321;
  const u64 marks = dbg_capture_mark_state().marks;
  // Read before the mark and compared after the push below, so the check also shows that marking
  // adds no timeline event.
  const u64 tl = gpu_timeline_total();
  dbg_capture_mark();
  EXPECT_EQ(dbg_capture_mark_state().frozen, 1);
  EXPECT_EQ(dbg_capture_mark_state().marks, marks + 1);
  EXPECT_STREQ(dbg_capture_mark_state().file, "capture_mark_321_wide.png");
  EXPECT_EQ(dbg_capture_mark_state().shot_ok, 1);
  EXPECT_TRUE(std::filesystem::exists("capture_mark_321_wide.png"));
  EXPECT_EQ(fake_renderer::frozen, 1);
  EXPECT_EQ(fake_renderer::sync_reason, "capture_mark");
  EXPECT_EQ(gpu_timeline_frozen(), 1);
  EXPECT_EQ(present_image_ring_frozen(), 1);
  gpu_timeline_push(GPU_TIMELINE_VBLANK, 0, 0);
  EXPECT_EQ(gpu_timeline_total(), tl) << "the timeline is frozen";
  // A second mark while frozen: no file, no count.
  host_frame_count = 400;
  // The frame number is part of the file name, so a second shot would have appeared under 400 and
  // could not hide behind the first file.
  dbg_capture_mark();
  EXPECT_EQ(dbg_capture_mark_state().marks, marks + 1);
  EXPECT_FALSE(std::filesystem::exists("capture_mark_400_wide.png"));
  // Lifts the freezes, which would otherwise stay on for later tests in this process.
  dbg_capture_release();
  EXPECT_EQ(gpu_timeline_frozen(), 0);
  EXPECT_EQ(fake_renderer::frozen, 0);
  host_frame_count = saved;
  diag_set_capture_port(nullptr);
}

TEST(Fingerprint, PushesWrapAndARequestedResetRestarts) {
  // A reset takes two steps: the request only marks it, and the next
  // dbg_fingerprint_reset_if_requested() carries it out and uses up the request.
  dbg_fingerprint_request_reset();
  dbg_fingerprint_reset_if_requested();
  // Frame f goes to slot f modulo the capacity. The last three pushes overwrite slots 0 to 2, so
  // slot 2 holds the newest frame and slot 3 the oldest one left, frame 3.
  for (u32 f = 0; f < FINGERPRINT_CAPACITY + 3; ++f) dbg_fingerprint_push(f);
  const fingerprint_record* ring = nullptr;
  u32 index = 0;
  EXPECT_EQ(dbg_fingerprint_view(&ring, &index), FINGERPRINT_CAPACITY + 3u);
  EXPECT_EQ(index, 3u) << "the slot of the oldest record";
  EXPECT_EQ(ring[2].frame, FINGERPRINT_CAPACITY + 2u);
  EXPECT_EQ(ring[3].frame, 3u);
  EXPECT_EQ(ring[3].wr, FINGERPRINT_SEED);
  EXPECT_EQ(ring[3].wc, 0u);
  dbg_fingerprint_reset_if_requested();
  // The view returns the number of pushes since the reset, not the number of records held, so it
  // can exceed the capacity.
  EXPECT_EQ(dbg_fingerprint_view(nullptr, nullptr), FINGERPRINT_CAPACITY + 3u) << "nothing requested";
  dbg_fingerprint_request_reset();
  dbg_fingerprint_reset_if_requested();
  EXPECT_EQ(dbg_fingerprint_view(nullptr, &index), 0u);
  EXPECT_EQ(index, 0u);
}

TEST(FmvQuiet, FollowsTheFlag) {
  dbg_fmv_quiet_set(1);
  // The expected value depends on the environment of the test run: a variable starting with '0'
  // overrides the flag and gives 0, otherwise the flag's 1 stands. The null test comes first
  // because getenv returns null for an unset variable.
  EXPECT_EQ(dbg_fmv_quiet(), std::getenv("PSX_DEBUG_FMV_QUIET") != nullptr && std::getenv("PSX_DEBUG_FMV_QUIET")[0] == '0' ? 0 : 1);
  dbg_fmv_quiet_set(0);
  EXPECT_EQ(dbg_fmv_quiet(), 0);
}

}  // namespace
