// The configuration layers at start-up: game.toml's values, settings.toml
// over them, the pad lock, the legacy clean-up and the environment
// overrides. Each test case runs in its own process (ctest), so the
// process-wide values start at their built-in state.
#include "app/startup_apply.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "frontend/frame_body.h"
#include "frontend/frontend_values.h"
#include "app/startup.h"
#include "app/startup_lookups.h"
#include "config/game_config.h"
#include "config/user_settings.h"
#include "core/code_valid.h"
#include "core/fn_entry_hook.h"
#include "core/idle_skip.h"
#include "core/turbo.h"
#include "devices/sio.h"
#include "widescreen/ws_local_viewport.h"
#include "modrt/mod_runtime.h"
#include "platform/exe_path.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/env_switch_set.h"

namespace fs = std::filesystem;

namespace {

// Captures what a call writes to a stream.
struct capture {
  // The temporary file vanishes when the destructor closes it, so captured text leaves nothing on
  // disk.
  std::FILE* f = std::tmpfile();
  ~capture() { std::fclose(f); }
  std::string text() {
    // Flushing and rewinding switches the stream from writing to reading. The read loop runs to
    // the end of the file, so later writes append, and another call returns the whole text again
    // from the start.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
  }
};

// Holds the objects the start-up layers pass along: cfg_ is the game's input, held_ and choices_
// carry state between steps, and out_ and err_ collect the lines. Other results land in
// process-wide values such as fe, which the cases read directly.
class StartupApply : public ::testing::Test {
 protected:
  void SetUp() override {
    // These variables would override what the cases configure, so a value inherited from the
    // caller's shell must be removed before anything is applied.
    for (const char* v : {"PSX_GUEST_CYCLE_SCALE", "PSX_IDLE_SKIP", "PSX_OVERLAY_REGION_FLOOR", "PSX_GTE_FOV_SCALE",
                          "PSX_FRAME_INTERPOLATION_FPS", "PSX_FRAME_INTERPOLATION", "PSX_VSYNC",
                          "PSX_LOW_LATENCY_INPUT", "PSX_SMOOTH_60FPS", "PSX_GL_FORCE_CPU_PRESENT"})
      switch_unsetenv(v);
    fs::path toml = dir_.path() / "game.toml";
    std::ofstream(toml) << "[game]\nname = \"T\"\n";
    held_.game_config_in_use = true;
    // The folder of this path matters too: the game options case puts its game_options.toml beside
    // it.
    held_.game_config_path = toml;
    cfg_.name = "Test Game";
    cfg_.id = "TEST-00001";
    cfg_.players = 1;
    // Load address plus text size gives 0x80012800, which is the 0x12800 overlay floor expected
    // below once the segment bits are dropped.
    cfg_.load_address = 0x80010000;
    cfg_.text_size = 0x2800;
    // Places the executable in the scratch folder, against which relative paths from the settings
    // are resolved.
    argv0_ = (dir_.path() / "tarnwick").string();
  }
  void apply_game() { startup_apply_game_config(cfg_, &held_, out_.f, err_.f); }
  // Can be called repeatedly on the same held_ and fe, and several cases do so to see how a second
  // pass builds on the first.
  void apply_settings(const user_settings& s) {
    startup_apply_user_settings(s, &choices_, &held_, argv0_.c_str(), out_.f, err_.f);
  }
  tw_test::scratch_dir dir_{"startup_apply"};
  game_config cfg_;
  startup_held held_;
  startup_choices choices_;
  std::string argv0_;
  capture out_, err_;
};

// The whole text is compared, so a line that is added, dropped or moved fails here.
TEST_F(StartupApply, GameLinesInOrder) {
  // With both keys set, one shared line names them together; the case with a single key expects
  // only that key's name.
  cfg_.runtime.turbo_loads_set = cfg_.runtime.offer_turbo_loads_set = true;
  cfg_.runtime.turbo_audio_sink = true;
  cfg_.runtime.idle_skip = true;
  apply_game();
  EXPECT_EQ(out_.text(),
            "tarnwick: game.toml [runtime] turbo_loads / offer_turbo_loads is DEPRECATED and ignored; load "
            "acceleration is off unless the player enables the \"Fast Loading (host pacing)\" mod. Remove the key "
            "from game.toml.\n"
            "tarnwick: turbo_audio_sink enabled (opt-in)\n"
            "tarnwick: idle_skip enabled\n"
            "tarnwick: overlay_region_floor = 0x12800 (game text end), text_image_lo = 0x10000\n");
  EXPECT_EQ(err_.text(), "") << "factor 1 writes no [timing] line";
  EXPECT_TRUE(fe.turbo_audio_sink_optin);
  EXPECT_TRUE(fe.turbo_audio_sink);
  u32 sink_on = 0;
  // Only the first output is wanted, so the other two are passed as null.
  turbo_audio_sink_state(&sink_on, nullptr, nullptr);
  EXPECT_EQ(sink_on, 1u) << "the frame loop reads the configured switch";
  EXPECT_EQ(fe.player_count, 1);
  EXPECT_EQ(idle_skip_switch, 1);
}

TEST_F(StartupApply, NetplayWidescreenAndClampValues) {
  cfg_.netplay.require_cue = true;
  cfg_.netplay.required_tracks = 3;
  cfg_.netplay.has_required_leadout_lba = true;
  cfg_.netplay.required_leadout_lba = 1234;
  cfg_.netplay.required_disc_fp = "ab";
  // Fingerprints pair with disc_paths by position. The empty first entry is not listed, yet "cd"
  // still belongs to the second path, b.cue, and does not slide down to a.cue.
  cfg_.netplay.required_disc_fps = {"", "cd"};
  cfg_.netplay.local_viewport = "vertical_split";
  cfg_.netplay.local_viewport_aspect = "21:9";
  cfg_.netplay.local_viewport_renderer = "projection";
  cfg_.netplay.content_negotiation = true;
  // Width sites are stored as physical addresses, so 0x80012350 is expected back as 0x00012350.
  // The state address below keeps its segment bits.
  cfg_.netplay.local_viewport_width_sites = {0x80012340, 0x80012350};
  cfg_.netplay.local_viewport_state_addr = 0x800F0000;
  cfg_.netplay.local_viewport_state_values = {1, 2, 3};
  cfg_.disc_paths = {dir_.path() / "a.cue", dir_.path() / "b.cue"};
  cfg_.widescreen.native_wide = false;
  cfg_.widescreen.sprite_anchor_addr = 0x80012000;
  cfg_.widescreen.offer_vulkan = true;
  cfg_.draw_distance_clamps.push_back({0x80010010, 0x00851021, 5, 100});
  apply_game();
  EXPECT_EQ(cfg_disc_toc_default.full_cue_required, 1);
  EXPECT_EQ(cfg_disc_toc_default.required_tracks, 3);
  EXPECT_EQ(cfg_disc_toc_default.leadout_required, 1);
  EXPECT_EQ(cfg_disc_toc_default.required_leadout_lba, 1234u);
  EXPECT_EQ(cfg_disc_fps.size(), 1u) << "an empty fingerprint is not listed";
  EXPECT_EQ(cfg_disc_toc_requirement_for((dir_.path() / "b.cue").string()).required_fp, "cd");
  EXPECT_TRUE(fe.local_viewport_vertical_split);
  EXPECT_EQ(fe.local_viewport_aspect, 2);
  EXPECT_TRUE(fe.local_viewport_projection);
  EXPECT_EQ(ws_local_viewport.width_site_count, 2);
  EXPECT_EQ(ws_local_viewport.width_sites[1], 0x00012350u);
  EXPECT_FALSE(ws_local_viewport.native_wide) << "projection, not native-wide";
  EXPECT_EQ(ws_local_viewport.state_addr, 0x800F0000u);
  EXPECT_EQ(ws_local_viewport.state_value_count, 3);
  EXPECT_TRUE(fe.content_negotiation);
  EXPECT_TRUE(mods_content_negotiation());
  EXPECT_FALSE(fe.native_wide);
  EXPECT_EQ(fe.sprite_anchor_addr, 0x80012000u);
  EXPECT_TRUE(held_.config.offer_vulkan);
  EXPECT_EQ(drawdist_clamp_count(), 1);
}

TEST_F(StartupApply, OnlyOneDeprecatedKeyIsNamed) {
  cfg_.runtime.offer_turbo_loads_set = true;
  apply_game();
  EXPECT_NE(out_.text().find("tarnwick: game.toml [runtime] offer_turbo_loads is DEPRECATED"), std::string::npos)
      << out_.text();
}

// The variable wins in both directions: "0" turns off a game that asks for skipping, and "1" turns
// it on for one that does not. Text such as "yes" reads as off, while "10" reads as on.
TEST_F(StartupApply, IdleSkipOverride) {
  struct Case {
    const char* env;
    bool game;
    int want;
  } cases[] = {{"0", true, 0}, {"yes", true, 0}, {"1", false, 1}, {"10", false, 1}};
  for (const Case& c : cases) {
    switch_setenv("PSX_IDLE_SKIP", c.env, 1);
    cfg_.runtime.idle_skip = c.game;
    // A fresh capture for each case keeps an earlier case's line from satisfying the search.
    capture out;
    startup_apply_game_config(cfg_, &held_, out.f, err_.f);
    EXPECT_EQ(idle_skip_switch, c.want) << c.env;
    EXPECT_NE(out.text().find(std::string("tarnwick: idle_skip ") + (c.want ? "enabled" : "disabled") +
                              " (environment override)\n"),
              std::string::npos)
        << out.text();
  }
}

// The request for 100 is cut to 64, and the message shows the limited factor, not the requested
// one. The gate entry adds the "RAM gate" words to the line.
TEST_F(StartupApply, GuestCycleScaleOverrideIsLimited) {
  switch_setenv("PSX_GUEST_CYCLE_SCALE", "100", 1);
  cfg_.runtime.guest_cycle_scale_gate.push_back({0x100, 4, 0xFF, 1});
  apply_game();
  EXPECT_EQ(turbo_factor_setting(), 64u);
  EXPECT_EQ(err_.text(),
            "[timing] guest_cycle_scale 64, RAM gate (instructions charge 1/64 of their guest cycles; "
            "VBlank/timers/CD/SPU/DMA unchanged)\n");
  // The factor is process-wide, so it is put back for whatever else runs in the same process.
  turbo_reset();
}

TEST_F(StartupApply, GuestCycleScaleOverrideIgnoresNoDigits) {
  // None of these is a positive number, so the game's own factor of 4 must survive each of them.
  for (const char* v : {"0", "abc", "-3"}) {
    switch_setenv("PSX_GUEST_CYCLE_SCALE", v, 1);
    cfg_.runtime.guest_cycle_scale = 4;
    capture err;
    startup_apply_game_config(cfg_, &held_, out_.f, err.f);
    EXPECT_EQ(turbo_factor_setting(), 4u) << v;
  }
  turbo_reset();
}

// Segment bits are dropped, so 0x80100000 becomes 0x100000. 0xFFFF lies below the text image start
// at 0x10000 and is refused, leaving the text end 0x12800. "0200000" is read as octal, 65536 or
// 0x10000, which is exactly the lowest accepted floor.
TEST_F(StartupApply, OverlayRegionFloorOverride) {
  struct Case {
    const char* env;
    u32 want;
  } cases[] = {{"0x80100000", 0x100000}, {"0xFFFF", 0x12800}, {"", 0x12800}, {"0200000", 0x10000}};
  for (const Case& c : cases) {
    switch_setenv("PSX_OVERLAY_REGION_FLOOR", c.env, 1);
    // No case expects this value, so a call that leaves the floor alone cannot pass by keeping an
    // earlier result.
    overlay_region_floor = 0x98000;
    capture out;
    startup_apply_game_config(cfg_, &held_, out.f, err_.f);
    EXPECT_EQ(overlay_region_floor, c.want) << c.env;
  }
}

TEST_F(StartupApply, DirectShortcut) {
  cfg_.runtime.pads.direct_shortcut = "rewind";
  cfg_.runtime.pads.direct_shortcut_button = "leftshoulder";
  apply_game();
  // A pad code is 1000 plus a mask with one bit for each button. The left shoulder is bit 9, so
  // the code is 1000 + 512 = 1512.
  EXPECT_EQ(fe.hotkey_rewind_pad, 1000 + (1 << 9));
  cfg_.runtime.pads.direct_shortcut_button = "nosuchbutton";
  capture err;
  startup_apply_game_config(cfg_, &held_, out_.f, err.f);
  EXPECT_EQ(err.text(),
            "tarnwick: [controller] direct_shortcut 'rewind' / button 'nosuchbutton' not recognised; ignored\n");
  // An unknown button only produces the message; the shortcut set by the first call stays in
  // force.
  EXPECT_EQ(fe.hotkey_rewind_pad, 1000 + (1 << 9));
}

TEST_F(StartupApply, HotkeyCodes) {
  // The cases sit on the edges of the accepted ranges: 26 is in and 27 out, 99 out and 100 in, 111
  // in and 112 out. 1000 is a pad code without any button bit and so is refused, while 1001 holds
  // bit 0.
  struct Case {
    i32 code;
    bool valid;
  } cases[] = {{0, true},    {1, true},    {26, true},  {27, false}, {99, false},  {100, true},
               {111, true},  {112, false}, {1000, false}, {1001, true}, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(startup_hotkey_code_valid(c.code), c.valid) << c.code;
  user_settings s;
  s.has_rewind_pad = true;
  s.rewind_pad = 1000;
  s.has_fast_forward_pad = true;
  s.fast_forward_pad = 1001;
  s.has_fast_forward_toggle_pad = true;
  s.fast_forward_toggle_pad = 50;
  apply_settings(s);
  // The refused 1000 does not reach the hotkey. 1272 is 1000 + 272, a chord of mask bits 4 and 8.
  EXPECT_EQ(fe.hotkey_rewind_pad, 1272);
  EXPECT_EQ(fe.hotkey_fast_forward_pad, 1001);
  EXPECT_EQ(fe.hotkey_fast_forward_toggle_pad, 0);
}

// Renderer 2 is Vulkan and 1 is OpenGL. The offer is read from held_.config on each call, so
// setting it between the two calls is enough for the same settings to be accepted.
TEST_F(StartupApply, VulkanNeedsTheGamesOffer) {
  user_settings s;
  s.has_renderer = true;
  s.renderer = 2;
  apply_settings(s);
  EXPECT_EQ(fe.renderer, 1);
  EXPECT_EQ(out_.text(),
            "tarnwick: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using "
            "OpenGL.\n");
  held_.config.offer_vulkan = true;
  apply_settings(s);
  EXPECT_EQ(fe.renderer, 2);
}

// The game's 960 gives way as soon as the player chooses supersampling. A resolution the player
// sets as well is kept, so the second call ends at 1440 and not 0.
TEST_F(StartupApply, SupersamplingCancelsTheGamesResolution) {
  cfg_.runtime.video.internal_resolution = 960;
  apply_game();
  user_settings s;
  s.has_supersampling = true;
  s.supersampling = 2;
  apply_settings(s);
  EXPECT_EQ(fe.internal_resolution, 0);
  s.has_internal_resolution = true;
  s.internal_resolution = 1440;
  apply_settings(s);
  EXPECT_EQ(fe.internal_resolution, 1440);
}

TEST_F(StartupApply, FovScaleChecks) {
  user_settings s;
  s.has_fov_scale = true;
  s.fov_scale = 9.0;
  apply_settings(s);
  EXPECT_DOUBLE_EQ(fe.fov_scale, 1.0);
  EXPECT_EQ(err_.text(), "tarnwick: settings.toml [video] fov_scale 9 ignored (must be > 0 and <= 8)\n");
  // A valid setting of 2.0 shows what a refused variable falls back to: the player's value, not
  // the built-in 1.0.
  s.fov_scale = 2.0;
  struct Case {
    const char* env;
    double want;
  } cases[] = {{"1.5 ", 1.5}, {"1.5x", 2.0}, {"0", 2.0}, {"9", 2.0}, {"nan", 2.0}, {"", 2.0}};
  // A trailing blank is tolerated but any other trailing text is not. "nan" is refused although it
  // parses as a number, and an empty variable counts as set, so it gets a message as well.
  for (const Case& c : cases) {
    switch_setenv("PSX_GTE_FOV_SCALE", c.env, 1);
    capture err;
    startup_apply_user_settings(s, &choices_, &held_, argv0_.c_str(), out_.f, err.f);
    EXPECT_DOUBLE_EQ(fe.fov_scale, c.want) << c.env;
    // Only the 1.5 row is accepted, so the expected result also decides whether a message is due.
    bool refused = c.want != 1.5;
    EXPECT_EQ(err.text(), refused ? std::string("tarnwick: PSX_GTE_FOV_SCALE=\"") + c.env +
                                        "\" ignored (must be a number > 0 and <= 8)\n"
                                  : std::string())
        << c.env;
  }
}

TEST_F(StartupApply, SelectedDiscIsLimitedToTheList) {
  held_.discs = {(dir_.path() / "d1.cue").string(), (dir_.path() / "d2.cue").string()};
  held_.configured_disc = held_.discs[0];
  user_settings s;
  s.has_disc_selected = true;
  // Disc numbers start at 1. 5 is past the end of a list of two, so it becomes 2, and the
  // configured disc follows to discs[1].
  s.disc_selected = 5;
  apply_settings(s);
  EXPECT_EQ(held_.selected_disc_number, 2);
  EXPECT_EQ(held_.configured_disc, held_.discs[1]);
}

TEST_F(StartupApply, BiosPathOnlyWithoutCommandLineChoice) {
  user_settings s;
  s.has_bios_path = true;
  s.bios_path = "bios/mine.bin";
  // A BIOS already chosen outranks the stored path, which then is not even remembered in held_.
  choices_.bios_chosen = true;
  apply_settings(s);
  EXPECT_EQ(held_.user_bios_path, "");
  choices_.bios_chosen = false;
  apply_settings(s);
  EXPECT_EQ(fs::path(held_.user_bios_path), path_next_to_exe(argv0_.c_str()) / "bios/mine.bin");
}

TEST_F(StartupApply, PadLockKeepsTheGamesDigitalPads) {
  // The game asks for mode 2 on both ports and locks it, while the settings ask for mode 1.
  cfg_.runtime.pads.pad_modes_set = true;
  cfg_.runtime.pads.p1_mode = cfg_.runtime.pads.p2_mode = 2;
  cfg_.runtime.pads.lock_mode = true;
  apply_game();
  user_settings s;
  s.has_port_mode[0] = s.has_port_mode[1] = true;
  s.port_mode[0] = s.port_mode[1] = 1;
  s.has_multitap_analog = true;
  s.multitap_analog = true;
  apply_settings(s);
  // Applying the settings does not look at the lock: the player's mode is really in place at this
  // point. The separate lock step has to run afterwards to bring the game's mode back, and it also
  // turns the multitap's analog mode off.
  EXPECT_EQ(held_.config.pad_mode[0], 1);
  startup_apply_pad_lock(&held_);
  EXPECT_EQ(held_.config.pad_mode[0], 2);
  EXPECT_EQ(held_.config.pad_mode[1], 2);
  EXPECT_FALSE(pad_multitap_analog());
}

TEST_F(StartupApply, ModOwnedValuesAreCleared) {
  user_settings s;
  s.has_aspect_ratio = true;
  s.aspect_width = 16;
  s.aspect_height = 9;
  s.has_auto_skip_fmv = true;
  s.auto_skip_fmv = true;
  s.has_frame_interpolation_fps = true;
  s.frame_interpolation_fps = 120;
  apply_settings(s);
  capture out;
  // Each cleared value gets a line of its own.
  startup_clear_mod_owned_values(out.f);
  EXPECT_EQ(out.text(),
            "tarnwick: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"
            "tarnwick: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n"
            "tarnwick: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n");
  EXPECT_EQ(fe.aspect_width, 4);
  EXPECT_EQ(fe.aspect_height, 3);
  EXPECT_FALSE(fe.auto_skip_fmv);
  EXPECT_EQ(fe.frame_interpolation_fps, 0);
  capture quiet;
  // Everything is back at its neutral value by now, so a second pass finds nothing to clear and
  // stays silent.
  startup_clear_mod_owned_values(quiet.f);
  EXPECT_EQ(quiet.text(), "");
}

TEST_F(StartupApply, EnvironmentAfterTheCleanUp) {
  // 60 does not count as an interpolation rate and leaves 0, whereas 120 below is taken.
  switch_setenv("PSX_FRAME_INTERPOLATION_FPS", "60", 1);
  startup_apply_env_overrides();
  EXPECT_EQ(fe.frame_interpolation_fps, 0);
  switch_setenv("PSX_FRAME_INTERPOLATION_FPS", "120", 1);
  switch_setenv("PSX_FRAME_INTERPOLATION", "1", 1);
  switch_setenv("PSX_VSYNC", "2", 1);
  switch_setenv("PSX_LOW_LATENCY_INPUT", "0", 1);
  // Text that is not a number reads as off for this switch.
  switch_setenv("PSX_SMOOTH_60FPS", "x", 1);
  startup_apply_env_overrides();
  EXPECT_EQ(fe.frame_interpolation_fps, 120);
  EXPECT_TRUE(fe.frame_interpolation);
  EXPECT_EQ(fe.vsync, 2);
  EXPECT_FALSE(fe.low_latency_input);
  EXPECT_FALSE(fe.smooth60);
}

TEST_F(StartupApply, GameOptionsAreArmedInTheStateFolder) {
  std::ofstream(dir_.path() / "game_options.toml")
      << "[[option]]\nname = \"volume\"\naddr = \"0x80010000\"\nsize = 1\n";
  // The ID becomes the name of the options file in the state folder, here TEST-00001.options.
  held_.game_id = "TEST-00001";
  fs::path state = dir_.path() / "state";
  startup_arm_game_options(&held_, state, out_.f, err_.f);
  EXPECT_EQ(out_.text(), "tarnwick: game options persistence armed (1 field(s)) -> " +
                             (state / "TEST-00001.options").string() + "\n");
  // As a file name this ID would lead out of the state folder, so nothing is armed.
  held_.game_id = "../x";
  capture out, err;
  startup_arm_game_options(&held_, state, out.f, err.f);
  EXPECT_EQ(out.text(), "");
  EXPECT_NE(err.text().find("tarnwick: game options not armed: game ID '../x'"), std::string::npos) << err.text();
  // The ID is still the refused one, yet the message is about the file: the options are parsed
  // before the ID is looked at. A number as the name makes the parse fail.
  std::ofstream(dir_.path() / "game_options.toml") << "[[option]]\nname = 3\n";
  capture err2;
  startup_arm_game_options(&held_, state, out.f, err2.f);
  EXPECT_NE(err2.text().find("tarnwick: game_options.toml ignored: "), std::string::npos) << err2.text();
}

}  // namespace
