// NCLIP's additions: precise culling, the exact winding sign and the
// culling statistics.
//
// NCLIP decides back-face culling from the integer SXY0-SXY2; a clamped or
// rounded vertex can flip the sign of a thin triangle. From the precise SXY
// shadows this module can override MAC0 by the precise winding (precise
// culling, pgxp_set_culling), keeps an exact sign for the widescreen
// engine's NCLIP branch sites, and counts NCLIPs per guest function and
// per compare site.
#pragma once

#include "core/types.h"

struct cpu_state;

// Runs after NCLIP's integer MAC0 and FLAG: returns the MAC0 to store (the
// precise winding's when precise culling corrects it), shifts and makes the
// exact-sign records and counts the statistics.
i32 gte_nclip_extend(const cpu_state* ctx, i32 mac0);

void nclip_set_exact(int on);
int nclip_exact_enabled();
// sign(value), replaced by the exact sign when the option is on, the current
// record is valid and value equals its MAC0 (the native-overlay service).
int nclip_sign_compare(i32 value, u32 site);
// 1 with the sign of the current (previous) record when it is valid,
// trusted, made for this MAC0 and of the current geometry generation.
int nclip_exact_sign(i32 mac0, int* sign);
int nclip_exact_sign_prev(i32 mac0, int* sign);
// Both records invalid (geometry generation bumps, state loads).
void nclip_records_invalidate();

struct nclip_stat_entry {
  u32 key;            // 0: free
  u32 count;
  u32 disagreements;
  u32 third;          // functions: saturated vertices; sites: no record
  u32 last_frame;     // low 32 bits of host_frame_count
};
void nclip_stats_counters(u64* exact, u64* fallback, u64* disagreements);
// Copy the used entries in table order; return how many.
int nclip_stats_functions(nclip_stat_entry* out, int capacity);
int nclip_stats_sites(nclip_stat_entry* out, int capacity);
// Both tables and the two table-full counters cleared.
void nclip_stats_reset();
void nclip_table_full_counts(u64* sites_full, u64* functions_full);

void nclip_test_reset();
// Tests: exact signs made as if the widescreen engine's precise NCLIP ran.
void nclip_test_force_precise(int on);
