// The drive's view of the mounted disc: the image merged with the sectors
// and tracks mods add, and the mods' patches applied to every data read.
// Precedence of every query: replacement tracks over the image; for the
// image, the appended track (one past its last) over its own tracks.
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/disc_image.h"
#include "cdrom/cdrom_mod_port.h"
#include "cdrom/mod_disc_sectors.h"

// The caller owns the returned image and gives it back through cdrom_close_image. Null means no
// path or a failed open, with nothing left allocated.
disc_image* cdrom_mount_image(const char* path) {
  if (path == nullptr) return nullptr;
  disc_image* image = new disc_image;
  disc_image_init(image);
  if (!disc_image_open(image, path)) {
    disc_image_close(image);
    delete image;
    return nullptr;
  }
  // A file shorter than its layout still mounts; only a warning is printed.
  if (!image->short_file.empty())
    std::fprintf(stderr, "cdrom: warning: %s; the sectors it lacks cannot be read\n", image->short_file.c_str());
  return image;
}

void cdrom_close_image(disc_image* image) {
  if (image == nullptr) return;
  // The backend is released while the image is still open, and both steps must come before the
  // delete.
  disc_image_release_backend(image);
  disc_image_close(image);
  delete image;
}

bool cdrom_read_user_sector(disc_image* image, u32 lba, u8* buffer, std::size_t capacity) {
  if (image == nullptr || buffer == nullptr || capacity < 2048) return false;
  // The mods' appended sectors are asked first, the image only when they do not supply this one.
  // Patching comes last so that it covers both sources.
  if (!mod_disc_read_appended(lba, 0, buffer, capacity) &&
      !disc_image_read_user_data(image, lba, buffer))
    return false;
  cdrom_mods().read_patch(lba, 0, buffer, 2048);
  return true;
}

bool cdrom_read_raw_sector(disc_image* image, u32 lba, u8* buffer, std::size_t capacity) {
  if (image == nullptr || buffer == nullptr || capacity < 2352) return false;
  // Same order as the user-data read, but the argument 1 selects the 2352-byte raw form for the
  // appended lookup and the patch.
  if (!mod_disc_read_appended(lba, 1, buffer, capacity) && !disc_image_read_raw(image, lba, buffer))
    return false;
  cdrom_mods().read_patch(lba, 1, buffer, 2352);
  return true;
}

bool cdrom_read_play_sector(disc_image* image, u32 lba, u8* buffer, std::size_t capacity) {
  if (image == nullptr || buffer == nullptr || capacity < 2352) return false;
  if (mod_disc_track_count() == 0) return cdrom_read_raw_sector(image, lba, buffer, capacity);
  u32 disc_lba = 0;
  // 1 means the buffer already holds the sector; 2 means the track maps to the image sector in
  // disc_lba, which is read directly, without the appended lookup or patches.
  switch (mod_disc_read_track_sector(lba, buffer, capacity, &disc_lba)) {
    case 1:
      return true;
    case 2:
      return disc_image_read_raw(image, disc_lba, buffer);
    default:
      return false;
  }
}

// The appended range is one more track after the image's last.
static bool appended_track(disc_image* image, i32 n) {
  // A base of 0 means nothing is appended. On an image with 3 tracks the appended one is number 4.
  return mod_disc_appended_base() != 0 &&
         n == static_cast<i32>(disc_image_track_count(image)) + 1;
}

i32 cdrom_track_count(disc_image* image) {
  if (const u32 m = mod_disc_track_count()) return static_cast<i32>(m);
  // With no image and no replacement tracks, one track is still reported.
  if (image == nullptr) return 1;
  return static_cast<i32>(disc_image_track_count(image)) + (mod_disc_appended_base() != 0 ? 1 : 0);
}

u32 cdrom_track_start(disc_image* image, i32 n) {
  // Entry 0 of the replacement table is the lead-out, so n = 0 gives that address here.
  if (mod_disc_track_count() != 0) return n < 0 ? 0 : mod_disc_track_lba(static_cast<u32>(n));
  if (image == nullptr) return 0;
  if (appended_track(image, n)) return mod_disc_appended_base();
  return n < 0 ? 0 : disc_image_track_start(image, static_cast<u32>(n));
}

// Replacement and appended tracks have no separate pregap, so for them this equals
// cdrom_track_start.
u32 cdrom_track_pregap_start(disc_image* image, i32 n) {
  if (mod_disc_track_count() != 0) return n < 0 ? 0 : mod_disc_track_lba(static_cast<u32>(n));
  if (image == nullptr) return 0;
  if (appended_track(image, n)) return mod_disc_appended_base();
  return n < 0 ? 0 : disc_image_track_pregap_start(image, static_cast<u32>(n));
}

bool cdrom_track_is_audio(disc_image* image, i32 n) {
  // Replacement track 1 counts as data and the rest as audio: with 5 tracks, 2 to 5 are audio.
  if (const u32 m = mod_disc_track_count()) return n >= 2 && n <= static_cast<i32>(m);
  if (image == nullptr) return false;
  if (appended_track(image, n)) return false;
  return n >= 0 && disc_image_track_is_audio(image, static_cast<u32>(n)) != 0;
}

u32 cdrom_leadout(disc_image* image) {
  if (mod_disc_track_count() != 0) return mod_disc_track_lba(0);
  if (image == nullptr) return 0;
  return mod_disc_extend_leadout(disc_image_leadout(image));
}
