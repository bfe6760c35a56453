// [video], [audio] and [controller] of game.toml: one base file, one change
// per row, the stored value or the exact refusal.
#include "config/av_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/runtime_settings.h"
#include "tests/config/sections_text.h"

namespace {

using tw_test::apply_sections_text;
using tw_test::parse_toml_text;

// Runs one TOML text through cfg_apply_sections on a fresh settings object and turns the outcome
// into a string, so that the Refusals table can compare accepted texts, wrong kinds and refused
// values in the same way. Parsing happens inside the try as well, so a typo in a row shows up as a
// message mismatch for that row and does not end the whole test.
std::string refusal(const std::string& text) {
  game_runtime_settings s;
  try {
    cfg_apply_sections(&s, parse_toml_text(text), "/proj");
  } catch (const toml::type_error&) {
    // This handler must stay above the std::exception one, which would otherwise catch the type
    // error too. The fixed word keeps the TOML library's own wording, with its source excerpt, out
    // of the table; vsync = true ends here.
    return "(type error)";
  } catch (const std::exception& e) {
    return e.what();
  }
  // No row expects this text, so a value that is wrongly accepted fails its row with a readable
  // result.
  return "(no error)";
}

// The three headers are present but empty, so these are the values for absent keys in a section
// that exists. A changed default has to be changed here too.
TEST(AvSections, Defaults) {
  const game_runtime_settings s = apply_sections_text("[video]\n[audio]\n[controller]\n");
  const video_settings& v = s.video;
  EXPECT_EQ(v.supersampling, 1u);
  EXPECT_EQ(v.depth24_trailing_margin, 8u);
  // 0 is what an absent key leaves. It differs from the 1 stored for 'native' and the -1 stored
  // for 'display' in VideoValues.
  EXPECT_EQ(v.internal_resolution, 0);
  EXPECT_EQ(v.dynamic_resolution_min, 720);
  EXPECT_EQ(v.resolution_reference_lines, 240u);
  EXPECT_TRUE(v.antialiasing);
  // This field holds thousandths and comes from the key supersample (2.5 is stored as 2500). The
  // similarly named supersampling is a separate whole number from 1 to 32.
  EXPECT_EQ(v.supersample_milli, 1000);
  EXPECT_EQ(v.renderer, 1u);
  EXPECT_EQ(v.pgxp_tolerance, 0.5);
  EXPECT_TRUE(v.pgxp_position_fallback);
  // The value is true while its _set flag is false: the flag records that the key was written,
  // which is how a default can be told from the same value given in the file.
  EXPECT_FALSE(v.pgxp_position_fallback_set);
  EXPECT_EQ(v.anisotropic_filtering, 1u);
  EXPECT_EQ(v.dithering, 1u);
  EXPECT_EQ(v.pgxp_depth_threshold, 4096.0);
  EXPECT_EQ(v.vsync, 1);
  EXPECT_TRUE(v.offer_frame_interpolation);
  EXPECT_EQ(v.scanline_strength, 0.5);
  EXPECT_TRUE(v.offer_skip_fmv);
  // The default is also the smallest accepted value; the Refusals table shows 3 being turned down.
  EXPECT_EQ(v.fmv_skip_no_xa_hold, 4);
  EXPECT_EQ(v.aspect_width, 4u);
  EXPECT_EQ(v.aspect_height, 3u);
  EXPECT_EQ(s.audio.audio_buffer_ms, 180u);
  EXPECT_FALSE(s.pads.pad_modes_set);
  // Mode 1 is analog and 2 is digital, as AudioAndControllerValues shows.
  EXPECT_EQ(s.pads.p1_mode, 1);
  EXPECT_EQ(s.pads.multitap_port, 1u);
  EXPECT_TRUE(s.pads.multitap);
}

// One accepted key line with the predicate its stored result must satisfy.
struct value_row {
  const char* line;                                  // one key line of the section
  // The predicate receives the whole settings object, so one row can check fields that belong
  // together, such as aspect_width with aspect_height, or a value with its _set flag.
  std::function<bool(const game_runtime_settings&)> check;
};

TEST(AvSections, VideoValues) {
  using S = const game_runtime_settings&;
  // Resolution words ignore case ('4K' gives 2160), and supersample takes whole numbers as well as
  // fractions. scanline_strength is clamped into 0..1, so 1.7 becomes 1.0 and -2 becomes 0.0
  // without an error, while bloom refuses values outside its range. A relative post_shader is
  // joined to /proj, an absolute one is kept, and an empty one stays empty. fmv_skip_movie_id
  // keeps its low 32 bits: 0x1_0000_0005 is 4294967296 + 5, so 5 is stored. Comparing
  // floating-point fields with == works because the expected numbers have exact binary forms.
  const value_row rows[] = {
      {"internal_resolution = 1080", [](S s) { return s.video.internal_resolution == 1080; }},
      {"internal_resolution = '1080p'", [](S s) { return s.video.internal_resolution == 1080; }},
      {"internal_resolution = '4K'", [](S s) { return s.video.internal_resolution == 2160; }},
      {"internal_resolution = 'display'", [](S s) { return s.video.internal_resolution == -1; }},
      {"internal_resolution = 'native'", [](S s) { return s.video.internal_resolution == 1; }},
      {"internal_resolution = 8640", [](S s) { return s.video.internal_resolution == 8640; }},
      {"dynamic_resolution_min = '1440p'", [](S s) { return s.video.dynamic_resolution_min == 1440; }},
      {"supersample = 1.0", [](S s) { return s.video.supersample_milli == 1000; }},
      {"supersample = 2.5", [](S s) { return s.video.supersample_milli == 2500; }},
      {"supersample = 4", [](S s) { return s.video.supersample_milli == 4000; }},
      {"bloom = 2", [](S s) { return s.video.bloom == 2.0f; }},
      {"texture_filtering = 'xbr'", [](S s) { return s.video.texture_filtering == 3; }},
      {"dithering = 'scaled'", [](S s) { return s.video.dithering == 1; }},
      {"dithering = 'fine'", [](S s) { return s.video.dithering == 2; }},
      {"vsync = 'adaptive'", [](S s) { return s.video.vsync == -1; }},
      {"vsync = 'immediate'", [](S s) { return s.video.vsync == 0; }},
      {"frame_interpolation_fps = 0", [](S s) { return s.video.frame_interpolation_fps == 0; }},
      {"frame_interpolation_fps = 90", [](S s) { return s.video.frame_interpolation_fps == 90; }},
      {"aspect_ratio = '16:9'", [](S s) { return s.video.aspect_width == 16 && s.video.aspect_height == 9; }},
      {"aspect_ratio = '21:9'", [](S s) { return s.video.aspect_width == 21 && s.video.aspect_height == 9; }},
      {"aspect_ratio = '32:9'", [](S s) { return s.video.aspect_width == 32 && s.video.aspect_height == 9; }},
      {"aspect_ratio = '4:3'", [](S s) { return s.video.aspect_width == 4 && s.video.aspect_height == 3; }},
      {"scanline_strength = 1.7", [](S s) { return s.video.scanline_strength == 1.0; }},
      {"scanline_strength = -2", [](S s) { return s.video.scanline_strength == 0.0; }},
      {"post_shader = ''", [](S s) { return s.video.post_shader.empty(); }},
      {"post_shader = 'shaders/crt.glsl'", [](S s) { return s.video.post_shader == "/proj/shaders/crt.glsl"; }},
      {"post_shader = '/abs/x.glsl'", [](S s) { return s.video.post_shader == "/abs/x.glsl"; }},
      {"pgxp_tolerance = 2", [](S s) { return s.video.pgxp_tolerance == 2.0 && s.video.pgxp_tolerance_set; }},
      {"pgxp_position_fallback = false",
       [](S s) { return !s.video.pgxp_position_fallback && s.video.pgxp_position_fallback_set; }},
      {"pgxp_seam = 'wide'", [](S s) { return s.video.pgxp_seam == 2; }},
      {"crt_filter = 'trinitron'", [](S s) { return s.video.crt_filter == 3; }},
      {"renderer = 'software'", [](S s) { return s.video.renderer == 0; }},
      {"antialiasing_mode = 'fxaa_hq'", [](S s) { return s.video.antialiasing_mode == 2; }},
      {"fmv_filter = 'bicubic'", [](S s) { return s.video.fmv_filter == 3; }},
      {"texture_lod = 'mipmap'", [](S s) { return s.video.texture_lod == 1; }},
      {"frame_generation_method = 'reprojection'", [](S s) { return s.video.frame_generation_method == 1; }},
      {"fmv_skip_movie_id = 0x1_0000_0005", [](S s) { return s.video.fmv_skip_movie_id == 5; }},
      {"fmv_skip_end_total = -1", [](S s) { return s.video.fmv_skip_end_total == -1; }},
      {"fmv_skip_no_xa_hold = 3600", [](S s) { return s.video.fmv_skip_no_xa_hold == 3600; }},
      {"anisotropic_filtering = 16", [](S s) { return s.video.anisotropic_filtering == 16; }},
      {"window_width = 7680", [](S s) { return s.video.window_width == 7680; }},
      {"offer_vulkan = true", [](S s) { return s.video.offer_vulkan; }},
  };
  for (const auto& row : rows) {
    // Every row becomes a document of its own, so no row depends on a key set by an earlier one.
    const std::string text = std::string("[video]\n") + row.line + "\n";
    EXPECT_TRUE(row.check(apply_sections_text(text))) << row.line;
  }
}

// One refused text with the complete message it must produce.
struct refusal_row {
  // This holds the section header together with the key lines, unlike value_row. That lets one
  // table cover three sections, rows with two keys, and the last row, where video is a plain
  // number and not a table.
  const char* section_and_line;
  const char* message;
};

// Messages are compared in full, so their wording, quotes and echoed value are all fixed by this
// table. Numeric limits are mostly probed one step outside the range, for instance 119 against
// 120..1024 and 501 against 30..500. Words such as 'FXAA', 'Bilinear' and 'On' fail because these
// keys match case exactly.
TEST(AvSections, Refusals) {
  // The text starts with a space because it is appended to a key name; internal_resolution and
  // dynamic_resolution_min share it. It does not echo the refused value.
  const std::string res = " must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines";
  const std::string ir = "[video] internal_resolution" + res;
  // The text ends in a colon and a space so that each row can append its own value. The limits
  // apply to the quotient, not to the two numbers: 5:4 is 1.25 and falls below 4:3 (1.333), while
  // 33:9 (3.667) and 100:27 (3.704) exceed 32:9 (3.556). A lone '16' has no second number.
  const std::string aspect =
      "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): ";
  // The message spells the word in lower case whatever the file wrote, so 'hybrid' for p1_mode and
  // 'Hybrid' for default_mode share this text.
  const std::string hybrid =
      "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
      "value. Use \"analog\" or \"digital\" here.";
  // Neither 1 nor '1' may be written for internal_resolution, although 1 is what 'native' stores.
  // A fraction, a boolean or an array there gets the ordinary message, while vsync = true is a
  // type error. frame_interpolation_fps = 4294967386 is 2^32 + 90: cut to 32 bits it would pass as
  // 90, so the check has to use the full value. nan compares false with both limits, so a test
  // written only as below-low or above-high would let it through. The 'Rewind' row also names a
  // button, which leaves the spelling as its only error.
  const std::pair<std::string, std::string> rows[] = {
      {"[video]\ninternal_resolution = 1", ir},
      {"[video]\ninternal_resolution = '1'", ir},
      {"[video]\ninternal_resolution = 8641", ir},
      {"[video]\ninternal_resolution = '8641'", ir},
      {"[video]\ninternal_resolution = 2.0", ir},
      {"[video]\ninternal_resolution = true", ir},
      {"[video]\ninternal_resolution = -1080", ir},
      {"[video]\ndynamic_resolution_min = [720]", "[video] dynamic_resolution_min" + res},
      {"[video]\nsupersampling = 0", "[video] supersampling out of range (1..32): 0"},
      {"[video]\nsupersampling = -1", "[video] supersampling out of range (1..32): -1"},
      {"[video]\ndepth24_trailing_margin = 65", "[video] depth24_trailing_margin out of range (0..64): 65"},
      {"[video]\nresolution_reference_lines = 119", "[video] resolution_reference_lines out of range (120..1024): 119"},
      {"[video]\nwindow_width = 639", "[video] window_width out of range (640..7680): 639"},
      {"[video]\nantialiasing_mode = 'FXAA'", "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": FXAA"},
      {"[video]\nbloom = -0.1", "[video] bloom out of range (0.0..2.0): -0.1"},
      {"[video]\nbloom = nan", "[video] bloom out of range (0.0..2.0): nan"},
      {"[video]\nsupersample = 0.99", "[video] supersample out of range (1.0..4.0): 0.99"},
      {"[video]\nsupersample = 4.01", "[video] supersample out of range (1.0..4.0): 4.01"},
      {"[video]\nsupersample = '2x'", "(type error)"},
      {"[video]\ntexture_filtering = 'Bilinear'",
       "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": Bilinear"},
      {"[video]\nfmv_filter = 'lanczos'",
       "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": lanczos"},
      {"[video]\nrenderer = 'OpenGL'", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
      {"[video]\ntexture_lod = 'on'", "[video] texture_lod must be \"off\" or \"mipmap\": on"},
      {"[video]\nanisotropic_filtering = 17", "[video] anisotropic_filtering must be 1..16: 17"},
      {"[video]\ndithering = 'yes'", "[video] dithering must be \"on\", \"fine\" or \"off\": yes"},
      {"[video]\npgxp_seam = 'narrow'", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
      {"[video]\ncrt_filter = 'pal'", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pal"},
      {"[video]\nfmv_skip_no_xa_hold = 3", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
      {"[video]\nframe_generation_method = 'x'",
       "[video] frame_generation_method must be \"redraw\"|\"reprojection\": x"},
      {"[video]\nvsync = 'On'", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": On"},
      {"[video]\nvsync = true", "(type error)"},
      {"[video]\nframe_interpolation_fps = 60", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      {"[video]\nframe_interpolation_fps = -5", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      {"[video]\nframe_interpolation_fps = 4294967386", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      {"[video]\naspect_ratio = '1:1'", aspect + "1:1"},
      {"[video]\naspect_ratio = '33:9'", aspect + "33:9"},
      {"[video]\naspect_ratio = '5:4'", aspect + "5:4"},
      {"[video]\naspect_ratio = '100:27'", aspect + "100:27"},
      {"[video]\naspect_ratio = '16'", aspect + "16"},
      {"[audio]\nbuffer_ms = 29", "[audio] buffer_ms out of range (30..500): 29"},
      {"[audio]\nbuffer_ms = 501", "[audio] buffer_ms out of range (30..500): 501"},
      {"[controller]\np1_mode = 'hybrid'", hybrid},
      {"[controller]\ndefault_mode = 'Hybrid'", hybrid},
      {"[controller]\ndeadzone = 32768", "[controller] deadzone out of range (0..32767): 32768"},
      {"[controller]\ndeadzone = -1", "[controller] deadzone out of range (0..32767): -1"},
      {"[controller]\nanti_deadzone = 32768", "[controller] anti_deadzone out of range (0..32767): 32768"},
      {"[controller]\nanti_deadzone = -1", "[controller] anti_deadzone out of range (0..32767): -1"},
      {"[controller]\nmultitap_port = 0", "[controller] multitap_port must be 1 or 2, got 0"},
      {"[controller]\nmultitap_port = 3", "[controller] multitap_port must be 1 or 2, got 3"},
      {"[controller]\ndirect_shortcut = 'Rewind'\ndirect_shortcut_button = 'l3'",
       "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got "
       "'Rewind'"},
      {"[controller]\ndirect_shortcut = 'rewind'", "[controller] direct_shortcut needs direct_shortcut_button"},
      {"video = 3", "(type error)"},
  };
  for (const auto& [text, message] : rows) EXPECT_EQ(refusal(text + "\n"), message) << text;
}

// Each call parses a separate text, and the pads member is copied out because the settings object
// returned by the call is a temporary.
TEST(AvSections, AudioAndControllerValues) {
  // 30 and 500 are the ends of the accepted range; 29 and 501 are in the Refusals table.
  EXPECT_EQ(apply_sections_text("[audio]\nbuffer_ms = 30\n").audio.audio_buffer_ms, 30u);
  const game_runtime_settings a = apply_sections_text("[audio]\nbuffer_ms = 500\nspu_hq = true\n");
  EXPECT_EQ(a.audio.audio_buffer_ms, 500u);
  EXPECT_TRUE(a.audio.spu_hq);

  // default_analog = false turns both pads digital, then p1_mode overrides it for the first pad
  // only: p1 ends at 1 and p2 at 2.
  const pad_settings p = apply_sections_text("[controller]\ndefault_analog = false\np1_mode = 'analog'\n").pads;
  EXPECT_EQ(p.p1_mode, 1);
  EXPECT_EQ(p.p2_mode, 2);
  EXPECT_TRUE(p.pad_modes_set);
  // Pad mode words are matched without regard to case, unlike renderer or vsync.
  EXPECT_EQ(apply_sections_text("[controller]\np2_mode = 'DIGITAL'\n").pads.p2_mode, 2);
  // If the unknown word were skipped, p2_analog = false would be left to decide the mode. The
  // result 1 shows that the word still takes precedence.
  const pad_settings j = apply_sections_text("[controller]\np2_analog = false\np2_mode = 'joystick'\n").pads;
  EXPECT_EQ(j.p2_mode, 1);  // an unknown word falls back to analog, silently
  // p1_analog = true asks for what is already the default mode, yet it counts as a choice made by
  // the file.
  EXPECT_TRUE(apply_sections_text("[controller]\np1_analog = true\n").pads.pad_modes_set);

  // An empty device string is treated like an absent key and leaves the flag false; any other text
  // is stored as written.
  const pad_settings d = apply_sections_text("[controller]\np1_device = ''\np2_device = 'sdl:0'\n").pads;
  EXPECT_FALSE(d.p1_device_set);
  EXPECT_TRUE(d.p2_device_set);
  EXPECT_EQ(d.p2_device, "sdl:0");

  // Here the keys are written with limit values or with 0 and false, to show that the _set flags
  // follow the presence of a key and not its value.
  const pad_settings z = apply_sections_text(
                             "[controller]\ndeadzone = 32767\nanti_deadzone = 0\nmultitap_port = 2\nmultitap = false\n"
                             "multitap_analog = false\nlock_mode = true\nlock_device = true\nlegacy_pad_config = true\n"
                             "direct_shortcut = 'fast_forward_toggle'\ndirect_shortcut_button = 'R3'\n")
                             .pads;
  EXPECT_TRUE(z.deadzone_set);
  EXPECT_EQ(z.deadzone, 32767u);
  EXPECT_TRUE(z.anti_deadzone_set);
  // A written 0 is a real setting, so only anti_deadzone_set separates it from a missing key.
  EXPECT_EQ(z.anti_deadzone, 0u);
  EXPECT_TRUE(z.multitap_port_set);
  EXPECT_EQ(z.multitap_port, 2u);
  EXPECT_TRUE(z.multitap_set);
  EXPECT_FALSE(z.multitap);
  EXPECT_TRUE(z.multitap_analog_set);
  EXPECT_FALSE(z.multitap_analog);
  EXPECT_TRUE(z.lock_mode && z.lock_device && z.legacy_pad_config);
  EXPECT_EQ(z.direct_shortcut, "fast_forward_toggle");
  // The button keeps the spelling of the file and is not turned to lower case.
  EXPECT_EQ(z.direct_shortcut_button, "R3");

  // A button without a shortcut is not read.
  EXPECT_EQ(apply_sections_text("[controller]\ndirect_shortcut_button = 5\n").pads.direct_shortcut_button, "");
}

// [video] is valid here and the error only comes in [audio], so this fixes what the caller's
// object holds after a failure halfway through.
TEST(AvSections, ARefusalLeavesOnlyDefaults) {
  game_runtime_settings s;
  // 9 is neither the default nor the file's 4, which makes three outcomes distinguishable: 9 would
  // mean untouched, 4 partly applied, 1 reset to defaults.
  s.video.supersampling = 9;
  // buffer_ms = 1 is below the minimum of 30. EXPECT_THROW consumes the exception, so s can still
  // be inspected afterwards.
  EXPECT_THROW(cfg_apply_sections(&s, parse_toml_text("[video]\nsupersampling = 4\n[audio]\nbuffer_ms = 1\n"), "/p"),
               std::runtime_error);
  EXPECT_EQ(s.video.supersampling, 1u);
}

}  // namespace
