// The present image ring fed by the presents: nothing is read back while
// the ring is idle (how a run starts), an armed ring takes a 120-row
// thumbnail of what each present shows with the host frame, a frozen ring
// and a presenter that cannot read take nothing, and the start-up switch
// PSX_PRESENT_IMAGE_RING arms the ring ("1") or keeps it off ("0", where
// arming does nothing).
#include "gl/present/present_image_capture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "diag/present_image_ring.h"
#include "diag/recorders.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_finish.h"
#include "tests/support/shown_image_backend.h"

namespace {

// A 480 x 240 picture made of 2 x 2 blocks of one colour each, so the
// thumbnail (240 x 120, every pixel the average of one block) is known.
constexpr i32 k_w = 480, k_h = 240;
int s_reads = 0;
u8 s_tint = 0;

u8 red_at(i32 bx, i32 by) { return static_cast<u8>(bx * 7 + s_tint); }
u8 green_at(i32, i32 by) { return static_cast<u8>(by * 13); }
u8 blue_at(i32 bx, i32 by) { return static_cast<u8>((bx + by) * 5); }

bool fake_size(i32* w, i32* h) {
  *w = k_w;
  *h = k_h;
  return true;
}
bool fake_read(u8* out, i32 w, i32 h) {
  ++s_reads;
  for (i32 y = 0; y < h; ++y)
    for (i32 x = 0; x < w; ++x) {
      u8* p = out + (static_cast<size_t>(y) * w + x) * 3;
      p[0] = red_at(x / 2, y / 2);
      p[1] = green_at(x / 2, y / 2);
      p[2] = blue_at(x / 2, y / 2);
    }
  return true;
}
const present_backend k_screen = tw_test::shown_image_backend(fake_size, fake_read);
const present_backend k_blind = tw_test::shown_image_backend(fake_size, nullptr);

u32 ring_count() {
  u32 lo = 0, hi = 0, n = 0;
  return present_image_ring_frame_range(&lo, &hi, &n);
}

// One present at host frame `frame`.
void present_at(u64 frame) {
  host_frame_count = frame;
  present_finish(false);
}

TEST(PresentImageCapture, IdleUntilArmedThenRecordsWhatIsShown) {
  present_set_backend(&k_screen);
  ASSERT_EQ(present_image_ring_recording(), 0) << "a run starts with the ring idle";
  present_at(10);
  EXPECT_EQ(s_reads, 0) << "an idle ring reads nothing back";
  EXPECT_EQ(ring_count(), 0u);

  present_image_ring_arm();
  EXPECT_EQ(present_image_ring_recording(), 1);
  const u64 busy = present_shots_busy_ns();
  present_at(11);
  s_tint = 1;
  present_at(12);
  EXPECT_EQ(s_reads, 2);
  EXPECT_GT(present_shots_busy_ns(), busy) << "the read-backs count as diagnostic time";
  u32 oldest = 0, newest = 0;
  EXPECT_EQ(present_image_ring_seq_range(&oldest, &newest), 2u);
  EXPECT_EQ(oldest, 1u);

  struct row {
    u32 seq;
    u64 frame;
    u8 tint;
  };
  for (const row& r : {row{1, 11, 0}, row{2, 12, 1}}) {
    u8* rgb = nullptr;
    u32 w = 0, h = 0, f = 0;
    ASSERT_EQ(present_image_ring_get_by_seq(r.seq, &rgb, &w, &h, &f), 1) << r.seq;
    const std::unique_ptr<u8[]> own(rgb);
    EXPECT_EQ(f, r.frame);
    ASSERT_EQ(w, 240u);
    ASSERT_EQ(h, 120u);
    s_tint = r.tint;
    int bad = 0;
    for (u32 y = 0; y < h; ++y)
      for (u32 x = 0; x < w; ++x) {
        const u8* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
        const i32 bx = static_cast<i32>(x), by = static_cast<i32>(y);
        if (p[0] != (red_at(bx, by) & 0xF8) || p[1] != (green_at(bx, by) & 0xFC) || p[2] != (blue_at(bx, by) & 0xF8))
          ++bad;
      }
    EXPECT_EQ(bad, 0) << "thumbnail " << r.seq << " differs from the shown blocks";
  }

  // Frozen (the capture mark): no read, no push; released: recording again.
  present_image_ring_set_frozen(1);
  EXPECT_EQ(present_image_ring_recording(), 0);
  present_at(13);
  EXPECT_EQ(s_reads, 2);
  present_image_ring_set_frozen(0);
  present_at(14);
  EXPECT_EQ(s_reads, 3);
  EXPECT_EQ(present_image_ring_seq_range(nullptr, nullptr), 3u);

  // A presenter that cannot read its image pushes nothing.
  present_set_backend(&k_blind);
  present_at(15);
  EXPECT_EQ(present_image_ring_seq_range(nullptr, nullptr), 3u);
  present_set_backend(nullptr);
}

// The switch is read once per process, so each value runs in a fresh one.
TEST(PresentImageCapture, StartUpSwitch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct row {
    const char* value;
    int at_start, after_arm;
  };
  for (const row& r : {row{"1", 1, 1}, row{"0", 0, 0}, row{"", 0, 1}, row{"off", 1, 1}}) {
    EXPECT_EXIT(
        {
          setenv("PSX_PRESENT_IMAGE_RING", r.value, 1);
          const int start = present_image_ring_recording();
          present_image_ring_arm();
          present_set_backend(&k_screen);
          present_at(5);
          const int pushed = present_image_ring_seq_range(nullptr, nullptr) == 1u ? 1 : 0;
          _exit(start == r.at_start && present_image_ring_recording() == r.after_arm && pushed == r.after_arm ? 0
                                                                                                                 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "PSX_PRESENT_IMAGE_RING=\"" << r.value << "\"";
  }
}

}  // namespace
