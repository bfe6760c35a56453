// The drive's own diagnostic record: a trace ring of register accesses and
// drive events, command and sector histories, a timing ring of how late
// sectors and their interrupts came, a status snapshot and a sector dump.
//
// Rings are written by the emulation thread only and allocated on first
// use; readers copy without locks (the sequence field tells whether a slot
// still holds the entry wanted).
#pragma once

#include <cstddef>

#include "core/types.h"

constexpr u32 CDROM_TRACE_RING = 65536u;
constexpr u32 CDROM_COMMAND_RING = 8192u;
constexpr u32 CDROM_SECTOR_RING = 8192u;
constexpr u32 CDROM_TIMING_RING = 4096u;

struct cdrom_trace_entry {
  u64 seq;
  u32 address, value;
  u32 key;        // last dispatched guest function
  u32 store_pc;   // guest pc of the store in progress
  u32 frame;      // host frame count, low 32 bits
  u32 i_stat;
  u8 kind, width, index, stat, irq_enable, irq_flag, param_count, response_read, response_count;
  u8 sector_available, request, mode, pending_cmd, pending, reading, read_cmd;
  i32 read_pos, size, pending_left, read_delay;
};

struct cdrom_command_history_entry {
  u64 seq;
  u64 cycle;
  u32 frame, key, store_pc, i_stat;
  u8 kind;  // 'C' executed, 'Q' queued
  u8 command;
  u8 param_count;
  u8 params[16];
  u8 stat, request, irq_enable, irq_flag, mode;
  u8 seek_msf[3], read_msf[3];
  u8 read_cmd, reading, pending_cmd, pending, queued_cmd, queued;
  u8 response_count;
  u8 response[16];
};

#pragma pack(push, 1)
struct cdrom_sector_history_entry {
  u64 seq;
  i32 lba;
  i32 size;
  u32 frame;
  u8 mode;
  u8 have_raw;
  u8 header_mode;
  u32 subheader;  // file, channel, submode, coding as bytes (offset 23)
  u8 delivered;
  u8 xa_decoded;
  u8 xa_audio;
  u16 data_bytes;
  u8 data[128];
};
#pragma pack(pop)
static_assert(offsetof(cdrom_sector_history_entry, subheader) == 23);

struct cdrom_timing_entry {
  u64 seq;
  u64 scheduled, actual, raised, signalled;
  u32 frame;
  i32 lba;
  u8 flags;  // 0x01 data, 0x02 under DMA, 0x04 deferred, 0x08 lost, 0x10 raised, 0x20 signalled
  u8 zero[7];
};
static_assert(offsetof(cdrom_timing_entry, raised) == 24 && offsetof(cdrom_timing_entry, signalled) == 32);

struct cdrom_status {
  u64 seq;
  u8 index, stat, request, irq_enable, irq_flag, mode;
  u8 seek_msf[3];
  u8 pending_cmd, queued_cmd, queued, queued_count;
  i32 has_disc;
  i32 param_count, response_read, response_count;
  i32 sector_read_pos, sector_available, sector_size;
  i32 reading, read_msf[3];
  u8 read_cmd, filter_file, filter_channel, muted;
  i32 read_delay;
  i32 irq_left;
  i32 pending, pending_left, pending_phase;
  i32 speed_divisor;
  u32 i_stat;
  i32 last_sector_lba, last_sector_size;
  u32 last_sector_frame;
  u8 last_sector_mode, last_sector_have_raw;
  u64 read_hold_cycles, read_hold_events;
  u64 int1_pended, int1_lost;
  u64 ring_starved, ring_dropped;
  u64 accel_consumer_waits, accel_consumer_wait_cycles;
  u8 int1_pending_now;
};

struct cdrom_sector_dump_info {
  i32 sector_available, read_pos, size;
  i32 last_sector_lba, last_sector_size;
  u32 last_sector_frame;
  u8 last_sector_mode, last_sector_have_raw;
};

// ---- trace ----
void cdrom_trace_record(u8 kind, u32 address, u32 value, u8 width);
// Copies the ring (CDROM_TRACE_RING entries, slot = sequence modulo the
// size) into out when given; returns the entries written since clear.
u64 cdrom_trace_view(cdrom_trace_entry* out);
void cdrom_trace_clear();
// The debug dump's name of a kind ("unknown" for Q, M, w and others).
const char* cdrom_trace_kind_name(u8 kind);

// ---- command history ----
void cdrom_command_history_record(u8 kind, u8 command, const u8* params, i32 count);
u64 cdrom_command_history_view(cdrom_command_history_entry* out);
void cdrom_command_history_clear();

// ---- sector history ----
// Called by the delivery for every sector it files.
void cdrom_sector_history_record(i32 lba, i32 size, bool delivered, bool xa_audio_handled,
                                 const u8* data);
void cdrom_sector_note_xa_decoded();
u64 cdrom_sector_history_view(cdrom_sector_history_entry* out);
void cdrom_sector_history_clear();
// Statistics of the slots: a slot with unread bytes replaced; a read found
// the current slot empty while a newer one existed.
void cdrom_note_slot_overwritten(i32 read_pos);
void cdrom_note_ring_starved();

// ---- timing ----
// The sector step: scheduled and actual cycle, head LBA, flags 0x01-0x10.
void cdrom_timing_note_sector(u64 scheduled, i32 lba, u8 flags);
// The interrupt controller was signalled (completes the newest record).
void cdrom_timing_note_signal();
enum cdrom_delay_kind : u32 { CDROM_DELAY_READ_START, CDROM_DELAY_PAUSE, CDROM_DELAY_SEEK,
                              CDROM_DELAY_MOTOR, CDROM_DELAY_STOP };
void cdrom_timing_note_delay(cdrom_delay_kind kind, u32 cycles);
void cdrom_timing_note_stream_start();
u64 cdrom_timing_reset();
u64 cdrom_timing_record_count();
bool cdrom_timing_record(u64 seq, cdrom_timing_entry* out);
void cdrom_timing_json(char* buffer, i32 capacity);

// ---- status ----
void cdrom_status_snapshot(cdrom_status* out);
u32 cdrom_sector_dump(u32 offset, u32 length, u8* dst, cdrom_sector_dump_info* info);
u32 cdrom_bursts_list(struct cdrom_burst* out, i32 maximum);  // newest first, at most 128
u32 cdrom_burst_count();
void cdrom_warm_routes_json(char* buffer, i32 capacity);
