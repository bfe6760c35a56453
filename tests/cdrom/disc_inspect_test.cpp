// Disc inspection: serial, region, TOC fingerprint, checksum and the
// netplay requirement.
#include "cdrom/disc_inspect.h"

#include <gtest/gtest.h>

#include "cdrom/disc_image.h"
#include "platform/hash.h"
#include "disc_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace disc_test;

namespace {

// Checks what inspection reports about a disc, from the text helpers up to whole runs of
// disc_inspect. The first tests feed text held in memory to the serial, region and byte search
// functions, and a hand-filled image to the fingerprint function. Later ones pass paths to
// disc_inspect and read the returned record, where opened, iso_found and toc_mounted tell how far
// it came and error gives the reason when it stopped short. The last test adds a TOC requirement,
// either passed into the inspection or applied to a finished record.
std::string serial_of(const std::string& text) {
  return disc_serial_from_text(reinterpret_cast<const u8*>(text.data()), text.size());
}

}  // namespace

TEST(disc_inspect, serial_from_system_cnf) {
  struct serial_case {
    const char* text;
    const char* serial;
  };
  // A serial is four letters, an underscore, three digits, a dot and two digits, and comes out as
  // letters, dash and five digits: scus_941.63 gives SCUS-94163. The case of cdrom, a folder
  // before the name and a missing version make no difference, while a boot file of another shape,
  // such as PSX.EXE, gives no serial.
  const serial_case cases[] = {
      {"BOOT = cdrom:\\SLES_991.73;1\r\nTCB = 4\r\n", "SLES-99173"},
      {"boot = CDROM:\\EXE\\SLES_991.73;1", "SLES-99173"},
      {"BOOT=cdrom:SLES_991.73;1", "SLES-99173"},
      {"BOOT = cdrom://scus_941.63", "SCUS-94163"},
      {"BOOT = cdrom:\\PSX.EXE;1", ""},
      {"BOOT = cdrom:\\AB_CDE.FG;1", ""},
      {"nothing here", ""},
      {"cdrom:", ""},
      {"", ""},
      // The first boot file with a serial wins; an earlier one without is passed over.
      {"cdrom:\\PSX.EXE cdrom:\\SLPM_123.45", "SLPM-12345"},
  };
  for (const serial_case& c : cases) EXPECT_EQ(serial_of(c.text), c.serial) << c.text;
}

TEST(disc_inspect, region_by_serial_prefix) {
  struct region_case {
    const char* serial;
    const char* region;
  };
  // Only the prefix counts, in either case, so SCED-1 has a region without five digits. An unknown
  // prefix or a text too short to hold one gives an empty region.
  const region_case cases[] = {
      {"SCUS-94163", "NTSC-U"}, {"SLUS-00001", "NTSC-U"}, {"LSP9-12345", "NTSC-U"}, {"SCES-00001", "PAL"},
      {"sles-99173", "PAL"},    {"SCED-1", "PAL"},        {"SLED-1", "PAL"},        {"SCPS-10001", "NTSC-J"},
      {"SLPS-1", "NTSC-J"},     {"SLPM-1", "NTSC-J"},     {"SCPM-1", "NTSC-J"},     {"ESPM-1", "NTSC-J"},
      {"ABC-12345", ""},        {"SLE", ""},              {"", ""},
  };
  for (const region_case& c : cases) EXPECT_EQ(disc_serial_region(c.serial), c.region) << c.serial;
}

TEST(disc_inspect, byte_search) {
  const std::string hay = "abcSLES_991.73;1";
  const u8* b = reinterpret_cast<const u8*>(hay.data());
  EXPECT_TRUE(disc_bytes_contain(b, hay.size(), "SLES_991.73"));
  // The search compares plain bytes and does not turn the dashed serial into its file name form.
  EXPECT_FALSE(disc_bytes_contain(b, hay.size(), "SLES-99173"));
  // An empty text counts as not found, so a search for nothing never reports a match.
  EXPECT_FALSE(disc_bytes_contain(b, hay.size(), ""));
  EXPECT_FALSE(disc_bytes_contain(b, 3, "abcd"));
  // Matches at both ends, after a false start on the first character, a
  // text as long as the bytes, one character, and a near miss at the end.
  struct search_case {
    const char* hay;
    const char* text;
    bool found;
  };
  // In SSSLES the attempt at index 0 fails on its third character and the match starts at index 1.
  // A search that skipped all the characters it had already compared would miss it.
  const search_case cases[] = {
      {"SLES", "SLES", true},    {"xSLES", "SLES", true},  {"SLESx", "SLES", true},
      {"SSSLES", "SSLES", true}, {"aaab", "aab", true},     {"aaa", "aab", false},
      {"abc", "c", true},        {"abc", "d", false},       {"abcSLE", "SLES", false},
  };
  for (const search_case& c : cases) {
    const std::string h = c.hay;
    EXPECT_EQ(disc_bytes_contain(reinterpret_cast<const u8*>(h.data()), h.size(), c.text), c.found)
        << c.hay << " / " << c.text;
  }
}

// The fingerprint text and its SHA-256 (digest computed once with Python's
// hashlib over the same text and stored here).
TEST(disc_inspect, fingerprint_of_one_data_track) {
  disc_image img;
  disc_image_init(&img);
  // The image is filled by hand with no file behind it. The text is built from the track list and
  // from sector_count, which appears as the lead-out.
  img.open = 1;
  img.tracks.push_back({1, 0, 0, 0});
  img.sector_count = 200000;
  std::string text = disc_toc_fingerprint_text(&img);
  EXPECT_EQ(text, "tarnwick-toc-v1\ntracks=1\nleadout=200000\nt=1,a=0,start=0,pregap=0\n");
  u8 d[32];
  // Room for 64 hex digits and the terminating zero.
  char hex[65];
  util_sha256(text.data(), text.size(), d);
  util_sha256_hex(d, hex);
  EXPECT_STREQ(hex, "72889b8a5bddb14a23dd094ecf51c7a2ea2434069cd16c4209a2981a61f8b47a");
  // Tracks the image does not have give zeros; at least one track is listed.
  img.tracks.clear();
  EXPECT_EQ(disc_toc_fingerprint_text(&img), "tarnwick-toc-v1\ntracks=1\nleadout=200000\nt=1,a=0,start=0,pregap=0\n");
  // Tracks are looked up by number from 1 to the count, not by position. With numbers 1 and 3 the
  // count is 2, so track 2 is listed with zeros and the values of track 3 do not appear.
  img.tracks = {{1, 0, 0, 0}, {3, 1, 500, 350}};
  EXPECT_EQ(disc_toc_fingerprint_text(&img),
            "tarnwick-toc-v1\ntracks=2\nleadout=200000\nt=1,a=0,start=0,pregap=0\nt=2,a=0,start=0,pregap=0\n");
}

TEST(disc_inspect, three_track_cue) {
  // The expected serial is given in lower case with a dash, while the disc spells it SLES_991.73;
  // serial_found must still be set.
  disc_inspection r = disc_inspect(disc("three.cue"), "sles-99173");
  EXPECT_EQ(r.opened, 1);
  EXPECT_EQ(r.iso_found, 1);
  EXPECT_EQ(r.volume_id, "TWTEST");
  EXPECT_EQ(r.serial, "SLES-99173");
  EXPECT_EQ(r.region, "PAL");
  EXPECT_EQ(r.expect_serial, 1);
  EXPECT_EQ(r.serial_found, 1);
  EXPECT_EQ(r.toc_mounted, 1);
  EXPECT_EQ(r.mount_is_cue, 1);
  EXPECT_EQ(r.tracks, 3);
  EXPECT_EQ(r.leadout, 907u);
  EXPECT_EQ(r.fingerprint.size(), 64u);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.crc_computed, 0);
  // Another expected serial is not found, and the disc's serial gives the region.
  r = disc_inspect(disc("three.cue"), "SCUS-94163");
  EXPECT_EQ(r.serial_found, 0);
  EXPECT_EQ(r.region, "PAL");
}

TEST(disc_inspect, same_track_table_same_fingerprint) {
  // The fingerprint text holds the track count, lead-out and track positions but no path or sector
  // size. Both images have one data track and 182 sectors, so raw and 2048-byte storage must
  // agree.
  disc_inspection cue = disc_inspect(disc("single.cue"), "");
  disc_inspection iso = disc_inspect(disc("test.iso"), "");
  ASSERT_EQ(cue.toc_mounted, 1);
  ASSERT_EQ(iso.toc_mounted, 1);
  EXPECT_EQ(cue.fingerprint, iso.fingerprint);
  EXPECT_EQ(iso.serial, "SLES-99173");
  EXPECT_NE(cue.fingerprint, disc_inspect(disc("three.cue"), "").fingerprint);
}

TEST(disc_inspect, descriptor_search_locations) {
  tw_test::scratch_dir dir("inspect_pvd");
  std::vector<u8> iso = file_bytes(disc("test.iso"));
  // The volume descriptor occupies bytes 32768 to 34815, so the first 40000 bytes of the ISO still
  // hold all of it.
  std::vector<u8> head(iso.begin(), iso.begin() + 40000);
  write_bytes(dir.path() / "short.iso", head);
  disc_inspection r = disc_inspect((dir.path() / "short.iso").string(), "");
  EXPECT_EQ(r.iso_found, 1);
  EXPECT_EQ(r.volume_id, "TWTEST");
  // One byte less than the 34816 (17 * 2048) needed for a complete descriptor. The file still
  // opens, but no volume may be found.
  head.resize(34815);
  write_bytes(dir.path() / "tiny.iso", head);
  r = disc_inspect((dir.path() / "tiny.iso").string(), "SLES-99173");
  EXPECT_EQ(r.opened, 1);
  EXPECT_EQ(r.iso_found, 0);
  EXPECT_EQ(r.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
  EXPECT_EQ(r.region, "PAL");  // from the expected serial
  // A folder is no data file.
  std::filesystem::create_directory(dir.path() / "folder.iso");
  r = disc_inspect((dir.path() / "folder.iso").string(), "");
  EXPECT_EQ(r.opened, 0);
  EXPECT_EQ(r.ok, 0);
  r = disc_inspect((dir.path() / "none.iso").string(), "");
  EXPECT_EQ(r.opened, 0);
  EXPECT_EQ(r.toc_mounted, 0);
  EXPECT_EQ(r.error, "Could not open the disc image or its CUE-referenced BIN file.");
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.fingerprint, "");
  // A sheet that cannot be read: its notice is the error.
  r = disc_inspect((dir.path() / "none.cue").string(), "");
  EXPECT_EQ(r.error, "The cue sheet \"none.cue\" could not be read.");
}

TEST(disc_inspect, checksum) {
  std::vector<u8> iso = file_bytes(disc("test.iso"));
  // For an image of 2048-byte sectors the checksum covers the file's bytes as they are, so the
  // CRC-32 of the whole file is the reference.
  u32 want = util_crc32(iso.data(), iso.size());
  disc_inspection r = disc_inspect(disc("test.iso"), "", want, true, true);
  EXPECT_EQ(r.crc_computed, 1);
  EXPECT_EQ(r.crc, want);
  EXPECT_EQ(r.crc_match, 1);
  // One flipped bit in the expected value is enough to end the match.
  r = disc_inspect(disc("test.iso"), "", want ^ 1, true, true);
  EXPECT_EQ(r.crc_match, 0);
}

// The requirement's five refusals, a passing one, and an empty one that
// only asks for a mounted table of contents.
TEST(disc_inspect, toc_requirement) {
  tw_test::scratch_dir dir("inspect_req");
  write_file(dir.path() / "x.chd", "not a chd");
  // The fingerprint is taken from the disc at run time, so the passing case below follows the
  // fixture when its layout changes.
  std::string fp = disc_inspect(disc("three.cue"), "").fingerprint;
  // A track count of 0 asks for nothing, as the passing test.iso case shows, while the lead-out
  // has a flag of its own.
  auto req = [](u8 full, i32 tracks, u8 check_leadout, u32 leadout, std::string fp_) {
    disc_toc_requirement q;
    q.full_cue_required = full;
    q.required_tracks = tracks;
    q.leadout_required = check_leadout;
    q.required_leadout_lba = leadout;
    q.required_fp = fp_;
    return q;
  };
  struct req_case {
    std::string path;
    disc_toc_requirement q;
    u8 ok;
    std::string message;
  };
  // The refused three.cue cases each break a single demand: 2 tracks against 3, lead-out 1000
  // against 907, then the fingerprint. Each message can therefore come only from the check it
  // names.
  const req_case cases[] = {
      {disc("missing.cue"), req(0, 0, 0, 0, ""), 0, "Disc TOC could not be opened for netplay."},
      {disc("test.iso"), req(1, 0, 0, 0, ""), 0,
       "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
      {disc("three.cue"), req(1, 2, 0, 0, ""), 0,
       "Disc has 3 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
      {disc("three.cue"), req(1, 3, 1, 1000, ""), 0, "Disc lead-out LBA 907 != required 1000."},
      {disc("three.cue"), req(1, 3, 1, 907, std::string(64, '0')), 0,
       "Disc TOC fingerprint does not match this build's required dump."},
      {disc("three.cue"), req(1, 3, 1, 907, fp), 1, ""},
      {disc("test.iso"), req(0, 0, 0, 0, ""), 1, ""},
      // A CHD answers to the requirement like any other container.
      {(dir.path() / "x.chd").string(), req(0, 0, 0, 0, ""), 0, "Disc TOC could not be opened for netplay."},
  };
  for (const req_case& c : cases) {
    // The requirement goes in with the inspection, so ok and requirement_message already hold its
    // verdict on return.
    disc_inspection r = disc_inspect(c.path, "", 0, false, false, &c.q);
    EXPECT_EQ(r.ok, c.ok) << c.path;
    EXPECT_EQ(r.requirement_message, c.message) << c.path;
  }
  // Without a requirement a CHD that cannot be decoded still ends with ok at 0, and the reason is
  // in error.
  disc_inspection r = disc_inspect((dir.path() / "x.chd").string(), "SLES-99173");
  EXPECT_EQ(r.error, "Could not open or decode the CHD disc image.");
  EXPECT_EQ(r.opened, 0);
  EXPECT_EQ(r.ok, 0);
  // Applied again to a filled record, the check starts from ok.
  r = disc_inspect(disc("three.cue"), "");
  disc_check_toc_requirement(&r, req(0, 4, 0, 0, ""));
  EXPECT_EQ(r.ok, 0);
  // The disc has 3 tracks, so asking for 4 failed just before. This call must set ok again and
  // also clear the message left by that failure.
  disc_check_toc_requirement(&r, req(0, 3, 0, 0, ""));
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.requirement_message, "");
}
