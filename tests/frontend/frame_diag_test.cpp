/*
 * Checks the lookups into the present and load-transition rings, the changes and status text of
 * dynamic resolution, and the finding and decoding of the window icon. The dynamic-resolution
 * tests drive the real functions through a table of callbacks onto one global fake renderer: a
 * request goes through the table, changes the fake's level, and is then read back from the fake,
 * the step statistics or the status text. Their fixture renews that shared state and installs the
 * table before each test. The icon tests build their files in scratch folders or in memory, and
 * most of them are about input that has to be refused.
 */
#include "frontend/frame_diag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/frame_telemetry.h"
#include "core/png_writer.h"
#include "frontend/window_cadence.h"
#include "tests/support/scratch_dir.h"
#include "zlib.h"

namespace {

TEST(frame_diag, present_ring_keeps_the_last_4096_events) {
  present_route_reset();
  EXPECT_EQ(present_ring_count(), 0u);
  present_event e{};
  EXPECT_FALSE(present_ring_entry(0, &e));
  // The loop number is stored as the present width, so an entry read back tells which push it came
  // from. The width varies with i % 7 as a second check.
  for (i32 i = 0; i < 5000; ++i) present_ring_push(1, 320 + (i % 7), 240, i);
  const u64 total = present_ring_count();
  ASSERT_EQ(total, 5000u);
  // Entries are addressed by their running number, not by slot. After 5000 pushes the oldest one
  // left is 904, with present width 904 and width 320 + 904 % 7 = 321; 903 has been overwritten.
  ASSERT_TRUE(present_ring_entry(total - 4096, &e));
  EXPECT_EQ(e.present_width, static_cast<u16>(total - 4096));
  EXPECT_EQ(e.width, 320 + (total - 4096) % 7);
  EXPECT_FALSE(present_ring_entry(total - 4097, &e));
  EXPECT_FALSE(present_ring_entry(total, &e));
  // The largest possible number is refused like any other that was not yet pushed; it must not
  // wrap round to a valid slot.
  EXPECT_FALSE(present_ring_entry(~0ull, &e));
  ASSERT_TRUE(present_ring_entry(total - 1, &e));
  EXPECT_EQ(e.present_width, 4999);
  present_route_reset();
}

TEST(frame_diag, load_transitions_keep_the_last_512) {
  frame_body_reset();
  for (u32 i = 0; i < 600; ++i) {
    // Writes the ring by hand: the slot is the sequence number modulo the size, and the sequence
    // moves on afterwards. Entry 599 thus lands in slot 87 and replaces entry 87, which leaves 88
    // as the oldest readable one.
    load_accel_ring[load_accel_ring_seq % LOAD_ACCEL_RING_SIZE] = {i, 0, 0, 0, 1, 0};
    ++load_accel_ring_seq;
  }
  load_accel_entry e{};
  EXPECT_EQ(load_transition_count(), 600u);
  ASSERT_TRUE(load_transition_entry(600 - 512, &e));
  EXPECT_EQ(e.host_frame, 88u);
  EXPECT_FALSE(load_transition_entry(600 - 513, &e));
  EXPECT_FALSE(load_transition_entry(600, &e));
  frame_body_reset();
}

TEST(frame_diag, debug_key_answers_unavailable) {
  char buf[64];
  EXPECT_EQ(debug_key_unavailable("gpu", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "unavailable (debug tools not built)");
  // Exactly fits "unavailable" and its terminator, 11 + 1 bytes, so the longer text is cut there
  // and still terminated.
  char small[12];
  EXPECT_EQ(debug_key_unavailable("gpu", small, sizeof small), 0);
  EXPECT_STREQ(small, "unavailable");
  // A null buffer with a non-zero size must be accepted, and a size of 0 must leave the buffer
  // untouched, without even a terminator.
  EXPECT_EQ(debug_key_unavailable("gpu", nullptr, 10), 0);
  buf[0] = 'x';
  EXPECT_EQ(debug_key_unavailable("gpu", buf, 0), 0);
  EXPECT_EQ(buf[0], 'x');
}

// A renderer whose level follows the request unless it is refused.
struct fake_renderer {
  i32 level = 2;
  i32 refused = -1;  // this level cannot be made current
  // -1 stands for no force request yet. 0 could not, because forcing level 0 is how a force is
  // released.
  i32 forced = -1;
  i32 set_calls = 0;
  bool has_status = false;
  dynres_controller_status status;
};
fake_renderer g_r;
const dynres_level_ops k_ops = {
    [] { return g_r.level; },
    [] { return 6; },
    [] { return 1; },
    [](i32 l) {
      // Refused requests are counted too, so a test can tell a switch that was tried and failed
      // from one that was not tried.
      ++g_r.set_calls;
      if (l != g_r.refused) g_r.level = l;
    },
    [](i32 l) {
      // Answers with the level that results: the forced one, or 3 on a release, standing for what
      // the controller would pick itself.
      g_r.forced = l;
      return l == 0 ? 3 : l;
    },
    [](dynres_controller_status* out) {
      if (!g_r.has_status) return false;
      *out = g_r.status;
      // The level comes from the fake's live value and not from the prepared status, so the two
      // cannot disagree after a switch.
      out->level = g_r.level;
      return true;
    },
};

class frame_diag_dynres : public ::testing::Test {
 protected:
  // The step statistics are global and accumulate, so they are cleared here for the exact counts
  // below to hold.
  void SetUp() override {
    g_r = fake_renderer{};
    dynres_steps = dynres_step_stats{};
    dynres_set_level_ops(&k_ops);
    dynres_enabled = true;
  }
  void TearDown() override {
    dynres_set_level_ops(nullptr);
    dynres_enabled = false;
    dynres_steps = dynres_step_stats{};
  }
};

// There are two separate grounds for -1: the feature is off, or no callbacks are installed. The
// first must also leave the renderer unasked, which forced still being -1 shows.
TEST_F(frame_diag_dynres, force_with_dynamic_resolution_off_changes_nothing) {
  dynres_enabled = false;
  EXPECT_EQ(dynres_force_level(4), -1);
  EXPECT_EQ(g_r.forced, -1);
  EXPECT_EQ(g_r.level, 2);
  EXPECT_FALSE(dynres_steps.stepped);
  dynres_set_level_ops(nullptr);
  dynres_enabled = true;
  EXPECT_EQ(dynres_force_level(4), -1);  // no renderer controllers
}

// Two switches are recorded, 2 to 5 and then 5 to 3. The release applies the level the callback
// returned, not the 0 that was passed in.
TEST_F(frame_diag_dynres, force_applies_the_resulting_level) {
  EXPECT_EQ(dynres_force_level(5), 5);
  EXPECT_EQ(g_r.level, 5);
  EXPECT_EQ(dynres_force_level(0), 3);  // released: the controller's level
  EXPECT_EQ(g_r.forced, 0);
  EXPECT_EQ(g_r.level, 3);
  EXPECT_EQ(dynres_steps.steps, 2u);
}

// The set callback returns nothing, so whether a switch took can be seen only from the level
// afterwards. Asking for the current level makes no call at all, the refused 4 makes one call but
// no record, and 3 makes one call and one record.
TEST_F(frame_diag_dynres, apply_records_only_switches_that_took) {
  dynres_apply_level(2);  // the current level
  EXPECT_EQ(g_r.set_calls, 0);
  EXPECT_FALSE(dynres_steps.stepped);
  EXPECT_EQ(dynres_steps.steps, 0u);
  g_r.refused = 4;
  dynres_apply_level(4);
  EXPECT_EQ(g_r.set_calls, 1);
  EXPECT_FALSE(dynres_steps.stepped);
  dynres_apply_level(3);
  EXPECT_TRUE(dynres_steps.stepped);
  EXPECT_EQ(dynres_steps.last_from, 2);
  EXPECT_EQ(dynres_steps.last_to, 3);
  EXPECT_GE(dynres_steps.last_ms, 0.0);
  EXPECT_EQ(dynres_steps.steps, 1u);
}

TEST_F(frame_diag_dynres, info_reports_the_floor_only_when_on) {
  bool on = false;
  i32 level = 0, floor = 0, ceiling = 0;
  dynres_info_get(&on, &level, &floor, &ceiling);
  EXPECT_TRUE(on);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(floor, 1);
  EXPECT_EQ(ceiling, 6);
  dynres_enabled = false;
  // Results that are not wanted may be null.
  dynres_info_get(&on, nullptr, &floor, nullptr);
  EXPECT_FALSE(on);
  EXPECT_EQ(floor, 0);
}

bool ends_with(const std::string& t, const std::string& tail) {
  // The size is compared first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail.
  return t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
}

// Now is 10 s of a counter in milliseconds.
const telemetry_clock k_ten_seconds = {[] { return u64{10000}; }, [] { return u64{1000}; }, [] { return u64{10000}; }};

TEST_F(frame_diag_dynres, status_reports_the_gpu_load_controller) {
  char buf[2048];
  EXPECT_EQ(dynres_status_json(buf, sizeof buf), 0);  // no controller state
  EXPECT_STREQ(buf, "");
  frame_telemetry_set_clock(&k_ten_seconds);
  g_r.has_status = true;
  // A reference into the fake, so what is set here is what the status callback copies out.
  dynres_controller_status& c = g_r.status;
  c.requested = 2;
  c.ceiling = 6;
  c.floor = 1;
  c.load = 0.8125;
  c.vblank_hz = 59.94;
  c.hold = "fast-forward";
  c.hold_until_s = 11.5;          // 1.5 s left
  c.down_blocked_until_s = 9.0;  // passed: 0
  // Only levels with time left are listed in the text. At 10 s, level 3 has 12.3 - 10 = 2.3 s and
  // level 5 a flat 4.0 s; every other level returns 0 and is left out.
  c.cooldown_left = [](i32 level, double now) { return level == 3 ? 12.3 - now : level == 5 ? 4.0 : 0.0; };
  // Done before the text is formatted, so that it has a step from 2 to 4 to report; 960 internal
  // lines are 240 for each of the 4 levels.
  dynres_apply_level(4);
  const int len = dynres_status_json(buf, sizeof buf);
  const std::string t = buf;
  EXPECT_EQ(static_cast<size_t>(len), t.size());
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. The load 0.8125 is exactly half-way between two 3-digit values and prints as 0.812.
  EXPECT_EQ(t.rfind("\"enabled\":1,\"requested\":2,\"ceiling\":6,\"floor\":1,\"level\":4,\"internal_lines\":960,"
                    "\"forced\":0,\"load\":0.812,\"late\":0,\"vblank_hz\":59.94,\"scaled_share\":0.000,"
                    "\"hold\":\"fast-forward\",\"hold_s\":1.50,\"last_reason\":\"\",",
                    0),
            0u)
      << t;
  EXPECT_NE(t.find("\"steps\":1,\"deferred\":0,\"last_from\":2,\"last_to\":4,"), std::string::npos) << t;
  EXPECT_TRUE(ends_with(t, "\"down_blocked_s\":0.0,\"up_blocked\":{\"3\":2.3,\"5\":4.0}")) << t;
  EXPECT_EQ(t.find("render_thread"), std::string::npos);
  // Off: no floor and no cooldowns.
  dynres_enabled = false;
  dynres_status_json(buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("\"enabled\":0,\"requested\":2,\"ceiling\":6,\"floor\":0,"), std::string::npos);
  EXPECT_NE(std::string(buf).find("\"up_blocked\":{}"), std::string::npos);
  frame_telemetry_set_clock(nullptr);
}

// The budget is what the headroom leaves over: 1 - 0.15 = 0.850. This form opens with a mode entry
// that the GPU load form does not have.
TEST_F(frame_diag_dynres, status_reports_the_render_cost_controller) {
  frame_telemetry_set_clock(&k_ten_seconds);
  g_r.has_status = true;
  g_r.status.render_cost = true;
  g_r.status.headroom_share = 0.15;
  g_r.status.fast_downs = 7;
  g_r.status.descent_armed = 1;
  char buf[2048];
  const int len = dynres_status_json(buf, sizeof buf);
  const std::string t = buf;
  EXPECT_EQ(t.rfind("\"mode\":\"render_thread\",\"enabled\":1,", 0), 0u) << t;
  EXPECT_NE(t.find("\"budget\":0.850,"), std::string::npos) << t;
  EXPECT_TRUE(ends_with(t, "\"fast_downs\":7,\"descent_armed\":1")) << t;
  // As with snprintf, the full length is returned even when the buffer is too small, while the
  // text is cut to 31 characters and a terminator.
  char small[32];
  EXPECT_EQ(dynres_status_json(small, sizeof small), len);  // the length the formatting produced
  EXPECT_EQ(std::strlen(small), 31u);
  frame_telemetry_set_clock(nullptr);
}

// Makes the parent folders first, since opening a file for writing does not create them. The
// temporary stream closes at the end of the statement, so the file is complete on return.
void touch(const std::filesystem::path& p) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// The order of search is bin/assets, then bin, then assets beside bin. The rows with several files
// prove the priority, and the row with a trailing slash makes a folder where the file would be.
TEST(frame_diag_icon, asset_path_takes_the_first_candidate_that_is_a_file) {
  struct row {
    std::vector<const char*> files;  // relative to the scratch folder; the base is "bin"
    const char* found;                // relative, or "" for none
  };
  const row rows[] = {
      {{"bin/assets/tarnwick.png"}, "bin/assets/tarnwick.png"},
      {{"bin/tarnwick.png"}, "bin/tarnwick.png"},
      {{"assets/tarnwick.png"}, "bin/../assets/tarnwick.png"},
      {{"assets/tarnwick.png", "bin/tarnwick.png", "bin/assets/tarnwick.png"}, "bin/assets/tarnwick.png"},
      {{"assets/tarnwick.png", "bin/tarnwick.png"}, "bin/tarnwick.png"},
      {{"bin/assets/tarnwick.png/"}, ""},  // a folder of that name is no file
      {{}, ""},
  };
  for (const row& r : rows) {
    tw_test::scratch_dir dir("asset_path");
    // Needed even for rows without a file in it, because a path through "bin/.." resolves on POSIX
    // systems only if bin exists.
    std::filesystem::create_directories(dir.path() / "bin");
    for (const char* f : r.files) {
      const std::string name = f;
      if (name.back() == '/')
        std::filesystem::create_directories(dir.path() / name);
      else
        touch(dir.path() / name);
    }
    const std::string got = asset_path_in((dir.path() / "bin").string());
    // Compared as text, so the third candidate has to come back with its "bin/.." still in it and
    // not shortened.
    const std::string want = r.found[0] == '\0' ? "" : (dir.path() / r.found).string();
    EXPECT_EQ(got, want);
  }
}

TEST(frame_diag_icon, icon_decodes_to_rgba_and_broken_files_are_refused) {
  tw_test::scratch_dir dir("icon");
  const i32 w = 5, h = 3;
  std::vector<u8> rgb(w * h * 3);
  // Neighbouring bytes differ by 17, so swapped channels or a shifted row would show up in the
  // comparison.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<u8>(i * 17);
  const std::string png = (dir.path() / "tarnwick.png").string();
  std::string error;
  ASSERT_TRUE(png_save_rgb(png, rgb.data(), w, h, &error)) << error;
  std::string rgba;
  i32 gw = 0, gh = 0;
  ASSERT_TRUE(icon_image_load(png, &rgba, &gw, &gh));
  EXPECT_EQ(gw, w);
  EXPECT_EQ(gh, h);
  ASSERT_EQ(rgba.size(), static_cast<size_t>(w * h * 4));
  for (i32 i = 0; i < w * h; ++i) {
    EXPECT_EQ(static_cast<u8>(rgba[i * 4 + 0]), rgb[i * 3 + 0]);
    EXPECT_EQ(static_cast<u8>(rgba[i * 4 + 1]), rgb[i * 3 + 1]);
    EXPECT_EQ(static_cast<u8>(rgba[i * 4 + 2]), rgb[i * 3 + 2]);
    EXPECT_EQ(static_cast<u8>(rgba[i * 4 + 3]), 255);
  }
  // Missing, empty, cut short and not a picture: nothing, no crash.
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cut = (dir.path() / "cut.png").string();
  // Half of a valid file: the signature is right and the data stops early, so a check of the
  // signature alone would not refuse it.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  const std::string empty = (dir.path() / "empty.png").string();
  std::ofstream(empty, std::ios::binary).flush();
  const std::string text = (dir.path() / "text.png").string();
  std::ofstream(text) << "not a picture";
  for (const std::string& p : {std::string(), (dir.path() / "none.png").string(), cut, empty, text})
    EXPECT_FALSE(icon_image_load(p, &rgba, &gw, &gh)) << p;
  window_set_icon(nullptr, nullptr);  // no window: nothing happens
}

// A PNG of w x h 8-bit RGB whose image data is `raw` deflated, and whose
// image chunk claims `claimed` bytes when that is not zero.
std::vector<u8> png_with(u32 w, u32 h, const std::vector<u8>& raw, u32 claimed = 0) {
  // n goes in as the room available and comes back as the compressed size, to which the buffer is
  // then cut.
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::vector<u8> z(n);
  EXPECT_EQ(compress(z.data(), &n, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  z.resize(n);
  std::vector<u8> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put32 = [&out](u32 v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<u8>(v >> s));
  };
  // The checksum covers the type and the data but not the length. A false length therefore leaves
  // it correct for the bytes present, and the claimed size is the only thing wrong with the chunk.
  auto chunk = [&](const char* type, const std::vector<u8>& data, u32 len) {
    put32(len);
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(static_cast<u32>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))));
  };
  std::vector<u8> ihdr;
  for (u32 v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<u8>(v >> s));
  // Bit depth 8, colour type 2 (RGB), then the standard compression and filter methods and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr, 13);
  chunk("IDAT", z, claimed != 0 ? claimed : static_cast<u32>(z.size()));
  chunk("IEND", {}, 0);
  return out;
}

// The decoder would grow its buffers for whatever the file claims: image
// data that inflates to more than the header's rows need, and a chunk that
// claims more bytes than the file has, are refused before it runs.
TEST(frame_diag_icon, image_data_beyond_the_header_size_is_refused) {
  const u32 w = 4, h = 4;
  // Each row is one filter byte and 12 bytes of pixels, 4 * 13 = 52 in all. The filter bytes are
  // set to 0, so the rows hold plain pixel values.
  std::vector<u8> raw(h * (1 + w * 3));
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = i % (1 + w * 3) == 0 ? 0 : static_cast<u8>(i * 7);
  std::string rgba;
  i32 gw = 0, gh = 0;
  std::vector<u8> good = png_with(w, h, raw);
  ASSERT_TRUE(icon_image_decode(good.data(), good.size(), &rgba, &gw, &gh));
  EXPECT_EQ(gw, 4);
  // Index 4 is the red of the second pixel on both sides: after one pixel of 4 bytes in the
  // output, and after the filter byte and one pixel of 3 bytes in the row.
  EXPECT_EQ(static_cast<u8>(rgba[4]), raw[4]);

  std::vector<u8> bomb_raw = raw;
  bomb_raw.resize(4 << 20, 0);  // four megabytes of rows nobody asked for
  const std::vector<u8> bomb = png_with(w, h, bomb_raw);
  // Makes sure the file itself is tiny, so that only the inflated size can give it away and not
  // the size of the input.
  EXPECT_LT(bomb.size(), 8192u);
  EXPECT_FALSE(icon_image_decode(bomb.data(), bomb.size(), &rgba, &gw, &gh));

  // The last pixel is missing, 49 bytes instead of 52: too little data is refused just like too
  // much.
  const std::vector<u8> short_of_rows = png_with(w, h, std::vector<u8>(raw.begin(), raw.end() - 3));
  EXPECT_FALSE(icon_image_decode(short_of_rows.data(), short_of_rows.size(), &rgba, &gw, &gh));

  // A header that claims a large picture over a few bytes of image data is
  // refused before any of its size is allocated.
  const std::vector<u8> claims_large = png_with(2560, 3330, raw);
  EXPECT_FALSE(icon_image_decode(claims_large.data(), claims_large.size(), &rgba, &gw, &gh));

  // The same good picture as above, with only the length field changed to about 1.29 billion
  // bytes.
  const std::vector<u8> claims_more = png_with(w, h, raw, 0x4D00001C);
  EXPECT_FALSE(icon_image_decode(claims_more.data(), claims_more.size(), &rgba, &gw, &gh));
  // The fuzzer's finds: a 3x2 picture whose image chunk claims 1.2 GB, one
  // whose data is whole but whose second image chunk claims 1.3 GB, and one
  // that opens with an empty image chunk, and an interlaced 16-bit
  // 2560x3330 picture over 28 bytes of image data.
  for (const char* name : {"inflate_bomb.png", "second_chunk_claims_2gb.png", "empty_image_chunk.png",
                           "interlaced_16bit_claims_68mb.png"}) {
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tests/fuzz/seeds/icon_image/" + name, std::ios::binary);
    const std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened reads as empty, and its refusal below would then say nothing
    // about the decoder's checks.
    ASSERT_FALSE(found.empty()) << name;
    EXPECT_FALSE(icon_image_decode(reinterpret_cast<const u8*>(found.data()), found.size(), &rgba, &gw, &gh))
        << name;
  }
}

}  // namespace
