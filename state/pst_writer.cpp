// The save-state writer: header, sections in their fixed order, zlib for
// payloads of 256 bytes and more, and the three targets (file, compressed
// blob, raw blob).
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "cdrom/cdrom_state.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/fn_entry_hook.h"
#include "core/icache.h"
#include "core/mod_arena.h"
#include "core/turbo.h"
#include "devices/dma.h"
#include "diag/vram_mirror.h"
#include "devices/irq.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "gpu/renderer.h"
#include "gpu/vram_dirty.h"
#include "platform/atomic_file.h"
#include "state/console_blocks.h"
#include "state/pst_format.h"

// The copy of VRAM that raw saves write from. valid says pixels holds a whole image, the
// precondition for copying changed lines alone; dirty_lines and incremental report how the last
// save or sync got its picture.
pst_vram_mirror pst_vram_mirror_state;

// Stores the low byte first by shifting, so the layout in the state does not depend on the host's
// byte order.
static void put32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
  p[3] = static_cast<u8>(v >> 24);
}
static void put64(u8* p, u64 v) {
  put32(p, static_cast<u32>(v));
  put32(p + 4, static_cast<u32>(v >> 32));
}

// Folds the memory set-up into one header word. The parts are joined by XOR, so switching expanded
// RAM on or off flips the PST_PROFILE_RAM8 bits whatever the arena tag holds.
u32 pst_memory_profile_word() {
  return bus_arena_state_tag() ^ (bus_ram_is_expanded() ? PST_PROFILE_RAM8 : 0u) ^
         PST_PROFILE_BASE;
}

// Counts how many bits from bit 31 down equal the sign bit. 0x00FF0000 gives 8, 0x80000000 gives
// 1, and both 0 and 0xFFFFFFFF give 32. Bit 31 matches itself, so the result is at least 1.
u32 pst_lzcr_of(u32 lzcs) {
  const u32 sign = lzcs >> 31;
  u32 n = 0;
  for (int b = 31; b >= 0 && ((lzcs >> b) & 1u) == sign; --b) ++n;
  return n;
}

// Appends raw bytes to the target.
static int emit(pst_writer* w, const void* data, u64 length) {
  // An empty payload succeeds before data is touched, so a null pointer is fine with length 0.
  if (length == 0) return 1;
  if (w->file != nullptr) return std::fwrite(data, 1, length, w->file) == length ? 1 : 0;
  // size stays at or below capacity, so this difference is the free room and cannot wrap.
  if (w->capacity - w->size < length) {
    // Doubling keeps the number of reallocations low when many small sections follow each other. A
    // writer that starts without a buffer begins at PST_BLOB_FIRST_GROWTH.
    u64 cap = w->capacity != 0 ? w->capacity * 2 : PST_BLOB_FIRST_GROWTH;
    while (cap - w->size < length) {
      // Stops before a doubling could pass LLONG_MAX; the loop would otherwise wrap cap to a small
      // number.
      if (cap > static_cast<u64>(LLONG_MAX) / 2) return 0;
      cap *= 2;
    }
    if (cap > static_cast<u64>(LLONG_MAX)) return 0;
    // The result goes through a temporary: when realloc fails the old block is still allocated,
    // and w->buffer must keep pointing at it so that save_blob can free it.
    u8* grown = static_cast<u8*>(std::realloc(w->buffer, cap));
    if (grown == nullptr) return 0;
    w->buffer = grown;
    w->capacity = cap;
  }
  std::memcpy(w->buffer + w->size, data, length);
  w->size += length;
  return 1;
}

// Writes the id at byte 0, the flags at 4 and the 64-bit stored length at 8, then the payload as
// given. Nothing is packed here, so a caller passing flag 1 must hand over data already in the
// packed form. On failure the header may already be in the target, so the whole output has to be
// dropped.
int pst_append_section(pst_writer* w, u32 id, u32 flags, const void* data, u64 length) {
  if (w == nullptr || (data == nullptr && length != 0)) return 0;
  u8 head[PST_SECTION_HEADER_SIZE];
  put32(head, id);
  put32(head + 4, flags);
  put64(head + 8, length);
  return emit(w, head, sizeof head) && emit(w, data, length);
}

int pst_write_section(pst_writer* w, u32 id, const void* data, u64 length) {
  if (w == nullptr || (data == nullptr && length != 0)) return 0;
  // The packed form keeps its unpacked length in 32 bits, hence the upper limit of 4 GiB.
  if (!w->raw && length >= PST_COMPRESS_MIN && length < (1ull << 32)) {
    const uLong bound = compressBound(static_cast<uLong>(length));
    u8* packed = static_cast<u8*>(std::malloc(bound + 4));
    if (packed != nullptr) {
      // In and out: compress2 reads the room available from it and leaves the packed size there.
      uLongf out_len = bound;
      // The unpacked length goes ahead of the zlib stream, so a reader knows how large a buffer to
      // provide. The section's own length counts these 4 bytes too.
      put32(packed, static_cast<u32>(length));
      if (compress2(packed + 4, &out_len, static_cast<const Bytef*>(data),
                    static_cast<uLong>(length), 1) == Z_OK) {
        const int ok = pst_append_section(w, id, 1, packed, out_len + 4);
        std::free(packed);
        return ok;
      }
      std::free(packed);
    }
  }
  // Reached for small or raw payloads, and also when no buffer could be had or zlib failed:
  // packing is optional, so those cases store the plain bytes with flag 0 instead of failing the
  // save.
  return pst_append_section(w, id, 0, data, length);
}

// VRAM through the renderer into out (1 MiB).
static void vram_read_back(u16* out) { renderer_vram_transfer_out(0, 0, 1024, 512, out); }

// With the GPU as the authority (the OpenGL renderer), the CPU-side image
// lags behind what was drawn until the renderer reads it back. A transfer
// out through the renderer does that read-back first (and marks the rows it
// changes for the dirty-line tracking), so the copies below see the picture
// as drawn.
static void bring_cpu_image_up_to_date() {
  // One pixel is enough to go through the renderer's transfer path; its value is not used.
  u16 word = 0;
  renderer_vram_transfer_out(0, 0, 1, 1, &word);
}

// With valid cleared, the next sync takes the whole image even if few lines are marked dirty.
void pst_vram_mirror_invalidate() {
  pst_vram_mirror_state.valid = 0;
  pst_vram_mirror_state.dirty_lines = 512;
  pst_vram_mirror_state.incremental = 0;
}

const vram_mirror_port* pst_vram_mirror_port() {
  static const vram_mirror_port p = {
      [] { return pst_vram_mirror_state.dirty_lines; },
      [] { return static_cast<i32>(pst_vram_mirror_state.incremental); },
      pst_vram_mirror_invalidate,
  };
  return &p;
}

// Brings the mirror in line with VRAM, copying just the changed lines when dirty tracking is on
// and the mirror already holds a full image. Afterwards the dirty marks are cleared, so the next
// call sees the changes made since this one.
void pst_vram_mirror_sync() {
  pst_vram_mirror& m = pst_vram_mirror_state;
  vram_image* live = gpu_vram_base();
  // Has to come before the dirty count is read: the read-back can mark further rows, and a count
  // taken earlier would miss them.
  if (live != nullptr) bring_cpu_image_up_to_date();
  if (vram_dirty_enabled()) {
    const u32 dirty = vram_dirty_count();
    if (live == nullptr) {
      vram_read_back(m.pixels);
      m.valid = 1;
      m.dirty_lines = 512;
      m.incremental = 0;
    } else {
      // With all 512 lines dirty a single block copy does the same work, so the bitmap is used
      // just below that.
      const int incremental = m.valid && dirty < 512;
      if (incremental) {
        const u64* bits = vram_dirty_bitmap();
        for (u32 y = 0; y < 512; ++y)
          if ((bits[y >> 6] >> (y & 63)) & 1u)
            std::memcpy(&m.pixels[y * 1024], live->px[y], 2048);
      } else {
        std::memcpy(m.pixels, live->px, sizeof m.pixels);
        m.valid = 1;
      }
      m.dirty_lines = dirty;
      m.incremental = incremental;
    }
    // Optional cross-check: a fresh read-back is compared with the mirror, and on a difference it
    // replaces the mirror, which is then reported as a full copy.
    if (net_vram_dirty_verify_enabled()) {
      std::vector<u16> scratch(1024 * 512);
      vram_read_back(scratch.data());
      if (std::memcmp(scratch.data(), m.pixels, sizeof m.pixels) != 0) {
        std::fprintf(stderr,
                     "tarnwick: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full "
                     "mirror\n",
                     m.dirty_lines, m.incremental);
        std::fflush(stderr);
        std::memcpy(m.pixels, scratch.data(), sizeof m.pixels);
        m.dirty_lines = 512;
        m.incremental = 0;
      }
    }
    // Cleared last, once the mirror holds the marked lines; clearing earlier would lose them for
    // the copy above.
    vram_dirty_clear();
    return;
  }
  if (live != nullptr)
    std::memcpy(m.pixels, live->px, sizeof m.pixels);
  else
    vram_read_back(m.pixels);
  m.valid = 1;
  m.dirty_lines = 512;
  m.incremental = 0;
}

// Produces a device payload of its reported size (at least one byte is
// allocated) and writes it as one section.
template <typename Save>
static int device_section(pst_writer* w, u32 id, u32 size, Save save) {
  std::vector<u8> buf(size != 0 ? size : 1);
  save(buf.data());
  return pst_write_section(w, id, buf.data(), size);
}

// Writes the header and then each section in turn, giving up at the first failure. What was
// written by then stays in the target, so the callers abort the file or free the buffer.
int pst_write(pst_writer* w, const cpu_state* cpu, u32 bios_id, u32 entry_id) {
  if (w == nullptr || cpu == nullptr) return 0;
  // Pending cycles, due events and the SPU are settled before the first byte is written, so the
  // sections that follow are taken after that work and not partly before it.
  clock_flush_pending();
  sched_run_due_events();
  spu_tick();

  const u32 arena_size = bus_arena_state_size();
  const bool speed = turbo_factor_setting() != 1;
  // The count precedes the sections, so it must match the writes below: 18 fixed ones, the arenas
  // if they have any bytes, the CPU timing, and the speed record. A plain run gives 19, one with
  // both optional parts 21. Adding a section means changing this sum.
  const u32 count = 18u + (arena_size != 0) + 1u + (speed ? 1u : 0u);
  u8 head[PST_HEADER_SIZE];
  const u32 words[9] = {PST_MAGIC,    PST_VERSION,         bios_id, entry_id,
                        PST_CODEGEN_HASH, PST_ABI_TAG, PST_CODEGEN_VERSION, count,
                        pst_memory_profile_word()};
  for (u32 i = 0; i < 9; ++i) put32(head + 4 * i, words[i]);
  if (!emit(w, head, sizeof head)) return 0;

  // 1: the CPU record's saved prefix, LZCR recomputed from LZCS.
  u8 cpu_bytes[CPU_SAVED_BYTES];
  // LZCR is patched in a copy because the caller's record is const. It is GTE data register 31,
  // derived from register 30.
  std::memcpy(cpu_bytes, cpu, CPU_SAVED_BYTES);
  put32(cpu_bytes + offsetof(cpu_state, gte_data) + 31 * 4, pst_lzcr_of(cpu->gte_data[30]));
  if (!pst_write_section(w, PST_CPU, cpu_bytes, sizeof cpu_bytes)) return 0;
  if (!pst_write_section(w, PST_RAM, bus_ram_base(), bus_ram_size())) return 0;
  if (!pst_write_section(w, PST_SCRATCHPAD, bus_scratchpad_base(), 1024)) return 0;
  if (arena_size != 0 &&
      !device_section(w, PST_ARENAS, arena_size, [](u8* p) { bus_arena_state_save(p); }))
    return 0;

  u8 irq[CONSOLE_IRQ_BLOCK_SIZE];
  console_irq_block_save(irq);
  if (!pst_append_section(w, PST_IRQ, 0, irq, sizeof irq)) return 0;

  u8 tim[CONSOLE_TIMERS_BLOCK_SIZE];
  console_timers_block_save(tim);
  if (!pst_append_section(w, PST_TIMERS, 0, tim, sizeof tim)) return 0;

  u8 clk[8];
  put64(clk, clock_cycles);
  if (!pst_append_section(w, PST_CLOCK, 0, clk, sizeof clk)) return 0;

  if (!device_section(w, PST_GPU, gpu_state_size(), [](u8* p) { gpu_state_save(p); })) return 0;

  // Raw saves with dirty tracking go through the mirror, which saves copying unchanged lines. The
  // section still holds the full 1 MiB (1024 x 512 pixels of 2 bytes).
  if (w->raw && vram_dirty_enabled()) {
    pst_vram_mirror_sync();
    if (!pst_write_section(w, PST_VRAM, pst_vram_mirror_state.pixels, 0x100000)) return 0;
  } else {
    // Filled whole by the read-back, so it is not cleared first.
    const std::unique_ptr<u16[]> vram(new u16[1024 * 512]);
    vram_read_back(vram.get());
    // The mirror's pixels and valid flag are left alone here; just the reported figures change, to
    // say that this save took all lines.
    pst_vram_mirror_state.dirty_lines = 512;
    pst_vram_mirror_state.incremental = 0;
    if (!pst_write_section(w, PST_VRAM, vram.get(), 0x100000)) return 0;
  }

  if (!device_section(w, PST_SPU, spu_state_size(), [](u8* p) { spu_state_save(p); })) return 0;
  if (!pst_write_section(w, PST_SPU_RAM, spu_ram_base(), spu_ram_size())) return 0;
  if (!device_section(w, PST_CDROM, cdrom_state_size(), [](u8* p) { cdrom_state_save(p); }))
    return 0;
  if (!device_section(w, PST_DMA, dma_state_size(), [](u8* p) { dma_state_save(p); })) return 0;
  if (!device_section(w, PST_SIO, sio_state_size(), [](u8* p) { sio_state_save(p); })) return 0;
  if (!device_section(w, PST_MDEC, mdec_state_size(), [](u8* p) { mdec_state_save(p); }))
    return 0;

  if (!pst_write_section(w, PST_ICACHE, icache_tags, sizeof icache_tags)) return 0;

  const u32 nwords = bus_dirty_page_word_count();
  // The extra byte keeps the buffer non-empty when there are no words; it is not part of the
  // section.
  std::vector<u8> dirty(4 * static_cast<size_t>(nwords) + 1);
  for (u32 i = 0; i < nwords; ++i) put32(dirty.data() + 4 * i, bus_dirty_page_word(i));
  if (!pst_write_section(w, PST_DIRTY_PAGES, dirty.data(), 4ull * nwords)) return 0;

  u8 flags[4] = {static_cast<u8>(exec_game_started() ? 1 : 0), 0, 0, 0};
  if (!pst_append_section(w, PST_FLAGS, 0, flags, sizeof flags)) return 0;

  if (!device_section(w, PST_CD_AUDIO, spu_cd_audio_state_size(),
                      [](u8* p) { spu_cd_audio_state_save(p); }))
    return 0;

  // 48 bytes: two waits at 0 and 4, 33 absorb bytes from 8 to 40, three single bytes at 41 to 43,
  // and ld_absorb at 44.
  u8 timing[48];
  const u64 now = clock_cycles;
  // Stored as cycles still to wait, not as an absolute time. Ready at 1050 with the clock at 1000
  // gives 50; a time already past gives 0 where the subtraction would wrap.
  put32(timing, cpu->gte_ready_cycle > now ? static_cast<u32>(cpu->gte_ready_cycle - now) : 0u);
  put32(timing + 4,
        cpu->hilo_ready_cycle > now ? static_cast<u32>(cpu->hilo_ready_cycle - now) : 0u);
  std::memcpy(timing + 8, cpu->absorb, 33);
  timing[41] = cpu->absorb_which;
  timing[42] = cpu->read_fudge;
  timing[43] = cpu->ld_which;
  put32(timing + 44, cpu->ld_absorb);
  if (!pst_append_section(w, PST_CPU_TIMING, 0, timing, sizeof timing)) return 0;

  // Uses the value read before the header went out, so the section is present exactly when it was
  // counted.
  if (speed) {
    turbo_state_record rec{};
    turbo_state_save(&rec);
    u8 t[12];
    put32(t, rec.ratio_fraction);
    put32(t + 4, rec.forced);
    put32(t + 8, rec.conditions_met);
    if (!pst_append_section(w, PST_SPEED, 0, t, sizeof t)) return 0;
  }
  return 1;
}

// With file set, emit writes to the stream and no buffer is grown. A failed write aborts the
// atomic file, and the commit is reached just after a complete state. The error text is not passed
// on; the caller gets 0.
int pst_save_file(const cpu_state* cpu, u32 bios_id, u32 entry_id, const char* path) {
  if (cpu == nullptr || path == nullptr) return 0;
  atomic_file f;
  std::string error;
  if (!atomic_file_open(&f, path, &error)) return 0;
  pst_writer w;
  w.file = f.fp;
  if (!pst_write(&w, cpu, bios_id, entry_id)) {
    atomic_file_abort(&f);
    return 0;
  }
  return atomic_file_commit(&f, true, &error) ? 1 : 0;
}

static int save_blob(const cpu_state* cpu, u32 bios_id, u32 entry_id, u8** out,
                     std::size_t* length, int raw, u64 capacity) {
  // From here on a failure leaves the caller with a null pointer and length 0.
  if (out == nullptr || length == nullptr) return 0;
  *out = nullptr;
  *length = 0;
  pst_writer w;
  w.raw = raw;
  w.buffer = static_cast<u8*>(std::malloc(capacity));
  if (w.buffer == nullptr) return 0;
  w.capacity = capacity;
  if (!pst_write(&w, cpu, bios_id, entry_id)) {
    // Frees w.buffer and not the first allocation, since emit may have moved the block while
    // growing it. On success the caller owns the block, to be released with free, and gets the
    // bytes used as its length, not the capacity.
    std::free(w.buffer);
    return 0;
  }
  *out = w.buffer;
  *length = w.size;
  return 1;
}

int pst_save_blob(const cpu_state* cpu, u32 bios_id, u32 entry_id, u8** out, std::size_t* length) {
  return save_blob(cpu, bios_id, entry_id, out, length, 0, PST_BLOB_CAPACITY);
}

// raw = 1 skips zlib and allows the VRAM mirror path, trading size for speed. The capacity is just
// the first allocation; emit still grows it if the state is larger.
int pst_save_rollback_blob(const cpu_state* cpu, u32 bios_id, u32 entry_id, u8** out,
                           std::size_t* length) {
  return save_blob(cpu, bios_id, entry_id, out, length, 1, PST_ROLLBACK_CAPACITY);
}
