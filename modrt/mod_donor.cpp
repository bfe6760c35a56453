// Donor media verification.
#include "modrt/mod_donor.h"

#include <cstring>
#include <filesystem>
#include <vector>
#include <stdexcept>

#include "cdrom/disc_image.h"
#include "platform/file_read.h"
#include "platform/hash.h"

namespace fs = std::filesystem;

// Both limits are inclusive: 0x20000000 is 512 MiB for any donor, 0x4000000 is 64 MiB for a ROM.
// They apply to the declared size and are tested before the buffer for the bytes is allocated.
static constexpr u64 k_donor_size_max = 0x20000000;
static constexpr u64 k_rom_size_max = 0x4000000;

// Uppercase digits are refused too, because the digest is later compared as plain text and not as
// a number.
static bool lower_hex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The thrown text travels up to mod_verify_donor_media, which catches it and hands it to the
// caller as the error.
[[noreturn]] static void refuse(const char* text) { throw std::runtime_error(text); }

// Prefers the raw sector, whose byte 15 is the mode. Mode 1 data follows 12 sync and 4 header
// bytes, so it starts at 16; Mode 2 has 8 subheader bytes more, so it starts at 24. The user-data
// read is used only when no raw sector can be had.
void mod_donor_read_sector(disc_image* image, u32 lba, u8* out) {
  u8 raw[2352];
  std::memset(raw, 0, sizeof raw);
  if (disc_image_read_raw(image, lba, raw)) {
    if (raw[15] == 1) std::memcpy(out, raw + 16, 2048);
    else if (raw[15] == 2) std::memcpy(out, raw + 24, 2048);
    else refuse("donor volume contains a non-data sector");
    return;
  }
  if (!disc_image_read_user_data(image, lba, out)) refuse("cannot read donor volume sector");
}

static void read_file(const std::string& path, const std::string& format, u64 size, std::vector<u8>* bytes) {
  const std::uintmax_t have = fs::file_size(fs::path(path));  // throws with the file system's text
  if (u64(have) != size) refuse("donor file size does not match");
  const bool rom = format == "n64-rom";
  // The multiple of 4 lets the swap loops below reach every byte, with no odd tail left in the old
  // order.
  if (rom && (size < 64 || size > k_rom_size_max || size % 4 != 0)) refuse("invalid N64 ROM size");
  // Exactly the size checked above, through a checked descriptor: a file
  // that grew or shrank since is refused.
  if (file_read_capped(path, file_links::follow, size, bytes) != file_read_status::ok || bytes->size() != size)
    refuse("cannot read complete donor file");
  if (!rom) return;
  // The first four bytes tell the order. 37 80 40 12 becomes 80 37 12 40 by swapping each pair,
  // and 40 12 37 80 becomes the same by reversing each group of four.
  u8* b = bytes->data();
  if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) return;
  if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) {
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) std::swap(b[i], b[i + 1]);
    return;
  }
  if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) {
    for (std::size_t i = 0; i + 3 < bytes->size(); i += 4) {
      std::swap(b[i], b[i + 3]);
      std::swap(b[i + 1], b[i + 2]);
    }
    return;
  }
  refuse("unrecognized N64 ROM byte order");
}

namespace {
// Closes the image on every way out of read_disc, including the exceptions thrown by refuse.
struct image_holder {
  disc_image image;
  image_holder() { disc_image_init(&image); }
  ~image_holder() { disc_image_close(&image); }
};
}  // namespace

static u32 le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
static u32 be32(const u8* p) { return u32(p[3]) | u32(p[2]) << 8 | u32(p[1]) << 16 | u32(p[0]) << 24; }

static void read_disc(const std::string& path, u64 size, std::vector<u8>* bytes) {
  image_holder h;
  if (!disc_image_open(&h.image, path)) refuse("cannot open donor disc");
  u8 pvd[2048];
  mod_donor_read_sector(&h.image, 16, pvd);
  static const u8 k_block[4] = {0x00, 0x08, 0x08, 0x00};
  if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1 || std::memcmp(pvd + 128, k_block, 4) != 0)
    refuse("donor disc is not a 2048-byte ISO9660 volume");
  const std::size_t tracks = disc_image_track_count(&h.image);
  // The first track ends where the second one's pregap starts, or at the lead-out on a
  // single-track disc. With n = 1000 the declared size has to be exactly 2048000.
  const u32 n = tracks < 2 ? disc_image_leadout(&h.image) : h.image.tracks[1].pregap_start;
  const disc_track* first = h.image.tracks.empty() ? nullptr : &h.image.tracks[0];
  const u32 volume = le32(pvd + 80);
  if ((first != nullptr && first->audio) || (first != nullptr && first->start != 0) || volume != be32(pvd + 84) ||
      volume < n || n < 17 || u64(n) * 2048 != size)
    refuse("donor data-track size does not match");
  bytes->resize(std::size_t(size));
  for (u32 k = 0; k < n; ++k) mod_donor_read_sector(&h.image, k, bytes->data() + std::size_t(k) * 2048);
}

bool mod_verify_donor_media(const std::string& path, const std::string& format, u64 size, const std::string& sha256,
                            mod_donor_bytes* out, std::string* error) {
  if (out != nullptr) out->reset();
  if (error != nullptr) error->clear();
  try {
    if (size < 1 || size > k_donor_size_max || !lower_hex64(sha256)) refuse("invalid donor size or SHA-256");
    auto bytes = std::make_shared<std::vector<u8>>();
    if (format == "file" || format == "n64-rom") read_file(path, format, size, bytes.get());
    else if (format == "psx-disc") read_disc(path, size, bytes.get());
    else refuse("unsupported donor media format");
    u8 digest[32];
    // The hash covers the normalised bytes, so a byte-swapped ROM matches the same digest as a
    // big-endian one. The caller's pointer is filled only after the match.
    util_sha256(bytes->data(), bytes->size(), digest);
    char hex[65];
    util_sha256_hex(digest, hex);
    if (sha256 != hex) refuse("donor SHA-256 does not match");
    if (out != nullptr) *out = std::move(bytes);
    return true;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
}
