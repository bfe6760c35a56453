// The save-state reader: header check with its reasons, the section walk
// that validates every payload by the rule its apply holds it to, and the
// apply. A container is refused whole before anything is touched; a device
// that still refuses its section during the apply makes the reader put the
// console back from a raw snapshot taken just before the apply began.
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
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
#include "devices/irq.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "gte/gte.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "gpu/renderer.h"
#include "gpu/vram_dirty.h"
#include "state/console_blocks.h"
#include "state/pst_format.h"
#include "platform/file_read.h"

static u32 get32(const u8* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24);
}
static u64 get64(const u8* p) { return get32(p) | (static_cast<u64>(get32(p + 4)) << 32); }

static double now_ms() {
  using clk = std::chrono::steady_clock;
  return std::chrono::duration<double, std::milli>(clk::now().time_since_epoch()).count();
}

// Appends one reason to the caller's buffer: joined by ",", cut to the room
// left, dropped when no room is left at all.
static void add_reason(char* buf, std::size_t cap, const char* fmt, ...) {
  if (buf == nullptr || cap == 0) return;
  char one[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(one, sizeof one, fmt, ap);
  va_end(ap);
  std::size_t used = std::strlen(buf);
  const std::size_t sep = used != 0 ? 1 : 0;
  if (used + sep + 1 >= cap) return;
  if (sep) buf[used++] = ',';
  std::snprintf(buf + used, cap - used, "%s", one);
}

// The header check of a container of `length` bytes whose first 36 bytes are
// at `data` (the rest need not be read).
static int check_header(const u8* data, u64 length, u32 bios_id, u32 entry_id, char* reason, std::size_t capacity) {
  if (reason != nullptr && capacity != 0) reason[0] = '\0';
  if (data == nullptr || length < PST_HEADER_SIZE) {
    add_reason(reason, capacity, "missing_or_truncated");
    return 0;
  }
  if (length > PST_MAX_FILE) {
    add_reason(reason, capacity, "too_large");
    return 0;
  }
  int ok = 1;
  const u32 magic = get32(data);
  if (magic != PST_MAGIC) {
    add_reason(reason, capacity, "magic=%08X(want %08X)", magic, PST_MAGIC);
    ok = 0;
  }
  const u32 profile = get32(data + 32);
  const u32 want = pst_memory_profile_word();
  if (profile != want) {
    const bool big = bus_ram_is_expanded() != 0;
    const u32 other = bus_arena_state_tag() ^ (big ? 0u : PST_PROFILE_RAM8) ^ PST_PROFILE_BASE;
    if (profile == other)
      add_reason(reason, capacity, "main_ram=%uMiB(want %uMiB)", big ? 2u : 8u, big ? 8u : 2u);
    else
      add_reason(reason, capacity, "enhancement_memory_layout_or_execution_profile");
    return 0;
  }
  const u32 version = get32(data + 4);
  if (version < PST_VERSION_MIN || version > PST_VERSION) {
    add_reason(reason, capacity, "version=%u(want %u..%u)", version, PST_VERSION_MIN, PST_VERSION);
    ok = 0;
  }
  const u32 bios = get32(data + 8), entry = get32(data + 12), hash = get32(data + 16);
  const u32 abi = get32(data + 20), cg = get32(data + 24);
  if (bios != bios_id) {
    add_reason(reason, capacity, "bios=%08X(want %08X)", bios, bios_id);
    ok = 0;
  }
  if (entry != entry_id) {
    add_reason(reason, capacity, "entry=%08X(want %08X)", entry, entry_id);
    ok = 0;
  }
  if (hash != PST_CODEGEN_HASH) {
    add_reason(reason, capacity, "codegen_hash=%08X(want %08X)", hash, PST_CODEGEN_HASH);
    ok = 0;
  }
  if (abi != PST_ABI_TAG) {
    add_reason(reason, capacity, "abi_tag=%d(want %d)", static_cast<int>(abi),
               static_cast<int>(PST_ABI_TAG));
    ok = 0;
  }
  if (cg != PST_CODEGEN_VERSION) {
    add_reason(reason, capacity, "codegen_ver=%u(want %u)", cg, PST_CODEGEN_VERSION);
    ok = 0;
  }
  return ok;
}

int pst_check_header(const u8* data, std::size_t length, u32 bios_id, u32 entry_id, char* reason,
                     std::size_t capacity) {
  return check_header(data, length, bios_id, entry_id, reason, capacity);
}

int pst_section_acceptable(u32 id, const u8* p, u64 n) {
  if (p == nullptr && n != 0) return 0;
  const u32 len = static_cast<u32>(n);
  if (n > PST_MAX_FILE) return 0;
  switch (id) {
    case PST_CPU: return n == CPU_SAVED_BYTES;
    case PST_RAM: return n == bus_ram_size();
    case PST_SCRATCHPAD: return n == 1024;
    case PST_IRQ:
      // Eleven interrupt lines: no register of a real console holds more.
      if (n != 12 && n != 8) return 0;
      return (get32(p) & ~0x7FFu) == 0 && (get32(p + 4) & ~0x7FFu) == 0;
    case PST_TIMERS: {
      // A prescaled counter keeps the cycles short of its next tick: fewer
      // than 5 (counter 0), 8 (counter 2) and one line (counter 1). A larger
      // fraction would turn into a burst of millions of ticks at once. A
      // counter on the system clock keeps none (its mode's clock-source bit,
      // 0x100 for counters 0 and 1 and 0x200 for counter 2, is clear): the
      // time to its next interrupt would count such a fraction as already
      // spent for ever, and the scheduler would then step one cycle at a time.
      if (n != 48) return 0;
      static constexpr u32 source_bit[3] = {0x100u, 0x100u, 0x200u};
      static constexpr u32 frac_limit[3] = {5u, 0x10000u, 8u};
      for (u32 i = 0; i < 3; ++i) {
        const u32 frac = get32(p + 36 + 4 * i);
        const bool prescaled = (get32(p + 6 + 4 * i) & source_bit[i]) != 0;
        if (frac >= (prescaled ? frac_limit[i] : 1u)) return 0;
      }
      return 1;
    }
    // No run reaches 2^62 cycles (billions of years); beyond it the sums of
    // deadlines and distances could wrap.
    case PST_CLOCK: return n == 8 && get64(p) < PST_CLOCK_LIMIT;
    case PST_GPU: return gpu_state_size_ok(n) && gpu_state_check(p, len);
    case PST_VRAM: return n == 0x100000;
    case PST_SPU: return spu_state_size_ok(len) && spu_state_check(p, len);
    case PST_SPU_RAM: return n == spu_ram_size();
    case PST_CDROM: return n == cdrom_state_size() && cdrom_state_check(p, len);
    case PST_DMA: return n == dma_state_size() && dma_state_check(p, len);
    case PST_SIO: return sio_state_size_ok(p, len) && sio_state_check(p, len);
    case PST_DIRTY_PAGES: return n % 4 == 0 && n <= 4ull * bus_dirty_page_word_count();
    case PST_MDEC: return mdec_state_check(p, len);
    case PST_ICACHE: return n == sizeof icache_tags;
    case PST_ARENAS: return bus_arena_state_check(p, len) != 0;
    case PST_FLAGS: return n == 4 && p[0] <= 1 && p[1] == 0 && p[2] == 0 && p[3] == 0;
    case PST_SPEED: return n == 12 && get32(p) <= 0xFFFFu && get32(p + 4) <= 1 && get32(p + 8) <= 1;
    case PST_CPU_TIMING:
      // The three register indices address 33 counters (32 = none).
      return n == 48 && p[41] <= CPU_NO_REG && p[42] <= CPU_NO_REG && p[43] <= CPU_NO_REG;
    case PST_CD_AUDIO: {
      if (n < 4 || n % 4 != 0) return 0;
      const u32 frames = get32(p);
      return frames <= PST_CD_RING_MAX && n == 4ull + 4ull * frames;
    }
    default: return 1;  // unknown ids are skipped
  }
}

int pst_section_apply(u32 id, const u8* p, u64 n, cpu_state* cpu) {
  const u32 len = static_cast<u32>(n);
  switch (id) {
    case PST_CPU:
      std::memcpy(cpu, p, CPU_SAVED_BYTES);
      gte_after_state_load(cpu);
      return 1;
    case PST_RAM:
      std::memcpy(bus_ram_base(), p, len);
      bus_kernel_bless_invalidate(0, bus_ram_size());
      return 1;
    case PST_SCRATCHPAD: std::memcpy(bus_scratchpad_base(), p, 1024); return 1;
    case PST_IRQ: console_irq_block_load(p, len); return 1;
    case PST_TIMERS: console_timers_block_load(p); return 1;
    case PST_CLOCK:
      clock_cycles = get64(p);
      clock_ratio_fraction = 0;
      return 1;
    case PST_GPU: return gpu_state_load(p, len) != 0;
    case PST_VRAM: {
      // The payload may sit unaligned inside the container.
      // An aligned copy, filled whole, so it is not cleared first.
      const std::unique_ptr<u16[]> px(new u16[1024 * 512]);
      std::memcpy(px.get(), p, 0x100000);
      renderer_upload(0, 0, 1024, 512, px.get());
      if (vram_dirty_enabled()) {
        std::memcpy(pst_vram_mirror_state.pixels, px.get(), 0x100000);
        pst_vram_mirror_state.valid = 1;
        vram_dirty_clear();
      } else {
        pst_vram_mirror_state.valid = 0;
      }
      return 1;
    }
    case PST_SPU: return spu_state_load(p, len) != 0;
    case PST_SPU_RAM: std::memcpy(spu_ram_base(), p, len); return 1;
    case PST_CDROM: return cdrom_state_load(p, len) ? 1 : 0;
    case PST_DMA: return dma_state_load(p, len) ? 1 : 0;
    case PST_SIO: return sio_state_load(p, len) ? 1 : 0;
    case PST_DIRTY_PAGES: {
      // Pages this run already interprets stay interpreted: a state saved by
      // a translated run then loads into one that runs the game's code in
      // the interpreter (interpreting a page is always correct, only slower).
      u32 words[64] = {};
      const u32 count = len / 4;
      for (u32 i = 0; i < count && i < 64; ++i) words[i] = get32(p + 4 * i) | bus_dirty_page_word(i);
      bus_dirty_pages_load(words, count);
      return 1;
    }
    case PST_MDEC: return mdec_state_load(p, len) ? 1 : 0;
    case PST_ICACHE: std::memcpy(icache_tags, p, sizeof icache_tags); return 1;
    case PST_ARENAS: return bus_arena_state_load(p, len) != 0;
    case PST_FLAGS: exec_set_game_started(p[0]); return 1;
    case PST_SPEED: {
      turbo_state_record rec{get32(p), get32(p + 4), get32(p + 8)};
      turbo_state_load(&rec);
      return 1;
    }
    case PST_CPU_TIMING:
      cpu->gte_ready_cycle = clock_cycles + get32(p);
      cpu->hilo_ready_cycle = clock_cycles + get32(p + 4);
      std::memcpy(cpu->absorb, p + 8, 33);
      cpu->absorb_which = p[41];
      cpu->read_fudge = p[42];
      cpu->ld_which = p[43];
      cpu->ld_absorb = get32(p + 44);
      cpu_timing_restored = 1;
      return 1;
    case PST_CD_AUDIO: return spu_cd_audio_state_load(p, len) != 0;
    default: return 1;
  }
}

int pst_section_before_clock(u32 id) {
  for (u32 w : PST_WRITE_ORDER) {
    if (w == PST_CLOCK) return 0;
    if (w == id) return 1;
  }
  return 0;
}

static const char* section_name(u32 id) {
  static const char* const names[] = {"",       "cpu",     "ram",   "scratchpad", "irq",         "timers",
                                      "clock",  "gpu",     "vram",  "spu",        "spu_ram",     "cdrom",
                                      "dma",    "sio",     "dirty_pages", "mdec",  "icache",      "arenas",
                                      "flags",  "speed",   "cpu_timing",  "cd_audio"};
  return id <= PST_SECTION_ID_MAX ? names[id] : "unknown";
}

// The length a section of fixed size must have; false for the sections whose
// length varies (their own check holds them to it).
static bool fixed_length(u32 id, u64* want) {
  switch (id) {
    case PST_CPU: *want = CPU_SAVED_BYTES; return true;
    case PST_RAM: *want = bus_ram_size(); return true;
    case PST_SCRATCHPAD: *want = 1024; return true;
    case PST_TIMERS: *want = 48; return true;
    case PST_CLOCK: *want = 8; return true;
    case PST_VRAM: *want = 0x100000; return true;
    case PST_SPU_RAM: *want = spu_ram_size(); return true;
    case PST_CDROM: *want = cdrom_state_size(); return true;
    case PST_DMA: *want = dma_state_size(); return true;
    case PST_ICACHE: *want = sizeof icache_tags; return true;
    case PST_FLAGS: *want = 4; return true;
    case PST_SPEED: *want = 12; return true;
    case PST_CPU_TIMING: *want = 48; return true;
    default: return false;
  }
}

namespace {
// Where a container's bytes come from: memory, or an open file that is read
// only where the walk looks (a menu checks a slot without loading it).
struct pst_source {
  const u8* data = nullptr;
  std::FILE* file = nullptr;
  u64 length = 0;
  bool read(u64 at, void* out, std::size_t n) const {
    if (at > length || n > length - at) return false;
    if (data != nullptr) {
      std::memcpy(out, data + at, n);
      return true;
    }
    return file != nullptr && std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
           std::fread(out, 1, n, file) == n;
  }
};

struct section_ref {
  u32 id;
  u32 flags;
  u64 at;        // offset of the stored payload in the container
  u64 stored;    // stored length
  u32 raw;       // inflated length of a compressed section
  const u8* payload;
  u64 length;
  std::vector<u8> owned;  // the inflated payload of a compressed section
};
}  // namespace

// Walks the section table of a container whose header passed: every section
// header and stored payload inside the file, known flags, each known id once
// and in an order the apply can follow, the inflated sizes within bounds, the
// fixed sizes right, and every section the console needs present. Unknown
// ids are stepped over as they lie, never read. Fills the known sections
// (payloads not read) and returns 1, or 0 with the reason of the first check
// that failed: the section, its offset, what was expected.
static int walk_sections(const pst_source& src, std::vector<section_ref>* table, char* why, std::size_t cap) {
  u8 head[PST_HEADER_SIZE];
  if (!src.read(0, head, sizeof head)) {
    add_reason(why, cap, "header cannot be read");
    return 0;
  }
  const u32 count = get32(head + 28);
  const u32 version = get32(head + 4);
  if (count < 1 || count > PST_MAX_SECTIONS) {
    add_reason(why, cap, "section count %u (want 1..%u)", count, PST_MAX_SECTIONS);
    return 0;
  }
  table->clear();
  table->reserve(count);
  u32 seen = 0;
  u64 inflated = 0;
  u64 off = PST_HEADER_SIZE;
  for (u32 i = 0; i < count; ++i) {
    u8 sh[PST_SECTION_HEADER_SIZE];
    if (!src.read(off, sh, sizeof sh)) {
      add_reason(why, cap, "section %u of %u: its header at offset %llu is cut off (the file ends at %llu)", i + 1,
                 count, static_cast<unsigned long long>(off), static_cast<unsigned long long>(src.length));
      return 0;
    }
    const u32 id = get32(sh);
    const u32 flags = get32(sh + 4);
    const u64 stored = get64(sh + 8);
    const u64 at = off + PST_SECTION_HEADER_SIZE;
    if (stored > PST_MAX_FILE || stored > src.length - at) {
      add_reason(why, cap, "section %u (%s) at offset %llu: %llu bytes stored, %llu left in the file", id,
                 section_name(id), static_cast<unsigned long long>(off), static_cast<unsigned long long>(stored),
                 static_cast<unsigned long long>(src.length - at));
      return 0;
    }
    if (flags > 1) {
      add_reason(why, cap, "section %u (%s) at offset %llu: flags %u (want 0 or 1)", id, section_name(id),
                 static_cast<unsigned long long>(off), flags);
      return 0;
    }
    off = at + stored;
    if (id < 1 || id > PST_SECTION_ID_MAX) continue;
    // Every known id appears at most once: a second copy would apply over
    // the first with no way to tell which the writer meant.
    if (seen & (1u << id)) {
      add_reason(why, cap, "section %u (%s) at offset %llu appears a second time", id, section_name(id),
                 static_cast<unsigned long long>(at - PST_SECTION_HEADER_SIZE));
      return 0;
    }
    // The clock comes before every section that is applied against it
    // (devices schedule from the clock they find): a device section applied
    // first would see the clock jump afterwards, by up to 2^62 cycles.
    if (id != PST_CLOCK && !pst_section_before_clock(id) && !(seen & (1u << PST_CLOCK))) {
      add_reason(why, cap, "section %u comes before the clock section", id);
      return 0;
    }
    u64 length = stored;
    u32 raw = 0;
    if (flags == 1) {
      u8 word[4];
      if (stored < 4 || !src.read(at, word, 4)) {
        add_reason(why, cap, "section %u (%s) at offset %llu: compressed with %llu bytes (want 4 or more)", id,
                   section_name(id), static_cast<unsigned long long>(at - PST_SECTION_HEADER_SIZE),
                   static_cast<unsigned long long>(stored));
        return 0;
      }
      raw = get32(word);
      if (raw < 1 || raw > PST_MAX_FILE) {
        add_reason(why, cap, "section %u (%s) at offset %llu: inflates to %u bytes (want 1..%llu)", id,
                   section_name(id), static_cast<unsigned long long>(at - PST_SECTION_HEADER_SIZE), raw,
                   static_cast<unsigned long long>(PST_MAX_FILE));
        return 0;
      }
      if (inflated + raw > PST_MAX_INFLATED) {
        add_reason(why, cap, "sections inflate to more than %llu MiB",
                   static_cast<unsigned long long>(PST_MAX_INFLATED >> 20));
        return 0;
      }
      inflated += raw;
      length = raw;
    }
    u64 want = 0;
    if (fixed_length(id, &want) && length != want) {
      add_reason(why, cap, "section %u (%s) at offset %llu holds %llu bytes (want %llu)", id, section_name(id),
                 static_cast<unsigned long long>(at - PST_SECTION_HEADER_SIZE),
                 static_cast<unsigned long long>(length), static_cast<unsigned long long>(want));
      return 0;
    }
    table->push_back(section_ref{id, flags, at, stored, raw, nullptr, length, {}});
    seen |= 1u << id;
  }
  for (u32 id = 1; id <= 15; ++id)
    if (!(seen & (1u << id))) {
      add_reason(why, cap, "section %u (%s) is missing", id, section_name(id));
      return 0;
    }
  if (bus_arena_state_size() != 0 && !(seen & (1u << PST_ARENAS))) {
    add_reason(why, cap, "section %u (%s) is missing", PST_ARENAS, section_name(PST_ARENAS));
    return 0;
  }
  if (version == 9 && !(seen & (1u << PST_FLAGS))) {
    add_reason(why, cap, "section %u (%s) is missing", PST_FLAGS, section_name(PST_FLAGS));
    return 0;
  }
  return 1;
}

// The checks a load makes of the payloads before it touches the console:
// each section's stored bytes (pointed at in memory, read from a file), the
// compressed ones inflated to exactly the length they declare (the walk
// holds their sum to the inflate budget), and every payload held to the rule
// its apply holds it to. From memory the payloads stay in the table for the
// apply; from a file each is dropped once checked, so the check holds one
// section at a time. 1, or 0 with the reason of the first check that failed.
static int check_payloads(const pst_source& src, std::vector<section_ref>* table, char* reason, std::size_t cap,
                          double* inflate_ms) {
  std::vector<u8> stored;  // a section's bytes as read from a file
  for (section_ref& s : *table) {
    const u64 header_at = s.at - PST_SECTION_HEADER_SIZE;
    const u8* bytes = src.data != nullptr ? src.data + s.at : nullptr;
    if (bytes == nullptr) {
      try {
        stored.resize(s.stored);
      } catch (const std::bad_alloc&) {
        add_reason(reason, cap, "out of memory reading section %u", s.id);
        return 0;
      }
      if (!src.read(s.at, stored.data(), stored.size())) {
        add_reason(reason, cap, "section %u (%s) at offset %llu cannot be read", s.id, section_name(s.id),
                   static_cast<unsigned long long>(header_at));
        return 0;
      }
      bytes = stored.data();
    }
    if (s.flags == 0) {
      s.payload = bytes;
    } else {
      const double ti = now_ms();
      try {
        s.owned.resize(s.raw);
      } catch (const std::bad_alloc&) {
        add_reason(reason, cap, "out of memory inflating section %u", s.id);
        return 0;
      }
      uLongf out_len = s.raw;
      const int z = uncompress(s.owned.data(), &out_len, bytes + 4, static_cast<uLong>(s.stored - 4));
      if (z == Z_MEM_ERROR) {
        add_reason(reason, cap, "out of memory inflating section %u", s.id);
        return 0;
      }
      // A broken stream, one that ends early and one that runs past its
      // declared length are the same to the user: the bytes were damaged.
      if (z != Z_OK || out_len != s.raw) {
        add_reason(reason, cap,
                   "section %u (%s) at offset %llu: compressed data is damaged (it does not inflate to the %u "
                   "bytes it declares)",
                   s.id, section_name(s.id), static_cast<unsigned long long>(header_at), s.raw);
        return 0;
      }
      *inflate_ms += now_ms() - ti;
      s.payload = s.owned.data();
    }
    if (!pst_section_acceptable(s.id, s.payload, s.length)) {
      add_reason(reason, cap, "section %u (%s) at offset %llu: its %llu bytes fail the %s check", s.id,
                 section_name(s.id), static_cast<unsigned long long>(header_at),
                 static_cast<unsigned long long>(s.length), section_name(s.id));
      return 0;
    }
    if (src.data == nullptr) {
      s.payload = nullptr;
      std::vector<u8>().swap(s.owned);
    }
  }
  return 1;
}

int pst_check_file(const char* path, u32 bios_id, u32 entry_id, char* reason, std::size_t capacity) {
  if (reason != nullptr && capacity != 0) reason[0] = '\0';
  file_read_status opened = file_read_status::cannot_open;
  std::FILE* f = path != nullptr ? file_open_stream(path, file_links::follow, k_file_any_size, &opened) : nullptr;
  if (f == nullptr) {
    add_reason(reason, capacity, opened == file_read_status::not_regular ? "not a regular file" : "missing");
    return 0;
  }
  pst_source src;
  src.file = f;
  const bool sized = std::fseek(f, 0, SEEK_END) == 0;
  const long size = sized ? std::ftell(f) : -1;
  src.length = size > 0 ? static_cast<u64>(size) : 0;
  u8 head[PST_HEADER_SIZE] = {};
  const bool have_head = src.read(0, head, sizeof head);
  std::vector<section_ref> table;
  double inflate_ms = 0.0;
  const int ok = check_header(have_head ? head : nullptr, src.length, bios_id, entry_id, reason, capacity) &&
                 walk_sections(src, &table, reason, capacity) &&
                 check_payloads(src, &table, reason, capacity, &inflate_ms);
  std::fclose(f);
  return ok;
}

static u32 s_last_applied = 0;
u32 pst_fail_apply_at = 0;
static int s_restoring = 0;  // the snapshot being put back takes no snapshot itself
u32 pst_last_load_applied() { return s_last_applied; }

// One line on standard error for a container that is refused, and 0.
static int reject(const char* why) {
  std::fprintf(stderr, "boot_state: reject — %s\n", why[0] != '\0' ? why : "unknown");
  return 0;
}

int pst_load(const u8* data, std::size_t length, u32 bios_id, u32 entry_id, cpu_state* cpu) {
  s_last_applied = 0;
  if (cpu == nullptr) return 0;
  const double t0 = now_ms();
  char reason[256];
  if (!pst_check_header(data, length, bios_id, entry_id, reason, sizeof reason)) return reject(reason);
  pst_source src;
  src.data = data;
  src.length = length;
  std::vector<section_ref> table;
  if (!walk_sections(src, &table, reason, sizeof reason)) return reject(reason);

  double inflate_ms = 0.0;
  if (!check_payloads(src, &table, reason, sizeof reason, &inflate_ms)) return reject(reason);

  // A device may still refuse what passed its check (an allocation); keep
  // the console as it is so that such a refusal can be undone.
  u8* snapshot = nullptr;
  std::size_t snapshot_len = 0;
  cpu_state cpu_before = *cpu;
  if (!s_restoring && !pst_save_rollback_blob(cpu, bios_id, entry_id, &snapshot, &snapshot_len))
    return 0;

  double t_ram = 0, t_vram = 0, t_spuram = 0, t_other = 0;
  for (const section_ref& s : table) {
    const double ts = now_ms();
    const bool injected = pst_fail_apply_at != 0 && s_last_applied + 1 == pst_fail_apply_at;
    if (injected) pst_fail_apply_at = 0;
    if (injected || !pst_section_apply(s.id, s.payload, s.length, cpu)) {
      const u32 applied = s_last_applied;
      if (snapshot != nullptr) {
        s_restoring = 1;
        *cpu = cpu_before;
        pst_load(snapshot, snapshot_len, bios_id, entry_id, cpu);
        s_restoring = 0;
        std::free(snapshot);
        *cpu = cpu_before;
      }
      s_last_applied = applied;
      return 0;
    }
    ++s_last_applied;
    const double dt = now_ms() - ts;
    if (s.id == PST_RAM)
      t_ram += dt;
    else if (s.id == PST_VRAM)
      t_vram += dt;
    else if (s.id == PST_SPU_RAM)
      t_spuram += dt;
    else
      t_other += dt;
  }
  std::free(snapshot);
  const u32 applied = s_last_applied;
  table.clear();
  bus_code_state_after_load();
  s_last_applied = applied;
  std::fprintf(stderr,
               "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f "
               "apply_spuram=%.1f apply_other=%.1f total=%.1f ms (file=%zu)\n",
               inflate_ms, t_ram, t_vram, t_spuram, t_other, now_ms() - t0, length);
  return 1;
}

int boot_state(const char* path, u32 bios_id, u32 entry_id, cpu_state* cpu) {
  std::FILE* f = path != nullptr ? file_open_stream(path, file_links::follow, k_file_any_size) : nullptr;
  if (f == nullptr) {
    std::fprintf(stderr, "boot_state: reject — missing %s\n", path != nullptr ? path : "(null)");
    return 0;
  }
  if (std::fseek(f, 0, SEEK_END) != 0) {
    std::fclose(f);
    return 0;
  }
  const long size = std::ftell(f);
  if (size < static_cast<long>(PST_HEADER_SIZE) || size > static_cast<long>(PST_MAX_FILE)) {
    std::fprintf(stderr, "boot_state: reject — bad size %ld for %s\n", size, path);
    std::fclose(f);
    return 0;
  }
  std::vector<u8> bytes(static_cast<std::size_t>(size));
  const bool read = std::fseek(f, 0, SEEK_SET) == 0 &&
                    std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  if (!read) return 0;
  return pst_load(bytes.data(), bytes.size(), bios_id, entry_id, cpu);
}
