// The disc and the drive: the log of CD data moved into RAM, the discs of a
// multi-disc roster, the lid, the fast-loading rate, read bursts, sector
// timing statistics and overwritten drive interrupts.
#include <string>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom/cdrom_state.h"
#include "debug/dbg_device_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "devices/dma_diag.h"

using ull = unsigned long long;

// Reports on the drive and the disc, and lets a client switch discs, reinsert one, set the
// fast-loading rate or reset the timing statistics. Commands that change something act first and
// read the state back afterwards, so the reply shows what is in force and not merely what was
// asked. Longer lists are either streamed entry by entry through dbg_reply_printf or gathered in a
// string and sent once.
void dbg_cmd_cd_read_log(i32 id, const char* line) {
  const i32 tail = dbg_arg_int(line, "tail", 256);
  const i32 lba_lo = dbg_arg_int(line, "lba_lo", -1);
  // The default of -1 turns into 0xFFFFFFFF, which means no upper limit. Both LBA limits are
  // inclusive.
  const u32 lba_hi = static_cast<u32>(dbg_arg_int(line, "lba_hi", -1));
  const i32 max_entries = dbg_arg_int(line, "max_entries", 65536);
  const u32 total = dma_cd_read_log_count();
  u32 n = total < DMA_CD_READ_LOG ? total : DMA_CD_READ_LOG;
  // A negative tail becomes a huge unsigned number and so selects all that the log still holds,
  // while 0 selects nothing.
  if (static_cast<u32>(tail) < n) n = static_cast<u32>(tail);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, static_cast<i32>(n));
  i32 printed = 0;
  // Runs from oldest to newest over running entry numbers: with 300 logged, all still held, and
  // tail=256, it covers 44 to 299. The filters work inside this window, so "count" in the reply
  // can exceed the entries printed.
  for (u32 i = total - n; i != total && printed < max_entries; ++i) {
    i32 lba = -1;
    u32 dest = 0, size = 0;
    dma_cd_read_log_entry(i, &lba, &dest, &size);
    // Has to come before the unsigned comparison below, where a negative LBA would look like a
    // very large one.
    if (lba < 0) continue;
    if (lba < lba_lo || static_cast<u32>(lba) > lba_hi) continue;
    dbg_reply_printf("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", dbg_sep(printed == 0), lba, dest, size);
    ++printed;
  }
  dbg_reply_append("]}\n");
}

void dbg_cmd_disc_select(i32 id, const char* line) {
  constexpr std::size_t k_buffer = 32768, k_tail_at = 32704;
  const i32 n = dbg_arg_int(line, "n", 0);
  const i32 count = disc_roster_count();
  if (count == 0) {
    dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"no multi-disc roster registered\"}", id);
    return;
  }
  // n=0 only asks for the roster and succeeds without switching. After a failed selection the
  // reply still lists the discs, with ok set to false.
  const bool ok = n == 0 || disc_roster_select(n);
  std::string text;
  text.reserve(k_buffer);
  dbg_textf(&text, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, ok ? "true" : "false", count,
            disc_roster_selected());
  for (i32 d = 1; d <= count; ++d) {
    const std::string path = dbg_path_text(disc_roster_path(d), 2047);
    // The 3 covers two quotes and a comma. Stopping here keeps 64 bytes for the closing fields;
    // "count" still gives the full roster size.
    if (text.size() + path.size() + 3 > k_tail_at) break;
    dbg_textf(&text, "%s\"%s\"", dbg_sep(d == 1), path.c_str());
  }
  dbg_textf(&text, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", cdrom_disc_present() ? "true" : "false",
            cdrom_disc_sector_count(), cdrom_disc_track_count());
  dbg_reply_append(text.c_str());
}

void dbg_cmd_cd_reinsert(i32 id, const char*) {
  cdrom_reinsert();
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"has_disc\":%s}", id, cdrom_disc_present() ? "true" : "false");
}

void dbg_cmd_cdrom_instant_rate(i32 id, const char* line) {
  const i32 n = dbg_arg_int(line, "n", 0);
  // Zero or a negative n leaves the rate alone, which makes the command a query.
  if (n > 0) cdrom_set_instant_max_per_frame(n);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_instant_max_per_frame());
}

void dbg_cmd_cd_overwrite(i32 id, const char*) {
  // Nothing in the drive counts overwritten interrupt codes yet, so the
  // counters read 0.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u},"
      "\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
      id, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
}

void dbg_cmd_cdrom_bursts(i32 id, const char* line) {
  // The upper limit of 128 must match the array below, which is filled with up to count bursts.
  const i32 count = dbg_arg_count(line, "count", 32, 128);
  cdrom_burst bursts[128];
  const u32 n = cdrom_bursts_list(bursts, count);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                   cdrom_burst_count(), cdrom_instant_max_per_frame());
  for (u32 i = 0; i < n; ++i) {
    const cdrom_burst& b = bursts[i];
    // Both end frames belong to the burst, hence the + 1: frames 100 to 109 make 10.
    dbg_reply_printf(
        "%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,\"divisor\":%u}",
        dbg_sep(i == 0), b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
        static_cast<ull>(b.last_ms - b.first_ms), b.sectors, b.rate, b.divisor);
  }
  dbg_reply_append("]}\n");
}

void dbg_cmd_cdrom_timing(i32 id, const char* line) {
  // Resetting first means the same reply already shows the cleared statistics.
  if (dbg_arg_int(line, "reset", 0) == 1) cdrom_timing_reset();
  char json[2048];
  json[0] = '\0';
  cdrom_timing_json(json, static_cast<i32>(sizeof json));
  dbg_reply_printf("{\"id\":%d,\"ok\":true,%s}\n", id, json);
}
