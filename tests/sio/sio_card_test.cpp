// Memory cards: new card files, the card protocol (read, write, identify),
// failed host writes, the host file operations and a writer killed at random
// points while it writes frames.
#include "sio_fixture.h"

#include <poll.h>
#include <sys/inotify.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "core/irq_state.h"
#include "platform/file_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace sio_test;
namespace fs = std::filesystem;
using bytes = std::vector<u8>;

bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

u8 xor_of(const bytes& b, u8 start) {
  for (u8 v : b) start ^= v;
  return start;
}

struct Card : port_fixture {
  void SetUp() override {
    port_fixture::SetUp();
    card_init_default(dir.path().c_str());
  }
  fs::path card(u32 n) const { return dir.path() / ("card" + std::to_string(n) + ".mcd"); }

  // A read of one frame through the port; all 140 replies.
  std::vector<byte_reply> read_packet(u32 port, u16 frame) {
    bytes b = {0x81, 0x52, 0x00, 0x00, static_cast<u8>(frame >> 8), static_cast<u8>(frame)};
    b.resize(140, 0x00);
    return packet(port, b);
  }
  std::vector<byte_reply> write_packet(u32 port, u16 frame, const bytes& data, u8 checksum) {
    bytes b = {0x81, 0x57, 0x00, 0x00, static_cast<u8>(frame >> 8), static_cast<u8>(frame)};
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(checksum);
    b.insert(b.end(), {0x00, 0x00, 0x00});
    return packet(port, b);
  }
  static u8 good_checksum(u16 frame, const bytes& data) {
    return xor_of(data, static_cast<u8>((frame >> 8) ^ (frame & 0xFF)));
  }
  bytes identify(u32 port) { return rx_of(packet(port, {0x81, 0x53, 0, 0, 0, 0, 0, 0})); }

  tw_test::scratch_dir dir{"sio_card"};
};

TEST_F(Card, NewFolderGetsTwoFormattedCardsEqualToTheModel) {
  const bytes model = read_file(TW_SIO_CARD_MODEL);
  ASSERT_EQ(model.size(), CARD_IMAGE_BYTES);
  EXPECT_EQ(read_file(card(1)), model);
  EXPECT_EQ(read_file(card(2)), model);
  EXPECT_TRUE(card_loaded(0));
  EXPECT_TRUE(card_loaded(1));
  EXPECT_EQ(std::memcmp(card_slots[0].image, model.data(), CARD_IMAGE_BYTES), 0);
  card_file_info info;
  ASSERT_EQ(card_inspect_file(card(1).c_str(), &info), 0);
  EXPECT_EQ(info.exists, 1);
  EXPECT_EQ(info.valid, 1);
  EXPECT_EQ(info.used_blocks, 0);
  EXPECT_EQ(info.total_blocks, 15);
  EXPECT_EQ(info.bytes_read, 131072);
  EXPECT_GT(info.mtime, 0);
}

// A run ended while it wrote a card left the writer's temporary beside the
// card; the next start-up removes it and keeps everything else.
TEST_F(Card, StartUpRemovesTheTemporariesOfAnEndedWrite) {
  write_file(dir.path() / "card1.mcd.tmpQ3zK9a", bytes(4096, 0x11));
  write_file(dir.path() / "card2.mcd.tmp7Hh2pX", bytes(10, 0x22));
  write_file(dir.path() / "card1.mcd.keep", bytes(10, 0x33));
  const bytes before = read_file(card(1));
  card_init_default(dir.path().c_str());
  EXPECT_FALSE(fs::exists(dir.path() / "card1.mcd.tmpQ3zK9a"));
  EXPECT_FALSE(fs::exists(dir.path() / "card2.mcd.tmp7Hh2pX"));
  EXPECT_TRUE(fs::exists(dir.path() / "card1.mcd.keep"));
  EXPECT_EQ(read_file(card(1)), before);
  EXPECT_TRUE(card_loaded(0));
}

TEST_F(Card, ReadOfFrameZeroIs140BytesEndingG) {
  const auto r = read_packet(0, 0);
  ASSERT_EQ(r.size(), 140u);
  const bytes rx = rx_of(r);
  const bytes head = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00};
  EXPECT_EQ(bytes(rx.begin(), rx.begin() + 10), head);
  const bytes data(rx.begin() + 10, rx.begin() + 138);
  EXPECT_EQ(std::memcmp(data.data(), card_slots[0].image, 128), 0);
  EXPECT_EQ(r[138].rx, 0x00) << "a sealed management frame XORs to zero";
  EXPECT_EQ(r[139].rx, 'G');
  EXPECT_EQ(acks_of(r), 139u);
  EXPECT_FALSE(r[139].ack);
  EXPECT_EQ(sio_mc_read_done_get(), 1u);
  EXPECT_EQ(sio_port.live.state, 0);
}

TEST_F(Card, WriteReachesTheFileBeforeTheClosingBytes) {
  bytes data(128);
  for (u32 i = 0; i < 128; ++i) data[i] = static_cast<u8>(i * 3 + 1);
  const u16 frame = 0x3FF;
  select(0);
  bytes b = {0x81, 0x57, 0x00, 0x00, 0x03, 0xFF};
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(good_checksum(frame, data));
  std::vector<byte_reply> r;
  for (u8 v : b) r.push_back(exchange(v));
  const bytes on_disk = read_file(card(1));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), on_disk.begin() + frame * 128)) << "synchronous at the checksum";
  for (u8 v : {0, 0, 0}) r.push_back(exchange(static_cast<u8>(v)));
  deselect();
  ASSERT_EQ(r.size(), 138u);
  EXPECT_EQ(r[6].rx, 0xFF) << "first data byte answers the frame low byte";
  EXPECT_EQ(r[7].rx, 0x00);
  EXPECT_EQ(r[135].rx, 0x5C);
  EXPECT_EQ(r[136].rx, 0x5D);
  EXPECT_EQ(r[137].rx, 'G');
  EXPECT_FALSE(card_slots[0].dirty);
  EXPECT_EQ(identify(0), (bytes{0xFF, 0x00, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
  EXPECT_EQ(identify(1)[1], 0x08) << "the other card keeps its FLAG";
}

TEST_F(Card, WrongChecksumAnswersNAndChangesNothing) {
  const bytes before = read_file(card(1));
  const bytes data(128, 0x5A);
  const auto r = write_packet(0, 0x100, data, static_cast<u8>(good_checksum(0x100, data) ^ 1));
  EXPECT_EQ(r.back().rx, 'N');
  EXPECT_EQ(read_file(card(1)), before);
  EXPECT_EQ(std::memcmp(card_slots[0].image, before.data(), CARD_IMAGE_BYTES), 0);
  EXPECT_EQ(identify(0)[1], 0x00) << "FLAG clears even so";
}

TEST_F(Card, FrameNumbersFrom0x400AreRefused) {
  const auto r = read_packet(0, 0x400);
  const bytes rx = rx_of(r);
  const bytes data(rx.begin() + 10, rx.begin() + 138);
  EXPECT_EQ(data, bytes(128, 0xFF));
  EXPECT_EQ(r[138].rx, static_cast<u8>(0x04 ^ 0x00)) << "checksum over 0xFF bytes and the frame number";
  EXPECT_EQ(r[139].rx, 0xFF);
  const bytes before = read_file(card(1));
  const bytes w(128, 0x11);
  const auto r2 = write_packet(0, 0x400, w, good_checksum(0x400, w));
  EXPECT_EQ(r2.back().rx, 0xFF);
  EXPECT_EQ(read_file(card(1)), before);
}

TEST_F(Card, UnknownCommandIsRefused) {
  const auto r = packet(0, {0x81, 0x41, 0x00});
  EXPECT_EQ(r[1].rx, 0xFF);
  EXPECT_FALSE(r[1].ack);
  EXPECT_EQ(sio_port.live.state, 0);
}

TEST_F(Card, ShortFileLeavesTheSlotAbsentAndTheFileUntouched) {
  write_file(card(1), bytes(100000, 0x77));
  card_init_default(dir.path().c_str());
  EXPECT_FALSE(card_loaded(0));
  EXPECT_TRUE(card_loaded(1));
  const auto r = packet(0, {0x81, 0x52});
  EXPECT_FALSE(r[0].ack);
  card_slots[0].dirty = 1;
  card_flush();
  EXPECT_EQ(fs::file_size(card(1)), 100000u);
  EXPECT_EQ(read_file(card(1)), bytes(100000, 0x77));
  card_reload();
  EXPECT_FALSE(card_loaded(0));
}

// A file that is not exactly one card (short, a valid card behind a 64-byte
// header, simply longer) is never cut or reformatted: the slot stays empty,
// one line names the file and its size, and neither the guest's writes, the
// flush, a reload nor a relocation touches it.
TEST_F(Card, FileThatIsNotOneCardIsLeftAsItIsWithOneLine) {
  bytes card_image(CARD_IMAGE_BYTES);
  card_format(card_image.data());
  bytes headed(64, 0x11);
  headed.insert(headed.end(), card_image.begin(), card_image.end());
  const struct {
    const char* name;
    bytes content;
  } cases[] = {{"1000", bytes(1000, 0x5A)}, {"131136 (header and card)", headed}, {"200000", bytes(200000, 0xA5)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(card(1), c.content);
    testing::internal::CaptureStderr();
    card_init_default(dir.path().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(card_loaded(0));
    EXPECT_TRUE(card_loaded(1));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    const std::string size = std::to_string(c.content.size()) + " bytes, not a 131,072-byte card image";
    EXPECT_NE(err.find("memory card 1: " + card(1).string() + " is " + size), std::string::npos) << err;
    EXPECT_NE(err.find("not inserted"), std::string::npos) << err;
    const bytes data(128, 0x42);
    const auto r = write_packet(0, 0x10, data, good_checksum(0x10, data));
    EXPECT_FALSE(r[0].ack) << "no card answers in slot 1";
    card_slots[0].dirty = 1;
    card_flush();
    card_reload();
    EXPECT_FALSE(card_loaded(0));
    ASSERT_EQ(card_relocate((dir.path() / "moved").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "moved" / "card1.mcd"));
    EXPECT_EQ(read_file(card(1)), c.content);
    EXPECT_FALSE(card_unsaved(0, nullptr)) << "a refused file is not a lost save";
  }
}

TEST_F(Card, FolderThatCannotBeMadeLeavesTheCardOutAndUnsaved) {
  // A folder below a plain file cannot be made, not even by root.
  write_file(dir.path() / "plain", {1});
  const fs::path cards = dir.path() / "plain" / "cards";
  testing::internal::CaptureStderr();
  card_init_default(cards.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(card_loaded(0));
  EXPECT_FALSE(card_loaded(1));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_NE(err.find("memory card 1: cannot create temporary for " + (cards / "card1.mcd").string()),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("cannot create cannot"), std::string::npos) << err;
  std::string reason;
  ASSERT_TRUE(card_unsaved(0, &reason));
  EXPECT_NE(reason.find("card1.mcd"), std::string::npos) << reason;
  EXPECT_TRUE(card_unsaved(1, nullptr));
}

TEST_F(Card, FailedHostWriteKeepsDirtyAnswersGAndPrintsOneLinePerStreak) {
  // A read-only folder; as root permissions do not bite, so the folder is
  // replaced by a plain file, which fails the same way.
  const bytes before = read_file(card(1));
  chmod(dir.path().c_str(), 0555);
  const fs::path probe = dir.path() / "probe";
  bool writable = false;
  {
    std::ofstream p(probe);
    writable = p.good();
  }
  fs::path broken = dir.path();
  if (writable) {
    chmod(dir.path().c_str(), 0755);
    fs::remove(probe);
    broken = dir.path() / "gone";
    fs::create_directory(broken);
    ASSERT_EQ(card_set_path(0, (broken / "card1.mcd").c_str()), 0);
    card_slots[0].loaded = 1;
    fs::remove(broken);
    write_file(broken, {1});  // a file where the folder was
  }
  const bytes data(128, 0x42);
  testing::internal::CaptureStderr();
  const auto r1 = write_packet(0, 0x80, data, good_checksum(0x80, data));
  const auto r2 = write_packet(0, 0x81, data, good_checksum(0x81, data));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r1.back().rx, 'G');
  EXPECT_EQ(r2.back().rx, 'G');
  EXPECT_TRUE(card_slots[0].dirty);
  EXPECT_EQ(card_write_failures(), 2u);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("card1.mcd"), std::string::npos) << err;
  u8 out[128];
  ASSERT_EQ(card_read_frame(0, 0x81, out), 0);
  EXPECT_EQ(out[0], 0x42) << "the card in memory holds the data";
  std::string reason;
  ASSERT_TRUE(card_unsaved(0, &reason)) << "the written frames are not in the file";
  EXPECT_NE(reason.find("card1.mcd"), std::string::npos) << reason;
  EXPECT_FALSE(card_unsaved(1, nullptr));
  // The folder comes back: the next flush writes the card and ends the streak.
  chmod(dir.path().c_str(), 0755);
  if (writable) {
    fs::remove(broken);
    fs::create_directory(broken);
  }
  card_flush();
  EXPECT_FALSE(card_slots[0].dirty);
  EXPECT_FALSE(card_write_failing(0));
  EXPECT_FALSE(card_unsaved(0, nullptr));
  const fs::path written = writable ? broken / "card1.mcd" : card(1);
  const bytes after = read_file(written);
  ASSERT_EQ(after.size(), CARD_IMAGE_BYTES);
  EXPECT_EQ(after[0x81 * 128], 0x42);
  if (!writable) {
    EXPECT_NE(after, before);
  }
}

TEST_F(Card, MakeDirsOnADriveRootedPath) {
  tw_test::scratch_dir cwd("sio_dirs", true);
  card_make_dirs("C:/one/two/");
  EXPECT_FALSE(fs::exists("C:")) << "the drive prefix is not made on its own";
  fs::create_directory("C:");
  card_make_dirs("C:\\one\\two\\");
  EXPECT_TRUE(fs::is_directory("C:/one"));
  EXPECT_TRUE(fs::is_directory("C:/one/two"));
  card_make_dirs("x/y/z");
  EXPECT_TRUE(fs::is_directory("x/y/z"));
}

TEST_F(Card, HostFileOperations) {
  u8 magic[2];
  const char* path = nullptr;
  u32 loaded = 0, dirty = 1;
  ASSERT_EQ(card_status_get(0, &path, magic, &loaded, &dirty), 0);
  EXPECT_EQ(std::string(path), card(1).string());
  EXPECT_EQ(magic[0], 'M');
  EXPECT_EQ(loaded, 1u);
  EXPECT_EQ(dirty, 0u);
  EXPECT_EQ(card_status_get(2, nullptr, nullptr, nullptr, nullptr), -1);
  u8 buf[16];
  EXPECT_EQ(card_read_bytes(0, 0x1FFF8, 16, buf), 8u);
  EXPECT_EQ(card_read_bytes(0, 0x20000, 16, buf), 0u);
  EXPECT_EQ(card_read_frame(0, 1024, buf), -1);
  // Replace, relocate, reload.
  bytes img(CARD_IMAGE_BYTES, 0x00);
  img[0] = 'M';
  img[1] = 'C';
  img[128] = 0x51;  // block 1 in use
  ASSERT_EQ(card_image_replace(0, img.data()), 0);
  EXPECT_EQ(read_file(card(1)), img);
  card_file_info info;
  card_inspect_file(card(1).c_str(), &info);
  EXPECT_EQ(info.used_blocks, 1);
  EXPECT_EQ(info.in_use[0], 1);
  const fs::path moved = dir.path() / "moved";
  ASSERT_EQ(card_relocate(moved.c_str()), 0);
  EXPECT_EQ(read_file(moved / "card1.mcd"), img);
  EXPECT_EQ(fs::file_size(moved / "card2.mcd"), CARD_IMAGE_BYTES);
  card_slots[0].image[5] = 0x99;
  card_reload();
  EXPECT_EQ(card_slots[0].image[5], 0x00);
  EXPECT_EQ(card_relocate(""), -1);
  EXPECT_EQ(card_create_file(""), -1);
  ASSERT_EQ(card_inspect_file(nullptr, &info), 0);
  EXPECT_EQ(info.exists, 0);
  EXPECT_EQ(card_inspect_file("x", nullptr), -1);
}

TEST_F(Card, ConfiguredPathsAndDisabledCards) {
  const fs::path own = dir.path() / "sub" / "mine.mcd";
  fs::create_directories(own.parent_path());
  const std::string p = own.string();
  const card_config config = {p.c_str(), 1, nullptr, 0};
  card_init(dir.path().c_str(), &config);
  EXPECT_TRUE(card_loaded(0));
  EXPECT_FALSE(card_loaded(1));
  EXPECT_EQ(fs::file_size(own), CARD_IMAGE_BYTES);
  EXPECT_EQ(card_slots[1].path[0], '\0');
}

TEST_F(Card, TransactionInterruptedByThePadIsParkedAndResumes) {
  select(0);
  for (u8 b : {0x81, 0x52, 0x00, 0x00, 0x00}) exchange(b);
  ASSERT_EQ(sio_port.live.state, 5);
  // Inside a select period the card keeps its bytes; a pad byte reaches the
  // routing only when no device holds the period (as after a state load).
  EXPECT_EQ(sio_port.device, SIO_DEV_CARD);
  sio_port.device = SIO_DEV_NONE;
  sio_exchange_byte(0x01);
  EXPECT_EQ(sio_port.device, SIO_DEV_PAD);
  EXPECT_EQ(sio_port.rx_byte, 0xFF);
  EXPECT_EQ(sio_port.parked[0].state, 5);
  EXPECT_EQ(sio_port.live.state, 0);
  EXPECT_TRUE(sio_card_transaction_open());
  // The routing hands the next byte of the card's port back to the card.
  pad_go_idle();
  sio_port.device = SIO_DEV_NONE;
  sio_exchange_byte(0x07);
  EXPECT_EQ(sio_port.device, SIO_DEV_CARD);
  EXPECT_EQ(sio_port.live.state, 6);
  EXPECT_EQ(sio_port.live.frame, 0x0007);
  // Park again, then a fresh 0x81 aborts it and starts a new transaction.
  sio_port.device = SIO_DEV_NONE;
  sio_exchange_byte(0x01);
  sio_port.device = SIO_DEV_NONE;
  pad_go_idle();
  sio_exchange_byte(0x81);
  EXPECT_EQ(sio_mc_aborts_get(), 1u);
  EXPECT_EQ(sio_mc_abort_state_get(), 6u);
  EXPECT_EQ(sio_port.live.state, 1);
  deselect();
  EXPECT_FALSE(sio_card_transaction_open());
}

// ---- crash safety ----

bytes frame_for(u32 k) {
  bytes f(128);
  for (u32 i = 0; i < 128; ++i) f[i] = static_cast<u8>(k * 7 + i);
  std::memcpy(f.data(), &k, 4);
  return f;
}

// The writer: frame after frame through the card protocol, as a guest's
// card driver sends them.
[[noreturn]] void writer_child(const std::string& folder, int ready_fd) {
  sio_reset();
  pad_reset_slots();
  card_init_default(folder.c_str());
  for (u32 k = 0;; ++k) {
    const bytes f = frame_for(k);
    const u16 frame = static_cast<u16>(64 + k % 16);
    u8 chk = static_cast<u8>((frame >> 8) ^ (frame & 0xFF));
    for (u8 b : f) chk ^= b;
    sio_write_reg(CTRL, 0x1003);
    for (u8 b : {0x81, 0x57, 0x00, 0x00, frame >> 8, frame & 0xFF}) sio_exchange_byte(static_cast<u8>(b));
    for (u8 b : f) sio_exchange_byte(b);
    for (u8 b : {chk, u8{0}, u8{0}, u8{0}}) sio_exchange_byte(b);
    if (sio_port.rx_byte != 'G') _exit(3);
    sio_write_reg(CTRL, 0);
    if (k == 0) {
      const char one = 1;
      (void)!write(ready_fd, &one, 1);  // the first frame is on the card
    }
  }
}

// Two runs on one card folder, as two processes: the first has the cards and
// saves; the second, started while the first still runs, is told the card is
// in use and cannot overwrite the first run's save.
namespace card_two_runs {

bytes save_frame(u8 run) {
  bytes f(128);
  for (u32 i = 0; i < 128; ++i) f[i] = static_cast<u8>(run * 16 + i);
  return f;
}

fs::path child_dir() { return fs::path(std::getenv("TW_CHILD_DIR")); }

void touch(const fs::path& p) { std::ofstream(p) << "1"; }

bool wait_for(const fs::path& p, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!fs::exists(p)) {
    if (std::chrono::steady_clock::now() > until) return false;
    usleep(5000);
  }
  return true;
}

// Writes the run's save (frame 64 of card 1) the way the guest's write ends:
// the frame, then the card file.
void save(u8 run) {
  const bytes f = save_frame(run);
  card_write_frame(0, 64, f.data());
  card_write_image(0);
}

}  // namespace card_two_runs

TW_CHILD_ROLE(first_card_run) {
  using namespace card_two_runs;
  const fs::path d = child_dir();
  card_init_default((d / "cards").c_str());
  save(1);
  touch(d / "first_saved");
  // Runs on until the second run has come and gone.
  const bool told = wait_for(d / "first_may_end", 30);
  std::exit(told && card_loaded(0) ? 0 : 3);
}

TW_CHILD_ROLE(second_card_run) {
  using namespace card_two_runs;
  const fs::path d = child_dir();
  if (std::freopen((d / "second_err.txt").c_str(), "w", stderr) == nullptr) std::_Exit(4);
  card_init_default((d / "cards").c_str());
  save(2);
  card_flush();
  std::ofstream(d / "second_loaded.txt") << card_loaded(0) << card_loaded(1);
  std::fflush(stderr);
  std::exit(0);
}

TEST(CardTwoRuns, SecondRunNamesTheLockAndTheFirstRunsSaveSurvives) {
  using namespace card_two_runs;
  tw_test::scratch_dir dir("sio_two_runs");
  const fs::path cards = dir.path() / "cards";
  const pid_t first = tw_test::spawn_role("first_card_run", dir.path().string());
  ASSERT_GT(first, 0);
  ASSERT_TRUE(wait_for(dir.path() / "first_saved", 20)) << "the first run never saved";
  EXPECT_TRUE(fs::exists(cards / "card1.mcd.lock"));

  const pid_t second = tw_test::spawn_role("second_card_run", dir.path().string());
  ASSERT_GT(second, 0);
  const tw_test::child_end second_end = tw_test::wait_child(second, 20);
  touch(dir.path() / "first_may_end");
  const tw_test::child_end first_end = tw_test::wait_child(first, 20);
  EXPECT_EQ(second_end.code, 0);
  EXPECT_EQ(first_end.code, 0) << "the first run lost its card";

  std::ifstream err_in(dir.path() / "second_err.txt");
  const std::string err((std::istreambuf_iterator<char>(err_in)), {});
  for (u32 n = 1; n <= 2; ++n) {
    const std::string card_path = (cards / ("card" + std::to_string(n) + ".mcd")).string();
    const std::string line = "memory card " + std::to_string(n) + ": " + card_path + " is in use by another run (" +
                             card_path + ".lock is held by process " + std::to_string(first) +
                             "); the card is not inserted for this run, so that run's saves are kept\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
  }
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  std::ifstream loaded_in(dir.path() / "second_loaded.txt");
  const std::string loaded((std::istreambuf_iterator<char>(loaded_in)), {});
  EXPECT_EQ(loaded, "00") << "the second run has neither card";

  const bytes card1 = read_file(cards / "card1.mcd");
  ASSERT_EQ(card1.size(), CARD_IMAGE_BYTES);
  EXPECT_EQ(bytes(card1.begin() + 64 * 128, card1.begin() + 65 * 128), save_frame(1)) << "the first run's save is kept";
  // The first run let go as it ended: its lock file is gone and the next
  // run has the cards.
  EXPECT_FALSE(fs::exists(cards / "card1.mcd.lock"));
  EXPECT_FALSE(fs::exists(cards / "card2.mcd.lock"));
  card_init_default(cards.c_str());
  EXPECT_TRUE(card_loaded(0));
  EXPECT_TRUE(card_loaded(1));
  card_init(nullptr, nullptr);
}

// A relocation moves a card only onto a file no other holder has; onto its
// own folder it keeps its card and lock.
TEST_F(Card, RelocationOntoAHeldCardKeepsTheCard) {
  const fs::path other = dir.path() / "other";
  fs::create_directories(other);
  file_lock held;
  long holder = 0;
  std::string error;
  ASSERT_EQ(file_lock_try(&held, (other / "card1.mcd").string(), &holder, &error), FILE_LOCK_HELD) << error;
  testing::internal::CaptureStderr();
  ASSERT_EQ(card_relocate(other.c_str()), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "memory card 1: " + (other / "card1.mcd").string() + " is in use by another run (" +
                     (other / "card1.mcd.lock").string() + " is held); the card stays at " + card(1).string() + "\n");
  const char* path = nullptr;
  ASSERT_EQ(card_status_get(0, &path, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(path), card(1).string());
  EXPECT_FALSE(fs::exists(other / "card1.mcd"));
  EXPECT_TRUE(fs::exists(other / "card2.mcd")) << "card 2 had no other holder";
  file_lock_release(&held);
  // Onto the folder it is in: nothing is in use.
  testing::internal::CaptureStderr();
  ASSERT_EQ(card_relocate(dir.path().c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(card_loaded(0));
}

// Both slots configured with one file: the second slot stays out, naming the
// first.
TEST_F(Card, OneFileForBothSlotsIsInsertedOnce) {
  const std::string shared = (dir.path() / "shared.mcd").string();
  const card_config config = {shared.c_str(), 1, shared.c_str(), 1};
  testing::internal::CaptureStderr();
  card_init(nullptr, &config);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(card_loaded(0));
  EXPECT_FALSE(card_loaded(1));
  EXPECT_NE(err.find("memory card 2: " + shared + " is memory card 1 of this run too (" + shared +
                     ".lock is held); the card is not inserted twice\n"),
            std::string::npos)
      << err;
}

// A card holding a save: the formatted card with frame 64 written.
bytes card_with_a_save() {
  bytes b(CARD_IMAGE_BYTES);
  card_format(b.data());
  for (u32 i = 0; i < 128; ++i) b[64 * 128 + i] = static_cast<u8>(0x30 + i);
  return b;
}

// The lock file's name taken by something that is no lock file of the
// user's: the card stays out, one line names it, and neither the card nor
// the file a link points to is written.
TEST_F(Card, LockNameTakenByNoLockFileLeavesTheCardOutAndEveryFileAsItIs) {
  card_init(nullptr, nullptr);
  const fs::path lock = card(1).string() + ".lock";
  const fs::path other = dir.path() / "notes.txt";
  const bytes saved = card_with_a_save(), notes = {'n', 'o', 't', 'e', 's', '\n'};
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct lock_case {
    const char* name;
    std::function<void()> make;
    std::string said;
  };
  const std::vector<lock_case> cases = {
      {"a link to the card", [&] { fs::create_symlink(card(1), lock); }, " is a symbolic link"},
      {"a link to another file", [&] { fs::create_symlink(other, lock); }, " is a symbolic link"},
      {"a dangling link", [&] { fs::create_symlink(dir.path() / "nowhere", lock); }, " is a symbolic link"},
      {"a folder", [&] { fs::create_directory(lock); }, " is a folder"},
      {"another user's file",
       [&] {
         write_file(lock, {'7', '\n'});
         ASSERT_EQ(chown(lock.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       },
       " belongs to another user (uid " + std::to_string(nobody->pw_uid) + ")"},
  };
  for (const lock_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(card(1), saved);
    write_file(other, notes);
    c.make();
    testing::internal::CaptureStderr();
    card_init_default(dir.path().c_str());
    const bytes data(128, 0x42);
    const auto r = write_packet(0, 0x41, data, good_checksum(0x41, data));
    card_flush();
    card_init(nullptr, nullptr);  // the run's end
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r[0].ack) << "no card answers in slot 1";
    EXPECT_EQ(err, "memory card 1: the lock file " + lock.string() + c.said +
                       "; the card is not inserted for this run, and its files are left as they are\n");
    EXPECT_EQ(read_file(card(1)), saved) << "the card keeps its save";
    EXPECT_EQ(read_file(other), notes) << "the other file keeps its bytes";
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere")) << "a dangling link's target is not made";
    EXPECT_TRUE(fs::exists(fs::symlink_status(lock))) << "the name is left as it was";
    fs::remove_all(lock);
  }
}

// Another user's lock file in a shared card folder (the sticky bit, a folder
// that is not the user's): the line says that only that user or an
// administrator can remove it, and what the run does until then. Where the
// user could remove the file (a sticky folder of theirs, a folder without
// the sticky bit) the line stays the plain one.
TEST_F(Card, AnotherUsersLockFileInASharedFolderNamesWhoMustRemoveIt) {
  card_init(nullptr, nullptr);
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_NE(nobody->pw_uid, geteuid());
  const uid_t someone = nobody->pw_uid + 1;  // the folder's owner, neither the user nor nobody
  struct folder_case {
    const char* name;
    mode_t mode;
    uid_t owner;
    bool shared;
  };
  const folder_case cases[] = {
      {"a sticky folder of another user", 01777, someone, true},
      {"a sticky folder of the user's", 01777, geteuid(), false},
      {"another user's folder without the sticky bit", 0777, someone, false},
  };
  for (const folder_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.path() / "shared";
    fs::create_directory(folder);
    const fs::path card1 = folder / "card1.mcd", lock = folder / "card1.mcd.lock";
    const bytes saved = card_with_a_save();
    write_file(card1, saved);
    write_file(lock, {'7', '\n'});
    ASSERT_EQ(chown(lock.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chown(folder.c_str(), c.owner, 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    testing::internal::CaptureStderr();
    card_init_default(folder.c_str());
    const bytes data(128, 0x42);
    const auto r = write_packet(0, 0x41, data, good_checksum(0x41, data));
    card_flush();
    card_init(nullptr, nullptr);  // the run's end
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string refused =
        "memory card 1: the lock file " + lock.string() + " belongs to another user (uid " +
        std::to_string(nobody->pw_uid) + ")";
    if (c.shared)
      EXPECT_EQ(err, refused + "; the folder " + folder.string() + " is shared (it has the sticky bit), so only " +
                         nobody->pw_name + " or an administrator can remove that file; until then no run inserts "
                         "this card: this run goes on without it, and its files are left as they are\n");
    else
      EXPECT_EQ(err, refused + "; the card is not inserted for this run, and its files are left as they are\n");
    EXPECT_FALSE(r[0].ack) << "no card answers in slot 1";
    EXPECT_EQ(read_file(card1), saved) << "the card keeps its save";
    EXPECT_TRUE(fs::exists(lock)) << "the lock file is left as it is";
    fs::remove_all(folder);
  }
}

// A lock that cannot be had at all (here: the lock file's name is one letter
// too long for the folder, the card's is not): the card is inserted, and one
// line says it runs without the lock.
TEST_F(Card, CardWithoutAPossibleLockIsInsertedWithALineSayingSo) {
  card_init(nullptr, nullptr);
  const fs::path long_card = dir.path() / (std::string(247, 'c') + ".mcd");
  ASSERT_EQ(long_card.filename().string().size(), 251u);
  write_file(long_card, card_with_a_save());
  const card_config config = {long_card.c_str(), 1, nullptr, 0};
  testing::internal::CaptureStderr();
  card_init(nullptr, &config);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(card_loaded(0));
  EXPECT_EQ(err, "memory card 1: no lock can be had (cannot make " + long_card.string() +
                     ".lock: File name too long); the card is inserted without one, so another run on " +
                     long_card.string() + " is not kept off it\n");
  card_init(nullptr, nullptr);
}

// A file of one card's size that holds no formatted card (random bytes):
// before the first write over it its bytes go to a new file beside it, a
// name that is taken already is not replaced, and one line says where.
TEST_F(Card, UnformattedFileIsKeptBesideTheCardBeforeTheFirstWrite) {
  card_init(nullptr, nullptr);
  std::mt19937 rng(8);
  bytes noise(CARD_IMAGE_BYTES);
  for (u8& b : noise) b = static_cast<u8>(rng());
  noise[0] = 0x00;  // not "MC"
  write_file(card(1), noise);
  const fs::path first = card(1).string() + ".unformatted";
  const fs::path second = card(1).string() + ".unformatted.1";
  const bytes older = {'o', 'l', 'd'};
  write_file(first, older);
  testing::internal::CaptureStderr();
  card_init_default(dir.path().c_str());
  EXPECT_TRUE(card_loaded(0));
  EXPECT_FALSE(fs::exists(second)) << "nothing is copied before a write";
  const bytes data(128, 0x42);
  const auto r1 = write_packet(0, 0x41, data, good_checksum(0x41, data));
  const auto r2 = write_packet(0, 0x42, data, good_checksum(0x42, data));
  const auto r3 = write_packet(1, 0x41, data, good_checksum(0x41, data));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r1.back().rx, 'G');
  EXPECT_EQ(r2.back().rx, 'G');
  EXPECT_EQ(r3.back().rx, 'G');
  EXPECT_EQ(err, "memory card 1: " + card(1).string() + " held no formatted card; its contents are kept in " +
                     second.string() + " before the first write to it\n");
  EXPECT_EQ(read_file(second), noise) << "the copy holds the file as it was";
  EXPECT_EQ(read_file(first), older) << "an existing copy is not replaced";
  const bytes now = read_file(card(1));
  ASSERT_EQ(now.size(), CARD_IMAGE_BYTES);
  EXPECT_EQ(bytes(now.begin() + 0x42 * 128, now.begin() + 0x43 * 128), data);
  EXPECT_FALSE(fs::exists(card(2).string() + ".unformatted")) << "a formatted card needs no copy";
}

// No copy can be made (its name is too long for the folder, the card's is
// not): the unformatted file is not written; the card stays in memory and
// counts as not saved.
TEST_F(Card, UnformattedFileThatCannotBeCopiedIsNotWritten) {
  card_init(nullptr, nullptr);
  const fs::path long_card = dir.path() / (std::string(236, 'u') + ".mcd");
  bytes noise(CARD_IMAGE_BYTES, 0x5A);
  write_file(long_card, noise);
  const card_config config = {long_card.c_str(), 1, nullptr, 0};
  testing::internal::CaptureStderr();
  card_init(nullptr, &config);
  ASSERT_TRUE(card_loaded(0));
  const bytes data(128, 0x42);
  const auto r = write_packet(0, 0x41, data, good_checksum(0x41, data));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.back().rx, 'G');
  EXPECT_EQ(read_file(long_card), noise) << "the file is not written without its copy";
  std::string reason;
  EXPECT_TRUE(card_unsaved(0, &reason));
  EXPECT_EQ(reason, "cannot keep its unformatted contents before the first write: cannot create temporary for " +
                        long_card.string() + ".unformatted: File name too long");
  EXPECT_EQ(err, "memory card 1: " + reason + " (the card stays in memory and is written again later)\n");
  card_init(nullptr, nullptr);
}

// Counts the files made in a folder (inotify's create events), read after
// the writes that made them: a temporary made and removed counts too.
struct created_files {
  explicit created_files(const fs::path& dir) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd >= 0) inotify_add_watch(fd, dir.c_str(), IN_CREATE);
  }
  ~created_files() {
    if (fd >= 0) close(fd);
  }
  int count() {
    int n = 0;
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t got = read(fd, buf, sizeof buf);
      if (got <= 0) return n;
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        ++n;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }
  int fd;
};

// Every name for the copy is taken (".unformatted" and ".1" to ".999"): the
// names are looked at without writing, once; the card is not written and
// later writes fail at once, without a file made, even when a name has been
// freed meanwhile. One line says so, and the card counts as not saved.
TEST_F(Card, UnformattedFileWithEveryCopyNameTakenIsLookedForOnceWithoutWriting) {
  card_init(nullptr, nullptr);
  const bytes noise(CARD_IMAGE_BYTES, 0x5A);
  write_file(card(1), noise);
  const std::string base = card(1).string() + ".unformatted";
  for (int n = 0; n < 1000; ++n) write_file(n == 0 ? base : base + "." + std::to_string(n), {'t'});
  testing::internal::CaptureStderr();
  card_init_default(dir.path().c_str());
  ASSERT_TRUE(card_loaded(0));
  created_files made(dir.path());
  ASSERT_GE(made.fd, 0);
  const bytes data(128, 0x42);
  const auto r1 = write_packet(0, 0x41, data, good_checksum(0x41, data));
  EXPECT_EQ(made.count(), 0) << "no file is written to find that every name is taken";
  fs::remove(base + ".500");
  const auto r2 = write_packet(0, 0x42, data, good_checksum(0x42, data));
  card_flush();
  EXPECT_EQ(made.count(), 0) << "the names are not looked at again";
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r1.back().rx, 'G');
  EXPECT_EQ(r2.back().rx, 'G');
  EXPECT_FALSE(fs::exists(base + ".500"));
  EXPECT_EQ(read_file(card(1)), noise) << "the file is not written without its copy";
  const std::string reason =
      "cannot keep its unformatted contents before the first write: " + base + " and 999 more names are taken";
  std::string unsaved;
  EXPECT_TRUE(card_unsaved(0, &unsaved));
  EXPECT_EQ(unsaved, reason);
  EXPECT_EQ(err, "memory card 1: " + reason +
                     " (the card stays in memory and is not written in this run; move one of those files away for "
                     "the next run)\n");
  card_init(nullptr, nullptr);
}

TEST(CardCrash, KilledWriterAlwaysLeavesACompletedState) {
  std::mt19937 rng(20261219);
  bytes formatted(CARD_IMAGE_BYTES);
  card_format(formatted.data());
  u32 rounds_with_writes = 0;
  for (int round = 0; round < 8; ++round) {
    tw_test::scratch_dir dir("sio_crash");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) writer_child(dir.path().string(), ready[1]);
    close(ready[1]);
    // Even rounds kill the writer after its first frame, odd rounds at any
    // point from its start.
    if (round % 2 == 0) {
      pollfd p = {ready[0], POLLIN, 0};
      if (poll(&p, 1, 20000) != 1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the writer never finished a frame";
      }
    }
    usleep(rng() % 30000);
    kill(pid, SIGKILL);
    close(ready[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const fs::path path = dir.path() / "card1.mcd";
    if (!fs::exists(path)) continue;  // killed before the card was created
    const bytes got = read_file(path);
    ASSERT_EQ(got.size(), CARD_IMAGE_BYTES) << "round " << round;
    // The newest frame on the card tells how far the writer came; replaying
    // the writer to there must give the file exactly.
    i64 newest = -1;
    for (u32 n = 64; n < 80; ++n) {
      u32 k;
      std::memcpy(&k, got.data() + n * 128, 4);
      if (k != 0xFFFFFFFFu && static_cast<i64>(k) > newest) newest = k;
    }
    bytes expect = formatted;
    for (i64 k = 0; k <= newest; ++k) {
      const bytes f = frame_for(static_cast<u32>(k));
      std::memcpy(expect.data() + (64 + k % 16) * 128, f.data(), 128);
    }
    EXPECT_EQ(got, expect) << "round " << round << ", newest write " << newest;
    rounds_with_writes += newest >= 0;
  }
  EXPECT_GE(rounds_with_writes, 4u);
}

}  // namespace

namespace {

using namespace sio_test;

// The VBlank pacing asks the port itself: an open card transaction with
// recent bytes holds VBlank; ten silent frame periods release it.
TEST_F(Card, OpenTransactionHoldsVBlankUntilTenSilentPeriods) {
  cpu_set_video_standard(0);
  const u32 period = video_timing.vblank_cycles;
  select(0);
  for (u8 b : {0x81, 0x52, 0x00}) exchange(b);
  ASSERT_TRUE(sio_card_transaction_open());
  const u64 raised = vblank_paced_raises;
  vblank_accum_add(period);
  EXPECT_EQ(vblank_paced_raises, raised) << "held";
  // The held VBlank is due when the hold ends, not at every cycle before.
  EXPECT_EQ(vblank_cycles_left(), 10ull * period);
  clock_cycles += 10ull * period - 1;
  vblank_pace();
  EXPECT_EQ(vblank_paced_raises, raised);
  EXPECT_EQ(vblank_cycles_left(), 1u);
  clock_cycles += 1;
  vblank_pace();
  EXPECT_EQ(vblank_paced_raises, raised + 1);
  deselect();
  EXPECT_FALSE(sio_card_transaction_open());
}

}  // namespace
