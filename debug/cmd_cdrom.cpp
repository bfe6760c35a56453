// The CD-ROM controller's registers and read state, the bytes of the last
// sector it delivered, and its four diagnostic histories: sectors,
// commands, register-level trace events and sector timing.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cdrom/cdrom_diag.h"
#include "debug/dbg_device_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"

using ull = unsigned long long;

namespace {

// Answers CD-ROM queries from copies of the drive's data. Sector, command and trace rings are
// copied whole into a private array and walked by sequence number: a record sits at its number
// modulo the capacity, and a slot that holds another number is skipped. Sectors and commands run
// newest first until enough entries pass the filter, whereas trace and timing choose the last
// records first, filter inside that window and run oldest first. The three copied histories end
// with the number of entries emitted; the timing dump streams its records without a buffer.
u64 oldest_of(u64 total, u64 capacity) { return total > capacity ? total - capacity : 0; }

// A private copy of a drive ring; null when its memory cannot be had.
template <class T>
std::unique_ptr<T[]> ring_copy(u32 capacity) {
  // The elements are not zeroed, so the matching view call must fill the array before anything is
  // read from it.
  return std::unique_ptr<T[]>(new (std::nothrow) T[capacity]);
}

void reply_oom(i32 id) { dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "oom"); }

bool frame_passes(u32 frame, i32 lo, i32 hi) {
  // Widened to 64 bits so that frames above 0x7FFFFFFF do not turn negative against the signed
  // bounds. Both bounds are inclusive and a negative one is off: lo 100 with hi -1 passes frame
  // 100 and all later ones.
  const i64 f = frame;
  return !((lo >= 0 && f < lo) || (hi >= 0 && f > hi));
}

void hex_bytes(std::string* text, const u8* bytes, u32 n) {
  // High digit first, two per byte without separators: 0x5A becomes 5a.
  static const char digits[] = "0123456789abcdef";
  for (u32 i = 0; i < n; ++i) {
    *text += digits[bytes[i] >> 4];
    *text += digits[bytes[i] & 15];
  }
}

const char* command_kind(u8 kind) {
  // The kind byte is a letter code, and a value other than these two is still reported, as
  // unknown.
  if (kind == 'Q') return "queued";
  if (kind == 'C') return "exec";
  return "unknown";
}

}  // namespace

void dbg_cmd_cdrom_state(i32 id, const char*) {
  cdrom_status s{};
  // The whole reply is printed from this one copy. In its "pending" object, "active" comes from
  // pending, "delay" from pending_left and "phase" from pending_phase.
  cdrom_status_snapshot(&s);
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
      "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,"
      "\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,"
      "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%llu,"
      "\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,"
      "\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,"
      "\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\","
      "\"active\":%d,\"delay\":%d,\"phase\":%d},\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\","
      "\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
      id, static_cast<ull>(s.seq), s.has_disc, s.index, s.stat, s.request, s.irq_enable, s.irq_flag, s.mode,
      s.param_count, s.response_read, s.response_count, s.sector_available, s.sector_read_pos, s.sector_size,
      s.reading, s.read_msf[0], s.read_msf[1], s.read_msf[2], s.read_cmd, s.read_delay,
      static_cast<ull>(s.read_hold_cycles), static_cast<ull>(s.read_hold_events), static_cast<ull>(s.int1_pended),
      static_cast<ull>(s.int1_lost), s.int1_pending_now, static_cast<ull>(s.accel_consumer_waits),
      static_cast<ull>(s.accel_consumer_wait_cycles), static_cast<ull>(s.ring_starved),
      static_cast<ull>(s.ring_dropped), s.filter_file, s.filter_channel, s.muted, s.seek_msf[0], s.seek_msf[1],
      s.seek_msf[2], s.pending_cmd, s.pending, s.pending_left, s.pending_phase, s.last_sector_lba,
      s.last_sector_size, s.last_sector_frame, s.last_sector_mode, s.last_sector_have_raw, s.i_stat);
}

void dbg_cmd_cdrom_sector_dump(i32 id, const char* line) {
  i32 offset = dbg_arg_int(line, "offset", 0);
  if (offset < 0) offset = 0;
  // The limit equals the size of the buffer below and must change with it.
  const i32 len = dbg_arg_count(line, "len", 128, 2340);
  u8 bytes[2340];
  cdrom_sector_dump_info info{};
  // The result may be smaller than len; only these n bytes are printed, since the rest of the
  // buffer is not initialised.
  const u32 n = cdrom_sector_dump(static_cast<u32>(offset), static_cast<u32>(len), bytes, &info);
  std::string text;
  // Two digits per byte plus 512 characters for the other members: the default 128 bytes reserve
  // 768.
  if (!dbg_text_reserve(id, &text, 2 * static_cast<std::size_t>(len) + 512, "oom")) return;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,"
            "\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%u,\"hex\":\"",
            id, info.read_pos < info.size && info.size > 0 ? 1 : 0, info.read_pos, info.size, info.last_sector_lba,
            info.last_sector_size, info.last_sector_frame, info.last_sector_mode, info.last_sector_have_raw, offset,
            n);
  hex_bytes(&text, bytes, n);
  text += "\"}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_cdrom_sector_history(i32 id, const char* line) {
  // Room set aside for one entry, of which the data bytes take up to 256 digits.
  constexpr std::size_t k_entry = 760;
  const i32 count = dbg_arg_count(line, "count", 64, static_cast<i32>(CDROM_SECTOR_RING));
  u64 lba = 0;
  // The lba argument is parsed as hexadecimal, although the reply prints lba in decimal.
  const bool filtered = dbg_arg_hex(line, "lba", &lba);
  auto ring = ring_copy<cdrom_sector_history_entry>(CDROM_SECTOR_RING);
  // The default of 64 entries gives 64 * 760 + 256 = 48896 characters, and the loop below begins
  // no entry from 48136 on.
  const std::size_t size = static_cast<std::size_t>(count) * k_entry + 256;
  std::string text;
  // Both allocations are checked before the ring is copied, so a shortage of memory ends in a
  // short error reply.
  if (!ring) return reply_oom(id);
  if (!dbg_text_reserve(id, &text, size, "oom")) return;
  const u64 total = cdrom_sector_history_view(ring.get());
  const u64 oldest = oldest_of(total, CDROM_SECTOR_RING);
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, static_cast<ull>(total),
            static_cast<ull>(oldest));
  int emitted = 0;
  // The index is unsigned and is lowered inside the body after the test, so it cannot pass below
  // 0: a total of 3 with oldest 0 visits 2, 1, 0. Entries that fail a check do not count towards
  // count.
  for (u64 s = total; s > oldest && emitted < count && text.size() < size - k_entry;) {
    --s;
    const cdrom_sector_history_entry& e = ring[s % CDROM_SECTOR_RING];
    if (e.seq != s) continue;
    // The step through u32 keeps a negative lba from being sign-extended to 64 bits: -150 is
    // matched by FFFFFF6A.
    if (filtered && static_cast<u64>(static_cast<u32>(e.lba)) != lba) continue;
    u8 sub[4];
    // Copies the four subheader bytes in memory order, printed below as file, channel, submode and
    // coding.
    std::memcpy(sub, reinterpret_cast<const u8*>(&e) + offsetof(cdrom_sector_history_entry, subheader), 4);
    // Long sectors are shown by their first 128 bytes only; "bytes_len" gives the number shown,
    // "size" that of the sector.
    const u32 n = e.data_bytes < 128 ? e.data_bytes : 128;
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
              "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
              "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
              "\"bytes_len\":%u,\"hex\":\"",
              dbg_sep(emitted == 0), static_cast<ull>(e.seq), e.lba, e.size, e.frame, e.mode, e.have_raw,
              e.header_mode, sub[0], sub[1], sub[2], sub[3], e.delivered, e.xa_decoded, e.xa_audio, n);
    hex_bytes(&text, e.data, n);
    text += "\"}";
    ++emitted;
  }
  dbg_textf(&text, "],\"emitted\":%d}", emitted);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_cdrom_sector_history_clear(i32 id, const char*) {
  cdrom_sector_history_clear();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}

static void byte_list(std::string* text, const u8* bytes, u32 n, std::size_t limit) {
  // Stops at 16 bytes or when the text reaches the limit. Commas go before the elements, so a list
  // cut short stays valid; the count printed beside the parameters is not reduced.
  for (u32 i = 0; i < n && i < 16 && text->size() < limit; ++i)
    dbg_textf(text, "%s\"0x%02X\"", dbg_sep(i == 0), bytes[i]);
}

void dbg_cmd_cdrom_command_history(i32 id, const char* line) {
  constexpr std::size_t k_entry = 800;
  const i32 count = dbg_arg_count(line, "count", 128, static_cast<i32>(CDROM_COMMAND_RING));
  const i32 lo = dbg_arg_int(line, "frame_lo", -1);
  const i32 hi = dbg_arg_int(line, "frame_hi", -1);
  auto ring = ring_copy<cdrom_command_history_entry>(CDROM_COMMAND_RING);
  // The default of 128 entries gives 128 * 800 + 256 = 102656 characters.
  const std::size_t size = static_cast<std::size_t>(count) * k_entry + 256;
  std::string text;
  if (!ring) return reply_oom(id);
  if (!dbg_text_reserve(id, &text, size, "oom")) return;
  const u64 total = cdrom_command_history_view(ring.get());
  const u64 oldest = oldest_of(total, CDROM_COMMAND_RING);
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, static_cast<ull>(total),
            static_cast<ull>(oldest));
  int emitted = 0;
  for (u64 s = total; s > oldest && emitted < count && text.size() < size - k_entry;) {
    --s;
    const cdrom_command_history_entry& e = ring[s % CDROM_COMMAND_RING];
    // Records outside the frame range are passed over without using up count, so the search goes
    // on to older ones.
    if (e.seq != s || !frame_passes(e.frame, lo, hi)) continue;
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
              "\"params\":[",
              dbg_sep(emitted == 0), static_cast<ull>(e.seq), static_cast<ull>(e.cycle), e.frame,
              command_kind(e.kind), e.command, e.param_count);
    // The parameters stop 96 characters before the end of the reserved text, the response further
    // down only 16 before it, which leaves space for the members between the two lists.
    byte_list(&text, e.params, e.param_count, size - 96);
    // "func" is filled from the record's key and "pc" from its store_pc.
    dbg_textf(&text,
              "],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
              "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
              "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
              "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":[",
              e.stat, e.request, e.irq_enable, e.irq_flag, e.mode, e.seek_msf[0], e.seek_msf[1], e.seek_msf[2],
              e.read_msf[0], e.read_msf[1], e.read_msf[2], e.read_cmd, e.reading, e.pending_cmd, e.pending,
              e.queued_cmd, e.queued, e.key, e.store_pc, e.i_stat);
    byte_list(&text, e.response, e.response_count, size - 16);
    text += "]}";
    ++emitted;
  }
  dbg_textf(&text, "],\"emitted\":%d}", emitted);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_cdrom_command_history_clear(i32 id, const char*) {
  cdrom_command_history_clear();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}

void dbg_cmd_cdrom_trace_dump(i32 id, const char* line) {
  constexpr std::size_t k_entry = 640;
  const i32 count = dbg_arg_count(line, "count", 256, static_cast<i32>(CDROM_TRACE_RING));
  const i32 lo = dbg_arg_int(line, "frame_lo", -1);
  const i32 hi = dbg_arg_int(line, "frame_hi", -1);
  auto ring = ring_copy<cdrom_trace_entry>(CDROM_TRACE_RING);
  // The reservation adds 256 to this bound and the loop stops 384 below it, so an entry begins
  // with more than 256 + 384 = 640 characters free, the size set aside for one.
  const std::size_t bound = static_cast<std::size_t>(count) * k_entry;
  std::string text;
  if (!ring) return reply_oom(id);
  if (!dbg_text_reserve(id, &text, bound + 256, "oom")) return;
  const u64 total = cdrom_trace_view(ring.get());
  const u64 oldest = oldest_of(total, CDROM_TRACE_RING);
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, static_cast<ull>(total),
            static_cast<ull>(oldest));
  // The window is fixed before the frame filter is applied: a total of 1000 with count 256 starts
  // at 744, and a narrow frame range can leave few or no entries even if older ones would match.
  u64 s = total > static_cast<u64>(count) ? total - static_cast<u64>(count) : 0;
  if (s < oldest) s = oldest;
  int emitted = 0;
  // Runs forward in time, so if the text limit is reached it is the newest events that are left
  // out.
  for (; s < total && text.size() < bound - 384; ++s) {
    const cdrom_trace_entry& e = ring[s % CDROM_TRACE_RING];
    if (e.seq != s || !frame_passes(e.frame, lo, hi)) continue;
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
              "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
              "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
              "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,"
              "\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
              "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
              dbg_sep(emitted == 0), static_cast<ull>(e.seq), cdrom_trace_kind_name(e.kind), e.address, e.value,
              e.width, e.key, e.store_pc, e.frame, e.i_stat, e.index, e.stat, e.request, e.irq_enable, e.irq_flag,
              e.mode, e.param_count, e.response_read, e.response_count, e.sector_available, e.read_pos, e.size,
              e.pending_cmd, e.pending, e.pending_left, e.reading, e.read_cmd, e.read_delay);
    ++emitted;
  }
  dbg_textf(&text, "],\"emitted\":%d}", emitted);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_cdrom_trace_clear(i32 id, const char*) {
  cdrom_trace_clear();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}

void dbg_cmd_cdrom_timing_dump(i32 id, const char* line) {
  const i32 tail = dbg_arg_count(line, "tail", 1024, static_cast<i32>(CDROM_TIMING_RING));
  const i32 lo = dbg_arg_int(line, "lba_lo", -1);
  const i32 hi = dbg_arg_int(line, "lba_hi", -1);
  // Read once; records added while the reply is being written are not part of it.
  const u64 total = cdrom_timing_record_count();
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
  bool first = true;
  // A total of 5000 with tail 1024 starts at 3976; with fewer records than tail it starts at 0.
  for (u64 s = total > static_cast<u64>(tail) ? total - static_cast<u64>(tail) : 0; s < total; ++s) {
    cdrom_timing_entry e{};
    // A record that cannot be fetched is left out, so the sequence numbers in the reply may have
    // gaps.
    if (!cdrom_timing_record(s, &e)) continue;
    if ((lo >= 0 && e.lba < lo) || (hi >= 0 && e.lba > hi)) continue;
    // Each flag bit becomes a 0 or 1 member: flags 0x05 sets bits 0 and 2, that is "data" and
    // "pended".
    const auto bit = [&](int b) { return static_cast<unsigned>((e.flags >> b) & 1u); };
    // The four times are printed as due, buffer, irq_arm and intc from the fields scheduled,
    // actual, raised and signalled.
    dbg_reply_printf(
        "%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
        "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
        dbg_sep(first), static_cast<ull>(e.seq), e.lba, e.frame, static_cast<ull>(e.scheduled),
        static_cast<ull>(e.actual), static_cast<ull>(e.raised), static_cast<ull>(e.signalled), bit(0), bit(1), bit(2),
        bit(3), bit(4), bit(5));
    // Cleared only after an entry has been sent, because a skipped record must not bring a leading
    // comma.
    first = false;
  }
  dbg_reply_append("]}\n");
}
