// What the dispatchers and the BIOS layer saw: guest addresses without
// translated code, BIOS calls through the A0/B0/C0 vectors, the text the
// guest printed, the log of the BIOS-call hook, and which BIOS runs. The
// summary form of
// unknown_dispatch_log hands out the per-address miss counts and counts
// them again from the ring.
#include <cstring>
#include <string>
#include <vector>

#include "core/bios_backend.h"

#include "core/bios_call_hook.h"
#include "core/bus.h"
#include "debug/dbg_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "diag/capture.h"

using ull = unsigned long long;

// Prints what the capture rings and the BIOS-call log hold, mostly in two forms chosen by "tail":
// a positive value lists recent records, anything else gives totals or a summary. Records are
// addressed by a running sequence number, and the window is cut to what the ring can hold and to
// what was ever recorded, so total - n cannot go below zero. Filters are applied within that
// window. Texts are closed properly even when a size limit ends the list early. Apart from the
// miss summary, which uses up the count slots while sorting, the commands only read.
void dbg_cmd_unknown_dispatch_log(i32 id, const char* line) {
  const i32 tail = dbg_arg_int(line, "tail", 0);
  std::string text;
  if (!dbg_text_reserve(id, &text, 2u << 20, "oom")) return;
  const u64 total = dbg_dispatch_miss_total();
  if (tail > 0) {
    u64 n = static_cast<u64>(tail);
    if (n > DISPATCH_MISS_CAPACITY) n = DISPATCH_MISS_CAPACITY;
    if (n > total) n = total;
    dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[", id,
              static_cast<ull>(total), static_cast<int>(dbg_dispatch_miss_unique()), static_cast<int>(n));
    for (u64 s = total - n; s < total && text.size() <= 2096896; ++s) {
      dispatch_miss_record r{};
      dbg_dispatch_miss_read(s, &r);
      dbg_textf(&text,
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                "\"a1\":\"0x%08X\",\"frame\":%u}",
                dbg_sep(s == total - n), static_cast<ull>(r.seq), r.guest, r.phys, r.ra, r.a0, r.a1, r.frame);
    }
    text += "]}\n";
    dbg_reply_append(text.c_str());
    return;
  }
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id, static_cast<ull>(total),
            static_cast<int>(dbg_dispatch_miss_unique()));
  // Picks the largest remaining count on each round, up to 200 rounds, instead of sorting a copy.
  // The size limit keeps 128 bytes free for the entry that may follow.
  for (int k = 0; k < 200 && text.size() <= 2097024; ++k) {
    u32 best = DISPATCH_MISS_COUNT_SLOTS;
    u64 best_count = 0;
    for (u32 i = 0; i < DISPATCH_MISS_COUNT_SLOTS; ++i) {
      u64 c = 0;
      // A slot address of 0 marks an empty slot. The strict comparison lets the lower slot win a
      // tie and keeps zeroed slots from being picked: counts 5, 9, 9 come out as slot 1, slot 2,
      // slot 0.
      if (dbg_dispatch_miss_slot(i, &c) != 0 && c > best_count) {
        best = i;
        best_count = c;
      }
    }
    // The index one past the end means that no slot had a count left.
    if (best == DISPATCH_MISS_COUNT_SLOTS) break;
    dbg_textf(&text, "%s{\"phys\":\"0x%08X\",\"count\":%llu}", dbg_sep(k == 0), dbg_dispatch_miss_slot(best, nullptr),
              static_cast<ull>(best_count));
    // Without this the same slot would win every round.
    dbg_dispatch_miss_slot_zero(best);
  }
  // Must follow the loop, which has wiped the counts of the slots it printed; later misses and
  // summaries rely on the counts being filled again.
  dbg_dispatch_miss_rebuild();
  text += "]}\n";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_bioscall_dump(i32 id, const char* line) {
  const i32 tail = dbg_arg_int(line, "tail", 0);
  const i32 index = dbg_arg_int(line, "index", -1);
  u64 table = 0;
  const bool by_table = dbg_arg_u64_at(line, "table", &table);
  auto passes = [&](u32 t, u32 i) {
    // A missing table or a negative index lets everything through, and when both are given both
    // must match.
    return (!by_table || t == static_cast<u32>(table)) && (index < 0 || i == static_cast<u32>(index));
  };
  std::string text;
  if (!dbg_text_reserve(id, &text, 2u << 20, "oom")) return;
  const u64 total = dbg_bioscall_total();
  if (tail <= 0) {
    dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id, static_cast<ull>(total),
              static_cast<int>(dbg_bioscall_unique()));
    bool first = true;
    // Listed in slot order, not by count, and the slots stay untouched.
    for (u32 s = 0; s < BIOSCALL_COUNT_SLOTS && text.size() <= 2096896; ++s) {
      u32 t = 0, i = 0;
      u64 c = 0;
      if (!dbg_bioscall_count_slot(s, &t, &i, &c) || !passes(t, i)) continue;
      dbg_textf(&text, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", dbg_sep(first), t, i,
                static_cast<ull>(c));
      first = false;
    }
    text += "]}\n";
    dbg_reply_append(text.c_str());
    return;
  }
  // The window is chosen before filtering: tail=100 with index=5 gives the matching calls among
  // the last 100, not the last 100 matching calls. "tail" in the reply is the window size.
  u64 n = static_cast<u64>(tail);
  if (n > BIOSCALL_CAPACITY) n = BIOSCALL_CAPACITY;
  if (n > total) n = total;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id, static_cast<ull>(total),
            static_cast<int>(n));
  // A flag is needed for the separator because the first records of the window may be filtered
  // out; testing s against the start would then leave a leading comma.
  bool first = true;
  for (u64 s = total - n; s < total && text.size() <= 2096640; ++s) {
    bioscall_record r{};
    if (!dbg_bioscall_read(s, &r) || !passes(r.table, r.index)) continue;
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
              "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,"
              "\"frame\":%u}",
              dbg_sep(first), static_cast<ull>(r.seq), r.table, r.index, r.fn, r.a0, r.a1, r.a2, r.a3, r.ra, r.func,
              static_cast<unsigned>(r.in_exception), r.frame);
    first = false;
  }
  text += "]}\n";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_guest_tty_dump(i32 id, const char* line) {
  i32 tail = dbg_arg_int(line, "tail", 4096);
  if (tail < 1) tail = 0;
  if (tail > static_cast<i32>(BUS_TTY_RING)) tail = static_cast<i32>(BUS_TTY_RING);
  // The extra byte keeps the buffer non-empty when tail is 0.
  std::vector<u8> bytes(static_cast<std::size_t>(tail) + 1);
  u64 total = 0;
  const u64 n = bus_tty_read(bytes.data(), static_cast<u64>(tail), &total);
  std::string text;
  // Two hex digits for each byte read, plus room for the fields around them.
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(n) * 2 + 128, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"", id, static_cast<ull>(total),
            static_cast<ull>(n));
  // Hex lets control characters, quotes and non-text bytes pass through JSON unescaped: "Hi" and a
  // newline become 48690a.
  for (u64 i = 0; i < n; ++i) dbg_textf(&text, "%02x", bytes[i]);
  text += "\"}\n";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_hle_dump(i32 id, const char* line) {
  const i32 tail = dbg_arg_int(line, "tail", 0);
  const i32 fn = dbg_arg_int(line, "fn", -1);
  const i32 route = dbg_arg_int(line, "route", -1);
  const i32 since = dbg_arg_int(line, "since", -1);
  const u64 total = bios_call_log_count();
  // Without a positive tail only the state is reported, even if "since" was given.
  // "boot_turbo_active" carries the value of bios_boot_skip_pending().
  if (tail <= 0) {
    dbg_reply_printf("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%llu}\n",
                     id, bios_mode_name(), bios_boot_skip_active(), bios_boot_skip_pending(),
                     static_cast<ull>(total));
    return;
  }
  const u64 oldest = total > BIOS_CALL_LOG_ENTRIES ? total - BIOS_CALL_LOG_ENTRIES : 0;
  u64 start = 0;
  if (since >= 0) {
    // "since" takes precedence over the size of tail and is raised to the oldest entry still held.
    // If the log held 4096 entries and total were 5000, the oldest would be 904: since=100 starts
    // at 904 and since=4990 at 4990. A value at or past total gives an empty list.
    start = static_cast<u64>(since) < oldest ? oldest : static_cast<u64>(since);
  } else {
    u64 n = static_cast<u64>(tail);
    if (n > BIOS_CALL_LOG_ENTRIES) n = BIOS_CALL_LOG_ENTRIES;
    if (n > total) n = total;
    start = total - n;
  }
  std::string text;
  if (!dbg_text_reserve(id, &text, 8u << 20, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, static_cast<ull>(total),
            static_cast<ull>(start));
  bool first = true, truncated = false;
  for (u64 s = start; s < total; ++s) {
    // Stops 512 bytes short of the reserved 8 MiB. The flag tells the client that entries are
    // left, which it can fetch with "since" set after the last seq it received.
    if (text.size() > 8388096) {
      truncated = true;
      break;
    }
    const bios_call_log_entry_record* e = bios_call_log_entry(s);
    if (e == nullptr) continue;
    if (fn >= 0 && e->fn != static_cast<u32>(fn)) continue;
    if (route >= 0 && e->route != static_cast<u32>(route)) continue;
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
              "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
              "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
              dbg_sep(first), static_cast<ull>(e->seq), static_cast<ull>(e->cycle), static_cast<ull>(e->cycle_last),
              e->vec, e->fn, e->a0, e->a1, e->a2, e->a3, e->ra, e->v0, e->repeat, e->tcb,
              static_cast<unsigned>(e->exc), static_cast<unsigned>(e->route));
    first = false;
  }
  dbg_textf(&text, "],\"truncated\":%d}\n", truncated ? 1 : 0);
  dbg_reply_append(text.c_str());
}

// The backend in use and its image. The image the backend was made for is
// the file start-up identified by its size and CRC and loaded, so its word
// sum is the one taken at load; the loaded sum is taken from the ROM now,
// and "match" says the ROM is still that image.
void dbg_cmd_bios_info(i32 id, const char*) {
  const bios_backend_info& i = bios_backend_current_info;
  u32 loaded = 0;
  // Adds the ROM as 32-bit words, wrapping on overflow, so 0xFFFFFFFF plus 2 gives 1. memcpy
  // avoids any alignment demand on the ROM array. BUS_BIOS_SIZE has to be a multiple of 4, or the
  // last copy would run past the end.
  for (u32 at = 0; at < BUS_BIOS_SIZE; at += 4) {
    u32 word = 0;
    std::memcpy(&word, bus_bios_rom + at, 4);
    loaded += word;
  }
  const u32 image = bus_bios_word_sum();
  // Without a current backend the name and hash are sent as empty strings; null pointers in the
  // info are treated the same way.
  const bool have = bios_backend_current != nullptr;
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%d,"
      "\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\","
      "\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
      id, dbg_path_text(have && i.name != nullptr ? i.name : "", 128).c_str(),
      dbg_path_text(have && i.sha256 != nullptr ? i.sha256 : "", 128).c_str(), static_cast<u32>(i.fingerprint),
      i.image_size, i.native != 0 ? 1 : 0, i.kernel_start, i.kernel_end, i.kernel_rom_offset, i.shell_entry,
      i.deliver_event_return, image, loaded, image == loaded ? 1 : 0);
}
