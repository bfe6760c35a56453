// The MDEC decoder's state and event trace, and what decides whether a
// movie is skipped and whether its data flows.
#include <memory>
#include <new>
#include <string>

#include "frontend/frontend_values.h"
#include "cdrom/cdrom.h"
#include "core/irq_service.h"
#include "debug/dbg_device_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "devices/mdec.h"
#include "devices/sio.h"

using ull = unsigned long long;

namespace {

// How far back a trace request may reach: dbg_cmd_mdec_trace works out the oldest sequence from it
// and also uses it as the upper bound of count.
constexpr u64 k_trace_ring = 4096;

// One trace record as the decoder hands it over: a 64-bit sequence and
// twelve words.
struct trace_record {
  u64 seq;
  u32 frame, kind, value, command, input_count, expected_halfwords, output_size, output_pos, macroblocks, blocks,
      stop_reason, underruns;
};
// 8 bytes of seq and twelve 4-byte words make 56, the size of the 14 words read from
// mdec_trace_entry, so the record has no padding.
static_assert(sizeof(trace_record) == 56);

const char* trace_kind(u32 kind) {
  static const char* const names[] = {"reset",       "ctrl_write",    "cmd_begin",  "cmd_done",
                                      "decode_done", "dma_in_start",  "dma_in_end", "dma_out_start",
                                      "dma_out_end", "output_drained", "read_underflow"};
  // Kinds count from 1: 1 is "reset" and 11 is "read_underflow". 0 and values above 11 are caught
  // before the table is indexed. A new name needs the 11 raised too.
  return kind >= 1 && kind <= 11 ? names[kind - 1] : "unknown";
}

}  // namespace

void dbg_cmd_mdec_state(i32 id, const char*) {
  mdec_snapshot m{};
  mdec_state_snapshot(&m);
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
      "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
      "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
      "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
      "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
      id, m.command, m.expected_halfwords, m.input_count, m.output_size, m.output_pos, m.output_depth,
      m.output_signed, m.output_bit15, m.busy, m.input_full, m.enable_dma_in, m.enable_dma_out, m.last_status,
      m.decode_macroblocks, m.decode_blocks, m.decode_stop_reason, m.decode_input_pos, m.decode_input_end,
      m.dma_in_words, m.dma_out_words, m.dma_read_underflows, static_cast<ull>(mdec_trace_count()));
}

void dbg_cmd_mdec_trace(i32 id, const char* line) {
  const u64 total = mdec_trace_count();
  // With 5000 events recorded the oldest is 904 and the default seq_lo is 4744. An explicit seq_lo
  // of 100 is raised to 904.
  const u64 oldest = total > k_trace_ring ? total - k_trace_ring : 0;
  u64 lo = dbg_arg_u64(line, "seq_lo", total > 256 ? total - 256 : 0);
  if (lo < oldest) lo = oldest;
  // seq_hi is exclusive and can't go past total. A range with lo at or above hi isn't an error; it
  // yields an empty list.
  u64 hi = dbg_arg_u64(line, "seq_hi", total);
  if (hi > total) hi = total;
  const i32 count = dbg_arg_count(line, "count", 256, static_cast<i32>(k_trace_ring));
  std::unique_ptr<trace_record[]> records(new (std::nothrow) trace_record[static_cast<std::size_t>(count)]);
  if (!records) {
    dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "oom");
    return;
  }
  u32 b = 0;
  // count stops the walk from lo upwards, so the earliest records of the range are kept: seq_lo
  // 1000 with count 10 gives 1000 to 1009 if they can all be fetched. A sequence that can't be
  // fetched is skipped without using up a slot, so b is the number of filled records and the code
  // below reads nothing past it.
  for (u64 s = lo; s < hi && b < static_cast<u32>(count); ++s) {
    u32 words[14] = {};
    if (!mdec_trace_entry(static_cast<u32>(s), words)) continue;
    trace_record& r = records[b++];
    // The low word comes first: words 5 and 1 make 0x100000005. The widening before the shift is
    // needed, since shifting a 32-bit value by 32 is undefined.
    r.seq = static_cast<u64>(words[0]) | static_cast<u64>(words[1]) << 32;
    r.frame = words[2];
    r.kind = words[3];
    r.value = words[4];
    r.command = words[5];
    r.input_count = words[6];
    r.expected_halfwords = words[7];
    r.output_size = words[8];
    r.output_pos = words[9];
    r.macroblocks = words[10];
    r.blocks = words[11];
    r.stop_reason = words[12];
    r.underruns = words[13];
  }
  // Sized from the records found and not from count, so a wide request with few matches reserves
  // little.
  const std::size_t size = static_cast<std::size_t>(b) * 384 + 256;
  std::string text;
  if (!dbg_text_reserve(id, &text, size, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[",
            id, static_cast<ull>(total), static_cast<ull>(oldest), static_cast<ull>(lo), static_cast<ull>(hi));
  for (u32 i = 0; i < b && text.size() + 128 < static_cast<std::size_t>(b) * 384; ++i) {
    const trace_record& r = records[i];
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\","
              "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,"
              "\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
              dbg_sep(i == 0), static_cast<ull>(r.seq), r.frame, trace_kind(r.kind), r.value, r.command,
              r.input_count, r.expected_halfwords, r.output_size, r.output_pos, r.macroblocks, r.blocks,
              r.stop_reason, r.underruns);
  }
  dbg_textf(&text, "],\"emitted\":%u}", b);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_mdec_trace_clear(i32 id, const char*) {
  mdec_trace_reset();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}

void dbg_cmd_fmv_state(i32 id, const char*) {
  int auto_skip = -1;
  i32 table = 0, movie = 0, hold = 0;
  std::string path;
  fmv_skip_config_get(&auto_skip, &table, &movie, &hold, &path);
  mdec_snapshot m{};
  mdec_state_snapshot(&m);
  // The string from dbg_path_text is a temporary that lives until this whole call ends, so its
  // c_str() pointer stays valid while the reply is formatted. Keeping that pointer in a variable
  // first would leave it dangling. table and movie are printed as unsigned hex, so -1 shows as
  // 0xFFFFFFFF.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
      "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
      "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,"
      "\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
      id, dbg_path_text(path.c_str(), 1023).c_str(), auto_skip, hold, static_cast<u32>(table),
      static_cast<u32>(movie), mdec_decode_count(), m.decode_macroblocks, m.dma_out_words,
      cdrom_xa_stream_active() ? 1 : 0, static_cast<ull>(cdrom_dataready_count()),
      static_cast<ull>(cd_irq_delivered), pad_buttons_slot0_get());
}
