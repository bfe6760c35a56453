// The overlay capture store and its files: one history version and one
// addendum line for the same content, the "-1" name when another text took
// the plain one, the immutable copy with its version-2 line, the addendum's
// missing line feed, the latest file never replaced by an older write; and
// the capture around it: the game-started latch, the recorded loads, a DMA
// load over code that ran (preserved, its evidence cleared) or over none
// (nothing queued, nothing cleared), and the autocapture's gates.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/bus.h"
#include "core/dispatch_slow.h"
#include "core/fn_entry_hook.h"
#include "core/interp.h"
#include "diag/recorders.h"
#include "native/overlay_capture.h"
#include "native/ovl_autocompile.h"
#include "native/ovl_capture.h"
#include "native/ovl_capture_settings.h"
#include "native/ovl_capture_store.h"
#include "shard_kit.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, the same as an empty file. Tests that care
// about the difference ask fs::exists().
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// getline() also returns a last line that has no line feed, so the count does not show whether the
// text ended with one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string l;
  while (std::getline(ss, l)) out.push_back(l);
  return out;
}

// Lists everything in the ".d" folder beside the store. The error code keeps a missing folder from
// throwing, and the result is then empty.
std::vector<fs::path> versions(const std::string& store) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(store + ".d", ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The index counts words, not bytes. Offset 0x40000 is word 0x10000, which lands in element 0x800,
// bit 0.
void set_bit(u32* map, u32 bit) { map[bit >> 5] |= 1u << (bit & 31); }

// A snapshot of 2 MiB with executed code on page 0x40.
ovl_capture_snapshot snap(u64 sequence, u8 fill) {
  ovl_capture_snapshot s;
  // The whole RAM gets one byte value, so the fill alone decides whether two snapshots give the
  // same capture text.
  s.ram.assign(0x200000u, fill);
  s.exec.assign(EXEC_WORD_BITMAP_WORDS, 0);
  s.entry.assign(EXEC_WORD_BITMAP_WORDS, 0);
  // Three segment maps lie one behind the other, each 0x800000 / 4 = 0x200000 bits long. The kseg0
  // bit for offset 0x40000 is therefore 0x200000 + 0x10000 = 0x210000.
  s.segments.assign(3 * EXEC_WORD_BITMAP_WORDS, 0);
  set_bit(s.exec.data(), 0x40000u / 4);
  set_bit(s.exec.data(), 0x40004u / 4);
  set_bit(s.entry.data(), 0x40000u / 4);
  set_bit(s.segments.data(), 0x800000u / 4 + 0x40000u / 4);  // kseg0
  // The page selection is derived from the executed words, so it comes after they are set. A test
  // that changes exec later has to select again.
  ovl_capture_select_pages(s.exec.data(), 0x200000u, 0, 0x200000u, false, &s.pages);
  s.sequence = sequence;
  return s;
}

// The settings and the store's state are global, so both are reset before and after each test. The
// path is set last in SetUp(), because a reset after it could drop it.
class ovl_capture_files : public ::testing::Test {
 protected:
  tw_test::scratch_dir dir{"ovl_capture"};
  std::string store;
  void SetUp() override {
    ovl_capture_settings_reset();
    ovl_capture_store_reset();
    store = (dir.path() / "overlay_captures.json").string();
    ASSERT_TRUE(ovl_capture_set_path(store));
  }
  void TearDown() override {
    ovl_capture_settings_reset();
    ovl_capture_store_reset();
  }
  // The addendum lies beside the store, named after it with ".addendum.jsonl" in place of ".json".
  std::string addendum() { return read_file(dir.path() / "overlay_captures.addendum.jsonl"); }
};

TEST_F(ovl_capture_files, SameCaptureTwiceGivesOneVersionAndOneAddendumLine) {
  // With no folder for immutable copies the addendum line is version 1 and carries the captures
  // themselves. The dot in the game name becomes an underscore in the line expected below.
  ovl_capture_enable_history(true, nullptr, "SLUS_000.01");
  // The two differ only in their sequence, which is no part of the text, so their hashes must
  // agree.
  const ovl_capture_snapshot s1 = snap(1, 0x11), s2 = snap(2, 0x11);
  const u64 h1 = ovl_capture_store_write(s1, "autocap");
  const u64 h2 = ovl_capture_store_write(s2, "autocap");
  // Zero means a failed write. Without this check two failures would pass the comparison that
  // follows.
  ASSERT_NE(h1, 0u);
  EXPECT_EQ(h1, h2);
  // The second argument is the region floor. The files can equal this text only if the store
  // writes with the same floor, 0x98000.
  const std::string text = ovl_capture_text(s1, 0x98000u);
  EXPECT_EQ(h1, ovl_capture_fnv64(text.data(), text.size()));
  const auto v = versions(store);
  ASSERT_EQ(v.size(), 1u);
  char name[32];
  // A version is named after the hash of its own text, in 16 upper-case hex digits. The first 16
  // characters of the name serve again below as the fnv64 field.
  std::snprintf(name, sizeof name, "%016llX.json", static_cast<unsigned long long>(h1));
  EXPECT_EQ(v[0].filename().string(), name);
  EXPECT_EQ(read_file(v[0]), text);
  EXPECT_EQ(read_file(store), text);
  const auto lines = lines_of(addendum());
  ASSERT_EQ(lines.size(), 1u);
  const std::string head = "{\"schema\":\"tarnwick overlay capture addendum v1\",\"game\":\"SLUS_000_01\",\"session\":\"" +
                           ovl_capture_history().session_id + "\",\"sequence\":1,\"reason\":\"autocap\",\"fnv64\":\"" +
                           std::string(name, 16) + "\",\"captures\":";
  EXPECT_EQ(lines[0], head + ovl_capture_minified(text) + "}");
  // The captures as the version holds them with the blanks outside strings removed.
  EXPECT_EQ(ovl_capture_minified("[\n  {\n    \"a b\": [\"x\", \"y\\\" z\"]\n  }\n]\n"), "[{\"a b\":[\"x\",\"y\\\" z\"]}]");
  // A different content is a second version and a second line.
  EXPECT_NE(ovl_capture_store_write(snap(3, 0x22), nullptr), 0u);
  EXPECT_EQ(versions(store).size(), 2u);
  const auto lines2 = lines_of(addendum());
  ASSERT_EQ(lines2.size(), 2u);
  // The line has sequence 2 although the snapshot had 3: the addendum counts the versions it
  // records, and the repeated capture used up no number. A null reason is written as "snapshot".
  EXPECT_NE(lines2[1].find("\"sequence\":2,\"reason\":\"snapshot\""), std::string::npos);
}

TEST_F(ovl_capture_files, NameClashGivesTheDashOneName) {
  const ovl_capture_snapshot s = snap(1, 0x33);
  const std::string text = ovl_capture_text(s, 0x98000u);
  const u64 h = ovl_capture_fnv64(text.data(), text.size());
  char plain[32], dash[32];
  std::snprintf(plain, sizeof plain, "%016llX.json", static_cast<unsigned long long>(h));
  std::snprintf(dash, sizeof dash, "%016llX-1.json", static_cast<unsigned long long>(h));
  // Another text under the same hash name.
  fs::create_directory(store + ".d");
  { std::ofstream(store + ".d/" + plain) << "[\n\n]\n"; }
  // The return value is the hash of the content even when the file had to take the other name, so
  // a caller cannot build the file name from it alone.
  EXPECT_EQ(ovl_capture_store_write(s, "autocap"), h);
  // The file that held the plain name first is left as it was; a version is never overwritten by a
  // different text.
  EXPECT_EQ(read_file(store + ".d/" + plain), "[\n\n]\n");
  EXPECT_EQ(read_file(store + ".d/" + dash), text);
  // The same text again takes the "-1" name without a third file.
  EXPECT_EQ(ovl_capture_store_write(snap(2, 0x33), "autocap"), h);
  EXPECT_EQ(versions(store).size(), 2u);
}

TEST_F(ovl_capture_files, ImmutableCopyAndItsVersionTwoLine) {
  const fs::path imm = dir.path() / "imm";
  fs::create_directory(imm);
  // The blank and the slash both become underscores. The tag goes into the file name of the copy,
  // where a slash would name a subfolder.
  ovl_capture_enable_history(true, imm.c_str(), "My Game/2");
  EXPECT_EQ(ovl_capture_history().game_tag, "My_Game_2");
  const ovl_capture_snapshot s = snap(1, 0x44);
  const u64 h = ovl_capture_store_write(s, "preserve-outgoing");
  ASSERT_NE(h, 0u);
  char hash[20];
  std::snprintf(hash, sizeof hash, "%016llX", static_cast<unsigned long long>(h));
  // The copy's name joins the tag, the session, the sequence padded to four digits and the hash,
  // so equal content from two sessions does not collide.
  const std::string copy = imm.string() + "/My_Game_2_" + ovl_capture_history().session_id + "_0001_" + hash + ".json";
  EXPECT_EQ(read_file(copy), ovl_capture_text(s, 0x98000u));
  const auto lines = lines_of(addendum());
  ASSERT_EQ(lines.size(), 1u);
  // Version 2 of the line gives the path of the copy in a snapshot field where version 1 has the
  // captures.
  EXPECT_EQ(lines[0], "{\"schema\":\"tarnwick overlay capture addendum v2\",\"game\":\"My_Game_2\",\"session\":\"" +
                          ovl_capture_history().session_id +
                          "\",\"sequence\":1,\"reason\":\"preserve-outgoing\",\"fnv64\":\"" + hash +
                          "\",\"snapshot\":\"" + copy + "\"}");
}

TEST_F(ovl_capture_files, AnAddendumWithoutItsLastLineFeedGetsOne) {
  ovl_capture_enable_history(true, nullptr, "G");
  { std::ofstream(dir.path() / "overlay_captures.addendum.jsonl") << "{\"older\":1}"; }
  ASSERT_NE(ovl_capture_store_write(snap(1, 0x55), "autocap"), 0u);
  const auto lines = lines_of(addendum());
  // Without the added line feed the new object would directly follow the older one, and lines_of()
  // would return a single line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "{\"older\":1}");
  EXPECT_EQ(lines[1].rfind("{\"schema\":\"tarnwick overlay capture addendum v1\"", 0), 0u);
  // Checked on the raw text, because lines_of() gives the same result with and without the final
  // line feed.
  EXPECT_EQ(addendum().back(), '\n');
}

TEST_F(ovl_capture_files, AnOlderWriteNeverReplacesTheLatestFile) {
  const ovl_capture_snapshot newer = snap(5, 0x66), older = snap(4, 0x77);
  ASSERT_NE(ovl_capture_store_write(newer, "autocap"), 0u);
  // The late write counts as a success and returns its hash, even though the latest file stays
  // with sequence 5.
  ASSERT_NE(ovl_capture_store_write(older, "autocap"), 0u);
  EXPECT_EQ(read_file(store), ovl_capture_text(newer, 0x98000u));
  EXPECT_EQ(versions(store).size(), 2u);  // the history keeps both
}

TEST_F(ovl_capture_files, AFailedWriteLeavesEverythingAsItWas) {
  ovl_capture_enable_history(true, nullptr, "G");
  ASSERT_NE(ovl_capture_store_write(snap(1, 0x12), "autocap"), 0u);
  const std::string latest = read_file(store), add = addendum();
  // The history folder made read-only: the version cannot be written.
  chmod((store + ".d").c_str(), 0500);
  // Root may write into a folder of mode 0500, so the failing write is tried only as another user.
  if (access((store + ".d/x").c_str(), F_OK) != 0 && geteuid() != 0) {
    EXPECT_EQ(ovl_capture_store_write(snap(2, 0x13), "autocap"), 0u);
    EXPECT_EQ(addendum(), add);
    EXPECT_EQ(versions(store).size(), 1u);
  }
  // The write permission comes back so that the contents of the folder can be removed again.
  chmod((store + ".d").c_str(), 0700);
  // The store's folder gone: nothing can be written and 0 comes back.
  ASSERT_TRUE(ovl_capture_set_path((dir.path() / "missing" / "c.json").string()));
  EXPECT_EQ(ovl_capture_store_write(snap(3, 0x14), "autocap"), 0u);
  EXPECT_EQ(read_file(store), latest);
}

TEST(ovl_capture_pages, SelectionClampsAndWidens) {
  std::vector<u32> exec(EXEC_WORD_BITMAP_WORDS, 0);
  // A page of 4096 bytes has 1024 words, so this marks the sixth word of each listed page.
  for (u32 page : {3u, 4u, 6u, 511u}) set_bit(exec.data(), page * 1024 + 5);
  std::vector<u32> pages;
  // The end is exclusive: a range up to 5 * 4096 does not take in page 5. Widening adds the page
  // on either side, but a page is chosen only if code ran on it, so the third row gives 4 and 6
  // without 5. The empty range at 9000 lies on page 2 and gives nothing, although widening from
  // there would reach page 3.
  struct row {
    u32 start, end;
    bool widen;
    std::vector<u32> want;
  } rows[] = {
      {4 * 4096, 5 * 4096, false, {4}},
      {4 * 4096, 5 * 4096, true, {3, 4}},        // page 5 ran nothing
      {5 * 4096, 6 * 4096 - 1, true, {4, 6}},
      {0, 4096, true, {}},                        // nothing before page 0
      {511 * 4096, 0x900000u, true, {511}},       // the end clamped to RAM
      {9000, 9000, true, {}},
  };
  for (const row& r : rows) {
    ovl_capture_select_pages(exec.data(), 0x200000u, r.start, r.end, r.widen, &pages);
    ASSERT_EQ(pages.size(), ovl_capture_page_words(0x200000u));
    std::vector<u32> got;
    for (u32 p = 0; p < 512; ++p)
      if ((pages[p >> 5] >> (p & 31)) & 1u) got.push_back(p);
    EXPECT_EQ(got, r.want) << r.start << ".." << r.end << " widen " << r.widen;
  }
  EXPECT_EQ(ovl_capture_page_words(0x800000u), 64u);
  // One bit per page: 0x200000 / 4096 = 512 pages, which fill 512 / 32 = 16 words.
  EXPECT_EQ(ovl_capture_page_words(0x200000u), 16u);
}

TEST(ovl_capture_pages, RegionsGuardsAndZones) {
  ovl_capture_snapshot s = snap(1, 0);
  // Wipes the code that snap() puts on page 0x40, so that only the three words set below can form
  // regions.
  std::fill(s.exec.begin(), s.exec.end(), 0u);
  std::fill(s.entry.begin(), s.entry.end(), 0u);
  set_bit(s.exec.data(), 0xFFFCu / 4);      // page 15
  set_bit(s.exec.data(), 0x10000u / 4);     // page 16
  set_bit(s.exec.data(), 0x1FFFFCu / 4);    // the last page of RAM
  ovl_capture_select_pages(s.exec.data(), 0x200000u, 0, 0x200000u, false, &s.pages);
  const std::string t = ovl_capture_text(s, 0x98000u);
  // Pages 15 and 16 are neighbours and still give two regions, because a region does not run
  // across 0x10000. The size includes the guard: 4096 + 4 = 4100. Behind the last page there is no
  // RAM left to take a guard from, so that one stays at 4096.
  EXPECT_NE(t.find("\"load_addr\": \"0x8000F000\",\n    \"size\": 4100,\n    \"guard_bytes\": 4,"), std::string::npos);
  EXPECT_NE(t.find("\"load_addr\": \"0x80010000\",\n    \"size\": 4100,\n    \"guard_bytes\": 4,"), std::string::npos);
  EXPECT_NE(t.find("\"load_addr\": \"0x801FF000\",\n    \"size\": 4096,\n    \"guard_bytes\": 0,"), std::string::npos);
  // No region at all: the two parts only.
  std::fill(s.exec.begin(), s.exec.end(), 0u);
  ovl_capture_select_pages(s.exec.data(), 0x200000u, 0, 0x200000u, false, &s.pages);
  EXPECT_EQ(ovl_capture_text(s, 0x98000u), "[\n\n]\n");
}

TEST(ovl_capture_pages, FnvUsesTheStoresBasis) {
  // Empty input returns the start value unchanged. It is not the usual FNV-1a basis
  // 0xCBF29CE484222325, so a stock routine would produce other file names.
  EXPECT_EQ(ovl_capture_fnv64("", 0), 0x14650FB0739D0383ull);
  // One byte: (basis ^ 'a') * prime.
  EXPECT_EQ(ovl_capture_fnv64("a", 1), (0x14650FB0739D0383ull ^ 0x61u) * 0x100000001B3ull);
}

// The interpreter's bitmaps, the game-started flag and the recorder are global, so each test
// begins and ends with them cleared. SetUp() raises the flag but does not set the latch: that
// takes a first recorded load, which is why several tests begin with one.
class ovl_capture_run : public ::testing::Test {
 protected:
  tw_test::scratch_dir dir{"ovl_capture_run"};
  std::string store;
  void SetUp() override {
    shard_kit::reset_all();
    ovl_capture_reset();
    ovl_capture_settings_reset();
    ovl_autocompile_reset();
    exec_evidence_clear();
    store = (dir.path() / "overlay_captures.json").string();
    ASSERT_TRUE(ovl_capture_set_path(store));
    ovl_capture_set_enabled(true);
    exec_set_game_started(1);
  }
  void TearDown() override {
    ovl_capture_reset();
    ovl_capture_settings_reset();
    exec_set_game_started(0);
    exec_evidence_clear();
    shard_kit::reset_all();
  }
  // One element covers 32 words, or 128 bytes. Offset 0x61004 is found in element 0xC20, bit 1.
  static bool exec_bit(u32 offset) { return (interp_insn_bitmap[offset >> 7] >> ((offset >> 2) & 31)) & 1u; }
  // Leaves the marks of an executed word in both maps, the word map and the page map. Offset
  // 0x61000 is on page 0x61, which is element 3, bit 1 of the page map.
  static void ran(u32 offset) {
    set_bit(interp_insn_bitmap, offset / 4);
    interp_page_bitmap[offset >> 17] |= 1u << ((offset >> 12) & 31);
  }
  // Waits for the background writer, for at most 500 * 10 ms = 5 s. Running out of time is not
  // reported here; the checks after the call have to notice.
  void drain() {
    for (int i = 0; i < 500 && ovl_capture_preserve_queued() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TEST_F(ovl_capture_run, NothingBeforeTheGameStarted) {
  exec_set_game_started(0);
  overlay_capture_record(0x40000u, 16, bus_ram + 0x40000u);
  EXPECT_EQ(ovl_capture_entry_count(), 0u);
  ran(0x40000u);
  ovl_capture_preserve_outgoing(0x40000u, 4096);
  EXPECT_EQ(ovl_capture_preserve_queued(), 0u);
  // Before the latch a load over code does nothing at all, so the evidence has to survive as well.
  EXPECT_TRUE(exec_bit(0x40000u));
  EXPECT_EQ(ovl_capture_flush(), 0u);
  EXPECT_FALSE(fs::exists(store));
  // The first load after the entry point sets the latch for good.
  exec_set_game_started(1);
  overlay_capture_record(0x40000u, 16, bus_ram + 0x40000u);
  // The flag drops again before the flush, and the flush still works: it goes by the latch that
  // the recorded load has set.
  exec_set_game_started(0);
  EXPECT_NE(ovl_capture_flush(), 0u);
  EXPECT_TRUE(fs::exists(store));
}

TEST_F(ovl_capture_run, RecordedLoadsKeepOneEntryPerOffset) {
  u8 a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  overlay_capture_record(0x50000u, 8, a);
  overlay_capture_record(0x50000u, 8, a);
  EXPECT_EQ(ovl_capture_entry_count(), 1u);
  overlay_capture_record(0x50000u, 8, b);  // replaced, still one
  EXPECT_EQ(ovl_capture_entry_count(), 1u);
  overlay_capture_record(0x50000u, 0, b);  // length 0: nothing
  // Together with offset 0x50000 these make 4096 distinct offsets, the last being 0x5FFF0. The
  // load at 0x7F0000 is therefore new, and it is turned away instead of pushing out an older
  // entry.
  for (u32 i = 1; i < 4096; ++i) overlay_capture_record(0x50000u + 16 * i, 8, a);
  EXPECT_EQ(ovl_capture_entry_count(), 4096u);
  overlay_capture_record(0x7F0000u, 8, a);  // the 4,097th distinct offset
  EXPECT_EQ(ovl_capture_entry_count(), 4096u);
  // The reset empties the list but does not switch recording back on, so the load after it leaves
  // the count at 0.
  ovl_capture_set_enabled(false);
  ovl_capture_reset();
  overlay_capture_record(0x50000u, 8, a);
  EXPECT_EQ(ovl_capture_entry_count(), 0u);  // recording off
}

TEST_F(ovl_capture_run, ADmaLoadWithoutExecutedWordsQueuesNothingAndClearsNothing) {
  overlay_capture_record(0x60000u, 16, bus_ram + 0x60000u);  // the latch
  ran(0x70000u);  // code elsewhere
  dispatch_entry_bitmap[0x70000u >> 7] |= 1u;
  // The transfer covers 0x60000 up to 0x68000 and ends short of the code at 0x70000.
  ovl_capture_preserve_outgoing(0x60000u, 0x8000u);
  EXPECT_EQ(ovl_capture_preserve_queued(), 0u);
  EXPECT_TRUE(exec_bit(0x70000u));
  EXPECT_NE(dispatch_entry_bitmap[0x70000u >> 7], 0u);
  // Gives a write queued by mistake the time to appear before the folder is looked for.
  drain();
  EXPECT_FALSE(fs::exists(store + ".d"));
}

TEST_F(ovl_capture_run, ADmaLoadOverCodeThatRanIsPreservedAndItsEvidenceCleared) {
  overlay_capture_record(0x60000u, 16, bus_ram + 0x60000u);
  ovl_capture_enable_history(true, nullptr, "G");
  shard_kit::put_words(0x61000u, {0x03E00008u, 0x00000000u});  // jr ra; nop
  ran(0x61000u);
  ran(0x61004u);
  set_bit(dispatch_entry_bitmap, 0x61000u / 4);
  // Map 1 is kseg0, the segment under which the capture text lists this entry below.
  set_bit(dispatch_segment_bitmaps[1], 0x61000u / 4);
  ran(0x70000u);  // outside the transfer: kept
  // A mirrored address of the same RAM.
  ovl_capture_preserve_outgoing(0xA0061000u & 0x1FFFFFFFu, 0x800u);
  EXPECT_FALSE(exec_bit(0x61000u));
  EXPECT_EQ(dispatch_entry_bitmap[0x61000u >> 7], 0u);
  EXPECT_EQ(dispatch_segment_bitmaps[1][0x61000u >> 7], 0u);
  // No executed word is left on the page, so its bit in the page map has to go too.
  EXPECT_EQ(interp_page_bitmap[0x61 >> 5] & (1u << (0x61 & 31)), 0u);
  EXPECT_TRUE(exec_bit(0x70000u));
  // The evidence is cleared within the call, but the file is written in the background, so the
  // folder is read only once the queue is empty.
  drain();
  const auto v = versions(store);
  ASSERT_EQ(v.size(), 1u);
  const std::string text = read_file(v[0]);
  // The pages 0x60..0x62 were taken, page 0x61 had code: one region.
  EXPECT_NE(text.find("\"load_addr\": \"0x80061000\""), std::string::npos);
  // Both words are in the file although their bits are already clear: the snapshot is taken before
  // the clearing.
  EXPECT_NE(text.find("\"executed_pcs\": [\"0x80061000\", \"0x80061004\"]"), std::string::npos);
  EXPECT_NE(text.find("\"kseg0\": [\"0x80061000\"]"), std::string::npos);
  EXPECT_EQ(text.find("0x80070000"), std::string::npos);
  const std::string add = read_file(dir.path() / "overlay_captures.addendum.jsonl");
  EXPECT_NE(add.find("\"reason\":\"preserve-outgoing\""), std::string::npos);
}

TEST_F(ovl_capture_run, AutocaptureGatesAndTheWrittenSnapshotWaitsForTheCompiler) {
  // Static, so that the clock's lambda can read it without a capture.
  static u64 now = 100000;
  ovl_capture_set_clock([] { return now; });
  host_frame_count = 1000;
  EXPECT_EQ(std::string(ovl_autocapture_status_get().gate), "disabled");
  ovl_capture_periodic();
  EXPECT_EQ(std::string(ovl_autocapture_status_get().gate), "disabled");  // autocapture off
  ovl_autocapture_set_enabled(true);
  ovl_capture_periodic();
  EXPECT_EQ(std::string(ovl_autocapture_status_get().gate), "disabled");  // no latch yet
  overlay_capture_record(0x60000u, 16, bus_ram + 0x60000u);
  ran(0x61000u);
  // A first sample with little pressure: nothing is taken.
  const u64 insns0 = exec_interp_insn_count, disp0 = exec_interp_dispatch_count;
  ovl_capture_periodic();
  ovl_autocapture_status st = ovl_autocapture_status_get();
  EXPECT_EQ(std::string(st.gate), "none");
  EXPECT_EQ(st.write_state, 0);
  // Within 120 frames and 2 s of the sample: "interval".
  host_frame_count += 119;
  // Both distances are one step short: 119 of 120 frames and 1999 of 2000 ms. The next call adds a
  // single frame and leaves the clock alone, so reaching one of the two limits is enough.
  now += 1999;
  exec_interp_insn_count += 500000;
  ovl_capture_periodic();
  EXPECT_EQ(std::string(ovl_autocapture_status_get().gate), "interval");
  // Past it with high pressure: a snapshot is written, the bitmaps cleared.
  host_frame_count += 1;
  ovl_capture_periodic();
  st = ovl_autocapture_status_get();
  EXPECT_EQ(std::string(st.gate), "none");
  // The pressure is counted from the first sample. The call answered with "interval" took no new
  // one, or the 500000 instructions would be missing here.
  EXPECT_EQ(st.last_insns_pressure, exec_interp_insn_count - insns0);
  EXPECT_EQ(st.last_pressure, exec_interp_dispatch_count - disp0);
  // Holds as soon as the call returns, whether or not the file has been written yet.
  EXPECT_FALSE(exec_bit(0x61000u));
  // State 2 stands for a finished write that has not been collected; the next periodic call
  // collects it and sets the state back to 0.
  for (int i = 0; i < 500 && ovl_autocapture_status_get().write_state != 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ovl_autocapture_status_get().write_state, 2);
  EXPECT_TRUE(fs::exists(store));
  EXPECT_NE(read_file(store).find("\"executed_pcs\": [\"0x80061000\"]"), std::string::npos);
  // Collected: the compile is asked for; with no compiler it is refused,
  // stays pending and is asked again 6 frames later.
  host_frame_count += 1;
  ovl_capture_periodic();
  st = ovl_autocapture_status_get();
  EXPECT_EQ(std::string(st.gate), "write-join");
  EXPECT_EQ(st.write_state, 0);
  EXPECT_TRUE(st.provider_pending);
  EXPECT_EQ(st.provider_attempts, 1u);
  // Called again within the same frame, so the wait of 6 frames has not passed and the attempts
  // stay at 1.
  ovl_capture_periodic();
  EXPECT_EQ(std::string(ovl_autocapture_status_get().gate), "provider-pending");
  EXPECT_EQ(ovl_autocapture_status_get().provider_attempts, 1u);
  host_frame_count += 6;
  ovl_capture_periodic();
  EXPECT_EQ(ovl_autocapture_status_get().provider_attempts, 2u);
  // Refused requests count as attempts, not as triggers.
  EXPECT_EQ(ovl_autocapture_status_get().triggers, 0u);
}

}  // namespace
