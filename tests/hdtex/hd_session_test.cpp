// The texture-pack session with its VRAM-change notifications, save-state
// tracking chunk, re-seed and per-draw lookup, on packs the tests write:
// opens, refusals that keep the old session, root kinds, the summary line,
// reload carry-over, the upload history, the chunk's refusals and the first
// and later draw of a replacement.
#include "hdtex/hd_session.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hdtex/hd_draw.h"
#include "hdtex/hd_hash.h"
#include "hdtex/hd_lookup.h"
#include "hdtex/hd_notify.h"
#include "hdtex/hd_loader.h"
#include "hdtex/hd_pack.h"
#include "hdtex/hd_replacement_cache.h"
#include "hdtex/hd_renderer_port.h"
#include "hdtex/hd_services.h"
#include "hdtex/hd_tracking.h"
#include "tests/hdtex/hd_test_images.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// What the session asked of the renderer.
std::vector<std::string> renderer_calls;
void rec_sync(const char* label) { renderer_calls.push_back(std::string("sync:") + label); }
void rec_clear() { renderer_calls.push_back("clear"); }
void rec_mode(int m) { renderer_calls.push_back("mode:" + std::to_string(m)); }

void write_file(const fs::path& p, const std::vector<u8>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// A 16 x 16 15-bit texture, its VRAM place and its pack.
struct scene : ::testing::Test {
  tw_test::scratch_dir dir{"hdsession"};
  std::vector<u16> vram = std::vector<u16>(HD_VRAM_WORDS, 0);
  std::vector<u16> tex = std::vector<u16>(16 * 16);
  u32 crc = 0;
  static constexpr u32 X = 640, Y = 0;
  static constexpr u32 PAGE = (2u << 7) | 10;  // 15-bit page at x 640

  void SetUp() override {
    for (u32 i = 0; i < tex.size(); ++i) tex[i] = static_cast<u16>(0x1234 + i * 7);
    crc = hd_crc32_u16(tex.data(), tex.size());
    static const hd_renderer_port k_recorder = {rec_sync, rec_clear, rec_mode, nullptr};
    hd_set_renderer_port(&k_recorder);
    renderer_calls.clear();
    hd_set_vram(vram.data());
  }
  void TearDown() override {
    texture_pack_close();
    hd_set_vram(nullptr);
    hd_set_renderer_port(nullptr);
  }
  fs::path make_pack(const char* name, u32 texture_crc) {
    const fs::path root = dir.path() / name;
    write_file(root / "Hashes.ini", {});
    char file[64];
    std::snprintf(file, sizeof file, "%08X-00000000.png", texture_crc);
    write_file(root / file, hd_test::png_encode(64, 64, hd_test::rgba_pattern(64, 64)));
    return root;
  }
  void put_texture() {
    for (u32 r = 0; r < 16; ++r)
      for (u32 c = 0; c < 16; ++c) vram[(Y + r) * 1024 + X + c] = tex[r * 16 + c];
    hd_upload_with_data(X, Y, 16, 16);
  }
  int draw(hd_lookup_result* out, i32 u0 = 2, i32 v0 = 3, i32 u1 = 9, i32 v1 = 12) {
    const i32 box[4] = {u0, v0, u1, v1};
    return hd_lookup_replacement(PAGE, 0, 0, box, 0, 0, out);
  }
  // Draws until the loader has the image.
  int draw_until_ready(hd_lookup_result* out) {
    for (;;) {  // until the image is in, however long a busy machine makes the decode take
      if (draw(out) == 1) return 1;
      hd_lookup_result_release(out);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

}  // namespace

TEST_F(scene, OpenRefusalsKeepTheOldSession) {
  const fs::path root = make_pack("pack", crc);
  char error[256];
  testing::internal::CaptureStdout();
  ASSERT_EQ(texture_pack_open(root.c_str(), 1, 0, error, sizeof error), 1) << error;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "tarnwick: texture pack '" + root.string() + "': 1 replacements, 0 ambiguous, 0 ignored\n");
  texture_pack_session* first = hd_current_session;
  ASSERT_NE(first, nullptr);
  const u64 gen = hd_session_generation;

  EXPECT_EQ(texture_pack_open("", 1, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Select an external texture-pack directory.");
  EXPECT_EQ(texture_pack_open(nullptr, 0, 1, error, sizeof error), 0);
  const fs::path broken = dir.path() / "broken-texture-replacements";
  fs::create_directories(broken);
  EXPECT_EQ(texture_pack_open(broken.c_str(), 1, 0, error, sizeof error), 0);
  EXPECT_NE(std::string(error), "");
  EXPECT_EQ(hd_current_session, first);
  EXPECT_EQ(hd_session_generation, gen);

  hd_diag_info info;
  hd_diag(&info);
  EXPECT_EQ(info.root, first->root);
  EXPECT_EQ(info.format, 1);
  EXPECT_EQ(info.active, 1);
  EXPECT_EQ(info.replacement_count, 1u);
  const char* diag_text = info.diagnostic;
  hd_diag(&info);
  EXPECT_EQ(info.diagnostic, diag_text);  // interned: the same text, the same pointer

  // A null root with both switches off closes.
  EXPECT_EQ(texture_pack_open(nullptr, 0, 0, error, sizeof error), 1);
  EXPECT_EQ(hd_current_session, nullptr);
  EXPECT_EQ(hd_session_generation, gen + 1);
  hd_diag(&info);
  EXPECT_STREQ(info.root, "");
  EXPECT_EQ(texture_pack_reload(error, sizeof error), 0);
  EXPECT_STREQ(error, "No texture-pack session is active.");
}

TEST_F(scene, RootKinds) {
  char error[256];
  // No Hashes.ini and no suffix: a config.yaml-kind pack. Only reading it
  // makes no folder; dumping into it makes its dumps folder.
  const fs::path plain = dir.path() / "plain";
  fs::create_directories(plain);
  ASSERT_EQ(texture_pack_open(plain.c_str(), 1, 0, error, sizeof error), 1) << error;
  EXPECT_FALSE(fs::exists(plain / "replacements"));
  EXPECT_FALSE(fs::exists(plain / "dumps"));
  hd_diag_info info;
  hd_diag(&info);
  EXPECT_EQ(info.format, 2);
  ASSERT_EQ(texture_pack_open(plain.c_str(), 1, 1, error, sizeof error), 1) << error;
  EXPECT_TRUE(fs::is_directory(plain / "dumps"));
  EXPECT_FALSE(fs::exists(plain / "replacements"));
  // A root named "replacements" gets its folders beside it.
  const fs::path inner = dir.path() / "outer" / "replacements";
  fs::create_directories(inner);
  ASSERT_EQ(texture_pack_open(inner.c_str(), 0, 1, error, sizeof error), 1) << error;
  EXPECT_TRUE(fs::is_directory(dir.path() / "outer" / "dumps"));
  EXPECT_FALSE(fs::exists(inner / "dumps"));
  EXPECT_EQ(hd_current_session->root, inner.string());
  // Hashes.ini in the parent makes an explicit pack.
  write_file(dir.path() / "p2" / "Hashes.ini", {});
  fs::create_directories(dir.path() / "p2" / "images");
  EXPECT_EQ(hd_root_is_hashes_ini((dir.path() / "p2" / "images").string()), 1);
  EXPECT_EQ(hd_root_is_hashes_ini((dir.path() / "x-texture-replacements").string()), 1);
  EXPECT_EQ(hd_root_is_hashes_ini(plain.string()), 0);
}

TEST_F(scene, NotificationsAndHistory) {
  const fs::path root = make_pack("pack", crc);
  char error[256];
  ASSERT_EQ(texture_pack_open(root.c_str(), 1, 0, error, sizeof error), 1) << error;
  texture_pack_session* s = hd_current_session;
  put_texture();
  EXPECT_EQ(hd_store_upload_count(&s->pack->store), 1u);
  ASSERT_EQ(s->upload_history.size(), 1u);
  put_texture();  // the same texture again: no second history entry
  EXPECT_EQ(s->upload_history.size(), 1u);
  // Out-of-range writes drop everything or nothing.
  hd_vram_write_notify(0, 0, 0, 10);
  hd_vram_write_notify(0, 0, -5, 10);
  EXPECT_EQ(hd_store_upload_count(&s->pack->store), 1u);
  renderer_calls.clear();
  hd_vram_write_notify(0, 0, 1025, 1);
  EXPECT_EQ(hd_store_upload_count(&s->pack->store), 0u);
  EXPECT_EQ(renderer_calls, std::vector<std::string>{"clear"});
  EXPECT_EQ(s->upload_history.size(), 1u);
  // A whole-VRAM upload drops the caches and keeps the history.
  put_texture();
  hd_upload_with_data(0, 0, 1024, 512);
  EXPECT_EQ(hd_store_upload_count(&s->pack->store), 0u);
  EXPECT_EQ(s->upload_history.size(), 1u);
  hd_upload_with_data(0, 0, 1024, 511);  // tracked normally
  EXPECT_EQ(hd_store_upload_count(&s->pack->store), 1u);
  // A copy of size 0 drops; a copy end without a pending commit does nothing.
  s->copy_pending = 1;
  hd_vram_copy_begin(0, 0, 10, 10, 0, 0);
  EXPECT_EQ(s->copy_pending, 0);
  EXPECT_EQ(hd_store_upload_count(&s->pack->store), 0u);
  hd_vram_copy_end();
  // A copy's destination cuts the store's upload there.
  put_texture();
  hd_vram_copy_begin(0, 300, X, Y, 4, 4);
  hd_vram_copy_end();
  hd_lookup_result r;
  EXPECT_EQ(draw(&r, 0, 0, 3, 3), 0);  // the copied-over corner no longer matches
}

TEST_F(scene, HistoryLimits) {
  const fs::path root = dir.path() / "many";
  write_file(root / "Hashes.ini", {});
  // Every 4x4 block of value k and a 1024x300 block of value 0x7000 name a replacement.
  std::vector<u16> big(1024 * 300, 0x7000);
  const u32 big_crc = hd_crc32_u16(big.data(), big.size());
  std::vector<u32> crcs;
  for (u32 k = 0; k < 258; ++k) {
    std::vector<u16> px(16, static_cast<u16>(k + 1));
    crcs.push_back(hd_crc32_u16(px.data(), px.size()));
  }
  const std::vector<u8> png = hd_test::png_encode(1, 1, hd_test::rgba_pattern(1, 1));
  char file[64];
  for (u32 c : crcs) {
    std::snprintf(file, sizeof file, "%08X-0.png", c);
    write_file(root / file, png);
  }
  std::snprintf(file, sizeof file, "%08X-0.png", big_crc);
  write_file(root / file, png);
  char error[256];
  ASSERT_EQ(texture_pack_open(root.c_str(), 1, 0, error, sizeof error), 1) << error;
  texture_pack_session* s = hd_current_session;
  auto upload_block = [&](u32 k, u32 x, u32 y) {
    for (u32 r = 0; r < 4; ++r)
      for (u32 c = 0; c < 4; ++c) vram[((y + r) & 511) * 1024 + ((x + c) & 1023)] = static_cast<u16>(k + 1);
    hd_upload_with_data(static_cast<i32>(x), static_cast<i32>(y), 4, 4);
  };
  for (u32 k = 0; k < 257; ++k) upload_block(k, (k % 200) * 4, (k / 200) * 4);
  ASSERT_EQ(s->upload_history.size(), 256u);
  EXPECT_EQ(s->upload_history.front().x, 4);  // the first one went
  // Two 1024x300 rectangles: only the newer stays.
  s->upload_history.clear();
  for (u32 y : {0u, 200u}) {
    for (u32 r = 0; r < 300; ++r)
      for (u32 c = 0; c < 1024; ++c) vram[((y + r) & 511) * 1024 + c] = 0x7000;
    hd_upload_with_data(0, static_cast<i32>(y), 1024, 300);
  }
  ASSERT_EQ(s->upload_history.size(), 1u);
  EXPECT_EQ(s->upload_history[0].y, 200);
  // A wrapped upload is read with wrapped columns and recorded at its x.
  s->upload_history.clear();
  upload_block(5, 1022, 100);
  ASSERT_EQ(s->upload_history.size(), 1u);
  EXPECT_EQ(s->upload_history[0].x, 1022);
  hd_store_reset(&s->pack->store);
  hd_reseed_after_load();
  EXPECT_EQ(hd_store_upload_count(&s->pack->store), 1u);
  EXPECT_EQ(s->pack->store.records[0].fragments.size(), 2u);
}

TEST_F(scene, LookupFirstDrawQueuesThenReplaces) {
  const fs::path root = make_pack("pack", crc);
  char error[256];
  ASSERT_EQ(texture_pack_open(root.c_str(), 1, 0, error, sizeof error), 1) << error;
  put_texture();
  hd_lookup_result r;
  EXPECT_EQ(draw(&r), 0);  // queued for the loader
  hd_lookup_result_release(&r);
  ASSERT_EQ(draw_until_ready(&r), 1);
  EXPECT_EQ(r.kind, HD_RESULT_HASHES_INI);
  EXPECT_EQ(r.width, 64);
  EXPECT_EQ(r.height, 64);
  EXPECT_EQ(r.stride, 256);
  EXPECT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.key, u64{crc} << 32);
  EXPECT_EQ(r.generation, hd_session_generation);
  EXPECT_EQ(r.size_u, 16);
  EXPECT_EQ(r.size_v, 16);
  EXPECT_EQ(r.origin_u, 0);  // u_min 2 lies 2 pixels into the upload
  EXPECT_EQ(r.origin_v, 0);
  const u64 gen = r.generation;
  hd_lookup_result_release(&r);
  EXPECT_EQ(r.holder, nullptr);
  hd_diag_info info;
  hd_diag(&info);
  EXPECT_GE(info.draw_queries, 2u);
  EXPECT_GE(info.matched_draws, 2u);
  EXPECT_EQ(info.ready_draws, 1u);
  // A box the lookup refuses still counts a draw query.
  const u64 before = hd_current_session->counters.draw_queries;
  EXPECT_EQ(draw(&r, 0, 0, 256, 3), 0);
  EXPECT_EQ(draw(&r, 5, 0, 4, 3), 0);
  EXPECT_EQ(hd_current_session->counters.draw_queries, before + 2);

  // Reopening the same root keeps the tracking: no new upload is needed.
  ASSERT_EQ(texture_pack_reload(error, sizeof error), 1) << error;
  EXPECT_GT(hd_session_generation, gen);
  EXPECT_EQ(hd_current_session->upload_history.size(), 1u);
  ASSERT_EQ(draw_until_ready(&r), 1);
  EXPECT_EQ(r.generation, hd_session_generation);
  hd_lookup_result_release(&r);
  // Another root starts empty.
  const fs::path other = make_pack("other", crc);
  ASSERT_EQ(texture_pack_open(other.c_str(), 1, 0, error, sizeof error), 1) << error;
  EXPECT_EQ(hd_store_upload_count(&hd_current_session->pack->store), 0u);
  EXPECT_EQ(draw(&r), 0);
}

TEST_F(scene, DrawRequestWindowAndOrigin) {
  hd_draw_request q;
  const i32 full[4] = {0, 0, 255, 255};
  // Mask x 31, offset x 1: u 0..255 collapses to 8..15.
  ASSERT_EQ(hd_draw_request_build((2u << 7), 0, 0, full, 31u | (1u << 10), vram.data(), &q), 1);
  EXPECT_EQ(q.u_min, 8);
  EXPECT_EQ(q.u_max, 15);
  EXPECT_EQ(q.v_min, 0);
  EXPECT_EQ(q.v_max, 255);
  ASSERT_EQ(hd_draw_request_build(3 | 0x10 | (1u << 7), 5, 6, full, 0, vram.data(), &q), 1);
  EXPECT_EQ(q.page_x, 192);
  EXPECT_EQ(q.page_y, 256);
  EXPECT_EQ(q.depth, 1);
  EXPECT_EQ(hd_draw_request_build(3u << 7, 0, 0, full, 0, vram.data(), &q), 0);
  EXPECT_EQ(hd_draw_request_build(0, 0, 0, full, 0, nullptr, &q), 0);
  const i32 neg[4] = {-1, 0, 4, 4};
  EXPECT_EQ(hd_draw_request_build(0, 0, 0, neg, 0, vram.data(), &q), 0);

  // Depth 0, u_min 13, the texel 3 pixels into the upload: origin 12 - 12.
  const fs::path root = dir.path() / "p4";
  write_file(root / "Hashes.ini", {});
  for (u32 i = 0; i < 16; ++i) vram[500 * 1024 + i] = static_cast<u16>(0x4000 + i);
  const u32 pal = hd_clut_crc32(vram.data(), vram.size(), 0, 500, 0);
  char file[64];
  std::snprintf(file, sizeof file, "%08X-%08X.png", crc, pal);
  write_file(root / file, hd_test::png_encode(8, 8, hd_test::rgba_pattern(8, 8)));
  char error[256];
  ASSERT_EQ(texture_pack_open(root.c_str(), 1, 0, error, sizeof error), 1) << error;
  put_texture();
  const i32 box[4] = {13, 0, 20, 4};
  const u32 page4 = 10;  // depth 0 at x 640
  hd_lookup_result r{};
  int ok = 0;
  while (ok == 0) {  // however long a busy machine makes the decode take
    ok = hd_lookup_replacement(page4, 0, 500, box, 0, 0, &r);
    if (ok == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(r.origin_u, 0);
  EXPECT_EQ(r.size_u, 64);
  hd_lookup_result_release(&r);
}

TEST_F(scene, TrackingChunk) {
  const fs::path root = make_pack("pack", crc);
  const fs::path other = make_pack("other", crc ^ 0x55);
  char error[256];
  ASSERT_EQ(texture_pack_open(root.c_str(), 1, 0, error, sizeof error), 1) << error;
  put_texture();
  std::vector<u8> chunk;
  ASSERT_EQ(hd_tracking_save(&chunk), 1);
  ASSERT_GE(chunk.size(), 16u);
  EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "PHDR");
  hashes_ini_pack* pack = hd_current_session->pack;
  // Round trip into an emptied store.
  hd_store_reset(&pack->store);
  ASSERT_EQ(hd_tracking_load(chunk.data(), chunk.size()), 1);
  EXPECT_EQ(hd_store_upload_count(&pack->store), 1u);
  // Refusals leave the store as it was.
  hd_store_reset(&pack->store);
  EXPECT_EQ(hd_tracking_load(chunk.data(), 15), 0);
  std::vector<u8> v1 = chunk;
  v1[4] = 1;
  EXPECT_EQ(hd_tracking_load(v1.data(), v1.size()), 0);
  std::vector<u8> damaged = chunk;
  damaged.push_back(0);
  EXPECT_EQ(hd_tracking_load(damaged.data(), damaged.size()), 0);
  vram[777] ^= 1;
  EXPECT_EQ(hd_tracking_load(chunk.data(), chunk.size()), 0);
  vram[777] ^= 1;
  EXPECT_EQ(hd_store_upload_count(&pack->store), 0u);
  ASSERT_EQ(texture_pack_open(other.c_str(), 1, 0, error, sizeof error), 1) << error;
  EXPECT_EQ(hd_tracking_load(chunk.data(), chunk.size()), 0);  // another pack's digest
  // A config.yaml-kind session has nothing to save.
  const fs::path plain = dir.path() / "plain";
  fs::create_directories(plain);
  ASSERT_EQ(texture_pack_open(plain.c_str(), 1, 0, error, sizeof error), 1) << error;
  EXPECT_EQ(hd_tracking_save(&chunk), 0);
}

TEST_F(scene, DumpSwitchAndRendererCalls) {
  const fs::path root = make_pack("pack", crc);
  char error[256];
  ASSERT_EQ(texture_pack_open(root.c_str(), 0, 0, error, sizeof error), 1) << error;
  EXPECT_EQ(hd_tracking_wanted(), 0);
  renderer_calls.clear();
  hd_set_dump(1);
  EXPECT_EQ(hd_dumping_active(), 1);
  EXPECT_EQ(hd_tracking_wanted(), 1);
  hd_set_dump(1);  // no second switch
  EXPECT_EQ(renderer_calls, (std::vector<std::string>{"sync:hd_set_dump", "clear", "mode:1"}));
  hd_set_dump(0);
  EXPECT_EQ(hd_dumping_active(), 0);
  renderer_calls.clear();
  texture_pack_close();
  EXPECT_EQ(renderer_calls, (std::vector<std::string>{"mode:0", "clear"}));
  EXPECT_EQ(hd_dumping_active(), 0);
  EXPECT_EQ(hd_replacements_active(), 0);
}

// A chunk saved with the pack loads with it in a fresh process: this
// process saves the chunk and the VRAM beside it, a child of the same
// program opens the pack over that VRAM, takes the chunk and draws the
// replacement without any upload.
TEST_F(scene, ChunkLoadsInAFreshProcess) {
  const fs::path root = make_pack("pack", crc);
  char error[256];
  ASSERT_EQ(texture_pack_open(root.c_str(), 1, 0, error, sizeof error), 1) << error;
  put_texture();
  std::vector<u8> chunk;
  ASSERT_EQ(hd_tracking_save(&chunk), 1);
  write_file(dir.path() / "state.hdres", chunk);
  write_file(dir.path() / "vram.bin", std::vector<u8>(reinterpret_cast<const u8*>(vram.data()),
                                                      reinterpret_cast<const u8*>(vram.data() + vram.size())));
  const std::string filter = "--gtest_filter=scene.ChildTakesTheChunk";
  const std::string env = "TW_HD_CHILD_DIR=" + dir.path().string();
  char self[] = "/proc/self/exe";
  char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
  char* envp[] = {const_cast<char*>(env.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, envp), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not take the chunk and draw the replacement";
  EXPECT_TRUE(fs::exists(dir.path() / "child_done")) << "the child's test did not run to its end";
}

// The child of ChunkLoadsInAFreshProcess (skipped when run on its own).
TEST_F(scene, ChildTakesTheChunk) {
  const char* from = std::getenv("TW_HD_CHILD_DIR");
  if (from == nullptr) GTEST_SKIP() << "run by ChunkLoadsInAFreshProcess";
  const fs::path base(from);
  std::ifstream v(base / "vram.bin", std::ios::binary);
  v.read(reinterpret_cast<char*>(vram.data()), static_cast<std::streamsize>(vram.size() * 2));
  ASSERT_TRUE(v.good());
  std::ifstream c(base / "state.hdres", std::ios::binary);
  const std::vector<u8> chunk((std::istreambuf_iterator<char>(c)), std::istreambuf_iterator<char>());
  char error[256];
  ASSERT_EQ(texture_pack_open((base / "pack").c_str(), 1, 0, error, sizeof error), 1) << error;
  hd_lookup_result r;
  EXPECT_EQ(draw(&r), 0);  // nothing tracked yet
  ASSERT_EQ(hd_tracking_load(chunk.data(), chunk.size()), 1);
  ASSERT_EQ(draw_until_ready(&r), 1);
  EXPECT_EQ(r.kind, HD_RESULT_HASHES_INI);
  hd_lookup_result_release(&r);
  if (!HasFailure()) write_file(base / "child_done", {});
}

// A mistyped root that is only read from is refused and not created; one
// that is dumped into is made, with its dumps folder only.
TEST_F(scene, MissingRootIsCreatedOnlyToDumpIntoIt) {
  char error[256];
  const fs::path typo = dir.path() / "pakc";
  EXPECT_EQ(texture_pack_open(typo.c_str(), 1, 0, error, sizeof error), 0);
  EXPECT_EQ(std::string(error), "texture pack folder does not exist: " + typo.string());
  EXPECT_FALSE(fs::exists(typo));
  EXPECT_EQ(hd_current_session, nullptr);
  testing::internal::CaptureStdout();
  ASSERT_EQ(texture_pack_open(typo.c_str(), 0, 1, error, sizeof error), 1) << error;
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::is_directory(typo / "dumps"));
  EXPECT_FALSE(fs::exists(typo / "replacements"));
}

// Dumping into a pack whose dumps folder is a link out of it is refused.
TEST_F(scene, DumpFolderLinkOutOfThePackIsRefused) {
  char error[256];
  const fs::path pack = dir.path() / "linked", outside = dir.path() / "outside";
  fs::create_directories(pack);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, pack / "dumps");
  EXPECT_EQ(texture_pack_open(pack.c_str(), 0, 1, error, sizeof error), 0);
  EXPECT_EQ(std::string(error), "texture dump folder leads outside the texture pack: " + (pack / "dumps").string());
  EXPECT_EQ(hd_current_session, nullptr);
}

// A broken replacement of a Hashes.ini pack is not opened when the pack
// opens: it is found when first decoded, counted as ignored from then on and
// named once, on a line of its own.
TEST_F(scene, BrokenReplacementIsCountedAsIgnoredAndNamed) {
  const fs::path root = make_pack("pack", crc);
  write_file(root / "00000001-00000000.png", {});
  write_file(root / "00000002-00000000.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  char error[256];
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_EQ(texture_pack_open(root.c_str(), 1, 0, error, sizeof error), 1) << error;
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "tarnwick: texture pack '" + root.string() + "': 3 replacements, 0 ambiguous, 0 ignored\n");
  EXPECT_EQ(err, "");

  hashes_ini_pack* pack = hd_current_session->pack;
  ASSERT_NE(pack, nullptr);
  auto settle = [&](u32 hi) {
    for (;;) {  // until it settles, however long a busy machine makes the load take
      const int r = hd_loader_request(pack, hi, 0);
      if (r != 0) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(settle(1), -1);
  EXPECT_EQ(settle(2), -1);
  EXPECT_EQ(settle(crc), 1);
  EXPECT_EQ(settle(1), -1);  // asked again: failed, and not named again
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tarnwick: texture pack: unreadable replacement image (texture image is empty): " +
                     (root / "00000001-00000000.png").string() +
                     "\ntarnwick: texture pack: unreadable replacement image (texture image must be PNG, JPEG, or "
                     "WebP): " +
                     (root / "00000002-00000000.png").string() + "\n");
  hashes_ini_summary sum;
  hashes_ini_pack_summary(pack, &sum);
  EXPECT_EQ(sum.replacements, 1u);
  EXPECT_EQ(sum.images_ignored, 2u);
  hd_diag_info info;
  hd_diag(&info);
  EXPECT_EQ(info.replacement_count, 1u);
}

// Inotify reports every open and read of a file inside a watched folder,
// whoever makes it: the count of each on the folder's PNG images.
struct image_watch {
  int fd = -1;
  explicit image_watch(const std::vector<fs::path>& folders) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const fs::path& f : folders) inotify_add_watch(fd, f.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~image_watch() { ::close(fd); }
  // Opens and reads since the last call; an overflowed queue counts as many.
  std::pair<std::size_t, std::size_t> take() {
    std::size_t opens = 0, reads = 0;
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->mask & IN_Q_OVERFLOW) opens = reads = SIZE_MAX / 2;
        if (ev->len == 0 || (ev->mask & IN_ISDIR) || !std::string(ev->name).ends_with(".png")) continue;
        if (ev->mask & IN_OPEN) ++opens;
        if (ev->mask & IN_ACCESS) ++reads;
      }
    }
    return {opens, reads};
  }
};

// A pack of either kind with 5,000 images opens without opening or reading
// any of them; the first decode of one opens that one.
TEST_F(scene, OpeningAPackOfFiveThousandImagesOpensNoImage) {
  const std::vector<u8> png = hd_test::png_encode(8, 8, hd_test::rgba_pattern(8, 8));
  const fs::path ini_root = dir.path() / "ini";
  write_file(ini_root / "Hashes.ini", {});
  const fs::path yaml_root = dir.path() / "yaml";
  for (u32 i = 1; i <= 5000; ++i) {
    char name[128];
    std::snprintf(name, sizeof name, "%08X-00000000.png", i);
    write_file(ini_root / name, png);
    std::snprintf(name, sizeof name, "texupload-C16-%016X-8x8-0-0-8x8.png", i);
    write_file(yaml_root / "replacements" / name, png);
  }
  struct kind {
    fs::path root, images;
  } kinds[] = {{ini_root, ini_root}, {yaml_root, yaml_root / "replacements"}};
  for (const kind& k : kinds) {
    image_watch watch({k.images});
    char error[256];
    testing::internal::CaptureStdout();
    ASSERT_EQ(texture_pack_open(k.root.c_str(), 1, 0, error, sizeof error), 1) << error;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tarnwick: texture pack '" + k.root.string() + "': 5000 replacements, 0 ambiguous, 0 ignored\n");
    const auto [opens, reads] = watch.take();
    EXPECT_EQ(opens, 0u) << k.root;
    EXPECT_EQ(reads, 0u) << k.root;
    // The watch sees a decode: the first image is opened once, when asked for.
    int r = 0;
    while (r == 0) {  // however long a busy machine makes the load take
      r = hd_current_session->pack != nullptr ? hd_loader_request(hd_current_session->pack, 1, 0)
                                              : config_yaml_request_replacement(hd_current_session->yaml_pack, 1);
      if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(r, 1) << k.root;
    EXPECT_EQ(watch.take().first, 1u) << k.root;
    texture_pack_close();
  }
}
