// Replacement candidates of a draw: upload and page entries, their order,
// the blend-mark preference among duplicates, a source of another size, the
// memo, the 64-candidate limit, and a dump found again as a replacement.
#include "hdtex/hd_candidates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hdtex/hd_dump_track.h"
#include "hdtex/hd_hash.h"
#include "hdtex/hd_texture_use.h"
#include "tests/hdtex/hd_dump_fixture.h"
#include "tests/hdtex/hd_test_images.h"

using namespace hd_fixture;

namespace {

// Gives the 16 upper-case, zero-padded digits that the names below use for a hash; they and the
// final null fit in the 20 bytes.
std::string hex(u64 v) {
  char b[20];
  std::snprintf(b, sizeof b, "%016llX", static_cast<unsigned long long>(v));
  return b;
}

// Stores a small test picture under the given name. The matching tests care only about what the
// name states, so the same picture serves for every size. Files must exist before open_pack,
// because the tests count pack->entries right after it.
void touch_replacement(const fs::path& root, const std::string& name) {
  write_file(root / "replacements" / (name + ".png"), hd_test::image_file_text("a.png"));
}

// Returns the first entry of that kind as a pointer into the caller's list, or null if there is
// none. Kind 0 is a texupload name and kind 1 a texpage name.
const replacement_candidate* by_kind(const replacement_candidate* list, std::size_t n, u8 kind) {
  for (std::size_t i = 0; i < n; ++i)
    if (list[i].name.kind == kind) return &list[i];
  return nullptr;
}

}  // namespace

TEST(HdCandidates, UploadAndPageEntriesInOrder) {
  vram_image v;
  v.fill(64, 0, 16, 16, 21);
  const u64 h = hd_xxh3_vram_rect(v.data(), v.size(), 64, 0, 16, 16);
  // The page entry covers just the top left 8x8 texels, so its name needs the hash of that box and
  // not of the whole upload.
  const u64 h8 = hd_xxh3_vram_rect(v.data(), v.size(), 64, 0, 8, 8);
  tw_test::scratch_dir dir("candidates");
  touch_replacement(dir.path(), "texupload-C16-" + hex(h) + "-16x16-0-0-16x16");
  touch_replacement(dir.path(), "texupload-STC16-" + hex(h) + "-16x16-0-0-16x16");
  // The hash is right but the name states a 32x16 source, while the upload noted below is 16x16.
  // It counts as a pack entry, yet it must not turn up among the candidates.
  touch_replacement(dir.path(), "texupload-C16-" + hex(h) + "-32x16-0-0-16x16");  // other size
  touch_replacement(dir.path(), "texpage-C16-" + hex(h8) + "-256x256-0-0-8x8");
  auto pack = open_pack(dir.path());
  ASSERT_EQ(pack->entries.size(), 4u) << pack->warnings;
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 64, 0, 16, 16, v.data(), v.size()), 1);

  for (u8 st : {u8{0}, u8{1}}) {
    // The box limits are inclusive: u 2 to 11 and v 1 to 5, which is 10x5 texels. Depth 2 means
    // 15-bit texels, one VRAM word each.
    const hd_draw_request q = request(v, 64, 0, 2, 2, 11, 1, 5);
    replacement_candidate list[8];
    // Starts at a value no lookup here returns, so the count checked below must have been written
    // by the call.
    std::size_t n = 99;
    ASSERT_EQ(hd_page_candidates(pack.get(), &q, st, list, 8, &n), 1);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(list[0].name.kind, 1);  // the page entry first, though smaller
    EXPECT_EQ(list[1].name.kind, 0);
    const replacement_candidate* page = by_kind(list, n, 1);
    EXPECT_EQ(std::make_tuple(page->origin_u, page->origin_v, page->size_u, page->size_v),
              std::make_tuple(0, 0, u16{8}, u16{8}));
    // The rect is the draw box clipped to the entry's 8x8 image: u 2 to 7 is 6 wide, v 1 to 5 is 5
    // high. The upload's 16x16 image holds the whole box, so its rect keeps all 10x5.
    EXPECT_EQ(std::make_tuple(page->rect_u, page->rect_v, page->rect_w, page->rect_h),
              std::make_tuple(2, 1, u16{6}, u16{5}));
    const replacement_candidate* up = by_kind(list, n, 0);
    EXPECT_EQ(up->name.semi_transparent, st);  // the duplicate whose mark matches
    EXPECT_EQ(std::make_tuple(up->rect_u, up->rect_v, up->rect_w, up->rect_h),
              std::make_tuple(2, 1, u16{10}, u16{5}));
    EXPECT_EQ(up->name.source_width, 16);
    // A key is the position in pack->entries plus one, which leaves 0 free to mean no candidate.
    EXPECT_EQ(pack->entries[up->key - 1].name.semi_transparent, st);
    EXPECT_STREQ(up->file_name, pack->entries[up->key - 1].path.c_str());
    // Too small a buffer.
    EXPECT_EQ(hd_page_candidates(pack.get(), &q, st, list, 1, &n), -1);
    EXPECT_EQ(n, 0u);
  }
  // The draw box partly outside the page entry's image: clipped to the image.
  const hd_draw_request wide = request(v, 64, 0, 2, 4, 40, 4, 40);
  replacement_candidate one;
  EXPECT_EQ(hd_unique_candidate(pack.get(), &wide, &one), 0);  // none holds the whole box
  const hd_draw_request inside = request(v, 64, 0, 2, 9, 12, 9, 12);
  // Texels 9 to 12 lie outside the 8x8 page entry but inside the 16x16 upload, so exactly one
  // candidate holds the box.
  EXPECT_EQ(hd_unique_candidate(pack.get(), &inside, &one), 1);
  EXPECT_EQ(one.name.kind, 0);
  const hd_draw_request corner = request(v, 64, 0, 2, 1, 2, 1, 2);
  // Texels 1 to 2 lie inside both images. The result 2 stands for more than one match, and the key
  // stays 0 so that neither is picked.
  EXPECT_EQ(hd_unique_candidate(pack.get(), &corner, &one), 2);
  EXPECT_EQ(one.key, 0u);
  std::size_t n = 0;
  // A null count pointer is an error, and so is a null list with a capacity above 0. A null list
  // with capacity 0 is accepted, as the last call of this test shows.
  EXPECT_EQ(hd_page_candidates(pack.get(), &corner, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(hd_page_candidates(pack.get(), &corner, 0, nullptr, 4, &n), -1);
  const hd_draw_request bad = request(v, 100, 0, 2, 1, 2, 1, 2);
  // A page x of 100 is not a multiple of 64; the answer is 0, no candidates, and not the error -1.
  EXPECT_EQ(hd_page_candidates(pack.get(), &bad, 0, nullptr, 0, &n), 0);
}

// Emptying the hash cache between two equal lookups shows which store answers the second: a lookup
// that hashed VRAM again would refill the cache.
TEST(HdCandidates, MemoAnswersUntilVramUnderItChanges) {
  vram_image v;
  v.fill(0, 256, 8, 8, 3);
  const u64 h = hd_xxh3_vram_rect(v.data(), v.size(), 0, 256, 8, 8);
  tw_test::scratch_dir dir("candidates");
  touch_replacement(dir.path(), "texpage-C16-" + hex(h) + "-256x256-0-0-8x8");
  auto pack = open_pack(dir.path());
  const hd_draw_request q = request(v, 0, 256, 2, 0, 7, 0, 7);
  replacement_candidate list[4];
  std::size_t n = 0;
  ASSERT_EQ(hd_page_candidates(pack.get(), &q, 0, list, 4, &n), 1);
  EXPECT_EQ(pack->dump.hash_cache.size(), 1u);
  EXPECT_EQ(pack->dump.lookup_memo.size(), 1u);
  pack->dump.hash_cache.clear();
  ASSERT_EQ(hd_page_candidates(pack.get(), &q, 0, list, 4, &n), 1);
  EXPECT_EQ(n, 1u);
  EXPECT_TRUE(pack->dump.hash_cache.empty());  // answered by the memo
  hd_dump_note_write(pack.get(), 600, 0, 4, 4);  // elsewhere
  EXPECT_EQ(pack->dump.lookup_memo.size(), 1u);
  v.at(3, 259) ^= 1;
  // Word (3, 259) lies inside the 8x8 box at (0, 256), so noting the write drops the memo entry.
  // The next lookup then hashes the changed words and no longer matches the name.
  hd_dump_note_write(pack.get(), 3, 259, 1, 1);
  EXPECT_TRUE(pack->dump.lookup_memo.empty());
  EXPECT_EQ(hd_page_candidates(pack.get(), &q, 0, list, 4, &n), 0);
  EXPECT_EQ(n, 0u);
}

// Each name places a 1x1 tile at its own x within one 128x1 upload, and the draw box spans all 128
// texels, so every entry is a candidate.
TEST(HdCandidates, MoreThanSixtyFourMatchesFail) {
  vram_image v;
  v.fill(64, 0, 128, 1, 7);
  const u64 h = hd_xxh3_vram_rect(v.data(), v.size(), 64, 0, 128, 1);
  for (int count : {64, 65}) {
    tw_test::scratch_dir dir("candidates");
    for (int x = 0; x < count; ++x)
      touch_replacement(dir.path(),
                        "texupload-C16-" + hex(h) + "-128x1-" + std::to_string(x) + "-0-1x1");
    auto pack = open_pack(dir.path());
    ASSERT_EQ(pack->entries.size(), static_cast<std::size_t>(count));
    ASSERT_EQ(hd_dump_note_upload(pack.get(), 64, 0, 128, 1, v.data(), v.size()), 1);
    const hd_draw_request q = request(v, 64, 0, 2, 0, 127, 0, 0);
    replacement_candidate list[64];
    std::size_t n = 0;
    EXPECT_EQ(hd_page_candidates(pack.get(), &q, 0, list, 64, &n), count == 64 ? 1 : -1);
    EXPECT_EQ(n, count == 64 ? 64u : 0u);
    if (count == 64) {
      // Candidates of the same kind and size come in rising key order.
      for (std::size_t i = 1; i < n; ++i) EXPECT_LT(list[i - 1].key, list[i].key);
    }
  }
}

TEST(HdCandidates, AmbiguousEntriesAndTheExaminationBudget) {
  vram_image v;
  v.fill(64, 0, 8, 8, 5);
  const u64 h = hd_xxh3_vram_rect(v.data(), v.size(), 64, 0, 8, 8);
  tw_test::scratch_dir dir("candidates");
  touch_replacement(dir.path(), "texupload-C16-" + hex(h) + "-8x8-0-0-8x8");
  // The same file name in a second folder makes the entry ambiguous. The lookup reports that as 2
  // with an empty list and does not choose one of the files.
  write_file(dir.path() / "replacements" / "sub" / ("texupload-C16-" + hex(h) + "-8x8-0-0-8x8.png"),
             hd_test::image_file_text("a.png"));
  auto pack = open_pack(dir.path());
  ASSERT_EQ(pack->ambiguous_count, 1u);
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 64, 0, 8, 8, v.data(), v.size()), 1);
  const hd_draw_request q = request(v, 64, 0, 2, 0, 7, 0, 7);
  replacement_candidate list[4];
  std::size_t n = 0;
  EXPECT_EQ(hd_page_candidates(pack.get(), &q, 0, list, 4, &n), 2);
  EXPECT_EQ(n, 0u);
  // Past 4,096 examined entries the lookup fails and warns once.
  std::vector<u32>& positions = pack->upload_index[2][h];
  positions.assign(4097, positions.front());
  // Without this the memo could still answer with the earlier result and the budget would never be
  // reached.
  pack->dump.lookup_memo.clear();
  EXPECT_EQ(hd_page_candidates(pack.get(), &q, 0, list, 4, &n), -1);
  pack->dump.lookup_memo.clear();
  EXPECT_EQ(hd_page_candidates(pack.get(), &q, 1, list, 4, &n), -1);
  EXPECT_EQ(pack->warnings, "page candidate geometry/hash budget exceeded");
}

// Full round trip: one pack dumps a texture, the file is copied unchanged into the replacements
// folder, and a second pack must match it by name alone.
TEST(HdCandidates, ADumpIsFoundAgainAsAReplacement) {
  vram_image v;
  for (u32 y = 0; y < 32; ++y)
    for (u32 x = 0; x < 8; ++x) v.at(128 + x, y) = static_cast<u16>(((x + y) % 4 + 2) * 0x1111);
  // Sixteen distinct colours form the CLUT at (32, 500), the position both requests pass. The
  // texels above use only indices 2 to 5.
  for (u32 i = 0; i < 16; ++i) v.at(32 + i, 500) = static_cast<u16>(0x0C63 + i);
  tw_test::scratch_dir dir("candidates");
  std::string dumped;
  {
    auto pack = open_pack(dir.path());
    ASSERT_EQ(hd_dump_note_upload(pack.get(), 128, 0, 8, 32, v.data(), v.size()), 1);
    const hd_draw_request q = request(v, 128, 0, 0, 0, 31, 0, 31, 32, 500);
    ASSERT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 1);
    ASSERT_EQ(hd_dump_finalize(pack.get(), nullptr, 0), 1);
    const auto files = files_in(dir.path() / "dumps");
    ASSERT_EQ(files.size(), 1u);
    dumped = files[0];
    fs::create_directories(dir.path() / "replacements");
    fs::copy_file(dir.path() / "dumps" / dumped, dir.path() / "replacements" / dumped);
  }
  auto pack = open_pack(dir.path());
  ASSERT_EQ(pack->entries.size(), 1u);
  // Upload tracking belongs to the pack, so the new pack has to be told of the upload again.
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 128, 0, 8, 32, v.data(), v.size()), 1);
  // A smaller box than the one dumped still matches, and the origin and size reported below are
  // those of the whole 32x32 picture.
  const hd_draw_request q = request(v, 128, 0, 0, 4, 19, 2, 9, 32, 500);
  replacement_candidate c;
  ASSERT_EQ(hd_unique_candidate(pack.get(), &q, &c), 1) << dumped;
  EXPECT_EQ(std::make_tuple(c.origin_u, c.origin_v, c.size_u, c.size_v),
            std::make_tuple(0, 0, u16{32}, u16{32}));
  // Another palette in the CLUT: no longer a candidate.
  v.at(33, 500) ^= 0x0400;
  // Word 33 is CLUT index 1. No texel uses it, but the name's palette hash counts entries from the
  // start of the CLUT, so the change still breaks the match.
  hd_dump_note_write(pack.get(), 33, 500, 1, 1);
  EXPECT_EQ(hd_unique_candidate(pack.get(), &q, &c), 0);
}

// The made-up hash matches nothing, so 34 entries give 0. Each box has its own height, so no hash
// can be reused for another entry.
TEST(HdCandidates, HashingMoreThanFourMebibytesFails) {
  vram_image v;
  for (int count : {34, 35}) {
    tw_test::scratch_dir dir("candidates");
    // Page boxes of 256 x h 15-bit texels: 512 x h bytes hashed each.
    for (int i = 0; i < count; ++i)
      touch_replacement(dir.path(), "texpage-C16-0000000000000001-256x256-0-0-256x" +
                                        std::to_string(256 - i));
    auto pack = open_pack(dir.path());
    ASSERT_EQ(pack->entries.size(), static_cast<std::size_t>(count));
    const hd_draw_request q = request(v, 256, 0, 2, 0, 255, 0, 255);
    std::size_t n = 0;
    u64 bytes = 0;
    for (int i = 0; i < count; ++i) bytes += 512u * (256 - i);
    // Confirms that the two counts lie on either side of the limit: 34 boxes add up to 4,169,216
    // bytes and 35 to 4,282,880, around 4,194,304.
    ASSERT_EQ(bytes > HD_CANDIDATE_HASHED_BYTES, count == 35);
    EXPECT_EQ(hd_page_candidates(pack.get(), &q, 0, nullptr, 0, &n), count == 35 ? -1 : 0);
    EXPECT_EQ(pack->warnings.empty(), count == 34) << pack->warnings;
  }
}
