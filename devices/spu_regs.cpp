// SPU registers, sound RAM, the data port and DMA words, the sound-RAM
// address interrupt, key on/off, the output ring and the reset.
#include <cstring>

#include "core/bus_io.h"
#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/spu.h"

// Bus accesses become changes to one shared state, spu_core, which holds the raw 16-bit register
// image beside the live voice, volume, reverb and transfer state. Register accesses and DMA words
// call spu_tick first, so whatever it advances is settled before the access is carried out. A
// write lands in the register image and is then acted on, for example by keying voices or moving
// the transfer address. The data port and the DMA words share that one transfer address, and both
// test it against the interrupt address. Finished frames take a separate path through a ring that
// drops its oldest frame when full.
spu_core_state spu_core;

static u8 s_ram[SPU_RAM_SIZE];
static spu_frame s_out_ring[SPU_OUT_RING_FRAMES];
static u32 s_out_head = 0;
static u32 s_out_count = 0;
static u64 s_out_drops = 0;
static spu_mute_query_fn s_mute_query = nullptr;

spu_mute_query_fn spu_mute_query_get() { return s_mute_query; }

// The mask keeps the index within 0 to 255, and the shift makes an odd byte offset select the
// halfword that contains it.
static u16& reg(u32 off) { return spu_core.regs[(off & 0x1FFu) >> 1]; }

// ---- sound RAM ----

u8* spu_ram_base() { return s_ram; }
u32 spu_ram_size() { return SPU_RAM_SIZE; }
u32 spu_ctrl_get() { return reg(0x1AA); }

// Copies what fits and returns that count: 64 bytes asked for at 0x7FFF0 give 16. It neither calls
// spu_tick nor tests the interrupt address, so looking at the RAM this way does not disturb the
// emulated state.
u32 spu_ram_read(u32 address, void* dst, u32 length) {
  if (address > 0x7FFFFu || dst == nullptr) return 0;
  const u32 n = length < SPU_RAM_SIZE - address ? length : SPU_RAM_SIZE - address;
  std::memcpy(dst, s_ram + address, n);
  return n;
}

// Tests the bytes a to a + n - 1 in units of 8 bytes, the unit of register 0x1A4. Four bytes at
// 0x1006 touch units 0x200 and 0x201, so either value matches. The n == 0 test also keeps a + n -
// 1 from wrapping below zero.
void spu_irq_check(u32 a, u32 n) {
  if ((reg(0x1AA) & 0x40u) == 0 || n == 0) return;
  const u32 irq_unit = reg(0x1A4);
  for (u32 u = a >> 3; u <= (a + n - 1) >> 3; ++u) {
    if ((u & 0xFFFFu) != irq_unit) continue;
    // The flag is a latch: further matches raise nothing until a write to 0x1AA with bit 6 clear
    // resets it.
    if (!spu_core.irq_flag) {
      spu_core.irq_flag = 1;
      irq_raise(9, u * 8u);
      spu_event_log(SPU_EV_IRQ, 255, 0, u * 8u, 0, 0, 0, 0);
    }
    return;
  }
}

u32 spu_transfer_write(u32 word) {
  spu_tick();
  const u32 a = spu_core.transfer_addr;
  // The interrupt test comes before the range test, so it runs even for a word that is not stored.
  spu_irq_check(a, 4);
  if (a + 3 <= 0x7FFFFu) {
    s_ram[a] = static_cast<u8>(word);
    s_ram[a + 1] = static_cast<u8>(word >> 8);
    s_ram[a + 2] = static_cast<u8>(word >> 16);
    s_ram[a + 3] = static_cast<u8>(word >> 24);
  }
  // The address moves on whether or not the word was stored, and wraps to the start of sound RAM:
  // 0x7FFFC is followed by 0.
  spu_core.transfer_addr = (a + 4) & 0x7FFFFu;
  return spu_core.transfer_addr;
}

u32 spu_transfer_read() {
  spu_tick();
  const u32 a = spu_core.transfer_addr;
  spu_irq_check(a, 4);
  u32 w = 0;
  if (a + 3 <= 0x7FFFFu)
    w = s_ram[a] | (s_ram[a + 1] << 8) | (s_ram[a + 2] << 16) | (static_cast<u32>(s_ram[a + 3]) << 24);
  spu_core.transfer_addr = (a + 4) & 0x7FFFFu;
  return w;
}

// ---- key on / key off ----

static void key_on_voice(u32 v) {
  spu_voice& vc = spu_core.voices[v];
  // The bank binding must be saved, because the next line wipes the whole voice. It is the one
  // thing carried over from the previous note.
  const u32 bound = vc.bound_bank;
  vc = spu_voice{};
  vc.bound_bank = bound;
  vc.active = 1;
  vc.bank = bound;
  const u32 base = v * 8;
  // Registers count in 8-byte units, and clearing bit 0 aligns the start to a 16-byte ADPCM block:
  // 0x1235 becomes 0x1234, byte address 0x91A0.
  vc.cur_addr = (spu_core.regs[base + 3] & 0xFFFEu) * 8u;
  vc.repeat_addr = (spu_core.regs[base + 7] & 0xFFFEu) * 8u;
  // A block holds 28 samples, numbered 0 to 27, so 28 stands just past the end of a block.
  vc.sample_idx = 28;
  vc.env_phase = SPU_ATTACK;
  ++spu_core.key_on_count;
  spu_core.endx &= ~(1u << v);
  spu_event_log(SPU_EV_KEYON, static_cast<u8>(v), spu_core.regs[base + 2], vc.cur_addr,
                spu_core.regs[base + 4], spu_core.regs[base + 5], spu_core.regs[base + 0],
                spu_core.regs[base + 1]);
}

static void key_off_voice(u32 v) {
  spu_voice& vc = spu_core.voices[v];
  // Keying off an idle voice must not put it into release or log an event.
  if (!vc.active) return;
  const u32 base = v * 8;
  spu_event_log(SPU_EV_KEYOFF, static_cast<u8>(v), spu_core.regs[base + 2], vc.cur_addr,
                spu_core.regs[base + 4], spu_core.regs[base + 5], spu_core.regs[base + 0],
                spu_core.regs[base + 1]);
  // The envelope level is left alone, so release falls from wherever the voice stands now.
  vc.env_phase = SPU_RELEASE;
  vc.env_counter = 0;
}

// bits: the written halfword; first: voice number of its bit 0.
static void key_bits(u32 bits, u32 first, u32 count, bool on) {
  // Writing 0x0005 to 0x18A arrives with first = 16 and count = 8, and keys voices 16 and 18. Bits
  // at or above count are ignored, as no voices stand behind them.
  for (u32 i = 0; i < count; ++i) {
    if ((bits >> i) & 1u) {
      if (on) key_on_voice(first + i);
      else key_off_voice(first + i);
    }
  }
}

// ---- register window ----

// SPUSTAT. In the DMA transfer modes of SPUCNT (bits 4-5), bit 9 (DMA write)
// or bit 8 (DMA read) asks for the next transfer, as programs that wait for
// them between transfers expect. Bit 10 (busy) stays clear: a DMA transfer
// hands its words over as it starts, so the SPU is never still busy with
// them after the transfer, even while channel 4 waits for its completion.
static u16 status_value() {
  const u16 c = reg(0x1AA);
  u16 s = c & 0x3Fu;
  if (spu_core.irq_flag) s |= 0x40u;
  if (c & 0x20u) s |= 0x80u;
  const u32 mode = (c >> 4) & 3u;
  // SPUCNT 0x0020 is mode 2 and gives 0x2A0 from these lines; 0x0030 is mode 3 and gives 0x1B0.
  if (mode >= 2) s |= mode == 2 ? 0x200u : 0x100u;
  if (spu_core.capture_pos & 0x200u) s |= 0x800u;
  return s;
}

u32 spu_read_reg(u32 address) {
  spu_tick();
  const u32 a = address & 0xFFFFu;
  if ((address & 0xFFFF0000u) != 0x1F800000u) return 0;
  if (a >= 0x1C00u && a <= 0x1DFFu) {
    const u32 off = (a - 0x1C00u) & ~1u;
    if (off < 0x180u) {
      const u32 v = off >> 4;
      // The envelope is read live from the voice, since the register image holds only what was
      // last written. Address 0x1F801C1C has offset 0x1C, hence voice 1.
      if ((off & 0xFu) == 0xCu) return static_cast<u16>(spu_core.voices[v].env);
      return reg(off);
    }
    switch (off) {
      case 0x19C: return spu_core.endx & 0xFFFFu;
      case 0x19E: return (spu_core.endx >> 16) & 0xFFu;
      case 0x1AE: return status_value();
      case 0x1B8: return static_cast<u16>(spu_volume_now(spu_core.main_vol[0], reg(0x180)));
      case 0x1BA: return static_cast<u16>(spu_volume_now(spu_core.main_vol[1], reg(0x182)));
      default: return reg(off);
    }
  }
  if (a >= 0x1E00u && a <= 0x1E5Fu) {
    // Each voice has four bytes here, left then right: 0x1E06 is the right side of voice 1.
    const u32 v = (a - 0x1E00u) >> 2;
    const u32 side = ((a - 0x1E00u) >> 1) & 1u;
    return static_cast<u16>(spu_volume_now(spu_core.vol[v][side], spu_core.regs[v * 8 + side]));
  }
  return 0;
}

// A volume register write: a fixed volume sets the level, and the sweep
// counter restarts either way.
static void volume_write(spu_volume_sweep& s, u16 value) {
  // The shift drops bit 15 and makes bit 14 the sign: 0x3FFF gives 0x7FFE, 0x4000 gives -0x8000.
  // With bit 15 set the level stays, so a sweep starts from the present volume.
  if ((value & 0x8000u) == 0) s.level = static_cast<i16>(static_cast<u16>(value << 1));
  s.counter = 0;
}

void spu_write_reg(u32 address, u32 value) {
  spu_tick();
  const u32 a = address & 0xFFFFu;
  if ((address & 0xFFFF0000u) != 0x1F800000u || a < 0x1C00u || a > 0x1DFFu) return;
  const u16 v = static_cast<u16>(value);
  audio_event_note(AUDIO_EV_REG, address, v);
  const u32 off = (a - 0x1C00u) & ~1u;
  // The value must be stored before the switch, because spu_irq_check reads registers 0x1A4 and
  // 0x1AA back from the image.
  reg(off) = v;
  if (off < 0x180u) {
    const u32 voice = off >> 4;
    switch (off & 0xFu) {
      case 0x0: volume_write(spu_core.vol[voice][0], v); break;
      case 0x2: volume_write(spu_core.vol[voice][1], v); break;
      // Same 16-byte alignment as at key on, but applied to a voice that may already be playing.
      case 0xE: spu_core.voices[voice].repeat_addr = (static_cast<u32>(v) * 8u) & 0x7FFF0u; break;
      default: break;
    }
    return;
  }
  switch (off) {
    case 0x180: volume_write(spu_core.main_vol[0], v); break;
    case 0x182: volume_write(spu_core.main_vol[1], v); break;
    case 0x188:
      spu_core.kon_latch = (spu_core.kon_latch & 0xFFFF0000u) | v;
      // Keying happens during the write itself; the latch only records the value.
      key_bits(v, 0, 16, true);
      break;
    case 0x18A:
      spu_core.kon_latch = (spu_core.kon_latch & 0xFFFFu) | (static_cast<u32>(v) << 16);
      key_bits(v, 16, 8, true);
      break;
    case 0x18C:
      spu_core.koff_latch = (spu_core.koff_latch & 0xFFFF0000u) | v;
      key_bits(v, 0, 16, false);
      break;
    case 0x18E:
      spu_core.koff_latch = (spu_core.koff_latch & 0xFFFFu) | (static_cast<u32>(v) << 16);
      key_bits(v, 16, 8, false);
      break;
    case 0x1A2: spu_core.reverb_cur = static_cast<u32>(v) * 8u; break;
    case 0x1A4: spu_irq_check(spu_core.transfer_addr, 2); break;
    case 0x1A6:
      spu_core.transfer_addr = static_cast<u32>(v) * 8u;
      spu_irq_check(spu_core.transfer_addr, 2);
      break;
    case 0x1A8: {
      const u32 t = spu_core.transfer_addr;
      spu_irq_check(t, 2);
      if (t + 1 <= 0x7FFFFu) {
        s_ram[t] = static_cast<u8>(v);
        s_ram[t + 1] = static_cast<u8>(v >> 8);
      }
      spu_core.transfer_addr = (t + 2) & 0x7FFFFu;
      break;
    }
    case 0x1AA:
      // Clearing bit 6 acknowledges the interrupt. Setting it tests the current transfer address
      // at once, so a match that already exists does not wait for the next transfer.
      if ((v & 0x40u) == 0) spu_core.irq_flag = 0;
      else spu_irq_check(spu_core.transfer_addr, 2);
      break;
    default: break;
  }
}

u32 spu_active_mask() {
  u32 m = 0;
  for (u32 v = 0; v < SPU_VOICES; ++v)
    if (spu_core.voices[v].active) m |= 1u << v;
  return m;
}

static u32 bus_spu_read(u32 address) { return spu_read_reg(address); }
static void bus_spu_write(u32 address, u32 value) { spu_write_reg(address, value); }

void spu_install_io() {
  bus_io_devices.spu_read_reg = bus_spu_read;
  bus_io_devices.spu_write_reg = bus_spu_write;
}

void spu_set_mute_query(spu_mute_query_fn fn) { s_mute_query = fn; }

// ---- output ring ----

u32 spu_out_ring_count() { return s_out_count; }
u64 spu_out_drops_get() { return s_out_drops; }
void spu_out_ring_reset() { s_out_head = s_out_count = 0; }

void spu_out_ring_push(const spu_frame* frames, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    if (s_out_count == SPU_OUT_RING_FRAMES) {
      // When full, the head steps over the oldest frame to make room. Masking with the size minus
      // one works only while SPU_OUT_RING_FRAMES is a power of two.
      s_out_head = (s_out_head + 1) & (SPU_OUT_RING_FRAMES - 1);
      s_out_count = SPU_OUT_RING_FRAMES - 1;
      ++s_out_drops;
    }
    s_out_ring[(s_out_head + s_out_count) & (SPU_OUT_RING_FRAMES - 1)] = frames[i];
    ++s_out_count;
  }
}

// Returns how many frames were copied, which is fewer than n when the ring runs short; the rest of
// dst is left untouched.
u32 spu_out_ring_read(spu_frame* dst, u32 n) {
  if (dst == nullptr) return 0;
  const u32 k = n < s_out_count ? n : s_out_count;
  for (u32 i = 0; i < k; ++i) dst[i] = s_out_ring[(s_out_head + i) & (SPU_OUT_RING_FRAMES - 1)];
  s_out_head = (s_out_head + k) & (SPU_OUT_RING_FRAMES - 1);
  s_out_count -= k;
  return k;
}

void spu_out_ring_skip(u32 n) {
  const u32 k = n < s_out_count ? n : s_out_count;
  s_out_head = (s_out_head + k) & (SPU_OUT_RING_FRAMES - 1);
  s_out_count -= k;
}

// ---- reset ----

void spu_reset() {
  spu_driver_reset();
  std::memset(s_ram, 0, sizeof s_ram);
  // Registers, voices, latches and the interrupt flag all go back to their initial values, bank
  // bindings included.
  spu_core = spu_core_state{};
  spu_events_clear();
  spu_counters = spu_frame_counters{};
  spu_cd_audio_clear();
  spu_shadow_reset();
  spu_clock_started = 0;
  spu_clock_origin = 0;
  // Only the frames are discarded: the drop count and the mute query survive a reset.
  spu_out_ring_reset();
}
