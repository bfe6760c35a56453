// The SPU sample engine: spu_tick renders the frames due up to the current
// guest cycle, one 44,100 Hz stereo frame per 768 cycles, in chunks of at
// most 2,048 frames. Per frame: volume sweeps, the voices (ADPCM blocks,
// Gaussian interpolation or noise, envelope, pitch), CD audio, the capture
// buffers, the noise generator, the half-rate reverb and the main volume.
#include "core/clock.h"
#include "devices/spu.h"

// Turns elapsed guest cycles into sound. spu_tick works out how many whole frames are due, moves
// the clock origin past them and hands them to render_chunk in pieces; that runs voice_stage for
// each active voice, which fetches and decodes blocks, interpolates and steps the envelope.
// Voices, CD audio and reverb are then summed, scaled by the main volume and passed to the shadow
// mixer, the taps and the output ring. Nearly all state lives in spu_core, so the order of the
// steps inside a frame is part of the result.
u64 spu_clock_origin = 0;
i32 spu_clock_started = 0;
spu_frame_counters spu_counters;


// Set while spu_tick renders; it also protects the two static work buffers, which every chunk
// reuses.
static i32 s_busy = 0;
static spu_frame s_work[SPU_CHUNK_FRAMES];
static spu_frame s_voices_only[SPU_CHUNK_FRAMES];

// Predictor weights in 1/64 units, for the newer and the older of the last two decoded samples.
static const i32 k_filter_pos[5] = {0, 60, 115, 98, 122};
static const i32 k_filter_neg[5] = {0, 0, -52, -55, -60};

static inline i32 clamp16(i32 x) { return x < -0x8000 ? -0x8000 : (x > 0x7FFF ? 0x7FFF : x); }

// The registers a voice reads: a console voice's register block, or a driver
// voice's parameter record (same order).
static inline const u16* voice_regs(u32 v) {
  // Each console voice owns eight 16-bit registers, so voice 3 starts at regs[24].
  return v < SPU_VOICES ? &spu_core.regs[v * 8] : spu_core.driver_params[v - SPU_VOICES];
}

// The rate rule shared by the volume sweeps and the envelope: returns the
// level after this frame (unclamped).
static inline i32 rate_apply(i32 r, i32 b, bool expo, bool decrease, i32 slowest, i32 level,
                             i32& counter) {
  const i32 shift = r >> 2;
  // Below rate 44 the step grows and is applied every frame; from 48 up the step is just b and the
  // counter sets the pace. Rate 40 with b = 7 adds 14 each frame, while rate 52 adds 0x2000 to the
  // counter and so steps every fourth frame.
  i32 step = r < 44 ? b * (1 << (11 - shift)) : b;
  i32 inc = r < 48 ? 0x8000 : (0x8000 >> (shift - 11));
  // The step shrinks with the level. The shift rounds a negative product down, so even level 1
  // still loses 1 and the fall reaches 0.
  if (expo && decrease) step = (step * level) >> 15;
  if (expo && !decrease && level >= 0x6000) {
    if (r < 40) {
      step >>= 2;
    } else if (r < 44) {
      // Near the top the rise slows to a quarter. Here the step is only 8 to 14, so half the step
      // at half the pace keeps the precision that a shift by two would lose.
      step >>= 1;
      inc = 0x4000;
    } else {
      inc >>= 2;
    }
  }
  // Very slow rates shift the increment down to 0; they still creep by 1 per frame, and only the
  // slowest rate stands still.
  if (inc == 0 && r != slowest) inc = 1;
  counter += inc;
  // The counter is at most 0x7FFF before an increment of at most 0x8000, so bit 15 catches every
  // overflow.
  if (counter & 0x8000) {
    counter = 0;
    level += step;
  }
  return level;
}

void spu_volume_sweep_step(spu_volume_sweep* sweep, u16 v) {
  if ((v & 0x8000u) == 0 || sweep == nullptr) return;
  const i32 r = v & 0x7F;
  const bool decrease = (v & 0x2000u) != 0;
  const bool expo = (v & 0x4000u) != 0;
  const bool negative = (v & 0x1000u) != 0;
  const i32 b = decrease ? -8 + (v & 3) : 7 - (v & 3);
  i32 level = sweep->level;
  // A negative-phase sweep works on the magnitude and gets its sign back at the end; clamping
  // covers -0x8000, whose negation does not fit 16 bits.
  if (negative) level = -level;
  level = level < 0 ? 0 : (level > 0x7FFF ? 0x7FFF : level);
  level = rate_apply(r, b, expo, decrease, 127, level, sweep->counter);
  level = level < 0 ? 0 : (level > 0x7FFF ? 0x7FFF : level);
  sweep->level = static_cast<i16>(negative ? -level : level);
}

static void envelope_step(spu_voice& vc, const u16* regs) {
  const u16 lo = regs[4];
  const u16 hi = regs[5];
  i32 level = vc.env;
  if (vc.env_phase == SPU_ATTACK) {
    if (level == 0x7FFF) {
      // No return here: the first decay step happens in the same frame.
      vc.env_phase = SPU_DECAY;
    } else {
      const i32 r = (lo >> 8) & 0x7F;
      level = rate_apply(r, 7 - ((lo >> 8) & 3), (lo & 0x8000u) != 0, false, 127, level, vc.env_counter);
      if (level > 0x7FFF) level = 0x7FFF;
      vc.env = static_cast<i16>(level);
      return;
    }
  }
  if (vc.env_phase == SPU_DECAY) {
    const i32 r = ((lo >> 4) & 0x0F) * 4;
    level = rate_apply(r, -8, true, true, 127, level, vc.env_counter);
    if (level < 0) level = 0;
    // Tested after the step, so sustain begins with the next frame. A field of 3 puts the
    // threshold at 0x2000; 15 gives 0x8000, which ends decay after one step.
    if (level < ((lo & 0x0F) + 1) * 0x800) vc.env_phase = SPU_SUSTAIN;
  } else if (vc.env_phase == SPU_SUSTAIN) {
    const i32 r = (hi >> 6) & 0x7F;
    const bool decrease = (hi & 0x4000u) != 0;
    const i32 b = decrease ? -8 + (r & 3) : 7 - (r & 3);
    level = rate_apply(r, b, (hi & 0x8000u) != 0, decrease, 127, level, vc.env_counter);
    if (decrease && level < 0) level = 0;
    if (!decrease && level > 0x7FFF) level = 0x7FFF;
  } else {
    const i32 r = (hi & 0x1F) * 4;
    // The 5-bit rate times 4 tops out at 124, so that value is the one that holds still here.
    level = rate_apply(r, -8, (hi & 0x20u) != 0, true, 124, level, vc.env_counter);
    if (level < 0) level = 0;
  }
  vc.env = static_cast<i16>(level);
}

static void fetch_block(u32 v, spu_voice& vc) {
  u32 addr;
  // These are the flags of the block just finished; an end flag acts only now, after its 28
  // samples have played.
  if (vc.flags & 1u) {
    addr = vc.repeat_addr & 0x7FFFFu;
    const u16* r = voice_regs(v);
    if (vc.flags & 2u) {
      spu_event_log(SPU_EV_END_LOOP, static_cast<u8>(v), r[2], vc.repeat_addr, r[4], r[5], r[0], r[1]);
    } else {
      spu_event_log(SPU_EV_END_STOP, static_cast<u8>(v), r[2], addr, r[4], r[5], r[0], r[1]);
      // The fetch below still runs, but with the envelope at 0 this frame is silent and
      // voice_stage then clears active.
      vc.env_phase = SPU_RELEASE;
      vc.env_counter = 0;
      vc.env = 0;
    }
  } else {
    addr = vc.cur_addr & 0x7FFFFu;
  }
  // 0x7FFF0 is the last address with 16 bytes left in sound RAM.
  if (addr >= 0x7FFF1u) addr = 0;
  const u8* blk;
  if (vc.bank == 0) {
    spu_irq_check(addr, 16);
    blk = spu_ram_base() + addr;
  } else {
    blk = spu_driver_bank_block(vc.bank, addr);
  }
  // Saved before decoding overwrites them; the interpolation of samples 0 to 2 reaches back into
  // them.
  vc.history[0] = vc.samples[25];
  vc.history[1] = vc.samples[26];
  vc.history[2] = vc.samples[27];
  const u8 h = blk[0];
  i32 shift = h & 0x0F;
  if (shift > 12) shift = 12;
  const u32 filter = h >= 0x50 ? 0 : h >> 4;
  const i32 pos = k_filter_pos[filter];
  const i32 neg = k_filter_neg[filter];
  const u8 fl = blk[1];
  i32 s1 = vc.s1, s2 = vc.s2;
  for (u32 i = 0; i < 28; ++i) {
    const u32 nib = (blk[2 + (i >> 1)] >> ((i & 1) * 4)) & 0xF;
    // The low nibble comes first, as a signed value in the top four bits: 0xF with shift 4 gives
    // -4096 >> 4 = -256.
    i32 t = static_cast<i32>(nib << 12);
    if (nib >= 8) t -= 0x10000;
    t >>= shift;
    const i32 s = clamp16(t + ((pos * s1 + neg * s2 + 32) >> 6));
    s2 = s1;
    s1 = s;
    vc.samples[i] = static_cast<i16>(s);
  }
  vc.s1 = static_cast<i16>(s1);
  vc.s2 = static_cast<i16>(s2);
  if (fl & 4u) {
    vc.repeat_addr = addr;
    // The guest sees the new loop address in its repeat register, in 8-byte units.
    if (v < SPU_VOICES) spu_core.regs[v * 8 + 7] = static_cast<u16>(addr >> 3);
  }
  vc.flags = fl;
  vc.sample_idx = 0;
  vc.cur_addr = (addr + 16) & 0x7FFFFu;
  if (v < SPU_VOICES && (fl & 1u)) spu_core.endx |= 1u << v;
}

static inline i32 sample_at(const spu_voice& vc, i32 k) {
  return k < 0 ? vc.history[k + 3] : vc.samples[k];
}

// One frame of an active voice: its output e. The shadow slot, when given,
// records what the voice played.
static i32 voice_stage(u32 v, spu_voice& vc, bool noise, i16 vl, i16 vr, spu_shadow_voice_slot* slot) {
  const u16* regs = voice_regs(v);
  if (vc.sample_idx >= 28) fetch_block(v, vc);
  i32 sample;
  // Noise replaces only the sample: blocks are still fetched and the position still moves, so end
  // flags and address interrupts keep occurring.
  if (noise) {
    sample = static_cast<i16>(spu_core.noise_level);
  } else {
    const u32 i = (vc.phase >> 4) & 0xFFu;
    const i32 k = vc.sample_idx;
    const i16* g = spu_gauss_table;
    i32 acc;
    if (k >= 3) {
      const i16* s = &vc.samples[k - 3];
      acc = g[255 - i] * s[0] + g[511 - i] * s[1] + g[256 + i] * s[2] + g[i] * s[3];
    } else {
      acc = g[255 - i] * sample_at(vc, k - 3) + g[511 - i] * sample_at(vc, k - 2) +
            g[256 + i] * sample_at(vc, k - 1) + g[i] * sample_at(vc, k);
    }
    sample = static_cast<i16>(acc >> 15);
  }
  const i32 e = clamp16((sample * vc.env) >> 15);
  if (slot) {
    const i32 k = vc.sample_idx;
    // The following block is not decoded yet, so neighbours outside 0..27 repeat the edge sample.
    slot->a = vc.samples[(k > 1 ? k : 1) - 1];
    slot->b = vc.samples[k];
    slot->c = vc.samples[(k < 26 ? k : 26) + 1];
    slot->d = vc.samples[(k < 25 ? k : 25) + 2];
    slot->t = static_cast<float>(vc.phase) * (1.0f / 4096.0f);
    slot->env = static_cast<u16>(vc.env);
    slot->vol_l = static_cast<i16>(vl / 2);
    slot->vol_r = static_cast<i16>(vr / 2);
    slot->valid = 1;
  }
  // Stepped after the output is formed, so a voice starting from level 0 is silent on its first
  // frame.
  envelope_step(vc, regs);
  if (vc.env_phase == SPU_RELEASE && vc.env == 0) vc.active = 0;
  vc.phase += regs[2] & 0x3FFFu;
  u32 whole = vc.phase >> 12;  // whole samples, moved while the block lasts
  const u32 room = static_cast<u32>(28 - vc.sample_idx);
  // Movement stops at the block's end and the surplus stays in phase. At sample 27 with phase
  // 0x3800, one sample is moved, 0x2800 remains, and the next frame fetches before moving on.
  if (whole > room) whole = room;
  vc.phase -= whole << 12;
  vc.sample_idx += static_cast<i32>(whole);
  return e;
}

static void noise_step(u16 ctrl) {
  spu_core.noise_timer -= 4 + ((ctrl >> 8) & 3);
  if (spu_core.noise_timer < 0) {
    const u16 l = spu_core.noise_level;
    // The inverted parity feeds a 1 into an all-zero register, so the noise cannot lock up at 0.
    const u16 bit = 1u ^ ((l >> 15) & 1u) ^ ((l >> 12) & 1u) ^ ((l >> 11) & 1u) ^ ((l >> 10) & 1u);
    spu_core.noise_level = static_cast<u16>((l << 1) | bit);
    spu_core.noise_timer += 0x20000 >> ((ctrl >> 10) & 0xF);
    // The shortest period is 4 but a step can be 7: from 0 the timer goes to -7, then -3, then 1.
    if (spu_core.noise_timer < 0) spu_core.noise_timer += 0x20000 >> ((ctrl >> 10) & 0xF);
  }
}

static void capture_store(u32 a, i32 value) {
  a &= 0x7FFFFu;
  spu_irq_check(a, 2);
  u8* ram = spu_ram_base();
  ram[a] = static_cast<u8>(value);
  ram[(a + 1) & 0x7FFFFu] = static_cast<u8>(value >> 8);
}

static void render_chunk(u32 k, bool muted) {
  const u16 ctrl = spu_core.regs[0x1AA >> 1];
  const i32 cd_vol_l = static_cast<i16>(spu_core.regs[0x1B0 >> 1]);
  const i32 cd_vol_r = static_cast<i16>(spu_core.regs[0x1B2 >> 1]);
  const u32 eon = spu_core.regs[0x198 >> 1] | (static_cast<u32>(spu_core.regs[0x19A >> 1]) << 16);
  const bool enabled = (ctrl & 0x8000u) != 0;
  const u32 nvoices = spu_core.driver_in_use ? SPU_ALL_VOICES : SPU_VOICES;
  const bool shadow = spu_shadow_enabled() != 0;
  bool any_active = false;
  for (u32 v = 0; v < nvoices; ++v) any_active |= spu_core.voices[v].active != 0;
  // voice_stage clears active but does not set it, so one test before the loop holds for the whole
  // chunk.
  const bool quiet = !shadow && enabled && !any_active;
  if (shadow) spu_shadow_capture_begin();
  i32 chunk_peak = 0;
  // The voices whose volume registers sweep (the registers hold still over
  // a chunk): only their sweeps step, the others would not change.
  static_assert(SPU_ALL_VOICES <= 64, "one bit per voice");
  u64 sweeping = 0;
  for (u32 v = 0; v < nvoices; ++v) {
    const u16* r = voice_regs(v);
    if ((r[0] | r[1]) & 0x8000u) sweeping |= 1ull << v;
  }

  for (u32 f = 0; f < k; ++f) {
    spu_shadow_frame* cap = shadow ? spu_shadow_capture_next() : nullptr;
    // Skipping the rest of the loop also freezes the sweeps, noise, capture position and reverb,
    // and leaves queued CD frames in their ring.
    if (!enabled) {
      s_work[f] = {0, 0};
      s_voices_only[f] = {0, 0};
      if (cap) cap->enabled = 0;
      continue;
    }
    // Read before the sweep steps, so this frame uses the old main level, whereas voice sweeps
    // step before their volumes are read.
    const i32 mvl = spu_volume_now(spu_core.main_vol[0], spu_core.regs[0x180 >> 1]);
    const i32 mvr = spu_volume_now(spu_core.main_vol[1], spu_core.regs[0x182 >> 1]);
    spu_volume_sweep_step(&spu_core.main_vol[0], spu_core.regs[0x180 >> 1]);
    spu_volume_sweep_step(&spu_core.main_vol[1], spu_core.regs[0x182 >> 1]);
    if (cap) {
      cap->main_l = static_cast<i16>(mvl / 2);
      cap->main_r = static_cast<i16>(mvr / 2);
      cap->enabled = 1;
    }
    i32 dry_l = 0, dry_r = 0, wet_l = 0, wet_r = 0;
    i32 e1 = 0, e3 = 0;
    if (!quiet) {
      for (u64 m = sweeping; m != 0; m &= m - 1) {
        const u32 v = static_cast<u32>(__builtin_ctzll(m));
        const u16* r = voice_regs(v);
        spu_volume_sweep_step(&spu_core.vol[v][0], r[0]);
        spu_volume_sweep_step(&spu_core.vol[v][1], r[1]);
      }
      const u32 non = spu_core.regs[0x194 >> 1] | (static_cast<u32>(spu_core.regs[0x196 >> 1]) << 16);
      for (u32 v = 0; v < nvoices; ++v) {
        spu_voice& vc = spu_core.voices[v];
        if (!vc.active) continue;
        const u16* r = voice_regs(v);
        const i16 vl = spu_volume_now(spu_core.vol[v][0], r[0]);
        const i16 vr = spu_volume_now(spu_core.vol[v][1], r[1]);
        const bool is_console = v < SPU_VOICES;
        const u8 mode = is_console ? 0 : spu_core.driver_modes[v - SPU_VOICES];
        const bool noise = is_console ? ((non >> v) & 1u) != 0 : (mode & 1u) != 0;
        const i32 e = voice_stage(v, vc, noise, vl, vr, cap ? &cap->voice[v] : nullptr);
        if (v == 1) e1 = e;
        if (v == 3) e3 = e;
        if (e != 0) {
          const i32 al = (vl * e) >> 15;
          const i32 ar = (vr * e) >> 15;
          dry_l += al;
          dry_r += ar;
          const bool send = is_console ? ((eon >> v) & 1u) != 0 : (mode & 2u) != 0;
          if (send) {
            wet_l += al;
            wet_r += ar;
          }
        }
      }
    }
    s_voices_only[f] = {static_cast<i16>(clamp16(dry_l)), static_cast<i16>(clamp16(dry_r))};

    spu_frame cd{0, 0};
    // A frame is taken even when CD audio is switched off in the control register, so the queue
    // keeps pace with the output.
    if (!spu_cd_audio_take(&cd)) {
      if ((ctrl & 1u) && spu_cd_counters.pushed != 0) ++spu_cd_counters.underflows;
    }
    if (ctrl & 1u) {
      const i32 cl = (cd.left * cd_vol_l) >> 15;
      const i32 cr = (cd.right * cd_vol_r) >> 15;
      dry_l += cl;
      dry_r += cr;
      if (ctrl & 4u) {
        wet_l += cl;
        wet_r += cr;
      }
    }

    const u32 p = spu_core.capture_pos;
    // Four 1 KiB rings at the start of sound RAM: CD left, CD right, voice 1 and voice 3, all
    // captured before their volumes are applied.
    capture_store(p, cd.left);
    capture_store(p + 0x400u, cd.right);
    capture_store(p + 0x800u, e1);
    capture_store(p + 0xC00u, e3);
    spu_core.capture_pos = (p + 2) & 0x3FFu;

    noise_step(ctrl);

    i32 rl, rr;
    if (!spu_core.reverb_phase) {
      spu_core.reverb_hold_l = wet_l;
      spu_core.reverb_hold_r = wet_r;
      rl = spu_core.reverb_out_l;
      rr = spu_core.reverb_out_r;
    } else {
      // The reverb runs once per pair of frames on the mean of both sends, and its output is
      // interpolated: going from 100 to 200, this frame gets 150 and the next 200.
      const i32 in_l = clamp16((wet_l + spu_core.reverb_hold_l) >> 1);
      const i32 in_r = clamp16((wet_r + spu_core.reverb_hold_r) >> 1);
      const i32 old_l = spu_core.reverb_out_l;
      const i32 old_r = spu_core.reverb_out_r;
      spu_reverb_step(in_l, in_r, (ctrl & 0x80u) != 0);
      rl = (old_l + spu_core.reverb_out_l) >> 1;
      rr = (old_r + spu_core.reverb_out_r) >> 1;
    }
    spu_core.reverb_phase ^= 1u;

    i32 ol = (clamp16(dry_l + rl) * mvl) >> 15;
    i32 orr = (clamp16(dry_r + rr) * mvr) >> 15;
    // Only the top can overflow: -0x8000 times -0x8000 gives 0x8000 after the shift.
    if (ol > 0x7FFF) ol = 0x7FFF;
    if (orr > 0x7FFF) orr = 0x7FFF;
    s_work[f] = {static_cast<i16>(ol), static_cast<i16>(orr)};
    const i32 al = ol < 0 ? -ol : ol;
    const i32 ar = orr < 0 ? -orr : orr;
    const i32 peak = al > ar ? al : ar;
    if (peak != 0) ++spu_counters.nonzero;
    if (peak > chunk_peak) chunk_peak = peak;
  }

  if (enabled) {
    for (u32 off = 0; off < k; off += 256) {
      const u32 piece = k - off < 256 ? k - off : 256;
      audio_tap_note(AUDIO_TAP_VOICES, s_voices_only + off, static_cast<i32>(piece));
    }
  }
  spu_counters.rendered += k;
  spu_counters.last_peak = chunk_peak;
  if (chunk_peak > spu_counters.max_peak) spu_counters.max_peak = chunk_peak;
  // Runs before the tap and the ring, so both get whatever it leaves in s_work; the peaks above
  // describe the integer mix.
  spu_shadow_mix(s_work, static_cast<i32>(k));
  audio_tap_note(AUDIO_TAP_SPU_OUT, s_work, static_cast<i32>(k));
  // Muting withholds only the output; all state has advanced as usual.
  if (!muted) spu_out_ring_push(s_work, k);
}

void spu_tick() {
  const u64 now = clock_now();
  if (!spu_clock_started) {
    spu_clock_origin = now;
    spu_clock_started = 1;
  }
  if (now < spu_clock_origin) {
    // A clock that moved backwards restarts the frame grid here, since the unsigned difference
    // below would wrap.
    spu_clock_origin = now;
    return;
  }
  const u64 elapsed = now - spu_clock_origin;
  // Rendering may call code that ticks again; the nested call returns at once.
  if (elapsed < SPU_CYCLES_PER_FRAME || s_busy) return;
  s_busy = 1;
  u64 n = elapsed / SPU_CYCLES_PER_FRAME;
  // Only whole frames are consumed: 2,000 cycles give 2 frames and leave 464 for the next call.
  spu_clock_origin += n * SPU_CYCLES_PER_FRAME;
  // Capped after the origin has moved by the full amount, so skipped frames are not owed later: of
  // 100,000 due, the last 44,100 are rendered.
  if (n > SPU_CATCHUP_MAX_FRAMES) n = SPU_CATCHUP_MAX_FRAMES;
  const u64 old_origin = spu_clock_origin - n * SPU_CYCLES_PER_FRAME;
  const u64 elapsed_rendered = now - old_origin;
  const spu_mute_query_fn q = spu_mute_query_get();
  const bool muted = q != nullptr && q(elapsed_rendered, n, old_origin) != 0;
  for (u64 done = 0; done < n;) {
    const u32 k = static_cast<u32>(n - done < SPU_CHUNK_FRAMES ? n - done : SPU_CHUNK_FRAMES);
    render_chunk(k, muted);
    done += k;
  }
  s_busy = 0;
}
