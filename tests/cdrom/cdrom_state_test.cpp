// The drive's save block (layout, round trip mid-read, refused blocks), the
// boost after a slot load with its probe lines, reinsert and the disc roster.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cdrom_fixture.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom/cdrom_state.h"
#include "cdrom/cdrom_state_port.h"
#include "state/state_ports.h"
#include "state/state_services.h"

using namespace cdrom_test;

namespace {

// Takes the block through the public size and save calls, so tests can compare whole drive states
// byte for byte.
std::vector<u8> save() {
  std::vector<u8> b(cdrom_state_size());
  cdrom_state_save(b.data());
  return b;
}

// The top byte is widened before the shift because 0x80 or more shifted by 24 does not fit a
// signed int.
u32 le32(const std::vector<u8>& b, u32 at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
}
// Stores the low byte first, the inverse of le32: 0x12345678 becomes 78 56 34 12. Negative fields
// are written as their two's complement.
void put32(std::vector<u8>& b, u32 at, u32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}

// Some tests swap the state port, and reset() restores the devices port but not this one, so SetUp
// installs all four again.
struct State : ::testing::Test {
  void SetUp() override {
    irq_set_boundary_port(state_irq_boundary_port());
    cdrom_set_state_port(state_cdrom_port());  // the disc roster names the slot files' suffix
    run_set_state_port(state_run_port());
    gl_set_state_port(state_gl_port());
    reset(disc_test::disc("test.iso").c_str());
  }
  void TearDown() override {
    // The environment outlives a test, so a probe left switched on would make later boosts print.
    unsetenv("PSX_POST_LOAD_PROBE");
    reset(nullptr);
  }
  // Each command is acknowledged before the next, since a command written while a flag is up would
  // be queued.
  void start_read(u32 lba) {
    command(0x02, msf(lba));
    ack();
    command(0x06);
    ack();
  }
  // The next n data sectors as the guest reads them (data register).
  std::vector<std::vector<u8>> read_sectors(int n) {
    // Plays the guest's part of the read loop: wait for the data interrupt, request the sector,
    // drain it, drop the request and acknowledge. It returns fewer than n sectors when the drive
    // stops delivering, so callers check the content or the count.
    std::vector<std::vector<u8>> out;
    while (static_cast<int>(out.size()) < n) {
      // The flag is read from the controller's state because flag() would switch the register
      // bank, which costs traced writes and disturbs the guest's view.
      if (run_until([] { return C.irq_flag == 1; }, 10'000'000u) > 10'000'000u) break;
      // ack() leaves bank 1 selected, where register 3 holds the interrupt flags. The data request
      // needs bank 0.
      bank(0);
      reg_write(3, 0x80);
      std::vector<u8> s;
      while (reg_read(0) & 0x40) s.push_back(reg_read(2));
      reg_write(3, 0x00);
      out.push_back(s);
      ack();
    }
    return out;
  }
};

TEST_F(State, SizeAndFreshLayout) {
  EXPECT_EQ(cdrom_state_size(), 4935u);
  reset(nullptr);
  // reset() sets a divisor of 1. Using 3 shows that the word at offset 4887 is the divisor and not
  // a constant.
  cdrom_set_speed_divisor(3);
  cdrom_init(nullptr);
  const std::vector<u8> b = save();
  ASSERT_EQ(b.size(), 4935u);
  // The expected block starts as all zeros and names just the fields that differ, so a field that
  // moves or changes width fails at its offset.
  std::vector<u8> want(4935, 0);
  want[1] = C.stat;
  want[3] = 0x1F;
  put32(want, 4757, 0xFFFFFFFFu);
  put32(want, 4795, 0xFFFFFFFFu);
  want[4876] = want[4877] = want[4878] = 0xFF;
  put32(want, 4883, 1);
  put32(want, 4887, 3);
  put32(want, 4891, static_cast<u32>(C.instant_max_per_frame));
  // The volume identity is not saved; nothing else is nonzero.
  for (u32 i = 0; i < 4935; ++i) ASSERT_EQ(b[i], want[i]) << "offset " << i;
}

TEST_F(State, PendingSecondResponseKeepsItsDistance) {
  C.pending = 1;
  C.pending_cmd = 0x1A;
  // The block stores how far off the deadline is, not the clock value. Moving the clock by 123456
  // before the load therefore still leaves 10000 cycles to wait.
  C.pending_deadline = clock_cycles + 10'000;
  const std::vector<u8> b = save();
  EXPECT_EQ(le32(b, 4900), 10'000u);
  clock_cycles += 123'456;
  C.pending = 0;
  ASSERT_TRUE(cdrom_state_load(b.data(), static_cast<u32>(b.size())));
  EXPECT_TRUE(C.pending);
  EXPECT_EQ(C.pending_deadline - clock_cycles, 10'000u);
}

TEST_F(State, LidOpenStateReopensTheLidWithoutInt5) {
  // The status byte is set by hand and the lid itself is not opened. The load has to derive the
  // open lid, its latch and a full closing time from that byte alone.
  C.stat = 0x11;
  const std::vector<u8> b = save();
  reset(disc_test::disc("test.iso").c_str());
  ASSERT_TRUE(cdrom_state_load(b.data(), static_cast<u32>(b.size())));
  EXPECT_TRUE(C.lid_open);
  EXPECT_TRUE(C.shell_open_latch);
  EXPECT_EQ(C.lid_close_deadline, clock_cycles + CDROM_LID_CLOSE_CYCLES);
  run(100'000);
  EXPECT_EQ(C.irq_flag, 0) << "no new INT5";
  run(CDROM_LID_CLOSE_CYCLES);
  EXPECT_FALSE(C.lid_open);
}

TEST_F(State, ProbeReportsTheClampedReadDelay) {
  start_read(20);
  run_until([] { return C.reading && C.read_delay > 0; }, 10'000'000u);
  // The block carries this delay and the load turns it into a deadline from the current clock. The
  // boost then cuts both to 4096, far below the 300000 set here.
  C.read_delay = 300'000;
  const std::vector<u8> b = save();
  ASSERT_TRUE(cdrom_state_load(b.data(), static_cast<u32>(b.size())));
  EXPECT_EQ(C.read_deadline, clock_cycles + 300'000);
  setenv("PSX_POST_LOAD_PROBE", "1", 1);
  testing::internal::CaptureStderr();
  cdrom_savestate_boost();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cdrom: savestate clamped read_delay 300000 -> 4096\n"), std::string::npos) << err;
  EXPECT_NE(err.find("cdrom: savestate boost armed for 180 vblanks (delay cap 4096)\n"), std::string::npos);
  EXPECT_EQ(C.read_delay, 4096);
  EXPECT_EQ(C.read_deadline, clock_cycles + 4096);
  EXPECT_EQ(cdrom_savestate_boost_left(), 180);
  EXPECT_TRUE(cdrom_savestate_boost_pending());
  // One tick stands for one vblank, so the boost has to last exactly the 180 it announced.
  for (int i = 0; i < 180; ++i) cdrom_savestate_boost_tick();
  EXPECT_EQ(cdrom_savestate_boost_left(), 0);
  EXPECT_FALSE(cdrom_savestate_boost_pending());
}

TEST_F(State, ProbeValueOtherThanOneIsSilent) {
  C.pending = 1;
  C.pending_cmd = 0x15;
  C.pending_deadline = clock_cycles + 1'000'000;
  // The value switches the report and not the boost: nothing is printed, yet the deadline still
  // drops from 1000000 cycles to 4096.
  setenv("PSX_POST_LOAD_PROBE", "yes", 1);
  testing::internal::CaptureStderr();
  cdrom_savestate_boost();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(C.pending_deadline, clock_cycles + 4096);
}

// One way to spoil a valid block: a 32-bit value written over the word at offset. The name appears
// in the failure message.
struct BadBlock {
  const char* name;
  u32 offset;
  u32 value;
};

TEST_F(State, RefusedBlocksChangeNothing) {
  start_read(20);
  read_sectors(1);
  const std::vector<u8> before = save();
  const cdrom_controller_state kept = C;
  std::vector<u8> good = before;
  // The block must differ from the running drive. If it were identical, a refused load that had
  // already copied some fields would go unnoticed. The mode check at the end confirms that this
  // byte is really loaded.
  good[4819] = 0x80;
  // Wrong sizes and a missing buffer.
  EXPECT_FALSE(cdrom_state_load(good.data(), 4934));
  EXPECT_FALSE(cdrom_state_load(good.data(), 4936));
  EXPECT_FALSE(cdrom_state_load(nullptr, 4935));
  // Many values sit just past a limit: 17 parameters where 16 fit, a slot of 2341 bytes, frame 75
  // where 74 is the last. The ones with the top bit set are negative when read as signed, so a
  // check of the upper bound alone would let them through.
  const BadBlock cases[] = {
      {"param_count", 37, 17},        {"response_read", 57, 9},   {"response_count", 61, 17},
      {"negative response count", 61, 0xFFFFFFFFu}, {"slot read_pos", 2405, 3000},
      {"slot size", 2413, 2341},      {"negative size", 2413, 0x80000000u},
      {"last_sector_size", 4761, 5000}, {"queued_count", 4925, 99},
      {"read minute", 4807, 100},     {"read frame", 4815, 75},   {"xa history", 4860, 40000},
  };
  for (const BadBlock& k : cases) {
    std::vector<u8> bad = good;
    // With a count of 4 in place, a read position of 9 lies beyond the stored response.
    if (std::strcmp(k.name, "response_read") == 0) put32(bad, 61, 4);
    put32(bad, k.offset, k.value);
    EXPECT_FALSE(cdrom_state_load(bad.data(), 4935)) << k.name;
    // Both checks are needed: the saved block shows the fields a save writes, and the memcmp
    // covers the rest of the controller's state.
    EXPECT_EQ(save(), before) << k.name;
    EXPECT_EQ(std::memcmp(&C, &kept, sizeof C), 0) << k.name;
  }
  std::vector<u8> index = good;
  // The register bank has two bits, so 3 is the highest valid index.
  index[0] = 4;
  EXPECT_FALSE(cdrom_state_load(index.data(), 4935));
  EXPECT_TRUE(cdrom_state_load(good.data(), 4935));
  EXPECT_EQ(C.mode, 0x80);
}

TEST_F(State, SaveLoadSaveMidReadIsIdenticalAndReadsOnAlike) {
  start_read(20);
  read_sectors(2);
  // Half-way through a sector, with the next one due.
  run_until([] { return C.irq_flag == 1; }, 10'000'000u);
  bank(0);
  reg_write(3, 0x80);
  // Stops inside a sector, so the block has to carry the slot's read position as well as its
  // bytes.
  for (int i = 0; i < 700; ++i) reg_read(2);
  const u64 at = clock_cycles;
  const std::vector<u8> a = save();
  // Finishes the half-read sector, then reads four more. Running it once straight on and once
  // after the load gives two transcripts to compare.
  auto rest = [&] {
    std::vector<u8> s;
    while (reg_read(0) & 0x40) s.push_back(reg_read(2));
    reg_write(3, 0x00);
    ack();
    std::vector<std::vector<u8>> out{s};
    for (auto& x : read_sectors(4)) out.push_back(x);
    return out;
  };
  const std::vector<std::vector<u8>> straight = rest();
  reset(disc_test::disc("test.iso").c_str());
  // reset() put the clock back to 1000. Restoring it makes the resumed run start at the same cycle
  // as the straight one.
  clock_cycles = at;
  ASSERT_TRUE(cdrom_state_load(a.data(), static_cast<u32>(a.size())));
  EXPECT_EQ(save(), a);
  bank(0);
  const std::vector<std::vector<u8>> resumed = rest();
  ASSERT_EQ(straight.size(), 5u);
  // 2048 - 700 = 1348 bytes are left. A load that rewound the slot would give 2048.
  EXPECT_EQ(straight[0].size(), 2048u - 700u);
  EXPECT_EQ(resumed, straight);
}

// Seeded random blocks of values the loader keeps as they are come back byte
// for byte: loading and saving walk the same fields in the same order and
// width. Only the checked fields are drawn inside their ranges, and the
// fields a save derives (the slot's has-data word, the reserved bytes, the
// sector's frame) are set as a save writes them.
TEST_F(State, SeededRandomBlocksRoundTrip) {
  // The seed is fixed and mt19937's output is set by the C++ standard, so a failing step can be
  // reproduced by its number.
  std::mt19937 rng(4935);
  auto below = [&](u32 n) { return static_cast<u32>(rng() % n); };
  for (int i = 0; i < 300; ++i) {
    std::vector<u8> b(4935);
    for (u8& v : b) v = static_cast<u8>(rng());
    b[0] = static_cast<u8>(below(4));     // index
    b[4] = static_cast<u8>(below(0x20));  // irq_flag
    // Distances stay below 2^31, so they are not negative when read as signed.
    put32(b, 17, below(0x80000000u));     // distance to the interrupt
    put32(b, 37, below(17));              // param_count
    const u32 responses = below(17);
    // The read position may equal the count, which means the response was fully read, but may not
    // pass it.
    put32(b, 57, below(responses + 1));
    put32(b, 61, responses);
    const u32 size = below(CDROM_SLOT_BYTES + 1), read_pos = below(size + 1);
    put32(b, 2405, read_pos);
    // The has-data word is derived: it is 1 only while unread bytes remain. A slot of 100 bytes
    // read to position 100 must say 0, or the saved block would differ from this one.
    put32(b, 2409, size > 0 && read_pos < size ? 1 : 0);
    put32(b, 2413, size);
    // The range runs from -150 to 399849, as sector numbers count from 150 frames into the disc's
    // time and can be negative.
    put32(b, 4757, static_cast<u32>(static_cast<i32>(below(400'000)) - 150));  // last_sector_lba
    put32(b, 4761, below(CDROM_SLOT_BYTES + 1));
    for (u32 at = 4765; at < 4785; ++at) b[at] = 0;  // reserved, then the frame
    b[4792] = static_cast<u8>(below(100));
    b[4793] = static_cast<u8>(below(60));
    b[4794] = static_cast<u8>(below(75));
    put32(b, 4807, below(100));
    put32(b, 4811, below(60));
    put32(b, 4815, below(75));
    put32(b, 4832, below(100));  // play_track
    for (u32 at = 4860; at < 4876; at += 4)
      put32(b, at, static_cast<u32>(static_cast<i32>(below(65536)) - 32768));
    // At least 1 is drawn, since 0 would not be a value this test expects to come back.
    put32(b, 4891, 1 + below(4096));  // instant_max_per_frame
    const bool pending = rng() & 1;
    // Command and distance go together: without a pending response both are 0, and with one the
    // command is at least 1.
    put32(b, 4896, pending ? 1 + below(0xFFFFu) : 0);
    put32(b, 4900, pending ? below(0x80000000u) : 0);
    put32(b, 4925, below(17));  // queued_count
    ASSERT_TRUE(cdrom_state_check(b.data(), 4935)) << "seed step " << i;
    ASSERT_TRUE(cdrom_state_load(b.data(), 4935)) << "seed step " << i;
    ASSERT_EQ(save(), b) << "seed step " << i;
  }
}

// ---- reinsert and roster ----

TEST_F(State, ReinsertOpensAndClosesTheLid) {
  start_read(20);
  read_sectors(1);
  cdrom_reinsert();
  EXPECT_FALSE(C.reading);
  // The INT5 is flagged at once because read_sectors acknowledged its last interrupt; otherwise it
  // would have to wait behind that one.
  EXPECT_EQ(C.irq_flag, 5);
  EXPECT_EQ(response(), (std::vector<u8>{0x11, 0x08}));
  ack();
  EXPECT_TRUE(C.lid_open);
  // The margin is two of the clock's longest steps of 0x4000 cycles.
  run(CDROM_LID_CLOSE_CYCLES + 0x8000);
  EXPECT_FALSE(C.lid_open);
  // The lid has closed, but bit 4 stays set beside 0x02 because no Getstat has reported it yet.
  EXPECT_EQ(C.stat & 0x12, 0x12);
  EXPECT_NE(cdrom_disc, nullptr);
}

TEST_F(State, RosterKeepsEightValidPaths) {
  const std::string iso = disc_test::disc("test.iso"), xa = disc_test::disc("xa.cue");
  // One character over the limit of 1023; the path of exactly 1023 further down is accepted.
  const std::string too_long(1024, 'x');
  // The first eight entries count. Null takes no number and the long path keeps one, so the roster
  // is 1 test.iso, 2 empty, 3 xa.cue, and 4 to 7 "a" to "d".
  const char* paths[10] = {iso.c_str(), nullptr, too_long.c_str(), xa.c_str(), "a", "b", "c", "d", "e", "f"};
  ::testing::internal::CaptureStderr();
  disc_roster_set(paths, 10, 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: disc 2 of the roster not registered: its path is longer than 1023 characters\n");
  EXPECT_EQ(disc_roster_count(), 7);  // of the first eight: null skipped, too long kept empty
  EXPECT_EQ(disc_roster_selected(), 3);
  EXPECT_STREQ(disc_roster_path(2), "");
  EXPECT_EQ(std::string(disc_roster_path(3)), xa);
  EXPECT_STREQ(disc_roster_path(7), "d");
  EXPECT_EQ(disc_roster_path(8), nullptr);
  ::testing::internal::CaptureStderr();
  // Disc 8 does not exist in a roster of seven, so the selection becomes 0, meaning none.
  disc_roster_set(paths, 10, 8);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(disc_roster_selected(), 0);
  const std::string longest(1023, 'y');
  const char* fits[2] = {longest.c_str(), iso.c_str()};
  disc_roster_set(fits, 2, 2);
  EXPECT_EQ(std::string(disc_roster_path(1)), longest);
  EXPECT_EQ(disc_roster_selected(), 2);
  disc_roster_set(nullptr, 3, 1);
  EXPECT_EQ(disc_roster_count(), 0);
}

// A path too long to register does not move the discs after it: disc 3
// stays disc 3, and the long one is refused without touching the drive.
TEST_F(State, TooLongRosterPathKeepsTheNumbersAfterIt) {
  const std::string iso = disc_test::disc("test.iso"), xa = disc_test::disc("xa.cue");
  const std::string too_long = "/" + std::string(1100, 'x') + ".cue";
  const char* three[3] = {iso.c_str(), too_long.c_str(), xa.c_str()};
  ::testing::internal::CaptureStderr();
  disc_roster_set(three, 3, 1);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(disc_roster_count(), 3);
  ASSERT_TRUE(disc_roster_select(1));
  // The pointer is kept to show that the refusal below does not even remount the same disc.
  const disc_image* first = cdrom_disc;
  EXPECT_FALSE(disc_roster_select(2));
  EXPECT_EQ(cdrom_disc, first) << "a refused disc leaves the drive as it was";
  EXPECT_EQ(disc_roster_selected(), 1);
  ASSERT_TRUE(disc_roster_select(3));
  EXPECT_EQ(disc_roster_selected(), 3);
  EXPECT_EQ(savestate_disc_suffix(), 3);
  EXPECT_EQ(cdrom_disc_track_count(), 3) << "disc 3 is the CUE image";
  // The roster is not part of the drive's reset, so the test empties it itself.
  disc_roster_set(nullptr, 0, 0);
}

// The port takes a plain function pointer, which cannot capture, so the double records into this
// global. The test clears it before use.
std::vector<i32> g_suffixes;
void note_suffix(i32 n) { g_suffixes.push_back(n); }
const cdrom_state_port k_suffix_double = {note_suffix};

// The roster names the suffix only through its port: a double hears every
// mounted change, and with the default nothing is named.
TEST_F(State, TheRosterNamesTheSuffixThroughItsPort) {
  const std::string iso = disc_test::disc("test.iso"), xa = disc_test::disc("xa.cue");
  const char* two[2] = {iso.c_str(), xa.c_str()};
  g_suffixes.clear();
  cdrom_set_state_port(&k_suffix_double);
  disc_roster_set(two, 2, 1);
  ASSERT_TRUE(disc_roster_select(2));
  ASSERT_TRUE(disc_roster_select(1));
  const char* one[1] = {iso.c_str()};
  disc_roster_set(one, 1, 1);
  ASSERT_TRUE(disc_roster_select(1));
  // With two discs the suffix is the disc's number, 2 and then 1. With a single disc it is 0,
  // although disc 1 was selected.
  EXPECT_EQ(g_suffixes, (std::vector<i32>{2, 1, 0}));
  // A null port brings back the default, so the next select mounts the disc but adds nothing to
  // the list.
  cdrom_set_state_port(nullptr);
  ASSERT_TRUE(disc_roster_select(1));
  EXPECT_EQ(g_suffixes.size(), 3u) << "the default names nothing";
  irq_set_boundary_port(state_irq_boundary_port());
  cdrom_set_state_port(state_cdrom_port());
  run_set_state_port(state_run_port());
  gl_set_state_port(state_gl_port());
  disc_roster_set(nullptr, 0, 0);
}

TEST_F(State, DiscChangeMountsAndSetsTheSuffix) {
  const std::string iso = disc_test::disc("test.iso"), xa = disc_test::disc("xa.cue");
  const char* two[2] = {iso.c_str(), xa.c_str()};
  disc_roster_set(two, 2, 1);
  EXPECT_FALSE(disc_roster_select(3));
  ASSERT_TRUE(disc_roster_select(2));
  EXPECT_EQ(disc_roster_selected(), 2);
  EXPECT_EQ(savestate_disc_suffix(), 2);
  // The old disc's sector positions mean nothing on the new one, so both go back to -1.
  EXPECT_EQ(C.last_sector_lba, -1);
  EXPECT_EQ(C.setloc_lba, -1);
  EXPECT_EQ(cdrom_disc_track_count(), 3);
  EXPECT_EQ(cdrom_disc_sector_count(), cdrom_leadout(cdrom_disc));
  const char* one[1] = {iso.c_str()};
  disc_roster_set(one, 1, 1);
  ASSERT_TRUE(disc_roster_select(1));
  EXPECT_EQ(savestate_disc_suffix(), 0);
  // This path is short enough to register, so the failure comes at the mount. Unlike an overlong
  // path, which leaves the drive as it was, it ends with no disc and no selection.
  const char* broken[2] = {iso.c_str(), "/nonexistent/disc.cue"};
  disc_roster_set(broken, 2, 1);
  EXPECT_FALSE(disc_roster_select(2));
  EXPECT_EQ(disc_roster_selected(), 0);
  EXPECT_EQ(cdrom_disc, nullptr);
  EXPECT_EQ(cdrom_disc_sector_count(), 0u);
  EXPECT_EQ(cdrom_disc_track_count(), 0);
  disc_roster_set(nullptr, 0, 0);
}

}  // namespace
