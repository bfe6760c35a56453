// Fuzz target of the save-state reader. Mode byte 0: the rest is a whole
// container, loaded with the identity the seed states carry; mode 1: the
// next byte is a section id and the rest its payload, checked and, when
// taken, applied; mode 2: the rest is a list of edits to the demo state of
// the seed folder (any of its sections patched, resized, moved or dropped,
// as many as the input names), made into a whole container of stored
// sections and loaded. Whatever loads is then run for a short while, so that
// loaded values reach the arithmetic that uses them.
//
// The console is set up once for the whole run; an input costs its parse,
// its apply and one frame of device events. Only a load that reached the
// sound chip mixes samples, and then only as many as it takes every voice's
// envelope, sweep and the reverb to step a few times: the sound block's own
// fuzz target runs the mixer at length.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "devices/devices.h"
#include "devices/spu.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "state/pst_format.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/state/state_console.h"

// The identity of the demo states in the seed folder.
constexpr u32 SEED_BIOS = 0u, SEED_ENTRY = 0u;
// One video frame of the console clock, and the part of it the mixer runs
// (96 samples: 48 reverb steps).
constexpr u64 FRAME_CYCLES = 564480;
constexpr u64 MIX_CYCLES = 96ull * SPU_CYCLES_PER_FRAME;

static void run_after_load(bool mix) {
  if (mix) {
    clock_cycles += MIX_CYCLES;
    sched_run_due_events();
    spu_tick();
    spu_out_ring_reset();
  }
  clock_cycles += FRAME_CYCLES;
  sched_run_due_events();
}

namespace {

struct raw_section {
  u32 id;
  std::vector<u8> bytes;  // inflated
};

u32 rd32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }
void wr32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// The demo state of the seed folder: its header and its sections inflated.
struct demo_state {
  std::vector<u8> header;
  std::vector<raw_section> sections;
};

const demo_state& demo() {
  static const demo_state d = [] {
    demo_state out;
    std::FILE* f = std::fopen(TW_SOURCE_DIR "/tests/state/fuzz_seeds/demo_frame150.bin", "rb");
    if (f == nullptr) abort();
    std::vector<u8> file;
    u8 buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
    // Its first byte is the mode byte of a whole container.
    if (file.size() < 1 + PST_HEADER_SIZE) abort();
    const u8* c = file.data() + 1;
    const std::size_t len = file.size() - 1;
    out.header.assign(c, c + PST_HEADER_SIZE);
    std::size_t off = PST_HEADER_SIZE;
    for (u32 i = 0, n = rd32(c + 28); i < n; ++i) {
      if (off + PST_SECTION_HEADER_SIZE > len) abort();
      raw_section s;
      s.id = rd32(c + off);
      const u32 flags = rd32(c + off + 4);
      const u64 stored = rd32(c + off + 8) | (static_cast<u64>(rd32(c + off + 12)) << 32);
      off += PST_SECTION_HEADER_SIZE;
      if (stored > len - off) abort();
      if (flags == 1) {
        const u32 raw = rd32(c + off);
        s.bytes.resize(raw);
        uLongf out_len = raw;
        if (uncompress(s.bytes.data(), &out_len, c + off + 4, static_cast<uLong>(stored - 4)) != Z_OK)
          abort();
      } else {
        s.bytes.assign(c + off, c + off + stored);
      }
      off += stored;
      out.sections.push_back(std::move(s));
    }
    return out;
  }();
  return d;
}

// Applies the input's edits to a copy of the demo state and writes the
// container. Each edit is an opcode byte and its operands; a cut-off edit
// ends the list.
std::vector<u8> edited_container(const u8* p, std::size_t n) {
  std::vector<raw_section> secs = demo().sections;
  std::size_t at = 0;
  auto take = [&](std::size_t k) {
    const u8* q = at + k <= n ? p + at : nullptr;
    at += k;
    return q;
  };
  while (at < n && !secs.empty()) {
    const u8 op = p[at++];
    const u8* a = take(1);
    if (a == nullptr) break;
    raw_section& s = secs[a[0] % secs.size()];
    switch (op % 5) {
      case 0: {  // overwrite up to 255 bytes at a 24-bit offset
        const u8* h = take(4);
        if (h == nullptr || s.bytes.empty()) break;
        const u32 off = (h[0] | (h[1] << 8) | (h[2] << 16)) % s.bytes.size();
        const u8* b = take(h[3]);
        if (b == nullptr) break;
        for (u32 i = 0; i < h[3] && off + i < s.bytes.size(); ++i) s.bytes[off + i] = b[i];
        break;
      }
      case 1: {  // move to another place
        const u8* to = take(1);
        if (to == nullptr) break;
        raw_section moved = std::move(s);
        secs.erase(secs.begin() + (a[0] % secs.size()));
        secs.insert(secs.begin() + (to[0] % (secs.size() + 1)), std::move(moved));
        break;
      }
      case 2: secs.erase(secs.begin() + (a[0] % secs.size())); break;
      case 3: {  // resize: a length of at most twice the old plus 64 bytes
        const u8* h = take(3);
        if (h == nullptr) break;
        s.bytes.resize((h[0] | (h[1] << 8) | (h[2] << 16)) % (2 * s.bytes.size() + 65));
        break;
      }
      case 4: {  // another id, or a copy of the section
        const u8* h = take(1);
        if (h == nullptr) break;
        if (h[0] & 0x80)
          secs.push_back(s);
        else
          s.id = h[0];
        break;
      }
    }
  }
  std::vector<u8> out = demo().header;
  wr32(out.data() + 28, static_cast<u32>(secs.size()));
  std::size_t total = out.size();
  for (const raw_section& s : secs) total += PST_SECTION_HEADER_SIZE + s.bytes.size();
  out.reserve(total);
  for (const raw_section& s : secs) {
    u8 h[PST_SECTION_HEADER_SIZE] = {};
    wr32(h, s.id);
    wr32(h + 8, static_cast<u32>(s.bytes.size()));
    out.insert(out.end(), h, h + sizeof h);
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static bool ready = false;
  static cpu_state cpu{};
  static std::vector<u8> payload;
  if (!ready) {
    state_console_setup();
    ready = true;
  }
  if (size < 1) return 0;
  const u8 mode = data[0];
  ++data;
  --size;
  if ((mode & 3) == 2) {
    const std::vector<u8> c = edited_container(data, size);
    if (pst_load(c.data(), c.size(), rd32(c.data() + 8), rd32(c.data() + 12), &cpu) == 1) {
      clock_reset_for_context(&cpu);
      run_after_load(true);
    }
    return 0;
  }
  if ((mode & 1) == 0) {
    u32 bios = SEED_BIOS, entry = SEED_ENTRY;
    if (size >= 16) {
      std::memcpy(&bios, data + 8, 4);  // the seeds' own identity
      std::memcpy(&entry, data + 12, 4);
    }
    // The check a menu makes of a slot file makes the load's checks on the
    // file: what it refuses, a load refuses too.
    const std::string file = tw_fuzz::write_input("slot.pst", data, size);
    char why[256];
    const int layout_ok = pst_check_file(file.c_str(), bios, entry, why, sizeof why);
    const int loaded = pst_load(data, size, bios, entry, &cpu);
    if (loaded == 1 && layout_ok == 0) abort();
    if (loaded == 1) {
      clock_reset_for_context(&cpu);
      run_after_load(true);
    }
    return 0;
  }
  if (size < 1) return 0;
  const u32 id = data[0];
  // The clock alone is no load: every device's time origin comes with its
  // own section after it (whole containers cover it).
  if (id == PST_CLOCK) return 0;
  // A copy of its own, so that a read past the payload is caught.
  payload.assign(data + 1, data + size);
  payload.shrink_to_fit();
  // As after every load, the clock's bookkeeping restarts at the loaded
  // cycle (without it a loaded clock far ahead would be caught up on).
  if (pst_section_acceptable(id, payload.data(), payload.size()) &&
      pst_section_apply(id, payload.data(), payload.size(), &cpu)) {
    clock_reset_for_context(&cpu);
    run_after_load(id == PST_SPU || id == PST_SPU_RAM || id == PST_CDROM || id == PST_CD_AUDIO);
  }
  return 0;
}
