// Dump emission: which records become files and under which names (size
// thresholds, palette range reduction, the history), the picture's colours
// and alpha, full texture pages, many jobs through the bounded queue, the
// worker's error after a folder that cannot be made, the history limit, and
// an emitter held back while the queue is full.
#include "hdtex/hd_dump_emit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "hdtex/hd_dump_track.h"
#include "hdtex/hd_hash.h"
#include "hdtex/hd_image.h"
#include "hdtex/hd_names.h"
#include "hdtex/hd_texture_use.h"
#include "tests/hdtex/hd_dump_fixture.h"

using namespace hd_fixture;

namespace {

// Reads a dumped file back into RGBA pixels. A decoding failure is recorded with its reason but
// does not end the test here; the caller's checks of width and height do that before any pixel is
// read.
texture_image decode(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  texture_image out;
  std::string why;
  EXPECT_EQ(texture_image_decode_rgba(reinterpret_cast<const u8*>(bytes.data()), bytes.size(),
                                      64u << 20, &out, &why),
            1)
      << why;
  return out;
}

// A 4-bit texture at (0,0) whose texels are (u + v) % 3 + 3 and a CLUT at
// (0,480) of distinct colours.
void paint_p4(vram_image* v) {
  // Sixteen VRAM words hold 64 texels of 4 bits, so this paints a 64x64 picture.
  for (u32 y = 0; y < 64; ++y)
    for (u32 x = 0; x < 16; ++x) {
      u16 w = 0;
      // The leftmost texel sits in the lowest four bits. For x = 0 and y = 0 the texels are 3, 4,
      // 5, 3, which gives the word 0x3543.
      for (u32 t = 0; t < 4; ++t) w = static_cast<u16>(w | (((x * 4 + t + y) % 3 + 3) << (4 * t)));
      v->at(x, y) = w;
    }
  // 0x0421 is 1 in each of the three 5-bit channels, so entry i is a grey of level i + 1. The
  // highest level is 16, so no channel carries into the next, and bit 15 stays clear.
  for (u32 i = 0; i < 16; ++i) v->at(i, 480) = static_cast<u16>(0x0421 * (i + 1));
}

}  // namespace

TEST(HdDumpEmit, SizeThresholdsPaletteRangeAndOneFilePerName) {
  vram_image v;
  paint_p4(&v);
  // u1 is the last column drawn, inclusive. 15 gives a box 16 texels wide and one file; 7 gives 8
  // texels, too narrow for the default width threshold, and no file.
  struct row {
    u8 u1;
    std::size_t files;
  };
  for (const row& r : {row{15, 1}, row{7, 0}}) {
    tw_test::scratch_dir dir("dump_emit");
    auto pack = open_pack(dir.path());
    ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 16, 64, v.data(), v.size()), 1);
    const hd_draw_request q = request(v, 0, 0, 0, 0, r.u1, 0, 15);
    ASSERT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 1);
    char why[128] = "";
    ASSERT_EQ(hd_dump_checkpoint(pack.get(), why, sizeof why), 1) << why;
    // The first checkpoint has already queued the record, so the second must add nothing; the
    // dumps_queued check below would show a repeat.
    ASSERT_EQ(hd_dump_checkpoint(pack.get(), why, sizeof why), 1) << why;  // nothing dirty
    ASSERT_EQ(hd_dump_finalize(pack.get(), why, sizeof why), 1) << why;
    // The folder is read only after finalize, since a worker writes the files and a checkpoint
    // alone does not promise that they are there.
    const std::vector<std::string> files = files_in(dir.path() / "dumps");
    ASSERT_EQ(files.size(), r.files) << +r.u1;
    EXPECT_EQ(pack->dump.dumps_queued, r.files);
    if (r.files == 0) continue;
    // Indices 3..5 only: the range is in the name, the palette hash covers
    // the first three entries of the CLUT.
    hd_texture_name n;
    ASSERT_EQ(hd_dump_name_parse(files[0].c_str(), &n), 1) << files[0];
    // The first pair is the upload's size in VRAM words, 16x64. The second is the dumped box in
    // texels, 16x16 at offset 0, 0.
    EXPECT_NE(files[0].find("-16x64-0-0-16x16-P3-5.png"), std::string::npos) << files[0];
    EXPECT_EQ(n.texture_hash, hd_xxh3_vram_rect(v.data(), v.size(), 0, 0, 16, 64));
    EXPECT_EQ(n.palette_hash, hd_xxh3_u16(&v.at(0, 480), 3));
    EXPECT_EQ(n.kind, 0);
    EXPECT_EQ(n.mode, 0);
    const texture_image img = decode(dir.path() / "dumps" / files[0]);
    ASSERT_EQ(img.width, 16u);
    ASSERT_EQ(img.height, 16u);
    for (u32 y = 0; y < 16; ++y)
      for (u32 x = 0; x < 16; ++x) {
        // Repeats the index formula of paint_p4 and looks the colour up in the full CLUT. The
        // picture must use the real entries 3 to 5, even though the hash counts from entry 0.
        const u16 c = v.at((x + y) % 3 + 3, 480);
        const u8* px = &img.pixels[(y * 16 + x) * 4];
        // Scales a 5-bit channel to 8 bits, and the 15 rounds to nearest. Entry 3 has level 4: (4
        // * 255 + 15) / 31 = 33.
        ASSERT_EQ(px[0], ((c & 31) * 255 + 15) / 31);
        ASSERT_EQ(px[1], (((c >> 5) & 31) * 255 + 15) / 31);
        ASSERT_EQ(px[2], (((c >> 10) & 31) * 255 + 15) / 31);
        ASSERT_EQ(px[3], 255);
      }
    // The same record emitted again (dirty once more) writes nothing new.
    pack->dump.pending.front()->dirty = 1;
    // With the file gone, a second write would show up as a new file. It is the pack's own history
    // of names that prevents it, not the presence of the file.
    std::remove((dir.path() / "dumps" / files[0]).c_str());
    ASSERT_EQ(hd_dump_finalize(pack.get(), why, sizeof why), 1) << why;
    EXPECT_TRUE(files_in(dir.path() / "dumps").empty());
  }
}

// The texels still use only indices 3 to 5, but with the option off the name states 0 to 15 and
// the hash takes in all 16 entries.
TEST(HdDumpEmit, FullPaletteRangeWithoutReduction) {
  vram_image v;
  paint_p4(&v);
  tw_test::scratch_dir dir("dump_emit");
  auto pack = open_pack(dir.path(), "ReducePaletteRange: false\n");
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 16, 64, v.data(), v.size()), 1);
  const hd_draw_request q = request(v, 0, 0, 0, 0, 15, 0, 15);
  ASSERT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 1);
  ASSERT_EQ(hd_dump_finalize(pack.get(), nullptr, 0), 1);
  const auto files = files_in(dir.path() / "dumps");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("-P0-15.png"), std::string::npos) << files[0];
  hd_texture_name n;
  ASSERT_EQ(hd_dump_name_parse(files[0].c_str(), &n), 1);
  EXPECT_EQ(n.palette_hash, hd_xxh3_u16(&v.at(0, 480), 16));
}

// Calls hd_dump_record_image directly with a hand-made source, so names and pixels are checked
// without the worker or any file. The thresholds are lowered to 1 because the picture is only 4x1.
TEST(HdDumpEmit, ColoursAndAlpha) {
  tw_test::scratch_dir dir("dump_emit");
  auto pack = open_pack(dir.path(), "DumpC16Textures: true\nDumpTextureWidthThreshold: 1\n"
                                    "DumpTextureHeightThreshold: 1\n");
  Source s;
  s.w = 4;
  s.h = 1;
  // Black with bit 15 set, the all-zero word, white, and red with bit 15 set: the cases in which
  // alpha can differ.
  s.pixels = {0x8000, 0x0000, 0x7FFF, 0x801F};
  s.owner = pack.get();
  palette_record r;
  r.w = 4;
  r.h = 1;
  r.depth = 2;
  struct row {
    u8 semi;
    u8 a0, a1, a2, a3;
  };
  // In a semi-transparent record bit 15 gives alpha 143; in an opaque one it is ignored and gives
  // 255. The all-zero word is fully transparent in both.
  for (const row& t : {row{1, 143, 0, 255, 143}, row{0, 255, 0, 255, 255}}) {
    r.semi_transparent = t.semi;
    std::string name;
    Image img;
    ASSERT_TRUE(hd_dump_record_image(pack.get(), s, r, &name, &img));
    ASSERT_EQ(img.rgba.size(), 16u);
    const std::vector<u8> expect = {0, 0, 0, t.a0, 0, 0, 0, t.a1, 255, 255, 255, t.a2, 255, 0, 0, t.a3};
    EXPECT_EQ(img.rgba, expect) << +t.semi;
    EXPECT_EQ(name.rfind(t.semi ? "texupload-STC16-" : "texupload-C16-", 0), 0u) << name;
  }
  // Forcing alpha makes even the all-zero word opaque. The name then loses its ST mark although
  // the record is still semi-transparent.
  pack->options.dump_texture_force_alpha_channel = 1;
  r.semi_transparent = 1;
  std::string name;
  Image img;
  ASSERT_TRUE(hd_dump_record_image(pack.get(), s, r, &name, &img));
  EXPECT_EQ(img.rgba[3], 255);
  EXPECT_EQ(img.rgba[7], 255);
  EXPECT_EQ(name.rfind("texupload-C16-", 0), 0u) << name;
  // 15-bit records need DumpC16Textures.
  pack->options.dump_c16_textures = 0;
  EXPECT_FALSE(hd_dump_record_image(pack.get(), s, r, &name, &img));
}

// No upload is noted, so the record belongs to the texture page. The filled area of 64 words by
// 256 rows is one whole 4-bit page of 256x256 texels.
TEST(HdDumpEmit, FullTexturePagesDumpThePageOncePerRecord) {
  vram_image v;
  v.fill(128, 0, 64, 256, 11);
  tw_test::scratch_dir dir("dump_emit");
  auto pack = open_pack(dir.path(), "DumpTexturePages: true\nDumpFullTexturePages: true\n");
  const hd_draw_request a = request(v, 128, 0, 0, 0, 31, 0, 31, 0, 480);
  // Another box of the same page with the same CLUT widens the first record instead of adding one,
  // so a single file results.
  const hd_draw_request b = request(v, 128, 0, 0, 64, 95, 16, 47, 0, 480);
  ASSERT_EQ(hd_dump_record_texture_use(pack.get(), &a, 0, nullptr, 0), 1);
  ASSERT_EQ(hd_dump_record_texture_use(pack.get(), &b, 0, nullptr, 0), 1);  // widened
  ASSERT_EQ(hd_dump_finalize(pack.get(), nullptr, 0), 1);
  const auto files = files_in(dir.path() / "dumps");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("texpage-P4-", 0), 0u) << files[0];
  // Both draws cover just 32x32 texels, yet the name and the hash below describe the whole page.
  EXPECT_NE(files[0].find("-64x256-0-0-256x256-"), std::string::npos) << files[0];
  hd_texture_name n;
  ASSERT_EQ(hd_dump_name_parse(files[0].c_str(), &n), 1);
  EXPECT_EQ(n.texture_hash, hd_xxh3_vram_rect(v.data(), v.size(), 128, 0, 64, 256));
}

TEST(HdDumpEmit, ManyJobsPassTheBoundedQueue) {
  tw_test::scratch_dir dir("dump_emit");
  auto pack = open_pack(dir.path());
  vram_image v;
  for (u32 i = 0; i < 40; ++i) {
    // Different contents give each upload its own hash and so its own name; equal names would be
    // held back by the history and fewer than 40 files would appear.
    v.fill(i * 16, 0, 16, 64, static_cast<u16>(i * 1000 + 1));
    ASSERT_EQ(hd_dump_note_upload(pack.get(), i * 16, 0, 16, 64, v.data(), v.size()), 1);
  }
  for (u32 i = 0; i < 40; ++i) {
    // Four uploads of 16 words share one 64-word page, each 64 texels wide. For i = 5 the page
    // starts at x 64 and u runs from 64 to 127, which is the upload at x 80.
    const hd_draw_request q = request(v, static_cast<u16>(i / 4 * 64), 0, 0,
                                      static_cast<u8>((i % 4) * 64), static_cast<u8>((i % 4) * 64 + 63), 0, 63);
    ASSERT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 1) << i;
  }
  char why[128] = "";
  ASSERT_EQ(hd_dump_finalize(pack.get(), why, sizeof why), 1) << why;
  EXPECT_EQ(files_in(dir.path() / "dumps").size(), 40u);
  EXPECT_EQ(pack->dump.dumps_queued, 40u);
  // The worker thread shares these fields, so they are read under its lock. After finalize no job
  // and no counted bytes may remain, or later emitters would find less room.
  std::lock_guard<std::mutex> hold(pack->worker.lock);
  EXPECT_EQ(pack->worker.queued_bytes, 0u);
  EXPECT_TRUE(pack->worker.dump_queue.empty());
}

TEST(HdDumpEmit, AFolderThatCannotBeMadeFailsLaterEmissions) {
  tw_test::scratch_dir dir("dump_emit");
  // A plain file named dumps occupies the path, so creating the directory must fail.
  write_file(dir.path() / "dumps", "a file where the folder should be");
  auto pack = open_pack(dir.path());
  vram_image v;
  paint_p4(&v);
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 16, 64, v.data(), v.size()), 1);
  const hd_draw_request q = request(v, 0, 0, 0, 0, 15, 0, 15);
  ASSERT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 1);
  char why[160] = "";
  ASSERT_EQ(hd_dump_finalize(pack.get(), why, sizeof why), -1);
  EXPECT_EQ(std::string(why).rfind("cannot create texture dump directory: ", 0), 0u) << why;
  // The message has to continue after the prefix with a reason.
  EXPECT_GT(std::string(why).size(), std::string("cannot create texture dump directory: ").size());
  // The next record's emission fails with the worker's text.
  const hd_draw_request wider = request(v, 0, 0, 0, 0, 31, 0, 31);
  char text[160] = "";
  // The wider box changes the existing record, which makes the tracker emit. The call returns -1
  // and passes on the same text that finalize gave.
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &wider, 0, text, sizeof text), -1);
  EXPECT_STREQ(text, why);
  config_yaml_stats st;
  hd_dump_stats(pack.get(), &st);
  EXPECT_NE(st.message.find("cannot create texture dump directory: "), std::string::npos);
  // A history reset clears both texts.
  hd_dump_history_reset(pack.get());
  EXPECT_TRUE(pack->dump.engine_error.empty());
  hd_dump_stats(pack.get(), &st);
  EXPECT_EQ(st.message, "");
}

// Adding n0 to n8192 is one more than fits, so n0 goes and n1 becomes the oldest. The name set and
// the order list must shrink together, or a forgotten name would still count as known.
TEST(HdDumpEmit, HistoryForgetsTheOldestPastItsLimit) {
  DumpHistory h;
  for (int i = 0; i < 8193; ++i) hd_dump_history_add(&h, "n" + std::to_string(i));
  EXPECT_EQ(h.names.size(), 8192u);
  EXPECT_EQ(h.order.size(), 8192u);
  EXPECT_EQ(h.names.count("n0"), 0u);
  EXPECT_EQ(h.names.count("n1"), 1u);
  EXPECT_EQ(h.order.front(), "n1");
  // A null pack, and a null text buffer of size 0, yield -1 without a crash.
  EXPECT_EQ(hd_dump_finalize(nullptr, nullptr, 0), -1);
}

TEST(HdDumpEmit, AFullQueueBlocksTheEmitterUntilRoomIsFreed) {
  tw_test::scratch_dir dir("dump_emit");
  auto pack = open_pack(dir.path());
  vram_image v;
  paint_p4(&v);
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 16, 64, v.data(), v.size()), 1);
  const hd_draw_request q = request(v, 0, 0, 0, 0, 15, 0, 15);
  ASSERT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 1);
  {
    std::lock_guard<std::mutex> hold(pack->worker.lock);
    // Only the byte count is raised and no job is added, so the worker has nothing to finish that
    // could free room before the test does.
    pack->worker.queued_bytes = HD_DUMP_QUEUE_BYTES;  // 32 MiB in flight
  }
  // 0 means still running, 1 that finalize succeeded, 2 that it returned anything else.
  std::atomic<int> done{0};
  std::thread emitter([&] { done = hd_dump_finalize(pack.get(), nullptr, 0) == 1 ? 1 : 2; });
  // Gives the emitter time to reach the full queue and wait there; its job must not have entered
  // the queue by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(done.load(), 0);
  {
    std::lock_guard<std::mutex> hold(pack->worker.lock);
    EXPECT_TRUE(pack->worker.dump_queue.empty());
    pack->worker.queued_bytes = 0;
    // Lowering the count alone does not wake a waiting thread. Both happen under the lock, so the
    // emitter sees the new count when it checks again.
    pack->worker.wake.notify_all();
  }
  // The thread uses pack and done by reference, so it must end before they go out of scope and
  // before the final result is read.
  emitter.join();
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(files_in(dir.path() / "dumps").size(), 1u);
}

// Each pack has its own history, so both queue a job for the same name and the counts add up to 2.
// The two writers must still leave one finished file.
TEST(HdDumpEmit, TwoPacksOfOneRootWriteOneFile) {
  tw_test::scratch_dir dir("dump_emit");
  vram_image v;
  paint_p4(&v);
  auto a = open_pack(dir.path());
  auto b = open_pack(dir.path());  // its own history, as during a reload
  const hd_draw_request q = request(v, 0, 0, 0, 0, 15, 0, 15);
  for (config_yaml_pack* p : {a.get(), b.get()}) {
    ASSERT_EQ(hd_dump_note_upload(p, 0, 0, 16, 64, v.data(), v.size()), 1);
    ASSERT_EQ(hd_dump_record_texture_use(p, &q, 0, nullptr, 0), 1);
  }
  char why[128] = "";
  // Both packs queue their jobs before either is finalized, so the two workers may be writing at
  // the same time.
  ASSERT_EQ(hd_dump_checkpoint(a.get(), why, sizeof why), 1) << why;
  ASSERT_EQ(hd_dump_checkpoint(b.get(), why, sizeof why), 1) << why;
  ASSERT_EQ(hd_dump_finalize(a.get(), why, sizeof why), 1) << why;
  ASSERT_EQ(hd_dump_finalize(b.get(), why, sizeof why), 1) << why;
  EXPECT_EQ(files_in(dir.path() / "dumps").size(), 1u);  // no ".partial-" left either
  EXPECT_EQ(a->dump.dumps_queued + b->dump.dumps_queued, 2u);
}
