// Sector delivery: the sector at the head is read from the mounted disc and
// either placed in the next slot as data (to be announced with INT1) or
// handed to the XA audio path; the last-sector fields follow every sector.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "cdrom/cd_sector_ecc.h"
#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom/disc_image.h"
#include "diag/recorders.h"

namespace {

cdrom_controller_state& C = cdrom_controller;

bool s_read_failed = false;
// Sectors of the mounted image already named on standard error.
const disc_image* s_reported_image = nullptr;
std::set<i32> s_reported;
constexpr std::size_t k_reported_max = 32;

void report_unreadable(i32 lba) {
  if (s_reported_image != cdrom_disc) {
    s_reported_image = cdrom_disc;
    s_reported.clear();
  }
  if (s_reported.count(lba) != 0 || s_reported.size() > k_reported_max) return;
  s_reported.insert(lba);
  const std::string image = disc_image_path(cdrom_disc);
  if (s_reported.size() > k_reported_max) {
    std::fprintf(stderr, "cdrom: more sectors of %s cannot be read; they are not listed\n", image.c_str());
    return;
  }
  const std::string why = disc_image_read_failure(cdrom_disc, static_cast<u32>(lba));
  std::fprintf(stderr, "cdrom: cannot read sector %d of %s: %s\n", lba, image.c_str(), why.c_str());
}

// The header mode of a raw sector and, for mode 2, its subheader.
struct sector_header {
  u8 mode = 0, file = 0, channel = 0, submode = 0, coding = 0;
};
sector_header raw_header(const u8* raw) {
  sector_header h;
  h.mode = raw[15];
  if (h.mode == 2) {
    h.file = raw[16];
    h.channel = raw[17];
    h.submode = raw[18];
    h.coding = raw[19];
  }
  return h;
}

void note_header(i32 lba, const sector_header& h) {
  C.last_sector_lba = lba;
  C.last_header_mode = h.mode;
  C.last_file = h.file;
  C.last_channel = h.channel;
  C.last_submode = h.submode;
  C.last_coding = h.coding;
}

}  // namespace

bool cdrom_sector_read_failed() { return s_read_failed; }

void cdrom_note_seek_header(i32 lba) {
  if (!cdrom_disc_present() || lba < 0) return;
  static u8 raw[2352];
  const u32 l = static_cast<u32>(lba);
  sector_header h;
  if (cdrom_read_raw_sector(cdrom_disc, l, raw, sizeof raw)) {
    h = raw_header(raw);
  } else {
    u8 user[2048];
    if (!cdrom_read_user_sector(cdrom_disc, l, user, sizeof user)) return;
  }
  note_header(lba, h);
}

bool cdrom_deliver_sector(i32 minute, i32 second, i32 frame) {
  s_read_failed = false;
  const i32 lba = cdrom_msf_to_lba(minute, second, frame);
  static u8 raw[2352];
  u8 user[2048] = {};
  bool have_raw = false;
  sector_header h;
  if (cdrom_disc_present() && lba >= 0) {
    const u32 l = static_cast<u32>(lba);
    if (cdrom_read_raw_sector(cdrom_disc, l, raw, sizeof raw)) {
      have_raw = true;
      std::memcpy(user, raw + 24, 2048);
      h = raw_header(raw);
    } else if (!cdrom_read_user_sector(cdrom_disc, l, user, sizeof user)) {
      s_read_failed = true;
      report_unreadable(lba);
      return false;
    }
  }
  s_read_failed = false;
  const u8 header_mode = h.mode, file = h.file, channel = h.channel, submode = h.submode, coding = h.coding;
  const bool xa_audio = header_mode == 2 && (submode & 0x04) && (submode & 0x40);
  const bool filter_match = !(C.mode & CDROM_MODE_FILTER) ||
                            (file == C.filter_file && channel == C.filter_channel);
  bool delivered;
  bool xa_handled = false;
  if (xa_audio && (C.mode & CDROM_MODE_XA) && !C.muted && cdrom_xa_take_sector(raw, lba)) {
    delivered = false;
    xa_handled = true;
  } else {
    delivered = !(xa_audio && (C.mode & CDROM_MODE_FILTER));
  }
  if ((submode & 0x80) && (submode & 0x04) && filter_match) {
    C.xa_end_pending = 1;
    if (C.mode & CDROM_MODE_AUTOPAUSE) cdrom_stop_read();
  }
  i32 size = 2048;
  if (delivered) {
    const u32 next = (C.slot_latest + 1) % CDROM_SLOTS;
    cdrom_sector_slot& s = C.slots[next];
    if (s.size > 0 && s.read_pos < s.size) cdrom_note_slot_overwritten(s.read_pos);
    std::memset(s.data, 0, sizeof s.data);
    if (C.mode & CDROM_MODE_WHOLE) {
      // An image without the raw framing still gives the whole 2340 bytes
      // a disc would: the sector is framed as a Mode 2 Form 1 data sector
      // at this address, so consecutive whole sectors keep their size.
      if (!have_raw) cd_frame_mode2_form1(raw, minute, second, frame, user);
      std::memcpy(s.data, raw + 12, 2340);
      size = 2340;
    } else {
      std::memcpy(s.data, user, 2048);
    }
    s.size = size;
    s.read_pos = 0;
    C.slot_latest = next;
    std::memcpy(C.last_sector, s.data, sizeof C.last_sector);
    cdrom_burst_note();
  } else {
    std::memset(C.last_sector, 0, sizeof C.last_sector);
    std::memcpy(C.last_sector, user, 2048);
  }
  note_header(lba, h);
  C.last_sector_size = size;
  C.last_sector_frame = static_cast<u32>(host_frame_count);
  C.last_sector_mode = C.mode;
  C.last_sector_have_raw = have_raw ? 1 : 0;
  cdrom_sector_history_record(lba, size, delivered, xa_handled || (xa_audio && !delivered),
                              delivered ? C.slots[C.slot_latest].data : user);
  cdrom_trace_record('S', 0, static_cast<u32>(lba), 0);
  if (!delivered)
    cdrom_trace_record('s', 0,
                       static_cast<u32>(file) << 24 | static_cast<u32>(channel) << 16 |
                           static_cast<u32>(submode) << 8 | coding,
                       0);
  return delivered;
}
