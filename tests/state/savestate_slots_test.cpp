// Save-state slots: names and folders, the legacy sorting, the deferred
// executor's save and load paths, and a save killed at any point.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "core/irq_state.h"
#include "state/savestate_slots.h"
#include "state/savestate_test_seams.h"
#include "tests/state/state_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/env_switch_set.h"

using namespace state_test;
namespace fs = std::filesystem;

namespace {

// A hand-driven clock in milliseconds. Time stands still unless a test adds to g_now, so a
// deadline can be checked to the exact millisecond without sleeping.
u64 g_now = 0;
u64 fake_clock() { return g_now; }
u32 g_restart_pc = 0;
int g_restarts = 0;
// Stands in for the jump into the loaded program. It notes the pc, counts the call and returns, so
// the test goes on after the executor and can check both that a restart happened and where.
void fake_restart(u32 pc) {
  g_restart_pc = pc;
  ++g_restarts;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own scratch
// folder. SetUp installs the fake clock and restart but does not configure the slots: several
// tests must first place files in the folder, set a switch or see the unconfigured state, and then
// call configure() themselves.
class savestate_slots : public state_fixture {
 protected:
  tw_test::scratch_dir dir{"savestate"};
  void SetUp() override {
    state_fixture::SetUp();
    savestate_slots_reset();
    savestate_clock_ms = fake_clock;
    savestate_restart_fn = fake_restart;
    g_now = 1000;
    g_restarts = 0;
    cpu_irq_test_reset();
  }
  void TearDown() override { savestate_slots_reset(); }
  void configure() {
    savestate_configure_dir(dir.path().c_str(), BIOS, ENTRY, "openbios", BIOS);
  }
  // Turns a refused slot into an empty string, so tests can compare a path or its absence with one
  // EXPECT_EQ. The buffer is large enough: a folder of at most 511 characters, a slash, the 31
  // characters of a name with a disc token and the terminator make 544.
  std::string slot_path(i32 slot) {
    char p[600];
    return savestate_slot_path(slot, p, sizeof p) ? p : "";
  }
};

TEST_F(savestate_slots, names_folders_and_the_disc_token) {
  savestate_set_disc_suffix(0);
  configure();
  const std::string base = dir.path().string();
  EXPECT_EQ(slot_path(0), base + "/openbios/state_80010000_slot00.pst");
  EXPECT_EQ(slot_path(11), base + "/openbios/state_80010000_slot11.pst");
  // Slots run from 0 to 11, so 12 is the first number past the end and gets no path.
  EXPECT_EQ(slot_path(12), "");
  EXPECT_TRUE(fs::is_directory(base + "/openbios"));
  // The suffix takes effect on the next path asked for, without configuring again.
  savestate_set_disc_suffix(1);
  EXPECT_EQ(slot_path(3), base + "/openbios/state_80010000_disc1_slot03.pst");
  // Zero removes the token rather than writing "disc0".
  savestate_set_disc_suffix(0);
  EXPECT_EQ(slot_path(3), base + "/openbios/state_80010000_slot03.pst");
  EXPECT_STREQ(savestate_bios_folder_for(true), "openbios");
  EXPECT_STREQ(savestate_bios_folder_for(false), "scph1001");
  // The console BIOS family's row: its folder and the checksum of its image.
  EXPECT_STREQ(savestate_bios_families[1].folder, "scph1001");
  EXPECT_EQ(savestate_bios_families[1].image_crc, 0x37157331u);
}

TEST_F(savestate_slots, requests_before_configuration_and_slot_12) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(savestate_request_save(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "savestate: not configured\n");
  configure();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // An out-of-range slot is turned down silently on both streams, unlike the unconfigured case
  // above, and must leave nothing pending.
  EXPECT_EQ(savestate_request_save(12), 0);
  EXPECT_EQ(savestate_request_load(12), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(savestate_request_pending(), 0);
  EXPECT_EQ(savestate_request_save(11), 1);
  EXPECT_EQ(savestate_request_pending(), 1);
  char json[160];
  savestate_status_json(json, sizeof json);
  // The text is a run of members without the outer braces. last_op and last_slot already change
  // when the request is taken, while generation and last_ok stay 0 because nothing has been
  // executed yet.
  EXPECT_STREQ(json, "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":11");
}

// PSX_LOAD_SLOT stages a slot only for a whole number 0..11; any other
// value loads nothing and is refused in one line.
TEST_F(savestate_slots, start_slot_values_outside_the_slots_are_refused) {
  configure();
  // The refused values cover the first slot past the end, a negative, plain text, a valid digit
  // followed by text (a parser that stops at the first letter would take "2abc" as slot 2) and a
  // number too large for 64 bits.
  const struct {
    const char* value;
    bool staged;
  } cases[] = {{"12", false}, {"-1", false}, {"abc", false}, {"2abc", false}, {"99999999999999999999", false},
               {"0", true},   {"11", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Each round needs a clean start: the request staged by "0" would otherwise still be pending
    // when "11" is checked, and the check would pass without "11" being staged.
    savestate_slots_reset();
    configure();
    switch_setenv("PSX_LOAD_SLOT", c.value, 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    savestate_stage_start_slot(stdout);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    switch_unsetenv("PSX_LOAD_SLOT");
    EXPECT_EQ(savestate_request_pending(), c.staged ? 1 : 0);
    if (c.staged) {
      EXPECT_EQ(out, std::string("tarnwick: PSX_LOAD_SLOT=") + c.value + " staged\n");
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(out, "");
      EXPECT_EQ(err, std::string("tarnwick: PSX_LOAD_SLOT=") + c.value +
                         " refused: the slot is a number from 0 to 11; nothing is loaded\n");
    }
  }
  // Unset or empty: nothing at all.
  savestate_slots_reset();
  // The reset just before this also drops the request staged by the last row, so the pending count
  // of 0 below speaks for the empty value alone.
  configure();
  switch_setenv("PSX_LOAD_SLOT", "", 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  savestate_stage_start_slot(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  switch_unsetenv("PSX_LOAD_SLOT");
  EXPECT_EQ(savestate_request_pending(), 0);
}

// Writes only a 36-byte header: magic at 0, version at 4, BIOS checksum at 8 and zeros after that.
// This is enough for the sorting, but such a file holds no state that could be loaded.
static void write_header(const fs::path& p, u32 magic, u32 version, u32 bios) {
  u8 h[36] = {};
  set32(h, magic);
  set32(h + 4, version);
  set32(h + 8, bios);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(h), sizeof h);
}

// Five files lie in the base folder. 1A2B goes to openbios and 1A2C to scph1001 by their
// checksums; 1A2D has a bad magic, so its checksum is not believed and it falls to scph1001. That
// makes 3 moved. 1A2E is the 1 skipped because its target exists, and XYZ enters neither count.
TEST_F(savestate_slots, legacy_files_are_sorted_into_bios_folders_once) {
  const fs::path base = dir.path();
  write_header(base / "state_1A2B_slot03.pst", PST_MAGIC, 9, BIOS);         // ours
  write_header(base / "state_1A2C_slot03.pst", PST_MAGIC, 9, 0x37157331u);  // another BIOS
  write_header(base / "state_1A2D_slot01.pst", 0, 9, BIOS);                 // bad header
  write_header(base / "state_1A2E_slot02.pst", PST_MAGIC, 9, BIOS);         // already there
  write_header(base / "state_XYZ_slot02.pst", PST_MAGIC, 9, BIOS);          // not a slot name
  fs::create_directories(base / "openbios");
  // The same name already in the target folder. Sorting must not overwrite it, so the copy in the
  // base folder has to stay where it is.
  write_header(base / "openbios" / "state_1A2E_slot02.pst", PST_MAGIC, 9, BIOS);
  testing::internal::CaptureStdout();
  configure();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tarnwick: savestate BIOS isolate — migrated 3 legacy .pst (skipped 1) under " +
                base.string() + "\n");
  EXPECT_TRUE(fs::exists(base / "openbios" / "state_1A2B_slot03.pst"));
  EXPECT_TRUE(fs::exists(base / "scph1001" / "state_1A2C_slot03.pst"));
  EXPECT_TRUE(fs::exists(base / "scph1001" / "state_1A2D_slot01.pst"));
  EXPECT_TRUE(fs::exists(base / "state_1A2E_slot02.pst"));
  EXPECT_TRUE(fs::exists(base / "state_XYZ_slot02.pst"));
  std::ifstream marker(base / ".pst_bios_isolated");
  std::string all((std::istreambuf_iterator<char>(marker)), {});
  // The marker keeps the same counts as the printed line, and its presence is what stops a second
  // pass.
  EXPECT_EQ(all, "tarnwick-pst-bios-isolated-v1\nmoved=3\nskipped=1\n");
  // Never again for this folder.
  write_header(base / "state_1A2F_slot04.pst", PST_MAGIC, 9, BIOS);
  testing::internal::CaptureStdout();
  // The new file would qualify by name and header, so only the marker can explain why it stays and
  // why nothing is printed.
  configure();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(fs::exists(base / "state_1A2F_slot04.pst"));
}

// An empty folder gets its marker too, with zero counts and no output, so files put there later
// are not treated as legacy ones.
TEST_F(savestate_slots, marker_is_written_when_nothing_was_found) {
  testing::internal::CaptureStdout();
  configure();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::ifstream marker(dir.path() / ".pst_bios_isolated");
  std::string all((std::istreambuf_iterator<char>(marker)), {});
  EXPECT_EQ(all, "tarnwick-pst-bios-isolated-v1\nmoved=0\nskipped=0\n");
}

// The wait starts at 1000. At 2999 only 1999 ms have passed and the request stays pending; at 3000
// the full 2000 ms are reached and it fails. The hint is 0 and the other candidates are zero, a
// vector or misaligned, so no pc can be used.
TEST_F(savestate_slots, a_save_without_a_resume_pc_waits_then_fails) {
  configure();
  ASSERT_EQ(savestate_request_save(2), 1);
  cpu.pc = 0x80000080u;  // an exception vector: never a resume point
  cpu.gpr[31] = 0x80000001u;  // misaligned
  testing::internal::CaptureStdout();
  savestate_execute_pending(&cpu, 0);
  g_now += 1999;
  savestate_execute_pending(&cpu, 0);
  const std::string waiting = testing::internal::GetCapturedStdout();
  // The executor ran twice while waiting but the line appears once, so a long wait does not fill
  // the log on each call.
  EXPECT_EQ(waiting,
            "savestate: deferring slot 2 — no safe resume PC (hint=0x00000000 cpu=0x80000080 "
            "compiled=0x00000000 last=0x00000000 sticky=0x00000000 ra=0x80000001 safe=0 site=0)\n");
  EXPECT_EQ(savestate_request_pending(), 1);
  g_now += 1;
  testing::internal::CaptureStdout();
  savestate_execute_pending(&cpu, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "savestate: SAVE FAILED slot 2 — no safe resume PC (hint=0x00000000 cpu=0x80000080 "
            "compiled=0x00000000 last=0x00000000 sticky=0x00000000 ra=0x80000001 safe=0 site=0)\n");
  EXPECT_EQ(savestate_request_pending(), 0);
  // The failure is handed over through a take call, apart from the pending flag that has already
  // dropped to 0.
  EXPECT_EQ(savestate_take_save_failed(), 1);
  EXPECT_FALSE(fs::exists(slot_path(2)));
}

TEST_F(savestate_slots, a_save_writes_the_state_and_its_thumbnail) {
  configure();
  // Cutting three characters removes "pst" and keeps the dot, which gives the sibling file with
  // another extension.
  const std::string hdres = slot_path(0).substr(0, slot_path(0).size() - 3) + "hdres";
  std::ofstream(hdres) << "old residency";
  ASSERT_EQ(savestate_request_save(0), 1);
  testing::internal::CaptureStdout();
  savestate_execute_pending(&cpu, cpu.pc);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "savestate: SAVED slot 0 @ pc=0x80010100 -> " + slot_path(0) + "\n");
  EXPECT_EQ(savestate_last_save_pc(), 0x80010100u);
  EXPECT_FALSE(fs::exists(hdres)) << "no residency now: the old file goes";
  EXPECT_EQ(savestate_slot_exists(0), 1);
  EXPECT_EQ(savestate_slot_exists(1), 0);
  char why[128];
  EXPECT_EQ(savestate_slot_validate(0, why, sizeof why), 1);
  EXPECT_EQ(savestate_slot_validate(1, why, sizeof why), 0);
  EXPECT_STREQ(why, "missing");
  std::vector<u32> px(128 * 96);
  ASSERT_EQ(savestate_read_thumbnail(0, px.data(), 128, 96), 1);
  // Each pixel must carry a full top byte. ASSERT stops at the first bad one instead of reporting
  // up to 12288 failures.
  for (u32 p : px) ASSERT_EQ(p >> 24, 0xFFu);
  // A size other than the stored 128 by 96 is refused, not scaled.
  EXPECT_EQ(savestate_read_thumbnail(0, px.data(), 64, 96), 0);
  // The file begins "PSTH", 128, 96.
  std::ifstream t(slot_path(0).substr(0, slot_path(0).size() - 3) + "thumb", std::ios::binary);
  u8 head[12];
  t.read(reinterpret_cast<char*>(head), 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 4), "PSTH");
  EXPECT_EQ(le32(head + 4), 128u);
  EXPECT_EQ(le32(head + 8), 96u);

  // A hint of 0 saves only at the record's own pc, and says so.
  ASSERT_EQ(savestate_request_save(1), 1);
  testing::internal::CaptureStdout();
  savestate_execute_pending(&cpu, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 can match only at the very start, so this also checks that the fallback
  // line comes before anything else the save prints.
  EXPECT_EQ(out.rfind("savestate: slot 1 resume_pc was 0 — using fallback pc=0x80010100\n", 0), 0u)
      << out;
}

TEST_F(savestate_slots, a_thumbnail_of_a_disabled_display_is_black) {
  configure();
  gpu.display_disabled = 1;
  // Written directly, with no state saved in slot 4: the thumbnail is a file of its own.
  ASSERT_EQ(savestate_write_thumbnail(4), 1);
  std::vector<u32> px(128 * 96);
  ASSERT_EQ(savestate_read_thumbnail(4, px.data(), 128, 96), 1);
  for (u32 p : px) ASSERT_EQ(p, 0xFF000000u);
}

TEST_F(savestate_slots, a_load_resuming_at_a_vector_puts_the_console_back) {
  configure();
  cpu.pc = 0x80000080u;
  // Written with pst_save_file directly, because the executor would not save at a vector. This
  // yields a well-formed file whose only fault is its resume pc.
  ASSERT_EQ(pst_save_file(&cpu, BIOS, ENTRY, slot_path(5).c_str()), 1);
  cpu.pc = 0x80010100u;
  // RAM, VRAM and a register are changed after saving, so the live machine differs from the file.
  // The snapshot taken next is of the live machine; a failed load that left any of the file's
  // values behind would show up against it.
  bus_ram_base()[1000] ^= 0xFF;
  gpu_vram.px[10][10] ^= 0x3FF;
  cpu.gpr[7] = 0x7777u;
  const std::vector<u8> before = save_raw();
  ASSERT_EQ(savestate_request_load(5), 1);
  testing::internal::CaptureStdout();
  savestate_execute_pending(&cpu, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("savestate: LOAD FAILED slot 5 — resume pc=0x80000080 (null/undispatchable)\n"),
            std::string::npos)
      << out;
  // The pc must be judged before the restart, since a real restart would not come back to undo the
  // load.
  EXPECT_EQ(g_restarts, 0);
  EXPECT_EQ(savestate_take_load_failed(), 1);
  EXPECT_EQ(cpu.pc, 0x80010100u);
  EXPECT_EQ(save_raw(), before);
}

TEST_F(savestate_slots, a_load_restarts_at_the_loaded_pc) {
  configure();
  ASSERT_EQ(pst_save_file(&cpu, BIOS, ENTRY, slot_path(6).c_str()), 1);
  // The text is no usable residency record. The load must still succeed and only report that the
  // textures were not restored.
  std::ofstream(slot_path(6).substr(0, slot_path(6).size() - 3) + "hdres") << "residency";
  // Taken before the changes below, so it describes the same state as the file in slot 6.
  const std::vector<u8> saved = save_raw();
  cpu.gpr[7] = 0x7777u;
  bus_ram_base()[1000] ^= 0xFF;
  ASSERT_EQ(savestate_request_load(6), 1);
  testing::internal::CaptureStdout();
  savestate_execute_pending(&cpu, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("savestate: LOADED slot 6 -> resuming pc=0x80010100"), std::string::npos) << out;
  EXPECT_NE(out.find("savestate: slot 6 HD texture residency not restored (different pack or VRAM); "
                     "replacements resume on new uploads\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(g_restarts, 1);
  EXPECT_EQ(g_restart_pc, 0x80010100u);
  EXPECT_EQ(savestate_take_loaded(), 1);
  EXPECT_EQ(cpu.gpr[7], 0x7001u);
  EXPECT_EQ(save_raw(), saved);
  // A missing slot fails with its path named.
  ASSERT_EQ(savestate_request_load(7), 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  savestate_execute_pending(&cpu, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "savestate: LOAD FAILED slot 7 " + slot_path(7) + "\n");
  testing::internal::GetCapturedStderr();
}

// A saving process killed at any moment leaves the slot holding a whole
// state, the old one or the new one.
TEST_F(savestate_slots, a_killed_save_leaves_the_old_state_or_the_new_one) {
  configure();
  const std::string path = slot_path(0);
  // The first whole state carries 1 and the children write 2 and up, so a 0 read back later can
  // only mean that nothing was loaded.
  cpu.gpr[5] = 1;
  ASSERT_EQ(pst_save_file(&cpu, BIOS, ENTRY, path.c_str()), 1);
  // The fixed seed gives the same six delays on each run; where in a save the kill lands still
  // depends on the machine.
  std::mt19937 rng(20261227);
  for (int round = 0; round < 6; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child saves over and over until it is killed. It changes only its own copy of cpu
      // after the fork, and it leaves through _exit so that the parent's test state and buffered
      // output are not run down a second time.
      for (u32 k = 2;; ++k) {
        cpu.gpr[5] = k;
        if (!pst_save_file(&cpu, BIOS, ENTRY, path.c_str())) _exit(2);
      }
    }
    // Waits between 2000 and 61999 microseconds, which spreads the kills over different points of
    // the save.
    usleep(2000 + rng() % 60000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child whose save failed ends with code 2 instead of a signal, so this also catches a save
    // error.
    ASSERT_TRUE(WIFSIGNALED(status)) << round;
    // Cleared so that the value checked below must have come from the file.
    cpu.gpr[5] = 0;
    testing::internal::CaptureStderr();
    ASSERT_EQ(boot_state(path.c_str(), BIOS, ENTRY, &cpu), 1) << round;
    testing::internal::GetCapturedStderr();
    EXPECT_GE(cpu.gpr[5], 1u) << round;
  }
  // The temporaries the killed saves left are gone after the next start-up,
  // with the state itself kept.
  savestate_slots_reset();
  // A reset followed by configuring plays the part of the next start-up, which is when the
  // leftovers are swept.
  configure();
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(path).parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  ASSERT_TRUE(fs::exists(path));
}

// Only the temporaries of this folder's slot files are removed at start-up.
TEST_F(savestate_slots, start_up_removes_the_temporaries_of_slot_files_only) {
  const fs::path folder = dir.path() / "openbios";
  fs::create_directories(folder);
  const char* const gone[] = {"state_80010000_slot01.pst.tmpAb12Cd", "state_80010000_slot11.thumb.tmp0a0B0c"};
  // Each kept name breaks one condition: a finished state, another entry address, slot 12, a name
  // that is no slot file, and a suffix of four characters after ".tmp" where the removed ones have
  // six.
  const char* const kept[] = {"state_80010000_slot01.pst", "state_80010001_slot01.pst.tmpAb12Cd",
                              "state_80010000_slot12.pst.tmpAb12Cd", "notes.txt.tmpAb12Cd",
                              "state_80010000_slot01.pst.tmpAb12"};
  for (const char* n : gone) std::ofstream(folder / n) << "partial";
  for (const char* n : kept) std::ofstream(folder / n) << "other";
  configure();
  for (const char* n : gone) EXPECT_FALSE(fs::exists(folder / n)) << n;
  for (const char* n : kept) EXPECT_TRUE(fs::exists(folder / n)) << n;
}

// A folder path too long for the slot names is refused whole, with a line:
// no shortened folder is made or written, and no slot has a path.
TEST_F(savestate_slots, a_folder_path_longer_than_511_characters_is_refused) {
  // The limit counts the BIOS folder as well: 505 characters plus the 9 of "/openbios" make 514,
  // over 511, although the base alone would fit. With 600 the base is already too long.
  for (const std::size_t length : {std::size_t{505}, std::size_t{600}}) {
    savestate_slots_reset();
    std::string base = dir.path().string() + "/";
    while (base.size() < length) base += "d";
    testing::internal::CaptureStderr();
    savestate_configure_dir(base.c_str(), BIOS, ENTRY, "openbios", BIOS);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is longer than 511 characters; save states are off for this run"), std::string::npos)
        << length << ": " << err;
    EXPECT_EQ(slot_path(0), "") << length;
    EXPECT_TRUE(fs::is_empty(dir.path())) << length;
    testing::internal::CaptureStdout();
    EXPECT_EQ(savestate_request_save(0), 0) << length;
    testing::internal::GetCapturedStdout();
  }
}

// What configuring made is taken back for a run that does not boot: the
// marker and the BIOS folder, and the base folder when it was made too;
// folders holding anything stay.
TEST_F(savestate_slots, a_run_that_did_not_boot_takes_back_what_configuring_made) {
  // The base does not exist yet, so configuring makes the base, the BIOS folder and the marker,
  // and all three have to go again.
  const fs::path base = dir.path() / "cards";
  savestate_configure_dir(base.c_str(), BIOS, ENTRY, "openbios", BIOS);
  EXPECT_TRUE(fs::exists(base / ".pst_bios_isolated"));
  EXPECT_TRUE(fs::is_directory(base / "openbios"));
  savestate_remove_new_files();
  EXPECT_FALSE(fs::exists(base));
  // Made before: the folders stay, only the marker goes.
  fs::create_directories(base / "openbios");
  std::ofstream(base / "card1.mcd") << "card";
  // Forgets the first round, so that what counts as made by this run is worked out afresh against
  // the folders now present.
  savestate_slots_reset();
  savestate_configure_dir(base.c_str(), BIOS, ENTRY, "openbios", BIOS);
  savestate_remove_new_files();
  EXPECT_FALSE(fs::exists(base / ".pst_bios_isolated"));
  EXPECT_TRUE(fs::is_directory(base / "openbios"));
  EXPECT_TRUE(fs::exists(base / "card1.mcd"));
  // An earlier run's marker is not this run's to take back.
  std::ofstream(base / ".pst_bios_isolated") << "tarnwick-pst-bios-isolated-v1\nmoved=0\nskipped=0\n";
  savestate_slots_reset();
  savestate_configure_dir(base.c_str(), BIOS, ENTRY, "openbios", BIOS);
  savestate_remove_new_files();
  EXPECT_TRUE(fs::exists(base / ".pst_bios_isolated"));
}

}  // namespace
