// The host SPU driver: sample banks of ADPCM data in host memory, bound to
// console voices or played by the 24 driver voices (voices 24..47 of the
// sample engine). Every operation refuses bad arguments and then changes
// nothing.
#include <cstring>
#include <memory>
#include <new>

#include "devices/spu.h"

namespace {
// Holds the sample banks and turns driver calls into changes of spu_core, which the sample engine
// then renders. A bank has to be registered before a voice can be bound to it or started from it;
// playback later reads it block by block through spu_driver_bank_block. Driver voice i sits at
// spu_core.voices[24 + i], while its registers are in driver_params[i].
struct driver_bank {
  std::unique_ptr<u8[]> data;
  u32 length;
};
}  // namespace

static driver_bank s_banks[SPU_DRIVER_BANKS];
// Zero data under filter 0 decodes to silence, and the end flag without repeat makes fetch_block
// stop the voice at its next fetch.
static const u8 k_silent_end_block[16] = {0x00, 0x01};

void spu_driver_reset() {
  // Voices are left alone: one still playing a freed bank gets the silent end block at its next
  // fetch and stops.
  for (driver_bank& b : s_banks) {
    b.data.reset();
    b.length = 0;
  }
}

const u8* spu_driver_bank_block(u32 bank, u32 addr) {
  if (bank == 0 || bank >= SPU_DRIVER_BANKS) return k_silent_end_block;
  const driver_bank& b = s_banks[bank];
  // The length is tested before the subtraction, which would wrap for a shorter bank. In a 32-byte
  // bank, 16 is the last address accepted.
  if (!b.data || b.length < 16 || addr > b.length - 16) return k_silent_end_block;
  return b.data.get() + addr;
}

int spu_driver_bank_register(u32 bank, const void* data, u32 length) {
  if (bank < 1 || bank >= SPU_DRIVER_BANKS || data == nullptr) return 0;
  if (length < 16 || length > SPU_RAM_SIZE || length % 16 != 0) return 0;
  driver_bank& b = s_banks[bank];
  // A filled bank is never overwritten, so block pointers stay valid until the reset; registering
  // identical bytes again counts as success.
  if (b.data) return b.length == length && std::memcmp(b.data.get(), data, length) == 0;
  std::unique_ptr<u8[]> copy(new (std::nothrow) u8[length]);
  if (!copy) return 0;
  std::memcpy(copy.get(), data, length);
  b.data = std::move(copy);
  b.length = length;
  return 1;
}

int spu_driver_voice_bind(u32 voice, u32 bank) {
  if (voice >= SPU_VOICES || bank >= SPU_DRIVER_BANKS) return 0;
  if (bank != 0 && !s_banks[bank].data) return 0;
  spu_core.voices[voice].bound_bank = bank;
  return 1;
}

static void set_side(spu_volume_sweep& s, u16 value) {
  // A fixed volume of 0x1000 gives level 0x2000. In sweep mode the level is kept and the sweep
  // continues from it.
  if ((value & 0x8000u) == 0) s.level = static_cast<i16>(static_cast<u16>(value << 1));
  s.counter = 0;
}

int spu_driver_voice_start(u32 voice, u32 bank, const u16* params, u32 mode) {
  if (voice >= SPU_VOICES || bank < 1 || bank >= SPU_DRIVER_BANKS || !s_banks[bank].data) return 0;
  if (mode > 3 || params == nullptr) return 0;
  spu_core.driver_in_use = 1;
  spu_core.driver_modes[voice] = static_cast<u8>(mode);
  std::memcpy(spu_core.driver_params[voice], params, 16);
  const u16* p = spu_core.driver_params[voice];
  const u32 v = SPU_VOICES + voice;
  spu_voice& vc = spu_core.voices[v];
  // Clearing the record also sets the envelope to 0 in the attack phase and empties the ADPCM
  // history, so nothing of the previous note carries over.
  vc = spu_voice{};
  vc.active = 1;
  vc.bank = bank;
  // Addresses count 8-byte units, and dropping bit 0 aligns them to whole blocks: 0x0203 gives
  // 0x0202 * 8 = 0x1010.
  vc.cur_addr = (p[3] & 0xFFFEu) * 8u;
  vc.repeat_addr = (p[7] & 0xFFFEu) * 8u;
  // Makes voice_stage fetch the first block on the voice's first frame.
  vc.sample_idx = 28;
  set_side(spu_core.vol[v][0], p[0]);
  set_side(spu_core.vol[v][1], p[1]);
  ++spu_core.key_on_count;
  spu_event_log(SPU_EV_KEYON, static_cast<u8>(v), p[2], vc.cur_addr, p[4], p[5], p[0], p[1]);
  return 1;
}

void spu_driver_voices_release(u32 mask) {
  for (u32 i = 0; i < SPU_VOICES; ++i) {
    spu_voice& vc = spu_core.voices[SPU_VOICES + i];
    if (!((mask >> i) & 1u) || !vc.active) continue;
    const u16* p = spu_core.driver_params[i];
    spu_event_log(SPU_EV_KEYOFF, static_cast<u8>(SPU_VOICES + i), p[2], vc.cur_addr, p[4], p[5], p[0], p[1]);
    // The voice stays active and fades from its present level; voice_stage retires it at 0.
    vc.env_phase = SPU_RELEASE;
    vc.env_counter = 0;
  }
}

int spu_driver_voice_set_volume(u32 voice, i16 left, i16 right) {
  if (voice >= SPU_VOICES) return 0;
  spu_core.driver_params[voice][0] = static_cast<u16>(left);
  spu_core.driver_params[voice][1] = static_cast<u16>(right);
  set_side(spu_core.vol[SPU_VOICES + voice][0], static_cast<u16>(left));
  set_side(spu_core.vol[SPU_VOICES + voice][1], static_cast<u16>(right));
  return 1;
}

u32 spu_driver_active_mask() {
  u32 m = 0;
  for (u32 i = 0; i < SPU_VOICES; ++i)
    if (spu_core.voices[SPU_VOICES + i].active) m |= 1u << i;
  return m;
}
