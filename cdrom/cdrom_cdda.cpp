// CD-DA play: while Play runs, one raw audio sector per single-speed period
// goes through the mute and the volume matrix into the SPU's CD audio ring,
// with the report interrupts of Setmode bit 2 and the end-of-track rules.
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_audio.h"
#include "cdrom/cdrom_devices_port.h"
#include "cdrom/cdrom_diag.h"
#include "core/stereo_frame.h"

namespace {

// Plays CD-DA from a countdown: cdrom_play_step takes elapsed time off play_delay and, when it
// runs out, reads a raw sector, reports, mutes, scales and pushes 588 frames. Its state sits in
// the shared controller, whose response buffer and irq_flag the command code uses too. A report is
// skipped while an interrupt stands, whereas the end-of-track INT4 is held in play_end_pending.
cdrom_controller_state& C = cdrom_controller;

u8 bcd(i32 v) { return static_cast<u8>(((v / 10) << 4) | (v % 10)); }

void report(const spu_frame* frames) {
  const i32 abs_frame = C.play_lba + 150;
  // Lets through one sector in ten: frames 0, 10 and so on up to 70 within a second.
  if (abs_frame % 75 % 10 != 0) return;
  const i32 start = cdrom_disc ? static_cast<i32>(cdrom_track_start(cdrom_disc, C.play_track)) : 0;
  i32 peak = 0;
  for (u32 i = 0; i < 588; ++i) {
    const i32 v = frames[i].left < 0 ? -frames[i].left : frames[i].left;
    if (v > peak) peak = v;
  }
  if (peak > 0x7FFF) peak = 0x7FFF;
  u8* r = C.response;
  r[0] = C.stat;
  r[1] = bcd(C.play_track);
  r[2] = C.play_lba >= start ? 1 : 0;
  const i32 tens = abs_frame % 75 / 10;
  // Even tens give absolute time, odd tens the distance from the track start with bit 7 set in the
  // seconds. play_lba 4370 is frame 4520, tens 2, so 01 00 20; play_lba 4360 in a track starting
  // at 4000 has tens 1 and distance 360, so 00 84 60.
  if (tens % 2 == 0) {
    r[3] = bcd(abs_frame / 4500);
    r[4] = bcd(abs_frame / 75 % 60);
    r[5] = static_cast<u8>(tens << 4);
  } else {
    const i32 d = C.play_lba >= start ? C.play_lba - start : start - C.play_lba;
    r[3] = bcd(d / 4500);
    r[4] = static_cast<u8>(bcd(d / 75 % 60) | 0x80);
    r[5] = bcd(d % 75);
  }
  r[6] = static_cast<u8>(peak & 0xFF);
  r[7] = static_cast<u8>(peak >> 8);
  C.response_read = 0;
  C.response_count = 8;
  cdrom_raise_irq(1);
}

void raise_data_end() {
  C.play_end_pending = 1;
  // The standing interrupt still owns the response buffer, for example when report has just raised
  // INT1 for this same sector.
  if (C.irq_flag != 0) return;
  C.play_end_pending = 0;
  C.response_read = 0;
  C.response_count = 1;
  C.response[0] = C.stat;
  cdrom_raise_irq(4);
}

// True when play_lba has left the current track.
bool track_ended() {
  if (!cdrom_disc_present()) return true;
  const i32 n = cdrom_track_count(cdrom_disc);
  if (C.play_track < n) {
    const u32 next = cdrom_track_pregap_start(cdrom_disc, C.play_track + 1);
    return next == 0 || static_cast<u32>(C.play_lba) >= next;
  }
  const u32 end = cdrom_leadout(cdrom_disc);
  return end == 0 || static_cast<u32>(C.play_lba) >= end;
}

}  // namespace

void cdrom_play_step(u32 elapsed) {
  if (!C.play_active) return;
  const i64 left = static_cast<i64>(C.play_delay) - elapsed;
  C.play_delay = static_cast<i32>(left < -0x7FFFFFFF ? -0x7FFFFFFF : left);
  if (C.play_delay > 0) return;
  static u8 raw[2352];
  static spu_frame frames[588];
  u32 played = 0;
  while (C.play_active && C.play_delay <= 0 && played < 16) {
    if (!cdrom_disc_present() || C.play_lba < 0 ||
        !cdrom_read_play_sector(cdrom_disc, static_cast<u32>(C.play_lba), raw, sizeof raw))
      std::memset(raw, 0, sizeof raw);
    for (u32 i = 0; i < 588; ++i) {
      frames[i].left = static_cast<i16>(raw[i * 4] | raw[i * 4 + 1] << 8);
      frames[i].right = static_cast<i16>(raw[i * 4 + 2] | raw[i * 4 + 3] << 8);
    }
    if ((C.mode & CDROM_MODE_REPORT) && C.irq_flag == 0) report(frames);
    // Muting follows the report, so the peak is measured on the sector as read.
    if (C.muted) std::memset(frames, 0, sizeof frames);
    cdrom_apply_volume(frames, 588, C.volume);
    cdrom_devices().audio_push(frames, 588);
    ++C.play_sectors;
    cdrom_trace_record('d', 0, static_cast<u32>(C.play_lba), static_cast<u8>(C.play_track));
    C.play_delay += static_cast<i32>(CDROM_PERIOD_1X);
    ++C.play_lba;
    ++played;
    if (track_ended()) {
      const i32 n = cdrom_disc_present() ? cdrom_track_count(cdrom_disc) : 0;
      // Without a disc n is 0, so the second test ends play before the next track is looked up.
      if ((C.mode & CDROM_MODE_AUTOPAUSE) || C.play_track >= n ||
          !cdrom_track_is_audio(cdrom_disc, C.play_track + 1)) {
        C.play_active = 0;
        C.play_track = 0;
        C.play_delay = 0;
        C.stat = cdrom_stat_without(C.stat, CDROM_STAT_PLAY);
        raise_data_end();
      } else {
        ++C.play_track;
      }
    }
  }
  // After 16 sectors in one call the remaining backlog is dropped and play resumes one period
  // later.
  if (C.play_active && played == 16 && C.play_delay <= 0) C.play_delay = static_cast<i32>(CDROM_PERIOD_1X);
}
