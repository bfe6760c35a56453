// The bundled BIOS's kernel services, each group with a kit program booted
// from the reset vector through the translated BIOS backend and the console
// devices (programs/):
// - chain: a VBlank record on the interrupt chain counts frames while the
//   program waits on a root-counter event, the record is dequeued, and a
//   custom exception exit takes VBlank over;
// - heap: 10,000 randomised malloc/calloc/realloc/free operations; the host
//   runs the same sequence on a model of the allocator (first fit, 8-byte
//   headers, splits of at least 16 bytes, free blocks joined forward) and
//   the returned addresses must agree; the arena left in RAM is walked;
// - sio: pad buffers filled at VBlank follow the button words the host sets
//   frame by frame; a save file is created, written, listed and read back
//   on "bu00:" and the card image holds it in the directory format; a
//   second program written to the card is started with LoadExec and
//   returns;
// - cd: booted from a generated disc, a 300 KiB file read through "cdrom:"
//   in pieces with lseek (SHA-256 of what landed in RAM), LoadExec of a
//   second program from the disc, SYSTEM.CNF's TCB/EVENT honoured;
// - cd events: booted from a second disc, _96_init links the kernel's
//   CD-ROM interrupt record, GetStat and Init sent by the program deliver
//   the acknowledge and complete events it waits on, the record is
//   dequeued and enqueued again; firstfile/nextfile list a folder of the
//   disc (two directory sectors) with wildcards, names and sizes compared
//   with the folder the disc was made from;
// - printf: the format table of programs/printf_table.h, expected lines
//   formatted by the host's snprintf, read from the runtime's tty capture;
// - syscall exceptions: an address error right after each handler return;
// - library calls: strtok, qsort (words and 6-byte records), bsearch,
//   lsearch, atob, strtod and atof against the host's C library; the
//   kernel's own memory beside the program heap; the card request's status
//   and wait; GetConf around SetConf.
// - system calls: tty input with none to read, the GPU calls (VRAM
//   uploads by CPU and DMA, fills by GP0 words and a linked list, compared
//   pixel by pixel with the host's rectangles), SetMemSize and
//   GetSystemInfo, and rename, undelete and the per-file error on a card;
//   exit (both numbers) from a nested function ends the run with its code.
// Every program also runs with the kernel's translated functions refused,
// so the interpreter runs the kernel; results, tty text and (for the
// programs that take no interrupts) the whole RAM must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bios_boot_support.h"
#include "kernel_boot.h"
#include "cdrom/cdrom.h"
#include "core/code_valid.h"
#include "platform/hash.h"
#include "devices/devices.h"
#include "devices/dma_diag.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "tests/support/scratch_dir.h"
#include "heap_params.h"
#include "printf_table.h"
#include "convert_table.h"
#include "decimal_table.h"
#include "syscalls_params.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"

namespace {

using run_result = kernel_run;

run_result boot(const char* exe_path, int pal, const std::vector<u32>& params, bool interpret,
                void (*set_up)() = nullptr, const char* disc = nullptr) {
  return kernel_boot(exe_path, pal, params, interpret, set_up, disc, 16);
}

// ---- interrupt chain and root counters ----

struct ChainBoot : ::testing::TestWithParam<int> {};

TEST_P(ChainBoot, VBlankRecordCountsFramesWhileTheCounterEventIsAwaited) {
  const int pal = GetParam();
  const u32 frame = pal ? VIDEO_TIMING_PAL.vblank_cycles : VIDEO_TIMING_NTSC.vblank_cycles;
  constexpr u32 PERIOD = 8 * 35280;  // counter 2: system clock / 8, target 35280
  ASSERT_EQ((5 * frame) % PERIOD, 0u);
  const u32 events = 5 * frame / PERIOD;
  const run_result r = boot(TW_SERVICES_CHAIN_EXE, pal, {events}, false);
  ASSERT_EQ(r.results.size(), 16u);
  ASSERT_EQ(r.results[0], 0x43484149u) << "the program did not start";
  ASSERT_EQ(r.results[10], 0x444F4E45u) << "the program did not finish";
  EXPECT_EQ(r.results[1], 5u);  // frames counted by the chain record
  EXPECT_EQ(r.results[2], 1u);  // SysDeqIntRP found the record
  EXPECT_EQ(r.results[3], 0u);  // no frames after the dequeue
  EXPECT_EQ(r.results[4], 1u);  // counter 2 is acknowledged by default
  EXPECT_EQ(r.results[5], 5u);  // frames seen by the custom exit
  EXPECT_EQ(r.results[6], 0u);  // VBlank is left to the pad record by default
  EXPECT_EQ(r.results[7], 1u);  // SetRCnt / StartRCnt / StopRCnt results
  EXPECT_EQ(r.results[8], 0u);  // unknown calls return 0
  EXPECT_EQ(r.results[9], 1u);  // GetRCnt reads the counter below its target
  const u32 counts = manifest_variable("kernel_unknown_calls");
  const u32 last = manifest_variable("kernel_unknown_last");
  ASSERT_NE(counts, 0u);
  ASSERT_NE(last, 0u);
  for (u32 t = 0; t < 3; ++t) EXPECT_EQ(guest_ram32(counts + 4 * t), 1u) << "table " << t;
  EXPECT_EQ(guest_ram32(last + 0), 0xB5u);
  EXPECT_EQ(guest_ram32(last + 4), 0x5Fu);
  EXPECT_EQ(guest_ram32(last + 8), 0x1Fu);

  const run_result i = boot(TW_SERVICES_CHAIN_EXE, pal, {events}, true);
  EXPECT_EQ(i.results, r.results) << "interpreted kernel differs";
  EXPECT_GT(r.bless_hits, 0u);
  EXPECT_EQ(i.bless_hits, 0u) << "the kernel ran translated in the interpreted run";
}

INSTANTIATE_TEST_SUITE_P(Standards, ChainBoot, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param ? "PAL" : "NTSC");
                         });

// ---- heap ----

// The allocator as the kernel documents it, over an arena of offsets.
struct heap_model {
  std::vector<u8> mem;  // headers only matter: size | used per block start
  std::vector<u32> size_at;
  u32 end;
  explicit heap_model(u32 bytes) : size_at(bytes / 8 + 1, 0), end(bytes) { size_at[0] = bytes; }
  u32& sz(u32 a) { return size_at[a / 8]; }
  void join(u32 a) {
    u32 s = sz(a);
    for (;;) {
      const u32 n = a + s;
      if (n >= end || (sz(n) & 1)) break;
      s += sz(n);
    }
    sz(a) = s;
  }
  void take(u32 a, u32 need) {
    u32 s = sz(a) & ~7u;
    if (s - need >= 16) {
      sz(a + need) = s - need;
      s = need;
    }
    sz(a) = s | 1;
  }
  // Returns the data offset or UINT32_MAX.
  u32 malloc(u32 n) {
    if (n == 0) return UINT32_MAX;
    const u32 need = ((n + 7) & ~7u) + 8;
    for (u32 a = 0; a < end; a += sz(a) & ~7u) {
      if (sz(a) & 1) continue;
      join(a);
      if (sz(a) >= need) {
        take(a, need);
        return a + 8;
      }
    }
    return UINT32_MAX;
  }
  void free(u32 p) {
    const u32 a = p - 8;
    sz(a) &= ~1u;
    join(a);
  }
  u32 realloc(u32 p, u32 n) {
    const u32 a = p - 8;
    const u32 old = sz(a) & ~7u;
    const u32 need = ((n + 7) & ~7u) + 8;
    sz(a) = old;
    join(a);
    if (sz(a) >= need) {
      take(a, need);
      return p;
    }
    take(a, old);
    const u32 q = malloc(n);
    if (q == UINT32_MAX) return q;
    free(p);
    return q;
  }
};

struct heap_expect {
  u32 hash = 2166136261u;
  u32 failures = 0;
};

heap_expect heap_run_model(u32 seed, u32 ops) {
  heap_model h(ARENA_SIZE);
  heap_expect e;
  u32 rng = seed;
  auto next = [&] {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
  };
  auto note = [&](u32 off) {
    for (u32 i = 0; i < 4; ++i) {
      e.hash ^= (off >> (8 * i)) & 0xFF;
      e.hash *= 16777619u;
    }
  };
  std::vector<u32> slot(HEAP_SLOTS, UINT32_MAX);
  for (u32 op = 0; op < ops; ++op) {
    const u32 r = next();
    const u32 s = r % HEAP_SLOTS;
    const u32 n = 1 + next() % HEAP_MAX_SIZE;
    if (slot[s] == UINT32_MAX) {
      slot[s] = h.malloc(n);
      note(slot[s]);
      if (slot[s] == UINT32_MAX) ++e.failures;
    } else if (r & 0x200) {
      const u32 q = h.realloc(slot[s], n);
      note(q);
      if (q == UINT32_MAX) ++e.failures;
      else slot[s] = q;
    } else {
      h.free(slot[s]);
      slot[s] = UINT32_MAX;
    }
  }
  return e;
}

TEST(HeapBoot, RandomisedOperationsMatchTheModelAndKeepTheInvariants) {
  constexpr u32 SEED = 0x1234567u;
  const heap_expect want = heap_run_model(SEED, HEAP_OPS);
  ASSERT_GT(want.failures, 0u) << "the sequence should also exhaust the arena sometimes";
  const run_result r = boot(TW_SERVICES_HEAP_EXE, 0, {SEED, HEAP_OPS}, false);
  ASSERT_EQ(r.results[0], 0x48454150u) << "the program did not start";
  ASSERT_EQ(r.results[9], 0x444F4E45u) << "the program did not finish";
  EXPECT_EQ(r.results[1], HEAP_OPS);
  EXPECT_EQ(r.results[2], 0u) << "block contents changed";
  EXPECT_EQ(r.results[3], 0u) << "blocks outside the arena, misaligned or overlapping";
  EXPECT_EQ(r.results[4], 0u) << "calloc returned non-zero bytes";
  EXPECT_EQ(r.results[5], want.failures);
  EXPECT_EQ(r.results[6], want.hash) << "returned addresses differ from the model";
  EXPECT_EQ(r.results[7], 8u) << "the whole arena is one block again";
  EXPECT_EQ(r.results[8], 0u);
  // The arena in RAM: headers chain to its end, check words hold, all free.
  const u32 base = ARENA & 0x1FFFFFu;
  u32 a = 0, blocks = 0;
  while (a < ARENA_SIZE && blocks < 100000) {
    u32 size, check;
    std::memcpy(&size, r.ram.data() + base + a, 4);
    std::memcpy(&check, r.ram.data() + base + a + 4, 4);
    ASSERT_EQ(check, size ^ 0x48454150u) << "header at +" << a;
    ASSERT_EQ(size & 1u, 0u) << "block in use at +" << a;
    ASSERT_GE(size & ~7u, 16u);
    a += size & ~7u;
    ++blocks;
  }
  EXPECT_EQ(a, ARENA_SIZE);

  // A shorter sequence once translated and once with the kernel
  // interpreted: the same results (and the model's) and the same RAM.
  constexpr u32 SHORT = 1500;
  const heap_expect want_short = heap_run_model(SEED, SHORT);
  const run_result t = boot(TW_SERVICES_HEAP_EXE, 0, {SEED, SHORT}, false);
  const run_result i = boot(TW_SERVICES_HEAP_EXE, 0, {SEED, SHORT}, true);
  EXPECT_EQ(t.results[1], SHORT);
  EXPECT_EQ(t.results[6], want_short.hash);
  EXPECT_EQ(t.results[5], want_short.failures);
  EXPECT_EQ(i.results, t.results) << "interpreted kernel differs";
  EXPECT_TRUE(i.ram == t.ram) << "interpreted kernel left different RAM";
  EXPECT_GT(r.bless_hits, 0u);
  EXPECT_EQ(i.bless_hits, 0u) << "the kernel ran translated in the interpreted run";
}

// ---- pads and cards ----

std::vector<u16> g_words_set;
std::string g_card_dir;

// A different button word each VBlank: one button pressed, walking.
void on_vblank() {
  const u32 n = static_cast<u32>(g_words_set.size());
  const u16 word = static_cast<u16>(~(1u << (n % 16)) & 0xFFFFu);
  pad_set_buttons(0, word);
  g_words_set.push_back(word);
}

// Also places the LoadExec child (programs/child_main.c) at 0x80140010, its
// size at 0x80140000, for the program to copy onto the card.
void sio_set_up() {
  card_init_default(g_card_dir.c_str());
  pad_set_connected(1, false);
  const std::vector<u8> child = file_bytes(TW_SERVICES_CHILD_EXE);
  ASSERT_LE(child.size(), 0x10000u);
  const u32 size = static_cast<u32>(child.size());
  std::memcpy(bus_ram + 0x140000u, &size, 4);
  std::memcpy(bus_ram + 0x140010u, child.data(), child.size());
  g_words_set.clear();
  vblank_set_hook(on_vblank);
}

TEST(SioBoot, PadBuffersFollowTheHostAndASaveFileLandsInTheCardDirectory) {
  tw_test::scratch_dir cards("bios_services_sio");
  g_card_dir = cards.path().string();
  const run_result r = boot(TW_SERVICES_SIO_EXE, 0, {}, false, sio_set_up);
  ASSERT_EQ(r.results[0], 0x53494F50u) << "the program did not start";
  const auto res = [&](u32 i) { return guest_ram32(0x100000u + 4 * i); };
  ASSERT_EQ(res(32), 0x444F4E45u) << "the program did not finish";
  constexpr u32 FRAMES = 8;
  std::vector<u16> read;
  for (u32 f = 0; f < FRAMES; ++f) {
    EXPECT_EQ(res(1 + f) >> 16, 0x0041u) << "frame " << f << ": status 0, digital pad";
    read.push_back(static_cast<u16>(res(1 + f)));
  }
  const auto at = std::search(g_words_set.begin(), g_words_set.end(), read.begin(), read.end());
  EXPECT_NE(at, g_words_set.end()) << "first word read 0x" << std::hex << read[0];
  EXPECT_NE(read[0], read[1]);
  EXPECT_EQ(res(10), 0xFFu) << "no pad on port 2";
  EXPECT_EQ(res(33), 1u);         // format
  EXPECT_EQ(res(12), 2u);         // the first file descriptor
  EXPECT_EQ(res(13), 256u);       // written
  EXPECT_EQ(res(14), 2u);         // closed
  EXPECT_EQ(res(15), 1u);         // listed by name
  EXPECT_EQ(res(16), 8192u);      // one block
  EXPECT_EQ(res(17), 0u);         // nothing else
  EXPECT_EQ(res(18), 2u);
  EXPECT_EQ(res(19), 128u);
  EXPECT_EQ(res(20), 128u);
  EXPECT_EQ(res(21), 1u);
  EXPECT_EQ(res(22), 128u);
  EXPECT_EQ(res(23), 1u);
  EXPECT_EQ(res(24), 1u);
  EXPECT_EQ(res(25), 1u) << "_card_info delivered no completion";
  EXPECT_EQ(res(26), 1u);
  EXPECT_EQ(res(27), 1u);
  EXPECT_EQ(res(28), 0xFFFFFFFFu);
  EXPECT_EQ(res(29), 9u);
  EXPECT_EQ(res(30), 0xFFFFFFFFu);
  EXPECT_EQ(res(31), 2u);
  EXPECT_EQ(res(34), res(35)) << "the child EXE was not written whole";
  EXPECT_EQ(res(36), 1u) << "LoadExec of the child failed";
  EXPECT_EQ(res(40), 0x4B494421u) << "the child did not run";
  EXPECT_EQ(res(41), 1u) << "argc";
  EXPECT_EQ(res(42), 0x801FF000u) << "the child's stack from LoadExec";
  EXPECT_EQ(res(37), 0u) << "Load of a file that is no EXE";

  // The card image: header, the file's directory entry in block 1, its
  // frames at block 1's data.
  u8 frame[128];
  const auto sealed = [](const u8* f) {
    u8 x = 0;
    for (u32 i = 0; i < 127; ++i) x ^= f[i];
    return x == f[127];
  };
  ASSERT_EQ(card_read_frame(0, 0, frame), 0);
  EXPECT_EQ(frame[0], 'M');
  EXPECT_EQ(frame[1], 'C');
  EXPECT_TRUE(sealed(frame));
  ASSERT_EQ(card_read_frame(0, 1, frame), 0);
  u32 state, size;
  std::memcpy(&state, frame, 4);
  std::memcpy(&size, frame + 4, 4);
  EXPECT_EQ(state, 0x51u);
  EXPECT_EQ(size, 8192u);
  EXPECT_EQ(frame[8], 0xFF);
  EXPECT_EQ(frame[9], 0xFF);
  EXPECT_STREQ(reinterpret_cast<const char*>(frame + 10), "BESLES-00000TEST");
  EXPECT_TRUE(sealed(frame));
  // The child EXE took the next free block(s); the rest stays free.
  ASSERT_EQ(card_read_frame(0, 2, frame), 0);
  std::memcpy(&state, frame, 4);
  EXPECT_EQ(state, 0x51u);
  EXPECT_STREQ(reinterpret_cast<const char*>(frame + 10), "CHILD");
  const u32 child_blocks = (res(35) + 8191) / 8192;
  for (u32 b = 2 + child_blocks; b < 16; ++b) {
    ASSERT_EQ(card_read_frame(0, b, frame), 0);
    std::memcpy(&state, frame, 4);
    EXPECT_EQ(state, 0xA0u) << "block " << b << " is free";
    EXPECT_TRUE(sealed(frame));
  }
  for (u32 k = 0; k < 2; ++k) {
    ASSERT_EQ(card_read_frame(0, 64 + k, frame), 0);
    for (u32 i = 0; i < 128; ++i)
      ASSERT_EQ(frame[i], static_cast<u8>((128 * k + i) * 3 + 1)) << "frame " << k << " byte " << i;
  }
  sio_reset();

  // The same run with the kernel interpreted: every result the same (the
  // pad words too: the host's word sequence does not depend on the run).
  tw_test::scratch_dir cards2("bios_services_sio_interp");
  g_card_dir = cards2.path().string();
  const run_result i = boot(TW_SERVICES_SIO_EXE, 0, {}, true, sio_set_up);
  EXPECT_EQ(i.results, r.results) << "interpreted kernel differs";
  EXPECT_EQ(std::memcmp(i.ram.data() + 0x100000u, r.ram.data() + 0x100000u, 44 * 4), 0)
      << "result words differ";
  EXPECT_EQ(i.bless_hits, 0u);
  sio_reset();
}

// ---- the cdrom: device and LoadExec from the disc ----

std::string sha256_hex(const u8* p, size_t n) {
  sha256_ctx c;
  util_sha256_init(&c);
  util_sha256_update(&c, p, n);
  u8 d[32];
  util_sha256_final(&c, d);
  std::string s;
  char b[3];
  for (u8 x : d) {
    std::snprintf(b, sizeof b, "%02x", x);
    s += b;
  }
  return s;
}

TEST(CdBoot, FileReadWithLseekMatchesAndLoadExecRunsTheChild) {
  const std::vector<u8> data = file_bytes(TW_SERVICES_DATA);
  ASSERT_EQ(data.size(), 300u * 1024u + 123u);
  constexpr u32 MID = 150001;
  const run_result r = boot(TW_SERVICES_CD_EXE, 0, {}, false, nullptr, TW_SERVICES_ISO);
  ASSERT_EQ(r.results[0], 0x444F4E45u) << "the program did not finish: fd " << r.results[1];
  EXPECT_EQ(r.results[1], 2u);
  EXPECT_EQ(r.results[2], 1000u);
  EXPECT_EQ(r.results[3], MID);
  EXPECT_EQ(r.results[4], data.size() - MID);
  EXPECT_EQ(r.results[5], 1000u);
  EXPECT_EQ(r.results[6], MID - 1000u);
  EXPECT_EQ(r.results[7], 2u);
  EXPECT_EQ(r.results[8], 0xFFFFFFFFu);
  EXPECT_EQ(r.results[9], 2u);
  EXPECT_EQ(r.results[10], 1u) << "LoadExec of the child";
  u32 marker;
  std::memcpy(&marker, r.ram.data() + 0x100000u + 40 * 4, 4);
  EXPECT_EQ(marker, 0x4B494421u) << "the child did not run";
  EXPECT_EQ(sha256_hex(r.ram.data() + 0x40000u, data.size()), sha256_hex(data.data(), data.size()));
  // SYSTEM.CNF's TCB = 4 and EVENT = 10 sized the tables.
  EXPECT_EQ(guest_ram32(0x114), 4u * 192u);
  EXPECT_EQ(guest_ram32(0x124), 16u * 28u);

  const run_result i = boot(TW_SERVICES_CD_EXE, 0, {}, true, nullptr, TW_SERVICES_ISO);
  EXPECT_EQ(i.results, r.results) << "interpreted kernel differs";
  EXPECT_EQ(std::memcmp(i.ram.data() + 0x40000u, r.ram.data() + 0x40000u, data.size()), 0);
  EXPECT_EQ(i.bless_hits, 0u);
}

// ---- CD-ROM interrupt events and listing "cdrom:" folders ----

TEST(CdEventsBoot, InterruptRecordDeliversTheDriveEventsAndFirstfileListsTheFolder) {
  // What the folder on the disc holds, in ISO9660 order (names sorted).
  struct want_entry {
    std::string name;
    u32 size;
  };
  std::vector<want_entry> want;
  for (const auto& f : std::filesystem::directory_iterator(TW_SERVICES_CD_EVENTS_DIR))
    want.push_back({f.path().filename().string() + ";1", static_cast<u32>(f.file_size())});
  std::sort(want.begin(), want.end(),
            [](const want_entry& a, const want_entry& b) { return a.name < b.name; });
  ASSERT_EQ(want.size(), 61u);
  u32 f1x = 0;
  for (const auto& w : want)
    if (w.name.size() == 9 && w.name.compare(0, 2, "F1") == 0) ++f1x;

  dma_cdrom_history_clear();
  const run_result r = boot(TW_SERVICES_CD_EVENTS_EXE, 0, {}, false, nullptr, TW_SERVICES_CD_EVENTS_ISO);
  ASSERT_EQ(r.results[0], 0x444F4E45u) << "the program did not finish: stage " << std::hex << r.results[0];
  // The BIOS read the boot EXE's body by DMA channel 3: one completed
  // 512-word transfer per sector, in order from the load address.
  {
    const exe_text_range t = exe_text(file_bytes(TW_SERVICES_CD_EVENTS_EXE));
    const dma_cdrom_record* ring = nullptr;
    const u64 n = dma_cdrom_history_ring(&ring);
    std::vector<u32> starts;
    for (u64 i = 0; i < n && i < DMA_CDROM_HISTORY; ++i)
      if (((ring[i].start_addr - t.addr) & 0x1FFFFFFFu) < t.size && ring[i].completed &&
          ring[i].moved_words == 512u)
        starts.push_back(ring[i].start_addr & 0x1FFFFFFFu);
    std::vector<u32> want_starts;
    for (u32 a = 0; a < t.size; a += 2048) want_starts.push_back((t.addr & 0x1FFFFFFFu) + a);
    EXPECT_EQ(starts, want_starts) << "EXE sectors moved by DMA";
  }
  EXPECT_EQ(r.results[1], 1u) << "_96_init";
  EXPECT_EQ(r.results[2], 1u) << "acknowledge event";
  EXPECT_EQ(r.results[3], 1u) << "complete event";
  EXPECT_EQ(r.results[4], 1u) << "Init's acknowledge marked the event once";
  EXPECT_EQ(r.results[5], 1u) << "DequeueCdIntr of the linked record";
  EXPECT_EQ(r.results[6], 0u) << "DequeueCdIntr of an unlinked record";
  EXPECT_EQ(r.results[7], 0u) << "EnqueueCdIntr";
  EXPECT_EQ(r.results[13], 1u) << "acknowledge event after the re-enqueue";
  EXPECT_EQ(guest_ram32(manifest_variable("kernel_cd_last_int")), 3u);
  EXPECT_GE(guest_ram32(manifest_variable("kernel_cd_int_count")), 4u);
  EXPECT_NE(guest_ram32(manifest_variable("kernel_cd_status")) & 0x02u, 0u) << "motor on";

  ASSERT_EQ(r.results[8], want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    const u8* e = r.ram.data() + 0x100400u + k * 28;
    char name[21] = {};
    std::memcpy(name, e, 20);
    u32 size, head;
    std::memcpy(&size, e + 20, 4);
    std::memcpy(&head, e + 24, 4);
    EXPECT_EQ(std::string(name), want[k].name) << "entry " << k;
    EXPECT_EQ(size, want[k].size) << want[k].name;
    EXPECT_GE(head, 18u) << want[k].name;
  }
  EXPECT_EQ(r.results[9], f1x);
  EXPECT_EQ(r.results[10], 0u) << "firstfile of a pattern that matches nothing";
  EXPECT_EQ(r.results[14], 2u) << "ENOENT";
  EXPECT_EQ(r.results[12], 3u) << "CDEV.EXE, DIR, SYSTEM.CNF";

  const run_result i = boot(TW_SERVICES_CD_EVENTS_EXE, 0, {}, true, nullptr, TW_SERVICES_CD_EVENTS_ISO);
  EXPECT_EQ(i.results, r.results) << "interpreted kernel differs";
  EXPECT_EQ(std::memcmp(i.ram.data() + 0x100400u, r.ram.data() + 0x100400u, 64 * 28), 0);
  EXPECT_EQ(i.bless_hits, 0u);
}

// ---- tty ----

// ---- the older pad start, unknown calls, console printf forms ----

u32 count_of(const std::string& text, const std::string& part) {
  u32 n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(OldPadBoot, ButtonWordFollowsPad1AndUnknownCallsAreNamedOnce) {
  tw_test::scratch_dir cards("bios_services_oldpad");
  g_card_dir = cards.path().string();
  const run_result r = kernel_boot(TW_SERVICES_OLDPAD_EXE, 0, {}, false, sio_set_up, nullptr, 48);
  ASSERT_EQ(r.results[0], 0x4F4C4450u) << "the program did not start";
  ASSERT_EQ(r.results[22], 0x444F4E45u) << "the program did not finish";
  EXPECT_EQ(r.results[20], 1u);
  EXPECT_EQ(r.results[21], 0u) << "unknown calls return 0";
  // Each word: pad 1's buttons as the pad sends them (0 = pressed), the
  // first data byte in bits 8-15; pad 2 (none) reads as nothing pressed.
  std::vector<u16> read;
  for (u32 f = 0; f < 8; ++f) {
    const u32 w = r.results[1 + f];
    EXPECT_EQ(w >> 16, 0xFFFFu) << "frame " << f << ": no pad on port 2";
    EXPECT_EQ(r.results[12 + f], w) << "B0:16h gives the word of frame " << f;
    const u16 data = static_cast<u16>(w & 0xFFFFu);  // the two data bytes, first in bits 8-15
    read.push_back(static_cast<u16>((data >> 8) | ((data & 0xFFu) << 8)));
  }
  const auto at = std::search(g_words_set.begin(), g_words_set.end(), read.begin(), read.end());
  EXPECT_NE(at, g_words_set.end()) << "first word 0x" << std::hex << r.results[1];
  EXPECT_NE(read[0], read[1]);
  for (const char* line : {"BIOS: unknown call B0:5Fh (returns 0)\n", "BIOS: unknown call A0:B5h (returns 0)\n",
                           "BIOS: unknown call C0:1Fh (returns 0)\n"})
    EXPECT_EQ(count_of(r.tty, line), 1u) << line << r.tty;
  EXPECT_EQ(count_of(r.tty, "BIOS: unknown call"), 3u) << r.tty;
  EXPECT_NE(r.tty.find("[7 ][ab   ][ +4]\n"), std::string::npos) << r.tty;
  EXPECT_NE(r.tty.find("[-3][7][4][beef]\n"), std::string::npos) << r.tty;
  // The conversions: value and end offset as the C library gives them.
  u32 k = 23;
#define CONVERT_CASE(call, text, base)                                                    \
  {                                                                                       \
    char* end = nullptr;                                                                  \
    const u32 want = static_cast<u32>(std::call(text, &end, base));                       \
    EXPECT_EQ(r.results[k], want) << #call " " text;                                      \
    EXPECT_EQ(r.results[k + 1], static_cast<u32>(end - static_cast<const char*>(text)))   \
        << #call " " text;                                                                \
    k += 2;                                                                               \
  }
  CONVERT_CASES(CONVERT_CASE)
#undef CONVERT_CASE
  EXPECT_EQ(r.results[k], 11u);
  EXPECT_EQ(r.results[k + 1], 35u);
  EXPECT_EQ(r.results[k + 2], 9999999u);

  const run_result i = kernel_boot(TW_SERVICES_OLDPAD_EXE, 0, {}, true, sio_set_up, nullptr, 48);
  EXPECT_EQ(i.results[22], r.results[22]);
  EXPECT_EQ(i.results[21], r.results[21]);
  EXPECT_EQ(i.tty, r.tty);
  EXPECT_EQ(i.bless_hits, 0u) << "the kernel ran translated in the interpreted run";
}

// ---- a program that owns the CD-ROM drive ----

// After _96_remove the kernel leaves the CD-ROM line pending for the
// program's own handler (a custom exception exit), which sees the
// acknowledge of each Nop it sends.
TEST(CdOwnerBoot, ProgramsOwnHandlerSeesTheDrivesAcknowledge) {
  for (const bool interpret : {false, true}) {
    SCOPED_TRACE(interpret ? "interpreted kernel" : "translated kernel");
    const run_result r = boot(TW_SERVICES_CDOWN_EXE, 0, {}, interpret);
    ASSERT_EQ(r.results[0], 0x43444F57u) << "the program did not start";
    ASSERT_EQ(r.results[8], 0x444F4E45u) << "the program did not finish";
    EXPECT_EQ(r.results[2], 1u) << "_96_remove: the record was linked";
    EXPECT_EQ(r.results[6], 1u) << "the first Nop's acknowledge reached the handler";
    EXPECT_EQ(r.results[7], 1u) << "the second Nop's too";
    EXPECT_EQ(r.results[3], 2u);
    EXPECT_EQ(r.results[4], 3u) << "INT3, acknowledge";
  }
}

TEST(TtyBoot, PrintfTablePrintsTheHostsLines) {
  std::string want;
  char buf[256];
#define INT_CASE(fmt, a, b, c)                                 \
  {                                                            \
    const int n = std::snprintf(buf, sizeof buf, fmt, a, b, c); \
    want += buf;                                               \
    want += "|" + std::to_string(n) + "\n";                    \
  }
#define STR_CASE(fmt, s)                                       \
  {                                                            \
    const int n = std::snprintf(buf, sizeof buf, fmt, s, s);   \
    want += buf;                                               \
    want += "|" + std::to_string(n) + "\n";                    \
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat"
  PRINTF_INT_CASES(INT_CASE)
  PRINTF_STR_CASES(STR_CASE)
#pragma GCC diagnostic pop
  want += "puts line\nB0\n";
  const run_result r = boot(TW_SERVICES_PRINTF_EXE, 0, {}, false);
  ASSERT_EQ(r.results[0], 0x54545921u) << "the program did not start";
  ASSERT_EQ(r.results[3], 0x444F4E45u) << "the program did not finish";
  EXPECT_EQ(r.results[2], 0u);
  EXPECT_EQ(r.tty, want);
  const u32 count = manifest_variable("rom_tty_count");
  ASSERT_NE(count, 0u);
  EXPECT_EQ(guest_ram32(count), want.size());

  const run_result i = boot(TW_SERVICES_PRINTF_EXE, 0, {}, true);
  EXPECT_EQ(i.results, r.results);
  EXPECT_EQ(i.tty, r.tty);
  EXPECT_TRUE(i.ram == r.ram) << "interpreted kernel left different RAM";
  EXPECT_EQ(i.bless_hits, 0u) << "the kernel ran translated in the interpreted run";
}

// ---- library calls, kernel memory, card status and wait ----

TEST(LibCallsBoot, ResultsMatchTheHostsCLibrary) {
  tw_test::scratch_dir cards("bios_services_libcalls");
  g_card_dir = cards.path().string();
  // Parameters: 24 distinct words to sort, then eight records with
  // distinct keys.
  std::vector<u32> params(128 + 256, 0);
  const u32 n = 24;
  params[0] = n;
  u32 seed = 0x1234567u;
  std::vector<u32> words;
  while (words.size() < n) {
    seed = seed * 1103515245u + 12345u;
    const u32 w = seed ^ (seed >> 13);
    if (w != 0xFFFFFFFFu && w != 0 && std::find(words.begin(), words.end(), w) == words.end())
      words.push_back(w);
  }
  for (u32 i = 0; i < n; ++i) params[1 + i] = words[i];
  u8 rec[48];
  const u16 keys[8] = {0x5000, 0x0102, 0xFFFF, 0x7A7A, 0x0001, 0x8000, 0x1234, 0x00FF};
  for (u32 r = 0; r < 8; ++r) {
    rec[6 * r] = static_cast<u8>(keys[r]);
    rec[6 * r + 1] = static_cast<u8>(keys[r] >> 8);
    for (u32 b = 2; b < 6; ++b) rec[6 * r + b] = static_cast<u8>(0x10 * r + b);
  }
  std::memcpy(&params[64], rec, sizeof rec);
  // 32 random decimal texts (seeded): sign, up to 20 digits around a point,
  // an exponent mostly near 0 and sometimes near the double's limits.
  std::vector<std::string> decimals;
  {
    std::mt19937 rng(4711);
    auto pick = [&rng](u32 n) { return static_cast<u32>(rng() % n); };
    while (decimals.size() < 32) {
      std::string t;
      if (pick(3) == 0) t += pick(2) ? "-" : "+";
      const u32 before = pick(12), after = pick(10);
      for (u32 i = 0; i < before; ++i) t += static_cast<char>('0' + pick(10));
      if (after || before == 0) {
        t += '.';
        for (u32 i = 0; i < after + (before == 0); ++i) t += static_cast<char>('0' + pick(10));
      }
      if (pick(2)) {
        const int e = pick(6) == 0 ? static_cast<int>(pick(600)) - 300 : static_cast<int>(pick(60)) - 30;
        t += "e" + std::to_string(e);
      }
      if (t.size() < 32) decimals.push_back(t);
    }
    u8* text = reinterpret_cast<u8*>(&params[128]);
    for (u32 i = 0; i < 32; ++i) std::memcpy(text + 32 * i, decimals[i].c_str(), decimals[i].size() + 1);
  }

  const u32 result_words = 186 + 3 * 32;
  const run_result r = kernel_boot(TW_SERVICES_LIBCALLS_EXE, 0, params, false, sio_set_up, nullptr,
                                   result_words);
  ASSERT_EQ(r.results[0], 0x4C494243u) << "the program did not start";
  ASSERT_EQ(r.results[5], 0x444F4E45u) << "the program did not finish";
  auto ram32 = [&r](u32 address) {
    u32 w;
    std::memcpy(&w, r.ram.data() + (address & 0x1FFFFCu), 4);
    return w;
  };

  // strtok: the host's on the same text.
  {
    char text[] = "  alpha,beta;;gamma  ";
    char* t = std::strtok(text, " ,;");
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(r.results[1 + i], t ? static_cast<u32>(t - text) : 0xFFFFFFFFu) << "token " << i;
      t = std::strtok(nullptr, " ,;");
    }
  }
  // qsort, bsearch, lsearch.
  std::vector<u32> sorted = words;
  std::sort(sorted.begin(), sorted.end());
  for (u32 i = 0; i < n; ++i) EXPECT_EQ(r.results[12 + i], sorted[i]) << "sorted word " << i;
  for (u32 i = 0; i < 8; ++i) {
    const u32 at = static_cast<u32>(std::find(sorted.begin(), sorted.end(), words[i]) - sorted.begin());
    EXPECT_EQ(r.results[38 + i], at) << "bsearch " << i;
  }
  EXPECT_EQ(r.results[46], 0xFFFFFFFFu) << "bsearch of an absent key";
  EXPECT_EQ(r.results[47], 0xFFFFFFFFu) << "bsearch of an absent key";
  EXPECT_EQ(r.results[77], 2u) << "lsearch finds the third word";
  EXPECT_EQ(r.results[78], 0xFFFFFFFFu) << "lsearch of an absent key";
  EXPECT_EQ(r.results[79], 0xFFFFFFFFu) << "lsearch looks only at the n words";
  u8 want_rec[48];
  std::memcpy(want_rec, rec, sizeof rec);
  std::vector<u32> order = {0, 1, 2, 3, 4, 5, 6, 7};
  std::sort(order.begin(), order.end(), [&](u32 a, u32 b) { return keys[a] < keys[b]; });
  for (u32 i = 0; i < 8; ++i) std::memcpy(want_rec + 6 * i, rec + 6 * order[i], 6);
  for (u32 i = 0; i < 12; ++i) {
    u32 w;
    std::memcpy(&w, want_rec + 4 * i, 4);
    EXPECT_EQ(r.results[49 + i], w) << "record word " << i;
  }
  // atob.
  {
    const char* s = "  -1234xyz";
    char* end = nullptr;
    EXPECT_EQ(r.results[61], static_cast<u32>(std::strtol(s, &end, 10)));
    EXPECT_EQ(r.results[62], static_cast<u32>(end - s));
  }
  // Kernel memory: first fit in the kernel's arena, not the program heap.
  const u32 arena = ram32(manifest_variable("kernel_memory_start"));
  const u32 arena_end = ram32(manifest_variable("kernel_memory_end"));
  ASSERT_NE(arena, 0u);
  const u32 a = r.results[63] & 0x1FFFFFFFu, b = r.results[64] & 0x1FFFFFFFu,
            c = r.results[65] & 0x1FFFFFFFu;
  EXPECT_EQ(a, (arena & 0x1FFFFFFFu) + 8u);
  EXPECT_EQ(b, a + 48u);
  EXPECT_EQ(c, b + 112u);
  EXPECT_LT(c, arena_end & 0x1FFFFFFFu);
  EXPECT_EQ(r.results[66], r.results[64]) << "the freed block is taken again";
  EXPECT_EQ(r.results[68], 0u);
  const u32 prog = r.results[67] & 0x1FFFFFFFu;
  EXPECT_GE(prog, 0x10000u) << "program malloc comes from the program heap";
  EXPECT_TRUE(prog < (arena & 0x1FFFFFFFu) || prog >= (arena_end & 0x1FFFFFFFu));
  // Card: info waits (8), the wait runs it, ready (1); read waits (2).
  EXPECT_EQ(r.results[69], 0x10008u);
  EXPECT_EQ(r.results[70], 1u);
  EXPECT_EQ(r.results[71], 1u);
  EXPECT_EQ(r.results[72], 0x10002u);
  EXPECT_EQ(r.results[73], 1u);
  EXPECT_EQ(r.results[74], 1u);
  EXPECT_EQ(r.results[75], 0x434Du) << "frame 0 of a formatted card starts with MC";
  EXPECT_EQ(r.results[76], 0u) << "a bad slot";
  // strtod and atof: the host's doubles, bit for bit.
  u32 k = 80;
#define DECIMAL_CASE(text)                                                          \
  {                                                                                 \
    char* end = nullptr;                                                            \
    const double d = std::strtod(text, &end);                                       \
    u64 bits;                                                                       \
    std::memcpy(&bits, &d, 8);                                                      \
    EXPECT_EQ(r.results[k], static_cast<u32>(bits)) << text;                        \
    EXPECT_EQ(r.results[k + 1], static_cast<u32>(bits >> 32)) << text;              \
    EXPECT_EQ(r.results[k + 2], static_cast<u32>(end - static_cast<const char*>(text))) << text; \
    EXPECT_EQ(r.results[k + 3], static_cast<u32>(bits)) << "atof " << text;         \
    EXPECT_EQ(r.results[k + 4], static_cast<u32>(bits >> 32)) << "atof " << text;  \
    k += 5;                                                                         \
  }
  DECIMAL_CASES(DECIMAL_CASE)
#undef DECIMAL_CASE
  // GetConf: the default tables and stack, then SetConf's.
  EXPECT_EQ(r.results[180], 32u);
  EXPECT_EQ(r.results[181], 8u);
  EXPECT_EQ(r.results[182], 0x801FFF00u);
  EXPECT_EQ(r.results[183], 12u);
  EXPECT_EQ(r.results[184], 5u);
  EXPECT_EQ(r.results[185], 0x801F0000u);
  EXPECT_EQ(ram32(0x114u), 5u * 192u) << "the TCB table's size word";
  EXPECT_EQ(ram32(0x124u), 12u * 28u) << "the EvCB table's size word";
  // The random decimals: the host's doubles, bit for bit.
  for (u32 i = 0; i < 32; ++i) {
    const char* t = decimals[i].c_str();
    char* end = nullptr;
    const double d = std::strtod(t, &end);
    u64 bits;
    std::memcpy(&bits, &d, 8);
    EXPECT_EQ(r.results[186 + 3 * i], static_cast<u32>(bits)) << t;
    EXPECT_EQ(r.results[187 + 3 * i], static_cast<u32>(bits >> 32)) << t;
    EXPECT_EQ(r.results[188 + 3 * i], static_cast<u32>(end - t)) << t;
  }

  const run_result i = kernel_boot(TW_SERVICES_LIBCALLS_EXE, 0, params, true, sio_set_up, nullptr,
                                   result_words);
  EXPECT_EQ(i.results, r.results);
  EXPECT_EQ(i.bless_hits, 0u) << "the kernel ran translated in the interpreted run";
}

// ---- an exception right after a syscall exception ----

// Each SYSCALL (code 0x10) is served by the kernel's handler and the next
// instruction faults at once: the code after the pair runs once per pass,
// with the kernel translated and interpreted.
TEST(SyscallExceptionBoot, AnExceptionRightAfterTheHandlersReturnIsTakenOnce) {
  for (const bool interpret : {false, true}) {
    SCOPED_TRACE(interpret ? "interpreted kernel" : "translated kernel");
    const run_result r = boot(TW_SERVICES_SYSEXC_EXE, 0, {}, interpret);
    ASSERT_EQ(r.results[0], 0x53595343u) << "the program did not start";
    ASSERT_EQ(r.results[3], 0x444F4E45u) << "the program did not finish";
    EXPECT_EQ(r.results[1], 20u) << "passes counted after the SYSCALL and the fault";
    EXPECT_EQ(r.results[2], 0xC0DEu) << "the faulting loads wrote nothing";
  }
}

// ---- a program's own exception handler ----

// A record the program put on the interrupt chain is offered the bus error
// of a fetch from the scratchpad, takes it and resumes the program at its
// ra; an address error no record takes is stepped over by the kernel.
TEST(BusErrorBoot, AProgramsChainRecordHandlesItsBusErrors) {
  for (const bool interpret : {false, true}) {
    SCOPED_TRACE(interpret ? "interpreted kernel" : "translated kernel");
    const run_result r = boot(TW_SERVICES_BUSERR_EXE, 0, {}, interpret);
    ASSERT_EQ(r.results[0], 0x42555345u) << "the program did not start";
    ASSERT_EQ(r.results[8], 0x444F4E45u) << "the program did not finish";
    EXPECT_EQ(r.results[5], 0u) << "SysEnqIntRP";
    EXPECT_EQ(r.results[1], 2u) << "the handler's calls for a fetch bus error";
    EXPECT_EQ(r.results[2], 0x1F800000u) << "EPC of the fetch";
    EXPECT_EQ(r.results[3], 2u) << "the second function got the first's answer each time";
    EXPECT_EQ(r.results[4], 2u) << "passes back from the scratchpad";
    EXPECT_EQ(r.results[6], 0xC0DEu) << "the faulting load wrote nothing";
    EXPECT_EQ(r.results[7], 1u) << "SysDeqIntRP";
  }
}

}  // namespace

// ---- system calls: tty input, GPU, memory size, system information, card files ----

// The card set-up with the GPU's ports on the bus and the software
// renderer holding VRAM.
void syscalls_set_up() {
  sio_set_up();
  renderer_select(RENDERER_SOFTWARE);
  soft_set_scale(1);
  gpu_test_reset();
  gpu_install_io();
  vblank_set_gpu_port(gpu_vblank_port());
  dma_set_gpu_port(gpu_dma_port());
  irq_set_gpu_port(gpu_irq_port());
}

TEST(SysCallsBoot, TtyGpuMemoryAndCardFileCallsGiveTheHostsResults) {
  tw_test::scratch_dir cards("bios_services_syscalls");
  g_card_dir = cards.path().string();
  for (const bool interpret : {false, true}) {
    SCOPED_TRACE(interpret ? "interpreted kernel" : "translated kernel");
    const run_result r = kernel_boot(TW_SERVICES_SYSCALLS_EXE, 0, {}, interpret, syscalls_set_up, nullptr, 72);
    ASSERT_EQ(r.results[0], 0x53595343u) << "the program did not start";
    ASSERT_EQ(r.results[5], 0x444F4E45u) << "the program did not finish";
    const auto& v = r.results;
    const u32 NONE = 0xFFFFFFFFu;
    // tty input: nothing to read, so no wait and an empty line.
    EXPECT_EQ(v[1], NONE) << "getchar";
    EXPECT_EQ(v[2], NONE) << "B0 getchar";
    EXPECT_EQ(v[3], 1u) << "gets returns its buffer";
    EXPECT_EQ(v[4], 0u) << "gets stores an empty line";
    EXPECT_EQ(v[6], NONE) << "getc(0)";
    EXPECT_EQ(v[7], static_cast<u32>('Q')) << "putc";
    EXPECT_EQ(r.tty, "Q") << "putc prints; no call was unknown";
    // GPU status, GP1, GP0 words.
    EXPECT_EQ((v[8] ^ v[9]) & 0x7FFFFFFFu, 0u) << "GetGPUStatus is the status word";
    EXPECT_NE(v[8] & 0x04000000u, 0u) << "ready for a command";
    EXPECT_EQ(v[10], 0u) << "gpu_sync";
    EXPECT_EQ(v[12], 1u) << "SendGPU turned the display off";
    EXPECT_EQ(v[13], 0u) << "and on";
    EXPECT_EQ(v[14], 0u);
    EXPECT_EQ(v[15], 0u);
    EXPECT_EQ(v[16], SYSCALLS_TEXPAGE & 0x7FFu) << "GPU_cw set the texture page";
    for (u32 i = 17; i <= 25; ++i) EXPECT_EQ(v[i], 0u) << "result " << i;
    EXPECT_EQ(v[26], 0u) << "gpu_abort_dma turned the GPU's DMA off";
    EXPECT_EQ(v[27], 0u) << "channel 2 stopped";
    // VRAM: every rectangle the host's way.
#define CHECK_UPLOAD(k, x, y, w, h)                                                            \
    for (u32 i = 0; i < (w) * (h); ++i)                                                        \
      ASSERT_EQ(gpu_vram_peek((x) + i % (w), (y) + i / (w)), SYSCALLS_PIXEL(k, i)) << "upload " \
                                                                                 << k << " pixel " << i;
    SYSCALLS_UPLOADS(CHECK_UPLOAD)
#undef CHECK_UPLOAD
    // Beside them VRAM holds what the shell's screen clear left (its
    // second buffer covers x < 320 from row 256).
    const u16 cleared = gpu_vram_peek(300, 400), untouched = gpu_vram_peek(1000, 400);
    EXPECT_EQ(gpu_vram_peek(128 + 16, 256), cleared) << "GPU_dw wrote past its rectangle";
    EXPECT_EQ(gpu_vram_peek(256 + 5, 256 + 3), cleared) << "mem2vram wrote past its rectangle";
    EXPECT_EQ(gpu_vram_peek(256, 256 + 3), cleared) << "mem2vram wrote past its rectangle";
    EXPECT_EQ(gpu_vram_peek(320, 256 + 7), untouched) << "mem2vram wrote past its rectangle";
#define CHECK_FILL(k, x, y, w, h, c)                                                              \
    {                                                                                             \
      const u16 want = static_cast<u16>(((c) & 0xFF) >> 3 | (((c) >> 8) & 0xFF) >> 3 << 5 |      \
                                        (((c) >> 16) & 0xFF) >> 3 << 10);                         \
      for (u32 yy = 0; yy < (h); ++yy)                                                            \
        for (u32 xx = 0; xx < (w); ++xx)                                                          \
          ASSERT_EQ(gpu_vram_peek((x) + xx, (y) + yy), want) << "fill " << k << " at " << xx << "," << yy; \
    }
    SYSCALLS_FILLS(CHECK_FILL)
#undef CHECK_FILL
    // Memory size and system information.
    const u32 boot_ram_size = 0x00000B88u;
    EXPECT_EQ(v[28], 0u);
    EXPECT_EQ(v[29], boot_ram_size | 0x200u);
    EXPECT_EQ(v[30], 8u) << "the kernel word at 0x60";
    EXPECT_EQ(v[31], 8u << 10);
    EXPECT_EQ(v[32], NONE) << "3 MiB is refused";
    EXPECT_EQ(v[33], v[29]) << "and changes nothing";
    EXPECT_EQ(v[34], 0u);
    EXPECT_EQ(v[35], boot_ram_size & ~0x200u);
    EXPECT_EQ(v[36], 2u << 10);
    EXPECT_EQ(v[37], 0x20261227u);
    EXPECT_EQ(v[38], 0xBFC00100u);
    u32 open_text;
    std::memcpy(&open_text, "Open", 4);
    EXPECT_EQ(v[39], open_text);
    EXPECT_EQ(v[40], 0u);
    EXPECT_EQ(v[41], 0u);
    // Card files.
    EXPECT_EQ(v[42], 1u) << "format";
    EXPECT_EQ(v[43], 2u) << "ALPHA created";
    EXPECT_EQ(v[44], 1u) << "rename";
    EXPECT_EQ(v[45], NONE) << "the old name is gone";
    EXPECT_EQ(v[46], 2u) << "ENOENT";
    EXPECT_GE(v[47], 2u) << "the new name opens";
    EXPECT_EQ(v[48], 128u);
    EXPECT_EQ(v[49], v[68]) << "with the file's data";
    EXPECT_EQ(v[50], 0u) << "file error after a good read";
    EXPECT_EQ(v[51], NONE);
    EXPECT_EQ(v[52], 22u) << "EINVAL for a null buffer";
    EXPECT_EQ(v[53], 9u) << "EBADF for no descriptor";
    EXPECT_EQ(v[54], 9u) << "EBADF after the close";
    EXPECT_EQ(v[55], 0u) << "rename onto a live name";
    EXPECT_EQ(v[56], 17u) << "EEXIST";
    EXPECT_EQ(v[57], 1u) << "erase";
    EXPECT_EQ(v[58], NONE);
    EXPECT_EQ(v[59], 1u) << "undelete";
    EXPECT_GE(v[60], 2u);
    EXPECT_EQ(v[61], v[68]) << "the undeleted file's data";
    EXPECT_EQ(v[62], 0u) << "undelete of a name never used";
    EXPECT_EQ(v[63], 2u);
    EXPECT_EQ(v[64], 0u) << "undelete after the block was reused";
    EXPECT_EQ(v[65], 2u);
    EXPECT_EQ(v[66], 0u) << "rename across cards";
    EXPECT_EQ(v[67], 19u) << "ENODEV";
    EXPECT_EQ(r.bless_hits == 0, interpret);
  }
}

TEST(ExitBoot, BothExitNumbersEndTheRunWithTheirCode) {
  const u32 result = manifest_variable("rom_program_result");
  const u32 stage = manifest_variable("rom_boot_stage");
  ASSERT_NE(result, 0u);
  ASSERT_NE(stage, 0u);
  for (const u32 which : {0u, 1u})
    for (const bool interpret : {false, true}) {
      SCOPED_TRACE(std::string(which ? "A0:3A" : "A0:06") + (interpret ? " interpreted" : " translated"));
      const run_result r = boot(TW_SERVICES_EXIT_EXE, 0, {which}, interpret);
      ASSERT_EQ(r.results[0], 0x45584954u) << "the program did not start";
      EXPECT_EQ(r.results[1], 1u) << "exit was reached";
      EXPECT_EQ(r.results[2], 0u) << "exit returned";
      EXPECT_EQ(r.results[11], 0u) << "main returned";
      EXPECT_EQ(guest_ram32(result), SYSCALLS_EXIT_CODE);
      EXPECT_EQ(guest_ram32(stage), 8u) << "the run ended as a returning program's";
    }
}
