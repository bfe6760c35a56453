// Disc files for mods: an any-depth ISO9660 walker over patched sectors.
#include "cdrom/disc_file.h"

#include <cstring>
#include <exception>

#include "cdrom/disc_bytes.h"
#include "cdrom/cdrom_mod_port.h"
#include "cdrom/iso9660.h"

// Finds and reads single files on the mounted disc, passing the sectors it reads through the mod
// patches. The path walk starts at the volume descriptor in sector 16 and follows one directory
// record per path component to an LBA and size, which the locate and read calls build on. Folders
// and files go through the same sector reader, so a patch to a directory sector also changes which
// files are found. The locate and read calls open their own image in a guard that closes it on
// return, and turn standard exceptions into a false result.
bool disc_file_read_sector(disc_image* image, u32 lba, u8* buffer) {
  u8 raw[2352];
  if (disc_image_read_raw(image, lba, raw)) {
    // Byte 15 is the sector's mode, and bit 0x20 of byte 18 marks Form 2 in a Mode 2 sector. Form
    // 2 has a different payload size, so it is refused.
    bool form1 = raw[15] == 1 || (raw[15] == 2 && (raw[18] & 0x20) == 0);
    if (!form1) return false;
    cdrom_mods().patch_sectors(lba, 1, raw, sizeof raw);
    // The mode is read again because a patch may have changed the header. Mode 1 then gets a
    // second pass over the 2048 user bytes.
    bool mode1 = raw[15] == 1;
    std::memcpy(buffer, raw + (mode1 ? 16 : 24), 2048);
    if (mode1) cdrom_mods().patch_sectors(lba, 0, buffer, 2048);
  } else {
    // Images that store only 2048 bytes per sector have no raw form and come this way, so patches
    // see the user data alone.
    if (!disc_image_read_user_data(image, lba, buffer)) return false;
    cdrom_mods().patch_sectors(lba, 0, buffer, 2048);
  }
  return cdrom_mods().overlay_disabled() == 0;
}

bool disc_file_walk(disc_image* image, const std::string& path, u32* lba, u32* size, u8* directory) {
  u8 s[2048];
  if (!disc_file_read_sector(image, 16, s)) return false;
  if (s[0] != 1 || std::memcmp(s + 1, "CD001", 5) != 0) return false;
  // The root directory record sits at byte 156 of the descriptor; its extent is at +2 and its size
  // at +10, the same offsets used for the records below.
  u32 cur_lba = disc_le32(s + 158), cur_size = disc_le32(s + 166);
  u8 cur_dir = 1;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find_first_of("/\\", i);
    if (j == std::string::npos) j = path.size();
    std::string want = disc_upper(path.substr(i, j - i));
    i = j + 1;
    // Leading, doubled and trailing separators give empty components and are skipped, so "/A//B"
    // walks like "A/B".
    if (want.empty()) continue;
    if (!cur_dir) return false;
    // A directory is never read past 1 MiB, whatever size its record claims.
    u32 bytes = cur_size < k_iso_max_directory_bytes ? cur_size : k_iso_max_directory_bytes;
    u32 sectors = (bytes + 2047) / 2048;
    bool found = false;
    for (u32 k = 0; k < sectors && !found; ++k) {
      if (!disc_file_read_sector(image, cur_lba + k, s)) return false;
      for (std::size_t pos = 0; pos < 2048;) {
        std::size_t len = s[pos];
        // A record does not cross a sector boundary; a zero length means the rest of this sector
        // is padding, and the search goes on in the next one.
        if (len == 0) break;
        if (len < 34 || pos + len > 2048) return false;
        std::size_t name_length = s[pos + 32];
        if (name_length > len - 33) return false;
        std::string name(reinterpret_cast<const char*>(s + pos + 33), name_length);
        std::size_t semi = name.find(';');
        // "SYSTEM.CNF;1" is compared as "SYSTEM.CNF". The version is not removed from the wanted
        // name, so a path that includes it finds nothing.
        if (semi != std::string::npos) name.resize(semi);
        // One-byte names 0 and 1 are the folder itself and its parent; cleared, they match no
        // component.
        if (name_length == 1 && (name[0] == 0 || name[0] == 1)) name.clear();
        if (!name.empty() && disc_upper(name) == want) {
          cur_lba = disc_le32(s + pos + 2);
          cur_size = disc_le32(s + pos + 10);
          cur_dir = (s[pos + 25] & 2) ? 1 : 0;
          found = true;
          break;
        }
        pos += len;
      }
    }
    if (!found) return false;
  }
  *lba = cur_lba;
  *size = cur_size;
  *directory = cur_dir;
  return true;
}

void disc_file_report_error(std::string* error, const std::string& name, const std::string& message) {
  if (error) *error = name + ": " + message;
}

// The mod runtime's disc, opened; false when none is mounted or it fails.
enum class disc_open_result { ok, no_disc, cannot_open };

static disc_open_result open_mod_disc(disc_image* image) {
  const std::string path = cdrom_mods().disc_path();
  if (path.empty()) return disc_open_result::no_disc;
  if (!disc_image_open(image, path)) return disc_open_result::cannot_open;
  return disc_open_result::ok;
}

// Closes the image on every way out.
struct image_guard {
  disc_image image;
  image_guard() { disc_image_init(&image); }
  ~image_guard() { disc_image_close(&image); }
};

static bool size_ok(u32 size) { return size >= 1 && size <= k_disc_file_max_bytes; }

// The mod runtime's disc opened into `g` and the file `name` found on it: a
// file, not a folder, of a size within the limit.
static bool find_mod_file(image_guard* g, const std::string& name, u32* lba, u32* size) {
  if (open_mod_disc(&g->image) != disc_open_result::ok) return false;
  u8 dir = 0;
  return disc_file_walk(&g->image, name, lba, size, &dir) && !dir && size_ok(*size);
}

bool disc_file_locate(const std::string& name, u32* lba, u32* size) {
  if (lba) *lba = 0;
  if (size) *size = 0;
  if (name.empty() || lba == nullptr || size == nullptr) return false;
  try {
    image_guard g;
    // Locals take the result because a search can fill them and still fail on the folder or size
    // test.
    u32 l = 0, s = 0;
    if (!find_mod_file(&g, name, &l, &s)) return false;
    *lba = l;
    *size = s;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool disc_file_read(const std::string& name, u8* buffer, std::size_t buffer_length, std::size_t* length) {
  if (length) *length = 0;
  if (name.empty() || length == nullptr || (buffer_length != 0 && buffer == nullptr)) return false;
  try {
    image_guard g;
    u32 lba = 0, size = 0;
    if (!find_mod_file(&g, name, &lba, &size)) return false;
    if (buffer != nullptr) {
      if (buffer_length < size) return false;
      u8 s[2048];
      for (u32 done = 0, k = 0; done < size; ++k) {
        if (!disc_file_read_sector(&g.image, lba + k, s)) return false;
        // A file of 5000 bytes is copied as 2048, 2048 and 904; bytes past its end in the last
        // sector do not reach the caller.
        u32 n = size - done < 2048 ? size - done : 2048;
        std::memcpy(buffer + done, s, n);
        done += n;
      }
    }
    *length = size;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool disc_file_read_vector(const std::string& name, u32 max_size, std::vector<u8>* data, u32* lba, u32* size,
                           std::string* error) {
  if (data) data->clear();
  if (lba) *lba = 0;
  if (size) *size = 0;
  if (data == nullptr || lba == nullptr || size == nullptr) return false;
  try {
    image_guard g;
    disc_open_result r = open_mod_disc(&g.image);
    if (r == disc_open_result::no_disc) {
      disc_file_report_error(error, name, "no disc mounted");
      return false;
    }
    if (r == disc_open_result::cannot_open) {
      disc_file_report_error(error, name, "cannot open disc");
      return false;
    }
    u32 l = 0, s = 0;
    u8 dir = 0;
    if (name.empty() || !disc_file_walk(&g.image, name, &l, &s, &dir) || dir) {
      disc_file_report_error(error, name, "not found on the disc");
      return false;
    }
    if (!size_ok(s) || (max_size != 0 && max_size < s)) {
      disc_file_report_error(error, name, "unsupported size " + std::to_string(s));
      return false;
    }
    *lba = l;
    *size = s;
    u32 sectors = (s + 2047) / 2048;
    data->resize(static_cast<std::size_t>(sectors) * 2048);
    for (u32 k = 0; k < sectors; ++k) {
      // A failure here leaves *lba, *size and the resized data as they are, so the caller must go
      // by the return value.
      if (!disc_file_read_sector(&g.image, l + k, data->data() + static_cast<std::size_t>(k) * 2048)) {
        disc_file_report_error(error, name, "unreadable sector " + std::to_string(l + k));
        return false;
      }
    }
    return true;
  } catch (const std::exception& e) {
    disc_file_report_error(error, name, e.what());
    return false;
  }
}
