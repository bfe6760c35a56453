// The freeze watchdog as the running program feeds it. The programs mask
// every interrupt and stay in one loop at one store while the frames go on:
// one that polls VBlank and acknowledges it, or polls the CD-ROM drive for
// its answers, is a healthy run and leaves no freeze dump; one that waits
// for what only an interrupt could bring is a wedge and leaves a
// "spin_freeze" dump in the working folder.
#include <gtest/gtest.h>

#include <string>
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
  // Runs the never-returning disc `kind` headless for `ms` milliseconds.
  run_result run_disc(const std::string& kind, int ms) {
    const fs::path iso = TW_BINARY_DIR "/tests/app/app_" + kind + "_disc.iso";
    EXPECT_TRUE(fs::exists(iso)) << iso;
    fs::copy_file(iso, dir_ / "test.iso");
    return run({"--headless", "--bios", "bios/openbios.bin", "--disc", "test.iso"},
               {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"}, ms);
  }
  // The freeze dumps the run left in its working folder.
  std::vector<fs::path> dumps() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) found.push_back(e.path());
    return found;
  }
  // The heartbeat's frame count: the run went on for that many frames.
  unsigned long heartbeat_frames() const {
    const std::string beat = slurp(dir_ / "psx_freeze_heartbeat.json");
    const std::string key = "\"frame_count\":";
    const size_t at = beat.find(key);
    return at == std::string::npos ? 0 : std::stoul(beat.substr(at + key.size()));
  }
};

TEST_F(WatchedRun, ProgramPollingForTenSecondsLeavesNoFreezeDump) {
  run_result r = run_disc("poll", 10000);
  ASSERT_NE(r.err.find("tty: poll program: polling VBlank\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_GT(heartbeat_frames(), 200u) << "the frames went on";
  const std::vector<fs::path> left = dumps();
  EXPECT_TRUE(left.empty()) << left.front() << "\n" << slurp(left.front()).substr(0, 2000);
}

// The last store before each wait is the same one and the status register
// masks every interrupt, as while the BIOS reads an executable from the
// disc: the drive's answers are the progress.
TEST_F(WatchedRun, ProgramPollingTheCdromDriveLeavesNoFreezeDump) {
  run_result r = run_disc("cdpoll", 8000);
  ASSERT_NE(r.err.find("tty: poll program: polling the CD-ROM drive\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_GT(heartbeat_frames(), 200u) << "the frames went on";
  const std::vector<fs::path> left = dumps();
  EXPECT_TRUE(left.empty()) << left.front() << "\n" << slurp(left.front()).substr(0, 2000);
}

TEST_F(WatchedRun, ProgramSpinningWithInterruptsOffLeavesASpinFreezeDump) {
  run_result r = run_disc("spin", 6000);
  ASSERT_NE(r.err.find("tty: poll program: waiting with interrupts off\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::vector<fs::path> left = dumps();
  ASSERT_EQ(left.size(), 1u) << "one dump of the wedge";
  const std::string dump = slurp(left.front());
  EXPECT_NE(dump.find("\"wedge_kind_name\":\"spin_freeze\""), std::string::npos) << dump.substr(0, 2000);
  EXPECT_NE(dump.find("\"backend\":\"psx-runtime\""), std::string::npos);
}

}  // namespace
