// The freeze watchdog as the running program feeds it. The programs mask
// every interrupt and stay in one loop at one store while the frames go on:
// one that polls VBlank and acknowledges it, or polls the CD-ROM drive for
// its answers, is a healthy run and leaves no freeze dump; one that waits
// for what only an interrupt could bring is a wedge and leaves a
// "spin_freeze" dump in the working folder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace {

class WatchedRun : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    fs::create_directory(dir_ / "bios");
    fs::copy_file(TW_BINARY_DIR "/bios/openbios.bin", dir_ / "bios" / "openbios.bin");
  }
  // Runs the never-returning disc `kind` headless for at least `ms`
  // milliseconds and then until `until` holds (a busy machine makes frames
  // and verdicts come later, never fewer), at most two minutes; stopped says
  // it never held.
  run_result run_disc(const std::string& kind, int ms, const std::function<bool()>& until) {
    const fs::path iso = TW_BINARY_DIR "/tests/app/app_" + kind + "_disc.iso";
    EXPECT_TRUE(fs::exists(iso)) << iso;
    fs::copy_file(iso, dir_ / "test.iso");
    const auto from = std::chrono::steady_clock::now();
    return run({"--headless", "--bios", "bios/openbios.bin", "--disc", "test.iso"},
               {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"}, std::max(ms, 120000), [&] {
                 return std::chrono::steady_clock::now() - from >= std::chrono::milliseconds(ms) && until();
               });
  }
  // The freeze dumps the run left in its working folder.
  std::vector<fs::path> dumps() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) found.push_back(e.path());
    return found;
  }
  // Whether a freeze dump is in place under its own name (it is written
  // under a temporary one and renamed).
  bool dump_written() const {
    for (const fs::path& p : dumps())
      if (p.extension() == ".json") return true;
    return false;
  }
  // The heartbeat's frame count: the run went on for that many frames.
  unsigned long heartbeat_frames() const {
    const std::string beat = slurp(dir_ / "psx_freeze_heartbeat.json");
    const std::string key = "\"frame_count\":";
    const size_t at = beat.find(key);
    return at == std::string::npos ? 0 : std::stoul(beat.substr(at + key.size()));
  }
};

// A free loopback port, and one request line sent to it with the reply read
// until the server closes ("" when nothing answers).
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}
std::string request(int port, const std::string& line) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // No time limit of its own: a busy machine only makes the reply come
  // later, and the run's end (at its own limit) closes the connection.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string text = line + "\n";
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    char buf[8192];
    for (ssize_t got; (got = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(got));
  }
  close(fd);
  return reply;
}

// The pc a text names after `key` (as "0x%08X"), or 0.
unsigned long pc_after(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  return std::stoul(text.substr(at + key.size(), 10), nullptr, 16);
}

// The waiting program runs interpreted (no translation of it exists): the
// debug server's get_registers, the run report and the freeze dump all name
// a pc inside the loop the program prints, not the entry of the BIOS
// function translated code entered last.
TEST_F(WatchedRun, AnInterpretedProgramIsReportedInsideItsLoop) {
  fs::copy_file(TW_BINARY_DIR "/tests/app/app_spin_disc.iso", dir_ / "test.iso");
  const int port = free_port();
  ASSERT_NE(port, 0);
  // A configuration only to name the debug server's port: the program on
  // the disc is not the one translated, so it runs interpreted.
  write("game.toml",
        "[game]\nname = \"Spin\"\nexe = \"GAME.EXE\"\nload_address = \"0x80010000\"\n"
        "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\nstack_base = \"0x801FFF00\"\n"
        "[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\ndebug_port = " + std::to_string(port) + "\n");
  const fs::path xdg = root_ / "xdg";
  fs::create_directory(xdg);
  fs::permissions(xdg, fs::perms::owner_all);
  const fs::path token_file = xdg / "tarnwick" / ("debug-" + std::to_string(port) + ".token");
  // While the run goes on: once the program has printed its loop and the
  // server its token, the registers, twice.
  // The run is ended once both replies are in and the wedge's dump is
  // written, however long a busy machine takes to get there.
  std::vector<std::string> replies;
  std::atomic<bool> asked{false}, run_over{false};
  std::thread client([&] {
    while (!run_over.load() &&
           (slurp(root_ / "err.txt").find("poll program: loop") == std::string::npos || !fs::exists(token_file)))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string token = slurp(token_file);
    for (int i = 0; i < 2 && !token.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      replies.push_back(request(port, "{\"cmd\":\"get_registers\",\"id\":" + std::to_string(7 + i) +
                                          ",\"token\":\"" + token.substr(0, token.find('\n')) + "\"}"));
    }
    asked.store(true);
  });
  run_result r = run({"--headless", "--game", (dir_ / "game.toml").string(), "--disc", "test.iso"},
                     {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0", "PSX_DEBUG_SERVER=1", "XDG_RUNTIME_DIR=" + xdg.string()},
                     120000, [&] { return asked.load() && dump_written(); });
  run_over.store(true);
  client.join();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("tty: poll program: loop 0x([0-9A-F]{8})-0x([0-9A-F]{8})\n")))
      << r.out << r.err;
  EXPECT_NE(r.out.find("running it interpreted"), std::string::npos) << r.out;
  const unsigned long lo = std::stoul(m[1].str(), nullptr, 16), hi = std::stoul(m[2].str(), nullptr, 16);
  const auto in_loop = [&](unsigned long pc) { return pc >= lo && pc < hi; };
  ASSERT_EQ(replies.size(), 2u) << r.out << r.err;
  for (const std::string& reply : replies) {
    EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    EXPECT_TRUE(in_loop(pc_after(reply, "\"pc\":\"0x"))) << "get_registers: " << reply;
  }
  const std::string report = slurp(dir_ / "psx_last_run_report.json");
  EXPECT_TRUE(in_loop(pc_after(report, "\"cpu\": {\"pc\": \"0x"))) << "run report: " << report.substr(0, 1500);
  const std::vector<fs::path> left = dumps();
  ASSERT_EQ(left.size(), 1u) << "one dump of the wedge";
  const std::string dump = slurp(left.front());
  EXPECT_TRUE(in_loop(pc_after(dump, "\"cpu\": {\"pc\":\"0x"))) << "freeze dump: " << dump.substr(0, 1500);
}

TEST_F(WatchedRun, ProgramPollingForTenSecondsLeavesNoFreezeDump) {
  run_result r = run_disc("poll", 10000, [&] { return heartbeat_frames() >= 200; });
  ASSERT_NE(r.err.find("tty: poll program: polling VBlank\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_FALSE(r.stopped) << "the frames went on: " << heartbeat_frames();
  const std::vector<fs::path> left = dumps();
  EXPECT_TRUE(left.empty()) << left.front() << "\n" << slurp(left.front()).substr(0, 2000);
}

// The last store before each wait is the same one and the status register
// masks every interrupt, as while the BIOS reads an executable from the
// disc: the drive's answers are the progress.
TEST_F(WatchedRun, ProgramPollingTheCdromDriveLeavesNoFreezeDump) {
  // Enough frames for the watchdog to have judged its windows (at least 10
  // frames in each 1.9 s); the polls through the drive's registers run
  // slower than the VBlank poller's, most of all in a sanitized build.
  run_result r = run_disc("cdpoll", 8000, [&] { return heartbeat_frames() >= 60; });
  ASSERT_NE(r.err.find("tty: poll program: polling the CD-ROM drive\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_FALSE(r.stopped) << "the frames went on: " << heartbeat_frames();
  const std::vector<fs::path> left = dumps();
  EXPECT_TRUE(left.empty()) << left.front() << "\n" << slurp(left.front()).substr(0, 2000);
}

TEST_F(WatchedRun, ProgramSpinningWithInterruptsOffLeavesASpinFreezeDump) {
  run_result r = run_disc("spin", 0, [&] { return dump_written(); });
  ASSERT_NE(r.err.find("tty: poll program: waiting with interrupts off\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::vector<fs::path> left = dumps();
  ASSERT_EQ(left.size(), 1u) << "one dump of the wedge";
  const std::string dump = slurp(left.front());
  EXPECT_NE(dump.find("\"wedge_kind_name\":\"spin_freeze\""), std::string::npos) << dump.substr(0, 2000);
  EXPECT_NE(dump.find("\"backend\":\"psx-runtime\""), std::string::npos);
}

}  // namespace
