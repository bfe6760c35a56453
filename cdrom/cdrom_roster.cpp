// Reinsert (the lid opened and closed with the disc left in) and the roster
// of up to eight disc images a multi-disc game switches between.
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom/cdrom_state.h"
#include "cdrom/cdrom_state_port.h"
#include "cdrom/disc_image.h"
#include "cdrom/mod_disc_sectors.h"
#include "core/clock.h"

namespace {

cdrom_controller_state& C = cdrom_controller;

char roster_paths[DISC_ROSTER_MAX][DISC_ROSTER_PATH];
i32 roster_count = 0;
i32 roster_selected = 0;

void no_suffix(i32) {}
const cdrom_state_port k_no_state = {no_suffix};
const cdrom_state_port* s_state = &k_no_state;

}  // namespace

void cdrom_set_state_port(const cdrom_state_port* port) { s_state = port != nullptr ? port : &k_no_state; }

// Reading and playing are stopped before the status is overwritten, so their teardown still sees
// the old state. Buffered audio is dropped as well, and no deferred data interrupt survives the
// lid opening.
void cdrom_reinsert() {
  cdrom_stop_read();
  cdrom_stop_play();
  C.stat = cdrom_stat_without(C.stat, CDROM_STAT_PLAY);
  C.play_end_pending = 0;
  cdrom_xa_reset();
  cdrom_devices().audio_clear();
  // The whole status byte is replaced, not merged. SHELL together with ERROR is also the pair
  // cdrom_state_load takes as an open lid.
  C.stat = CDROM_STAT_SHELL | CDROM_STAT_ERROR;
  C.int1_deferred = 0;
  cdrom_open_lid();
  cdrom_lid_step();  // INT5 at once when no interrupt is flagged
  cdrom_trace_record('O', 0, CDROM_LID_CLOSE_CYCLES, 0);
}

void disc_roster_set(const char* const* paths, i32 count, i32 selected) {
  std::memset(roster_paths, 0, sizeof roster_paths);
  roster_count = 0;
  roster_selected = 0;
  if (paths == nullptr || count <= 0) return;
  for (i32 i = 0; i < count && i < DISC_ROSTER_MAX; ++i) {
    const char* p = paths[i];
    if (p == nullptr) continue;
    const size_t length = std::strlen(p);
    // A path too long for its slot keeps the slot, left empty, so the discs
    // after it keep their numbers; selecting it is refused.
    if (length > DISC_ROSTER_PATH - 1) {
      std::fprintf(stderr,
                   "tarnwick: disc %d of the roster not registered: its path is longer than %u characters\n",
                   static_cast<int>(roster_count + 1), DISC_ROSTER_PATH - 1);
      ++roster_count;
      continue;
    }
    // Only entries that are not null take a number: for A, null, B the roster holds A as disc 1
    // and B as disc 2. `selected` is compared with these numbers, not with indexes of `paths`.
    std::memcpy(roster_paths[roster_count++], p, length + 1);
  }
  roster_selected = selected >= 1 && selected <= roster_count ? selected : 0;
}

i32 disc_roster_count() { return roster_count; }
i32 disc_roster_selected() { return roster_selected; }

const char* disc_roster_path(i32 n) {
  if (n < 1 || n > roster_count) return nullptr;
  return roster_paths[n - 1];
}

bool disc_roster_select(i32 n) {
  // Checked before anything is touched, so a refused number leaves the drive and the mounted disc
  // as they were.
  if (n < 1 || n > roster_count || roster_paths[n - 1][0] == '\0') return false;
  cdrom_reinsert();
  // The old image is closed before the new one is mounted. A failed mount therefore cannot fall
  // back to the old disc, and the selection becomes 0.
  cdrom_close_image(cdrom_disc);
  cdrom_disc = cdrom_mount_image(roster_paths[n - 1]);
  if (cdrom_disc == nullptr) {
    roster_selected = 0;
    return false;
  }
  // Everything read or located on the old disc is forgotten: the slots are emptied, -1 marks no
  // last sector and no seek target, and a warm route in progress is dropped because its addresses
  // belong to the other disc.
  for (cdrom_sector_slot& s : C.slots) s.size = s.read_pos = 0;
  C.request &= 0x7F;
  C.slot_current = C.slot_latest = 0;
  C.last_sector_lba = -1;
  C.last_sector_size = 0;
  C.setloc_lba = -1;
  cdrom_warm_disarm();
  roster_selected = n;
  s_state->disc_suffix(roster_count >= 2 ? n : 0);
  cdrom_trace_record('M', static_cast<u32>(n), 1, 0);
  return true;
}

u32 cdrom_disc_sector_count() {
  if (cdrom_disc == nullptr) return 0;
  return mod_disc_extend_leadout(disc_image_leadout(cdrom_disc));
}

i32 cdrom_disc_track_count() {
  if (cdrom_disc == nullptr) return 0;
  // A nonzero appended base adds exactly one track, however many sectors were appended.
  return static_cast<i32>(disc_image_track_count(cdrom_disc)) + (mod_disc_appended_base() != 0 ? 1 : 0);
}
