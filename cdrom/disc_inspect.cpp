// Disc inspection: identification from SYSTEM.CNF, region, TOC fingerprint,
// checksum and the netplay requirement.
#include "cdrom/disc_inspect.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cdrom/disc_bytes.h"
#include "cdrom/disc_image.h"
#include "cdrom/iso9660.h"
#include "platform/file_read.h"
#include "platform/hash.h"

namespace fs = std::filesystem;

// Identifies a disc and fills one disc_inspection record that the helpers share. disc_inspect
// resolves the path, then inspect_toc mounts the image for the track table, fingerprint and
// SYSTEM.CNF serial. After that inspect_chd or inspect_file opens the data again to look for the
// volume descriptor, scan its start for the serial and, on request, checksum it. The order
// matters: the scans fill in a serial only if the mount left it empty, and a later error replaces
// an earlier one. The netplay requirement is judged last, from the finished record.
static bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks descriptor type 1, the ISO9660 signature and version 1; the type byte tells the primary
// descriptor from the others in the set. The caller must supply at least 7 bytes.
static bool is_pvd(const u8* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

// The identifier is a fixed 32-byte field at offset 40, padded on the right, so only trailing
// blanks go and inner ones stay.
static std::string pvd_volume_id(const u8* s) {
  std::string v(reinterpret_cast<const char*>(s + 40), 32);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  return v;
}

// Only the first four characters count, in either case: "sles-12345" gives "PAL". A shorter serial
// or an unlisted prefix gives an empty region.
std::string disc_serial_region(const std::string& serial) {
  if (serial.size() < 4) return {};
  std::string p = disc_upper(serial.substr(0, 4));
  if (p == "SCUS" || p == "SLUS" || p == "LSP9") return "NTSC-U";
  if (p == "SCES" || p == "SLES" || p == "SCED" || p == "SLED") return "PAL";
  if (p == "SCPS" || p == "SLPS" || p == "SLPM" || p == "SCPM" || p == "ESPM") return "NTSC-J";
  return {};
}

// Finds the key in any letter case, takes the file name after it and reduces that to letters and
// digits. For "cdrom:\ABCD_123.45;1" the name is "ABCD_123.45", the reduced form "ABCD12345" and
// the result "ABCD-12345". A name that does not fit does not end the search, which goes on from
// the next byte.
std::string disc_serial_from_text(const u8* bytes, std::size_t length) {
  static const char key[] = "CDROM:";
  // Written as i + 6 < length so that a buffer shorter than the key cannot wrap the unsigned
  // arithmetic; it also leaves at least one byte after the key.
  for (std::size_t i = 0; i + 6 < length; ++i) {
    bool hit = true;
    for (std::size_t k = 0; k < 6 && hit; ++k) hit = disc_upper_char(static_cast<char>(bytes[i + k])) == key[k];
    if (!hit) continue;
    std::size_t j = i + 6;
    while (j < length && (bytes[j] == '\\' || bytes[j] == '/')) ++j;
    std::string got;
    while (got.size() < 33 && j < length) {
      char c = static_cast<char>(bytes[j]);
      if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
      got += c;
      ++j;
    }
    // The boot file may sit in a directory, so only the part after the last separator is kept.
    std::size_t sep = got.find_last_of("\\/");
    if (sep != std::string::npos) got = got.substr(sep + 1);
    std::string alnum;
    for (char c : got)
      if (is_letter(c) || is_digit(c)) alnum += disc_upper_char(c);
    // Four letters and five digits are required; characters beyond the ninth are ignored.
    if (alnum.size() > 8 && is_letter(alnum[0]) && is_letter(alnum[1]) && is_letter(alnum[2]) &&
        is_letter(alnum[3]) && is_digit(alnum[4]) && is_digit(alnum[5]) && is_digit(alnum[6]) &&
        is_digit(alnum[7]) && is_digit(alnum[8]))
      return alnum.substr(0, 4) + "-" + alnum.substr(4, 5);
  }
  return {};
}

bool disc_bytes_contain(const u8* bytes, std::size_t length, const std::string& text) {
  if (text.empty() || text.size() > length) return false;
  // Candidates are the places of the first character; only those are compared.
  const u8 first = static_cast<u8>(text[0]);
  const std::size_t rest = text.size() - 1;
  const u8* p = bytes;
  // Last position where the whole text still fits. The size test above keeps this subtraction from
  // wrapping, and bounding memchr by it keeps the memcmp inside the buffer.
  const u8* const last = bytes + (length - text.size());
  while (p <= last) {
    p = static_cast<const u8*>(std::memchr(p, first, static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return false;
    if (std::memcmp(p + 1, text.data() + 1, rest) == 0) return true;
    ++p;
  }
  return false;
}

// This text is hashed, so changing any byte of its layout changes every fingerprint and breaks
// comparison with stored ones. Tracks are looked up by number from 1 to n, and a number the image
// lacks contributes zeros. An image without tracks is written as having one.
std::string disc_toc_fingerprint_text(disc_image* image) {
  std::size_t n = disc_image_track_count(image);
  if (n < 1) n = 1;
  std::string t = "tarnwick-toc-v1\ntracks=" + std::to_string(n) +
                  "\nleadout=" + std::to_string(disc_image_leadout(image)) + "\n";
  for (u32 k = 1; k <= n; ++k)
    t += "t=" + std::to_string(k) + ",a=" + std::to_string(disc_image_track_is_audio(image, k)) +
         ",start=" + std::to_string(disc_image_track_start(image, k)) +
         ",pregap=" + std::to_string(disc_image_track_pregap_start(image, k)) + "\n";
  return t;
}

// Looks for the expected serial as given and in its boot-file spelling: "ABCD-12345" is also tried
// as "ABCD_123.45". The serial already in the record counts too, so it must be filled in before
// this call.
static void serial_found_test(disc_inspection* r, const std::string& expected, const std::vector<u8>& scan) {
  std::string first = disc_upper(expected);
  std::string second = first;
  if (first.size() == 10 && first[4] == '-')
    second = first.substr(0, 4) + "_" + first.substr(5, 3) + "." + first.substr(8, 2);
  r->serial_found = disc_bytes_contain(scan.data(), scan.size(), first) ||
                    disc_bytes_contain(scan.data(), scan.size(), second) || r->serial == first;
}

// The first failed test supplies the message. The mount test comes first because the track count,
// lead-out and fingerprint are not filled in without a mount. The fingerprint comparison is
// case-sensitive, and the record holds lower-case digits.
void disc_check_toc_requirement(disc_inspection* r, const disc_toc_requirement& q) {
  r->ok = 1;
  r->requirement_message.clear();
  char msg[160];
  if (!r->toc_mounted) {
    r->requirement_message = "Disc TOC could not be opened for netplay.";
  } else if (q.full_cue_required && (r->fell_back_to_image || !r->mount_is_cue)) {
    r->requirement_message =
        "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
  } else if (q.required_tracks > 0 && q.required_tracks != r->tracks) {
    std::snprintf(msg, sizeof msg,
                  "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).", r->tracks,
                  q.required_tracks);
    r->requirement_message = msg;
  } else if (q.leadout_required && q.required_leadout_lba != r->leadout) {
    std::snprintf(msg, sizeof msg, "Disc lead-out LBA %u != required %u.", r->leadout, q.required_leadout_lba);
    r->requirement_message = msg;
  } else if (!q.required_fp.empty() && q.required_fp != r->fingerprint) {
    r->requirement_message = "Disc TOC fingerprint does not match this build's required dump.";
  } else {
    return;
  }
  // Reached only from a branch that set a message; a disc that passes has returned with ok still
  // 1.
  r->ok = 0;
}

// The table of contents of the mount path: tracks, lead-out, fingerprint
// and the serial from SYSTEM.CNF.
static void inspect_toc(disc_inspection* r, const std::string& mount_path) {
  disc_image image;
  disc_image_init(&image);
  if (!disc_image_open(&image, mount_path)) {
    r->toc_mounted = 0;
    r->error = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
    return;
  }
  r->toc_mounted = 1;
  u8 s[2048];
  if (disc_image_read_user_data(&image, 16, s) && is_pvd(s)) {
    std::vector<u8> cnf(4096);
    std::size_t n = disc_image_read_file(&image, "SYSTEM.CNF", cnf.data(), cnf.size());
    r->serial = disc_serial_from_text(cnf.data(), n);
  }
  std::size_t count = disc_image_track_count(&image);
  // Uses the same minimum of one track as the fingerprint text, so the two agree.
  r->tracks = count < 1 ? 1 : static_cast<i32>(count);
  r->leadout = disc_image_leadout(&image);
  std::string text = disc_toc_fingerprint_text(&image);
  u8 digest[32];
  char hex[65];
  util_sha256(text.data(), text.size(), digest);
  util_sha256_hex(digest, hex);
  r->fingerprint = hex;
  disc_image_close(&image);
}

static void inspect_chd(disc_inspection* r, const std::string& path, const std::string& expected,
                        u32 expected_crc, bool crc_compute) {
  disc_image image;
  disc_image_init(&image);
  if (!disc_image_open(&image, path)) {
    r->error = "Could not open or decode the CHD disc image.";
    return;
  }
  r->opened = 1;
  u8 s[2048];
  if (disc_image_read_user_data(&image, 16, s) && is_pvd(s)) r->iso_found = 1;
  if (!r->iso_found) {
    r->error = "No ISO9660 CD001 header was found in the CHD data track.";
    r->region = disc_serial_region(expected);
    disc_image_close(&image);
    return;
  }
  r->volume_id = pvd_volume_id(s);
  u32 leadout = disc_image_leadout(&image);
  // At most 8192 sectors of 2048 bytes, 16 MiB, are scanned; a shorter disc is scanned up to its
  // lead-out.
  u32 n = leadout < 8192 ? leadout : 8192;
  std::vector<u8> scan;
  scan.reserve(static_cast<std::size_t>(n) * 2048);
  bool scanned = true;
  for (u32 lba = 0; lba < n; ++lba) {
    std::size_t at = scan.size();
    scan.resize(at + 2048);
    if (!disc_image_read_user_data(&image, lba, scan.data() + at)) {
      r->error = "The CHD header is present, but its data track could not be scanned.";
      scanned = false;
      break;
    }
  }
  // A failed scan skips only the serial tests, as a partly read buffer proves nothing; region and
  // checksum still follow.
  if (scanned) {
    if (r->serial.empty()) r->serial = disc_serial_from_text(scan.data(), scan.size());
    if (!expected.empty()) serial_found_test(r, expected, scan);
  }
  r->region = disc_serial_region(!r->serial.empty() ? r->serial : expected);
  if (crc_compute) {
    // The running CRC-32 starts with all bits set and is inverted once at the end, so sectors can
    // be fed in one by one. The result is stored only if every sector up to the lead-out was read.
    u32 crc = 0xFFFFFFFFu;
    u8 raw[2352];
    bool all = true;
    for (u32 lba = 0; lba < leadout; ++lba) {
      if (!disc_image_read_raw(&image, lba, raw)) {
        all = false;
        r->error = "The CHD opened, but a raw sector could not be decoded.";
        break;
      }
      crc = util_crc32_update(crc, raw, sizeof raw);
    }
    if (all) {
      r->crc = ~crc;
      r->crc_computed = 1;
      if (r->crc_compare) r->crc_match = expected_crc == r->crc;
    }
  }
  disc_image_close(&image);
}

// Reads `length` bytes at `offset`; false on a short read.
static bool read_at(std::FILE* f, u64 offset, u8* buffer, std::size_t length) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, length, f) == length;
}

static void inspect_file(disc_inspection* r, const disc_resolution& res, const std::string& expected,
                         u32 expected_crc, bool crc_compute) {
  std::FILE* f = file_open_stream(res.data_file_path, file_links::follow, k_file_any_size);
  u64 size = 0;
  if (f != nullptr && fseeko(f, 0, SEEK_END) == 0) {
    off_t end = ftello(f);
    // A failed seek or position query leaves the size 0, which skips both probes below and ends in
    // the missing-header error.
    size = end > 0 ? static_cast<u64>(end) : 0;
  }
  if (f == nullptr || std::ferror(f)) {
    if (f) std::fclose(f);
    r->error = !res.notice.empty() ? res.notice : "Could not open the disc image or its CUE-referenced BIN file.";
    return;
  }
  r->opened = 1;
  u8 s[2048];
  bool found = false;
  // Sector 16 in a 2352-byte image: 16 * 2352 + 24 bytes of sync, header and subheader = 37656,
  // and 2048 more give the minimum size 39704. The next probe tries 2048-byte sectors, at 16 *
  // 2048 = 32768.
  if (size >= 39704) found = read_at(f, 37656, s, sizeof s) && is_pvd(s);
  if (!found && size >= 34816) found = read_at(f, 32768, s, sizeof s) && is_pvd(s);
  if (!found) {
    r->error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
    r->region = disc_serial_region(expected);
    std::fclose(f);
    return;
  }
  r->iso_found = 1;
  r->volume_id = pvd_volume_id(s);
  // The scan takes file bytes as they lie, so with 2352-byte sectors its 16 MiB hold 7133 whole
  // sectors, headers included.
  std::vector<u8> scan(size < 16777216u ? static_cast<std::size_t>(size) : 16777216u);
  if (!read_at(f, 0, scan.data(), scan.size())) {
    r->error = "The ISO header is present, but the image could not be scanned.";
  } else {
    if (r->serial.empty()) r->serial = disc_serial_from_text(scan.data(), scan.size());
    if (!expected.empty()) serial_found_test(r, expected, scan);
  }
  r->region = disc_serial_region(!r->serial.empty() ? r->serial : expected);
  if (crc_compute) {
    std::vector<u8> piece(1u << 20);
    u32 crc = 0xFFFFFFFFu;
    // The scan moved the file position, so the checksum must return to the start.
    bool all = fseeko(f, 0, SEEK_SET) == 0;
    u64 done = 0;
    while (all && done < size) {
      std::size_t got = std::fread(piece.data(), 1, piece.size(), f);
      if (got == 0) break;
      crc = util_crc32_update(crc, piece.data(), got);
      done += got;
    }
    // The byte count must equal the size measured at opening; a read that stops early leaves
    // crc_computed at 0.
    if (all && done == size && !std::ferror(f)) {
      r->crc = ~crc;
      r->crc_computed = 1;
      if (r->crc_compare) r->crc_match = expected_crc == r->crc;
    }
  }
  std::fclose(f);
}

// The table of contents comes from the mount path and identification from the data file, which can
// differ for a cue sheet. Without a requirement, ok becomes 0 only when neither could be opened;
// with one, the requirement alone decides.
disc_inspection disc_inspect(const std::string& path, const std::string& expected_serial, u32 expected_crc,
                             bool crc_compare, bool crc_compute, const disc_toc_requirement* requirement) {
  disc_inspection r;
  r.ok = 1;
  r.expect_serial = !expected_serial.empty();
  r.crc_compare = crc_compare;
  disc_resolution res = disc_resolve_image_path(path);
  r.mount_is_cue = res.mount_is_cue;
  r.fell_back_to_image = res.fell_back;
  r.cue_substituted = res.cue_substituted;
  inspect_toc(&r, res.mount_path);
  if (disc_path_has_extension(res.data_file_path, ".chd"))
    inspect_chd(&r, res.data_file_path, expected_serial, expected_crc, crc_compute);
  else
    inspect_file(&r, res, expected_serial, expected_crc, crc_compute);
  // Every container answers to the requirement, a CHD included.
  if (requirement)
    disc_check_toc_requirement(&r, *requirement);
  else if (!r.toc_mounted && !r.opened)
    r.ok = 0;
  return r;
}
