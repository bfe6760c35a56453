// What the mod runtime and its neighbours report: the mod counters, the
// launch timings of start-up, the resident content packs and their event
// log, the game-text translation backend, the netplay state and the
// per-game options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "config/game_options.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_text.h"
#include "diag/recorders.h"
#include "modrt/mod_counters.h"
#include "modrt/mod_launch_timings.h"
#include "modrt/resident_views.h"
#include "modrt/xlate_capture.h"
#include "state/netplay_null.h"

using ull = unsigned long long;

// The options text is inserted without quotes or escaping, so it has to be a complete JSON value
// by itself.
void dbg_cmd_game_options(i32 id, const char*) {
  char go[3072];
  game_options_json(go, static_cast<int>(sizeof go));
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"go\":%s}", id, go);
}

// The three arrays run in parallel: names[i], values[i] and ticks[i] describe one counter.
void dbg_cmd_mod_counters(i32 id, const char*) {
  constexpr i32 k_max = 128;
  const char* names[k_max] = {};
  u64 values[k_max] = {}, ticks[k_max] = {};
  u64 overflow = 0;
  i32 n = mod_counters_read(names, values, ticks, k_max, &overflow);
  // The returned number is capped before it is used as an index, so the loop below stays within
  // the 128 slots.
  if (n > k_max) n = k_max;
  std::string text;
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(n) * 160u + 256u, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id, static_cast<ull>(host_frame_count));
  for (i32 i = 0; i < n; ++i) {
    std::string name;
    // Quotes, backslashes and control bytes are dropped, not escaped, and a null name becomes
    // empty. The limit of 94 counts kept characters only. The unsigned cast keeps bytes from 0x80
    // up, which a signed char would turn negative and so drop.
    for (const char* p = names[i] != nullptr ? names[i] : ""; *p != '\0' && name.size() < 94; ++p)
      if (static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') name += *p;
    dbg_textf(&text, "%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", dbg_sep(i == 0), name.c_str(),
              static_cast<ull>(values[i]), static_cast<ull>(ticks[i]));
  }
  dbg_textf(&text, "],\"overflow\":%llu}", static_cast<ull>(overflow));
  dbg_reply_append(text.c_str());
}

// Entries are first copied out of the ring, then formatted from the copy. As nested durations
// overlap, adding them all up would count the same time more than once; parent_id gives the
// nesting.
void dbg_cmd_host_launch_timings(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 256, static_cast<i32>(LAUNCH_TIMING_RING_ENTRIES));
  std::vector<launch_timing_entry> entries;
  std::string text;
  try {
    entries.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return dbg_reply_error(id, "alloc failed");
  }
  u64 total = 0, first = 0;
  const u32 copied = host_launch_timings_read(entries.data(), static_cast<u32>(count), &total, &first);
  if (!dbg_text_reserve(id, &text, copied * 1536u + 512u, "alloc failed")) return;
  // The total counts every entry made, so whatever exceeds the capacity has been overwritten: five
  // more than the ring holds gives 5.
  const u64 overwritten = total > LAUNCH_TIMING_RING_ENTRIES ? total - LAUNCH_TIMING_RING_ENTRIES : 0;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
            "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
            id, LAUNCH_TIMING_RING_ENTRIES, static_cast<ull>(total), static_cast<ull>(overwritten));
  for (u32 i = 0; i < copied; ++i) {
    const launch_timing_entry& e = entries[i];
    // The entry's name and detail go out under the keys "package" and "feature", escaped because
    // they stand inside JSON strings.
    const std::string package = dbg_json_escape_capped(e.name, sizeof e.name, 384);
    const std::string feature = dbg_json_escape_capped(e.detail, sizeof e.detail, 384);
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
              "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
              dbg_sep(i == 0), static_cast<ull>(e.sequence), static_cast<ull>(e.id), static_cast<ull>(e.parent),
              host_launch_phase_name(e.phase), static_cast<ull>(e.start_us), static_cast<ull>(e.duration_us),
              static_cast<unsigned>(e.done), package.c_str(), feature.c_str(), static_cast<unsigned>(e.truncated));
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

// The resident cache's views copy their text only when it fits whole.
static bool resident_status_view(char* buffer, u32 capacity) {
  // Zero from the cache becomes false, which tells the calling loop to try again with a larger
  // buffer.
  return resident_cache_status_json(buffer, capacity) != 0;
}

static bool resident_events_view(char* buffer, u32 capacity, u64 frame_lo, u64 frame_hi, u32 count) {
  return resident_cache_events_json(buffer, capacity, frame_lo, frame_hi, count) != 0;
}

void dbg_cmd_resident_status(i32 id, const char*) {
  std::string view;
  bool fits = false;
  // The buffer grows fourfold from 4096 bytes to 4 MiB, six attempts at most, and stops at the
  // first that fits. Running out of memory ends the loop with fits still false, so it gives the
  // same error as a text that is too large.
  for (std::size_t size = 4096; size <= 4u * 1024u * 1024u && !fits; size *= 4) {
    try {
      view.assign(size, '\0');
    } catch (const std::bad_alloc&) {
      break;
    }
    fits = resident_status_view(view.data(), static_cast<u32>(size));
  }
  if (!fits) return dbg_reply_error(id, "resident status too large");
  std::string text;
  if (!dbg_text_reserve(id, &text, view.size() + 64u, "alloc failed")) return;
  // The view is as long as its buffer, not its text, so it must be printed through c_str(), which
  // ends at the first zero byte.
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"packs\":%s}", id, view.c_str());
  dbg_reply_append(text.c_str());
}

void dbg_cmd_netplay_status(i32 id, const char*) {
  char text[768];
  // The id is handed over because this call writes the whole reply, while the other handlers here
  // wrap a JSON value in their own.
  net_status_json(id, text, sizeof text);
  dbg_reply_append(text);
}

void dbg_cmd_resident_events(i32 id, const char* line) {
  i32 lo = dbg_arg_int(line, "frame_lo", 0);
  if (lo < 0) lo = 0;
  i32 hi = dbg_arg_int(line, "frame_hi", -1);
  if (hi < 0) hi = -1;
  const i32 count = dbg_arg_int(line, "count", 4096);
  // A count of zero or less is refused, while negative frame bounds are accepted: the lower
  // becomes 0 and the upper means no limit.
  if (count <= 0) return dbg_reply_error(id, "count must be positive");
  const u64 frame_hi = hi < 0 ? ~0ull : static_cast<u64>(hi);
  std::string view;
  bool fits = false;
  // Five attempts at most, from 64 KiB up to 16 MiB.
  for (std::size_t size = 64u * 1024u; size <= 16u * 1024u * 1024u && !fits; size *= 4) {
    try {
      view.assign(size, '\0');
    } catch (const std::bad_alloc&) {
      break;
    }
    fits = resident_events_view(view.data(), static_cast<u32>(size), static_cast<u64>(lo), frame_hi,
                                static_cast<u32>(count));
  }
  if (!fits) return dbg_reply_error(id, "resident events too large");
  std::string text;
  if (!dbg_text_reserve(id, &text, view.size() + 64u, "alloc failed")) return;
  // Skipping the view's first character, its opening brace, merges its members into the reply
  // object, and its own closing brace ends the reply. A view of {"events":[]} for id 7 becomes
  // {"id":7,"ok":true,"events":[]}.
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,%s", id, view.c_str() + 1);
  dbg_reply_append(text.c_str());
}

// "sub" names the backend's sub-command ("stats" when absent); the backend
// answers one JSON value, cut at the end of the reply buffer.
void dbg_cmd_xlate(i32 id, const char* line) {
  // Static storage keeps 1 MiB off the stack, but all calls share it, so two runs of this handler
  // must not overlap.
  static char out[1024u * 1024u];
  constexpr int k_size = static_cast<int>(sizeof out);
  char sub[32];
  if (dbg_request_arg(line, "sub", sub, sizeof sub) == nullptr) std::snprintf(sub, sizeof sub, "stats");
  int n = 0;
  try {
    n = xlate_command(sub, out, k_size);
  } catch (const std::exception&) {
    return dbg_reply_error(id, "xlate failed");
  }
  // The result is taken as the text length. One equal to the buffer size would put the terminator
  // at index 1048576, one past the end, so from there on it goes into the last byte. The strlen
  // below depends on this terminator.
  if (n <= 0)
    out[0] = '\0';
  else if (n >= k_size)
    out[k_size - 1] = '\0';
  else
    out[n] = '\0';
  std::string text;
  if (!dbg_text_reserve(id, &text, std::strlen(out) + 64u, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"xlate\":", id);
  text += out;
  text += "}";
  dbg_reply_append(text.c_str());
}
