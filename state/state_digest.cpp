// State digests over the save-state bytes of each part.
#include "state/state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom_state.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "platform/hash.h"
#include "core/icache.h"
#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "platform/env_switches.h"

namespace {
// Grow-only scratch buffers, one per serialiser (SPU, MDEC and DMA share).
std::vector<u8> s_gpu, s_cd, s_sio_a, s_sio_b, s_shared;
// -1 until regs_only first reads the switch, then 0 or 1.
int s_regs_only = -1;

// One step of a running CRC. Callers start from 0xFFFFFFFF, chain the pieces in a fixed order and
// invert the result at the end.
u32 crc_update(u32 c, const void* p, std::size_t n) {
  return util_crc32_update(c, static_cast<const u8*>(p), n);
}
// Hashes the words as little-endian bytes, so 0x11223344 goes in as 44 33 22 11. The buffer holds
// 32 bytes, so n must not exceed 8; the callers pass 2 and 5.
u32 crc_words(const u32* w, u32 n) {
  u8 b[32];
  for (u32 i = 0; i < n; ++i)
    for (u32 k = 0; k < 4; ++k) b[4 * i + k] = static_cast<u8>(w[i] >> (8 * k));
  return util_crc32(b, 4 * n);
}
// The buffer may stay longer than n after a larger request, so callers must hash n bytes and not
// the vector's size. A later call on the same vector may move the data.
u8* grow(std::vector<u8>& v, u32 n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}
bool regs_only() {
  if (s_regs_only < 0) {
    const char* v = env_switch_value("PSX_RB_SPU_DIG_REGS_ONLY");
    s_regs_only = v != nullptr && std::strcmp(v, "1") == 0;
    if (s_regs_only) {
      std::fprintf(stderr,
                   "tarnwick: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in "
                   "spu/aux)\n");
      std::fflush(stderr);
    }
  }
  return s_regs_only == 1;
}
}  // namespace

void rb_digest_reset_switches() { s_regs_only = -1; }

// Hashes the machine part by part, then folds the parts into core. The output is cleared first, so
// a null cpu leaves a blank digest instead of old values.
void rb_digest_cpu(const cpu_state* cpu, cpu_state_digest* out) {
  if (out != nullptr) *out = cpu_state_digest{};
  if (cpu == nullptr || out == nullptr) return;
  u32 c = 0xFFFFFFFFu;
  c = crc_update(c, cpu->gpr, 128);
  // Reads three words from the address of pc, so hi and lo must directly follow it in cpu_state.
  c = crc_update(c, &cpu->pc, 12);  // pc, hi, lo
  // Coprocessor 0 registers 12 to 14: status, cause and exception address.
  c = crc_update(c, &cpu->cop0[12], 12);
  c = crc_update(c, cpu->gte_data, 128);
  c = crc_update(c, cpu->gte_ctrl, 128);
  out->cpu = ~c;

  c = 0xFFFFFFFFu;
  const u64 cycles = clock_cycles;
  c = crc_update(c, &cycles, 8);
  const u32 irq[3] = {irq_status, irq_mask, vblank_accum_get()};
  c = crc_update(c, irq, 12);
  c = crc_update(c, icache_tags, sizeof icache_tags);
  out->clk = ~c;

  u16 counter[3], target[3];
  u32 mode[3], line[3], frac[3];
  timers_state_get(counter, mode, target, line, frac);
  c = 0xFFFFFFFFu;
  c = crc_update(c, counter, 6);
  c = crc_update(c, mode, 12);
  c = crc_update(c, target, 6);
  c = crc_update(c, line, 12);
  c = crc_update(c, frac, 12);
  out->tim = ~c;

  out->ram = bus_ram_size() != 0 ? util_crc32(bus_ram_base(), bus_ram_size()) : 0u;
  const u32 nw = bus_dirty_page_word_count();
  // With no dirty-page words the digest keeps its cleared value.
  if (nw != 0) {
    u32 w[64];
    for (u32 i = 0; i < nw && i < 64; ++i) w[i] = bus_dirty_page_word(i);
    std::vector<u8> b(4 * nw);
    for (u32 i = 0; i < nw; ++i)
      for (u32 k = 0; k < 4; ++k) b[4 * i + k] = static_cast<u8>(w[i] >> (8 * k));
    out->dirty = util_crc32(b.data(), b.size());
  }
  out->hook = 0;  // no title profile supplies a digest word
  const u32 words[5] = {out->cpu, out->clk, out->tim, out->ram, out->dirty};
  // The order of the words is part of the result: changing it changes every core value. hook is
  // not folded in.
  out->core = crc_words(words, 5);
}

// Covers the serialised GPU state and, when there is an image, the VRAM pixels, in one running
// CRC.
u32 rb_digest_av() {
  const u32 n = gpu_state_size();
  if (n == 0) return 0;
  u8* b = grow(s_gpu, n);
  gpu_state_save(b);
  // The host-side pacing values a replay need not repeat.
  if (n >= GPU_STATE_HOST_TAIL + GPU_STATE_HOST_TAIL_BYTES)
    std::memset(b + GPU_STATE_HOST_TAIL, 0, GPU_STATE_HOST_TAIL_BYTES);
  u32 c = crc_update(0xFFFFFFFFu, b, n);
  if (const vram_image* v = gpu_vram_base()) c = crc_update(c, v->px, sizeof v->px);
  return ~c;
}

// The scratch buffer is shared with the MDEC and DMA digests. That works because each one
// serialises and hashes before it returns, and only the CRC outlives the call.
u32 rb_digest_spu() {
  const u32 n = spu_state_size();
  if (n == 0) return 0;
  u8* b = grow(s_shared, n);
  spu_state_save(b);
  return util_crc32(b, n);
}

// Folds the CRC of the serialised state with the sound RAM. With the regs-only switch the RAM is
// left out, but the first CRC is still hashed again, so the result is not simply rb_digest_spu.
u32 rb_digest_spu_full() {
  const u32 regs = rb_digest_spu();
  u8 w[4];
  for (u32 k = 0; k < 4; ++k) w[k] = static_cast<u8>(regs >> (8 * k));
  u32 c = crc_update(0xFFFFFFFFu, w, 4);
  if (!regs_only()) c = crc_update(c, spu_ram_base(), spu_ram_size());
  return ~c;
}

u32 rb_digest_mdec() {
  const u32 n = mdec_state_size();
  if (n == 0) return 0;
  u8* b = grow(s_shared, n);
  mdec_state_save(b);
  return util_crc32(b, n);
}

u32 rb_digest_aux() {
  const u32 w[2] = {rb_digest_spu_full(), rb_digest_mdec()};
  return crc_words(w, 2);
}

u32 rb_digest_cdrom() {
  const u32 n = cdrom_state_size();
  if (n == 0) return 0;
  u8* b = grow(s_cd, n);
  cdrom_state_save(b);
  return util_crc32(b, n);
}

u32 rb_digest_scratchpad() {
  const u8* p = bus_scratchpad_base();
  // 1024 bytes is the whole scratchpad of the console.
  return p != nullptr ? util_crc32(p, 1024) : 0u;
}

u32 rb_digest_dma() {
  const u32 n = dma_state_size();
  if (n == 0) return 0;
  u8* b = grow(s_shared, n);
  dma_state_save(b);
  return util_crc32(b, n);
}

// Serialises the SIO state; false when its region table does not add up.
static bool sio_regions(std::vector<u8>& buf, u32* size, u32 off[5]) {
  const u32 n = sio_state_size();
  *size = n;
  if (n == 0) return false;
  sio_state_save(grow(buf, n));
  sio_state_region_offsets(off);
  // Each offset is the end of a region, and the last must equal the total size. The ascending
  // order matters because the callers subtract neighbouring offsets as unsigned values, and a step
  // backwards would wrap to a huge length.
  return off[4] == n && off[0] <= off[1] && off[1] <= off[2] && off[2] <= off[3] && off[3] <= n;
}

// One CRC per region, all 0 when the table is rejected. Offsets 16, 40, 48, 60 and 64, for
// example, would make the second region 24 bytes from 16 and the last 4 bytes from 60.
void rb_digest_sio_parts(u32 out[5]) {
  for (u32 i = 0; i < 5; ++i) out[i] = 0;
  u32 n = 0, o[5];
  if (!sio_regions(s_sio_a, &n, o)) return;
  const u8* b = s_sio_a.data();
  out[0] = util_crc32(b, o[0]);
  out[1] = util_crc32(b + o[0], o[1] - o[0]);
  out[2] = util_crc32(b + o[1], o[2] - o[1]);
  out[3] = util_crc32(b + o[2], o[3] - o[2]);
  out[4] = util_crc32(b + o[3], n - o[3]);
}

u32 rb_digest_sio() {
  u32 n = 0, o[5];
  const bool regions = sio_regions(s_sio_b, &n, o);
  if (n == 0) return 0;
  // With a valid table the last region is left out of this digest, though rb_digest_sio_parts
  // still reports it; otherwise all the bytes are hashed.
  return util_crc32(s_sio_b.data(), regions ? o[3] : n);
}

// Hashes the record as it stands, pc included, so it can differ from the core value
// state_digest_capture stores for the same state.
u32 rb_digest_core(const cpu_state* cpu) {
  cpu_state_digest d;
  rb_digest_cpu(cpu, &d);
  return d.core;
}

void state_digest_capture(const cpu_state* cpu, state_digest_frame* frame) {
  if (frame == nullptr) return;
  if (cpu != nullptr) {
    cpu_state copy = *cpu;
    // Cleared in a copy, so frames that differ only in pc compare equal and the live record stays
    // untouched.
    copy.pc = 0;
    rb_digest_cpu(&copy, &frame->cpu);
  } else {
    frame->cpu = cpu_state_digest{};
  }
  frame->av = rb_digest_av();
  frame->aux = rb_digest_aux();
  frame->cd = rb_digest_cdrom();
  frame->spad = rb_digest_scratchpad();
  frame->dma = rb_digest_dma();
  rb_digest_sio_parts(frame->sio);
}
