// Host services offered to mod code.
#include "modrt/mod_host_services.h"

#include <cmath>
#include <cstring>

#include "core/bios_backend.h"
#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/irq_state.h"
#include "core/nested_clock.h"
#include "core/code_valid.h"
#include "core/mod_arena.h"
#include "devices/dma_diag.h"
#include "devices/spu.h"
#include "gpu/gpu.h"
#include "modrt/mod_blocking.h"
#include "modrt/mod_live_hooks.h"

namespace {

// The cap is tested in mod_ext_alloc before any arena memory is taken, so s_blocks is never
// indexed past its end.
constexpr u32 k_ext_blocks_max = 16;
// The word mod_ext_vertex_hint must find at byte 36 of a packet, directly after its nine words,
// before it reads any float.
constexpr u32 k_hint_marker = 0x48545031;

// Addresses are kept without their segment bits, so 0x80400000 and 0xA0400000 find the same block.
struct ext_block {
  u32 address;  // masked with 0x1FFFFFFF
  u32 length;
};
ext_block s_blocks[k_ext_blocks_max];
u32 s_block_count = 0;

const mod_gpu_port k_gpu_port = {gpu_gp0_write, gpu_gp1_write, gpu_set_next_source_addr};
// Held by value, so the struct given to mod_gpu_port_set need not outlive that call.
mod_gpu_port s_port = k_gpu_port;

bool blocked() { return mods_blocked() != 0; }

// Whether `length` bytes from `address` lie inside active RAM.
bool in_ram(u32 address, u64 length) {
  // Tested before masking, because the mask would fold 0xC0000000 onto RAM address 0.
  if (address >= 0xC0000000u) return false;
  const u32 masked = address & 0x1FFFFFFFu;
  const u32 size = bus_ram_size();
  // Comparing with the room left avoids a sum that could wrap. With 2 MiB of RAM, masked address
  // 0x1FFFFC leaves 4 bytes, so length 4 passes and 5 fails.
  return masked < size && length <= u64(size - masked);
}

const ext_block* block_of(u32 address) {
  const u32 masked = address & 0x1FFFFFFFu;
  for (u32 i = 0; i < s_block_count; ++i)
    if (masked >= s_blocks[i].address && masked - s_blocks[i].address < s_blocks[i].length) return &s_blocks[i];
  return nullptr;
}

float as_float(u32 word) {
  float f;
  std::memcpy(&f, &word, 4);
  return f;
}

}  // namespace

u32 mod_guest_read8(u32 address) { return blocked() ? mod_sandbox_read8(address) : bus_read8(address); }
u32 mod_guest_read16(u32 address) { return blocked() ? mod_sandbox_read16(address) : bus_read16(address); }
u32 mod_guest_read32(u32 address) { return blocked() ? mod_sandbox_read32(address) : bus_read32(address); }

void mod_guest_write8(u32 address, u32 value) {
  if (!blocked()) bus_host_write8(address, value);
}
void mod_guest_write16(u32 address, u32 value) {
  if (!blocked()) bus_host_write16(address, value);
}
void mod_guest_write32(u32 address, u32 value) {
  if (!blocked()) bus_host_write32(address, value);
}
void mod_guest_write32_code(u32 address, u32 value) {
  if (blocked()) return;
  bus_host_write32(address, value);
  bus_mark_dirty(address & 0x1FFFFFFFu, 4);
}

i32 mod_write_guest_bytes(u32 address, const void* data, std::size_t length) {
  // The whole range is checked before the first write, so a refused call leaves RAM untouched.
  if (blocked() || (data == nullptr && length != 0) || !in_ram(address, length)) return 0;
  const u8* p = static_cast<const u8*>(data);
  std::size_t left = length;
  // Address 0x80010003 with length 6 gives one byte here, one word at 0x80010004 and one trailing
  // byte.
  while (left > 0 && (address & 3u) != 0) {
    bus_host_write8(address++, *p++);
    --left;
  }
  while (left >= 4) {
    // Assembled byte by byte in little-endian order, so `data` needs no alignment and the host's
    // byte order does not matter.
    bus_host_write32(address, u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24);
    address += 4, p += 4, left -= 4;
  }
  while (left > 0) {
    bus_host_write8(address++, *p++);
    --left;
  }
  return 1;
}

i32 mod_inject_ram_block(u32 address, const u8* data, u32 length, i32 pattern) {
  return !blocked() && dma_inject_ram_block(address, data, length, pattern) ? 1 : 0;
}

u32 mod_arena_alloc_small(u32 length, u32 alignment) {
  return blocked() ? 0 : bus_arena_alloc_small(length, alignment);
}
u32 mod_arena_alloc_large(u32 length, u32 alignment) {
  return blocked() ? 0 : bus_arena_alloc_large(length, alignment);
}

// Only the general registers, pc, hi and lo are put back here; whatever the guest function writes
// to memory stays.
u32 mod_call_guest(cpu_state* ctx, u32 target, u32 ret, u32 a0, u32 a1, u32 a2, u32 a3) {
  if (blocked() || ctx == nullptr) return 0;
  u32 saved[32];
  std::memcpy(saved, ctx->gpr, sizeof saved);
  const u32 pc = ctx->pc, hi = ctx->hi, lo = ctx->lo;
  ctx->gpr[4] = a0, ctx->gpr[5] = a1, ctx->gpr[6] = a2, ctx->gpr[7] = a3;
  ctx->gpr[31] = ret;
  cpu_set_host_call_depth(i32(cpu_host_call_depth()) + 1);
  bios_backend_call(ctx, target, ret);
  // v0 has to be read before the copy below overwrites it with the caller's value.
  const u32 result = ctx->gpr[2];
  std::memcpy(ctx->gpr, saved, sizeof saved);
  ctx->pc = pc, ctx->hi = hi, ctx->lo = lo;
  cpu_set_host_call_depth(i32(cpu_host_call_depth()) - 1);
  return result;
}

u32 mod_call_guest_isolated(cpu_state* ctx, u32 target, u32 ret, u32 a0, u32 a1, u32 a2, u32 a3, u64 budget,
                            i32* exceeded, u64* cycles_used) {
  if (exceeded != nullptr) *exceeded = 0;
  if (cycles_used != nullptr) *cycles_used = 0;
  if (blocked() || ctx == nullptr) return 0;
  // A running probe is not nested: the call runs as an ordinary one, and the outputs keep the
  // zeros set above.
  if (clock_probe_active != 0) return mod_call_guest(ctx, target, ret, a0, a1, a2, a3);
  // Load delay and timing model: put back when the call took no guest time.
  const u64 hilo_ready = ctx->hilo_ready_cycle, gte_ready = ctx->gte_ready_cycle;
  u8 absorb[33];
  std::memcpy(absorb, ctx->absorb, sizeof absorb);
  const u8 absorb_which = ctx->absorb_which, read_fudge = ctx->read_fudge, ld_which = ctx->ld_which;
  const u32 ld_absorb = ctx->ld_absorb;
  clock_nested_saved rec;
  // When no probe could be started there is nothing to restore, so the call falls back to the
  // ordinary form.
  if (clock_probe_save(&rec, budget) == 0) return mod_call_guest(ctx, target, ret, a0, a1, a2, a3);
  const u32 result = mod_call_guest(ctx, target, ret, a0, a1, a2, a3);
  // Read while the probe's clock is still in force, before the restore below; it is reported
  // whether or not the budget held.
  const u64 used = clock_probe_elapsed();
  // Non-zero means the clock went back, so the absolute ready cycles and load-delay state must go
  // back with it. Otherwise the time really passed, and the fields stay as the call left them.
  if (clock_probe_restore(&rec) != 0) {
    ctx->hilo_ready_cycle = hilo_ready, ctx->gte_ready_cycle = gte_ready;
    std::memcpy(ctx->absorb, absorb, sizeof absorb);
    ctx->absorb_which = absorb_which, ctx->read_fudge = read_fudge, ctx->ld_which = ld_which;
    ctx->ld_absorb = ld_absorb;
  } else if (exceeded != nullptr) {
    *exceeded = 1;
  }
  if (cycles_used != nullptr) *cycles_used = used;
  return result;
}

u32 mod_call_guest_bounded(cpu_state* ctx, u32 target, u32 ret, u32 a0, u32 a1, u32 a2, u32 a3, u64 budget,
                           i32* exceeded) {
  return mod_call_guest_isolated(ctx, target, ret, a0, a1, a2, a3, budget, exceeded, nullptr);
}

void mod_gpu_port_set(const mod_gpu_port* port) { s_port = port != nullptr ? *port : k_gpu_port; }

i32 mod_vram_upload(u32 x, u32 y, u32 width, u32 height, u32 guest_address) {
  if (blocked() || (guest_address & 3u) != 0 || guest_address > 0xBFFFFFFFu) return 0;
  // Position and size are checked separately: x 1000 with width 100 passes, as does the full 1024
  // by 512.
  if (x >= 1024 || width == 0 || width - 1 >= 1024 || y >= 512 || height == 0 || height - 1 >= 512) return 0;
  const u32 pixels = width * height;
  // An odd pixel count rounds up: 3 by 3 is 9 pixels in 5 words, and the RAM check below includes
  // the padding half-word.
  const u32 words = (pixels + 1) / 2;
  if (!in_ram(guest_address, u64(words) * 4)) return 0;
  // DMA direction off, then the cache clear, then the copy command with its position and size. The
  // GPU takes the following words as pixels, so this order is fixed.
  s_port.gp1(0x04000000u);
  s_port.gp0(0x01000000u);
  s_port.gp0(0xA0000000u);
  s_port.gp0(x | y << 16);
  s_port.gp0(width | height << 16);
  for (u32 i = 0; i < words; ++i) {
    const u32 at = guest_address + i * 4;
    const u32 word = mod_guest_read32(at);
    // Must come before the GP0 write, since it names the source of the next word.
    s_port.source_addr(at);
    s_port.gp0(word);
  }
  // Only uploads of more than 30 pixels leave the DMA direction at 2 (CPU to GP0); smaller ones
  // leave it off.
  if (pixels > 30) s_port.gp1(0x04000002u);
  return 1;
}

i32 mod_spu_upload(u32 spu_address, u32 guest_address, u32 count, i32 restore) {
  if (blocked() || (spu_address & 7u) != 0 || spu_address > 0x7FFFFu || (guest_address & 3u) != 0 ||
      (count & 3u) != 0 || count > 0x80000u || !in_ram(guest_address, count))
    return 0;
  constexpr u32 k_transfer_address = 0x1F801DA6u, k_spucnt = 0x1F801DAAu;
  // The register counts in units of 8 bytes, hence the alignment test: address 0x1010 is written
  // as 0x202.
  spu_write_reg(k_transfer_address, spu_address / 8);
  const u32 control = spu_read_reg(k_spucnt);
  // Bits 4 and 5 select the transfer mode, and 2 is DMA write: 0xC010 becomes 0xC020, with the
  // other bits kept.
  spu_write_reg(k_spucnt, (control & ~0x30u) | 2u << 4);
  for (u32 i = 0; i < count; i += 4) spu_transfer_write(mod_guest_read32(guest_address + i));
  // The mode bits are cleared even if the old value had a transfer mode set. Without `restore`,
  // SPUCNT stays in DMA-write mode.
  if (restore != 0) spu_write_reg(k_spucnt, control & ~0x30u);
  return 1;
}

int mod_spu_bank_register(u32 bank, const void* data, u32 length) {
  return blocked() ? 0 : spu_driver_bank_register(bank, data, length);
}
int mod_spu_voice_bind(u32 voice, u32 bank) { return blocked() ? 0 : spu_driver_voice_bind(voice, bank); }
int mod_spu_voice_start(u32 voice, u32 bank, const u16* params, u32 mode) {
  return blocked() ? 0 : spu_driver_voice_start(voice, bank, params, mode);
}
void mod_spu_voices_release(u32 mask) {
  if (!blocked()) spu_driver_voices_release(mask);
}
int mod_spu_voice_set_volume(u32 voice, i16 left, i16 right) {
  return blocked() ? 0 : spu_driver_voice_set_volume(voice, left, right);
}
u32 mod_spu_active_mask() { return spu_driver_active_mask(); }

u32 mod_ext_alloc(u32 length, u32 alignment) {
  // The 40-byte minimum holds a 36-byte packet and one more word.
  if (blocked() || length < 40 || s_block_count >= k_ext_blocks_max) return 0;
  const u32 address = bus_arena_alloc_large(length, alignment);
  if (address == 0) return 0;
  s_blocks[s_block_count++] = {address & 0x1FFFFFFFu, length};
  return address;
}

void mod_ext_blocks_reset() { s_block_count = 0; }

// With top bytes 0x12 in words[6] and 0x34 in words[3] the tag is 0x1234. The words come from the
// caller; the address only proves that the packet lies in a block.
u32 mod_ext_packet_slot_tag(u32 packet_address, const u32* words, u32 count) {
  if (count != 9 || words == nullptr) return 0;
  const u32 command = words[0] >> 24;
  if (command < 0x34 || command > 0x37) return 0;
  const ext_block* b = block_of(packet_address);
  // The length test comes first so that the subtraction cannot wrap. A 40-byte block accepts
  // packet offsets 0 to 4.
  if (b == nullptr || b->length < 36 || (packet_address & 0x1FFFFFFFu) - b->address > b->length - 36) return 0;
  // The top bytes of the second and third colour words (bytes 15 and 27).
  return (words[6] >> 24) << 8 | words[3] >> 24;
}

i32 mod_ext_vertex_hint(u32 packet_address, float w[3], float positions[6]) {
  const ext_block* b = block_of(packet_address);
  // Packet, marker, three w values and six positions take 36 + 4 + 12 + 24 = 76 bytes, so an
  // 80-byte block accepts offsets 0 to 4.
  if (b == nullptr || b->length < 80 || (packet_address & 0x1FFFFFFFu) - b->address > b->length - 76) return 0;
  if (mod_guest_read32(packet_address + 36) != k_hint_marker) return 0;
  for (int i = 0; i < 3; ++i) {
    const float v = as_float(mod_guest_read32(packet_address + 40 + 4 * u32(i)));
    // Accepts values above 0 up to and including 1. Outputs are stored as the loop goes, so after
    // a return of 0 they may be partly filled and must not be used.
    if (!std::isfinite(v) || !(v > 0.0f) || v > 1.0f) return 0;
    if (w != nullptr) w[i] = v;
  }
  for (int i = 0; i < 6; ++i) {
    const float v = as_float(mod_guest_read32(packet_address + 52 + 4 * u32(i)));
    if (!std::isfinite(v) || std::fabs(v) > 2048.0f) return 0;
    if (positions != nullptr) positions[i] = v;
  }
  return 1;
}
