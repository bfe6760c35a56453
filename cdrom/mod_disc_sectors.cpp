// Mod-appended sectors after the lead-out and replacement tracks.
#include "cdrom/mod_disc_sectors.h"

#include <cstring>
#include <exception>

#include "cdrom/cdrom_mod_port.h"
#include "cdrom/disc_image.h"

namespace {

// Keeps the sectors and tracks that mods add to the disc and answers reads for them. One shared
// content object holds two separate lists: appended extents that follow the disc's lead-out, and
// replacement tracks that start at MOD_DISC_TRACK_BASE. In both lists a new entry begins where the
// last one ends, so the back element gives the next free LBA. Adding requires the activation
// window, while reads and queries require a booted mod runtime. mod_disc_clear resets everything.
struct mod_disc_content {
  std::vector<mod_disc_appended_extent> appended;
  u32 appended_base = 0;  // the disc's lead-out when the first extent was added
  std::vector<mod_disc_track> tracks;
};

mod_disc_content& content() {
  static mod_disc_content c;
  return c;
}

bool booted() { return cdrom_mods().booted() != 0; }
bool window_open() { return cdrom_mods().activation_open() != 0; }

bool resource_lookup(const char* name, const u8** data, std::size_t* size) {
  return cdrom_mods().resource_lookup(name, data, size);
}

// Packs two decimal digits into one byte: 59 becomes 0x59. The value must be below 100.
u8 bcd(u32 v) { return static_cast<u8>(((v / 10) << 4) | (v % 10)); }

}  // namespace

void mod_disc_clear() {
  content().appended.clear();
  content().appended_base = 0;
  content().tracks.clear();
}

bool mod_disc_append_sectors(const char* resource, u64 offset, u32 count, u32* first_lba) {
  return mod_disc_append_sectors_with(resource_lookup, resource, offset, count, first_lba);
}

bool mod_disc_append_sectors_with(mod_disc_resource_fn lookup, const char* resource, u64 offset,
                                  u32 count, u32* first_lba) {
  if (first_lba == nullptr) return false;
  *first_lba = 0;
  try {
    mod_disc_content& c = content();
    const u8* data = nullptr;
    std::size_t size = 0;
    if (count == 0 || !window_open() || lookup == nullptr || !lookup(resource, &data, &size))
      return false;
    // Computed in 64 bits, because a large count times 2336 does not fit in 32.
    const u64 need = static_cast<u64>(count) * MOD_DISC_SECTOR_BYTES;
    // Testing offset first keeps size - offset from wrapping, and offset + need, which could
    // overflow, is never formed.
    if (offset > size || size - offset < need) return false;
    u32 base, first;
    // The first extent has to open the disc to learn its lead-out. Later ones reuse the stored
    // base and continue after the last extent, so the disc is opened only until one append
    // succeeds.
    if (c.appended.empty()) {
      const std::string path = cdrom_mods().disc_path();
      if (path.empty()) return false;
      disc_image img;
      disc_image_init(&img);
      if (!disc_image_open(&img, path)) return false;
      const bool too_many = disc_image_track_count(&img) > MOD_DISC_MAX_TRACKS;
      const u32 leadout = disc_image_leadout(&img);
      disc_image_close(&img);
      if (too_many || leadout == 0) return false;
      base = first = leadout;
    } else {
      base = c.appended_base;
      first = c.appended.back().first_lba + c.appended.back().count;
    }
    // The end is exclusive: first + count may equal MOD_DISC_LBA_END, which makes 449849 the
    // highest appended LBA.
    if (static_cast<u64>(first) + count > MOD_DISC_LBA_END) return false;
    const u8* s = data + offset;
    // The two 4-byte copies of the subheader must agree in every sector. This runs before the list
    // changes, so one bad sector rejects the whole request.
    for (u32 i = 0; i < count; ++i)
      if (std::memcmp(s + i * MOD_DISC_SECTOR_BYTES, s + i * MOD_DISC_SECTOR_BYTES + 4, 4) != 0)
        return false;
    // Stores a pointer into the resource, which must therefore stay valid until the list is
    // cleared. The base is set afterwards because push_back can throw, and a failure must leave
    // the state as it was.
    c.appended.push_back({first, count, s});
    c.appended_base = base;
    *first_lba = first;
    return true;
  } catch (const std::exception&) {
    *first_lba = 0;
    return false;
  }
}

u32 mod_disc_appended_base() {
  const mod_disc_content& c = content();
  return booted() && !c.appended.empty() ? c.appended_base : 0;
}

u32 mod_disc_extend_leadout(u32 leadout) {
  const mod_disc_content& c = content();
  if (!booted() || c.appended.empty() || c.appended_base == 0) return leadout;
  const u32 end = c.appended.back().first_lba + c.appended.back().count;
  // Can only move the lead-out outwards; a larger value from the caller is kept.
  return end > leadout ? end : leadout;
}

bool mod_disc_read_appended(u32 lba, int raw, u8* buffer, std::size_t length) {
  const mod_disc_content& c = content();
  if (buffer == nullptr || length < (raw ? 2352u : 2048u)) return false;
  if (!booted() || c.appended.empty() || c.appended_base == 0) return false;
  for (const mod_disc_appended_extent& e : c.appended) {
    // The first test protects the subtraction in the second from wrapping below zero.
    if (lba < e.first_lba || lba - e.first_lba >= e.count) continue;
    const u8* s = e.data + static_cast<std::size_t>(lba - e.first_lba) * MOD_DISC_SECTOR_BYTES;
    if (!raw) {
      // User data starts after the 8 bytes of doubled subheader.
      std::memcpy(buffer, s + 8, 2048);
      return true;
    }
    static const u8 sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    // The header holds minute, second and frame, with 75 frames to a second and 150 sectors before
    // LBA 0. LBA 449849 gives 449999, which is 99:59:74, so the limit on appended sectors keeps
    // each field within two BCD digits.
    const u32 a = lba + 150;
    std::memcpy(buffer, sync, 12);
    buffer[12] = bcd(a / 4500);
    buffer[13] = bcd((a / 75) % 60);
    buffer[14] = bcd(a % 75);
    buffer[15] = 2;
    // 12 sync bytes, 4 header bytes and 2336 stored bytes make up the 2352 of a raw sector.
    std::memcpy(buffer + 16, s, MOD_DISC_SECTOR_BYTES);
    return true;
  }
  return false;
}

bool mod_disc_add_extent(u32 count, u32 source_lba, const u8* data, u32* first_lba) {
  if (first_lba == nullptr) return false;
  *first_lba = 0;
  mod_disc_content& c = content();
  if (count == 0 || !window_open() || c.tracks.size() >= MOD_DISC_MAX_TRACKS) return false;
  // Tracks lie back to back: a first track of 1000 sectors takes 150 to 1149 and the next starts
  // at 1150.
  const u32 first =
      c.tracks.empty() ? MOD_DISC_TRACK_BASE : c.tracks.back().first_lba + c.tracks.back().count;
  if (static_cast<u64>(first) + count > MOD_DISC_TRACK_LBA_END) return false;
  c.tracks.push_back({first, count, source_lba, data});
  *first_lba = first;
  return true;
}

bool mod_disc_define_tracks(const mod_disc_track_record* records, u32 count, u32* lbas,
                            u32* counts) {
  return mod_disc_define_tracks_with(resource_lookup, records, count, lbas, counts);
}

// One record; false on the first rule it breaks.
static bool define_one(mod_disc_resource_fn lookup, const mod_disc_track_record& r, u32* lba,
                       u32* n) {
  if (r.resource != nullptr) {
    // A record is either a resource or a disc window. Fields that belong to the other form must be
    // zero, so a mixed record is refused.
    if (r.disc_track != 0 || r.sector_count < 1) return false;
    const u8* data = nullptr;
    std::size_t size = 0;
    if (lookup == nullptr || !lookup(r.resource, &data, &size)) return false;
    const u64 need = static_cast<u64>(r.sector_count) * 2352u;
    if (r.offset > size || size - r.offset < need) return false;
    if (!mod_disc_add_extent(r.sector_count, 0, data + r.offset, lba)) return false;
    *n = r.sector_count;
    return true;
  }
  if (r.offset != 0 || r.sector_count != 0 || r.disc_track < 1) return false;
  const std::string path = cdrom_mods().disc_path();
  if (path.empty()) return false;
  disc_image img;
  disc_image_init(&img);
  if (!disc_image_open(&img, path)) return false;
  const u32 t = static_cast<u32>(r.disc_track);
  // The range test comes first, so the audio query is not made for a track number beyond the
  // disc's count.
  bool ok = t <= disc_image_track_count(&img) && disc_image_track_is_audio(&img, t);
  u32 start = 0, end = 0;
  if (ok) {
    start = disc_image_track_start(&img, t);
    // The window stops where the next track's pregap begins, or at the lead-out for the last
    // track.
    end = t < disc_image_track_count(&img) ? disc_image_track_pregap_start(&img, t + 1)
                                           : disc_image_leadout(&img);
    // An empty or reversed range is refused here, so end - start below cannot wrap.
    ok = end > start;
  }
  disc_image_close(&img);
  if (!ok || !mod_disc_add_extent(end - start, start, nullptr, lba)) return false;
  *n = end - start;
  return true;
}

bool mod_disc_define_tracks_with(mod_disc_resource_fn lookup, const mod_disc_track_record* records,
                                 u32 count, u32* lbas, u32* counts) {
  if (count == 0 || count > MOD_DISC_MAX_TRACKS || lbas == nullptr || counts == nullptr)
    return false;
  // Runs once count is known to be in range and before the remaining checks, so a refusal further
  // down still leaves zeros in both arrays.
  std::memset(lbas, 0, count * sizeof *lbas);
  std::memset(counts, 0, count * sizeof *counts);
  mod_disc_content& c = content();
  if (records == nullptr || !window_open() || c.tracks.size() + count > MOD_DISC_MAX_TRACKS)
    return false;
  // define_one adds to the shared list as it goes. This remembered size is what the list is cut
  // back to when a later record fails or throws.
  const std::size_t before = c.tracks.size();
  bool ok = true;
  try {
    for (u32 i = 0; i < count && ok; ++i) ok = define_one(lookup, records[i], &lbas[i], &counts[i]);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    c.tracks.resize(before);
    std::memset(lbas, 0, count * sizeof *lbas);
    std::memset(counts, 0, count * sizeof *counts);
  }
  return ok;
}

u32 mod_disc_track_count() {
  const mod_disc_content& c = content();
  // One more than the list holds, since replacements are numbered from track 2: two replacements
  // report 3 tracks.
  return booted() && !c.tracks.empty() ? static_cast<u32>(c.tracks.size()) + 1 : 0;
}

u32 mod_disc_track_lba(u32 index) {
  const mod_disc_content& c = content();
  if (!booted() || c.tracks.empty()) return 0;
  // Index 0 asks for the end of the last track. Index 2 is the first replacement, and index 1
  // gives 0 like any other index without a replacement.
  if (index == 0) return c.tracks.back().first_lba + c.tracks.back().count;
  if (index >= 2 && index - 2 < c.tracks.size()) return c.tracks[index - 2].first_lba;
  return 0;
}

int mod_disc_read_track_sector(u32 lba, u8* buffer, std::size_t length, u32* disc_lba) {
  const mod_disc_content& c = content();
  if (disc_lba == nullptr || buffer == nullptr || length < 2352 || !booted() || c.tracks.empty())
    return 0;
  for (const mod_disc_track& t : c.tracks) {
    if (lba < t.first_lba || lba - t.first_lba >= t.count) continue;
    // With data the sector is copied out directly. A window only translates the address: for a
    // track at 150 with source_lba 5000, LBA 160 maps to disc LBA 5010, and the caller does the
    // read.
    if (t.data != nullptr) {
      std::memcpy(buffer, t.data + static_cast<std::size_t>(lba - t.first_lba) * 2352u, 2352);
      return 1;
    }
    *disc_lba = t.source_lba + (lba - t.first_lba);
    return 2;
  }
  return 0;
}
