// Diagnostics of the native overlay runtime: status getters (plain copies of
// the counters the runtime keeps) and the JSON texts of the overlay debug
// commands. None of them changes what the runtime does, except the
// diff-mode switch. Every JSON producer takes a buffer and its size, never
// writes past it (a text that does not fit is cut, always terminated) and
// answers the number of characters written.
#pragma once

#include <cstddef>
#include <string>

#include "core/types.h"

struct cpu_state;

// "overlay_loader_status": ready flag, registered candidates, the number
// of regions recovery checked, the cache root (cut to root_size), the game
// id (cut to game_size), up to max_checked of the checked region starts
// with how many were copied, the last guard CRC and whether recovery ever
// found a library.
void ovl_loader_status_read(u32* ready, i64* registered, int* regions_checked, char* root, std::size_t root_size,
                            char* game, std::size_t game_size, u32* checked, int max_checked, int* checked_count,
                            u32* last_crc, u32* file_found);
// The first-region figures of the status command, in the order of its keys
// "r0_valid", "r0_writes_since_invalid", "r0_fn_lo", "r0_fn_hi",
// "r0_crc_live", "reval_attempts", "reval_crc_miss", "last_reval_crc".
struct ovl_region0_figures {
  i64 registered;
  u64 self_mod_blacklists;
  u64 candidates;
  u64 loads;
  u32 crc_live;
  u64 reval_attempts, reval_crc_miss;
  u32 last_reval_crc;
};
ovl_region0_figures ovl_region0_status();
struct ovl_loader_counter_set {
  u64 loads, invalidations, unregistered_funcs, dispatch_native, dispatch_interp_fallback, stale_blocked;
  u32 last_write_pc, last_write_addr, last_write_size;
  u64 revalidations;
};
ovl_loader_counter_set ovl_loader_counters_read();
i64 ovl_registered_count();
// Total, largest and last library load time in microseconds.
// Shadow calls, divergences and the entry of the captured divergence (0).
// The diff-mode switch; answers the stored 0/1.
u32 ovl_set_diff_mode(u32 on);

// One value each.
u64 ovl_stat_gen_fastpath();
u64 ovl_stat_candidate_overflow();
u64 ovl_stat_pair_aliases();
u64 ovl_stat_segment_alias_interp();
u64 ovl_stat_segment_native();
u64 ovl_stat_range_links();
u64 ovl_stat_range_index_overflow();
u64 ovl_stat_lazy_manifests();
u64 ovl_stat_lazy_manifest_overflow();

// "overlay_shadow_dump": the counters, then the divergence records oldest
// first (each while 200 characters of room remain); closes with "]}".
int ovl_shadow_dump_json(char* buf, std::size_t size);
// "overlay_shadow_detail": the captured divergence, registers that differ.
int ovl_shadow_detail_json(char* buf, std::size_t size);
// "overlay_native_ring": the counters and the ring newest first.
int ovl_native_ring_json(char* buf, std::size_t size);
// "overlay_candidates" without "pc": every candidate in table order.
int ovl_regions_json(char* buf, std::size_t size);
// "overlay_candidates" with "pc": the candidates of pc's entry (low 29 bits).
int ovl_candidates_json(u32 pc, char* buf, std::size_t size);
// "overlay_candidates" with "pc" and a non-zero "lazy": the region start
// recovery would compute for pc (not recorded) and the lazy manifest
// records whose entry is pc (low 29 bits), each while 320 characters of
// room remain.
int ovl_recovered_region_json(u32 pc, char* buf, std::size_t size);
// "overlay_fp_dump": writes the log to `path` ("[", records oldest first
// separated by ",\n", "]\n"); the number of records, -1 when the file cannot
// be written. The file is replaced whole.
int ovl_fp_log_dump(const char* path);
// The same JSON text into `out`; the number of records in it.
int ovl_fp_log_text(std::string* out);
// Inverted CRC-32 over r1..r31, HI and LO.
u32 ovl_ctx_crc(const cpu_state* ctx);
