// The interpreter of dirty guest code (RAM pages written after loading):
// its counters and per-entry statistics with the page bitmaps that decide
// what is dirty, its last refused instruction, and the last block it
// entered, control transfer and instruction it ran (the block and the
// instruction also written to a file).
#include <string>

#include "core/code_valid.h"
#include "core/dispatch_slow.h"
#include "core/interp.h"
#include "debug/dbg_access.h"
#include "debug/dbg_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "diag/guest_watch.h"

using ull = unsigned long long;

// Answers from global counters and last-record globals kept by the interpreter, the dispatcher and
// the bus, so a reply shows their state at the moment of the call. The log commands take their
// bounds from the request line, reserve a text, append JSON to it with dbg_textf and send it in
// one piece through dbg_reply_append. The dump commands build a JSON array, write it with
// dbg_output_write and reply only with the outcome. The block, transfer and instruction records
// are read only when their counter is non-zero. Block and instruction logs share their field
// printers with the dumps, so a field added there appears in both.
static void bitmap_words(std::string* text, u32 (*word)(u32), u32 count) {
  // The cap leaves 65 bytes of the 65536 the caller reserved, and one word takes at most 13:
  // comma, two quotes, 0x and eight digits. Past the cap the remaining words are left out, so a
  // reader has to go by the array's own length.
  for (u32 i = 0; i < count && text->size() <= 65471; ++i) dbg_textf(text, "%s\"0x%08X\"", dbg_sep(i == 0), word(i));
}

void dbg_cmd_dirty_ram_stats(i32 id, const char* line) {
  u64 lo = 0, hi = 0xFFFFFFFFu;
  dbg_arg_hex(line, "lo", &lo);
  // Remembers whether hi was given at all. The upper bound is exclusive, so the default, masked to
  // 0x1FFFFFFF, would otherwise shut out that last address.
  const bool bounded = dbg_arg_hex(line, "hi", &hi);
  // Bounds and entry addresses both lose their top three bits, so one range covers the segment
  // aliases of the same memory: lo=0x80010000 becomes 0x00010000 and also admits an entry at
  // 0xA0010000. The mask has to stay the same as the one applied to e.pc.
  lo &= 0x1FFFFFFFu;
  hi &= 0x1FFFFFFFu;
  const i32 skip = dbg_arg_int(line, "skip", 0);
  std::string text;
  if (!dbg_text_reserve(id, &text, 65536, "oom")) return;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
            "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
            id, static_cast<ull>(exec_slow_dispatch_count), static_cast<ull>(exec_dispatch_count),
            static_cast<ull>(dispatch_slow_refusal.count), static_cast<ull>(dispatch_guard_yields), 0ull,
            bus_dirty_page_first_word());
  int matching = 0, emitted = 0;
  for (u32 i = 0; i < DISPATCH_ENTRY_STATS; ++i) {
    const dispatch_entry_stat& e = dispatch_entry_stats[i];
    if (e.pc == 0 || e.entries == 0) continue;
    const u32 p = e.pc & 0x1FFFFFFFu;
    if (p < lo || (bounded && p >= hi)) continue;
    // Counted before the skip and size tests, so per_pc_matching is the full number in range even
    // when the page is cut short. The text never shrinks, so once the size limit is passed nothing
    // more is printed and the emitted entries form one unbroken run. With 500 matching, skip=100
    // and 300 emitted, the next page starts at skip=400.
    ++matching;
    if (matching <= skip || text.size() > 63487) continue;
    // The JSON keys do not follow the field names: "hits" is e.entries, "insns" is e.interpreted
    // and "entries" is e.guarded.
    dbg_textf(&text,
              "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,"
              "\"ext_ra\":\"0x%08X\"}",
              dbg_sep(emitted == 0), e.pc, static_cast<ull>(e.entries), static_cast<ull>(e.interpreted),
              static_cast<ull>(e.guarded), e.last_guard_crc, static_cast<unsigned>(e.last_guard_result), e.last_r31);
    ++emitted;
  }
  const u32 words = bus_dirty_page_word_count();
  // The skipped number is held between 0 and the matching number: skip=10 with 4 matching entries
  // reports 4, and skip=-1 reports 0.
  dbg_textf(&text, "],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d,\"dirty_bitmap_words\":[",
            matching, matching < skip ? matching : (skip < 0 ? 0 : skip), emitted);
  // This bitmap and the two below are printed with the same word count, so equal indexes can be
  // compared across the arrays as long as the size cap was not reached.
  bitmap_words(&text, bus_dirty_page_word, words);
  u64 mismatches = 0;
  bus_mismatch_detail d{};
  bus_dirty_stats(&mismatches, &d);
  dbg_textf(&text,
            "],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
            "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
            "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
            static_cast<ull>(bus_code_check_fail_count()), bus_code_mismatch_page_count(), static_cast<ull>(mismatches),
            d.extent_start, d.extent_length, d.address, d.ram_byte, d.image_byte);
  bitmap_words(&text, bus_written_page_word, words);
  text += "],\"text_diverged_bitmap_words\":[";
  bitmap_words(&text, bus_mismatch_page_word, words);
  text += "]}\n";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_dirty_ram_unsupported(i32 id, const char*) {
  // Two refusal records are involved: "midblock" is the counter of interp_refusal, while "aborts"
  // and the other details come from the dispatcher's record.
  const dispatch_refusal_record& r = dispatch_slow_refusal;
  // The message may be null, which %s cannot take, so an empty string stands in. The escaped copy
  // is a temporary that lives until this call ends; its c_str() must not be kept in a variable
  // beyond that.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":\"0x%08X\","
      "\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
      id, static_cast<ull>(r.count), static_cast<ull>(interp_refusal.count), r.entry_pc, r.r31, r.r29,
      static_cast<u32>(r.instructions), r.pc, r.word,
      r.message != nullptr ? dbg_json_escape(r.message).c_str() : "");
}

// One dirty-block record: the reply puts sp before t0, the file after t2.
static void block_record_json(std::string* text, const dirty_block_record& r, bool sp_first) {
  // Printed in parts so that sp can change place. The last part closes the object, so callers add
  // only what surrounds it.
  dbg_textf(text,
            "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
            "\"a3\":\"0x%08X\",",
            static_cast<ull>(r.seq), r.target, r.ra, r.a0, r.a1, r.a2, r.a3);
  if (sp_first) dbg_textf(text, "\"sp\":\"0x%08X\",", r.sp);
  dbg_textf(text, "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",", r.t0, r.t1, r.t2);
  if (!sp_first) dbg_textf(text, "\"sp\":\"0x%08X\",", r.sp);
  dbg_textf(text, "\"frame\":%u}", r.frame);
}

void dbg_cmd_dirty_block_log(i32 id, const char* line) {
  u64 lo = 0, hi = 0xFFFFFFFFu;
  // These bounds are not masked, unlike those of dbg_cmd_dirty_ram_stats. A recorded target of
  // 0x80012340 is found with target_lo=0x80010000, but not with a range from 0x00010000 to
  // 0x00020000.
  dbg_arg_hex(line, "target_lo", &lo);
  dbg_arg_hex(line, "target_hi", &hi);
  // "count" is accepted and ignored: the log keeps only the last record.
  std::string text;
  if (!dbg_text_reserve(id, &text, 4u << 20, "oom")) return;
  const u64 total = interp_block_count;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\","
            "\"entries\":[",
            id, static_cast<ull>(total), total != 0 ? 1ull : 0ull, static_cast<u32>(lo), static_cast<u32>(hi));
  int emitted = 0;
  const dirty_block_record& r = interp_block_last;
  // The range is half-open, so a target equal to target_hi is left out. "total" and "available"
  // ignore the filter; "emitted" tells whether the record passed it.
  if (total != 0 && r.target >= lo && r.target < hi) {
    block_record_json(&text, r, true);
    emitted = 1;
  }
  dbg_textf(&text, "],\"emitted\":%d}\n", emitted);
  dbg_reply_append(text.c_str());
}

// The file goes into the debug output folder, replaced whole.
void dbg_cmd_dirty_block_dump_file(i32 id, const char* line) {
  // Preset with the default name, which a "path" argument replaces; the buffer size bounds what
  // can be copied in.
  char path[512] = "dirty_block_log.json";
  dbg_request_arg(line, "path", path, sizeof path);
  std::string body = "[";
  // No record yet is not an error: the file then holds an empty array and the reply says ok with 0
  // entries. No address filter applies here.
  const int entries = interp_block_count != 0 ? 1 : 0;
  if (entries != 0) {
    const dirty_block_record& r = interp_block_last;
    block_record_json(&body, r, false);
  }
  body += "]\n";
  if (!dbg_output_write(path, body)) {
    dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}\n", id);
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, dbg_json_escape(path).c_str(),
                   entries);
}

void dbg_cmd_dirty_flow_log(i32 id, const char* line) {
  u64 lo = 0, hi = 0xFFFFFFFFu;
  dbg_arg_hex(line, "target_lo", &lo);
  dbg_arg_hex(line, "target_hi", &hi);
  // "count" is accepted and ignored: the log keeps only the last record.
  std::string text;
  if (!dbg_text_reserve(id, &text, 2u << 20, "oom")) return;
  const u64 total = interp_flow_count;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\","
            "\"entries\":[",
            id, static_cast<ull>(total), total != 0 ? 1ull : 0ull, static_cast<u32>(lo), static_cast<u32>(hi));
  int emitted = 0;
  const dirty_flow_record& r = interp_flow_last;
  // The filter tests where the transfer went, not the pc it came from, and like the block log it
  // compares full addresses in a half-open range.
  if (total != 0 && r.target >= lo && r.target < hi) {
    dbg_textf(&text,
              "{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
              "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
              static_cast<ull>(r.seq), r.pc, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.frame);
    emitted = 1;
  }
  dbg_textf(&text, "],\"emitted\":%d}\n", emitted);
  dbg_reply_append(text.c_str());
}

// The registers of the last instruction record every form prints.
static void insn_common(std::string* text, const dirty_insn_record& r) {
  // Leaves the JSON object open on purpose. Each caller must append its own fields, starting with
  // a comma, and the closing brace.
  dbg_textf(text,
            "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
            "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
            "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
            "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"",
            static_cast<ull>(r.seq), r.pc, r.insn, r.next_pc, r.target, r.before_s0, r.after_s0, r.sp, r.ra, r.v0, r.v1,
            r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.t2);
}

void dbg_cmd_dirty_insn_log(i32 id, const char* line) {
  u64 lo = 0, hi = 0xFFFFFFFFu;
  dbg_arg_hex(line, "pc_lo", &lo);
  dbg_arg_hex(line, "pc_hi", &hi);
  const int changed_only = dbg_arg_int(line, "changed_only", 0);
  // "count" is accepted and ignored: the log keeps only the last record.
  std::string text;
  if (!dbg_text_reserve(id, &text, 16u << 20, "oom")) return;
  const u64 total = interp_insn_count;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
            "\"changed_only\":%d,\"entries\":[",
            id, static_cast<ull>(total), total != 0 ? 1ull : 0ull, static_cast<u32>(lo), static_cast<u32>(hi),
            changed_only);
  int emitted = 0;
  const dirty_insn_record& r = interp_insn_last;
  // With changed_only set, the record must also show a different s0 before and after the
  // instruction; changes to other registers do not count. An s0 of 0x10 that stays 0x10 gives an
  // empty list.
  if (total != 0 && r.pc >= lo && r.pc < hi && (changed_only == 0 || r.before_s0 != r.after_s0)) {
    insn_common(&text, r);
    // Completes the object insn_common left open. The reply carries k0, k1, the task fields and
    // more, which the dump file leaves out.
    dbg_textf(&text,
              ",\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\","
              "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"frame\":%u,\"transferred\":%u}",
              r.at, r.k0, r.k1, r.current_tcb, r.task_ptr, r.task_mode, r.task_submode, r.frame, r.transferred);
    emitted = 1;
  }
  dbg_textf(&text, "],\"emitted\":%d}\n", emitted);
  dbg_reply_append(text.c_str());
}

// The file goes into the debug output folder, replaced whole.
void dbg_cmd_dirty_insn_dump_file(i32 id, const char* line) {
  char path[512] = "dirty_insn_log.json";
  dbg_request_arg(line, "path", path, sizeof path);
  std::string body = "[";
  const int entries = interp_insn_count != 0 ? 1 : 0;
  if (entries != 0) {
    const dirty_insn_record& r = interp_insn_last;
    insn_common(&body, r);
    // Closes the object from insn_common with just two more fields, so the file holds a shorter
    // record than the log reply.
    dbg_textf(&body, ",\"frame\":%u,\"transferred\":%u}", r.frame, r.transferred);
  }
  body += "]\n";
  if (!dbg_output_write(path, body)) {
    dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}\n", id);
    return;
  }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, dbg_json_escape(path).c_str(),
                   entries);
}
