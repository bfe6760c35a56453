// Netplay start-up's report, the end of a match, the environment reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "state/netplay_config.h"
#include "state/shutdown_host_port.h"
#include "state/startup_services.h"

namespace {

// Checks netplay start-up and shutdown from the outside: exact stderr text, return values, process
// exit codes and the order of host calls. Calls that end the process run in death tests, so the
// test program itself goes on. The environment, the title profile and the host port are
// process-wide, so a test that changes one puts it back before it ends.
TEST(net_start_report, failure_line) {
  netplay_config c;
  net_config_defaults(&c);
  testing::internal::CaptureStderr();
  net_report_start_failure(net_session_start(&c), &c);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: netplay start failed (-1) — This build has no netplay: it was built without "
            "the netplay library. (slot=0 bind=0.0.0.0:7777 peer=)\n");
}

TEST(net_end_match, exit_codes) {
  // Ends a player chooses exit with 0, while a lost link, a stall, a mismatch or a failed load
  // exits with 1. A null reason counts as an ordinary end.
  const struct {
    const char* reason;
    int code;
  } rows[] = {{"sdl_window_close", 0},       {"netplay_escape", 0},
              {"netplay_barrier_escape", 0}, {"netplay_peer_disconnect", 1},
              {"netplay_link_stall", 1},     {"netplay_admit_stall", 1},
              {"netplay_boot_mismatch", 1},  {"netplay_load_failed", 1},
              {nullptr, 0}};
  for (const auto& r : rows) EXPECT_EQ(net_end_match_exit_code(r.reason), r.code);
  EXPECT_EXIT(net_end_match("netplay_link_stall"), ::testing::ExitedWithCode(1),
              "tarnwick: The match ended: could not connect to the other player in time.");
  // The empty pattern matches whatever the child prints, so only the exit code is tested here.
  EXPECT_EXIT(net_end_match("sdl_window_close"), ::testing::ExitedWithCode(0), "");
}

TEST(env_get_uint, bases_and_fallback) {
  const struct {
    const char* value;  // null: unset
    // The prefix picks the base: "0x1F" is 31 and "017" is octal, 1*8+7 = 15. The fallback 77
    // serves only unset and empty values; text without leading digits gives 0, and "12z" stops at
    // the z.
    u32 want;
  } rows[] = {{nullptr, 77}, {"", 77}, {"0x1F", 31}, {"017", 15}, {"42", 42}, {"abc", 0}, {"12z", 12}};
  for (const auto& r : rows) {
    if (r.value != nullptr)
      setenv("TW_TEST_ENV_UINT", r.value, 1);
    else
      unsetenv("TW_TEST_ENV_UINT");
    EXPECT_EQ(env_get_uint("TW_TEST_ENV_UINT", 77), r.want) << (r.value ? r.value : "(unset)");
  }
  unsetenv("TW_TEST_ENV_UINT");
}

TEST(net_admission, stall_limit_range) {
  setenv("PSX_NET_ADMIT_STALL_MS", "900000", 1);
  // The requested 900000 ms is not honoured. This check alone does not tell whether 20000 is a cap
  // or the default.
  EXPECT_EQ(net_admit_stall_limit_ms(), 20000u);
  unsetenv("PSX_NET_ADMIT_STALL_MS");
}

}  // namespace

namespace {

TEST(net_startup_mods, paths_and_refusal) {
  title_profile_test_reset();
  testing::internal::CaptureStderr();
  EXPECT_EQ(net_startup_mods(false, 4, 3, stderr), 0) << "no mods: the own-view filter";
  EXPECT_EQ(net_startup_mods(true, 4, 3, stderr), 0) << "mods on, no runtime catalog: nothing to agree";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Static because registration keeps the pointer, not a copy. Flags 2 allow only mode 1, which is
  // 16:9.
  static const title_netplay_profile p{"sim", "Title", 1, 1, 0, 2, "wide", nullptr, 0,
                                       nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(title_profile_register(&p), 1);
  testing::internal::CaptureStderr();
  // The profile names the plugin "sim", which nothing here has registered, so start-up is refused
  // with 1 instead of 0.
  EXPECT_EQ(net_startup_mods(true, 16, 9, stderr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: cannot apply netplay mods: Title netplay simulation plugin is not registered\n");
  EXPECT_EQ(title_profile_aspect(), 1) << "16:9 chosen from the fixed aspect";
  testing::internal::CaptureStderr();
  // Once a profile is registered, even a start without mods has work to do, and it fails on the
  // same absent plugin.
  EXPECT_EQ(net_startup_mods(false, 4, 3, stderr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: cannot clear mods for netplay: Title netplay simulation plugin is not registered\n");
  EXPECT_EQ(title_profile_aspect(), 1) << "4:3 is not among the flags: the mode stays";
  title_profile_test_reset();
}

}  // namespace

namespace {

// The host calls of the shutdown and the teardown, in the order they came.
std::string s_host_calls;
// Each double appends its name and a space, so one string comparison shows order, repeats and
// omissions.
void note_mouse() { s_host_calls += "mouse "; }
void note_audio() { s_host_calls += "audio "; }
void note_gamepad() { s_host_calls += "gamepad "; }
const shutdown_host_port k_host_double = {note_mouse, note_audio, note_gamepad};

TEST(runtime_shutdown, host_calls_through_the_port) {
  s_host_calls.clear();
  // Null selects the built-in do-nothing port.
  shutdown_set_host_port(nullptr);
  net_session_teardown();
  EXPECT_EQ(s_host_calls, "") << "without a host layer the defaults do nothing";

  shutdown_set_host_port(&k_host_double);
  net_session_teardown();
  EXPECT_EQ(s_host_calls, "audio gamepad ") << "a teardown keeps the mouse";
  s_host_calls.clear();
  runtime_shutdown();
  EXPECT_EQ(s_host_calls, "mouse audio gamepad ") << "the mouse goes back first";
  // The string is deliberately not cleared before this second call: a repeat of the work would
  // show up as extra names.
  runtime_shutdown();
  EXPECT_EQ(s_host_calls, "mouse audio gamepad ") << "the work runs once";
  // A match may end after the shutdown has already run, and the process must still exit with the
  // code for its reason.
  EXPECT_EXIT(net_end_match("sdl_window_close"), ::testing::ExitedWithCode(0), "");
  shutdown_set_host_port(nullptr);
}

}  // namespace
