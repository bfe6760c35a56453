// The SPU save block (3,316 bytes, or 6,460 with the driver voices; the
// older 3,312 / 6,456-byte forms lack the trailing cycle count) and the
// reports of the diagnostics commands. A block is parsed into a copy of the
// module state and range-checked; only a block that passes is committed.
#include <cstring>

#include "core/clock.h"
#include "platform/hash.h"
#include "core/state_block.h"
#include "devices/spu.h"

static void walk_sweep(state_fields& f, spu_volume_sweep& s) {
  f.u16_(s.level);
  f.u32_(s.counter);
}

static void walk_voice(state_fields& f, spu_voice& v, spu_volume_sweep* vol) {
  f.u32_(v.active);
  f.u32_(v.cur_addr);
  f.u32_(v.repeat_addr);
  f.u32_(v.bank);
  f.u32_(v.bound_bank);
  for (i16& s : v.samples) f.u16_(s);
  for (i16& s : v.history) f.u16_(s);
  f.u32_(v.sample_idx);
  f.u32_(v.phase);
  f.u16_(v.s1);
  f.u16_(v.s2);
  f.u8_(v.flags);
  f.u16_(v.env);
  f.u32_(v.env_counter);
  f.u8_(v.env_phase);
  walk_sweep(f, vol[0]);
  walk_sweep(f, vol[1]);
}

// A sweep's counter carries into bit 15 and is cleared there, so no real
// state holds one outside 0..0x7FFF; a larger one would overflow the next
// step's addition.
static bool sweep_ok(const spu_volume_sweep& s) { return s.counter >= 0 && s.counter <= SPU_COUNTER_MAX; }

// False for a record the engine cannot render safely.
static bool voice_ok(const spu_voice& v, const spu_volume_sweep* vol) {
  return sweep_ok(vol[0]) && sweep_ok(vol[1]) && v.bank < SPU_DRIVER_BANKS &&
         v.bound_bank < SPU_DRIVER_BANKS && v.sample_idx >= 0 && v.sample_idx <= 28 &&
         v.env_phase <= SPU_RELEASE && v.env_counter >= 0 && v.env_counter <= SPU_COUNTER_MAX;
}

// The block's fields in order, for saving and loading alike: the driver
// voices only in the long form, the cycles into the frame only in the
// current sizes (`frame_cycles`: the value saved, or the one read).
static void walk_block(state_fields& f, spu_core_state& c, bool long_form, bool with_cycles,
                       u32& frame_cycles) {
  for (u16& r : c.regs) f.u16_(r);
  for (u32 v = 0; v < SPU_VOICES; ++v) walk_voice(f, c.voices[v], c.vol[v]);
  f.u32_(c.transfer_addr);
  f.u32_(c.key_on_count);
  f.u32_(c.endx);
  f.u32_(c.kon_latch);
  f.u32_(c.koff_latch);
  f.u8_(c.irq_flag);
  f.u16_(c.noise_level);
  f.u32_(c.noise_timer);
  f.u32_(c.reverb_cur);
  f.u8_(c.reverb_phase);
  f.u32_(c.reverb_hold_l);
  f.u32_(c.reverb_hold_r);
  f.u32_(c.reverb_out_l);
  f.u32_(c.reverb_out_r);
  f.u32_(c.capture_pos);
  walk_sweep(f, c.main_vol[0]);
  walk_sweep(f, c.main_vol[1]);
  if (long_form) {
    for (u32 v = 0; v < SPU_VOICES; ++v) {
      for (u16& p : c.driver_params[v]) f.u16_(p);
      f.u8_(c.driver_modes[v]);
      walk_voice(f, c.voices[SPU_VOICES + v], c.vol[SPU_VOICES + v]);
    }
  }
  if (with_cycles) f.u32_(frame_cycles);
}

static u32 cycles_into_frame() {
  const u64 now = clock_now();
  if (!spu_clock_started || now < spu_clock_origin) return 0;
  const u64 r = now - spu_clock_origin;
  return r > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(r);
}

static u32 write_block(u8* dst) {
  state_writer w{dst, 0};
  state_fields f{&w, nullptr};
  u32 frame_cycles = cycles_into_frame();
  walk_block(f, spu_core, spu_core.driver_in_use != 0, true, frame_cycles);
  return w.n;
}

u32 spu_state_size() { return spu_core.driver_in_use ? SPU_STATE_LONG : SPU_STATE_SHORT; }

int spu_state_size_ok(u32 size) {
  return size == 3312u || size == SPU_STATE_SHORT || size == 6456u || size == SPU_STATE_LONG;
}

void spu_state_save(void* dst) {
  spu_tick();
  write_block(static_cast<u8*>(dst));
}

// Parses a block into copy (which starts as the live state) and checks every
// field; false for a block no real console can have written.
static bool parse_block(const void* src, u32 size, spu_core_state& copy, u32* remainder_out) {
  if (src == nullptr || !spu_state_size_ok(size)) return false;
  const bool long_form = size >= 6456u;
  state_reader r{static_cast<const u8*>(src), size, 0, true};
  state_fields f{nullptr, &r};
  u32 frame_cycles = 0;
  const bool with_cycles = size == SPU_STATE_SHORT || size == SPU_STATE_LONG;
  bool valid = true;
  copy.driver_in_use = long_form ? 1 : 0;
  if (!long_form) {
    std::memset(copy.driver_params, 0, sizeof copy.driver_params);
    std::memset(copy.driver_modes, 0, sizeof copy.driver_modes);
    for (u32 v = SPU_VOICES; v < SPU_ALL_VOICES; ++v) {
      copy.voices[v] = spu_voice{};
      copy.vol[v][0] = copy.vol[v][1] = spu_volume_sweep{};
    }
  }
  walk_block(f, copy, long_form, with_cycles, frame_cycles);
  copy.endx &= 0xFFFFFFu;
  copy.irq_flag = copy.irq_flag != 0;
  copy.reverb_phase = copy.reverb_phase != 0;
  for (u32 v = 0; v < (long_form ? SPU_ALL_VOICES : SPU_VOICES); ++v)
    valid &= voice_ok(copy.voices[v], copy.vol[v]);
  valid &= sweep_ok(copy.main_vol[0]) && sweep_ok(copy.main_vol[1]);
  // The held sends are the wet mix of one frame (at most every voice and
  // the CD input at full scale); the reverb outputs are 16-bit samples.
  // Anything beyond overflows the next frame's mix.
  for (i32 h : {copy.reverb_hold_l, copy.reverb_hold_r})
    valid &= h >= -SPU_HOLD_MAX && h <= SPU_HOLD_MAX;
  for (i32 o : {copy.reverb_out_l, copy.reverb_out_r}) valid &= o >= -0x8000 && o <= 0x7FFF;
  valid &= copy.transfer_addr <= 0x7FFFFu && copy.reverb_cur <= 0x7FFFFu && copy.capture_pos <= 0x3FFu;
  // The noise timer never leaves one reload period either side of zero.
  valid &= copy.noise_timer >= -0x20000 && copy.noise_timer <= 0x20000;
  if (long_form)
    for (u32 v = 0; v < SPU_VOICES; ++v) valid &= copy.driver_modes[v] <= 3;
  const u32 remainder = frame_cycles % SPU_CYCLES_PER_FRAME;
  if (!r.ok || !valid) return false;
  *remainder_out = remainder;
  return true;
}

int spu_state_check(const void* src, u32 size) {
  static spu_core_state scratch;
  scratch = spu_core;
  u32 remainder = 0;
  return parse_block(src, size, scratch, &remainder) ? 1 : 0;
}

int spu_state_load(const void* src, u32 size) {
  static spu_core_state copy;
  copy = spu_core;
  u32 remainder = 0;
  if (!parse_block(src, size, copy, &remainder)) return 0;
  spu_core = copy;
  const u64 now = clock_now();
  spu_clock_origin = now < remainder ? now : now - remainder;
  spu_clock_started = 1;
  spu_out_ring_reset();
  return 1;
}

void spu_state_digest_parts(u32 out[3]) {
  static u8 block[SPU_STATE_LONG];
  const u32 n = write_block(block);
  out[0] = util_crc32(block, 512);
  out[1] = util_crc32(block + 512, 3248 - 512);
  out[2] = util_crc32(block + 3248, n - 3248);
}

// ---- reports ----

void spu_status_fill(spu_status_report* out) {
  if (out == nullptr) return;
  *out = spu_status_report{};
  const spu_core_state& c = spu_core;
  out->ctrl = c.regs[0x1AA >> 1];
  out->active_mask = spu_active_mask();
  out->main_l = static_cast<i16>(spu_volume_now(c.main_vol[0], c.regs[0x180 >> 1]) / 2);
  out->main_r = static_cast<i16>(spu_volume_now(c.main_vol[1], c.regs[0x182 >> 1]) / 2);
  out->cd_l = static_cast<i16>(c.regs[0x1B0 >> 1]);
  out->cd_r = static_cast<i16>(c.regs[0x1B2 >> 1]);
  out->key_on_count = c.key_on_count;
  out->render_frames = spu_counters.rendered;
  out->nonzero_frames = spu_counters.nonzero;
  out->last_peak = spu_counters.last_peak;
  out->peak = spu_counters.max_peak;
  out->cd_frames = spu_cd_audio_count();
  out->cd_push_frames = spu_cd_counters.pushed;
  out->cd_overflow_frames = spu_cd_counters.dropped;
  out->cd_underflow_frames = spu_cd_counters.underflows;
}

static u32 pair(u32 off) {
  return spu_core.regs[off >> 1] | (static_cast<u32>(spu_core.regs[(off >> 1) + 1]) << 16);
}

void spu_regs_snapshot(spu_regs_report* out) {
  if (out == nullptr) return;
  *out = spu_regs_report{};
  const spu_core_state& c = spu_core;
  out->ctrl = c.regs[0x1AA >> 1];
  out->main_vol_l = c.regs[0x180 >> 1];
  out->main_vol_r = c.regs[0x182 >> 1];
  out->kon = c.kon_latch & 0xFFFFFFu;
  out->koff = c.koff_latch & 0xFFFFFFu;
  out->pmon = pair(0x190);
  out->non = pair(0x194);
  out->eon = pair(0x198);
  out->endx = c.endx;
  out->active_mask = spu_active_mask();
  out->irq_flag = c.irq_flag;
  out->reverb_on = (out->ctrl >> 7) & 1u;
  out->reverb_mbase = static_cast<u32>(c.regs[0x1A2 >> 1]) * 8u;
  out->irq_addr = static_cast<u32>(c.regs[0x1A4 >> 1]) * 8u;
  out->reverb_cur = c.reverb_cur;
  out->capture_pos = c.capture_pos;
  out->noise_lfsr = c.noise_level;
  for (u32 v = 0; v < SPU_VOICES; ++v) {
    if (c.regs[v * 8] & 0x8000u) out->sweep_l_mask |= 1u << v;
    if (c.regs[v * 8 + 1] & 0x8000u) out->sweep_r_mask |= 1u << v;
  }
  out->sweep_main = ((c.regs[0x180 >> 1] >> 15) & 1u) | (((c.regs[0x182 >> 1] >> 15) & 1u) << 1);
}

void spu_voice_snapshot(u32 voice, spu_voice_report* out) {
  if (out == nullptr) return;
  *out = spu_voice_report{};
  if (voice >= SPU_VOICES) return;
  const spu_voice& v = spu_core.voices[voice];
  const u16* r = &spu_core.regs[voice * 8];
  out->active = v.active;
  out->vol_l = r[0];
  out->vol_r = r[1];
  out->pitch = r[2];
  out->start = r[3];
  out->adsr_lo = r[4];
  out->adsr_hi = r[5];
  out->repeat = r[7];
  out->cur_addr = v.cur_addr;
  out->repeat_addr = v.repeat_addr;
  out->flags = v.flags;
  out->sample_idx = static_cast<u8>(v.sample_idx);
  out->phase = static_cast<u16>(v.phase);
  out->env = static_cast<u16>(v.env);
  out->env_phase = v.env_phase;
  out->cur_vol_l = spu_volume_now(spu_core.vol[voice][0], r[0]);
  out->cur_vol_r = spu_volume_now(spu_core.vol[voice][1], r[1]);
}
