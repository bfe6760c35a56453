// Prints the capture text and hash the store makes for a seeded random
// snapshot (the model test, ovl_capture_model_test.py, builds the same
// snapshot and its expected text): RAM of 2 MiB with patterned bytes,
// clusters of executed words, dispatched entries with their segments, a
// page selection over a random range with or without widening, and a
// random region floor.
//
// Usage: ovl_capture_trace SEED
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/interp.h"
#include "native/ovl_capture_store.h"

namespace {

u32 s_x = 1;
u32 next() {
  s_x = s_x * 1103515245u + 12345u;
  return s_x >> 8;
}

void set(std::vector<u32>& m, u32 i) { m[i >> 5] |= 1u << (i & 31); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const u32 seed = static_cast<u32>(std::strtoul(argv[1], nullptr, 10));
  s_x = seed;
  constexpr u32 ram = 0x200000u, words = ram / 4;
  ovl_capture_snapshot s;
  s.ram.resize(ram);
  for (u32 i = 0; i < ram; ++i) s.ram[i] = static_cast<u8>(((i * 2654435761u) + seed) >> 13);
  s.exec.assign(EXEC_WORD_BITMAP_WORDS, 0);
  s.entry.assign(EXEC_WORD_BITMAP_WORDS, 0);
  s.segments.assign(3 * EXEC_WORD_BITMAP_WORDS, 0);
  // Code across the first zone's end and on the last page of RAM.
  set(s.exec, 0xFFFCu / 4);
  set(s.exec, 0x10000u / 4);
  set(s.exec, words - 1);
  const u32 clusters = 8 + next() % 24;
  for (u32 c = 0; c < clusters; ++c) {
    const u32 at = next() % words, run = 1 + next() % 40;
    for (u32 w = at; w < at + run && w < words; ++w) set(s.exec, w);
    if (next() % 2 == 0) {
      set(s.entry, at);
      const u32 seg = next() % 4;
      if (seg < 3) set(s.segments, seg * (0x800000u / 4) + at);
    }
  }
  // Entries where nothing ran (a dispatched word that was never executed).
  for (u32 e = 0; e < 4; ++e) set(s.entry, next() % words);
  u32 start = next() % ram, end = next() % ram;
  if (start > end) std::swap(start, end);
  if (next() % 3 == 0) start = 0, end = ram;
  const bool widen = next() % 2 == 0;
  const u32 floor = 0x10000u + (next() % 0x1F0000u);
  ovl_capture_select_pages(s.exec.data(), ram, start, end, widen, &s.pages);
  const std::string text = ovl_capture_text(s, floor);
  std::printf("start %u end %u widen %d floor %u\n", start, end, widen ? 1 : 0, floor);
  std::printf("hash %016llX\n", static_cast<unsigned long long>(ovl_capture_fnv64(text.data(), text.size())));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
