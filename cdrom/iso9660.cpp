// ISO9660 directory listings and file reads over a disc image.
#include "cdrom/iso9660.h"

#include <cstring>

#include "cdrom/disc_bytes.h"

// Reads directories and files of an ISO9660 disc in 2048-byte sectors. iso_list_directory loads an
// extent and walks its records through iso_parse_dir_record; iso_list_named_directory starts from
// the root held in the image and goes down one level. disc_image_find_file searches those
// listings, and the read and size functions build on it. Nothing is cached, so each lookup reads
// the directories again.
bool iso_parse_dir_record(const u8* record, std::size_t available, iso_dir_entry* entry) {
  if (available < 33) return false;
  std::size_t length = record[0];
  std::size_t name_length = record[32];
  if (length < 33 || length > available || name_length == 0) return false;
  // Cannot wrap, since length is at least 33 by now. A record of 40 bytes has room for a name of
  // at most 7.
  if (name_length > length - 33) return false;
  entry->lba = disc_le32(record + 2);
  entry->size = disc_le32(record + 10);
  entry->directory = (record[25] & 2) ? 1 : 0;
  const char* name = reinterpret_cast<const char*>(record + 33);
  if (name_length == 1 && (name[0] == 0 || name[0] == 1)) {
    entry->name = name[0] == 0 ? "." : "..";
    return true;
  }
  std::string n(name, name_length);
  // Drops the version suffix: "GAME.BIN;1" becomes "GAME.BIN", so callers look files up without
  // it.
  std::size_t semi = n.find(';');
  if (semi != std::string::npos) n.resize(semi);
  entry->name = n;
  return true;
}

std::vector<iso_dir_entry> iso_list_directory(disc_image* image, u32 lba, u32 size) {
  std::vector<iso_dir_entry> out;
  if (size == 0 || lba == 0 || !disc_image_is_open(image)) return out;
  if (size > k_iso_max_directory_bytes) size = k_iso_max_directory_bytes;
  // Rounds up to whole sectors: 2048 bytes take one, 2049 take two.
  std::size_t sectors = (static_cast<std::size_t>(size) + 2047) / 2048;
  std::vector<u8> buf(sectors * 2048, 0);
  for (std::size_t i = 0; i < sectors; ++i)
    if (!disc_image_read_user_data(image, lba + static_cast<u32>(i), buf.data() + i * 2048)) return out;
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t len = buf[pos];
    // Records do not cross sectors, so a zero length means the rest of this sector is padding:
    // from position 2100 the walk jumps to 4096. A zero at the very start of a sector ends the
    // directory.
    if (len == 0) {
      if (pos % 2048 == 0) break;
      pos = (pos / 2048 + 1) * 2048;
      continue;
    }
    std::size_t at = pos;
    // Advanced before the record is judged, so the skips below cannot loop on the same record.
    pos += len;
    if (pos > buf.size()) break;
    if (len <= 32) continue;
    iso_dir_entry e;
    if (!iso_parse_dir_record(buf.data() + at, len, &e)) continue;
    if (e.name == "." || e.name == "..") continue;
    out.push_back(e);
  }
  return out;
}

std::vector<iso_dir_entry> iso_list_named_directory(disc_image* image, const std::string& name) {
  if (!disc_image_is_open(image)) return {};
  std::vector<iso_dir_entry> root = iso_list_directory(image, image->root_lba, image->root_size);
  if (name.empty()) return root;
  std::string want = disc_upper(name);
  // A stored size of 0 would list nothing, so one sector is read instead.
  for (const iso_dir_entry& e : root)
    if (e.directory && disc_upper(e.name) == want) return iso_list_directory(image, e.lba, e.size ? e.size : 2048);
  return {};
}

static bool find_in(const std::vector<iso_dir_entry>& list, const std::string& name, iso_dir_entry* entry) {
  std::string want = disc_upper(name);
  for (const iso_dir_entry& e : list) {
    if (disc_upper(e.name) == want) {
      *entry = e;
      return true;
    }
  }
  return false;
}

bool disc_image_find_file(disc_image* image, const std::string& path, iso_dir_entry* entry) {
  if (!disc_image_is_open(image)) return false;
  std::size_t d = path.find('/');
  if (d == std::string::npos) d = path.find('\\');
  if (d == std::string::npos) return find_in(iso_list_named_directory(image, ""), path, entry);
  std::string name = path.substr(d + 1);
  // A second separator would mean a deeper folder, which is not supported.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  return find_in(iso_list_named_directory(image, path.substr(0, d)), name, entry);
}

std::size_t disc_image_read_file(disc_image* image, const std::string& path, u8* buffer, std::size_t max) {
  iso_dir_entry e;
  if (buffer == nullptr || !disc_image_find_file(image, path, &e)) return 0;
  std::size_t want = max < e.size ? max : e.size;
  std::size_t done = 0;
  u8 sector[2048];
  // The file is read as consecutive sectors. For 3000 bytes the copies are 2048 and 952; a failed
  // read stops early and returns the bytes copied so far.
  for (u32 i = 0; done < want; ++i) {
    if (!disc_image_read_user_data(image, e.lba + i, sector)) break;
    std::size_t n = want - done < 2048 ? want - done : 2048;
    std::memcpy(buffer + done, sector, n);
    done += n;
  }
  return done;
}

u32 disc_image_file_size(disc_image* image, const std::string& path) {
  iso_dir_entry e;
  // 0 stands for a missing file as well as an empty one.
  return disc_image_find_file(image, path, &e) ? e.size : 0;
}
