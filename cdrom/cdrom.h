// The CD-ROM drive: the controller the guest reaches through 0x1F801800-03,
// its command set, the sector timing with its speed policies, DMA channel 3
// and the drive's view of the mounted disc.
//
// Everything runs on the emulation thread. "Now" is the committed guest
// cycle counter `clock_cycles`, read without pending cycles. An interrupt is
// flagged (and readable) at once and signalled on interrupt line 2 from its
// deadline on, 5,000 cycles after it was raised.
#pragma once

#include <cstddef>
#include <string>

#include "core/types.h"

struct disc_image;

// ---- constants ----
constexpr u32 CDROM_REG_BASE = 0x1F801800u;
constexpr u32 CDROM_IRQ_DELAY = 5000u;            // raise -> signal
constexpr u32 CDROM_SLOTS = 8u;
constexpr u32 CDROM_SLOT_BYTES = 2340u;
constexpr u32 CDROM_PERIOD_1X = 451584u;          // 0x6E400: 75 sectors/s
constexpr u32 CDROM_PERIOD_2X = 225792u;          // 0x37200: 150 sectors/s
constexpr u32 CDROM_POLICY_FRAME = 564480u;       // NTSC frame of the rate policies
constexpr u32 CDROM_POLICY_FLOOR = 500u;          // least period of every policy
constexpr u32 CDROM_INT1_REARM = 500u;            // acknowledge -> deferred INT1
constexpr u32 CDROM_LID_CLOSE_CYCLES = 67737600u; // two seconds
constexpr u32 CDROM_GETID_DELAY = 33868u;
constexpr u32 CDROM_INIT_DELAY = 131072u;
constexpr u32 CDROM_READTOC_DELAY = 30000000u;
constexpr u32 CDROM_MAX_WARM_ROUTES = 16u;
constexpr u32 CDROM_WARM_ROUTE_ENTRIES = 64u;
constexpr u32 CDROM_BURSTS = 128u;

// The command bytes the guest writes to the command register.
enum cdrom_command : u8 {
  CDROM_CMD_GETSTAT = 0x01, CDROM_CMD_SETLOC = 0x02, CDROM_CMD_PLAY = 0x03,
  CDROM_CMD_FORWARD = 0x04, CDROM_CMD_BACKWARD = 0x05, CDROM_CMD_READN = 0x06,
  CDROM_CMD_MOTORON = 0x07, CDROM_CMD_STOP = 0x08, CDROM_CMD_PAUSE = 0x09,
  CDROM_CMD_INIT = 0x0A, CDROM_CMD_MUTE = 0x0B, CDROM_CMD_DEMUTE = 0x0C,
  CDROM_CMD_SETFILTER = 0x0D, CDROM_CMD_SETMODE = 0x0E, CDROM_CMD_GETPARAM = 0x0F,
  CDROM_CMD_GETLOCL = 0x10, CDROM_CMD_GETLOCP = 0x11, CDROM_CMD_SETSESSION = 0x12,
  CDROM_CMD_GETTN = 0x13, CDROM_CMD_GETTD = 0x14, CDROM_CMD_SEEKL = 0x15,
  CDROM_CMD_SEEKP = 0x16, CDROM_CMD_TEST = 0x19, CDROM_CMD_GETID = 0x1A,
  CDROM_CMD_READS = 0x1B, CDROM_CMD_RESET = 0x1C, CDROM_CMD_GETQ = 0x1D,
  CDROM_CMD_READTOC = 0x1E,
};

// Status byte (`stat`), the first byte of most responses.
//   bit 0 error | 1 motor on | 2 seek error | 3 id error
//   bit 4 shell open | 5 reading | 6 seeking | 7 playing audio
// At most one of reading, seeking and playing is set at a time.
constexpr u8 CDROM_STAT_ERROR = 0x01, CDROM_STAT_MOTOR = 0x02, CDROM_STAT_SEEK_ERROR = 0x04,
             CDROM_STAT_ID_ERROR = 0x08, CDROM_STAT_SHELL = 0x10, CDROM_STAT_READ = 0x20,
             CDROM_STAT_SEEK = 0x40, CDROM_STAT_PLAY = 0x80;
// What the head is doing: reading, seeking or playing.
constexpr u8 CDROM_STAT_ACTIVITY = CDROM_STAT_READ | CDROM_STAT_SEEK | CDROM_STAT_PLAY;
// The status without the given bits.
constexpr u8 cdrom_stat_without(u8 stat, u8 bits) { return static_cast<u8>(stat & ~bits); }
// Setmode bits the drive uses.
constexpr u8 CDROM_MODE_AUTOPAUSE = 0x02, CDROM_MODE_REPORT = 0x04, CDROM_MODE_FILTER = 0x08,
             CDROM_MODE_WHOLE = 0x20, CDROM_MODE_XA = 0x40, CDROM_MODE_SPEED2 = 0x80;

struct cdrom_sector_slot {
  u8 data[CDROM_SLOT_BYTES];
  i32 size;      // bytes held; 0 = empty
  i32 read_pos;  // next byte the data register or DMA takes
};

// The controller. Fields in the save block's order up to `int1_deferred_stat`;
// the rest is not saved.
struct cdrom_controller_state {
  // registers, FIFOs and interrupt
  u8 index;            // register bank 0..3
  u8 stat;             // drive status byte
  u8 request;          // request register; bit 7 = want data
  u8 irq_enable;       // enable mask, bits 0-4
  u8 irq_flag;         // pending interrupt number (0 none .. 5)
  i32 irq_delivered;   // the pending interrupt reached the interrupt controller
  i32 response_seq;    // responses produced
  i32 delivered_seq;   // response_seq when the last interrupt was signalled
  u64 irq_deadline;    // cycle from which the pending interrupt may be signalled
  u8 params[16];
  i32 param_count;
  u8 response[16];
  i32 response_read;
  i32 response_count;
  // sector buffer
  cdrom_sector_slot slots[CDROM_SLOTS];
  u32 slot_current;    // slot the data register and DMA read
  u32 slot_latest;     // slot filled last
  u8 last_sector[CDROM_SLOT_BYTES];
  i32 last_sector_lba;  // -1 none
  i32 last_sector_size;
  u32 last_sector_frame;
  u8 last_sector_mode;
  u8 last_sector_have_raw;
  u8 last_header_mode;
  u8 last_file, last_channel, last_submode, last_coding;
  // positioning and reading
  u8 seek_msf[3];      // last Setloc target, binary minute/second/frame
  i32 setloc_lba;      // -1 none
  i32 far_seek;        // the Setloc target is 17 or more sectors away
  i32 reading;
  i32 read_msf[3];     // head: position of the next sector to read
  u8 mode;             // Setmode byte
  u8 read_cmd;         // 0x06 or 0x1B while reading
  i32 read_delay;      // cycles to the next sector (negative by lateness)
  u8 filter_file, filter_channel;
  u8 muted;
  // audio play
  i32 play_active, play_track, play_lba, play_delay;
  i32 play_end_pending;  // an INT4 is owed for the end of play
  i32 xa_end_pending;    // an INT4 is owed for an XA end-of-file sector
  u64 play_sectors;
  // XA decoder
  i32 xa_history[4];
  u8 xa_file, xa_channel, xa_coding;  // 0xFF = none
  i32 xa_stream_active;
  // speed
  i32 speed_divisor;            // active; 0 = instant
  i32 speed_divisor_requested;  // applied when the game starts
  i32 instant_max_per_frame;    // sectors per video frame in instant mode
  // command state
  u8 pending_cmd;
  i32 pending;                  // a second response is owed
  u64 pending_deadline;
  i32 pending_phase;
  u8 queued_cmd;
  u8 queued_params[16];
  i32 queued_count;
  i32 queued;
  u8 int1_deferred;             // an INT1 waits for the previous acknowledge
  u8 int1_deferred_stat;
  // not saved
  u64 int1_rearm_deadline;      // 0 none
  u32 int1_deferred_slot;
  u64 read_deadline;            // cycle of the next sector
  u8 setloc_pending;            // a Setloc not yet consumed by a read
  i32 divisor_wait_cycles;      // consumer wait in the current sector
  u8 lid_open;
  u64 lid_close_deadline;
  u8 shell_open_latch;          // status bit 4 reported by the next Getstat
  u8 lid_irq_pending;           // the lid-open INT5 is owed
  char region_code[4];          // GetID's region letters
  u8 volume_pending[4];         // LL, LR, RL, RR
  u8 volume[4];
  u32 dataready_count;          // INT1s raised since start
  u32 int1_deferred_total;      // INT1s deferred
  u32 int1_lost;                // deferred INT1s replaced by a newer one
};

extern cdrom_controller_state cdrom_controller;
extern disc_image* cdrom_disc;  // the mounted image; null = none

// ---- life cycle ----
// Resets the controller and clears the SPU's CD-audio input; with a path,
// closes the mounted image and mounts the one at path (a failed mount leaves
// no disc).
void cdrom_init(const char* path);
// The console reset's part: the controller back to its start with the disc
// and the drive's settings kept (the SPU resets its own CD-audio input).
void cdrom_reset();
// Region letters GetID answers (up to four characters; "SCEA" after start).
void cdrom_set_region_code(const char* code);
// Opens the lid as a disc change does: INT5 (0x11, 0x08) when no interrupt
// is flagged, else after the acknowledge; the lid closes 2 s later.
void cdrom_open_lid();

// ---- registers (bus I/O table) ----
u32 cdrom_read_reg(u32 address);
void cdrom_write_reg(u32 address, u32 value);
// True for 0x1F801803 while the sector countdown is plain: its read pops
// nothing and returns the interrupt flags or enable bits, which change only
// at the drive's events and through register writes, so a polling loop
// need not step the devices.
bool cdrom_read_is_quiet(u32 address);

// ---- interrupts ----
void cdrom_raise_irq(u8 n);
void cdrom_deliver_irq();
bool cdrom_disc_present();

// ---- inside the drive ----
void cdrom_execute_command(u8 command);
void cdrom_second_response();
void cdrom_read_arm(u8 command);
void cdrom_stop_read();
void cdrom_stop_play();
void cdrom_xa_reset();
void cdrom_dequeue_if_idle();
void cdrom_lid_step();
void cdrom_rearm_step();
void cdrom_sector_step(u32 elapsed);
// Whether a sector step over a span without the drive's events only counts
// the sector countdown down (or does nothing when not reading), so that it
// ends alike however the span is split. Not while a warm route or the speed
// divisor waits for the consumer: those waits count per step.
bool cdrom_countdown_plain();
void cdrom_raise_owed_data_end();
// Reads the sector at the given binary position into the next slot; true
// when it was delivered as data. A sector the mounted image cannot give
// (past its end, a CHD hunk that fails its check, a short read) is not
// delivered: `cdrom_sector_read_failed` then answers true until the next
// delivery, and the first failure of each sector is named on standard
// error with the image and the reason.
bool cdrom_deliver_sector(i32 minute, i32 second, i32 frame);
bool cdrom_sector_read_failed();
// A data seek ends with the head on the target sector's header: GetlocL
// answers that position and header from then on, as after a read. Nothing
// is delivered; a sector the image cannot give leaves the fields alone.
void cdrom_note_seek_header(i32 lba);
// The drive's answer to a sector it cannot read: the read stops and the
// guest gets INT5 with [stat | error | seek error, 0x04].
void cdrom_answer_read_error();
// Policy period of one sector (native, warm route, divisor or instant).
u32 cdrom_sector_period(u32 native);
// D30, the motor delay, and the seek time of SeekL/SeekP.
u32 cdrom_motor_delay();
u32 cdrom_seek_delay();
i32 cdrom_msf_to_lba(i32 m, i32 s, i32 f);
i32 cdrom_head_lba();
// Moves the head on by one frame (75 frames a second, 60 seconds a minute).
void cdrom_advance_head();

// ---- speed policies ----
void cdrom_set_speed_divisor(i32 n);
i32 cdrom_apply_speed_divisor_now();
void cdrom_set_instant_max_per_frame(i32 n);
i32 cdrom_instant_max_per_frame();
// Adds a warm CD route; false (table unchanged) when 16 exist, count is
// outside 1..64, arm_lba is negative or lbas is missing.
bool cdrom_add_warm_route(i32 arm_lba, const u32* lbas, u32 count, u32 rate);
void cdrom_warm_routes_enable(int on);
// The warm-route tracker's step for a Setloc to lba.
void cdrom_warm_track_setloc(i32 lba);
// Disarms and deactivates the tracker; the routes stay.
void cdrom_warm_disarm();

struct cdrom_warm_stats {
  u8 armed;
  i32 armed_lba;
  u8 active;
  i32 active_route;
  i32 next_entry;
  i32 last_lba;
  u32 matches, mismatches, sectors, consumer_waits;
  u64 consumer_wait_cycles;
};
cdrom_warm_stats cdrom_warm_stats_get();

struct cdrom_burst {
  u32 first_frame, last_frame;
  u64 first_ms, last_ms;
  u32 sectors, rate, divisor;
};
// Newest burst (null when none) and the total count.
const cdrom_burst* cdrom_burst_latest(u32* count);
void cdrom_burst_note();

// ---- loading queries ----
bool cdrom_xa_stream_active();
bool cdrom_streaming();
bool cdrom_reading_data();
u32 cdrom_dataready_count();

// ---- drive-side disc access ----
disc_image* cdrom_mount_image(const char* path);
void cdrom_close_image(disc_image* image);
bool cdrom_read_user_sector(disc_image* image, u32 lba, u8* buffer, std::size_t capacity);
bool cdrom_read_raw_sector(disc_image* image, u32 lba, u8* buffer, std::size_t capacity);
bool cdrom_read_play_sector(disc_image* image, u32 lba, u8* buffer, std::size_t capacity);
i32 cdrom_track_count(disc_image* image);
u32 cdrom_track_start(disc_image* image, i32 n);
u32 cdrom_track_pregap_start(disc_image* image, i32 n);
bool cdrom_track_is_audio(disc_image* image, i32 n);
u32 cdrom_leadout(disc_image* image);

// ---- audio (XA-ADPCM and CD-DA) ----
// Takes an XA audio sector on the XA path; false when the sector goes on as
// if the XA path had not been taken.
bool cdrom_xa_take_sector(const u8* raw, i32 lba);
// CD-DA play, the part of cdrom_event that advances it.
void cdrom_play_step(u32 elapsed);
