// Present shots: single shots and bursts through the presentation backend,
// written as PNG into a scratch screenshots folder and read back; the burst
// length switch, generated-only shots, a resize during a burst, the
// no-replace rule of bursts and the PSX_PRESENT_SHOT_AT schedule.
#include "gl/present/present_shots.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gl/present/present_shot_handoff.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_finish.h"
#include "platform/output_folder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/env_switch_set.h"

namespace {
struct fake_screen {
  i32 w = 64, h = 48;
  u8 colour[3] = {10, 200, 30};
  // Starts at 100 and goes up by one with each swap, so the burst files of a fresh fixture are
  // numbered f100, f101 and so on.
  u64 frame = 100;
  int swaps = 0;
};
fake_screen sc;
bool fake_size(i32* w, i32* h) {
  *w = sc.w;
  *h = sc.h;
  return true;
}
// The picture: the colour, with the top-left pixel white so a flip shows.
bool fake_read(u8* out, i32 w, i32 h) {
  for (i32 i = 0; i < w * h; ++i) {
    out[3 * i] = sc.colour[0];
    out[3 * i + 1] = sc.colour[1];
    out[3 * i + 2] = sc.colour[2];
  }
  out[0] = out[1] = out[2] = 255;
  return true;
}
// The frame number moves on at the swap. A shot is read before the swap of its present, so the
// first present's file carries 100 and not 101.
void fake_swap() {
  ++sc.swaps;
  ++sc.frame;
}
u64 fake_frame() { return sc.frame; }
const present_backend k_screen = {.drawable_size = fake_size,
                                  .read_rgb = fake_read,
                                  .read_pixel = nullptr,
                                  .error_code = nullptr,
                                  .post_effects = nullptr,
                                  .xr_wants_frames = nullptr,
                                  .swap = fake_swap,
                                  .frame_number = fake_frame};

// Decodes a PNG of the program's writer (stored deflate blocks, filter 0).
bool read_png(const std::string& path, i32* w, i32* h, std::vector<u8>* rgb) {
  std::ifstream f(path, std::ios::binary);
  const std::string d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() < 8 || d.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  // PNG numbers have their high byte first. Each byte goes through u8 because char may be signed,
  // and a byte of 0x80 or more would otherwise spread its sign over the upper bits.
  auto be32 = [&](size_t at) {
    return (static_cast<u32>(static_cast<u8>(d[at])) << 24) | (static_cast<u32>(static_cast<u8>(d[at + 1])) << 16) |
           (static_cast<u32>(static_cast<u8>(d[at + 2])) << 8) | static_cast<u32>(static_cast<u8>(d[at + 3]));
  };
  std::string z;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence the step of
  // 12 + len. The data chunks are joined first because a deflate block may run across their
  // borders.
  for (size_t at = 8; at + 12 <= d.size();) {
    const u32 len = be32(at);
    const std::string type = d.substr(at + 4, 4);
    if (type == "IHDR") *w = static_cast<i32>(be32(at + 8)), *h = static_cast<i32>(be32(at + 12));
    if (type == "IDAT") z += d.substr(at + 8, len);
    at += 12 + len;
  }
  std::string raw;
  // Starts after the 2-byte zlib header. A stored block has 5 bytes before its data: a flag byte
  // whose lowest bit marks the last block, the length and the inverted length. This length has its
  // low byte first, unlike the PNG numbers above.
  for (size_t at = 2; at + 5 <= z.size();) {
    const bool last = (z[at] & 1) != 0;
    const u32 n = static_cast<u8>(z[at + 1]) | (static_cast<u32>(static_cast<u8>(z[at + 2])) << 8);
    raw += z.substr(at + 5, n);
    at += 5 + n;
    if (last) break;
  }
  // One filter byte stands before the pixels of each row. A 64 x 48 picture has rows of 64 * 3 + 1
  // = 193 bytes, 9264 in all, and another total is refused before the rows are cut out.
  const size_t row = static_cast<size_t>(*w) * 3 + 1;
  if (raw.size() != row * static_cast<size_t>(*h)) return false;
  rgb->clear();
  for (i32 y = 0; y < *h; ++y) rgb->insert(rgb->end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
  return true;
}

// A failed ASSERT leaves this helper but not the test that called it, so the test's later checks
// still run.
void expect_picture(const std::string& path, i32 w, i32 h, const u8 colour[3]) {
  i32 pw = 0, ph = 0;
  std::vector<u8> rgb;
  ASSERT_TRUE(read_png(path, &pw, &ph, &rgb)) << path;
  EXPECT_EQ(pw, w);
  EXPECT_EQ(ph, h);
  EXPECT_EQ(rgb[0], 255) << "top row first";
  // The middle pixel shows the plain colour, away from the white corner. For 64 x 48 it is pixel
  // 24 * 64 + 32 = 1568, at byte 4704.
  const size_t mid = (static_cast<size_t>(h / 2) * w + w / 2) * 3;
  EXPECT_EQ(rgb[mid], colour[0]);
  EXPECT_EQ(rgb[mid + 1], colour[1]);
  EXPECT_EQ(rgb[mid + 2], colour[2]);
}

class present_shots_test : public ::testing::Test {
 protected:
  void SetUp() override {
    sc = fake_screen{};
    switch_unsetenv("PSX_PRESENT_SHOT_BURST");
    switch_unsetenv("PSX_PRESENT_SHOT_GENERATED");
    switch_unsetenv("PSX_PRESENT_SHOT_AT");
    // Has to follow the three unset calls: the reset is what makes the switches count, so the
    // other order would keep a previous test's burst length or schedule.
    present_shots_reset();
    present_set_backend(&k_screen);
    folder = (scratch.path() / "screenshots").string();
    present_shot_set_folder(folder);
  }
  void TearDown() override {
    present_set_backend(nullptr);
    present_shot_set_folder("screenshots");
    char drop[512];
    // Takes a request that a test may have left pending into a buffer nobody reads. Otherwise the
    // first present of the next test could carry out this test's shot.
    present_shot_take(drop, sizeof drop);
    switch_unsetenv("PSX_PRESENT_SHOT_BURST");
    switch_unsetenv("PSX_PRESENT_SHOT_GENERATED");
    switch_unsetenv("PSX_PRESENT_SHOT_AT");
    present_shots_reset();
  }
  std::string name(const char* leaf) const { return folder + "/" + leaf; }
  tw_test::scratch_dir scratch{"present_shots"};
  std::string folder;
};
}  // namespace

TEST_F(present_shots_test, single_shot_writes_what_is_shown_into_the_folder) {
  ASSERT_TRUE(present_shot_request("one.png"));
  // The count goes up when a shot ends, not when it is requested, so reading it after the request
  // and before the present is correct.
  const u32 before = present_shot_count();
  present_finish();
  EXPECT_EQ(sc.swaps, 1);
  EXPECT_EQ(present_shot_count(), before + 1);
  EXPECT_EQ(present_shot_result(), 1);
  expect_picture(name("one.png"), 64, 48, sc.colour);
  present_finish();
  EXPECT_EQ(present_shot_count(), before + 1) << "a shot is taken once";
  // Nothing half-written stays behind.
  for (const auto& e : std::filesystem::directory_iterator(folder)) EXPECT_EQ(e.path().filename(), "one.png");
}

// A debugging client's shot goes into the debug output folder, never into
// the screenshots folder, and is not written through a link or without an
// output folder.
TEST_F(present_shots_test, a_clients_shot_goes_into_the_debug_output_folder) {
  const std::filesystem::path out = scratch.path() / "out";
  std::filesystem::create_directories(out);
  // The folder is handed over as an open directory descriptor, and the test does not close it
  // itself. output_folder_close below ends its use.
  output_folder_adopt(open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(present_shot_request_in_output_folder("client.png"));
  present_finish();
  EXPECT_EQ(present_shot_result(), 1);
  expect_picture((out / "client.png").string(), 64, 48, sc.colour);
  EXPECT_FALSE(std::filesystem::exists(name("client.png")));
  // A link in the output folder is not followed.
  tw_test::scratch_dir outside("present_shots_outside");
  // The link's target does not exist, so a write that followed the link would create target.png
  // outside and be noticed.
  ASSERT_EQ(symlink((outside.path() / "target.png").c_str(), (out / "linked.png").c_str()), 0);
  ASSERT_TRUE(present_shot_request_in_output_folder("linked.png"));
  present_finish();
  EXPECT_EQ(present_shot_result(), 1) << "the link itself is replaced";
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "target.png"));
  EXPECT_FALSE(std::filesystem::is_symlink(out / "linked.png"));
  output_folder_close();
  // Without an output folder the request is still accepted. The failure shows up at the present,
  // as result 0.
  ASSERT_TRUE(present_shot_request_in_output_folder("none.png"));
  present_finish();
  EXPECT_EQ(present_shot_result(), 0);
}

TEST_F(present_shots_test, burst_length_switch) {
  // The length is capped at 240, and a negative, non-numeric or empty value gives 0, which means
  // single shots.
  struct row {
    const char* value;
    i32 burst;
  } rows[] = {{"500", 240}, {"240", 240}, {"4", 4}, {"0", 0}, {"-3", 0}, {"many", 0}, {"", 0}};
  for (const row& r : rows) {
    switch_setenv("PSX_PRESENT_SHOT_BURST", r.value, 1);
    // The switch is looked at during the reset, so each value needs its own reset before the
    // configuration is read.
    present_shots_reset();
    EXPECT_EQ(present_shot_config().burst, r.burst) << r.value;
  }
  switch_unsetenv("PSX_PRESENT_SHOT_BURST");
  present_shots_reset();
  EXPECT_EQ(present_shot_config().burst, 0);
}

TEST_F(present_shots_test, burst_of_four_writes_four_numbered_frames) {
  switch_setenv("PSX_PRESENT_SHOT_BURST", "4", 1);
  present_shots_reset();
  ASSERT_TRUE(present_shot_request("shot"));
  const u32 before = present_shot_count();
  std::vector<u64> frames;
  for (int i = 0; i < 4; ++i) {
    // Noted before the present, because its swap already moves the number on to the next frame.
    frames.push_back(sc.frame);
    present_finish();
    if (i < 3) {
      EXPECT_EQ(present_shot_count(), before) << "still capturing";
    }
  }
  // Four presents count as one shot: the count moves once, when the last frame of the burst is in.
  EXPECT_EQ(present_shot_count(), before + 1);
  EXPECT_EQ(present_shot_result(), 1);
  for (int i = 0; i < 4; ++i) {
    const std::string want = present_shot_burst_name(name("shot"), i, 'r', frames[static_cast<size_t>(i)]);
    EXPECT_EQ(want, name(("shot_0" + std::to_string(i) + "_r_f" + std::to_string(100 + i) + ".png").c_str()));
    expect_picture(want, 64, 48, sc.colour);
  }
  // A second run's burst with the same names keeps the earlier files.
  sc.frame = 100;
  sc.colour[0] = 99;
  present_shots_reset();
  ASSERT_TRUE(present_shot_request("shot"));
  for (int i = 0; i < 4; ++i) present_finish();
  EXPECT_EQ(present_shot_result(), 1);
  const u8 old_colour[3] = {10, 200, 30};
  for (int i = 0; i < 4; ++i) {
    const std::string stem = name(("shot_0" + std::to_string(i) + "_r_f" + std::to_string(100 + i)).c_str());
    expect_picture(stem + ".png", 64, 48, old_colour);
    // A taken name gets "-2" before the extension, so shot_00_r_f100.png keeps the old picture and
    // shot_00_r_f100-2.png holds the new one.
    expect_picture(stem + "-2.png", 64, 48, sc.colour);
  }
}

TEST_F(present_shots_test, a_resize_during_a_burst_writes_the_frames_and_fails) {
  switch_setenv("PSX_PRESENT_SHOT_BURST", "4", 1);
  present_shots_reset();
  ASSERT_TRUE(present_shot_request("cut"));
  const u32 before = present_shot_count();
  present_finish();
  present_finish();
  EXPECT_EQ(present_shot_burst_captured(), 2);
  // The third present no longer matches the two frames held. That ends the burst at once: the two
  // frames are written, the resized one is dropped, and the shot counts as finished with result 0
  // and no captured frames left.
  sc.w = 80;
  present_finish();
  EXPECT_EQ(present_shot_count(), before + 1);
  EXPECT_EQ(present_shot_result(), 0);
  EXPECT_TRUE(std::filesystem::exists(name("cut_00_r_f100.png")));
  EXPECT_TRUE(std::filesystem::exists(name("cut_01_r_f101.png")));
  EXPECT_FALSE(std::filesystem::exists(name("cut_02_r_f102.png")));
  EXPECT_EQ(present_shot_burst_captured(), 0);
}

TEST_F(present_shots_test, generated_only_single_shots_wait_for_a_generated_frame) {
  switch_setenv("PSX_PRESENT_SHOT_GENERATED", "1", 1);
  present_shots_reset();
  ASSERT_TRUE(present_shot_request("gen.png"));
  const u32 before = present_shot_count();
  present_finish(false);
  present_finish(false);
  EXPECT_EQ(present_shot_count(), before) << "still pending";
  // The two presents before this one left the request pending, neither used up nor failed. The
  // flag passed here is what lets the shot be taken.
  present_finish(true);
  EXPECT_EQ(present_shot_count(), before + 1);
  EXPECT_TRUE(std::filesystem::exists(name("gen.png")));
}

TEST_F(present_shots_test, unreadable_picture_and_unsafe_paths_report_failure) {
  // With no backend the picture cannot be read. The shot still ends and is counted, so a caller
  // waiting on the count is not left hanging and finds the failure in the result.
  present_set_backend(nullptr);
  ASSERT_TRUE(present_shot_request("none.png"));
  const u32 before = present_shot_count();
  present_finish();
  EXPECT_EQ(present_shot_count(), before + 1);
  EXPECT_EQ(present_shot_result(), 0);
  EXPECT_FALSE(std::filesystem::exists(name("none.png")));
  std::string why;
  const std::vector<u8> px(3, 0);
  // A path that climbs out of the folder yields an empty name and a reason. Its target would still
  // be inside the scratch directory, so even a write that went through stays within the test's own
  // files.
  EXPECT_TRUE(present_shot_write(folder + "/../escape.png", px.data(), 1, 1, false, &why).empty());
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "escape.png"));
}

TEST_F(present_shots_test, scheduled_frames_request_shots) {
  switch_setenv("PSX_PRESENT_SHOT_AT", "3, 5", 1);
  present_shots_reset();
  // The poll turns a due frame into a request and the capture carries it out, so the poll has to
  // come first. Nothing swaps here and sc.frame stays 100, which shows that the file numbers come
  // from the list.
  for (u64 f = 0; f < 8; ++f) {
    present_shots_schedule_poll(f);
    present_shots_capture(false);
  }
  expect_picture(name("frame_3.png"), 64, 48, sc.colour);
  expect_picture(name("frame_5.png"), 64, 48, sc.colour);
  EXPECT_FALSE(std::filesystem::exists(name("frame_4.png")));
}

// Presents need not come at every host frame: a listed frame passed over
// is taken at the next present, once, under its own number.
TEST_F(present_shots_test, scheduled_frames_passed_over_are_taken_at_the_next_present) {
  switch_setenv("PSX_PRESENT_SHOT_AT", "3,5", 1);
  present_shots_reset();
  // Polls frames 0, 2, 4, 6, 8 and 10, so neither 3 nor 5 is hit. The red value is the polled
  // frame, which lets the pictures prove that 3 was taken at 4 and 5 at 6.
  for (u64 f = 0; f < 12; f += 2) {
    sc.colour[0] = static_cast<u8>(f);
    present_shots_schedule_poll(f);
    present_shots_capture(false);
  }
  const u8 at4[3] = {4, 200, 30}, at6[3] = {6, 200, 30};
  expect_picture(name("frame_3.png"), 64, 48, at4);
  expect_picture(name("frame_5.png"), 64, 48, at6);
  EXPECT_FALSE(std::filesystem::exists(name("frame_4.png")));
  EXPECT_FALSE(std::filesystem::exists(name("frame_6.png")));
  u32 files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u) << "each listed frame once";
}

// The shot step keeps a running total of its own time, so that whoever
// times a present can leave the shot's reading and writing out; a present
// without a shot adds nothing.
TEST_F(present_shots_test, the_shot_step_counts_its_own_time) {
  const u64 idle = present_shots_busy_ns();
  present_finish();
  EXPECT_EQ(present_shots_busy_ns(), idle) << "no shot requested";
  ASSERT_TRUE(present_shot_request("timed.png"));
  const u64 before = present_shots_busy_ns();
  const auto start = std::chrono::steady_clock::now();
  present_finish();
  const u64 wall = static_cast<u64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  expect_picture(name("timed.png"), 64, 48, sc.colour);
  const u64 spent = present_shots_busy_ns() - before;
  EXPECT_GT(spent, 0u);
  // The wall time spans the whole present and the shot step runs inside it, so a larger total
  // would mean time counted twice or from elsewhere.
  EXPECT_LE(spent, wall) << "only the present's own time";
  // A burst counts every frame it reads and the writing at its end.
  switch_setenv("PSX_PRESENT_SHOT_BURST", "3", 1);
  present_shots_reset();
  ASSERT_TRUE(present_shot_request("burst"));
  for (int i = 0; i < 3; ++i) {
    // Read anew for each frame, so each of the three presents has to add time by itself, not just
    // the last one that also writes the files.
    const u64 at = present_shots_busy_ns();
    present_finish();
    EXPECT_GT(present_shots_busy_ns(), at) << "frame " << i;
  }
  const u64 done = present_shots_busy_ns();
  present_finish();
  EXPECT_EQ(present_shots_busy_ns(), done) << "the burst has ended";
}
