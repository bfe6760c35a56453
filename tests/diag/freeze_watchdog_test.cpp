// The freeze watchdog: its classification and dump policy as tables, and
// the live thread watching a deliberately frozen emulation thread.
#include "diag/freeze_watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <dirent.h>
#include <execinfo.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "diag/run_report.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

freeze_heartbeat beat(u64 frame, u64 exc_re, u32 fn, u32 store, u64 dirty) {
  freeze_heartbeat h{};
  h.frame = frame;
  h.exc_re = exc_re;
  h.cur_fn = fn;
  h.store_pc = store;
  h.dirty_insns = dirty;
  return h;
}

// `h` with the interrupts delivered and VBlanks acknowledged so far.
freeze_heartbeat taken(freeze_heartbeat h, u64 deliveries, u64 acks) {
  h.irq_deliveries = deliveries;
  h.vblank_acks = acks;
  return h;
}

// `h` with `responses` CD-ROM answers so far and one `owed` or not.
freeze_heartbeat drive(freeze_heartbeat h, u64 responses, bool owed) {
  h.cd_responses = responses;
  h.cd_owed = owed ? 1 : 0;
  return h;
}

// `h` at guest cycle `cyc`.
freeze_heartbeat clocked(freeze_heartbeat h, u64 cyc) {
  h.cyc = cyc;
  return h;
}

// `h` with the process's threads having run `run_ms` and waited `wait_ms`
// for a CPU in all.
freeze_heartbeat scheduled(freeze_heartbeat h, u64 run_ms, u64 wait_ms) {
  h.cpu_run_ns = run_ms * 1000000u;
  h.cpu_wait_ns = wait_ms * 1000000u;
  return h;
}

// True while a thread named "psx-runtime" (the watchdog's) is alive in
// this process.
bool watchdog_thread_alive() {
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return false;
  bool alive = false;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "psx-runtime") alive = true;
  }
  closedir(d);
  return alive;
}

// A run's end: an exit hook registered before the start (as a late check)
// finds the watchdog thread already stopped, with its heartbeat whole.
TW_CHILD_ROLE(exit_with_watchdog) {
  if (chdir(std::getenv("TW_CHILD_DIR")) != 0) _exit(4);
  std::atexit([] { _exit(watchdog_thread_alive() ? 3 : 0); });
  watchdog_start(nullptr);
  for (int i = 0; i < 200 && !watchdog_thread_alive(); ++i) usleep(1000);
  if (!watchdog_thread_alive()) _exit(5);
  usleep(30000);
  std::exit(0);
}

// The libgcc unwinder's registration calls, as a JIT compiler uses them.
extern "C" void __register_frame(void*);
extern "C" void __deregister_frame(void*);

// This program's own .eh_frame section, found through its header.
int find_eh_frame(dl_phdr_info* info, std::size_t, void* out) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type != PT_GNU_EH_FRAME) continue;
    const auto* hdr = reinterpret_cast<const unsigned char*>(info->dlpi_addr + p.p_vaddr);
    if (hdr[1] != 0x1b) return 1;  // the frame pointer is not pc-relative 4 bytes
    std::int32_t rel = 0;
    std::memcpy(&rel, hdr + 4, 4);
    *static_cast<const unsigned char**>(out) = hdr + 4 + rel;
    return 1;
  }
  return 0;
}

// The emulation thread spends its time as a JIT compiler's thread does when
// it registers frames: inside the unwinder, under the unwinder's lock
// (each lookup after a registration sorts the whole section again). Its
// frames crawl, so the watchdog takes eight stack samples of it; every one
// must come back and the dump must be written. The process reports that it
// ran and never waited for a CPU, so the crawl is a slow-frames wedge also
// on a machine that other work keeps busy.
TW_CHILD_ROLE(sample_inside_the_unwinder) {
  if (chdir(std::getenv("TW_CHILD_DIR")) != 0) _exit(4);
  const unsigned char* eh_frame = nullptr;
  dl_iterate_phdr(find_eh_frame, &eh_frame);
  if (eh_frame == nullptr) _exit(5);
  static std::atomic<u64> frame{1};
  static watchdog_sources src{};
  src.read = [](watchdog_values* v) { v->frame = frame.load(); };
  watchdog_set_sources_port(&src);
  watchdog_set_cpu_share_reader([](cpu_share* out) {
    static u64 ran = 0;
    ran += 100000000u;
    *out = {ran, 0};
    return true;
  });
  watchdog_start(nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (unsigned round = 0;; ++round) {
    __register_frame(const_cast<unsigned char*>(eh_frame));
    void* where[8];
    backtrace(where, 8);
    __deregister_frame(const_cast<unsigned char*>(eh_frame));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    frame.store(1 + static_cast<u64>(ms / 500));
    watchdog_beat();
    if (ms > 60000) _exit(6);
    if (round % 32 != 0) continue;
    DIR* d = opendir(".");
    bool dumped = false;
    while (const dirent* e = d != nullptr ? readdir(d) : nullptr)
      if (std::strncmp(e->d_name, "psx_freeze_dump_", 16) == 0 && std::strstr(e->d_name, ".tmp") == nullptr) dumped = true;
    if (d != nullptr) closedir(d);
    if (dumped) _exit(0);
  }
}

int s_mdec_answer = 0;
u64 s_mdec_asked = 0;
int fake_mdec(u64 cycles) {
  s_mdec_asked = cycles;
  return s_mdec_answer;
}

TEST(freeze_watchdog, classification_of_19_beats) {
  struct row {
    freeze_heartbeat old, cur;
    int mdec;
    u32 kind;
  } rows[] = {
      {beat(100, 0, 1, 1, 1), beat(100, 0, 2, 2, 2), 0, 1},          // no frame
      {beat(100, 0, 1, 1, 1), beat(90, 0, 2, 2, 2), 0, 1},           // went back
      {beat(100, 0, 1, 1, 1), beat(110, 200020, 2, 2, 2), 0, 2},     // 20,002 per frame
      {beat(100, 0, 1, 1, 1), beat(110, 200000, 2, 2, 2), 0, 0},     // 20,000 is no storm
      {beat(100, 0, 1, 1, 1), beat(109, 0, 2, 2, 2), 0, 3},          // 9 frames
      {beat(100, 0, 1, 1, 1), beat(110, 0, 1, 1, 1), 0, 5},          // spinning
      {beat(100, 0, 1, 1, 1), beat(110, 0, 1, 1, 1), 1, 0},          // an FMV decodes
      {beat(100, 0, 1, 1, 1), beat(110, 0, 1, 2, 1), 0, 0},          // progress
      {beat(100, 0, 1, 1, 1), taken(beat(110, 0, 1, 1, 1), 12, 0), 0, 0},  // waits, interrupts taken
      {beat(100, 0, 1, 1, 1), taken(beat(110, 0, 1, 1, 1), 0, 10), 0, 0},  // polls VBlank and acknowledges
      {taken(beat(100, 0, 1, 1, 1), 7, 3), taken(beat(110, 0, 1, 1, 1), 7, 3), 0, 5},  // none since
      {beat(100, 0, 1, 1, 1), clocked(beat(100, 0, 1, 1, 1), 5000), 0, 0},  // draws nothing, runs
      {clocked(beat(100, 0, 1, 1, 1), 5000), clocked(beat(100, 0, 1, 1, 1), 5000), 0, 1},  // stopped
      {drive(beat(100, 0, 1, 1, 1), 40, false), drive(beat(110, 0, 1, 1, 1), 75, false), 0, 0},  // polls the drive
      {drive(beat(100, 0, 1, 1, 1), 40, true), drive(beat(110, 0, 1, 1, 1), 40, true), 0, 0},   // a seek under way
      {drive(beat(100, 0, 1, 1, 1), 40, true), drive(beat(110, 0, 1, 1, 1), 40, false), 0, 5},  // drive idle since
      // Slow frames while the host kept the threads waiting for a CPU longer
      // than it let them run (a busy machine) are no wedge; a freeze is one
      // whatever the machine does.
      {scheduled(beat(100, 0, 1, 1, 1), 5000, 800), scheduled(beat(109, 0, 2, 2, 2), 5300, 2000), 0, 0},
      {scheduled(beat(100, 0, 1, 1, 1), 5000, 800), scheduled(beat(109, 0, 2, 2, 2), 5100, 1200), 0, 3},  // waited under 475 ms
      {scheduled(beat(100, 0, 1, 1, 1), 5000, 800), scheduled(beat(109, 0, 2, 2, 2), 6000, 1700), 0, 3},  // ran longer
      {scheduled(beat(100, 0, 1, 1, 1), 5000, 3000), scheduled(beat(109, 0, 2, 2, 2), 4000, 2000), 0, 3},  // totals shrank
      {scheduled(beat(100, 0, 1, 1, 1), 5000, 800), scheduled(beat(100, 0, 2, 2, 2), 5300, 2000), 0, 1},  // no frame
      // Before the guest's first cycle: a start the host held off its CPUs
      // is no wedge, one that stopped is.
      {scheduled(beat(0, 0, 0, 0, 0), 5000, 800), scheduled(beat(0, 0, 0, 0, 0), 5300, 2000), 0, 0},
      {scheduled(beat(0, 0, 0, 0, 0), 5000, 800), scheduled(beat(0, 0, 0, 0, 0), 5300, 900), 0, 1},
  };
  for (const row& r : rows) {
    s_mdec_answer = r.mdec;
    EXPECT_EQ(freeze_classify(r.cur, r.old, fake_mdec), r.kind) << r.cur.frame << " " << r.cur.exc_re;
  }
  // The MDEC window: (frames + 1) x 338,688 + 169,344 cycles.
  freeze_classify(beat(110, 0, 1, 1, 1), beat(100, 0, 1, 1, 1), fake_mdec);
  EXPECT_EQ(s_mdec_asked, 11u * 338688u + 169344u);
  EXPECT_STREQ(freeze_kind_name(1), "hard_freeze");
  EXPECT_STREQ(freeze_kind_name(4), "fatal");
  EXPECT_STREQ(freeze_kind_name(5), "spin_freeze");
  EXPECT_STREQ(freeze_kind_name(6), "unknown");
}

// A run of beats: each kind, whether it asked for a dump, and whether the
// dump then written succeeded.
struct step {
  u32 kind;
  int dump;
  bool written;
};

freeze_dump_policy run_steps(const step* steps, int n, int healthy_after = -1) {
  freeze_dump_policy p{};
  for (int i = 0; i < n; ++i) {
    if (i == healthy_after) {
      for (int h = 0; h < 20; ++h) EXPECT_EQ(freeze_dump_decide(&p, 0, false), 0);
    }
    EXPECT_EQ(freeze_dump_decide(&p, steps[i].kind, false), steps[i].dump) << i;
    if (steps[i].dump != 0) freeze_dump_record(&p, steps[i].written);
  }
  return p;
}

TEST(freeze_watchdog, dump_policy) {
  // One hard freeze, healthy again, a second one: suppressed.
  {
    const step s[] = {{1, 1, true}, {1, 0, false}, {1, 0, false}};
    const freeze_dump_policy p = run_steps(s, 3, 2);
    EXPECT_EQ(p.written, 1u);
    EXPECT_EQ(p.suppressed, 1u);
  }
  // Slow frames becoming a hard freeze: a second dump at once.
  {
    const step s[] = {{3, 1, true}, {3, 0, false}, {1, 1, true}, {1, 0, false}};
    const freeze_dump_policy p = run_steps(s, 4);
    EXPECT_EQ(p.written, 2u);
    EXPECT_EQ(p.suppressed, 0u);
  }
  // Three failures give the class up; each failure reopens the event.
  {
    const step s[] = {{2, 1, false}, {2, 1, false}, {2, 1, false}, {2, 0, false}};
    const freeze_dump_policy p = run_steps(s, 4);
    EXPECT_EQ(p.failed, 3u);
    EXPECT_EQ(p.other_disabled, 1u);
    EXPECT_EQ(p.suppressed, 1u);
  }
  // After a fatal reason, kind 4, or 19 healthy beats that do not close the
  // event: no dump.
  {
    freeze_dump_policy p{};
    EXPECT_EQ(freeze_dump_decide(&p, 1, true), 0);
    EXPECT_EQ(freeze_dump_decide(&p, 4, false), 0);
    EXPECT_EQ(freeze_dump_decide(&p, 5, false), 1);
    freeze_dump_record(&p, true);
    for (int h = 0; h < 19; ++h) freeze_dump_decide(&p, 0, false);
    EXPECT_EQ(p.in_event, 1u);
    EXPECT_EQ(freeze_dump_decide(&p, 3, false), 0);
    EXPECT_EQ(p.suppressed, 0u);
  }
}

std::atomic<u64> s_frame{0};
std::atomic<u32> s_fn{0};
// The guest's pc as the "emulation" (the test thread) sees it.
std::atomic<u32> s_pc{0};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The test thread is the emulation thread: it stops its frames for 2.6 s,
// runs healthy for 3 s, then stops them again. Healthy, it counts 2,000
// frames a second, so every beat sees at least 10 and the second stop goes
// straight to a hard freeze (no slow-frames beat on the way down).
TEST(freeze_watchdog, a_frozen_thread_gives_one_hard_freeze_dump_then_a_suppressed_event) {
  tw_test::scratch_dir dir("watchdog", true);
  watchdog_sources src{};
  src.read = [](watchdog_values* v) {
    v->frame = s_frame.load();
    v->current_func = s_fn.load();
  };
  watchdog_set_sources_port(&src);
  run_report_sources guest{};
  guest.cpu = [](run_report_cpu* c) {
    c->pc = s_pc.load();
    return 1;
  };
  run_report_set_sources_port(&guest);
  // The start publishes the first beat; the pc then moves without a beat,
  // as the guest does inside a frame that never ends.
  s_pc.store(0x80010000u);
  watchdog_start(nullptr);
  s_pc.store(0x80012344u);
  // Beats come every 100 ms plus the time of a write-through heartbeat, so
  // the phases follow what the heartbeat file shows, however long a busy
  // machine takes (a phase that never comes waits for the test's own time
  // limit).
  const auto heartbeat_path = dir.path() / "psx_freeze_heartbeat.json";
  const auto wait_for = [&](const char* text) {
    while (read_file(heartbeat_path).find(text) == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  };
  ASSERT_TRUE(wait_for("\"automatic_freeze_dumps\":1,"));
  EXPECT_NE(read_file(heartbeat_path).find("\"cpu\": {\"pc\":\"0x80010000\""), std::string::npos)
      << "the heartbeat shows the last published beat, not the running guest";
  // Healthy for 25 beats (20 close the event): each beat shows a new frame.
  std::string last;
  for (int beats = 0; beats < 25;) {
    s_frame.fetch_add(20);
    s_fn.fetch_add(4);
    watchdog_beat();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string text = read_file(heartbeat_path);
    const std::size_t at = text.find("\"frame_count\":");
    const std::string shown = at == std::string::npos ? "" : text.substr(at, text.find(',', at) - at);
    if (!shown.empty() && shown != last) {
      last = shown;
      ++beats;
    }
  }
  EXPECT_TRUE(wait_for("\"suppressed_freeze_events\":1,"));
  watchdog_stop();
  watchdog_set_sources_port(nullptr);
  run_report_set_sources_port(nullptr);

  int dumps = 0;
  std::filesystem::path dump;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = f.path().filename().string();
    if (name.rfind("psx_freeze_dump_psx-runtime_", 0) == 0) {
      ++dumps;
      dump = f.path();
    }
  }
  ASSERT_EQ(dumps, 1);
  EXPECT_NE(dump.filename().string().find("_0.json"), std::string::npos);
  const std::string text = read_file(dump);
  EXPECT_TRUE(tw_test::json_file_valid(dump.string()));
  EXPECT_NE(text.find("\"wedge_kind_name\":\"hard_freeze\""), std::string::npos);
  // The frozen thread's own stack, taken while it slept.
  EXPECT_NE(text.find("\"main_stack\": [{\"depth\":0,"), std::string::npos) << text.substr(0, 300);
  // The dump shows the guest as the frozen thread's handler copied it; the
  // heartbeat shows only what the beats published.
  EXPECT_NE(text.find("\"cpu\": {\"pc\":\"0x80012344\""), std::string::npos);
  const std::string heartbeat = read_file(dir.path() / "psx_freeze_heartbeat.json");
  EXPECT_TRUE(tw_test::json_file_valid((dir.path() / "psx_freeze_heartbeat.json").string()));
  EXPECT_NE(heartbeat.find("\"suppressed_freeze_events\":1,"), std::string::npos);
  EXPECT_NE(heartbeat.find("\"automatic_freeze_dumps\":1,"), std::string::npos);
  EXPECT_NE(heartbeat.find("\"backend\":\"psx-runtime\""), std::string::npos);
  EXPECT_NE(heartbeat.find("\"fatal\":null"), std::string::npos);
  const freeze_dump_policy p = watchdog_policy();
  EXPECT_EQ(p.suppressed, 1u);
  EXPECT_EQ(p.written, 1u);
}

TEST(freeze_watchdog, stack_samples_of_a_thread_inside_the_unwinder_come_back) {
  tw_test::scratch_dir dir("watchdog_unwinder", true);
  const pid_t pid = tw_test::spawn_role("sample_inside_the_unwinder", dir.path().string());
  ASSERT_GT(pid, 0);
  const tw_test::child_end end = tw_test::wait_child(pid, 120);
  ASSERT_FALSE(end.timed_out) << "a stack sample waited on the lock the sampled thread held";
  ASSERT_EQ(end.code, 0) << "5: no .eh_frame found; 6: no dump within 60 s";
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = f.path().filename().string();
    if (name.rfind("psx_freeze_dump_", 0) != 0) continue;
    const std::string text = read_file(f.path());
    EXPECT_NE(text.find("\"wedge_kind_name\":\"slow_frames\""), std::string::npos);
    // Eight walks, each starting at the interrupted instruction.
    const std::size_t at = text.find("\"main_stack_samples\": [");
    ASSERT_NE(at, std::string::npos);
    std::size_t walks = 0;
    for (std::size_t p = text.find("[{\"depth\":0,", at); p != std::string::npos; p = text.find("[{\"depth\":0,", p + 1))
      ++walks;
    EXPECT_EQ(walks, 8u);
  }
}

TEST(freeze_watchdog, the_process_end_stops_the_thread_before_the_earlier_exit_hooks) {
  tw_test::scratch_dir dir("watchdog_exit", true);
  const pid_t pid = tw_test::spawn_role("exit_with_watchdog", dir.path().string());
  ASSERT_GT(pid, 0);
  const tw_test::child_end end = tw_test::wait_child(pid, 20);
  EXPECT_EQ(end.code, 0) << "3: the watchdog still ran when the process ended";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "psx_freeze_heartbeat.json.tmp"));
  EXPECT_TRUE(tw_test::json_file_valid((dir.path() / "psx_freeze_heartbeat.json").string()));
}

}  // namespace
