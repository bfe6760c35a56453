// The run report: its members from the sources the program gives it, the
// escaping of texts, the peeks around the return address, and the report
// each way of ending a run leaves (child processes).
#include "diag/run_report.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "diag/diag.h"
#include "diag/exit_handlers.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A guest of 2 MiB RAM and a scratchpad the fakes below hand out.
u8 s_ram[0x200000];
u8 s_scratch[1024];
run_report_cpu s_cpu;
bool s_have_cpu = false;

run_report_sources fake_sources() {
  run_report_sources s{};
  s.frame = [] { return u64(1234); };
  s.dispatch_depth = [] { return i32(3); };
  s.last_func_addr = [] { return 0x80012340u; };
  s.last_store_pc = [] { return 0x80056780u; };
  s.cpu = [](run_report_cpu* out) {
    if (!s_have_cpu) return 0;
    *out = s_cpu;
    return 1;
  };
  s.ram = []() -> const u8* { return s_ram; };
  s.ram_mask = [] { return 0x1FFFFFu; };
  s.ram_active_size = [] { return 0x200000u; };
  s.scratchpad = []() -> const u8* { return s_scratch; };
  return s;
}

void put_word(u32 address, u32 word) { std::memcpy(s_ram + (address & 0x1FFFFF), &word, 4); }

// Child roles: each ends its process the way a run can end.
TW_CHILD_ROLE(exit_signal) {
  chdir(std::getenv("TW_CHILD_DIR"));
  install_exit_handlers();
  std::FILE* f = std::fopen("ready", "w");
  std::fclose(f);
  for (;;) {
    exit_handlers_poll();
    usleep(1000);
  }
}

TW_CHILD_ROLE(two_fatal) {
  chdir(std::getenv("TW_CHILD_DIR"));
  install_exit_handlers();
  // The second fatal end comes from an exit hook that the first one runs.
  std::atexit([] { fatal_halt("second \"fault\""); });
  fatal_halt("first fault");
}

TW_CHILD_ROLE(abort_signal) {
  chdir(std::getenv("TW_CHILD_DIR"));
  install_exit_handlers();
  std::abort();
}

TW_CHILD_ROLE(bad_write) {
  chdir(std::getenv("TW_CHILD_DIR"));
  install_exit_handlers();
  static volatile uintptr_t bad = 0x10;
  *reinterpret_cast<volatile int*>(bad) = 1;
  std::_Exit(3);
}

TW_CHILD_ROLE(normal_exit) {
  chdir(std::getenv("TW_CHILD_DIR"));
  install_exit_handlers();
  run_report_set_exit_origin("sdl_window_close");
  std::exit(0);
}

TEST(run_report, members_come_from_the_sources_in_the_parts_order) {
  tw_test::scratch_dir dir("run_report", true);
  run_report_sources s = fake_sources();
  run_report_set_sources_port(&s);
  s_have_cpu = true;
  s_cpu = run_report_cpu{};
  s_cpu.pc = 0x80010000u;
  s_cpu.sr = 0x00000401u;
  s_cpu.gpr[31] = 0x80020010u;
  s_cpu.gpr[16] = 0x80030000u;
  // The word before ra is "jal 0x80040000".
  put_word(0x80020008u, 0x0C000000u | (0x00040000u >> 2));
  for (int i = 0; i < 64; ++i) s_ram[0x40000 + i] = static_cast<u8>(i);
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(write_last_run_report("tests", nullptr));
  const std::time_t after = std::time(nullptr);
  const std::string text = read_file("psx_last_run_report.json");
  EXPECT_TRUE(tw_test::json_file_valid("psx_last_run_report.json"));
  const char* order[] = {"\"reason\": \"tests\"", "\"exit_origin\"", "\"autocompile_degraded\": 0",
                         "\"build\": \"unknown (", "\"timestamp\"", "\"frame\": 1234", "\"dispatch_depth\": 3",
                         "\"last_func_addr\": \"0x80012340\"", "\"last_store_pc\": \"0x80056780\"",
                         "\"interp_unsupported\": {", "\"cpu\": {\"pc\": \"0x80010000\"", "\"iec\": 1, \"im2\": 1",
                         "\"ram_peeks\": {\"ra\":{\"addr\":\"0x8001FFF0\",\"len\":64",
                         "\"s0\":{\"addr\":\"0x8002FFF0\",\"len\":48",
                         "\"jal_target\":{\"addr\":\"0x80040000\",\"len\":64,\"hex\":\"000102030405",
                         "\"overlay_80165000\":{\"addr\":\"0x80165000\",\"len\":64",
                         "\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":1024", "\"overlay_loader\": {",
                         "\"recursion_func\": \"0x00000000\"", "\"recent_fn\"", "\"native_stack\": {",
                         "\"dispatch_tail\"", "\"unknown_dispatch_tail\"", "\"segment_misses\"",
                         "\"dirty_block_tail\""};
  std::size_t at = 0;
  for (const char* member : order) {
    const std::size_t found = text.find(member, at);
    ASSERT_NE(found, std::string::npos) << member;
    at = found;
  }
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
  // The timestamp is the C library's UTC text of the moment: a second from
  // the one before the write to the one after it.
  bool stamp_matches = false;
  for (std::time_t t = before; t <= after && !stamp_matches; ++t) {
    struct tm tm_utc;
    char want[40];
    gmtime_r(&t, &tm_utc);
    std::strftime(want, sizeof want, "\"timestamp\": \"%Y-%m-%dT%H:%M:%SZ\"", &tm_utc);
    stamp_matches = contains(text, want);
  }
  EXPECT_TRUE(stamp_matches);
  run_report_set_sources_port(nullptr);
  s_have_cpu = false;
}

TEST(run_report, texts_and_peeks_without_a_cpu) {
  tw_test::scratch_dir dir("run_report", true);
  struct row {
    const char* reason;
    const char* shown;
  } rows[] = {
      {"a \"quote\", a \\ and a\nline feed", "\"reason\": \"a \\\"quote\\\", a \\\\ and aline feed\""},
      {"", "\"reason\": \"(unknown)\""},
      {nullptr, "\"reason\": \"(unknown)\""},
      {"\x01\x02", "\"reason\": \"(unknown)\""},
  };
  run_report_sources s = fake_sources();
  run_report_set_sources_port(&s);
  for (const row& r : rows) {
    ASSERT_TRUE(write_last_run_report(r.reason, nullptr));
    const std::string text = read_file("psx_last_run_report.json");
    EXPECT_TRUE(contains(text, r.shown)) << text.substr(0, 200);
    EXPECT_TRUE(tw_test::json_file_valid("psx_last_run_report.json"));
    // No CPU record: null, and the peeks read at address 0.
    EXPECT_TRUE(contains(text, "  \"cpu\": null,\n"));
    EXPECT_TRUE(contains(text, "\"ra\":{\"addr\":\"0x00000000\",\"len\":64"));
    EXPECT_TRUE(contains(text, "\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}"));
  }
  // A reason longer than the report keeps is cut at 383 characters.
  const std::string long_reason(1000, 'x');
  ASSERT_TRUE(write_last_run_report(long_reason.c_str(), nullptr));
  EXPECT_TRUE(contains(read_file("psx_last_run_report.json"), "\"" + std::string(383, 'x') + "\""));
  EXPECT_FALSE(contains(read_file("psx_last_run_report.json"), std::string(384, 'x')));
  run_report_set_sources_port(nullptr);
}

// Without sources: neutral values, and the scratchpad peek is empty.
TEST(run_report, a_report_without_sources_is_complete) {
  tw_test::scratch_dir dir("run_report", true);
  run_report_set_sources_port(nullptr);
  ASSERT_TRUE(write_last_run_report("bare", nullptr));
  const std::string text = read_file("psx_last_run_report.json");
  EXPECT_TRUE(tw_test::json_file_valid("psx_last_run_report.json"));
  EXPECT_TRUE(contains(text, "\"exit_origin\": \"unknown\""));
  EXPECT_TRUE(contains(text, "\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":0,\"hex\":\"\"}"));
  EXPECT_TRUE(contains(text, "\"reason\": \"(none)\""));
}

struct ending {
  const char* role;
  int signal_sent;       // sent once the child is ready, 0 none
  int code;              // expected exit code, -1 ended by a signal
  int end_signal;        // that signal
  const char* reason;
  const char* origin;    // null: not checked
};

TEST(run_report, each_way_of_ending_leaves_its_report) {
  const ending rows[] = {
      {"exit_signal", SIGINT, 0, 0, "atexit", "signal_sigint"},
      {"exit_signal", SIGTERM, 0, 0, "atexit", "signal_sigterm"},
      {"exit_signal", SIGHUP, 0, 0, "atexit", "console_close"},
      {"normal_exit", 0, 0, 0, "atexit", "sdl_window_close"},
      {"two_fatal", 0, 1, 0, "first fault", "unknown"},
      {"abort_signal", 0, -1, SIGABRT, "signal_6", nullptr},
      {"bad_write", 0, -1, SIGSEGV, "seh", nullptr},
  };
  for (const ending& e : rows) {
    tw_test::scratch_dir dir("run_report_child");
    const pid_t pid = tw_test::spawn_role(e.role, dir.path().string());
    ASSERT_GT(pid, 0);
    if (e.signal_sent != 0) {
      // Sent once the child is ready, however long a busy machine takes
      // to get it there (a child that ends first is not waited for).
      const auto ended = [pid] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
      };
      while (access((dir.path() / "ready").c_str(), F_OK) != 0 && !ended()) usleep(5000);
      kill(pid, e.signal_sent);
    }
    const tw_test::child_end end = tw_test::wait_child(pid, 30);
    ASSERT_FALSE(end.timed_out) << e.role;
    if (e.code >= 0) {
      EXPECT_EQ(end.code, e.code) << e.role << " " << e.signal_sent;
    } else {
      EXPECT_EQ(end.signal, e.end_signal) << e.role;
    }
    const std::string path = (dir.path() / "psx_last_run_report.json").string();
    const std::string text = read_file(path);
    EXPECT_TRUE(tw_test::json_file_valid(path)) << e.role << "\n" << text.substr(0, 400);
    EXPECT_TRUE(contains(text, std::string("\"reason\": \"") + e.reason + "\"")) << e.role << text.substr(0, 200);
    if (e.origin != nullptr) {
      EXPECT_TRUE(contains(text, std::string("\"exit_origin\": \"") + e.origin + "\"")) << e.role;
    }
    if (std::strcmp(e.role, "bad_write") == 0) {
      EXPECT_TRUE(contains(text, "\"access\": \"write\""));
      EXPECT_TRUE(contains(text, "\"fault_addr\": \"0x10\""));
      EXPECT_TRUE(contains(text, "\"stack_scan\": ["));
      EXPECT_TRUE(contains(text, "\"native_stack\": {"));
    }
    // No temporary is left beside the report.
    int files = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
      if (f.path().filename().string().rfind("psx_last_run_report.json.tmp", 0) == 0) ++files;
    EXPECT_EQ(files, 0);
  }
}

}  // namespace
