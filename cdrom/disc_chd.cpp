// CHD disc images: track metadata to extents, and sector reads.
#include "cdrom/disc_chd.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns the per-track metadata of a CHD into two tables, extents that map disc addresses to CHD
// frames and tracks with their start addresses, then serves sector reads from them. Opening walks
// the metadata once with a running disc address and a running CHD frame, which drift apart at
// unstored gaps and at padding. A read finds the extent of its address, works out the hunk and the
// offset in it, and decodes that hunk into the back end's cache unless it is already there. Reads
// change that cache without a lock, so threads must not share a back end unguarded.
const char* const k_type_names[] = {"MODE1",       "MODE1_RAW",   "MODE2",
                                    "MODE2_FORM1", "MODE2_FORM2", "MODE2_FORM_MIX",
                                    "MODE2_RAW",   "AUDIO"};

// The index found is used as the disc_chd_track_type code, so the name table must keep the order
// of that enum. The match is exact and case-sensitive; an unknown name gives -1, which the open
// refuses.
int track_type_code(const char* name) {
  for (int i = 0; i < 8; ++i)
    if (std::strcmp(name, k_type_names[i]) == 0) return i;
  return -1;
}

// Empties the back end as well, so extents and tracks gathered before the error do not outlive it.
bool fail(disc_chd_backend* b, std::string* error, const std::string& why) {
  if (error) *error = why;
  disc_chd_close_backend(b);
  return false;
}

// Largest lead-out accepted; the running sums stay far from overflow.
constexpr u64 k_max_lba = 0x7FFFFFFF;

}  // namespace

bool disc_chd_open_backend(disc_chd_backend* b, const std::string& path, std::string* error) {
  disc_chd_close_backend(b);
  std::string message;
  if (chd_open(path, &b->chd, &message) != CHD_ERR_NONE) return fail(b, error, message);
  const chd_header* h = chd_get_header(b->chd);
  // The offset arithmetic in disc_chd_read_sector assumes that no frame straddles two hunks. With
  // 2448-byte frames, a hunk of 19584 bytes holds 8.
  if (h->hunk_bytes == 0 || h->hunk_bytes % k_chd_frame_bytes != 0)
    return fail(b, error, path + ": the hunk size is not a whole number of CD frames");
  b->hunk_bytes = h->hunk_bytes;
  b->frames_per_hunk = h->hunk_bytes / k_chd_frame_bytes;
  b->hunk.assign(h->hunk_bytes, 0);

  u64 lba = 0;    // running disc address
  u64 frame = 0;  // running CHD frame
  for (u32 k = 0; k < 99; ++k) {
    // The last byte stays NUL whatever the entry holds.
    char text[255] = {};
    bool cht2 = true;
    chd_error err = chd_get_metadata(b->chd, k_chd_tag_cht2, k, text, sizeof text - 1, nullptr,
                                     nullptr, nullptr);
    // Each index is asked for under the first tag and, after any error, under the second one; a
    // not-found answer to the second is what ends the track list.
    if (err != CHD_ERR_NONE) {
      cht2 = false;
      err = chd_get_metadata(b->chd, k_chd_tag_chtr, k, text, sizeof text - 1, nullptr, nullptr,
                             nullptr);
      if (err == CHD_ERR_METADATA_NOT_FOUND) break;
      if (err != CHD_ERR_NONE)
        return fail(b, error, path + ": track metadata: " + chd_error_text(err));
    }
    int number = 0, frames = 0, pregap = 0, postgap = 0;
    char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
    bool parsed;
    if (cht2)
      parsed = std::sscanf(text,
                           "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s "
                           "PGSUB:%63s POSTGAP:%d",
                           &number, type, subtype, &frames, &pregap, pgtype, pgsub,
                           &postgap) == 8;
    else
      parsed = std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &number, type,
                           subtype, &frames) == 4;
    if (!parsed) return fail(b, error, path + ": unreadable track metadata '" + text + "'");
    int code = track_type_code(type);
    if (number != int(k + 1) || frames <= 0 || code < 0)
      return fail(b, error,
                  path + ": track " + std::to_string(k + 1) + " is out of sequence, empty or "
                  "of an unknown type");
    u64 stored = u64(frames);
    u64 data_lba = lba;
    u64 lead_in = 0;
    // With PREGAP:150 and FRAMES:1000 at address 0, a type starting with V means the 150 frames
    // are part of the 1000: one extent covers 0 to 999 and the track starts at 150. Otherwise an
    // extent without data takes 0 to 149 and the stored frames take 150 to 1149; the start is
    // again 150.
    if (cht2 && pregap >= 1) {
      if (pgtype[0] == 'V' || pgtype[0] == 'v') {
        lead_in = stored < u64(pregap) ? stored : u64(pregap);
      } else {
        b->extents.push_back({u32(lba), u32(pregap), 0, u32(code), 0});
        data_lba = lba + u64(pregap);
      }
    }
    // The frames must exist in the file and the addresses stay in range.
    if (frame + stored > h->unit_count || data_lba + stored > k_max_lba)
      return fail(b, error, path + ": track " + std::to_string(number) +
                                " claims more frames than the file holds");
    b->extents.push_back({u32(data_lba), u32(stored), frame, u32(code), 1});
    b->tracks.push_back({u32(number), u8(code == DISC_CHD_AUDIO), u32(data_lba + lead_in),
                         u32(lba)});
    lba = data_lba + stored;
    // Rounds up to a multiple of 4, where the next track's frames begin: 1001 stored frames from 0
    // lead to 1004. The disc address gets no such padding.
    frame = (frame + stored + 3) & ~u64(3);
    // A postgap is not stored either, but it is part of the disc: without
    // it the lead-out would fall short of the cue sheet the CHD was made
    // from, and so would the TOC fingerprint.
    if (cht2 && postgap >= 1) {
      if (lba + u64(postgap) > k_max_lba)
        return fail(b, error,
                    path + ": track " + std::to_string(number) + " has an impossible postgap");
      b->extents.push_back({u32(lba), u32(postgap), 0, u32(code), 0});
      lba += u64(postgap);
    }
  }
  if (b->tracks.empty()) return fail(b, error, path + ": no CD track metadata");
  b->total_frames = u32(lba);
  return true;
}

disc_chd_backend::~disc_chd_backend() { disc_chd_close_backend(this); }

void disc_chd_close_backend(disc_chd_backend* b) {
  chd_close(b->chd);
  b->chd = nullptr;
  b->hunk_bytes = 0;
  b->frames_per_hunk = 0;
  b->cached_hunk = -1;
  b->total_frames = 0;
  b->hunk.clear();
  b->extents.clear();
  b->tracks.clear();
}

bool disc_chd_open(const std::string& path, disc_chd_backend** backend,
                   std::vector<disc_track>* tracks, u32* total_frames, std::string* error) {
  *backend = nullptr;
  disc_chd_backend* b = new disc_chd_backend;
  if (!disc_chd_open_backend(b, path, error)) {
    delete b;
    return false;
  }
  *tracks = b->tracks;
  *total_frames = b->total_frames;
  *backend = b;
  return true;
}

void disc_chd_free(disc_chd_backend* backend) { delete backend; }

// The returned pointer goes stale once the back end is closed or reopened. Subtracting before
// comparing avoids a sum that could wrap past 32 bits.
const disc_chd_extent* disc_chd_find_extent(const disc_chd_backend* b, u32 lba) {
  for (const disc_chd_extent& e : b->extents)
    if (lba >= e.first_lba && lba - e.first_lba < e.count) return &e;
  return nullptr;
}

bool disc_chd_read_sector(disc_chd_backend* b, const disc_chd_extent* e, u32 lba, u8* out) {
  if (!b->chd || !e || !e->has_data || b->frames_per_hunk == 0) return false;
  u64 n = e->first_frame + (lba - e->first_lba);
  // With 8 frames per hunk, frame 100 lies in hunk 12 as its frame 4, so at byte 9792.
  u64 hunk = n / b->frames_per_hunk;
  u64 offset = (n % b->frames_per_hunk) * k_chd_frame_bytes;
  if (hunk > 0x7FFFFFFF || offset + k_chd_sector_bytes > b->hunk.size()) return false;
  if (i32(hunk) != b->cached_hunk) {
    if (chd_read(b->chd, u32(hunk), b->hunk.data()) != CHD_ERR_NONE) {
      // A failed decode may have overwritten part of the buffer, so it no longer counts as the
      // hunk held before.
      b->cached_hunk = -1;
      return false;
    }
    b->cached_hunk = i32(hunk);
  }
  const u8* src = b->hunk.data() + offset;
  if (e->track_type == DISC_CHD_AUDIO) {
    for (u32 i = 0; i < k_chd_sector_bytes; i += 2) {
      out[i] = src[i + 1];
      out[i + 1] = src[i];
    }
  } else {
    std::memcpy(out, src, k_chd_sector_bytes);
  }
  return true;
}

bool disc_chd_read_raw(disc_chd_backend* b, u32 lba, u8* out, u32* type_code) {
  if (!b->chd || !out) return false;
  const disc_chd_extent* e = disc_chd_find_extent(b, lba);
  if (!e) return false;
  if (type_code) *type_code = e->track_type;
  if (!e->has_data) {
    std::memset(out, 0, k_chd_sector_bytes);
    return true;
  }
  return disc_chd_read_sector(b, e, lba, out);
}

bool disc_chd_read_user_data(disc_chd_backend* b, u32 lba, u8* out) {
  if (!b->chd || !out) return false;
  // The whole sector goes through a local buffer, so `out` stays untouched when decoding fails.
  u8 raw[k_chd_sector_bytes];
  const disc_chd_extent* e = disc_chd_find_extent(b, lba);
  if (!e) return false;
  if (!e->has_data) {
    std::memset(out, 0, 2048);
    return true;
  }
  if (!disc_chd_read_sector(b, e, lba, raw)) return false;
  u32 at = (e->track_type == DISC_CHD_MODE1 || e->track_type == DISC_CHD_MODE1_RAW) ? 16 : 24;
  std::memcpy(out, raw + at, 2048);
  return true;
}
