// The first serial port (SIO0) with the two controller ports and the two
// memory-card slots behind it.
//
// Registers 0x1F801040..0x1F80104E (the bus routes the 32-byte window
// 0x1F801040..5F here): DATA (+0), STAT (+4), MODE (+8), CTRL (+A), BAUD (+E).
// A byte written to DATA takes 1,088 guest cycles to reach the selected
// device; its answer lands in the receive byte, and when the device wants the
// exchange to go on it acknowledges, which 170 cycles later sets STAT bit 7
// and (with CTRL bit 12) raises interrupt 7. One byte may shift while one
// more waits in the buffer; a third is lost. MODE and BAUD are stored only.
//
// The first byte of a select period (CTRL bit 1 raised) picks the device:
// 0x81 the memory card of the port in CTRL bit 13, 0x01 its pad. A card
// transaction that a pad byte interrupts inside one select period is parked
// and resumes when its port is addressed again.
//
// Pads: digital, analog (the dual-analog command set with rumble), JogCon and
// NeGcon. The host input layer writes each port's button word and sticks
// through the pad_set_* operations and reads back the rumble bytes.
//
// Cards: two 131,072-byte images backed by "%s/card%d.mcd" files (or explicit
// paths). A frame the guest writes reaches the file at once; files are never
// rewritten in place (a temporary in the same folder, flushed, synced and
// renamed over the card), so a crash or a full disk leaves the old card or
// the new one whole. A failed host write keeps the card dirty for the next
// flush and prints one line on standard error per streak of failures. A run
// holds a lock on each card file it opens ("<card>.lock" beside it, removed
// at exit); a second run on the same file says so in one line and leaves
// that card out, so the first run's saves are not overwritten.
//
// The save block (565 bytes, older 541/557/561 accepted) holds the port, pad
// protocol and card protocol state, not the images.
//
// Diagnostics: the byte trace ring, the interrupt ring and the card
// transaction ring (each allocated on its first record), the card hand-off
// ring, per-device audits and counters.
//
// Main thread only; the counters and rings are read racily by the debug
// server's handlers and the watchdog.
#pragma once

#include <string>

#include "core/types.h"
#include "core/device_calls.h"

// ---------------------------------------------------------------- port ----

constexpr u32 SIO_BYTE_CYCLES = 1088;         // write to reply
constexpr u32 SIO_ACK_CYCLES = 170;           // reply to acknowledge
constexpr u32 SIO_SYNC_ACK_CYCLES = 1258;     // write to acknowledge, synchronous pad path
constexpr u64 SIO_CARD_ACTIVITY_CYCLES = 5644800;  // ten NTSC frame periods

enum sio_device : u32 { SIO_DEV_NONE = 0, SIO_DEV_PAD = 1, SIO_DEV_CARD = 2 };
enum sio_bus_owner : u32 { SIO_OWNER_NONE = 0, SIO_OWNER_CARD = 1, SIO_OWNER_PAD = 2, SIO_OWNER_OTHER = 3 };

// The memory-card protocol's progress (state 0..22).
struct card_protocol_context {
  i32 state;
  u8 command;
  u16 frame;       // (frame_hi << 8) | frame_lo once both arrived
  u8 frame_hi;
  u8 frame_lo;
  u8 buffer[128];
  i32 counter;     // byte position inside the frame buffer, 0..128
  u8 checksum;     // after a write: the end status
  u8 flag;         // FLAG byte: 0x08 on a new card, 0x00 after a write
};

// Facts about the last completed byte.
struct sio_last_exchange {
  u8 kind;         // 1 card, 2 pad
  u8 slot;
  u8 delay;        // 170
  u8 card_state;
  u32 seq;         // sio_transfer_seq of the byte
};

struct sio_port_state {
  u8 tx_byte;
  u8 rx_byte;
  u16 stat, mode, ctrl, baud;
  u32 device;              // sio_device of the select period
  u32 select_slot;         // CTRL bit 13 when the device was chosen
  u32 timing_active;
  u32 shift_active;
  u8 shift_byte;
  i32 shift_remaining;
  u32 shift_ack_irq;
  u32 tx_buffered;
  u8 buffered_byte;
  u32 buffered_ack_irq;
  u32 ack_active;
  i32 ack_remaining;
  u32 ack_irq_latched;
  u32 bus_owner;           // sio_bus_owner
  u32 bus_byte_index;
  u32 irq_pending;         // access-counted acknowledge (only a loaded block arms it)
  i32 irq_countdown;
  i32 ack_hold;            // STAT reads left before bit 7 drops
  sio_last_exchange last;
  u32 transfer_seq;
  card_protocol_context live;
  u32 live_card_slot;
  card_protocol_context parked[2];
};
extern sio_port_state sio_port;

// Port, pads and card protocol to their reset state, the exchange counter and
// the last exchange included (images untouched; both
// pad ports disconnected until pad_reset_slots or the settings connect them).
void sio_reset();
// Completes the exchange of one byte: routes it, lets the device answer,
// records it.
void sio_exchange_byte(u8 byte);
// Runs the shifter and acknowledge timers for that many cycles.
void sio_timers_advance(i32 cycles);
// The scheduler's advance hook.
void sio_card_timer_advance(u32 cycles);
// Timers for cycles > 0, then one step of the access-counted acknowledge.
void sio_catch_up(i32 cycles);
// Register accesses, called through the bus's I/O table.
u32 sio_read_reg(u32 address);
void sio_write_reg(u32 address, u32 value);
// Whether stepping the port from the schedule's last cycle up to now would
// change nothing: no access-counted interrupt delay is pending and neither
// the shifter nor the acknowledge timer falls due by now (they only count
// down in between).
bool sio_quiet_until_now();
// Whether a read of the register changes no timed device and sees only state
// that changes at the port's events and through register accesses: the
// status register (its acknowledge hold counts reads, not cycles).
bool sio_read_is_quiet(u32 address);
int sio_card_transaction_open();
bool sio_card_recent_activity();
u32 sio_transfer_seq();
u16 sio_stat_get();
u16 sio_ctrl_get();
// Fills the bus's serial entries (registers and the I_STAT catch-up).
void sio_install_io();
// For tests: PSX_SIO_PAD_SYNC_RX is read again on next use.
void sio_pad_sync_forget();

// ---------------------------------------------------------------- pads ----

enum pad_type : u8 { PAD_DIGITAL = 0, PAD_ANALOG = 1, PAD_JOGCON = 2, PAD_NEGCON = 3 };

struct pad_slot {
  u16 buttons;          // 0 = pressed, sent low byte first
  u8 sticks[4];         // left X, left Y, right X, right Y
  u8 negcon[3];
  u8 type;              // pad_type
  u8 config_mode;
  u8 mode_lock;
  u8 config_capable;
  u8 remembered_type;   // 1 or 2
  u8 requested_type;    // 0xFF = none
  u8 actuator_map[6];   // 0 small motor, 1 large motor, other none
  u8 vib_small, vib_large;
  i8 jog_last_rotation;
  u8 jog_force;
};
extern pad_slot pad_slots[2];
extern u8 pad_connected_bits;  // bit 0 port 1, bit 1 port 2

struct pad_protocol_state {
  u32 state;            // 0 idle, 1 select seen, 2 inside a command
  i32 answering_slot;
  u8 reply[8];
  u8 reply_len;
  u8 index;
  u8 command;
  u32 legacy_config;
  u32 multitap_analog;
};
extern pad_protocol_state pad_proto;

void sio_pad_protocol(u8 byte);
// The pad protocol back to idle (state, reply length, byte index, command).
void pad_go_idle();
void pad_reset_slots();
void pad_set_buttons(u32 slot, u16 buttons);
void pad_set_buttons_slot0(u16 buttons);
void pad_set_sticks(u32 slot, u8 lx, u8 ly, u8 rx, u8 ry);
void pad_set_negcon_axes(u32 slot, u8 a, u8 b, u8 c);
void pad_set_analog(u32 slot, bool analog, u8 lx, u8 ly, u8 rx, u8 ry);
void pad_set_type(u32 slot, u32 type, u8 lx, u8 ly, u8 rx, u8 ry);
void pad_request_type(u32 slot, u32 type);
void pad_set_connected(u32 slot, bool connected);
void pad_set_config_capable(u32 slot, bool capable);
void pad_set_legacy_config(bool on);
void pad_rumble_get(u32 slot, u8* small, u8* large);
u16 pad_buttons_get(u32 slot);
u16 pad_buttons_slot0_get();
bool pad_connected_get(u32 slot);
u8 pad_type_get(u32 slot);
u8 pad_mode_locked_get(u32 slot);
void pad_sticks_get(u32 slot, u8 out[4]);
void pad_negcon_get(u32 slot, u8 out[3]);
void pad_set_multitap_analog(bool on);
bool pad_multitap_analog();
// No multitap is modelled: these answer 0 and the setters do nothing.
bool pad_slot_on_multitap(u32 slot);
u32 sio_multitap_port_get();
void sio_set_multitap_port(u32 port);

// --------------------------------------------------------------- cards ----

constexpr u32 CARD_FRAME_BYTES = 128;
constexpr u32 CARD_FRAMES = 1024;
constexpr u32 CARD_IMAGE_BYTES = CARD_FRAME_BYTES * CARD_FRAMES;  // 131,072
constexpr u32 CARD_PATH_CHARS = 512;

struct card_slot {
  u8 image[CARD_IMAGE_BYTES];
  char path[CARD_PATH_CHARS];
  u32 loaded;
  u32 dirty;
};
extern card_slot card_slots[2];

struct card_config {
  const char* card1_path;   // null or empty = "%s/card1.mcd"
  u32 card1_enabled;
  const char* card2_path;
  u32 card2_enabled;
};

struct card_file_info {
  i32 exists;
  i32 valid;
  i32 used_blocks;
  i32 total_blocks;        // 15
  u8 in_use[15];           // blocks 1..15
  i64 mtime;               // seconds, 0 when unknown
  i64 bytes_read;
};

void sio_card_protocol(u8 byte);
void card_init(const char* dir, const card_config* config);
void card_init_default(const char* dir);
void card_make_dirs(const char* path);
void card_format(u8* image);
i32 card_create_file(const char* path);
i32 card_inspect_file(const char* path, card_file_info* out);
u32 card_loaded(u32 slot);
i32 card_read_frame(u32 slot, u32 frame, u8 out[128]);
i32 card_write_frame(u32 slot, u32 frame, const u8 in[128]);
// Replaces the card file with the image when dirty; dirty = 0 on success.
void card_write_image(u32 slot);
void card_flush();
i32 card_status_get(u32 slot, const char** path, u8 magic[2], u32* loaded, u32* dirty);
u32 card_read_bytes(u32 slot, u32 offset, u32 len, u8* out);
i32 card_image_replace(u32 slot, const u8* in);
i32 card_set_path(u32 slot, const char* path);
void card_reload();
i32 card_relocate(const char* dir);
// Failed host writes so far, and whether the last write of the slot failed.
u64 card_write_failures();
bool card_write_failing(u32 slot);
// Whether the slot's card is not in its file: the guest changed it and the
// last write failed (or none ran yet), or its new file could not be created
// (*never_inserted: the card was never in, so the guest saved nothing on it).
// `reason` gets the write's error.
bool card_unsaved(u32 slot, std::string* reason, bool* never_inserted = nullptr);
// Removes the card files this run created (formatted, at `card_init`) that
// nothing wrote since, and takes those cards out: a run that never got to
// the game leaves no new files behind.
void card_remove_new_files();

// ----------------------------------------------------------- save block ----

constexpr u32 SIO_STATE_BYTES = 565;
u32 sio_state_size();
void sio_state_save(u8* out);
bool sio_state_size_ok(const u8* data, u32 size);
// Parses into a copy, range-checks, then commits; a refused block changes
// nothing.
bool sio_state_load(const u8* data, u32 size);
// True when sio_state_load would take the block; changes nothing.
bool sio_state_check(const u8* data, u32 size);
void sio_state_region_offsets(u32 out[5]);

// --------------------------------------------------------- diagnostics ----

constexpr u32 SIO_TRACE_ENTRIES = 1u << 20;
constexpr u32 SIO_IRQ_ENTRIES = 1u << 20;
constexpr u32 SIO_TXN_ENTRIES = 1u << 16;
constexpr u32 SIO_HANDOFF_ENTRIES = 256;

struct sio_trace_record {
  u32 seq;
  u8 tx, rx;
  u8 mc_pre, mc_post;
  u8 dev_pre, dev_post;
  u16 ctrl;
  u32 func;
  u8 abort;
  u8 irq_cd;
  u8 in_exc;
  u8 ctr;
  u32 sr;
  u8 slot0, slot1;
};

enum card_txn_end : u8 {
  TXN_OPEN = 0, TXN_SUCCESS = 1, TXN_ABORT_RESELECT = 2, TXN_ABORT_RESET = 3,
  TXN_ABORT_SLOT = 4, TXN_ABORT_BAD_CMD = 5, TXN_ABORT_OTHER = 6,
};
const char* card_txn_end_name(u8 reason);

struct card_txn_record {
  u32 txn_seq;
  u32 start_byte_seq;
  u32 end_byte_seq;
  u32 start_func;
  u32 end_func;
  u8 slot;
  u8 cmd;
  u16 sector;
  u16 acks;
  u8 terminal_state;
  u8 end_reason;
  u16 bytes;
  u8 tx[256];
  u8 rx[256];
};

struct sio_irq_record {
  u32 seq;
  u32 byte_seq;
  u32 i_stat_before, i_stat_after;
  u32 mc_state;
  u32 active_device;
  u32 ctrl;
  u32 func;
  u32 counter_7514;
  u8 src;
  u8 slot;
  u8 delay;
};

enum card_handoff_kind : u8 {
  HANDOFF_PROBE_ABORT = 1, HANDOFF_B7_SET = 2, HANDOFF_B7_CLEAR = 3, HANDOFF_TX = 4, HANDOFF_CARD_ACK = 5,
};
struct card_handoff_record {
  u8 kind;
  u8 byte;
  u16 imask;
  u32 pc;
  u32 func;
  u32 ctrl, stat;
  u32 card_state;
  u64 cyc;
};

struct sio_audit_record {
  u32 tx_total;
  u32 armed;
  u32 no_ack;
  u32 no_ackirqen;
  u16 ctrl_last;
  u16 stat_pre_last;
  u16 stat_post_last;
  i32 countdown_last;
};
enum : u32 { SIO_AUDIT_CARD = 0, SIO_AUDIT_PAD = 1, SIO_AUDIT_NONE = 2 };

struct sio_counters {
  u32 mc_probes, mc_acks, mc_cmds, mc_reads, mc_read_done, mc_last_caller;
  u32 mc_aborts, mc_abort_state;
  u16 mc_abort_ctrl;
  u32 mc_max_state;
  u32 tx_writes, tx_gated;
  u16 last_ctrl_on_tx;
  u64 tx_writes_buffered, tx_writes_dropped_busy, tx_buffer_promoted, tx_buffer_promoted_during_card;
  u64 pad_byte_processed_in_card_data;
  u64 card_timer_calls, card_timer_active_calls;
  u64 exchanges_completed, ack_irqs_raised;
};
extern sio_counters sio_count;

// Null until the first record.
const sio_trace_record* sio_trace_ring(u32* head, u32* total);
const card_txn_record* sio_card_txn_ring(u32* head, bool* open, u32* closed_total);
const card_txn_record* sio_card_txn_current();
const sio_irq_record* sio_irq_ring(u32* head, u32* total);
const card_handoff_record* sio_card_handoff_ring(u32* head, u32* total);
u32 sio_card_handoff_capacity();
u8 sio_card_handoff_armed();
void sio_arm_audit_snapshot(sio_audit_record out[3]);
i32 sio_countdown_after_last_card();
void sio_pace_state_snapshot(u64 out[16]);
void sio_burst_stats_snapshot(u64 out[10]);
void sio_freeze_snapshot(u32* legacy_pending, i32* legacy_countdown, u16* stat, u16* ctrl, bool* card_open);
u32 sio_mc_probes_get();
u32 sio_mc_reads_get();
u32 sio_mc_read_done_get();
u32 sio_mc_aborts_get();
u32 sio_mc_abort_state_get();
u32 sio_mc_max_state_get();
u32 sio_tx_writes_get();
u32 sio_tx_gated_get();
u64 sio_card_timer_calls_get();
// The guest byte each trace and interrupt record copies (game-tied; 0x7514
// by default).
// For tests: every ring, counter and audit back to zero (rings freed).
void sio_diag_test_reset();

// ---- the module's internal recording hooks (sio_*.cpp only) ----
void sio_diag_note_tx(u8 byte);
void sio_diag_note_abort(i32 state);
bool sio_txn_is_open();
void sio_txn_open_if_none();
void sio_txn_close(u8 reason);
void sio_txn_drop();
void sio_txn_append(u8 tx, u8 rx, bool ack_grew);
void sio_trace_push(u8 tx, u8 mc_pre, u8 dev_pre, bool aborted);
void sio_irq_note(u32 i_stat_before);
void sio_handoff_note_card_ack();
void sio_audit_note(u16 stat_pre, bool armed);
