/*
 * Turns the state of the native overlay runtime into plain figures and JSON texts for the debug
 * commands. The getters read the counters of the dispatcher, the loader and the lazy records
 * directly. The JSON functions append to the caller's buffer through one small helper that tracks
 * the characters used, and the list producers look at the remaining room before each record. The
 * function-pointer log is built in a growing string instead, because its size depends on how many
 * records are kept, and goes to disk from there. No lock is taken here, so the figures of one text
 * are read one after another.
 */
#include "native/ovl_diag.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cpu_state.h"
#include "core/bus.h"
#include "native/ovl_cache.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_region.h"
#include "native/ovl_loader.h"
#include "native/ovl_runtime.h"
#include "native/ovl_shadow.h"
#include "platform/atomic_file.h"
#include "platform/hash.h"

namespace {

// Appends printf-style text, never past the buffer's end.
struct text_out {
  // The buffer belongs to the caller and must outlive this object. As long as size is not 0,
  // buf[used] is the terminator, so the text can be handed out after any add.
  char* buf;
  std::size_t size;
  std::size_t used = 0;
  text_out(char* b, std::size_t s) : buf(b), size(s) {
    if (size > 0) buf[0] = '\0';
  }
  std::size_t room() const { return size > used ? size - used : 0; }
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // One byte of room is the terminator's own place, so nothing more can be added. This also
    // covers a size of 0, where buf is never touched.
    if (room() <= 1) return;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf + used, room(), format, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf answers the length the whole text would have had, so the step is capped at what
    // was really stored. With size 10 and used 4, a 20-character text stores 5 characters and used
    // becomes 9; room is then 1 and later adds do nothing.
    used += std::min<std::size_t>(static_cast<std::size_t>(n), room() - 1);
  }
  int result() const { return static_cast<int>(used); }
};

// Indexed by register number, in the order of the MIPS calling convention names.
const char* const k_reg_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                     "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                     "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

using ull = unsigned long long;

// Writes the keys both candidate lists share, without a leading comma or a closing brace; the
// caller supplies those. "val_gen" is the generation sum kept at the last validation and "gen" the
// sum now, so a difference means the dispatcher will compute the CRC again.
void candidate_tail(text_out& o, const ovl_candidate& c) {
  u32 live = 0;
  const bool readable = ovl_candidate_live_crc(c, &live);
  // Ranges that cannot be read are shown as live CRC 0. The match test below asks for readable as
  // well, so a candidate whose own CRC is 0 does not match by accident.
  if (!readable) live = 0;
  o.add("\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,"
        "\"gen\":%u,\"dll\":%d,\"diff_passes\":%u",
        c.state, c.range_count, c.crc, live, readable && live == c.crc ? 1 : 0, c.stored_sum,
        ovl_candidate_gen_sum(c), c.owner, c.diff_passes);
}

}  // namespace

void ovl_loader_status_read(u32* ready, i64* registered, int* regions_checked, char* root, std::size_t root_size,
                            char* game, std::size_t game_size, u32* checked, int max_checked, int* checked_count,
                            u32* last_crc, u32* file_found) {
  if (ready != nullptr) *ready = ovl_native_ready.load(std::memory_order_acquire);
  if (registered != nullptr) *registered = ovl_loader_stats.registered;
  // The call with no array only asks for the number of regions; the later call does the copying.
  const int n = ovl_regions_checked(nullptr, 0);
  if (regions_checked != nullptr) *regions_checked = n;
  if (root != nullptr && root_size > 0) std::snprintf(root, root_size, "%s", ovl_cache_root);
  if (game != nullptr && game_size > 0) std::snprintf(game, game_size, "%s", ovl_game_id);
  // A negative limit counts as 0, so it cannot reach the copy as a size or come back as a negative
  // count.
  if (max_checked < 0) max_checked = 0;
  ovl_regions_checked(checked, max_checked);
  // The total and the copied number are separate answers: with 12 regions checked and room for 8,
  // regions_checked is 12 and checked_count is 8. Without an array the copied number is 0.
  if (checked_count != nullptr) *checked_count = checked != nullptr ? std::min(n, max_checked) : 0;
  if (last_crc != nullptr) *last_crc = ovl_last_guard_crc(0, nullptr);
  if (file_found != nullptr) *file_found = ovl_file_found();
}

ovl_region0_figures ovl_region0_status() {
  const ovl_dispatch_counters& d = ovl_dispatch_stats;
  // Read once, because the same CRC fills both crc_live and last_reval_crc.
  const u32 crc = ovl_last_guard_crc(0, nullptr);
  // The values are matched to the struct by position alone, so a field moved in the header must be
  // moved here too.
  return {ovl_loader_stats.registered, d.self_mod_blacklists, static_cast<u64>(ovl_candidate_count()),
          ovl_loader_stats.loads, crc, d.reval_attempts, d.reval_crc_miss, crc};
}

ovl_loader_counter_set ovl_loader_counters_read() {
  const ovl_dispatch_counters& d = ovl_dispatch_stats;
  // Also filled by position; the loader and dispatcher counters are interleaved to follow the
  // field order.
  return {ovl_loader_stats.loads,  d.invalidations,  ovl_loader_stats.unregistered_funcs, d.dispatch_native,
          d.dispatch_interp_fallback, d.stale_blocked, d.last_write_pc, d.last_write_addr,
          d.last_write_size,        d.revalidations};
}

i64 ovl_registered_count() { return ovl_loader_stats.registered; }

u32 ovl_set_diff_mode(u32 on) {
  ovl_diff_mode = on != 0 ? 1 : 0;
  return ovl_diff_mode;
}

u64 ovl_stat_gen_fastpath() { return ovl_dispatch_stats.gen_fastpath; }
u64 ovl_stat_candidate_overflow() { return ovl_loader_stats.candidate_overflow; }
u64 ovl_stat_pair_aliases() { return ovl_loader_stats.pair_aliases; }
u64 ovl_stat_segment_alias_interp() { return ovl_dispatch_stats.segment_alias_interp; }
u64 ovl_stat_segment_native() { return ovl_dispatch_stats.segment_native; }
u64 ovl_stat_range_links() { return ovl_candidate_range_links(); }
u64 ovl_stat_range_index_overflow() { return ovl_candidate_range_overflow(); }
u64 ovl_stat_lazy_manifests() { return static_cast<u64>(ovl_lazy_record_count()); }
// Reports whether an overflow happened, as 0 or 1, not how many records were lost.
u64 ovl_stat_lazy_manifest_overflow() { return ovl_lazy_overflowed() ? 1 : 0; }

int ovl_shadow_dump_json(char* buf, std::size_t size) {
  text_out o(buf, size);
  const ovl_shadow_counters& s = ovl_shadow_stats;
  o.add("{\"diff_mode\":%u,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
        "\"interior_gated\":%llu,\"in_shadow\":%u,\"native_exec\":%u,\"escapes\":%u,\"escapes_native\":%u,"
        "\"records\":[",
        ovl_diff_mode, ull(s.shadow_calls), ull(s.divergences), ull(s.skipped_device), ull(s.interior_gated),
        static_cast<u32>(ovl_in_shadow()), ovl_native_exec_get(), s.escapes, s.escapes_native);
  // The separator goes in front of each record but the first, so the list stays well formed
  // wherever the loop ends.
  bool first = true;
  for (const ovl_divergence& d : ovl_divergences()) {
    if (o.room() < 200) break;
    // The three "ram_" keys are written as constant zeros; the other values come from the
    // divergence record.
    o.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
          "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":\"0x%08X\",\"ram_native\":\"0x%08X\","
          "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
          "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
          "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
          first ? "" : ",", ull(d.seq), d.entry, d.kind, d.index, d.reg, d.native_value, d.interp_value,
          d.hi_flag, d.lo_flag, 0u, 0u, 0u, ull(d.native_cycles), ull(d.interp_cycles), d.trace_ops,
          d.replay_ops, d.trace_kind, d.trace_pc, d.trace_addr, d.trace_expected, d.trace_actual);
    first = false;
  }
  o.add("]}");
  return o.result();
}

int ovl_shadow_detail_json(char* buf, std::size_t size) {
  text_out o(buf, size);
  const ovl_captured_divergence& c = ovl_first_divergence();
  o.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", c.set ? 1 : 0, c.set ? c.entry : 0u);
  bool first = true;
  // The loop does not start when nothing was captured: "regs" is then empty and "addr" is 0, while
  // HI and LO are still printed from the structure.
  for (int r = 0; c.set && r < 32; ++r) {
    if (c.native_gpr[r] == c.interp_gpr[r]) continue;
    o.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", first ? "" : ",", r,
          k_reg_names[r], c.native_gpr[r], c.interp_gpr[r]);
    first = false;
  }
  o.add("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
        c.native_hi, c.interp_hi, c.native_lo, c.interp_lo);
  return o.result();
}

int ovl_native_ring_json(char* buf, std::size_t size) {
  text_out o(buf, size);
  const ovl_dispatch_counters& d = ovl_dispatch_stats;
  o.add("{\"native_exec\":%u,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
        ovl_native_exec_get(), ull(d.calls_total), ull(d.would_run), ovl_in_progress());
  const u64 newest = ovl_native_ring_seq();
  bool first = true;
  // Stops at the ring's size or at the number of calls made, whichever is smaller. With newest 3
  // it visits the sequences 3, 2 and 1.
  for (u32 n = 0; n < OVL_RING_CAP && newest > n; ++n) {
    // Sequence s is stored in slot s - 1, and the accessor wraps the index: newest 16385 lies in
    // slot 16384, which wraps to slot 0.
    const ovl_ring_entry& e = ovl_native_ring_at(static_cast<u32>(newest - 1 - n));
    // Sequence 0 marks a slot never filled. An entry needs about 100 characters at most, so 140
    // leaves space for it and the closing brackets.
    if (e.seq == 0 || o.room() < 140) break;
    o.add("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
          first ? "" : ",", e.addr, e.crc, e.frame, ull(e.seq), e.returned);
    first = false;
  }
  o.add("]}");
  return o.result();
}

int ovl_regions_json(char* buf, std::size_t size) {
  text_out o(buf, size);
  o.add("[");
  for (int i = 0; i < ovl_candidate_count(); ++i) {
    if (o.room() < 160) break;
    const ovl_candidate& c = ovl_candidate_at(i);
    // The index can decide about the comma because the loop stops at the first candidate without
    // room and skips none.
    o.add("%s{", i == 0 ? "" : ",");
    o.add("\"addr\":\"0x%08X\",", c.entry);
    candidate_tail(o, c);
    o.add("}");
  }
  o.add("]");
  return o.result();
}

int ovl_candidates_json(u32 pc, char* buf, std::size_t size) {
  text_out o(buf, size);
  // Drops the three segment bits: 0x80012340 and 0xA0012340 both become 0x00012340. Candidates of
  // every segment are therefore listed, and "seg" tells them apart.
  const u32 entry = pc & 0x1FFFFFFFu;
  o.add("[");
  // The index cannot decide about the comma here, since candidates of other entries are skipped
  // before the first match.
  bool first = true;
  for (int i = 0; i < ovl_candidate_count(); ++i) {
    const ovl_candidate& c = ovl_candidate_at(i);
    if (c.entry != entry) continue;
    if (o.room() < 180) break;
    o.add("%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",", first ? "" : ",", i, c.entry, c.segment);
    candidate_tail(o, c);
    o.add(",\"device_touch\":%d}", c.interp_only);
    first = false;
  }
  o.add("]");
  return o.result();
}

int ovl_recovered_region_json(u32 pc, char* buf, std::size_t size) {
  text_out o(buf, size);
  const u32 a = pc & 0x1FFFFFFFu;
  o.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", ovl_region_start_for(a));
  const std::vector<ovl_dll_index_entry>& idx = ovl_cache_index();
  bool first = true;
  for (int r : ovl_lazy_find_addr(a)) {
    if (o.room() < 320) break;
    const ovl_lazy_record& rec = ovl_lazy_record_at(r);
    const ovl_manifest_function& f = rec.fn;
    // A record may point outside the library index; it is then still listed, with an empty file
    // name and zeros for the library's figures.
    const bool has_entry = rec.entry_index >= 0 && rec.entry_index < static_cast<int>(idx.size());
    const ovl_dll_index_entry* e = has_entry ? &idx[static_cast<std::size_t>(rec.entry_index)] : nullptr;
    // Keeps the last path component. Without a slash, find_last_of gives npos, and npos + 1 wraps
    // to 0, so the whole path is kept.
    const std::string file = e != nullptr ? e->path.substr(e->path.find_last_of('/') + 1) : std::string();
    u32 live = 0;
    // A record without ranges has no bytes to compare, so it is reported as not matching and no
    // CRC is computed.
    const bool readable = f.range_count > 0 && ovl_record_live_crc(f, &live);
    const bool contains = (f.entry & 0x1FFFFFFFu) == a || ovl_record_contains(f, a);
    o.add("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,"
          "\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
          first ? "" : ",", r, rec.entry_index, e != nullptr ? e->region : 0u, f.entry, file.c_str(),
          e != nullptr ? e->manifest_functions : 0, e != nullptr ? e->indexed_functions : 0,
          e != nullptr ? ovl_dll_is_loaded(e->path) : 0, f.crc, live, readable && live == f.crc ? 1 : 0,
          contains ? 1 : 0);
    first = false;
  }
  o.add("]}");
  return o.result();
}

int ovl_fp_log_text(std::string* out) {
  // This is the number the next record will get, so the kept records end at seq - 1. With seq
  // 70000 the count is 65536 and the first record printed is 4464.
  const u64 seq = ovl_fp_log_count();
  const u64 count = seq < OVL_FP_LOG_CAP ? seq : OVL_FP_LOG_CAP;
  std::string& text = *out;
  text.clear();
  text.push_back('[');
  // Holds one piece at a time, a record's head or a single register, so it need not fit a whole
  // record.
  char line[1024];
  for (u64 s = seq - count; s < seq; ++s) {
    const ovl_fp_record* r = ovl_fp_log_record(s);
    if (r == nullptr) continue;
    if (s != seq - count) text += ",\n";
    std::snprintf(line, sizeof line,
                  "{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                  "\"native\":%d,\"in_regs\":[",
                  ull(r->seq), ull(r->cycle), r->addr, r->in_crc, r->out_crc, r->native);
    text += line;
    // 34 words: r0 to r31, then HI and LO, the same layout as the captured registers.
    for (int k = 0; k < 34; ++k) {
      std::snprintf(line, sizeof line, "%s\"0x%08X\"", k == 0 ? "" : ",", r->in[k]);
      text += line;
    }
    text += "],\"out_regs\":[";
    for (int k = 0; k < 34; ++k) {
      std::snprintf(line, sizeof line, "%s\"0x%08X\"", k == 0 ? "" : ",", r->out[k]);
      text += line;
    }
    text += "]}";
  }
  text += "]\n";
  return static_cast<int>(count);
}

int ovl_fp_log_dump(const char* path) {
  if (path == nullptr || path[0] == '\0') return -1;
  std::string text;
  // An empty log still replaces the file, with "[]" and a newline, and answers 0, so 0 means
  // written and -1 means not written.
  const int count = ovl_fp_log_text(&text);
  std::string why;
  if (!atomic_write_file(path, text.data(), text.size(), false, &why)) return -1;
  return count;
}

u32 ovl_ctx_crc(const cpu_state* ctx) {
  u32 crc = 0xFFFFFFFFu;
  // Skips r0, which is constant zero on MIPS; the other 31 registers make 124 bytes. HI and LO are
  // fed in separately, so the result does not depend on where they lie in cpu_state.
  crc = util_crc32_update(crc, reinterpret_cast<const u8*>(ctx->gpr + 1), 31 * sizeof(u32));
  crc = util_crc32_update(crc, reinterpret_cast<const u8*>(&ctx->hi), sizeof(u32));
  crc = util_crc32_update(crc, reinterpret_cast<const u8*>(&ctx->lo), sizeof(u32));
  return ~crc;
}
