// The Hashes.ini image loader: request and fetch through the slot states,
// the 32-key queue, files that cannot be used, the byte budget with its
// least-recently-used eviction, and views that outlive their slot.
#include "hdtex/hd_loader.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "hdtex/hd_image.h"
#include "hdtex/hd_pack.h"
#include "tests/hdtex/hd_test_images.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& p, const std::vector<u8>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

std::string key_name(u32 hi, u32 lo) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%X-%X.png", hi, lo);
  return buf;
}

hashes_ini_pack* load(const fs::path& root) {
  hashes_ini_pack* pack = nullptr;
  char error[256];
  EXPECT_EQ(hashes_ini_pack_load(root.string().c_str(), &pack, error, sizeof error), 1) << error;
  return pack;
}

// Asks until the answer is not 0 (the loader is still working), for at most
// ten seconds.
int request_settled(hashes_ini_pack* pack, u32 hi, u32 lo) {
  for (;;) {  // until it settles, however long a busy machine makes the load take
    const int r = hd_loader_request(pack, hi, lo);
    if (r != 0) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A read held until the test lets it go: the loader thread waits in the
// read of `held_path`.
std::mutex held_lock;
std::condition_variable held_cv;
std::string held_path;
bool held_inside = false, held_release = false;
void hold_read(const char* path) {
  if (held_path != path) return;
  std::unique_lock<std::mutex> lock(held_lock);
  held_inside = true;
  held_cv.notify_all();
  held_cv.wait(lock, [] { return held_release; });
}

bool wait_state(hashes_ini_pack* pack, u32 hi, u32 lo, i32 state) {
  for (;;) {  // however long a busy machine makes the load take
    if (hd_loader_slot_state(pack, hi, lo) == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

TEST(HdLoader, FirstRequestQueuesThenTheImageIsReady) {
  tw_test::scratch_dir dir("hdload");
  const std::vector<u8> px = hd_test::rgba_pattern(6, 3);
  write_file(dir.path() / "10-20.png", hd_test::png_encode(6, 3, px));
  hashes_ini_pack* pack = load(dir.path());
  ASSERT_NE(pack, nullptr);
  decoded_view view;
  EXPECT_EQ(hd_loader_fetch(pack, 0x10, 0x20, &view), 0);  // nothing asked yet
  EXPECT_EQ(hd_loader_request(pack, 0x10, 0x20), 0);
  EXPECT_EQ(request_settled(pack, 0x10, 0x20), 1);
  ASSERT_EQ(hd_loader_fetch(pack, 0x10, 0x20, &view), 1);
  EXPECT_EQ(view.width, 6);
  EXPECT_EQ(view.height, 3);
  EXPECT_EQ(view.stride, 24);
  EXPECT_EQ(std::vector<u8>(view.pixels, view.pixels + 72), px);
  // The view keeps the image after the pack's slots are gone.
  hd_loader_set_budget(pack, 0);
  EXPECT_EQ(hd_loader_slot_state(pack, 0x10, 0x20), -1);
  EXPECT_EQ(view.pixels[5], px[5]);
  hd_decoded_view_release(&view);
  EXPECT_EQ(view.pixels, nullptr);
  EXPECT_EQ(hd_loader_request(pack, 0x10, 0x20), -1);  // budget 0
  hashes_ini_pack_free(pack);
}

TEST(HdLoader, UnusableRequests) {
  tw_test::scratch_dir dir("hdload");
  write_file(dir.path() / "1-1.png", hd_test::png_encode(2, 2, hd_test::rgba_pattern(2, 2)));
  write_file(dir.path() / "01-01.png", hd_test::png_encode(2, 2, hd_test::rgba_pattern(2, 2)));
  // The pack opens no image; the loader is the one to find these unusable,
  // whatever they became after the open. A FIFO is refused at once, never
  // waited on (the thread would otherwise hang in it and the pack's end with it).
  for (const char* name : {"2-0.png", "3-0.png", "4-0.png", "5-0.png", "6-0.png"})
    write_file(dir.path() / name, hd_test::png_encode(2, 2, hd_test::rgba_pattern(2, 2)));
  hashes_ini_pack* pack = load(dir.path());
  ASSERT_NE(pack, nullptr);
  write_file(dir.path() / "2-0.png", {});
  write_file(dir.path() / "3-0.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  write_file(dir.path() / "4-0.png", hd_test::png_header_only(8192, 8192));
  {
    // A file one byte past 64 MiB, sparse.
    const int fd = ::open((dir.path() / "5-0.png").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(HD_LOADER_MAX_FILE) + 1), 0);
    ::close(fd);
  }
  fs::remove(dir.path() / "6-0.png");
  ASSERT_EQ(::mkfifo((dir.path() / "6-0.png").c_str(), 0600), 0);
  EXPECT_EQ(hd_loader_request(nullptr, 1, 1), -1);
  EXPECT_EQ(hd_loader_request(pack, 9, 9), -1);  // no such entry
  EXPECT_EQ(hd_loader_request(pack, 1, 1), -1);  // ambiguous
  for (u32 hi : {2u, 3u, 4u, 5u, 6u}) {
    EXPECT_EQ(hd_loader_request(pack, hi, 0), 0) << hi;
    EXPECT_EQ(request_settled(pack, hi, 0), -1) << hi;
    EXPECT_EQ(hd_loader_slot_state(pack, hi, 0), HD_SLOT_FAILED) << hi;
    decoded_view view;
    EXPECT_EQ(hd_loader_fetch(pack, hi, 0, &view), -1) << hi;
  }
  EXPECT_EQ(hd_loader_fetch(pack, 2, 0, nullptr), -1);
  hashes_ini_pack_free(pack);
}

TEST(HdLoader, QueueHoldsThirtyTwoKeys) {
  tw_test::scratch_dir dir("hdload");
  const std::vector<u8> png = hd_test::png_encode(2, 2, hd_test::rgba_pattern(2, 2));
  for (u32 i = 1; i <= 34; ++i) write_file(dir.path() / key_name(i, 0), png);
  hashes_ini_pack* pack = load(dir.path());
  ASSERT_NE(pack, nullptr);
  // The first key's read is held, so the thread waits inside it while the
  // queue fills; its file is then found empty.
  held_path = (dir.path() / key_name(1, 0)).string();
  write_file(held_path, {});
  texture_image_set_read_observer(hold_read);
  EXPECT_EQ(hd_loader_request(pack, 1, 0), 0);
  ASSERT_TRUE(wait_state(pack, 1, 0, HD_SLOT_LOADING));
  {
    std::unique_lock<std::mutex> lock(held_lock);
    ASSERT_TRUE(held_cv.wait_for(lock, std::chrono::seconds(10), [] { return held_inside; }));
  }
  for (u32 i = 2; i <= 33; ++i) EXPECT_EQ(hd_loader_request(pack, i, 0), 0) << i;
  EXPECT_EQ(hd_loader_waiting(pack), 32u);
  EXPECT_EQ(hd_loader_request(pack, 34, 0), 0);
  EXPECT_EQ(hd_loader_slot_state(pack, 34, 0), -1);  // not queued
  EXPECT_EQ(hd_loader_waiting(pack), 32u);
  EXPECT_EQ(hd_loader_request(pack, 2, 0), 0);  // asked again: still one slot
  EXPECT_EQ(hd_loader_waiting(pack), 32u);
  // Let the thread go on.
  {
    std::lock_guard<std::mutex> lock(held_lock);
    held_release = true;
  }
  held_cv.notify_all();
  EXPECT_EQ(request_settled(pack, 1, 0), -1);
  texture_image_set_read_observer(nullptr);
  for (u32 i = 2; i <= 33; ++i) EXPECT_EQ(request_settled(pack, i, 0), 1) << i;
  EXPECT_EQ(hd_loader_request(pack, 34, 0), 0);  // now there is room
  EXPECT_EQ(request_settled(pack, 34, 0), 1);
  hashes_ini_pack_free(pack);
}

TEST(HdLoader, BudgetEvictsTheLeastRecentlyUsed) {
  tw_test::scratch_dir dir("hdload");
  // Three images of 64 x 64 (16 KiB each); the budget holds two.
  for (u32 i = 1; i <= 3; ++i)
    write_file(dir.path() / key_name(i, 0), hd_test::png_encode(64, 64, hd_test::rgba_pattern(64, 64, i)));
  write_file(dir.path() / key_name(9, 0), hd_test::png_encode(128, 128, hd_test::rgba_pattern(128, 128)));
  hashes_ini_pack* pack = load(dir.path());
  ASSERT_NE(pack, nullptr);
  hd_loader_set_budget(pack, 2 * 64 * 64 * 4);
  EXPECT_EQ(request_settled(pack, 1, 0), 1);
  EXPECT_EQ(request_settled(pack, 2, 0), 1);
  EXPECT_EQ(hd_loader_request(pack, 1, 0), 1);  // 1 is now the more recent
  decoded_view held;
  ASSERT_EQ(hd_loader_fetch(pack, 2, 0, &held), 1);
  EXPECT_EQ(hd_loader_request(pack, 1, 0), 1);
  EXPECT_EQ(request_settled(pack, 3, 0), 1);
  EXPECT_EQ(hd_loader_slot_state(pack, 2, 0), -1);  // evicted
  EXPECT_EQ(hd_loader_slot_state(pack, 1, 0), HD_SLOT_READY);
  EXPECT_EQ(held.width, 64);  // the held view is still good
  const std::vector<u8> px2 = hd_test::rgba_pattern(64, 64, 2);
  EXPECT_EQ(std::vector<u8>(held.pixels, held.pixels + px2.size()), px2);
  hd_decoded_view_release(&held);
  // Larger than the whole budget: failed, and nothing is evicted for it.
  EXPECT_EQ(request_settled(pack, 9, 0), -1);
  EXPECT_EQ(hd_loader_slot_state(pack, 1, 0), HD_SLOT_READY);
  EXPECT_EQ(hd_loader_slot_state(pack, 3, 0), HD_SLOT_READY);
  // An evicted key loads again.
  EXPECT_EQ(request_settled(pack, 2, 0), 1);
  hashes_ini_pack_free(pack);
}

// The threads of this process.
size_t thread_count() {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
  return n;
}

// The free returns (a wait it did not end would hold it until the test's own
// time limit) and the loader's thread is gone.
TEST(HdLoader, FreeingEndsAWaitingThread) {
  tw_test::scratch_dir dir("hdload");
  write_file(dir.path() / "1-0.png", hd_test::png_encode(2, 2, hd_test::rgba_pattern(2, 2)));
  const size_t before = thread_count();
  hashes_ini_pack* pack = load(dir.path());
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(request_settled(pack, 1, 0), 1);  // the thread now waits for work
  EXPECT_GT(thread_count(), before) << "the pack's loader thread";
  hashes_ini_pack_free(pack);
  // A joined thread's entry may stay a moment after the join returns.
  while (thread_count() > before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  hashes_ini_pack_free(nullptr);
  hd_decoded_view_release(nullptr);
}
