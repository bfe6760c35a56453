// The disc image object: member files laid out into one sector address
// space, the track table, the primary volume descriptor and sector reads.
#include "cdrom/disc_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cdrom/cue_sheet.h"
#include "cdrom/disc_bytes.h"
#include "cdrom/disc_chd.h"
#include "platform/file_read.h"

namespace fs = std::filesystem;

// Presents one or more image files, or a CHD, as a single run of sector addresses. Opening
// measures each member file, then lays the files end to end as extents, with tracks from the cue
// sheet and gaps as extents that have no file. A read finds the extent of its address and turns it
// into a byte offset in the member's stream; a CHD image leaves these extents empty and hands
// reads to its back end. The open flag is set before the volume descriptor is looked up, because
// that lookup is itself a sector read.
static const u8 k_sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// Addresses stay well inside 32 bits: no real disc comes near this.
static const u64 k_max_sectors = 0x7FFFFFFFu;

// Overwrites the fields without closing a stream or CHD first, so it is for an image that holds
// nothing yet.
void disc_image_init(disc_image* image) { *image = disc_image{}; }

void disc_image_release_backend(disc_image* image) {
  for (disc_file& f : image->files)
    if (f.stream) std::fclose(f.stream);
  if (image->chd) disc_chd_free(image->chd);
  image->chd = nullptr;
  image->files.clear();
  image->tracks.clear();
  image->extents.clear();
  image->sector_count = 0;
  image->path.clear();
  image->volume_id.clear();
  image->root_lba = 0;
  image->root_size = 0;
  image->short_file.clear();
  image->open = 0;
}

void disc_image_close(disc_image* image) {
  disc_image_release_backend(image);
  image->files.shrink_to_fit();
  image->tracks.shrink_to_fit();
  image->extents.shrink_to_fit();
}

// The hint comes from sector_size_hint: 2048 or 2352 settles the format, 0 means undeclared and
// the content decides, and 2336 or -1 (conflicting sizes) is refused. A refusal leaves *raw
// untouched.
bool disc_detect_raw_format(std::FILE* stream, u64 size, int hint, bool* raw) {
  if (hint == -1 || hint == 2336) return false;
  if (hint == 2048 || hint == 2352) {
    *raw = hint == 2352;
    return true;
  }
  std::clearerr(stream);
  u8 head[12];
  std::size_t got = 0;
  if (fseeko(stream, 0, SEEK_SET) == 0) got = std::fread(head, 1, sizeof head, stream);
  // The 12 sync bytes of sector 0 mark a raw file. When they cannot be read, a size that is a
  // whole number of 2352-byte sectors decides.
  if (got == sizeof head)
    *raw = std::memcmp(head, k_sync, sizeof head) == 0;
  else
    *raw = size % 2352 == 0;
  std::clearerr(stream);
  return true;
}

// Size of an open stream, 0 when it cannot be found.
static u64 stream_size(std::FILE* f) {
  if (fseeko(f, 0, SEEK_END) != 0) return 0;
  off_t end = ftello(f);
  std::clearerr(f);
  return end > 0 ? static_cast<u64>(end) : 0;
}

// A file to read sectors from: a regular file, checked on its descriptor (a
// FIFO or a folder of that name is refused at once, never waited on).
static std::FILE* open_member(const std::string& path) {
  return file_open_stream(path, file_links::follow, k_file_any_size);
}

// The common declared sector size of the sheet's tracks of file i.
static int sector_size_hint(const cue_sheet& s, std::size_t i) {
  // Tracks of unknown size are left out. Two tracks of 2352 give 2352, one of 2048 beside audio of
  // 2352 gives -1, and no declared size gives 0.
  int hint = 0;
  for (const cue_track& t : s.tracks) {
    if (t.file_index != i || t.sector_size == 0) continue;
    if (hint == 0)
      hint = static_cast<int>(t.sector_size);
    else if (hint != static_cast<int>(t.sector_size))
      return -1;
  }
  return hint;
}

bool disc_probe_sector_format(const std::string& path, bool* raw) {
  std::string file = path;
  int hint = 0;
  if (disc_path_has_extension(path, ".cue")) {
    cue_sheet s = cue_parse(path);
    if (!s.ok || s.files.empty()) return false;
    // The data track's file, the one the mod runtime reads at byte offsets.
    const std::size_t data = cue_sheet_first_data_file(s);
    file = s.files[data].resolved_path;
    hint = sector_size_hint(s, data);
  }
  std::FILE* f = open_member(file);
  if (f == nullptr) return false;
  u64 size = stream_size(f);
  bool ok = size >= 1 && disc_detect_raw_format(f, size, hint, raw);
  std::fclose(f);
  return ok;
}

// Running state of lay_out: the next free disc address, and a flag that add_extent raises and
// lay_out tests, so a run of calls needs one check.
struct layout {
  disc_image* image;
  u64 lba = 0;
  bool overflow = false;
};

static void add_extent(layout* l, u64 first, u64 count, i32 file, u64 first_sector) {
  if (count == 0) return;
  if (first + count > k_max_sectors) {
    l->overflow = true;
    return;
  }
  l->image->extents.push_back(
      {static_cast<u32>(first), static_cast<u32>(count), file, static_cast<u32>(first_sector)});
}

// Area start of a cue track: its index 00 when it has one, else index 01.
static u64 area_start(const cue_track& t) { return t.has_index00 ? t.index00 : t.index01; }

// Extents and tracks of the member files from the cue tracks.
static bool lay_out(disc_image* image, const cue_sheet* sheet) {
  layout l{image};
  for (std::size_t i = 0; i < image->files.size(); ++i) {
    disc_file& file = image->files[i];
    const u64 o = file.sector_count;
    if (l.lba > k_max_sectors) return false;
    file.first_lba = static_cast<u32>(l.lba);
    // First sector of this file with no address yet. It does not go backwards, so the extents
    // cover the file once and in order.
    u64 t = 0;
    std::vector<const cue_track*> own;
    if (sheet)
      for (const cue_track& ct : sheet->tracks)
        if (ct.file_index == i) own.push_back(&ct);
    // For a first file of 1000 sectors with track 1 at index 01 = 0 and track 2 at index 00 = 400
    // and index 01 = 550, the second pass places sectors 0 to 399, starts the pregap at 400 and
    // the track at 550; the rest, 400 to 999, is placed after the loop.
    for (std::size_t j = 0; j < own.size(); ++j) {
      const cue_track& ct = *own[j];
      // An index earlier than what is already placed is held at t, and one past the end of the
      // file at o, so the subtractions below cannot go negative.
      u64 p = std::max(area_start(ct), t);
      u64 m = std::min(o, p);
      u64 f = l.lba;
      if (m > t) {
        add_extent(&l, l.lba, m - t, static_cast<i32>(i), t);
        f = l.lba + (m - t);
      }
      u64 pregap_start = f;
      // PREGAP frames are not in the file: with a PREGAP of 150 and index 01 = 400 in the first
      // file, the gap takes addresses 400 to 549, the track starts at 550 and file sector 400 is
      // found there.
      if (ct.pregap) {
        add_extent(&l, f, ct.pregap, -1, 0);
        f += ct.pregap;
      }
      l.lba = f;
      u64 start = ct.index01 > m ? f + (ct.index01 - m) : f;
      if (start > k_max_sectors || pregap_start > k_max_sectors) return false;
      image->tracks.push_back({static_cast<u32>(ct.number), ct.audio, static_cast<u32>(start),
                               static_cast<u32>(pregap_start)});
      // The track's own sectors must be placed before its postgap, so this branch ends the track
      // here instead of leaving it to the next pass. In a lone track of 1000 sectors with a
      // POSTGAP of 150, the file takes 0 to 999 and the gap 1000 to 1149.
      if (ct.postgap) {
        u64 tn = o;
        if (j + 1 < own.size()) tn = std::clamp(area_start(*own[j + 1]), m, o);
        if (p < tn) {
          add_extent(&l, l.lba, tn - m, static_cast<i32>(i), m);
          l.lba += tn - m;
        }
        add_extent(&l, l.lba, ct.postgap, -1, 0);
        l.lba += ct.postgap;
        t = tn;
      } else {
        t = m;
      }
      if (l.overflow) return false;
    }
    if (o > t) {
      add_extent(&l, l.lba, o - t, static_cast<i32>(i), t);
      l.lba += o - t;
    }
    if (l.overflow || l.lba > k_max_sectors) return false;
  }
  image->sector_count = static_cast<u32>(l.lba);
  return true;
}

// The first way a member file falls short of its sheet, or empty.
static std::string short_of_sheet(const cue_sheet& sheet, std::size_t i, const disc_file& f, u64 size) {
  const u64 bytes = f.raw ? 2352 : 2048;
  // A shortfall is returned as text and does not stop the open: lay_out clamps tracks that start
  // beyond the file, and disc_image_open keeps the first message in short_file.
  for (const cue_track& t : sheet.tracks) {
    if (t.file_index != i) continue;
    const u64 start = area_start(t);
    if (start >= f.sector_count)
      return "\"" + f.path + "\" is shorter than the cue sheet says: track " + std::to_string(t.number) +
             " starts at sector " + std::to_string(start) + " of it, but it holds " +
             std::to_string(f.sector_count) + " whole sectors";
  }
  if (size % bytes != 0)
    return "\"" + f.path + "\" is shorter than the cue sheet says: its last sector holds " +
           std::to_string(size % bytes) + " of " + std::to_string(bytes) + " bytes";
  return {};
}

// Releases before copying the message, so `why` must not be a reference to a string the image
// holds.
static bool fail(disc_image* image, std::string* error, const std::string& why) {
  disc_image_release_backend(image);
  if (error) *error = why;
  return false;
}

static bool open_chd(disc_image* image, const std::string& path, std::string* error) {
  disc_chd_backend* b = nullptr;
  std::vector<disc_track> tracks;
  u32 total = 0;
  std::string why;
  if (!disc_chd_open(path, &b, &tracks, &total, &why)) return fail(image, error, why);
  if (tracks.empty()) {
    // The image does not own the back end yet, so fail would not free it.
    disc_chd_free(b);
    return fail(image, error, "the CHD holds no track");
  }
  image->chd = b;
  image->tracks = std::move(tracks);
  image->sector_count = total;
  image->path = path;
  image->open = 1;
  // A disc without a volume descriptor, such as an audio disc, still opens; its volume id is empty
  // and its root extent 0.
  if (!disc_image_find_pvd(image)) {
    image->volume_id.clear();
    image->root_lba = image->root_size = 0;
  }
  return true;
}

bool disc_image_open(disc_image* image, const std::string& path, std::string* error) {
  // The previous image goes first, so a failed open leaves nothing open instead of the old disc.
  disc_image_release_backend(image);
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec))
    return fail(image, error, "the disc image does not exist");
  if (disc_path_has_extension(path, ".chd")) return open_chd(image, path, error);

  cue_sheet sheet;
  const cue_sheet* cue = nullptr;
  std::vector<std::string> paths;
  if (disc_path_has_extension(path, ".cue")) {
    sheet = cue_parse(path);
    if (!sheet.ok) return fail(image, error, "the cue sheet cannot be read");
    if (sheet.files.empty()) return fail(image, error, "the cue sheet names no FILE");
    if (cue_sheet_has_non_binary(sheet)) return fail(image, error, "the cue sheet names a file that is not BINARY");
    for (const cue_file& f : sheet.files) paths.push_back(f.resolved_path);
    cue = &sheet;
  } else {
    paths.push_back(path);
  }

  for (std::size_t i = 0; i < paths.size(); ++i) {
    disc_file f;
    f.path = paths[i];
    f.stream = open_member(f.path);
    if (f.stream == nullptr) return fail(image, error, "cannot open \"" + f.path + "\"");
    // Stored before the checks that follow, so that fail finds the stream in the list and closes
    // it.
    image->files.push_back(f);
    u64 size = stream_size(f.stream);
    if (size < 1) return fail(image, error, "\"" + f.path + "\" is empty");
    bool raw = false;
    if (!disc_detect_raw_format(f.stream, size, cue ? sector_size_hint(*cue, i) : 0, &raw))
      return fail(image, error, "\"" + f.path + "\" has 2336-byte or conflicting sector sizes");
    u64 count = size / (raw ? 2352 : 2048);
    if (count > k_max_sectors) return fail(image, error, "\"" + f.path + "\" is too large");
    image->files.back().raw = raw;
    image->files.back().sector_count = static_cast<u32>(count);
    if (cue && image->short_file.empty()) image->short_file = short_of_sheet(*cue, i, image->files.back(), size);
  }
  if (!lay_out(image, cue)) return fail(image, error, "the track layout runs past the sector range");
  // A bare image, or a sheet that yields no track, counts as one data track, number 1, at address
  // 0.
  if (image->tracks.empty()) image->tracks.push_back({1, 0, 0, 0});
  image->path = image->files[0].path;
  image->open = 1;
  if (!disc_image_find_pvd(image)) {
    image->volume_id.clear();
    image->root_lba = image->root_size = 0;
  }
  return true;
}

u8 disc_image_is_open(const disc_image* image) { return image->open; }
std::string disc_image_volume_id(const disc_image* image) { return image->volume_id; }
std::string disc_image_path(const disc_image* image) { return image->path; }
// Packs the LBA in the low 32 bits and the size in the high 32: LBA 22 with 2048 bytes gives
// 0x0000080000000016.
u64 disc_image_root_extent(const disc_image* image) {
  return static_cast<u64>(image->root_lba) | (static_cast<u64>(image->root_size) << 32);
}
std::size_t disc_image_track_count(const disc_image* image) { return image->tracks.size(); }

static const disc_track* track_numbered(const disc_image* image, u32 n) {
  for (const disc_track& t : image->tracks)
    if (t.number == n) return &t;
  return nullptr;
}

// An unknown number gives 0, the same as a track starting at address 0, so the result alone does
// not show that the track exists.
u32 disc_image_track_start(const disc_image* image, u32 n) {
  const disc_track* t = track_numbered(image, n);
  return t ? t->start : 0;
}
u8 disc_image_track_is_audio(const disc_image* image, u32 n) {
  const disc_track* t = track_numbered(image, n);
  return t ? t->audio : 0;
}
u32 disc_image_track_pregap_start(const disc_image* image, u32 n) {
  const disc_track* t = track_numbered(image, n);
  return t ? t->pregap_start : 0;
}

u32 disc_image_leadout(const disc_image* image) { return image->open ? image->sector_count : 0; }

const disc_extent* disc_image_find_extent(const disc_image* image, u32 lba) {
  const std::vector<disc_extent>& e = image->extents;
  // The binary search relies on extents in ascending address order, which lay_out keeps by
  // appending at a growing address. The candidate is the last one starting at or before `lba`;
  // with extents at 0 (400 sectors) and 400 (600 sectors), address 1000 steps back to the second
  // and fails its count test.
  auto it = std::upper_bound(e.begin(), e.end(), lba,
                             [](u32 v, const disc_extent& x) { return v < x.first_lba; });
  if (it == e.begin()) return nullptr;
  --it;
  if (lba - it->first_lba >= it->count) return nullptr;
  return &*it;
}

// Reads `length` bytes at `offset` of a member file; the stream's error
// state is cleared whatever happens.
static bool read_at(std::FILE* f, u64 offset, u8* buffer, std::size_t length) {
  std::clearerr(f);
  if (offset > static_cast<u64>(INT64_MAX) || fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
    std::clearerr(f);
    return false;
  }
  std::size_t got = std::fread(buffer, 1, length, f);
  std::clearerr(f);
  return got == length;
}

// User data offset inside a raw sector: 16 for Mode 1, else 24 (Mode 2).
static std::size_t user_offset(const u8* raw) {
  return (std::memcmp(raw, k_sync, sizeof k_sync) == 0 && raw[15] == 1) ? 16 : 24;
}

// The member file and its sector that hold a file-backed LBA; *file is
// null for a gap. False outside every extent.
static bool locate_sector(const disc_image* image, u32 lba, const disc_file** file, u64* sector) {
  const disc_extent* e = disc_image_find_extent(image, lba);
  if (e == nullptr) return false;
  *file = e->file < 0 ? nullptr : &image->files[static_cast<std::size_t>(e->file)];
  *sector = static_cast<u64>(lba - e->first_lba) + e->first_sector;
  return true;
}

bool disc_image_read_user_data(disc_image* image, u32 lba, u8* buffer) {
  if (buffer == nullptr || !image->open) return false;
  u8 raw[2352];
  if (image->chd) {
    u32 type = 0;
    if (!disc_chd_read_raw(image->chd, lba, raw, &type)) return false;
    // Types 0 and 1 are the two Mode 1 codes. A CHD takes the offset from the track's type, while
    // a raw file takes it from each sector's own header.
    std::memcpy(buffer, raw + (type <= 1 ? 16 : 24), 2048);
    return true;
  }
  const disc_file* f = nullptr;
  u64 sector = 0;
  if (!locate_sector(image, lba, &f, &sector)) return false;
  if (f == nullptr) {
    std::memset(buffer, 0, 2048);
    return true;
  }
  if (!f->raw) return read_at(f->stream, sector * 2048, buffer, 2048);
  if (!read_at(f->stream, sector * 2352, raw, sizeof raw)) return false;
  // Mode 1 sectors hold their user data at 16, Mode 2 sectors at 24.
  std::memcpy(buffer, raw + user_offset(raw), 2048);
  return true;
}

bool disc_image_read_raw(disc_image* image, u32 lba, u8* buffer) {
  if (buffer == nullptr || !image->open) return false;
  if (image->chd) {
    u32 type = 0;
    return disc_chd_read_raw(image->chd, lba, buffer, &type);
  }
  const disc_file* f = nullptr;
  u64 sector = 0;
  if (!locate_sector(image, lba, &f, &sector)) return false;
  if (f == nullptr) {
    std::memset(buffer, 0, 2352);
    return true;
  }
  // Files of 2048-byte sectors have no headers to return; disc_file_read_sector takes this false
  // as its cue to read user data instead.
  if (!f->raw) return false;
  return read_at(f->stream, sector * 2352, buffer, 2352);
}

// Explains a read that has already failed, by repeating the address lookup to find the stage that
// stopped it.
std::string disc_image_read_failure(disc_image* image, u32 lba) {
  if (image == nullptr || !image->open) return "no image is open";
  const std::string end = "past the end of the image (it has " + std::to_string(disc_image_leadout(image)) + " sectors)";
  if (image->chd) {
    disc_chd_backend* b = image->chd;
    const disc_chd_extent* e = disc_chd_find_extent(b, lba);
    if (e == nullptr) return end;
    if (!e->has_data || b->frames_per_hunk == 0) return "the CHD holds no data for it";
    const u64 hunk = (e->first_frame + (lba - e->first_lba)) / b->frames_per_hunk;
    if (hunk > 0x7FFFFFFF) return "its CHD hunk number is out of range";
    // Decoding into a separate buffer keeps the back end's cached hunk and its number in step.
    std::vector<u8> scratch(b->hunk_bytes);
    const chd_error err = chd_read(b->chd, static_cast<u32>(hunk), scratch.data());
    if (err == CHD_ERR_NONE) return "CHD hunk " + std::to_string(hunk) + " could not be read";
    return "CHD hunk " + std::to_string(hunk) + ": " + chd_error_text(err);
  }
  const disc_file* f = nullptr;
  u64 sector = 0;
  if (!locate_sector(image, lba, &f, &sector)) return end;
  if (f == nullptr) return "it lies in a gap of the image";
  const u64 size = f->raw ? 2352 : 2048;
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(f->path, ec);
  return "short read of " + f->path + " at byte " + std::to_string(sector * size) +
         (ec ? std::string() : " (the file has " + std::to_string(bytes) + " bytes)");
}

bool disc_image_find_pvd(disc_image* image) {
  u8 s[2048];
  if (!disc_image_read_user_data(image, 16, s)) return false;
  if (s[0] != 1 || std::memcmp(s + 1, "CD001", 5) != 0) return false;
  image->volume_id.clear();
  // Drops spaces and NULs anywhere in the 32-byte field, not just the padding: "MY DISC" becomes
  // "MYDISC".
  for (int i = 40; i < 72; ++i)
    if (s[i] != 0 && s[i] != ' ') image->volume_id += static_cast<char>(s[i]);
  image->root_lba = disc_le32(s + 158);
  image->root_size = disc_le32(s + 166);
  return true;
}
