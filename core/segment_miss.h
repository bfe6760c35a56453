// Address aliases and segment misses.
//
// The same guest code can be reached through KUSEG (physical), KSEG0
// (0x80000000 + physical) and KSEG1 (0xA0000000 + physical); translated code
// has one home segment per function. A pc that reaches code through another
// segment still runs, but a segment miss is recorded: a 4,096-entry ring of
// every miss and a 1,024-slot table of miss sites with counts. Main thread
// writes; diagnostics read without locks.
#pragma once

#include "core/types.h"

// kind 1: recorded by the BIOS dispatcher ("bios"); 0: game-side alias
// resolution ("game").
struct segmiss_entry_record {
  u64 seq;     // sequence number (total at the time of the miss)
  u32 pc;      // pc that missed
  u32 home;    // home-segment address that holds the code
  u32 ra;      // r31 at the miss
  u32 sp;      // r29 at the miss
  u32 frame;   // low word of host_frame_count
  u32 kind;    // 1 bios, 0 game
};
static_assert(sizeof(segmiss_entry_record) == 32);

struct segmiss_site {
  u32 pc;      // 0 = free slot
  u32 home;    // home of the first miss at this pc
  u32 kind;    // kind of the first miss
  u32 zero;    // always 0
  u64 count;   // misses at this pc
};
static_assert(sizeof(segmiss_site) == 24);

constexpr u32 SEGMISS_RING_ENTRIES = 4096;
constexpr u32 SEGMISS_SITES = 1024;

void segmiss_record(u32 pc, u32 home, u32 ra, u32 sp, u32 frame, u32 kind);
// 0 when accept is null or accepts pc itself; else the first alias of pc
// (physical unless pc is KUSEG, KSEG0, KSEG1) that accept takes, after
// recording a game-kind miss; 0 when none (an alias of 0 counts as none).
u32 dispatch_alias_resolve(u32 pc, int (*accept)(u32), u32 ra, u32 sp, u32 frame);

u64 segmiss_total();
u32 segmiss_site_count();
// A copy of ring entry i & 0xFFF.
segmiss_entry_record segmiss_entry(u32 i);
const char* segmiss_kind_name(u32 kind);
// Up to n sites by descending count (ties: ascending pc) into the non-null
// arrays; returns the number stored.
u32 segmiss_top_sites(u32* pcs, u32* homes, u64* counts, u32* kinds, u32 n);

// The console reset's part: empties the ring and the site table.
void segmiss_reset();
// For tests: the same.
void segmiss_test_reset();
