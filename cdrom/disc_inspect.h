// Disc inspection before the console starts: the image mounted the way the
// drive will mount it, its table of contents and TOC fingerprint, the game
// serial from SYSTEM.CNF, the region, an optional checksum and the netplay
// table-of-contents requirement.
#pragma once

#include <string>

#include "cdrom/cue_sheet.h"
#include "core/types.h"

// What netplay requires of a disc; the values come from the game
// configuration.
struct disc_toc_requirement {
  u8 full_cue_required = 0;      // 1 = complete cue-sheet dump with all track files
  i32 required_tracks = 0;       // required track count; <= 0 = not checked
  u8 leadout_required = 0;       // 1 = the lead-out is checked
  u32 required_leadout_lba = 0;  // required lead-out LBA
  std::string required_fp;       // required TOC fingerprint (64 hex digits); empty = not checked
};

struct disc_inspection {
  u8 opened = 0;             // the data file (or CHD) could be opened for identification
  u8 iso_found = 0;          // a primary volume descriptor was found at sector 16
  std::string volume_id;     // its identifier, trailing spaces and tabs removed
  std::string serial;        // "ABCD-12345" or empty
  std::string region;        // "NTSC-U", "PAL", "NTSC-J" or empty
  u8 expect_serial = 0;      // an expected serial was given
  u8 serial_found = 0;       // and it was found on the disc
  u8 crc_computed = 0;       // crc below is valid
  u32 crc = 0;               // CRC-32 of all raw sectors (CHD) or of the whole data file
  u8 crc_compare = 0;        // the caller asked to compare the checksum
  u8 crc_match = 0;
  u8 mount_is_cue = 0;       // from the path resolution
  u8 fell_back_to_image = 0;
  u8 cue_substituted = 0;
  u8 toc_mounted = 0;        // the image mounted for the table of contents
  i32 tracks = 0;            // at least 1 when mounted
  u32 leadout = 0;           // lead-out LBA
  std::string fingerprint;   // 64 lower-case hex digits; empty when not mounted
  u8 ok = 0;                 // 0 when the requirement failed, or nothing could be opened
  std::string requirement_message;
  std::string error;         // the last identification problem
};

// Inspects `path`. An empty expected serial skips the serial test; the
// requirement, when given, is checked at the end. Never throws: every
// problem is in the record.
disc_inspection disc_inspect(const std::string& path, const std::string& expected_serial, u32 expected_crc = 0,
                             bool crc_compare = false, bool crc_compute = false,
                             const disc_toc_requirement* requirement = nullptr);
// Applies the requirement to a filled record: ok and the message.
void disc_check_toc_requirement(disc_inspection* inspection, const disc_toc_requirement& requirement);
// "NTSC-U", "PAL", "NTSC-J" by the serial's first four letters, else empty.
std::string disc_serial_region(const std::string& serial);
// The serial of the boot file named after "cdrom:" in a SYSTEM.CNF text (or
// any buffer holding one); empty when none.
std::string disc_serial_from_text(const u8* bytes, std::size_t length);
// Plain byte search; an empty text is never found.
bool disc_bytes_contain(const u8* bytes, std::size_t length, const std::string& text);
// The fingerprint text of an open image (its SHA-256 is the fingerprint).
std::string disc_toc_fingerprint_text(struct disc_image* image);
