// settings.toml: the reader that never fails, the writer's layout, the
// round trip, and the in-place [controller] edit.
#include "config/user_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a scratch folder of its own holding at most one settings.toml. The usual path is
// `put` or a writer, then the reader or `get` on the same file, so a test can compare both the
// record and the bytes.
class UserSettings : public ::testing::Test {
 protected:
  tw_test::scratch_dir dir_{"user_settings"};
  // Built from `dir_`, so it has to stay declared after it.
  fs::path file_ = dir_.path() / "settings.toml";

  // Replaces the whole file. Binary mode keeps carriage returns and line feeds as given, which the
  // byte comparisons rely on, and the temporary stream closes the file before the function
  // returns.
  void put(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  // A file that cannot be opened reads as an empty string, so a comparison with non-empty text
  // fails instead of throwing.
  std::string get() const {
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  user_settings load(const std::string& bytes) {
    put(bytes);
    return cfg_load_user_settings(file_);
  }
  // No file but the settings file is left in the folder.
  void expect_no_stray_files() const {
    // Catches what a writer might leave beside the settings file, such as a temporary. It also
    // holds for an empty folder, so it does not by itself show that the settings file exists.
    for (const auto& e : fs::directory_iterator(dir_.path()))
      EXPECT_EQ(e.path().filename(), "settings.toml") << e.path();
  }
};

// Every presence flag of the record, with its name.
std::vector<std::pair<std::string, bool>> flags(const user_settings& s) {
  // The list is kept by hand: a new presence flag has to be added here, or neither the defaults
  // check nor the round trip will notice it. The names serve failure messages, and the round trip
  // picks out "turbo_loads" by name, so that one must not change.
  std::vector<std::pair<std::string, bool>> f = {
      {"renderer", s.has_renderer}, {"supersampling", s.has_supersampling},
      {"internal_resolution", s.has_internal_resolution}, {"dynamic_resolution", s.has_dynamic_resolution},
      {"dynamic_resolution_min", s.has_dynamic_resolution_min}, {"window_width", s.has_window_width},
      {"antialiasing", s.has_antialiasing}, {"texture_filtering", s.has_texture_filtering},
      {"fmv_filter", s.has_fmv_filter}, {"geometry_correction", s.has_geometry_correction},
      {"perspective_texturing", s.has_perspective_texturing}, {"crt_filter", s.has_crt_filter},
      {"scanlines", s.has_scanlines}, {"scanline_strength", s.has_scanline_strength}, {"fov_scale", s.has_fov_scale},
      {"auto_skip_fmv", s.has_auto_skip_fmv}, {"turbo_loads", s.has_turbo_loads}, {"fast_boot", s.has_fast_boot},
      {"bios_hle", s.has_bios_hle}, {"fullscreen", s.has_fullscreen}, {"low_latency_input", s.has_low_latency_input},
      {"render_thread", s.has_render_thread}, {"present_thread", s.has_present_thread},
      {"frame_generation", s.has_frame_generation}, {"vsync", s.has_vsync},
      {"frame_interpolation", s.has_frame_interpolation}, {"frame_interpolation_fps", s.has_frame_interpolation_fps},
      {"aspect_ratio", s.has_aspect_ratio}, {"adaptive_view", s.has_adaptive_view}, {"rewind", s.has_rewind},
      {"rewind_depth", s.has_rewind_depth}, {"rewind_interval", s.has_rewind_interval},
      {"frequency", s.has_frequency}, {"spu_hq", s.has_spu_hq}, {"rewind_pad", s.has_rewind_pad},
      {"save_state_menu_pad", s.has_save_state_menu_pad}, {"fast_forward_pad", s.has_fast_forward_pad},
      {"fast_forward_toggle_pad", s.has_fast_forward_toggle_pad}, {"skip_launcher", s.has_skip_launcher},
      {"player_name", s.has_player_name}, {"lobby_url", s.has_lobby_url}, {"bios_path", s.has_bios_path},
      {"disc_path", s.has_disc_path}, {"disc_selected", s.has_disc_selected}, {"memcard_dir", s.has_memcard_dir},
      {"memcard_card1", s.has_memcard_card1}, {"memcard_card2", s.has_memcard_card2},
      {"memcard_enable1", s.has_memcard_enable1}, {"memcard_enable2", s.has_memcard_enable2},
      {"language", s.has_language}, {"timing_mode", s.has_timing_mode},
      {"timing_extra_early", s.has_timing_extra_early}, {"timing_extra_late", s.has_timing_extra_late},
      {"multitap", s.has_multitap}, {"multitap_analog", s.has_multitap_analog}, {"deadzone", s.has_deadzone},
  };
  // Ports count from 0 in the record and from 1 in the file: "port_mode0" belongs to the key
  // p1_mode.
  for (int p = 0; p < k_user_ports; ++p) {
    f.push_back({"port_device" + std::to_string(p), s.has_port_device[p]});
    f.push_back({"port_mode" + std::to_string(p), s.has_port_mode[p]});
    f.push_back({"port_deadzone" + std::to_string(p), s.has_port_deadzone[p]});
  }
  return f;
}

// Asserts that nothing was taken from a file: no presence flag is set, and a sample of values has
// its default.
void expect_defaults(const user_settings& s) {
  for (const auto& [name, set] : flags(s)) EXPECT_FALSE(set) << name;
  // The renderer is compared with a fresh record; the values below are written out, so that
  // changing one of those defaults by accident fails here.
  const user_settings d;
  EXPECT_EQ(s.renderer, d.renderer);
  EXPECT_EQ(s.window_width, 1280);
  EXPECT_EQ(s.language, "en");
  EXPECT_EQ(s.timing_mode, "stock");
  EXPECT_EQ(s.port_device[0], "keyboard");
  EXPECT_EQ(s.port_device[4], "none");
  EXPECT_EQ(s.port_deadzone[2], 3277);
  EXPECT_EQ(s.frequency, 44100);
  EXPECT_EQ(s.rewind_pad, 1272);
}

TEST_F(UserSettings, MissingAndEmptyFiles) {
  // No path, a path with no file and an empty file are all normal states, not failures:
  // `parse_failed` stays false and a first start simply runs on the defaults.
  user_settings s = cfg_load_user_settings("");
  EXPECT_FALSE(s.parse_failed);
  expect_defaults(s);
  s = cfg_load_user_settings(dir_.path() / "absent.toml");
  EXPECT_FALSE(s.parse_failed);
  expect_defaults(s);
  s = load("");
  EXPECT_FALSE(s.parse_failed);
  expect_defaults(s);
}

struct read_row {
  const char* text;
  // Gets the whole record, so a row can check the presence flag together with the value. This
  // matters where a value is dropped, since the default then remains and only the flag tells.
  std::function<bool(const user_settings&)> check;
};

TEST_F(UserSettings, KeysOneByOne) {
  using S = const user_settings&;
  // Two kinds of bad value are told apart. Most out-of-range ones are dropped with the flag left
  // false: supersampling 33, or 4294967297, which would turn into 1 if cut to 32 bits. Others are
  // adjusted and kept with the flag set: scanline_strength 3 becomes 1.0, fullscreen 5 becomes 0,
  // and disc 0 becomes 1. Names for renderer and vsync must match in case, while the timing mode
  // and p1_mode are read in any case.
  const read_row rows[] = {
      {"[video]\nrenderer = 'OpenGL'", [](S s) { return !s.has_renderer && s.renderer == 1; }},
      {"[video]\nrenderer = 'vulkan'", [](S s) { return s.has_renderer && s.renderer == 2; }},
      {"[video]\nsupersampling = 0", [](S s) { return !s.has_supersampling; }},
      {"[video]\nsupersampling = 33", [](S s) { return !s.has_supersampling; }},
      {"[video]\nsupersampling = 32", [](S s) { return s.has_supersampling && s.supersampling == 32; }},
      {"[video]\nsupersampling = 4294967297", [](S s) { return !s.has_supersampling; }},
      {"[video]\ninternal_resolution = '4k'", [](S s) { return s.internal_resolution == 2160; }},
      {"[video]\ninternal_resolution = 1", [](S s) { return !s.has_internal_resolution && s.internal_resolution == 0; }},
      {"[video]\ninternal_resolution = 'native'", [](S s) { return s.has_internal_resolution && s.internal_resolution == 1; }},
      {"[video]\ndynamic_resolution_min = 2", [](S s) { return s.has_dynamic_resolution_min && s.dynamic_resolution_min == 2; }},
      {"[video]\nwindow_width = 639", [](S s) { return !s.has_window_width; }},
      {"[video]\ntexture_filtering = 'xbr'", [](S s) { return s.texture_filtering == 3; }},
      {"[video]\nfullscreen = true", [](S s) { return s.has_fullscreen && s.fullscreen == 1; }},
      {"[video]\nfullscreen = 5", [](S s) { return s.has_fullscreen && s.fullscreen == 0; }},
      {"[video]\nfullscreen = 2", [](S s) { return s.has_fullscreen && s.fullscreen == 2; }},
      {"[video]\nfullscreen = 'yes'", [](S s) { return !s.has_fullscreen; }},
      {"[video]\nvsync = 'adaptive'", [](S s) { return s.has_vsync && s.vsync == -1; }},
      {"[video]\nvsync = 'On'", [](S s) { return !s.has_vsync && s.vsync == 1; }},
      {"[video]\nframe_interpolation_fps = 60", [](S s) { return !s.has_frame_interpolation_fps; }},
      {"[video]\nframe_interpolation_fps = 0", [](S s) { return s.has_frame_interpolation_fps && s.frame_interpolation_fps == 0; }},
      {"[video]\nframe_interpolation_fps = 120", [](S s) { return s.frame_interpolation_fps == 120; }},
      {"[video]\naspect_ratio = '16:9'", [](S s) { return s.has_aspect_ratio && s.aspect_width == 16 && s.aspect_height == 9; }},
      {"[video]\naspect_ratio = '2:1'", [](S s) { return s.has_aspect_ratio && s.aspect_width == 2; }},
      {"[video]\naspect_ratio = '1:1'", [](S s) { return !s.has_aspect_ratio && s.aspect_width == 4; }},
      {"[video]\naspect_ratio = '16:9x'", [](S s) { return !s.has_aspect_ratio; }},
      {"[video]\nscanline_strength = 3", [](S s) { return s.has_scanline_strength && s.scanline_strength == 1.0; }},
      {"[video]\nscanline_strength = -1", [](S s) { return s.scanline_strength == 0.0; }},
      {"[video]\nfov_scale = 2", [](S s) { return s.has_fov_scale && s.fov_scale == 2.0; }},
      {"[video]\nfov_scale = 'wide'", [](S s) { return !s.has_fov_scale; }},
      {"[video]\nrewind_depth = 125", [](S s) { return s.rewind_depth == 100; }},
      {"[video]\nrewind_depth = 75", [](S s) { return s.rewind_depth == 50; }},
      {"[video]\nrewind_depth = 1000", [](S s) { return s.rewind_depth == 200; }},
      {"[video]\nrewind_depth = -9223372036854775808", [](S s) { return s.has_rewind_depth && s.rewind_depth == 50; }},
      {"[video]\nrewind_interval = 10", [](S s) { return s.rewind_interval == 8; }},
      {"[video]\nrewind_interval = 6", [](S s) { return s.rewind_interval == 4; }},
      {"[video]\nrewind_interval = 14", [](S s) { return s.rewind_interval == 15; }},
      {"[video]\nturbo_loads = true", [](S s) { return s.has_turbo_loads && s.turbo_loads; }},
      {"[audio]\nfrequency = 48000", [](S s) { return s.has_frequency && s.frequency == 48000; }},
      {"[audio]\nfrequency = 22050", [](S s) { return !s.has_frequency; }},
      {"[hotkeys]\nrewind_pad = 2098151", [](S s) { return s.has_rewind_pad && s.rewind_pad == 2098151; }},
      {"[hotkeys]\nrewind_pad = 2098152", [](S s) { return !s.has_rewind_pad; }},
      {"[hotkeys]\nfast_forward_toggle_pad = -1", [](S s) { return !s.has_fast_forward_toggle_pad; }},
      {"[disc]\nselected = 0", [](S s) { return s.has_disc_selected && s.disc_selected == 1; }},
      {"[disc]\nselected = 3", [](S s) { return s.disc_selected == 3; }},
      {"[disc]\npath = 'discs/a.cue'", [](S s) { return s.has_disc_path && s.disc_path == "discs/a.cue"; }},
      {"[netplay]\nplayer_name = ''", [](S s) { return !s.has_player_name; }},
      {"[netplay]\nplayer_name = 'Ash'", [](S s) { return s.has_player_name && s.player_name == "Ash"; }},
      {"[moorlark_timing]\nmode = 'Custom'", [](S s) { return s.has_timing_mode && s.timing_mode == "custom"; }},
      {"[moorlark_timing]\nmode = 'fast'", [](S s) { return !s.has_timing_mode && s.timing_mode == "stock"; }},
      {"[moorlark_timing]\nextra_late = 61", [](S s) { return !s.has_timing_extra_late; }},
      {"[memcard]\nenable2 = false", [](S s) { return s.has_memcard_enable2 && !s.memcard_enable2; }},
      {"[localization]\nlanguage = 'de'", [](S s) { return s.has_language && s.language == "de"; }},
      {"[controller]\np1_analog = false\np1_mode = 'Analog'", [](S s) { return s.has_port_mode[0] && s.port_mode[0] == 1; }},
      {"[controller]\np3_analog = false", [](S s) { return s.has_port_mode[2] && s.port_mode[2] == 2; }},
      {"[controller]\np2_mode = 'hybrid'", [](S s) { return s.has_port_mode[1] && s.port_mode[1] == 1; }},
      {"[controller]\np5_device = ''", [](S s) { return !s.has_port_device[4] && s.port_device[4] == "none"; }},
      {"[controller]\np5_deadzone = 32768", [](S s) { return !s.has_port_deadzone[4]; }},
      {"video = 1\n[audio]\nspu_hq = true", [](S s) { return !s.parse_failed && s.spu_hq; }},
  };
  // The rewind rows move to the nearest step, and a tie goes to the lower one: depth 125 gives
  // 100, 75 gives 50, interval 10 gives 8 and 6 gives 4, but 14 gives 15. The most negative 64-bit
  // depth must end at 50, which a distance worked out by plain subtraction could miss by
  // overflowing.
  for (const auto& row : rows) {
    // A fresh file and record for each row, so no flag carries over. The line feed is added here
    // to keep the table short.
    const user_settings s = load(std::string(row.text) + "\n");
    // A value that cannot be used is not a parse failure, not even in the last row, where `video`
    // is an integer and the [audio] section after it is still read.
    EXPECT_FALSE(s.parse_failed) << row.text;
    EXPECT_TRUE(row.check(s)) << row.text;
  }
}

// An audio rate the sound cannot play at is passed over as before, and
// listed with its line and value for start-up to say; a rate it plays, or
// no rate, lists nothing.
TEST_F(UserSettings, RefusedAudioRateIsListedWithItsLine) {
  struct row {
    const char* text;
    u32 line;  // 0: nothing listed
    const char* shown;
  };
  const row rows[] = {
      {"[audio]\nfrequency = 22050\n", 2, "22050"},
      {"# mine\n[video]\nscanlines = true\n\n[audio]\nspu_hq = true\nfrequency = 96000\n", 7, "96000"},
      {"[audio]\nfrequency = \"48000\"\n", 2, "\"48000\""},
      {"[audio]\nfrequency = 48000\n", 0, ""},
      {"[audio]\nspu_hq = true\n", 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const user_settings s = load(r.text);
    if (r.line == 0) {
      EXPECT_TRUE(s.dropped.empty());
      continue;
    }
    // Unset and back at the default: refusing the rate changes only what is reported, not how the
    // record reads.
    EXPECT_FALSE(s.has_frequency);
    EXPECT_EQ(s.frequency, 44100);
    ASSERT_EQ(s.dropped.size(), 1u);
    EXPECT_EQ(s.dropped[0].line, r.line);
    EXPECT_EQ(s.dropped[0].what, std::string("[audio] frequency = ") + r.shown +
                                     " is not a rate the sound plays at (32000, 32040, 44100 or 48000); "
                                     "44100 Hz is used");
  }
}

// A value of a type its key does not take keeps the key's default, as
// before, and is listed with its line and what the key takes: every key of
// the file, each given a value of every type it does not take.
TEST_F(UserSettings, WrongTypedValuesAreNamed) {
  // The order matters: the enumerators index `takes_words` below, so a new kind needs its words
  // added at the same place.
  enum takes { boolean, integer, string, number, resolution, screen_mode };
  struct key_row {
    const char* section;
    std::string key;
    takes kind;
  };
  // A new key of the file has to be added here by hand to be covered. Keys with the same kind
  // share the expected wording; `resolution` and `screen_mode` are the kinds that take two types.
  std::vector<key_row> keys = {
      {"video", "renderer", string},
      {"video", "supersampling", integer},
      {"video", "internal_resolution", resolution},
      {"video", "dynamic_resolution", boolean},
      {"video", "dynamic_resolution_min", resolution},
      {"video", "window_width", integer},
      {"video", "antialiasing", boolean},
      {"video", "texture_filtering", string},
      {"video", "fmv_filter", string},
      {"video", "geometry_correction", boolean},
      {"video", "perspective_texturing", boolean},
      {"video", "crt_filter", string},
      {"video", "scanlines", boolean},
      {"video", "scanline_strength", number},
      {"video", "fov_scale", number},
      {"video", "auto_skip_fmv", boolean},
      {"video", "turbo_loads", boolean},
      {"video", "fast_boot", boolean},
      {"video", "bios_hle", boolean},
      {"video", "fullscreen", screen_mode},
      {"video", "low_latency_input", boolean},
      {"video", "render_thread", boolean},
      {"video", "present_thread", boolean},
      {"video", "frame_generation", boolean},
      {"video", "vsync", string},
      {"video", "frame_interpolation", boolean},
      {"video", "frame_interpolation_fps", integer},
      {"video", "aspect_ratio", string},
      {"video", "adaptive_view", boolean},
      {"video", "rewind", boolean},
      {"video", "rewind_depth", integer},
      {"video", "rewind_interval", integer},
      // [audio] frequency names every value it cannot play, a string too
      // (RefusedAudioRateIsListedWithItsLine).
      {"audio", "spu_hq", boolean},
      {"hotkeys", "rewind_pad", integer},
      {"hotkeys", "save_state_menu_pad", integer},
      {"hotkeys", "fast_forward_pad", integer},
      {"hotkeys", "fast_forward_toggle_pad", integer},
      {"launcher", "skip_launcher", boolean},
      {"netplay", "player_name", string},
      {"netplay", "lobby_url", string},
      {"bios", "path", string},
      {"disc", "path", string},
      {"disc", "selected", integer},
      {"memcard", "dir", string},
      {"memcard", "card1", string},
      {"memcard", "card2", string},
      {"memcard", "enable1", boolean},
      {"memcard", "enable2", boolean},
      {"localization", "language", string},
      {"moorlark_timing", "mode", string},
      {"moorlark_timing", "extra_early", integer},
      {"moorlark_timing", "extra_late", integer},
      {"controller", "multitap", boolean},
      {"controller", "multitap_analog", boolean},
      {"controller", "deadzone", integer},
  };
  // The file's port keys start at p1, unlike the record's arrays, so this loop runs from 1 to
  // k_user_ports inclusive.
  for (int p = 1; p <= k_user_ports; ++p) {
    const std::string port = "p" + std::to_string(p);
    keys.push_back({"controller", port + "_device", string});
    keys.push_back({"controller", port + "_analog", boolean});
    keys.push_back({"controller", port + "_mode", string});
    keys.push_back({"controller", port + "_deadzone", integer});
  }
  // Indexed by `takes`, in the order of the enumerators.
  const char* const takes_words[] = {"a boolean (true or false)", "an integer", "a string", "a number",
                                     "an integer or a string", "an integer or a boolean"};
  // A value of each TOML type, the words that name it and the kinds of key
  // that take it.
  struct value_row {
    const char* text;
    const char* words;
    // Lists the kinds for which this value has the right type. The integer 1 is also taken by
    // `number`, so `fov_scale = 1` needs no decimal point, and `true` is also taken by
    // `screen_mode`.
    std::vector<takes> taken_by;
  };
  const value_row values[] = {
      {"\"yes\"", "a string", {string, resolution}},
      {"1", "an integer", {integer, number, resolution, screen_mode}},
      {"0.5", "a floating-point number", {number}},
      {"true", "a boolean (true or false)", {boolean, screen_mode}},
      {"[1, 2]", "an array", {}},
      {"{ a = 1 }", "a table", {}},
      {"1979-05-27", "a date", {}},
      {"07:32:00", "a time of day", {}},
      {"1979-05-27T07:32:00Z", "a date-time", {}},
  };
  for (const key_row& k : keys) {
    int named = 0;
    for (const value_row& v : values) {
      // A pairing of the right type is left out: whether such a value is then in range is the
      // business of the row table in KeysOneByOne.
      if (std::find(v.taken_by.begin(), v.taken_by.end(), k.kind) != v.taken_by.end()) continue;
      const std::string text = "# mine\n[" + std::string(k.section) + "]\n" + k.key + " = " + v.text + "\n";
      SCOPED_TRACE(text);
      const user_settings s = load(text);
      EXPECT_FALSE(s.parse_failed);
      // The wrong value must not leak into the record in any form: no flag is set, and the sampled
      // defaults are unchanged.
      expect_defaults(s);
      // Asserted, not just expected, because the next two checks read element 0.
      ASSERT_EQ(s.dropped.size(), 1u);
      EXPECT_EQ(s.dropped[0].line, 3u);
      EXPECT_EQ(s.dropped[0].what, "[" + std::string(k.section) + "] " + k.key + " is " + v.words + ", where " +
                                       takes_words[k.kind] + " is expected; the default is used");
      ++named;
    }
    // Guards the test itself against a `taken_by` list that skips too much. Of the nine values a
    // kind takes one or two: `string` leaves 8 to try, and `resolution`, `number` and
    // `screen_mode` leave 7.
    EXPECT_GE(named, 7) << k.key;
  }

  // A section that is no table is named the same way; its keys keep their
  // defaults and the other sections are read.
  const user_settings s = load("video = 1\nlocalization = \"de\"\n[audio]\nspu_hq = true\n");
  EXPECT_TRUE(s.has_spu_hq);
  EXPECT_FALSE(s.has_language);
  std::vector<std::pair<u32, std::string>> got;
  // Turned into plain pairs so that the whole list, its order included, is compared in one step
  // and printed on failure.
  for (const auto& d : s.dropped) got.push_back({d.line, d.what});
  // Each bad section is reported once and in the plural, "the defaults are used", since all its
  // keys are affected.
  const std::vector<std::pair<u32, std::string>> want = {
      {1, "video is an integer, where a table is expected; the defaults are used"},
      {2, "localization is a string, where a table is expected; the defaults are used"},
  };
  EXPECT_EQ(got, want);
}

TEST_F(UserSettings, DeadzoneSpreadsToPortsWithoutTheirOwn) {
  // The shared key stands before p2_deadzone here, and the port's own value still wins: index 1
  // ends with 100 and the other ports with 5000.
  const user_settings s = load("[controller]\ndeadzone = 5000\np2_deadzone = 100\n");
  EXPECT_TRUE(s.has_deadzone);
  for (int p = 0; p < k_user_ports; ++p) {
    // Spreading the shared value sets the ports' own flags as well, so after loading a port no
    // longer shows whether its deadzone was shared or its own.
    EXPECT_TRUE(s.has_port_deadzone[p]) << p;
    EXPECT_EQ(s.port_deadzone[p], p == 1 ? 100 : 5000) << p;
  }
}

TEST_F(UserSettings, UnusableFilesGiveDefaultsAndTheFlag) {
  // A syntax error after two well-formed sections.
  user_settings s = load("[video]\nrenderer = 'vulkan'\n[audio]\nspu_hq = true\n[disc]\npath = \n");
  EXPECT_TRUE(s.parse_failed);
  expect_defaults(s);

  // Bytes the library must never see.
  s = load("[netplay]\nplayer_name = 'Brimv\xe5le'\n");
  EXPECT_TRUE(s.parse_failed);
  expect_defaults(s);

  // Ten megabytes of random bytes.
  std::mt19937 rng(3);
  std::string noise(10u << 20, '\0');
  for (char& c : noise) c = char(rng());
  s = load(noise);
  EXPECT_TRUE(s.parse_failed);
  expect_defaults(s);

  // A folder in the file's place.
  s = cfg_load_user_settings(dir_.path());
  EXPECT_TRUE(s.parse_failed);
  expect_defaults(s);

  // A file that cannot be read (root reads everything, so only when not root).
  put("[audio]\nspu_hq = true\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0), 0);
  // Asks whether this process really is kept out, rather than testing for a user id, so the check
  // is passed over wherever the mode has no effect.
  if (::access(file_.c_str(), R_OK) != 0) {
    s = cfg_load_user_settings(file_);
    EXPECT_TRUE(s.parse_failed);
    expect_defaults(s);
  }
  ::chmod(file_.c_str(), 0644);
}

TEST(FovScale, GameDefault) {
  tw_test::scratch_dir dir("fov_scale");
  const fs::path p = dir.path() / "game.toml";
  // The accepted range is above 0 and up to 8 inclusive: 8 passes and 0 does not. Infinity and NaN
  // are valid TOML floats, so they reach the range check and have to be refused there. A key or
  // section that is absent gives 1.0 without a message.
  struct row {
    const char* text;
    double value;
    const char* message;  // standard error, or empty
  } rows[] = {
      {"[game]\nname='x'\n", 1.0, ""},
      {"[video]\nrenderer='opengl'\n", 1.0, ""},
      {"[video]\nfov_scale = 8\n", 8.0, ""},
      {"[video]\nfov_scale = 1.25\n", 1.25, ""},
      {"[video]\nfov_scale = 0\n", 1.0, "tarnwick: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n"},
      {"[video]\nfov_scale = inf\n", 1.0, "tarnwick: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n"},
      {"[video]\nfov_scale = nan\n", 1.0, "tarnwick: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n"},
      {"[video]\nfov_scale = 'wide'\n", 1.0, "tarnwick: [video] fov_scale ignored (must be a number); using 1.0 (faithful)\n"},
  };
  for (const auto& r : rows) {
    std::ofstream(p, std::ios::binary) << r.text;
    testing::internal::CaptureStderr();
    // Exact comparison is sound here because 1.0, 1.25 and 8.0 have exact binary forms.
    EXPECT_EQ(gte_fov_scale_setting(p), r.value) << r.text;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message) << r.text;
  }
  // Here the text inside the brackets depends on what went wrong, so only the fixed start of the
  // message is compared; `rfind` with position 0 can match nowhere but at the start.
  for (const char* broken : {"[video\n", "video = 3\n"}) {
    std::ofstream(p, std::ios::binary) << broken;
    testing::internal::CaptureStderr();
    EXPECT_EQ(gte_fov_scale_setting(p), 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("tarnwick: [video] fov_scale ignored (", 0), 0u) << broken;
  }
}

TEST_F(UserSettings, AllFlagsFalseWritesTheMinimalFile) {
  // A fresh record has no flag set, so no key is written. The [video] and [audio] headers appear
  // all the same, while the other sections are left out when they have nothing to hold.
  ASSERT_TRUE(cfg_write_user_settings(file_, user_settings{}));
  EXPECT_EQ(get(),
            "# tarnwick user settings - written by the launcher. Safe to hand-edit.\n"
            "# Overrides the bundled game.toml; the command line overrides this file.\n"
            "\n[video]\n\n[audio]\n");
  expect_no_stray_files();
}

// A record with every flag set and a value of every kind.
user_settings full_record(const fs::path& folder) {
  // Each line sets a flag and its value in one statement through the comma operator. Most values
  // differ from the defaults, so a key lost on the way shows up in the round trip. A new setting
  // should be added here as well.
  user_settings s;
  s.has_renderer = true, s.renderer = 2;
  s.has_supersampling = true, s.supersampling = 4;
  s.has_internal_resolution = true, s.internal_resolution = 1080;
  s.has_dynamic_resolution = true, s.dynamic_resolution = true;
  // A height without a name of its own, so it has to be written as a plain integer and not as a
  // word such as "4k".
  s.has_dynamic_resolution_min = true, s.dynamic_resolution_min = 1000;
  s.has_window_width = true, s.window_width = 1920;
  s.has_antialiasing = true, s.antialiasing = false;
  s.has_texture_filtering = true, s.texture_filtering = 3;
  s.has_fmv_filter = true, s.fmv_filter = 2;
  s.has_geometry_correction = true, s.geometry_correction = true;
  s.has_perspective_texturing = true, s.perspective_texturing = true;
  s.has_crt_filter = true, s.crt_filter = 2;
  s.has_scanlines = true, s.scanlines = true;
  s.has_scanline_strength = true, s.scanline_strength = 0.25;
  // Equal to the game's default and a whole number: it must still be written, because the flag
  // decides that, not the value.
  s.has_fov_scale = true, s.fov_scale = 1.0;
  s.has_auto_skip_fmv = true, s.auto_skip_fmv = true;
  s.has_turbo_loads = true, s.turbo_loads = true;  // never written
  s.has_fast_boot = true, s.fast_boot = true;
  s.has_bios_hle = true, s.bios_hle = true;
  s.has_fullscreen = true, s.fullscreen = 2;
  s.has_low_latency_input = true, s.low_latency_input = false;
  s.has_render_thread = true, s.render_thread = true;
  s.has_present_thread = true, s.present_thread = true;
  s.has_frame_generation = true, s.frame_generation = true;
  s.has_vsync = true, s.vsync = 0;
  s.has_frame_interpolation = true, s.frame_interpolation = true;
  s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
  s.has_aspect_ratio = true, s.aspect_width = 16, s.aspect_height = 9;
  s.has_adaptive_view = true, s.adaptive_view = true;
  s.has_rewind = true, s.rewind = true;
  s.has_rewind_depth = true, s.rewind_depth = 150;
  s.has_rewind_interval = true, s.rewind_interval = 12;
  s.has_frequency = true, s.frequency = 48000;
  s.has_spu_hq = true, s.spu_hq = true;
  s.has_rewind_pad = true, s.rewind_pad = 11;
  s.has_save_state_menu_pad = true, s.save_state_menu_pad = 12;
  s.has_fast_forward_pad = true, s.fast_forward_pad = 13;
  s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = 2098151;
  s.has_skip_launcher = true, s.skip_launcher = true;
  // Holds what a basic TOML string must escape: quotation marks, backslashes, a tab and the
  // control byte 0x01.
  s.has_player_name = true, s.player_name = "Ash \"the\" \\Great\\\ttab\x01";
  s.has_lobby_url = true, s.lobby_url = "https://lobby.example/x?a=1";
  // Lies inside the settings folder, so the writer shortens it to a relative path; the disc path
  // below lies outside and stays absolute.
  s.has_bios_path = true, s.bios_path = folder / "bios" / "OpenBIOS.BIN";
  s.has_disc_path = true, s.disc_path = "/elsewhere/disc.cue";
  s.has_disc_selected = true, s.disc_selected = 2;
  s.has_memcard_dir = true, s.memcard_dir = "cards";
  s.has_memcard_card1 = true, s.memcard_card1 = "cards/a.mcd";
  s.has_memcard_card2 = true, s.memcard_card2 = "cards/b \"q\".mcd";
  s.has_memcard_enable1 = true, s.memcard_enable1 = false;
  s.has_memcard_enable2 = true, s.memcard_enable2 = true;
  s.has_language = true, s.language = "fr";
  s.has_timing_mode = true, s.timing_mode = "permissive";
  s.has_timing_extra_early = true, s.timing_extra_early = 5;
  s.has_timing_extra_late = true, s.timing_extra_late = 60;
  for (int p = 0; p < k_user_ports; ++p) {
    s.has_port_device[p] = true, s.port_device[p] = "sdl:" + std::to_string(p);
    // Alternates between the two modes, so that neighbouring ports mixed up by the reader or
    // writer would be noticed.
    s.has_port_mode[p] = true, s.port_mode[p] = p % 2 ? 2 : 1;
    // Port 0 gets 0, which agrees with the shared `deadzone` of 0 set below; the others get 100,
    // 200 and so on.
    s.has_port_deadzone[p] = true, s.port_deadzone[p] = 100 * p;
  }
  s.has_multitap = true, s.multitap = false;
  s.has_multitap_analog = true, s.multitap_analog = false;
  s.has_deadzone = true, s.deadzone = 0;  // port 1's own deadzone is written
  return s;
}

TEST_F(UserSettings, RoundTripKeepsEveryValueAndByte) {
  const user_settings s = full_record(dir_.path());
  ASSERT_TRUE(cfg_write_user_settings(file_, s));
  // Kept for the byte comparison at the end and shown by the failure messages.
  const std::string first = get();
  const user_settings r = cfg_load_user_settings(file_);
  ASSERT_FALSE(r.parse_failed) << first;
  // All flags must come back except `turbo_loads`, which the writer leaves out even when it is
  // set. The comparison with the name gives the expected value for each.
  for (const auto& [name, set] : flags(r)) EXPECT_EQ(set, name != "turbo_loads") << name;
  EXPECT_EQ(r.renderer, 2);
  EXPECT_EQ(r.internal_resolution, 1080);
  EXPECT_EQ(r.dynamic_resolution_min, 1000);
  EXPECT_EQ(r.vsync, 0);
  EXPECT_EQ(r.fov_scale, 1.0);
  EXPECT_EQ(r.scanline_strength, 0.25);
  EXPECT_EQ(r.fmv_filter, 2);
  EXPECT_EQ(r.crt_filter, 2);
  EXPECT_EQ(r.aspect_width, 16);
  EXPECT_EQ(r.player_name, s.player_name);
  EXPECT_EQ(r.lobby_url, s.lobby_url);
  // The reader hands back the relative form and does not join it to the settings folder, so
  // whoever opens the file has to do that.
  EXPECT_EQ(r.bios_path, fs::path("bios/OpenBIOS.BIN"));
  EXPECT_EQ(r.disc_path, s.disc_path);
  EXPECT_EQ(r.memcard_card2, s.memcard_card2);
  EXPECT_EQ(r.timing_mode, "permissive");
  EXPECT_EQ(r.fast_forward_toggle_pad, 2098151);
  for (int p = 0; p < k_user_ports; ++p) {
    EXPECT_EQ(r.port_device[p], s.port_device[p]);
    EXPECT_EQ(r.port_mode[p], s.port_mode[p]);
    EXPECT_EQ(r.port_deadzone[p], s.port_deadzone[p]);
  }
  EXPECT_EQ(r.deadzone, 0);  // port 1's deadzone stands for the shared one
  EXPECT_FALSE(r.multitap);
  // Writing what was read must give the same bytes. This covers the fields that are not compared
  // one by one above, and it shows that saving again does not slowly change the file.
  ASSERT_TRUE(cfg_write_user_settings(file_, r));
  EXPECT_EQ(get(), first);
  expect_no_stray_files();
  // A name holding a quote cannot end its string early.
  EXPECT_NE(first.find("player_name = \"Ash \\\"the\\\" \\\\Great\\\\\\ttab\\u0001\"\n"), std::string::npos) << first;
}

// Every key and section the reader does not know is listed with its line,
// in the file's order among the other dropped values; the keys it knows
// still take effect, and a file the writer made lists nothing.
TEST_F(UserSettings, UnknownKeysAndSectionsAreListed) {
  const user_settings s = load(
      "top = 1\n[video]\nrenderer = \"software\"\nrendrer = \"opengl\"\nbloom = 1.0\n"
      "[audio]\nfrequency = 22050\n[sound]\nvolume = 3\n[controller]\np5_mode = \"digital\"\np6_mode = \"x\"\n"
      "[video.extra]\nx = 1\n");
  EXPECT_TRUE(s.has_renderer);
  EXPECT_EQ(s.renderer, 0);
  // Index 4 is port 5, whose "digital" is stored as 2. The unknown neighbour p6_mode does not
  // disturb it.
  EXPECT_EQ(s.port_mode[4], 2);
  std::vector<std::pair<u32, std::string>> got;
  for (const auto& d : s.dropped) got.push_back({d.line, d.what});
  const std::vector<std::pair<u32, std::string>> want = {
      {1, "unknown key top; ignored"},
      {4, "unknown key [video] rendrer; ignored"},
      {5, "unknown key [video] bloom; ignored"},
      {7, "[audio] frequency = 22050 is not a rate the sound plays at (32000, 32040, 44100 or 48000); 44100 Hz is "
          "used"},
      {8, "unknown section [sound]; ignored"},
      {12, "unknown key [controller] p6_mode; ignored"},
      {13, "unknown key [video] extra; ignored"},
  };
  EXPECT_EQ(got, want);

  // Checks writer and reader against each other: a key that the writer puts out but the reader's
  // list of known keys lacks would be reported to the user as unknown.
  ASSERT_TRUE(cfg_write_user_settings(file_, full_record(dir_.path())));
  EXPECT_TRUE(cfg_load_user_settings(file_).dropped.empty()) << get();
}

// A file that does not parse says why, in one line with the line it stopped at.
TEST_F(UserSettings, ParseFailureSaysWhereAndWhy) {
  user_settings s = load("[video]\nrenderer = 'vulkan'\n[audio]\nspu_hq = true\n[disc]\npath = \n");
  ASSERT_TRUE(s.parse_failed);
  EXPECT_EQ(s.parse_error.rfind("line 6: ", 0), 0u) << s.parse_error;
  // The message is meant for one line of output, so it must not contain a line feed.
  EXPECT_EQ(s.parse_error.find('\n'), std::string::npos) << s.parse_error;
  s = load("[netplay]\nplayer_name = 'Brimv\xe5le'\n");
  // The wording is compared whole here, and the line is that of the bad byte, not of the section
  // header.
  EXPECT_EQ(s.parse_error, "line 2: ill-formed UTF-8");
  s = cfg_load_user_settings(dir_.path());
  // With nothing read there is no line to name, so the message gives the path.
  EXPECT_EQ(s.parse_error, "cannot read " + dir_.path().string());
}

TEST_F(UserSettings, WriterValueForms) {
  // Each value here has a special written form or is flagged without being usable. The sections
  // and keys come out in the writer's own order, not in the order of these assignments.
  user_settings s;
  s.has_internal_resolution = true;
  s.internal_resolution = 0;  // flagged but no resolution: no line
  s.has_dynamic_resolution_min = true;
  // Not a named resolution, so a plain integer is expected in the file.
  s.dynamic_resolution_min = 1000;
  s.has_vsync = true;
  s.vsync = -1;
  s.has_fmv_filter = true;
  // -1 is a real choice here, written as "bicubic", just as 0 is written as "raw" for the CRT
  // filter. Neither may be mistaken for "not set"; the flag alone says that.
  s.fmv_filter = -1;
  s.has_crt_filter = true;
  s.crt_filter = 0;
  s.has_fov_scale = true;
  // Has no short decimal form, so it shows the precision of the file: six decimals, 0.333333.
  // Loading it again does not give exactly 1/3.
  s.fov_scale = 1.0 / 3.0;
  s.has_port_deadzone[0] = true;
  s.port_deadzone[0] = 100;
  s.has_deadzone = true;
  // Differs from port 1's 100 on purpose: the shared line is written with port 1's value, so 3000
  // appears nowhere in the file.
  s.deadzone = 3000;
  s.has_player_name = true;  // flagged but empty: no [netplay]
  ASSERT_TRUE(cfg_write_user_settings(file_, s));
  EXPECT_EQ(get(),
            "# tarnwick user settings - written by the launcher. Safe to hand-edit.\n"
            "# Overrides the bundled game.toml; the command line overrides this file.\n"
            "\n[video]\n"
            "dynamic_resolution_min = 1000\n"
            "fmv_filter        = \"bicubic\"\n"
            "crt_filter        = \"raw\"\n"
            "fov_scale         = 0.333333\n"
            "vsync             = \"adaptive\"\n"
            "\n[audio]\n"
            "\n[controller]\n"
            "p1_deadzone = 100\n"
            "deadzone  = 100\n");
}

TEST(SettingsPaths, RelativeInsideTheSettingsFolder) {
  // The Windows paths are handled as text, so the result is the same on any host: backslashes
  // become slashes and the drive letter is part of the comparison.
  EXPECT_EQ(cfg_settings_path_text("C:\\Games\\Tarnwick\\settings.toml", "C:\\Games\\Tarnwick\\bios\\OpenBIOS.BIN"),
            "bios/OpenBIOS.BIN");
  EXPECT_EQ(cfg_settings_path_text("C:\\Games\\Tarnwick\\settings.toml", "D:\\bios\\OpenBIOS.BIN"),
            "D:/bios/OpenBIOS.BIN");
  // A folder beside the settings folder is not turned into a "../" path; only paths below the
  // folder are made relative.
  EXPECT_EQ(cfg_settings_path_text("C:\\Games\\Tarnwick\\settings.toml", "C:\\Games\\Other\\x.bin"),
            "C:/Games/Other/x.bin");
  EXPECT_EQ(cfg_settings_path_text("/opt/tw/settings.toml", "/opt/tw/bios/OpenBIOS.BIN"), "bios/OpenBIOS.BIN");
  // "/opt/tw" is a prefix of "/opt/tw2" by letters but not by whole path parts, so the file counts
  // as outside.
  EXPECT_EQ(cfg_settings_path_text("/opt/tw/settings.toml", "/opt/tw2/x.bin"), "/opt/tw2/x.bin");
  // This path starts with the settings folder but leaves it again through "..", so it stays
  // absolute and is written unchanged, with the ".." still in it.
  EXPECT_EQ(cfg_settings_path_text("/opt/tw/settings.toml", "/opt/tw/../elsewhere/x.bin"), "/opt/tw/../elsewhere/x.bin");
  // An already relative path only has its slashes changed.
  EXPECT_EQ(cfg_settings_path_text("/opt/tw/settings.toml", "bios\\x.bin"), "bios/x.bin");
  // Edge cases: an empty path stays empty, and with an empty folder there is nothing to be inside
  // of, so the path comes back as it is.
  EXPECT_EQ(cfg_relative_path_inside("", "/opt"), fs::path());
  EXPECT_EQ(cfg_relative_path_inside("/opt/x", ""), fs::path("/opt/x"));
}

struct edit_row {
  const char* what;
  const char* before;  // file contents; null for no file
  const char* key;
  bool value;
  // The whole expected file, because an edit must leave comments, order and blank lines outside
  // the changed line as they were.
  const char* after;
};

TEST_F(UserSettings, ControllerSectionEdits) {
  // The edit works on the text and does not parse it, so comments survive. A replaced line loses
  // its indentation but keeps a missing final line feed. A new line goes after the last non-blank
  // line of the section, ahead of the blank lines before [audio]. The key must match whole:
  // `multitap_analog` is not `multitap`, and a `multitap` under [audio] is left alone.
  const edit_row rows[] = {
      {"indented line replaced", "[video]\nx = 1\n[controller]\n  multitap=true\nother = 2\n", "multitap", false,
       "[video]\nx = 1\n[controller]\nmultitap = false\nother = 2\n"},
      {"no section, no final line feed", "[video]\nx = 1", "multitap", true,
       "[video]\nx = 1\n\n[controller]\nmultitap = true\n"},
      {"no section", "[video]\nx = 1\n", "multitap", true, "[video]\nx = 1\n\n[controller]\nmultitap = true\n"},
      {"no file", nullptr, "p1_analog", false, "\n[controller]\np1_analog = false\n"},
      {"a comment about the key is skipped, the line goes after it", "[controller]\n# multitap = true\n[audio]\n",
       "multitap", true, "[controller]\n# multitap = true\nmultitap = true\n[audio]\n"},
      {"added after the last filled line", "[controller]\na = 1\n\n\n[audio]\nmultitap = true\n", "multitap", false,
       "[controller]\na = 1\nmultitap = false\n\n\n[audio]\nmultitap = true\n"},
      {"empty section", "[controller]\n", "multitap", true, "[controller]\nmultitap = true\n"},
      {"carriage returns dropped, no final line feed", "[controller]\r\nmultitap_analog = true\r\nmultitap = true",
       "multitap", false, "[controller]\nmultitap_analog = true\nmultitap = false"},
      {"key prefix is not the key", "[controller]\nmultitap_analog = true\n", "multitap", true,
       "[controller]\nmultitap_analog = true\nmultitap = true\n"},
      {"only the first line is replaced", " [controller] # pads\nmultitap = true\nmultitap = true\n", "multitap",
       false, " [controller] # pads\nmultitap = false\nmultitap = true\n"},
  };
  for (const auto& row : rows) {
    // Needed for the row with no file, which would otherwise find the one from the row before.
    fs::remove(file_);
    if (row.before) put(row.before);
    EXPECT_TRUE(cfg_write_controller_section(file_, row.key, row.value)) << row.what;
    // In the row without a file the new text starts with a blank line, because the section is
    // always set off by one when it is appended.
    EXPECT_EQ(get(), row.after) << row.what;
    expect_no_stray_files();
  }
  put("[controller]\n");
  // An empty key is refused before anything is written, and the file keeps its bytes.
  EXPECT_FALSE(cfg_write_controller_section(file_, "", true));
  EXPECT_EQ(get(), "[controller]\n");
  // A folder that cannot take the file: false, nothing left behind.
  EXPECT_FALSE(cfg_write_controller_section(dir_.path() / "no" / "such" / "settings.toml", "multitap", true));
  // The missing parent folders are not created on the way to the failure.
  EXPECT_FALSE(fs::exists(dir_.path() / "no"));
}

TEST_F(UserSettings, AFailedWriteKeepsTheOldFile) {
  put("[audio]\nspu_hq = true\n");
  // The folder refuses new entries, so no temporary can be made next to
  // the file (not enforced for root).
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  // Skips the two refusals where the mode does not bind this process; the final comparison still
  // runs and then holds because nothing was written.
  if (::access(dir_.path().c_str(), W_OK) != 0) {
    EXPECT_FALSE(cfg_write_user_settings(file_, full_record(dir_.path())));
    EXPECT_FALSE(cfg_write_controller_section(file_, "multitap", true));
  }
  ::chmod(dir_.path().c_str(), 0755);
  // Both writers must leave the old contents whole when they fail: a file emptied first and filled
  // afterwards would have lost the user's settings here.
  EXPECT_EQ(get(), "[audio]\nspu_hq = true\n");
}

}  // namespace
