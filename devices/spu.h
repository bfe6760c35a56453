// The SPU, the console's sound processor.
//
// Guest-visible face: the 512-byte register window at 0x1F801C00..0x1F801DFF,
// the current-volume window at 0x1F801E00..0x1F801E5F, 512 KiB of sound RAM
// with its data port and DMA channel 4, and the sound-RAM address interrupt
// (interrupt 9). The sample engine `spu_tick` renders one 44,100 Hz stereo
// frame per 768 guest cycles, lazily: every register access, transfer,
// CD-audio push and save first renders the frames due up to `clock_now`.
// Rendered frames go to the output ring that the host audio pump drains.
//
// Also here: the reverb (half rate, inside sound RAM), the CD-audio input
// ring, the host SPU driver (sample banks in host memory and 24 extra
// voices), the floating-point shadow mixer, the save block, the SPU event
// ring, the four audio taps with the audio event ring, and the reports.
//
// Everything runs on the main thread, except tap 2 (the host output tap),
// which the host audio thread feeds; the taps are atomics for that reason.
#pragma once

#include "core/stereo_frame.h"
#include "core/types.h"

// ---- records ----

// spu_frame: core/stereo_frame.h.

// One side of a volume: the current level and the step counter of its sweep.
struct spu_volume_sweep {
  i16 level;
  i32 counter;
};

constexpr u32 SPU_VOICES = 24;          // console voices
constexpr u32 SPU_ALL_VOICES = 48;      // console voices, then driver voices
constexpr u32 SPU_RAM_SIZE = 0x80000u;
constexpr u32 SPU_OUT_RING_FRAMES = 16384u;
constexpr u32 SPU_CHUNK_FRAMES = 2048u;
constexpr u32 SPU_CYCLES_PER_FRAME = 768u;
constexpr u32 SPU_CD_RING_FRAMES = 352800u;
// The most frames one spu_tick renders: one second. A longer gap (a clock
// moved far ahead) renders only its last second; the frames before it pass
// unrendered, so the call cannot stall the program.
constexpr u32 SPU_CATCHUP_MAX_FRAMES = 44100u;
constexpr u32 SPU_DRIVER_BANKS = 32u;   // bank 0 is sound RAM

enum spu_env_phase : u8 { SPU_ATTACK = 0, SPU_DECAY = 1, SPU_SUSTAIN = 2, SPU_RELEASE = 3 };

// The runtime record of one voice.
struct spu_voice {
  i32 active;          // 1 while the voice plays
  u32 cur_addr;        // byte address of the next 16-byte block to fetch
  u32 repeat_addr;     // byte address jumped to after a block with the end flag
  u32 bank;            // sample source: 0 sound RAM, 1..31 a driver bank
  u32 bound_bank;      // console voices: the source the next key-on installs
  i16 samples[28];     // decoded samples of the current block
  i16 history[3];      // samples 25..27 of the previous block
  i32 sample_idx;      // 0..27 current sample; 28 = a new block is due
  u32 phase;           // pitch counter; bits 0-11 the fraction
  i16 s1, s2;          // ADPCM history, s1 the newer
  u8 flags;            // flag byte of the last block: bit 0 end, 1 repeat, 2 loop start
  i16 env;             // envelope level 0..0x7FFF
  i32 env_counter;     // envelope step counter
  u8 env_phase;        // spu_env_phase
};

// Module state that the save block covers (sound RAM, the CD-audio ring and
// the driver banks live apart).
struct spu_core_state {
  u16 regs[256];                          // register file, index (addr - 0x1F801C00) / 2
  spu_voice voices[SPU_ALL_VOICES];
  spu_volume_sweep vol[SPU_ALL_VOICES][2];  // current voice volumes, left / right
  spu_volume_sweep main_vol[2];
  u32 transfer_addr;                      // data port byte address, & 0x7FFFF
  u8 irq_flag;                            // status bit 6
  u32 endx;                               // 24 bits: voice fetched an end block
  u32 kon_latch, koff_latch;
  u32 key_on_count;
  u32 capture_pos;                        // 0..0x3FE
  u16 noise_level;
  i32 noise_timer;
  u32 reverb_cur;                         // reverb current byte address
  u8 reverb_phase;                        // 1 on the second frame of a pair
  i32 reverb_hold_l, reverb_hold_r;       // held reverb sends
  i32 reverb_out_l, reverb_out_r;         // last reverb outputs
  u32 driver_in_use;                      // driver voices are rendered and saved
  u16 driver_params[SPU_VOICES][8];       // register order: vol l, vol r, pitch, start, env lo, env hi, -, repeat
  u8 driver_modes[SPU_VOICES];            // bit 0 noise, bit 1 reverb send
};
extern spu_core_state spu_core;

// ---- registers, sound RAM and transfers ----

// Full guest addresses. Reads outside both windows give 0; results are
// 16-bit values zero-extended.
u32 spu_read_reg(u32 address);
// Writes outside 0x1F801C00..0x1F801DFF are ignored.
void spu_write_reg(u32 address, u32 value);
// DMA channel 4: one word into / out of sound RAM at the transfer address;
// a word crossing the end of sound RAM is dropped (reads as 0). Both advance
// the transfer address by 4 (wrapping); the write returns it.
u32 spu_transfer_write(u32 word);
u32 spu_transfer_read();
// The sound-RAM address interrupt check for an access of n bytes at a.
void spu_irq_check(u32 address, u32 n);
// Back to power-on state (output drop counter and mute query survive).
void spu_reset();
// Fills the bus's device table with the SPU register handlers.
void spu_install_io();

// Host predicate asked once per rendering spu_tick call; nonzero keeps that
// call's frames out of the output ring. Null removes it.
using spu_mute_query_fn = int (*)(u64 elapsed_cycles, u64 frames, u64 previous_origin);
void spu_set_mute_query(spu_mute_query_fn fn);
// The installed query; null when none.
spu_mute_query_fn spu_mute_query_get();

// Output ring (16,384 frames), drained by the host audio pump.
u32 spu_out_ring_count();
u32 spu_out_ring_read(spu_frame* dst, u32 n);
void spu_out_ring_skip(u32 n);
void spu_out_ring_reset();
u64 spu_out_drops_get();
// Producer side, used by spu_tick: appends n frames, displacing the oldest
// when full.
void spu_out_ring_push(const spu_frame* frames, u32 n);

u8* spu_ram_base();
u32 spu_ram_size();
// Copies min(length, 0x80000 - address) bytes; 0 for address > 0x7FFFF or
// a null dst.
u32 spu_ram_read(u32 address, void* dst, u32 length);
u32 spu_ctrl_get();

// ---- sample engine ----

// Renders every frame due up to clock_now (at most SPU_CATCHUP_MAX_FRAMES of
// them, the latest).
void spu_tick();
// One frame of a volume sweep; nothing when bit 15 of reg is clear.
void spu_volume_sweep_step(spu_volume_sweep* sweep, u16 reg);
// The console's 512-entry 4-point Gaussian interpolation table.
extern const i16 spu_gauss_table[512];
// Frame counters (rendered, non-zero frames, last chunk peak, largest peak).
struct spu_frame_counters {
  u64 rendered;
  u64 nonzero;
  i32 last_peak;
  i32 max_peak;
};
extern spu_frame_counters spu_counters;
// The sample clock: origin of the frame grid and whether it is set.
extern u64 spu_clock_origin;
extern i32 spu_clock_started;

// One reverb step (called by spu_tick at half rate).
void spu_reverb_step(i32 in_l, i32 in_r, i32 enable);

// ---- CD-audio input ring ----

// Runs spu_tick, then queues n frames (oldest discarded on overflow).
void spu_cd_audio_push(const spu_frame* frames, i32 n);
void spu_cd_audio_clear();
u32 spu_cd_audio_count();
// One frame for the output frame being rendered; false when empty.
bool spu_cd_audio_take(spu_frame* out);
struct spu_cd_audio_counters {
  u64 pushed;
  u64 dropped;
  u64 underflows;
};
extern spu_cd_audio_counters spu_cd_counters;
// Save section: u32 count, then the queued frames oldest first.
u32 spu_cd_audio_state_size();
void spu_cd_audio_state_save(void* dst);
// 0 (ring unchanged) for null, size < 4, count > 352,800 or a size mismatch.
int spu_cd_audio_state_load(const void* src, u32 size);

// ---- host SPU driver (1 on success, 0 on refusal with nothing changed) ----

int spu_driver_bank_register(u32 bank, const void* data, u32 length);
int spu_driver_voice_bind(u32 voice, u32 bank);
int spu_driver_voice_start(u32 voice, u32 bank, const u16* params, u32 mode);
void spu_driver_voices_release(u32 mask);
int spu_driver_voice_set_volume(u32 voice, i16 left, i16 right);
u32 spu_driver_active_mask();
// The block source for a voice: the 16 bytes at addr in the bank, or the
// silent end block when the bank or address is not valid.
const u8* spu_driver_bank_block(u32 bank, u32 addr);
void spu_driver_reset();

// ---- floating-point shadow mixer ----

void spu_shadow_set_default(int on);
int spu_shadow_enabled();
void spu_shadow_reset();
void spu_shadow_mix(spu_frame* frames, i32 n);

struct spu_shadow_voice_slot {
  i16 a, b, c, d;   // samples before, at, after and two after the position
  float t;          // phase / 4096
  u16 env;
  i16 vol_l, vol_r; // volumes used / 2
  u8 valid;
  u8 pad;
};
static_assert(sizeof(spu_shadow_voice_slot) == 20);
struct spu_shadow_frame {
  spu_shadow_voice_slot voice[SPU_ALL_VOICES];
  i16 main_l, main_r;   // main volumes used / 2
  i32 enabled;          // control bit 15
};
static_assert(sizeof(spu_shadow_frame) == 968);
// The engine's side: start a chunk, open the next frame record.
void spu_shadow_capture_begin();
spu_shadow_frame* spu_shadow_capture_next();

struct spu_shadow_status {
  u32 running;
  u32 active;
  u64 degradations;
  float last_correlation;
  float last_level_ratio;
  float gain;
  char reason[160];
};
static_assert(sizeof(spu_shadow_status) == 192);
void spu_shadow_status_copy(void* dst);

// ---- save block ----

constexpr u32 SPU_STATE_SHORT = 3316u;
constexpr u32 SPU_STATE_LONG = 6460u;
u32 spu_state_size();
int spu_state_size_ok(u32 size);
// Runs spu_tick, then writes the block.
void spu_state_save(void* dst);
// Largest magnitude of a held reverb send (the wet sum of one frame: 48
// voices and the CD input at full scale) and of an envelope or sweep counter.
constexpr i32 SPU_HOLD_MAX = 49 * 32768;
constexpr i32 SPU_COUNTER_MAX = 0x7FFF;
// 1 when spu_state_load would take the block; changes nothing.
int spu_state_check(const void* src, u32 size);
// 1 on success; a refused block changes nothing.
int spu_state_load(const void* src, u32 size);
void spu_state_digest_parts(u32 out[3]);

// ---- SPU event ring ----

enum spu_event_kind : u8 {
  SPU_EV_KEYON = 1,
  SPU_EV_KEYOFF = 2,
  SPU_EV_END_STOP = 3,
  SPU_EV_END_LOOP = 4,
  SPU_EV_IRQ = 5,
};
struct spu_event {
  u64 seq;
  u32 frame;     // low 32 bits of host_frame_count
  u8 kind;
  u8 voice;      // 0..47, 255 for IRQ
  u16 pitch;
  u32 addr;
  u16 adsr_lo, adsr_hi;
  u16 vol_l, vol_r;
};
constexpr u32 SPU_EVENT_RING = 1u << 20;
void spu_event_log(u8 kind, u8 voice, u16 pitch, u32 addr, u16 adsr_lo, u16 adsr_hi,
                   u16 vol_l, u16 vol_r);
u64 spu_events_total();
u32 spu_events_copy(spu_event* dst, u32 n);
void spu_events_clear();
const char* spu_event_kind_name(u8 kind);

// ---- audio taps and audio events ----

enum audio_tap_id : u32 { AUDIO_TAP_SPU_OUT = 0, AUDIO_TAP_CD_IN = 1, AUDIO_TAP_HOST = 2, AUDIO_TAP_VOICES = 3 };
void audio_tap_note(u32 tap, const spu_frame* frames, i32 n);
void audio_tap_set_rate(u32 tap, u32 rate);
u32 audio_tap_rate(u32 tap);
u64 audio_tap_frames(u32 tap);

enum audio_event_kind : u16 {
  AUDIO_EV_REG = 1,
  AUDIO_EV_RENDER = 2,
  AUDIO_EV_SKIP = 3,
  AUDIO_EV_UNDERRUN = 4,
  AUDIO_EV_MUTE = 5,
  AUDIO_EV_UNMUTE = 6,
  AUDIO_EV_CD_PUSH = 7,
  AUDIO_EV_DMA = 8,
  AUDIO_EV_XA_ZERO = 9,
  AUDIO_EV_SINK_DROP = 10,
};
struct audio_event {
  u64 seq;
  u64 smp;      // frames counted by tap 0 so far
  u32 frame;    // frame tag
  u16 kind;
  u16 zero;
  u32 a;
  u32 b;
};
constexpr u32 AUDIO_EVENT_RING = 1u << 19;
void audio_event_note(u16 kind, u32 a, u32 b);
void audio_events_set_tag(u32 tag);
u64 audio_events_total();
u32 audio_events_copy(audio_event* dst, u32 n);
const char* audio_event_kind_name(u16 kind);
// Zeroes taps, audio events, pump counters and the frame tag; returns the
// previous tag. Tap rates are kept.
u32 audio_taps_reset();

struct audio_stats {
  u64 frames[4];
  u64 nonzero[4];
  u64 audible[4];
  i32 peak[4];
  u64 pump_calls;
  u64 pump_skips;
  u64 underruns;
  u32 queue_hiwater;
  u32 queue_lowater;
  u64 mutes;
  u64 unmutes;
  u64 events_total;
};
static_assert(sizeof(audio_stats) == 168);
void audio_stats_snapshot(audio_stats* out);
// Writes tap `tap`'s ring from position `start` (-1 when the request names
// none) into a WAV file at `path`: the frames written, negative on failure.
// No capture exists in this build: always -1.
int audio_wav_capture(i32 tap, const char* path, i32 start);

// ---- reports ----

struct spu_status_report {
  u16 ctrl;
  u32 active_mask;
  i16 main_l, main_r;
  i16 cd_l, cd_r;
  u32 key_on_count;
  u64 render_frames;
  u64 nonzero_frames;
  i32 last_peak;
  i32 peak;
  u32 cd_frames;
  u64 cd_push_frames;
  u64 cd_overflow_frames;
  u64 cd_underflow_frames;
};
void spu_status_fill(spu_status_report* out);

struct spu_regs_report {
  u16 ctrl, main_vol_l, main_vol_r;
  u32 kon, koff;
  u32 pmon, non, eon;
  u32 endx;
  u32 active_mask;
  u16 irq_flag;
  u16 reverb_on;
  u32 reverb_mbase;
  u32 irq_addr;
  u32 reverb_cur;
  u32 capture_pos;
  u16 noise_lfsr;
  u16 zero;
  u32 sweep_l_mask, sweep_r_mask;
  u32 sweep_main;
};
void spu_regs_snapshot(spu_regs_report* out);

struct spu_voice_report {
  i32 active;
  u16 vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, repeat;
  u32 cur_addr, repeat_addr;
  u8 flags;
  u8 sample_idx;
  u16 phase;
  u16 env;
  u8 env_phase;
  i16 cur_vol_l, cur_vol_r;
};
void spu_voice_snapshot(u32 voice, spu_voice_report* out);

// ---- shared helpers ----

// Current volume of a side: the sweep level in sweep mode, else register x 2.
inline i16 spu_volume_now(const spu_volume_sweep& s, u16 reg) {
  return (reg & 0x8000u) ? s.level : static_cast<i16>(static_cast<u16>(reg << 1));
}
// Active-voice mask of the console voices.
u32 spu_active_mask();
