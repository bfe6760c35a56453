// Loading shard libraries and the table of native candidates they register:
// a library is opened only after the cache's trust checks, its exports are
// read from the file and held against its ".ranges" manifest and the
// runtime's ABI, it is initialised with the host-API table, and each
// exported function becomes a candidate (entry address, RAM ranges, CRC of
// the code it was compiled from, native function). The code check refuses
// code whose control flow the translator does not model (branch-likely
// forms, REGIMM forms other than BLTZ/BGEZ and their AL variants, BCzF/BCzT,
// a jump or branch in a delay slot).
#pragma once

#include <string>
#include <vector>

#include "core/types.h"
#include "native/ovl_manifest.h"

struct cpu_state;

constexpr int OVL_CAND_CAP = 0x8000;
constexpr int OVL_LOADED_CAP = 4096;
constexpr int OVL_OWNER_CAP = 4096;
constexpr int OVL_PAIR_CAP = 4096;

using ovl_native_fn = void (*)(cpu_state*);
using ovl_flush_fn = void (*)();

enum : i32 { OVL_CAND_VALID = 0, OVL_CAND_STALE = 1, OVL_CAND_BLACKLISTED = 2 };

struct ovl_candidate {
  u32 entry = 0;           // low 29 bits
  u32 segment = 0;
  ovl_native_fn fn = nullptr;
  u32 range_start[OVL_MAX_RANGES] = {};
  u32 range_len[OVL_MAX_RANGES] = {};
  i32 range_count = 0;
  u32 crc = 0;
  u32 stored_sum = 0;
  i32 state = OVL_CAND_STALE;
  i32 owner = 0;
  u8 rank = 0;
  i32 next = -1;
  u32 diff_passes = 0;
  i32 interp_only = 0;
};

struct ovl_loader_counters {
  u64 loads = 0, unregistered_funcs = 0, candidate_overflow = 0, pair_aliases = 0;
  i64 registered = 0;
  u64 load_us_total = 0, load_us_max = 0, load_us_last = 0;
};
extern ovl_loader_counters ovl_loader_stats;

// Empties every table (start-up and tests).
void ovl_loader_reset();

// Loads the library at `path`: the number of candidates registered (at
// least 1), 0 when refused, -1 when it duplicated a registered pair. Every
// refusal records its reason (ovl_last_message).
int overlay_dll_load(const std::string& path);
int ovl_dll_is_loaded(const std::string& path);

int ovl_candidates_register(u32 addr, ovl_native_fn fn, const ovl_manifest_function& rec, i32 owner, u8 rank);
int ovl_code_check(const u32* starts, const u32* lengths, int count);
int ovl_candidate_shortfall(int index_entry, int needed);
// 1 once a shortfall found the table exactly full (no pre-warm after that).
int ovl_candidate_table_declared_full();
// Candidate page links made, and 1 once their cap was reached.
u64 ovl_candidate_range_links();
u64 ovl_candidate_range_overflow();
int ovl_pair_find(int rank, int provenance, u64 pair_id, const ovl_manifest_function* recs, int count);
int ovl_pair_register(int rank, int provenance, u64 pair_id, const ovl_manifest_function* recs, int count);

// The table, for the dispatcher.
int ovl_candidate_count();
ovl_candidate& ovl_candidate_at(int i);
// The first candidate of the chain for entry `addr` (low 29 bits), or -1.
int ovl_candidate_chain(u32 addr);
ovl_flush_fn ovl_owner_flush(i32 owner);
// Sets the entry bitmap bit of every candidate again (after a rescan).
void ovl_candidates_mark_bitmap();
// Sum of the page write generations over a candidate's RAM ranges.
u32 ovl_candidate_gen_sum(const ovl_candidate& c);
// CRC-32 of the live bytes of its ranges; false when a range lies outside RAM.
bool ovl_candidate_live_crc(const ovl_candidate& c, u32* crc);
// True when pc lies in a range of the innermost running candidate of the same segment.
bool ovl_pc_in_running_candidate(u32 pc);
// Raised by every registration (the region lookup trusts its entries only
// for the current value).
extern u32 ovl_candidate_set_generation;
