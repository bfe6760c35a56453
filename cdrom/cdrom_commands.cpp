// The command set: first responses, the one owed second response, Play,
// and the pause and seek times.
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "cdrom/cdrom_diag.h"
#include "core/clock.h"
#include "diag/event_ring.h"

namespace {

// Runs the drive's commands against the shared controller state. cdrom_execute_command empties the
// response buffer, and run_command picks a handler that fills it and raises INT3 or INT5. Commands
// that finish later also call schedule, which fills the single pending slot; cdrom_second_response
// answers from it once the deadline has passed and the first interrupt is acknowledged. Handlers
// change C.stat before they respond, because the status byte is copied at that moment.
cdrom_controller_state& C = cdrom_controller;

void respond(u8 b) {
  // The buffer holds 16 bytes and further ones are dropped. Bytes are appended, so the count must
  // have been reset before a new answer begins.
  if (C.response_count <= 15) C.response[C.response_count++] = b;
}

u8 bcd(i32 v) { return static_cast<u8>(((v / 10) << 4) | (v % 10)); }
// Takes 6 off for each ten: 0x59 is 89, less 5 * 6, which gives 59.
i32 unbcd(u8 b) { return b - (b >> 4) * 6; }

// MSF of an LBA in BCD.
void respond_msf(i32 lba) {
  // Sector 0 lies at 00:02:00, so -150 is the lowest position that can be written as a time. LBA
  // 4350 becomes 4500 and is answered as 01 00 00.
  if (lba < -150) lba = -150;
  const i32 v = lba + 150;
  respond(bcd(v / 4500 % 100));
  respond(bcd(v % 4500 / 75));
  respond(bcd(v % 75));
}

void int3() {
  respond(C.stat);
  cdrom_raise_irq(3);
}

// The status comes in as an argument so that callers can add error bits to the answer alone;
// C.stat does not keep them. A negative second leaves out the second byte.
void error5(u8 stat, int second = -1) {
  respond(stat);
  if (second >= 0) respond(static_cast<u8>(second));
  cdrom_raise_irq(5);
}

// There is one slot, so scheduling replaces whatever was pending. The deadline is only the
// earliest moment: the second response also waits until irq_flag is 0.
void schedule(u8 cmd, u32 delay) {
  C.pending_cmd = cmd;
  C.pending = 1;
  C.pending_phase = 1;
  C.pending_deadline = clock_cycles + delay;
  switch (cmd) {
    case CDROM_CMD_MOTORON: cdrom_timing_note_delay(CDROM_DELAY_MOTOR, delay); break;
    case CDROM_CMD_STOP: cdrom_timing_note_delay(CDROM_DELAY_STOP, delay); break;
    case CDROM_CMD_PAUSE: cdrom_timing_note_delay(CDROM_DELAY_PAUSE, delay); break;
    case CDROM_CMD_SEEKL:
    case CDROM_CMD_SEEKP: cdrom_timing_note_delay(CDROM_DELAY_SEEK, delay); break;
    default: break;
  }
}

// Stop the read, stop play, clear the play bit, reset XA and the CD ring.
void halt_drive() {
  cdrom_stop_read();
  cdrom_stop_play();
  C.stat = cdrom_stat_without(C.stat, CDROM_STAT_PLAY);
  cdrom_xa_reset();
  cdrom_devices().audio_clear();
}

u32 pause_delay() {
  i64 p;
  // A running read is measured from the head, otherwise the last sector read is used, and an idle
  // drive takes the short fixed time.
  if (C.reading) p = cdrom_head_lba();
  else if (C.stat & (CDROM_STAT_READ | CDROM_STAT_PLAY)) p = C.last_sector_lba;
  else return 5000;
  if (p < 0) p = 0;
  // The time grows with the distance from the disc's start: sector 4500 gives 42596 + 1124584 =
  // 1167180, doubled to 2334360 at single speed. The product is formed in 64 bits because late
  // sectors would overflow 32.
  u64 d = static_cast<u64>(p) * 42596u / 4500u + 1124584u;
  if (!(C.mode & CDROM_MODE_SPEED2)) d *= 2;
  return static_cast<u32>(d);
}

void cmd_play(const u8* params, i32 count) {
  if (!cdrom_disc_present()) return error5(C.stat | CDROM_STAT_ERROR);
  // The track number is BCD; a missing or zero parameter means play from the Setloc position.
  const i32 t = count > 0 && params[0] != 0 ? unbcd(params[0]) : 0;
  i32 track = 0;
  i32 start = 0;
  const i32 tracks = cdrom_track_count(cdrom_disc);
  if (t != 0) {
    track = t;
    start = static_cast<i32>(cdrom_track_start(cdrom_disc, t));
  } else {
    i32 pos = C.setloc_lba;
    if (pos < 0) {
      pos = cdrom_msf_to_lba(C.seek_msf[0], C.seek_msf[1], C.seek_msf[2]);
      if (pos < 0) pos = 0;
    }
    // Finds the last track whose pregap begins at or before pos, so a position inside a pregap
    // belongs to the track that follows it. Track stays 0 if none qualifies.
    for (i32 n = 1; n <= tracks; ++n) {
      if (cdrom_track_pregap_start(cdrom_disc, n) > static_cast<u32>(pos)) break;
      track = n;
    }
    start = pos;
  }
  if (track >= 1 && track <= tracks && cdrom_track_is_audio(cdrom_disc, track)) {
    cdrom_stop_read();
    cdrom_devices().audio_clear();
    C.play_end_pending = 0;
    C.play_active = 1;
    C.play_track = track;
    C.play_lba = start;
    // The first sector is due one full period after the command, not at once.
    C.play_delay = static_cast<i32>(CDROM_PERIOD_1X);
  } else if (t != 0) {
    return error5(C.stat | CDROM_STAT_ERROR, 0x10);
  } else {
    cdrom_stop_read();
    C.play_end_pending = 0;
  }
  C.stat = static_cast<u8>(cdrom_stat_without(C.stat, CDROM_STAT_ACTIVITY | CDROM_STAT_MOTOR) |
                           CDROM_STAT_PLAY | CDROM_STAT_MOTOR);
  int3();
}

void cmd_read(u8 cmd) {
  if (!cdrom_disc_present()) return error5(C.stat | CDROM_STAT_ERROR);
  // A repeated read command keeps the running stream if no new Setloc waits or if it names the
  // sector the head is already on. Arming again here would restart the read.
  if (C.reading && (C.setloc_pending != 1 || cdrom_head_lba() == C.setloc_lba)) {
    C.setloc_pending = 0;
    return int3();
  }
  cdrom_read_arm(cmd);
  int3();
}

// The header of the last sector read; with none read since the drive was
// reset or Init ran there is nothing to answer with, an error.
void cmd_getloc_l() {
  if (C.last_sector_lba < 0) return error5(C.stat | CDROM_STAT_ERROR, 0x80);
  respond_msf(C.last_sector_lba);
  respond(C.last_header_mode ? C.last_header_mode : 2);
  respond(C.last_file);
  respond(C.last_channel);
  respond(C.last_submode);
  respond(C.last_coding);
  cdrom_raise_irq(3);
}

void cmd_getloc_p() {
  // Answers eight bytes: track, index, time within the track and absolute time. Playing sector
  // 4600 of a track that starts at 4000 gives 00 08 00 and 01 03 25. Outside play the head
  // position is given as if in track 1 from sector 0.
  i32 pos, track, start;
  if (C.play_active) {
    pos = C.play_lba;
    track = C.play_track;
    start = static_cast<i32>(cdrom_track_start(cdrom_disc, track));
  } else {
    pos = cdrom_head_lba();
    track = 1;
    start = 0;
  }
  i32 rel = pos - start;
  // Inside a pregap the position lies before the track start, and the track time is held at zero.
  if (rel < 0) rel = 0;
  respond(bcd(track % 100));
  respond(0x01);
  respond(bcd(rel / 4500 % 100));
  respond(bcd(rel % 4500 / 75));
  respond(bcd(rel % 75));
  respond_msf(pos);
  cdrom_raise_irq(3);
}

void cmd_get_td(const u8* params, i32 count) {
  if (!cdrom_disc_present()) return error5(C.stat | CDROM_STAT_ERROR, 0x80);
  const u8 t = count > 0 ? params[0] : 0;
  const i32 n = unbcd(t);
  u32 pos;
  // 0xAA needs its own test because unbcd turns it into 110, not 0.
  if (t == 0xAA || n == 0) pos = cdrom_leadout(cdrom_disc);
  else pos = n <= cdrom_track_count(cdrom_disc) ? cdrom_track_start(cdrom_disc, n) : 0;
  // Only minutes and seconds are answered: a track starting at sector 10000 gives 10150, which is
  // 02 15 with the remaining frames dropped.
  const i32 v = static_cast<i32>(pos) + 150;
  respond(C.stat);
  respond(bcd(v / 4500 % 100));
  respond(bcd(v % 4500 / 75));
  cdrom_raise_irq(3);
}

}  // namespace

// Takes plain binary values, so BCD parameters must go through unbcd first. 00:02:00 gives 0, and
// 00:00:00 gives -150.
i32 cdrom_msf_to_lba(i32 m, i32 s, i32 f) { return m * 4500 + s * 75 + f - 150; }

i32 cdrom_head_lba() { return cdrom_msf_to_lba(C.read_msf[0], C.read_msf[1], C.read_msf[2]); }

// Also drops a deferred INT1, so that a later acknowledge sets no rearm deadline for a read that
// has ended. C.stat is left alone; callers clear the activity bits themselves.
void cdrom_stop_read() {
  C.reading = 0;
  C.read_cmd = 0;
  C.read_delay = 0;
  C.read_deadline = 0;
  C.int1_deferred = 0;
  C.int1_deferred_stat = 0;
  C.int1_rearm_deadline = 0;
}

// The error bits go into the response only, while C.stat just loses its activity bits. The
// interrupt is raised here but reaches the CPU through a later cdrom_deliver_irq.
void cdrom_answer_read_error() {
  cdrom_stop_read();
  C.stat = cdrom_stat_without(C.stat, CDROM_STAT_ACTIVITY);
  C.response_read = C.response_count = 0;
  C.response[C.response_count++] = static_cast<u8>(C.stat | CDROM_STAT_ERROR | CDROM_STAT_SEEK_ERROR);
  C.response[C.response_count++] = 0x04;
  cdrom_raise_irq(5);
}

// Forgets a held end-of-track INT4 as well. The play bit in C.stat is left to the caller.
void cdrom_stop_play() {
  C.play_active = 0;
  C.play_track = 0;
  C.play_delay = 0;
  C.play_end_pending = 0;
}

void cdrom_xa_reset() {
  std::memset(C.xa_history, 0, sizeof C.xa_history);
  C.xa_file = C.xa_channel = C.xa_coding = 0xFF;
  C.xa_stream_active = 0;
}

static u32 floor_500(u32 v) { return v < CDROM_POLICY_FLOOR ? CDROM_POLICY_FLOOR : v; }

static u32 instant_period() {
  // A budget of zero or less counts as 1, which keeps the division defined.
  const i32 n = C.instant_max_per_frame > 0 ? C.instant_max_per_frame : 1;
  return CDROM_POLICY_FRAME / static_cast<u32>(n);
}

// An active XA stream fixes the time whatever the speed setting. Otherwise divisor 0 means instant
// and other values divide the base, so 2 gives 15000 unless the floor is higher. Stop resets XA
// first and so never takes the fixed branch.
u32 cdrom_motor_delay() {
  if (C.xa_stream_active) return 30000;
  if (C.speed_divisor == 0) return floor_500(instant_period());
  return floor_500(30000u / static_cast<u32>(C.speed_divisor));
}

u32 cdrom_seek_delay() {
  // far_seek comes from the last Setloc. With divisor 4 a far seek takes 1806336 / 4 = 451584 and
  // a near one 512, before the floor is applied.
  const u32 base = C.far_seek ? 0x1B9000u : 2048u;
  if (C.speed_divisor == 0) return floor_500(instant_period());
  return floor_500(base / static_cast<u32>(C.speed_divisor));
}

// The first responses of the commands that answer at once or schedule a
// second response; the longer ones have a step of their own.

static void cmd_getstat(bool disc) {
  C.stat |= disc ? CDROM_STAT_MOTOR : CDROM_STAT_SHELL;
  int3();
  // Cleared after the answer, so the first Getstat with the lid closed again still shows the shell
  // bit and software can notice the disc change. While the lid is open the latch stays.
  if (!C.lid_open && C.shell_open_latch) {
    C.shell_open_latch = 0;
    C.stat &= static_cast<u8>(~CDROM_STAT_SHELL);
  }
}

static void cmd_setloc(const u8* params, i32 count) {
  if (count >= 3) {
    const i32 m = unbcd(params[0]), s = unbcd(params[1]), f = unbcd(params[2]);
    // The reference must be taken before seek_msf is overwritten, or with no sector read yet the
    // distance would be zero.
    const i32 ref = C.last_sector_lba >= 0
                        ? C.last_sector_lba
                        : cdrom_msf_to_lba(C.seek_msf[0], C.seek_msf[1], C.seek_msf[2]);
    C.seek_msf[0] = static_cast<u8>(m);
    C.seek_msf[1] = static_cast<u8>(s);
    C.seek_msf[2] = static_cast<u8>(f);
    C.setloc_lba = cdrom_msf_to_lba(m, s, f);
    C.setloc_pending = 1;
    const i32 dist = C.setloc_lba > ref ? C.setloc_lba - ref : ref - C.setloc_lba;
    // From sector 1000, a target of 1016 is near and 1017 is far.
    C.far_seek = dist >= 17 ? 1 : 0;
    cdrom_warm_track_setloc(C.setloc_lba);
  }
  int3();
}

static void cmd_motor_on(u8 cmd) {
  if (C.stat & CDROM_STAT_MOTOR) {
    error5(C.stat | CDROM_STAT_ERROR, 0x20);
  } else {
    int3();
    schedule(cmd, cdrom_motor_delay());
  }
}

static void cmd_stop(u8 cmd) {
  halt_drive();
  // The motor bit stays set in this first answer; the second response clears it.
  C.stat = cdrom_stat_without(C.stat, CDROM_STAT_ACTIVITY);
  int3();
  schedule(cmd, cdrom_motor_delay());
}

static void cmd_pause(u8 cmd) {
  // Must be worked out before halt_drive, which clears the reading flag and the play bit that
  // pause_delay looks at.
  const u32 delay = pause_delay();
  halt_drive();
  C.stat = cdrom_stat_without(C.stat, CDROM_STAT_READ | CDROM_STAT_PLAY);
  int3();
  schedule(cmd, delay);
}

static void cmd_init(u8 cmd, bool disc) {
  cdrom_stop_read();
  cdrom_stop_play();
  C.stat = cdrom_stat_without(C.stat, CDROM_STAT_PLAY);
  cdrom_devices().audio_clear();
  cdrom_xa_reset();
  C.stat = disc ? CDROM_STAT_MOTOR : CDROM_STAT_SHELL;
  C.last_sector_lba = -1;  // GetlocL has no header until a sector is read again
  int3();
  schedule(cmd, CDROM_INIT_DELAY);
}

static void cmd_setfilter(const u8* params, i32 count) {
  if (count >= 2) {
    C.filter_file = params[0];
    C.filter_channel = params[1];
    // Decoder history from the previous file and channel must not run into the newly selected one.
    cdrom_xa_reset();
  }
  int3();
}

static void cmd_setmode(const u8* params, i32 count) {
  if (count >= 1) {
    C.mode = params[0];
    // Turning XA off discards the sound already queued; with the bit still set a running stream
    // carries on undisturbed.
    if (!(C.mode & CDROM_MODE_XA)) {
      cdrom_xa_reset();
      cdrom_devices().audio_clear();
    }
  }
  int3();
}

static void cmd_getparam() {
  respond(C.stat);
  respond(C.mode);
  respond(0x00);
  respond(C.filter_file);
  respond(C.filter_channel);
  cdrom_raise_irq(3);
}

static void cmd_get_tn(bool disc) {
  i32 n = disc ? cdrom_track_count(cdrom_disc) : 1;
  // The answer is at least one track, also when no disc is present.
  if (n < 1) n = 1;
  respond(C.stat);
  respond(0x01);
  respond(bcd(n % 100));
  cdrom_raise_irq(3);
}

static void cmd_seek(u8 cmd, bool disc) {
  if (!disc) {
    error5(C.stat | CDROM_STAT_ERROR | CDROM_STAT_SEEK_ERROR);
    return;
  }
  cdrom_stop_read();
  cdrom_xa_reset();
  cdrom_devices().audio_clear();
  cdrom_stop_play();
  // The head takes the target at once, so cdrom_head_lba already gives the new position while the
  // seek bit is set.
  for (int i = 0; i < 3; ++i) C.read_msf[i] = C.seek_msf[i];
  C.stat = static_cast<u8>(cdrom_stat_without(C.stat, CDROM_STAT_ACTIVITY) | CDROM_STAT_SEEK);
  int3();
  schedule(cmd, cdrom_seek_delay());
}

static void cmd_test(const u8* params, i32 count) {
  // This subfunction answers four fixed bytes without a status byte; other values get the plain
  // INT3.
  if (count >= 1 && params[0] == 0x20) {
    respond(0x94);
    respond(0x09);
    respond(0x19);
    respond(0xC0);
    cdrom_raise_irq(3);
  } else {
    int3();
  }
}

// The command's first response from the parameters taken.
static void run_command(u8 cmd, const u8* params, i32 count) {
  const bool disc = cdrom_disc_present();
  switch (cmd) {
    case CDROM_CMD_GETSTAT: cmd_getstat(disc); break;
    case CDROM_CMD_SETLOC: cmd_setloc(params, count); break;
    case CDROM_CMD_PLAY: cmd_play(params, count); break;
    case CDROM_CMD_READN:
    case CDROM_CMD_READS: cmd_read(cmd); break;
    case CDROM_CMD_MOTORON: cmd_motor_on(cmd); break;
    case CDROM_CMD_STOP: cmd_stop(cmd); break;
    case CDROM_CMD_PAUSE: cmd_pause(cmd); break;
    case CDROM_CMD_INIT: cmd_init(cmd, disc); break;
    case CDROM_CMD_MUTE:
      C.muted = 1;
      int3();
      break;
    case CDROM_CMD_DEMUTE:
      C.muted = 0;
      int3();
      break;
    case CDROM_CMD_SETFILTER: cmd_setfilter(params, count); break;
    case CDROM_CMD_SETMODE: cmd_setmode(params, count); break;
    case CDROM_CMD_GETPARAM: cmd_getparam(); break;
    case CDROM_CMD_GETLOCL: cmd_getloc_l(); break;
    case CDROM_CMD_GETLOCP: cmd_getloc_p(); break;
    case CDROM_CMD_GETTN: cmd_get_tn(disc); break;
    case CDROM_CMD_GETTD: cmd_get_td(params, count); break;
    case CDROM_CMD_SEEKL:
    case CDROM_CMD_SEEKP: cmd_seek(cmd, disc); break;
    case CDROM_CMD_TEST: cmd_test(params, count); break;
    case CDROM_CMD_GETID:
      int3();
      schedule(cmd, CDROM_GETID_DELAY);
      break;
    case CDROM_CMD_READTOC:
      int3();
      schedule(cmd, CDROM_READTOC_DELAY);
      break;
    default:
      error5(C.stat | CDROM_STAT_ERROR);
      break;
  }
}

void cdrom_execute_command(u8 cmd) {
  event_ring_push(EVENT_ENQ, 17, cmd);
  // A new command cancels the second response still owed by the previous one, which then never
  // arrives.
  if (C.pending) {
    cdrom_trace_record('X', 0, cmd, 0);
    C.pending = 0;
  }
  u8 params[16];
  const i32 count = C.param_count < 16 ? C.param_count : 16;
  std::memcpy(params, C.params, static_cast<std::size_t>(count));
  C.response_read = 0;
  C.response_count = 0;
  cdrom_trace_record('C', 0, cmd, 0);
  // Records the command when the function leaves, after its response is set up. It is declared
  // after params, so it is destroyed first and its pointer is still valid then.
  struct history_on_exit {
    u8 cmd;
    const u8* params;
    i32 count;
    ~history_on_exit() { cdrom_command_history_record('C', cmd, params, count); }
  } history{cmd, params, count};
  run_command(cmd, params, count);
  C.param_count = 0;
  cdrom_deliver_irq();
}

void cdrom_second_response() {
  // All three conditions are needed: answering while irq_flag stands would overwrite a response
  // that has not been acknowledged.
  if (!C.pending || clock_cycles < C.pending_deadline || C.irq_flag != 0) return;
  C.pending = 0;
  C.pending_deadline = 0;
  C.response_read = 0;
  C.response_count = 0;
  switch (C.pending_cmd) {
    case CDROM_CMD_MOTORON:
      C.stat |= CDROM_STAT_MOTOR;
      respond(C.stat);
      cdrom_raise_irq(2);
      break;
    case CDROM_CMD_STOP:
      C.stat = cdrom_stat_without(C.stat, CDROM_STAT_ACTIVITY | CDROM_STAT_MOTOR);
      respond(C.stat);
      cdrom_raise_irq(2);
      break;
    case CDROM_CMD_PAUSE:
      C.stat = cdrom_stat_without(C.stat, CDROM_STAT_READ);
      respond(C.stat);
      cdrom_raise_irq(2);
      break;
    case CDROM_CMD_INIT:
    case CDROM_CMD_READTOC:
      respond(C.stat);
      cdrom_raise_irq(2);
      break;
    case CDROM_CMD_SEEKL:
    case CDROM_CMD_SEEKP:
      // The head rests at the target: neither seeking nor reading.
      C.stat = cdrom_stat_without(C.stat, CDROM_STAT_ACTIVITY);
      // Runs for SeekL only; SeekP leaves the last header as it was.
      if (C.pending_cmd == CDROM_CMD_SEEKL) cdrom_note_seek_header(cdrom_head_lba());
      // The distance is used up, so another seek without a new Setloc counts as near.
      C.far_seek = 0;
      C.setloc_pending = 0;
      respond(C.stat);
      cdrom_raise_irq(2);
      break;
    case CDROM_CMD_GETID:
      if (!cdrom_disc_present()) {
        respond(C.stat | CDROM_STAT_ID_ERROR);
        respond(0x80);
        cdrom_raise_irq(5);
      } else {
        respond(C.stat);
        respond(0x00);
        respond(0x20);
        respond(0x00);
        // With the four bytes above this makes eight; letters that were not set go out as zero
        // bytes.
        for (char ch : C.region_code) respond(static_cast<u8>(ch));
        cdrom_raise_irq(2);
      }
      break;
    case CDROM_CMD_READN:
    case CDROM_CMD_READS:
      if (C.reading) {
        const bool delivered = cdrom_deliver_sector(C.read_msf[0], C.read_msf[1], C.read_msf[2]);
        // The head moves on even if the sector was not delivered; in that case no INT1 is raised.
        cdrom_advance_head();
        if (delivered) {
          // Points the data port at the sector just stored before software is told about it.
          C.slot_current = C.slot_latest;
          respond(C.stat);
          cdrom_raise_irq(1);
        }
      }
      break;
    default:
      break;
  }
  cdrom_deliver_irq();
}
