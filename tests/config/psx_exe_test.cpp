// PS-X EXE loader: header, size, layout, guard record and text-size checks.
#include "config/psx_exe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "tests/support/scratch_dir.h"

namespace {

// Stores `v` low byte first, the order the header words are kept in: 0x80010000 written at 0x18
// becomes the bytes 00 00 01 80. The subscript is unchecked, so `off + 3` must lie inside the
// vector.
void put32(std::vector<u8>& b, u32 off, u32 v) {
  for (int i = 0; i < 4; ++i) b[off + i] = u8(v >> (8 * i));
}

// Builds an image from its header fields; the payload is filled with 0x11
// unless `zero_tail` bytes at its end are to be zero. `file_payload` is the
// number of payload bytes actually present (defaults to the header's size).
struct exe_spec {
  // Taken together the defaults give a valid image loaded at [0x80010000, 0x80010800) with its
  // entry on the first byte, so a test sets only the fields it is about. Designated initializers
  // have to follow the order of declaration here.
  u32 load = 0x80010000;
  u32 entry = 0x80010000;
  u32 size = 0x800;
  u32 bss_start = 0;
  u32 bss_size = 0;
  u32 zero_tail = 0;
  // Signed and wider than u32, so that -1 can mean "as many as `size` says" while 0 and any u32
  // count stay usable.
  i64 file_payload = -1;
  u32 guard = 0;  // guard record size, 0 = no record
  u32 stack_default = 0;
};

// Writes the fields into a zeroed header without checking them, which lets a test build an image
// whose fields contradict each other or the payload length.
std::vector<u8> build_exe(const exe_spec& s) {
  u32 present = s.file_payload < 0 ? s.size : u32(s.file_payload);
  std::vector<u8> b(k_psx_exe_header_size + present, 0);
  std::memcpy(b.data(), "PS-X EXE", 8);
  put32(b, 0x10, s.entry);
  put32(b, 0x18, s.load);
  put32(b, 0x1C, s.size);
  put32(b, 0x28, s.bss_start);
  put32(b, 0x2C, s.bss_size);
  put32(b, 0x38, s.stack_default);
  // The record sits in the last 32 bytes of the 2048-byte header: eight bytes of magic at 0x7E0,
  // then the size word at 0x7E8. With `guard` 0 neither is written, so the area stays zero.
  if (s.guard) {
    std::memcpy(b.data() + 0x7E0, "TRNWGRD1", 8);
    put32(b, 0x7E8, s.guard);
  }
  // With 2048 bytes present and a `zero_tail` of 16, the bytes from index 2032 (0x7F0) on are zero
  // and the ones before are 0x11. With a `zero_tail` of 0 the condition is never met and the whole
  // payload is 0x11.
  for (u32 i = 0; i < present; ++i) b[k_psx_exe_header_size + i] = i + s.zero_tail >= present ? 0 : 0x11;
  return b;
}

// A file name in this run's own scratch folder (removed when the run ends).
std::string temp_file(const char* name) {
  // Made on the first call and shared by the tests of this run, so two tests that use the same
  // name would meet each other's file. Only a path is returned; nothing is created at it.
  static const tw_test::scratch_dir folder("psx_exe");
  return (folder.path() / name).string();
}

struct refuse_case {
  const char* what;
  exe_spec spec;
  const char* message;
};

TEST(PsxExe, ParseRefusalTable) {
  // Several rows break more than one rule and so fix the order of the checks. The overflow row
  // claims 0x7F0001 bytes but carries 4, and the region end 0x80010000 + 0x7F0001 = 0x80800001 is
  // reported instead of the file size. In the last row the BSS starts at payload offset 2032 while
  // the 15 zero bytes start at 2033, so a single 0x11 byte is overlapped.
  std::vector<refuse_case> cases = {
      {"size mismatch", {.size = 0x800, .file_payload = 0x1000},
       "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 6144"},
      {"zero payload before size comparison", {.size = 0, .file_payload = 4}, "Invalid file size: 0 bytes"},
      {"overflow", {.size = 0x7F0001, .file_payload = 4},
       "Load region overflows RAM: 0x80010000-0x80800001 (beyond 0x80800000)"},
      {"too big", {.load = 0x80000000, .entry = 0x80000000, .size = 0x800001, .file_payload = 4},
       "Suspicious file size: 8388609 bytes (> 8 MiB main-RAM window)"},
      {"load past window", {.load = 0x80800000, .entry = 0x80800000, .size = 4},
       "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
       "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
      {"load in KUSEG mirror", {.load = 0x20000000, .entry = 0x20000000, .size = 4},
       "Invalid load address 0x20000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
       "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
      {"entry outside RAM", {.entry = 0xBFC00000},
       "Invalid entry point 0xBFC00000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
      {"segments differ", {.entry = 0x00010000},
       "Entry point 0x00010000 (KUSEG) and load address 0x80010000 (KSEG0) are in different segments; an "
       "image has one link segment"},
      {"BSS before code", {.bss_start = 0x8000FFF0, .bss_size = 0x20},
       "BSS section [0x8000FFF0, 0x80010010) begins before code [0x80010000, 0x80010800)"},
      {"BSS over data", {.bss_start = 0x800107F0, .bss_size = 0x100, .zero_tail = 15},
       "BSS section [0x800107F0, 0x800108F0) overlaps non-zero code/data [0x80010000, 0x80010800)"},
  };
  for (const refuse_case& c : cases) {
    std::vector<u8> b = build_exe(c.spec);
    // Starts non-empty so that the comparison below also shows that a refusal replaces the old
    // text and does not append to it.
    std::string error = "previous";
    EXPECT_FALSE(psx_exe_parse(b.data(), b.size(), error).has_value()) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }
}

TEST(PsxExe, BadMagicShowsAtMostEightCharacters) {
  std::vector<u8> b = build_exe({});
  std::memcpy(b.data(), "PS-X EXF", 8);
  std::string error;
  EXPECT_FALSE(psx_exe_parse(b.data(), b.size(), error));
  EXPECT_EQ(error, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'");
  b[3] = 0;  // the text ends early at a zero byte
  EXPECT_FALSE(psx_exe_parse(b.data(), b.size(), error));
  EXPECT_EQ(error, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-'");
  // Bytes that are not printable text are written out as escapes.
  std::memcpy(b.data(), "\x1b[2J\x7f\\E\x80", 8);
  EXPECT_FALSE(psx_exe_parse(b.data(), b.size(), error));
  // The backslash in the input is escaped too, as \x5C, so an escape in the message cannot be
  // confused with text that stood in the file.
  EXPECT_EQ(error, "Invalid magic identifier. Expected 'PS-X EXE', got '\\x1B[2J\\x7F\\x5CE\\x80'");
}

TEST(PsxExe, AcceptedImages) {
  std::string error;
  // A payload that ends exactly at 8 MiB.
  std::vector<u8> full = build_exe({.size = 0x7F0000});
  // 0x80010000 + 0x7F0000 = 0x80800000, which is the exclusive end of the main-RAM window, so this
  // payload is the largest that fits at the default load address.
  auto exe = psx_exe_parse(full.data(), full.size(), error);
  ASSERT_TRUE(exe) << error;
  EXPECT_EQ(exe->payload.size(), 0x7F0000u);
  EXPECT_TRUE(std::equal(full.begin(), full.begin() + 2048, exe->header.begin()));
  EXPECT_EQ(error, "");
  // Smallest image, in KSEG1.
  std::vector<u8> tiny = build_exe({.load = 0xA0010000, .entry = 0xA0010000, .size = 4});
  // 2048 header bytes and one 4-byte word, the same minimum that the file loader names in its
  // "File too small" message.
  ASSERT_EQ(tiny.size(), 2052u);
  EXPECT_TRUE(psx_exe_parse(tiny.data(), tiny.size(), error)) << error;
}

TEST(PsxExe, EntryPastPayloadPassesWithWarning) {
  std::vector<u8> b = build_exe({.entry = 0x80020000});
  std::string error;
  // Success and a non-empty `error` occur together here: the string carries a warning. A caller
  // has to judge by the returned optional, not by whether the text is empty.
  EXPECT_TRUE(psx_exe_parse(b.data(), b.size(), error));
  EXPECT_EQ(error,
            "Warning: Entry point 0x80020000 is outside loaded range [0x80010000, 0x80010800). This may "
            "indicate overlay-based loading.");
}

TEST(PsxExe, BssPlacement) {
  std::string error;
  // Right after the payload.
  std::vector<u8> after = build_exe({.bss_start = 0x80010800, .bss_size = 8});
  // 0x80010000 + 0x800 = 0x80010800 is the first address after the payload, so the two ranges
  // touch without sharing a byte.
  EXPECT_TRUE(psx_exe_parse(after.data(), after.size(), error)) << error;
  // Starting 16 bytes before the end over a zero tail, in another segment view
  // and reaching far past the payload.
  std::vector<u8> tail = build_exe({.bss_start = 0x000107F0, .bss_size = 0x10000, .zero_tail = 16});
  // The KUSEG address 0x000107F0 names the same memory as 0x800107F0, so the overlap is payload
  // offsets 0x7F0 to 0x7FF, exactly the 16 zero bytes. Comparing raw addresses would place this
  // BSS before the code and refuse it.
  EXPECT_TRUE(psx_exe_parse(tail.data(), tail.size(), error)) << error;
  // A single non-zero byte in that tail is refused.
  tail[2048 + 0x7F8] = 1;
  EXPECT_FALSE(psx_exe_parse(tail.data(), tail.size(), error));
  EXPECT_NE(error.find("overlaps non-zero code/data"), std::string::npos);
}

TEST(PsxExe, CheckLayoutComparesPayloadLength) {
  std::vector<u8> b = build_exe({});
  // 0x7FC is 2044, one word short of the 2048 bytes the header claims. Header and payload are
  // passed separately here, so their lengths can disagree without any file.
  std::vector<u8> payload(0x7FC, 0);
  std::string error;
  EXPECT_FALSE(psx_exe_check_layout(b.data(), payload, error));
  EXPECT_EQ(error, "Code data size mismatch: header specifies 2048 bytes, got 2044");
}

TEST(PsxExe, GuardRecord) {
  struct {
    // A guard needs at least four payload bytes beyond its own size: 4096 is taken with 4100 bytes
    // and gives 0 with 4099, and 8 is taken with 12. Sizes 6 and 4100 give 0 although the payload
    // has room for them.
    u32 guard, payload, expect;
  } cases[] = {{4096, 4100, 4096}, {4096, 4099, 0}, {6, 4100, 0}, {0, 4100, 0}, {4100, 8192, 0}, {8, 12, 8}};
  for (auto& c : cases) {
    std::vector<u8> b = build_exe({.size = c.payload, .guard = c.guard});
    EXPECT_EQ(psx_exe_guard_size(b.data(), c.payload), c.expect) << c.guard << "/" << c.payload;
    std::string error;
    auto exe = psx_exe_parse(b.data(), b.size(), error);
    // A guard record that is not accepted does not make the image invalid: parsing succeeds and
    // `guard_size` is simply 0.
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->guard_size, c.expect);
  }
  std::vector<u8> no_magic = build_exe({.size = 4100});
  // The size word alone, without the magic before it, must not count as a record.
  put32(no_magic, 0x7E8, 4096);
  EXPECT_EQ(psx_exe_guard_size(no_magic.data(), 4100), 0u);
}

TEST(PsxExe, TextSizeBound) {
  std::string error;
  // Dereferences the parse result unchecked, so the arguments must describe a valid image. Each
  // image carries a 16-byte guard, which lets the test see when a cut drops it.
  auto load = [](u32 size, u32 entry = 0x80010000) {
    std::vector<u8> b = build_exe({.entry = entry, .size = size, .guard = 16});
    std::string e;
    return *psx_exe_parse(b.data(), b.size(), e);
  };
  psx_exe exe = load(0x1800);
  // 0x1800 rounded up to a 4 KiB page is 0x2000, the one size above the payload that is accepted.
  // It counts as a reservation only: the payload is not padded and stays 0x1800 bytes.
  EXPECT_TRUE(psx_exe_check_text_size(&exe, 0x2000, error));
  EXPECT_EQ(exe.payload.size(), 0x1800u);
  EXPECT_FALSE(psx_exe_check_text_size(&exe, 0x1C00, error));
  EXPECT_EQ(error, "game.text_size 0x1C00 exceeds PS-X EXE size 0x1800 and is not its canonical page-rounded reservation");
  EXPECT_TRUE(psx_exe_check_text_size(&exe, 0x1800, error));
  EXPECT_EQ(exe.guard_size, 16u);
  EXPECT_FALSE(psx_exe_check_text_size(&exe, 0x1400, error));
  EXPECT_EQ(error, "truncated game.text_size 0x1400 must be 4 KiB page-aligned");
  // A real cut changes three things together: the payload shrinks to 0x1000, the size word at
  // header offset 0x1C follows it, and the guard size is cleared. The earlier calls on this `exe`,
  // refused or accepted, left it as loaded.
  ASSERT_TRUE(psx_exe_check_text_size(&exe, 0x1000, error));
  EXPECT_EQ(exe.payload.size(), 0x1000u);
  EXPECT_EQ(psx_exe_word(exe.header.data(), 0x1C), 0x1000u);
  EXPECT_EQ(exe.guard_size, 0u);

  struct {
    u32 text_size, entry;
    const char* message;
  } refusals[] = {
      {0, 0x80010000, "game.text_size must be nonzero"},
      {0x1002, 0x80010000, "game.text_size 0x1002 is not instruction-aligned"},
      {0x7F0004, 0x80010000, "game.text_size 0x7F0004 extends past PS1 RAM"},
      {0x1000, 0x80011000, "game.text_size 0x1000 excludes entry_pc 0x80011000"},
  };
  for (auto& r : refusals) {
    psx_exe e = load(0x1800, r.entry);
    EXPECT_FALSE(psx_exe_check_text_size(&e, r.text_size, error));
    EXPECT_EQ(error, r.message);
  }
  psx_exe cut = load(0x1800);
  // 0x1700 is 5888 bytes against the 6144 in the header. The bound 0x1000 would be valid by
  // itself, so the refusal comes from the header and payload disagreeing.
  cut.payload.resize(0x1700);
  EXPECT_FALSE(psx_exe_check_text_size(&cut, 0x1000, error));
  EXPECT_EQ(error, "cannot apply analysis bound: EXE payload is 5888 bytes, header is 6144");
}

TEST(PsxExe, LoadFromFile) {
  std::string path = temp_file("ok");
  std::vector<u8> b = build_exe({.stack_default = 0x801FFF00});
  { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size()); }
  std::string error;
  auto exe = psx_exe_load(path, error);
  ASSERT_TRUE(exe) << error;
  EXPECT_EQ(exe->payload.size(), 0x800u);
  // Removed on purpose before the end: the last check of this test loads the same path again and
  // expects that it cannot be opened.
  std::remove(path.c_str());

  std::string small = temp_file("small");
  { std::ofstream(small, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), 2051); }
  EXPECT_FALSE(psx_exe_load(small, error));
  EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");
  std::remove(small.c_str());

  EXPECT_FALSE(psx_exe_load(path, error));
  EXPECT_EQ(error, "Failed to open file: " + path);
}

// A file larger than any valid image is refused from its size alone; the
// sparse file is never read.
TEST(PsxExe, OversizedFileRefusedBeforeReading) {
  std::string path = temp_file("huge");
  { std::ofstream f(path, std::ios::binary); }
  // Growing the empty file with truncate stores no data. The size is 2048 + 8388608 + 1 = 8390657,
  // one byte above the largest accepted file.
  ASSERT_EQ(::truncate(path.c_str(), 2048 + 0x800000 + 1), 0);
  std::string error;
  EXPECT_FALSE(psx_exe_load(path, error));
  EXPECT_EQ(error, "File too large: 8390657 bytes (maximum 8390656 bytes)");
  std::remove(path.c_str());
}

// What is at the path decides the refusal, before any byte is read where
// the node is no regular file: a folder and a FIFO with no writer are
// refused at once (a FIFO would otherwise hold the read for ever).
TEST(PsxExe, LoadTellsTheKindOfRefusal) {
  const std::string folder = temp_file("folder.exe");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string fifo = temp_file("fifo.exe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string garbage = temp_file("garbage.exe");
  std::vector<u8> g = build_exe({});
  // The literal is split because a hex escape takes as many hex digits as follow, and the E would
  // become part of it. The eighth byte is zero, so the message shows seven characters.
  std::memcpy(g.data(), "\x7f" "ELF\x02\x01\x01\x00", 8);
  { std::ofstream(garbage, std::ios::binary).write(reinterpret_cast<const char*>(g.data()), g.size()); }
  const std::string bad = temp_file("bad.exe");
  // The entry stays at 0x80010000, so it lies in another segment than the load address, yet the
  // load address is what gets reported.
  std::vector<u8> b = build_exe({.load = 0x20000000});
  { std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size()); }
  struct row {
    std::string path;
    psx_exe_fault fault;
    std::string message;
  } rows[] = {
      {folder, psx_exe_fault::folder, "Failed to open file: " + folder + ": it is a folder"},
      {fifo, psx_exe_fault::not_regular, "Failed to open file: " + fifo + ": it is not a regular file"},
      {temp_file("absent.exe"), psx_exe_fault::cannot_open, "Failed to open file: " + temp_file("absent.exe")},
      {garbage, psx_exe_fault::not_exe, "Invalid magic identifier. Expected 'PS-X EXE', got '\\x7FELF\\x02\\x01\\x01'"},
      {bad, psx_exe_fault::bad_image,
       "Invalid load address 0x20000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
       "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
  };
  for (const row& r : rows) {
    std::string error;
    // Set back for each row, so a load that leaves the fault untouched cannot pass with the value
    // of the row before.
    psx_exe_fault fault = psx_exe_fault::none;
    EXPECT_FALSE(psx_exe_load(r.path, error, &fault)) << r.path;
    EXPECT_EQ(fault, r.fault) << r.path;
    EXPECT_EQ(error, r.message);
  }
  ::unlink(fifo.c_str());
}

}  // namespace
