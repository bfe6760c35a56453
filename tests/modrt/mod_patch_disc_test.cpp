// Disc patches and overlays on the drive's read path: raw and user-data
// passes, Mode 2 Form 1 at +24, per-sector registration, the read-time and
// the put-in-force guards.
#include <gtest/gtest.h>

#include <cstring>

#include "modrt/mod_entry_services.h"
#include "modrt/mod_patches.h"
#include "tests/modrt/modrt_fixture.h"

using namespace tw_test;
using TarnwickV4::MOD_TARGET_DISC_RAW;
using TarnwickV4::MOD_TARGET_DISC_USER;

namespace {

// Puts a plan in force, marks the runtime booted and then hands sector buffers to
// mod_disc_read_patch, looking at which bytes changed in place. The buffers stand for stock
// sectors whose user byte i holds i & 0xFF, so a patch's expected bytes follow from its offset.
// Nothing is patched until mod_runtime_mark_booted has run, so a test that expects changes must
// call it before the read. The last two tests go through mod_runtime_set_plan with a reader, which
// checks the guards against the stock disc before any read.
constexpr u32 LBA = 20;

// A raw sector of the given mode and form: sync, header, subheader, then
// user bytes (i & 0xFF) from offset 24.
std::vector<u8> raw_sector(u8 mode, bool form2) {
  // The zero fill also supplies byte 11, the closing 0x00 of the sync pattern. The subheader is
  // stored twice, at 16 and at 20, and bit 0x20 of its submode byte marks Form 2. User bytes start
  // at 24 for mode 1 as well, so the same offsets can be checked for all rows.
  std::vector<u8> s(2352, 0);
  s[0] = 0;
  for (int i = 1; i < 11; ++i) s[i] = 0xFF;
  s[15] = mode;
  s[16] = s[20] = 0;
  s[18] = s[22] = form2 ? 0x20 : 0x08;
  for (int i = 24; i < 2352; ++i) s[i] = static_cast<u8>(i - 24);
  return s;
}

class mod_disc_test : public modrt_test {
 protected:
  // Booted reads of user data at LBA and LBA + 1, both holding (i & 0xFF).
  void read_two(std::vector<u8>* a, std::vector<u8>* b) {
    // Both sectors get the same stock bytes, so a patch applied to the wrong one of the two could
    // still pass its guard there and would show in the results.
    a->resize(2048);
    b->resize(2048);
    for (int i = 0; i < 2048; ++i) (*a)[i] = (*b)[i] = static_cast<u8>(i);
    mod_disc_read_patch(LBA, 0, a->data(), a->size());
    mod_disc_read_patch(LBA + 1, 0, b->data(), b->size());
  }
  // A raw patch at offset 100 of the sector and a user patch at user offset 10.
  TarnwickV4::ModPlan raw_and_user() {
    TarnwickV4::ModPlan plan = plan_named("dd");
    // Raw byte 100 is user byte 100 - 24 = 76, hence the expected {76, 77}. The user patch starts
    // at 20 * 2048 + 10, which is raw byte 34 of the same sector, so the two patches never
    // overlap.
    plan.writes.push_back(write(MOD_TARGET_DISC_RAW, LBA * 2352ull + 100, {76, 77}, {0xA0, 0xA1}));
    plan.writes.push_back(write(MOD_TARGET_DISC_USER, LBA * 2048ull + 10, {10, 11, 12}, {0xB0, 0xB1, 0xB2}));
    return plan;
  }
};

TEST_F(mod_disc_test, raw_reads_by_sector_form) {
  struct row {
    const char* name;
    u8 mode;
    bool form2;
    bool user_pass;
  };
  // On a raw read the user patches are applied only when the sector is Mode 2 Form 1. The raw
  // patch lands in all three rows, which shows that the missing user bytes come from the sector's
  // form and not from a failed guard.
  const row rows[] = {{"mode2 form1", 2, false, true}, {"mode2 form2", 2, true, false}, {"mode1", 1, false, false}};
  for (const row& r : rows) {
    start_with(raw_and_user());
    mod_runtime_mark_booted();
    std::vector<u8> s = raw_sector(r.mode, r.form2);
    mod_disc_read_patch(LBA, 1, s.data(), s.size());
    EXPECT_EQ(s[100], 0xA0) << r.name;
    EXPECT_EQ(s[101], 0xA1) << r.name;
    EXPECT_EQ(s[24 + 10], r.user_pass ? 0xB0 : 10) << r.name;
    EXPECT_EQ(s[24 + 12], r.user_pass ? 0xB2 : 12) << r.name;
  }
}

TEST_F(mod_disc_test, user_reads_get_only_the_user_maps_and_nothing_before_boot) {
  start_with(raw_and_user());
  std::vector<u8> user(2048);
  for (int i = 0; i < 2048; ++i) user[i] = static_cast<u8>(i);
  // This copy is the reference for the read before boot and later serves as the stock content of
  // sector 21.
  std::vector<u8> before = user;
  mod_disc_read_patch(LBA, 0, user.data(), user.size());
  EXPECT_EQ(user, before);  // not booted yet
  mod_runtime_mark_booted();
  mod_disc_read_patch(LBA, 0, user.data(), user.size());
  EXPECT_EQ(user[10], 0xB0);
  EXPECT_EQ(user[12], 0xB2);
  EXPECT_EQ(user[76], 76);  // the raw patch is not a user-data patch
  // Byte 10 of sector 21 also holds 10, so the guard would match here. It stays 10 only because
  // the patch is registered for sector 20 alone.
  mod_disc_read_patch(LBA + 1, 0, before.data(), before.size());
  EXPECT_EQ(before[10], 10);
}

TEST_F(mod_disc_test, a_patch_across_a_sector_boundary_is_applied_in_both) {
  TarnwickV4::ModPlan plan = plan_named("cross");
  // The four bytes start two before the end of sector 20: 2046 & 0xFF is 0xFE, then 0xFF, then
  // 0x00 and 0x01 from the start of sector 21. Guard and data must be cut at the same place for
  // both halves to match.
  plan.writes.push_back(write(MOD_TARGET_DISC_USER, LBA * 2048ull + 2046, {0xFE, 0xFF, 0x00, 0x01}, {1, 2, 3, 4}));
  start_with(plan);
  mod_runtime_mark_booted();
  std::vector<u8> a, b;
  read_two(&a, &b);
  EXPECT_EQ(a[2046], 1);
  EXPECT_EQ(a[2047], 2);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 4);
  EXPECT_EQ(b[2], 2);
  // A guard that failed on either half would have set this flag.
  EXPECT_EQ(mod_runtime_disc()->disc_overlay_disabled, 0);
}

TEST_F(mod_disc_test, sparse_pieces_split_across_sectors) {
  TarnwickV4::ModPlan plan = plan_named("sparse");
  TarnwickV4::ModPlanWrite w = write(MOD_TARGET_DISC_USER, LBA * 2048ull + 2044, {0xFC, 0xFD, 0xFE, 0xFF, 0, 1, 2}, {});
  // Piece offsets count from the start of the write, not of the sector. Offset 1 is byte 2045, and
  // offset 3 is byte 2047, so 0xD3 ends sector 20 while 0xD4 and 0xD5 open sector 21. The gaps at
  // 2044 and 2046 and the last byte are guarded but not written.
  w.pieces = {{1, {0xD1}}, {3, {0xD3, 0xD4, 0xD5}}};
  plan.writes.push_back(w);
  start_with(plan);
  mod_runtime_mark_booted();
  std::vector<u8> a, b;
  read_two(&a, &b);
  EXPECT_EQ((std::vector<u8>{a[2044], a[2045], a[2046], a[2047]}), (std::vector<u8>{0xFC, 0xD1, 0xFE, 0xD3}));
  EXPECT_EQ((std::vector<u8>{b[0], b[1], b[2]}), (std::vector<u8>{0xD4, 0xD5, 2}));
}

TEST_F(mod_disc_test, an_overlay_from_the_previous_sector_copies_its_tail) {
  TarnwickV4::ModPlan plan = plan_named("ov");
  TarnwickV4::ModPlanOverlay o;
  o.target = MOD_TARGET_DISC_USER;
  // Three bytes before sector 20 is byte 2045 of sector 19. Of the five overlay bytes, three fill
  // the end of sector 19 and the remaining two open sector 20, so the second copy must start at
  // index 3 of the data.
  o.offset = LBA * 2048ull - 3;
  o.data = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4};
  plan.overlays.push_back(o);
  start_with(plan);
  mod_runtime_mark_booted();
  std::vector<u8> prev(2048, 0), cur(2048, 0);
  mod_disc_read_patch(LBA - 1, 0, prev.data(), prev.size());
  mod_disc_read_patch(LBA, 0, cur.data(), cur.size());
  EXPECT_EQ((std::vector<u8>{prev[2045], prev[2046], prev[2047]}), (std::vector<u8>{0xC0, 0xC1, 0xC2}));
  EXPECT_EQ((std::vector<u8>{cur[0], cur[1], cur[2]}), (std::vector<u8>{0xC3, 0xC4, 0}));
}

TEST_F(mod_disc_test, a_read_time_guard_failure_switches_disc_patching_off) {
  start_with(raw_and_user());
  mod_runtime_mark_booted();
  // The user patch expects 10 at byte 10 and finds 0x33, which gives the position 20+10 in the
  // message.
  std::vector<u8> user(2048, 0x33);
  testing::internal::CaptureStderr();
  mod_disc_read_patch(LBA, 0, user.data(), user.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: disc mod plan dd rejected at LBA 20+10 (expected-byte guard failed; disc overlay disabled)\n");
  EXPECT_EQ(user, std::vector<u8>(2048, 0x33));
  // This sector matches both guards, yet it stays as it was: one failure turns off the raw patches
  // too, for later reads as well.
  std::vector<u8> s = raw_sector(2, false);
  mod_disc_read_patch(LBA, 1, s.data(), s.size());
  EXPECT_EQ(s[100], 76);
}

// The stock disc for the put-in-force check: user bytes (i & 0xFF) in every
// sector, except that LBA 20's byte 11 reads 0x44 when `bad` is set.
struct stock_disc {
  bool bad = false;
};
bool stock_reader(void* user, u32 lba, int raw, u8* buffer) {
  const stock_disc* d = static_cast<const stock_disc*>(user);
  if (raw != 0) {
    std::vector<u8> s = raw_sector(2, false);
    std::memcpy(buffer, s.data(), s.size());
  } else {
    for (int i = 0; i < 2048; ++i) buffer[i] = static_cast<u8>(i);
  }
  // The same disc byte is altered in both views, at 11 in the user data and at 24 + 11 in the raw
  // sector, so the check fails whichever way the sector is read.
  if (d->bad && lba == LBA) buffer[raw != 0 ? 24 + 11 : 11] = 0x44;
  return true;
}

TEST_F(mod_disc_test, a_disc_guard_failing_on_the_stock_disc_rejects_the_whole_plan) {
  TarnwickV4::ModPlan plan = raw_and_user();
  // A RAM patch joins the plan to show that a failing disc guard drops the writes for the other
  // target too.
  plan.writes.push_back(write(TarnwickV4::MOD_TARGET_MAIN_EXE, 0x80020000u, {0}, {7}));
  start();
  stock_disc disc{true};
  std::string error;
  testing::internal::CaptureStderr();
  // A rejected plan is not an error of the call: it returns true and reports on standard error.
  // The address there is the byte offset in user data, 20 * 2048 + 11 = 40971 = 0xA00B.
  ASSERT_TRUE(mod_runtime_set_plan(plan, stock_reader, &disc, &error)) << error;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: mod plan dd rejected at 0x0000A00B (expected-byte guard failed; booting unmodified)\n");
  mod_runtime_mark_booted();
  std::vector<u8> s = raw_sector(2, false);
  mod_disc_read_patch(LBA, 1, s.data(), s.size());
  EXPECT_EQ(s[100], 76);  // no raw patch either
  mod_apply_ram_plan(0x80010000u);
  EXPECT_EQ(bus_read8(0x80020000u), 0);  // nor the RAM patch
}

TEST_F(mod_disc_test, a_stock_disc_that_matches_keeps_the_plan) {
  start();
  stock_disc disc{false};
  std::string error;
  // Same plan and reader with byte 11 intact: the plan is kept, and both patches reach the raw
  // read below.
  ASSERT_TRUE(mod_runtime_set_plan(raw_and_user(), stock_reader, &disc, &error)) << error;
  EXPECT_EQ(mod_runtime_get()->plan_rejected, 0);
  mod_runtime_mark_booted();
  std::vector<u8> s = raw_sector(2, false);
  mod_disc_read_patch(LBA, 1, s.data(), s.size());
  EXPECT_EQ(s[100], 0xA0);
  EXPECT_EQ(s[24 + 10], 0xB0);
}

}  // namespace
