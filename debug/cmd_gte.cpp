// The GTE as the debug client sees it: its 64 registers from the CPU
// record, and the four trace views (command ring, INTPL trace, per-frame
// statistics, latch trace). The GTE keeps none of those traces, so each
// view reports a total of 0 and an empty entry list.
#include <string>

#include "core/cpu_state.h"
#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "diag/capture.h"

using ull = unsigned long long;

// The entry text and total of a trace view; the GTE records no traces.
struct trace_view {
  std::string entries;
  i32 emitted = 0;
  u64 total = 0;
};

// Takes the entry and reply buffers a view needs ("oom" when they cannot
// be had), then answers with the header the caller formats.
static bool reserve_view(i32 id, std::size_t entries_size, std::size_t reply_size, trace_view* view,
                         std::string* reply) {
  return dbg_text_reserve(id, &view->entries, entries_size, "oom") &&
         dbg_text_reserve(id, reply, reply_size, "oom");
}

void dbg_cmd_gte_state(i32 id, const char*) {
  const cpu_state* cpu = cpu_context_ptr;
  if (cpu == nullptr) {
    dbg_reply_error(id, "no cpu");
    return;
  }
  std::string text;
  if (!dbg_text_reserve(id, &text, 2048, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id, 0ull);
  for (int i = 0; i < 32; ++i) dbg_textf(&text, "%s\"0x%08X\"", dbg_sep(i == 0), cpu->gte_ctrl[i]);
  text += "],\"gte_data\":[";
  for (int i = 0; i < 32; ++i) dbg_textf(&text, "%s\"0x%08X\"", dbg_sep(i == 0), cpu->gte_data[i]);
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_gte_ring_dump(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 64, 4096);
  trace_view view;
  std::string reply;
  if (!reserve_view(id, static_cast<std::size_t>(count) * 720 + 256, static_cast<std::size_t>(count) * 720 + 512,
                    &view, &reply))
    return;
  dbg_textf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
            static_cast<ull>(view.total), view.emitted, view.entries.c_str());
  dbg_reply_append(reply.c_str());
}

void dbg_cmd_gte_intpl_dump(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 64, 512);
  i32 offset = dbg_arg_int(line, "offset", 0);
  if (offset < 0) offset = 0;
  trace_view view;
  std::string reply;
  if (!reserve_view(id, static_cast<std::size_t>(count) * 420 + 256, static_cast<std::size_t>(count) * 420 + 512,
                    &view, &reply))
    return;
  dbg_textf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
            static_cast<ull>(view.total), view.emitted, offset, view.entries.c_str());
  dbg_reply_append(reply.c_str());
}

void dbg_cmd_gte_frame_stats(i32 id, const char* line) {
  const i32 frames = dbg_arg_count(line, "frames", 120, 512);
  trace_view view;
  std::string reply;
  if (!reserve_view(id, static_cast<std::size_t>(frames) * 96 + 256, static_cast<std::size_t>(frames) * 96 + 384,
                    &view, &reply))
    return;
  dbg_textf(&reply, "{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, view.emitted,
            view.entries.c_str());
  dbg_reply_append(reply.c_str());
}

void dbg_cmd_gte_latch_dump(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 64, 256);
  trace_view view;
  std::string reply;
  if (!reserve_view(id, static_cast<std::size_t>(count) * 720 + 256, static_cast<std::size_t>(count) * 720 + 384,
                    &view, &reply))
    return;
  dbg_textf(&reply, "{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
            static_cast<ull>(view.total), view.emitted, view.entries.c_str());
  dbg_reply_append(reply.c_str());
}
