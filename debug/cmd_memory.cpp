// Where the console is and what its memory holds: the frame counter, the
// per-frame fingerprints, the frame recording, the CPU registers, guest
// memory as bytes or words, one byte written through the bus, and VRAM
// pixels.
#include <new>
#include <string>

#include "core/bus.h"
#include "core/bus_io.h"
#include "core/cpu_state.h"
#include "core/segment_miss.h"
#include "debug/dbg_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_state.h"
#include "debug/dbg_text.h"
#include "diag/capture.h"
#include "diag/recorders.h"
#include "gpu/gpu.h"

using ull = unsigned long long;

// Takes no arguments and only reads counters, so it can be sent at any rate; two replies with the
// same frame number mean the host frame counter did not move between them.
void dbg_cmd_ping(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d,"
                   "\"segment_miss_total\":%llu}",
                   id, static_cast<ull>(host_frame_count), static_cast<ull>(dbg_dispatch_miss_total()),
                   static_cast<int>(dbg_dispatch_miss_unique()), static_cast<ull>(segmiss_total()));
}

// Copies matching records out of a ring, oldest first. A nonzero "reset_on_load" turns the command
// into a reset request instead: the ring is not read and the other arguments are ignored.
void dbg_cmd_frame_fingerprint(i32 id, const char* line) {
  if (dbg_arg_int(line, "reset_on_load", 0) != 0) {
    dbg_fingerprint_request_reset();
    dbg_reply_printf("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
    return;
  }
  const i32 count = dbg_arg_count(line, "count", 1024, static_cast<i32>(FINGERPRINT_CAPACITY));
  const i32 lo = dbg_arg_int(line, "frame_lo", -1);
  const i32 hi = dbg_arg_int(line, "frame_hi", -1);
  const fingerprint_record* ring = nullptr;
  u32 write_index = 0;
  const u64 total = dbg_fingerprint_view(&ring, &write_index);
  // The total keeps growing after the ring has wrapped, so the number of readable records is
  // capped at the capacity.
  const u32 available = total < FINGERPRINT_CAPACITY ? static_cast<u32>(total) : FINGERPRINT_CAPACITY;
  std::string text;
  // The budget is 320 bytes a record plus 512 for the frame around them, so the default of 1024
  // records asks for 328192 bytes.
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(count) * 320 + 512, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
            static_cast<ull>(total), available);
  // Until more records than the capacity have been made, the oldest one sits in slot 0. After that
  // the next slot to be overwritten holds the oldest, so reading starts at the write index and
  // wraps by the modulo below.
  const u32 start = total > FINGERPRINT_CAPACITY ? write_index : 0;
  i32 printed = 0;
  for (u32 k = 0; ring != nullptr && k < available && printed < count; ++k) {
    const fingerprint_record& r = ring[(start + k) % FINGERPRINT_CAPACITY];
    // A negative bound means no bound, and it must be tested before the cast because -1 would
    // become 4294967295. Both ends are inclusive: 100 and 102 list frames 100, 101 and 102.
    // Records skipped here do not use up "count".
    if (lo >= 0 && r.frame < static_cast<u32>(lo)) continue;
    if (hi >= 0 && r.frame > static_cast<u32>(hi)) continue;
    dbg_textf(&text,
              "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\","
              "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
              dbg_sep(printed == 0), r.frame, static_cast<ull>(r.wr), static_cast<ull>(r.pc),
              static_cast<ull>(r.wc), static_cast<ull>(r.ws), static_cast<ull>(r.mmio), static_cast<ull>(r.mc),
              static_cast<ull>(r.sp), static_cast<ull>(r.sc), static_cast<ull>(r.qc), static_cast<ull>(r.cyc));
    ++printed;
  }
  text += "]}\n";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_record_frame(i32 id, const char* line) {
  i32 frame = dbg_arg_int(line, "frame", -1);
  // Every negative frame number becomes -1, the same value a missing argument gives, so the
  // recorder and the reply see just one such value.
  if (frame < 0) frame = -1;
  record_frame_set_frame(frame);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                   static_cast<long long>(frame), static_cast<ull>(host_frame_count));
}

// Kind numbers as they stand in the log, turned into the reply's labels. Code 3, "mmior", is the
// one dbg_cmd_record_reads_dump filters on, so the two must stay in step.
static const char* access_kind_name(u8 kind) {
  switch (kind) {
    case 0: return "ramw";
    case 1: return "spw";
    case 2: return "mmiow";
    case 3: return "mmior";
    case 4: return "ramr";
    default: return "?";
  }
}

// Here "offset" is a raw index into the log, counted before the kind filter. To page through a
// filtered list, continue from the last printed "i" plus one, not from the number of entries
// received.
void dbg_cmd_record_frame_dump(i32 id, const char* line) {
  i32 offset = dbg_arg_int(line, "offset", 0);
  if (offset < 0) offset = 0;
  const i32 count = dbg_arg_count(line, "count", 1500, 4000);
  const i32 kind = dbg_arg_int(line, "kind", -1);
  const record_frame_read* log = nullptr;
  u64 overflow = 0;
  const u32 total = record_frame_view(&log, &overflow);
  std::string text;
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(count) * 160 + 512, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[",
            id, static_cast<long long>(record_frame_armed_frame()), total, static_cast<u32>(overflow), offset);
  i32 printed = 0;
  // The cast relies on the clamp of negative offsets above. An offset at or past the total gives
  // an empty list, not an error.
  for (u32 i = static_cast<u32>(offset); i < total && printed < count; ++i) {
    const record_frame_read& r = log[i];
    if (kind >= 0 && r.kind != static_cast<u32>(kind)) continue;
    dbg_textf(&text,
              "%s{\"i\":%d,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
              "\"cyc\":%llu}",
              dbg_sep(printed == 0), static_cast<int>(i), access_kind_name(r.kind), r.address, r.value, r.pc, r.ra,
              static_cast<ull>(r.cycle));
    ++printed;
  }
  text += "]}\n";
  dbg_reply_append(text.c_str());
}

// Unlike the full dump, "offset" counts only entries of kind 3. For a log with kinds 0, 3, 3, 0, 3
// and offset 1, the entry at index 1 is skipped and those at 2 and 4 are printed, still with their
// raw log indexes.
void dbg_cmd_record_reads_dump(i32 id, const char* line) {
  i32 offset = dbg_arg_int(line, "offset", 0);
  if (offset < 1) offset = 0;
  const i32 count = dbg_arg_count(line, "count", 1500, 4000);
  const record_frame_read* log = nullptr;
  const u32 total = record_frame_view(&log, nullptr);
  std::string text;
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(count) * 112 + 512, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
            static_cast<long long>(record_frame_armed_frame()), total, offset);
  i32 seen = 0, printed = 0;
  for (u32 i = 0; i < total && printed < count; ++i) {
    const record_frame_read& r = log[i];
    if (r.kind != 3) continue;
    // The counter advances for each read that is tested, printed or not, so the first "offset"
    // reads are passed over and the rest go out.
    if (seen++ < offset) continue;
    dbg_textf(&text, "%s{\"i\":%d,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", dbg_sep(printed == 0),
              static_cast<int>(i), r.address, r.value, r.pc);
    ++printed;
  }
  text += "]}\n";
  dbg_reply_append(text.c_str());
}

// The general registers, hi, lo and the cop0 values come from the CPU context, while i_stat and
// i_mask come from separate globals. Without a context the reply is an error.
void dbg_cmd_get_registers(i32 id, const char*) {
  const cpu_state* c = cpu_context_ptr;
  if (c == nullptr) {
    dbg_reply_error(id, "no cpu");
    return;
  }
  std::string text;
  text.reserve(4096);
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id, static_cast<ull>(host_frame_count));
  // Each register takes 12 characters and a comma, so all 32 need about 416 of the 4096 reserved.
  for (int i = 0; i < 32; ++i) dbg_textf(&text, "%s\"0x%08X\"", dbg_sep(i == 0), c->gpr[i]);
  dbg_textf(&text,
            "],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
            "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
            c->hi, c->lo, c->cop0[COP0_SR], c->cop0[COP0_CAUSE], c->cop0[COP0_EPC], irq_status, irq_mask,
            dbg_guest_pc(c));
  dbg_reply_append(text.c_str());
}

void dbg_cmd_read_ram(i32 id, const char* line) {
  u64 addr64 = 0;
  if (!dbg_arg_hex(line, "addr", &addr64)) {
    dbg_reply_error(id, "missing addr");
    return;
  }
  const u32 addr = static_cast<u32>(addr64);
  i32 len = dbg_arg_int(line, "len", 1);
  // The length is at least 1 from here on, which makes the unsigned comparison with the RAM size
  // valid. The cap limits the length alone; the address goes to the bus as given.
  if (len < 2) len = 1;
  if (static_cast<u32>(len) > bus_ram_active_size) len = static_cast<i32>(bus_ram_active_size);
  std::string text;
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(len) * 2 + 256, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
  static const char digits[] = "0123456789abcdef";
  for (i32 i = 0; i < len; ++i) {
    const u8 b = bus_read8(addr + static_cast<u32>(i));
    // High digit first, two per byte, in rising address order: a byte of 0x3F adds "3f".
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  text += "\"}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_write_ram(i32 id, const char* line) {
  u64 addr = 0, val = 0;
  if (!dbg_arg_hex(line, "addr", &addr)) {
    dbg_reply_error(id, "missing addr");
    return;
  }
  // Both arguments are parsed before the write, so a missing value leaves memory untouched. Only
  // the low byte counts: 0x1FF writes 0xFF.
  if (!dbg_arg_hex(line, "val", &val)) {
    dbg_reply_error(id, "missing val");
    return;
  }
  bus_host_write8(static_cast<u32>(addr), static_cast<u32>(val & 0xFFu));
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}

void dbg_cmd_mem_words(i32 id, const char* line) {
  u64 addr64 = 0;
  if (!dbg_arg_hex(line, "addr", &addr64)) {
    dbg_reply_error(id, "missing addr");
    return;
  }
  const u32 addr = static_cast<u32>(addr64);
  const i32 count = dbg_arg_count(line, "count", 16, 256);
  const std::size_t cap = static_cast<std::size_t>(count) * 32 + 256;
  std::string text;
  if (!dbg_text_reserve(id, &text, cap, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
  // Words are 4 bytes apart from the given address, which is not aligned here. Each takes at most
  // 13 characters against the 32 budgeted, so the count ends the loop before the size test does.
  for (i32 i = 0; i < count && text.size() + 32 < cap; ++i)
    dbg_textf(&text, "%s\"0x%08X\"", dbg_sep(i == 0), bus_read32(addr + 4u * static_cast<u32>(i)));
  text += "]}";
  dbg_reply_append(text.c_str());
}

// Pixels go out row by row without separators. For values up to 0xFFFF, the pixel at column c and
// row r of the rectangle starts at character (r * w + c) * 4.
void dbg_cmd_vram_peek(i32 id, const char* line) {
  const i32 x = dbg_arg_int(line, "x", 0);
  const i32 y = dbg_arg_int(line, "y", 0);
  const i32 w = dbg_arg_count(line, "w", 8, 128);
  const i32 h = dbg_arg_count(line, "h", 1, 128);
  std::string hex;
  if (!dbg_text_reserve(id, &hex, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 + 1, "alloc failed"))
    return;
  // 64-bit positions: x + w may pass the 32-bit range.
  for (i64 row = y; row < static_cast<i64>(y) + h; ++row)
    for (i64 col = x; col < static_cast<i64>(x) + w; ++col) {
      // Positions outside the 1024 by 512 area print 0000 instead of being dropped, which keeps
      // rows equally long. With x = 1022 and w = 4, a row holds two real pixels and two zeros.
      const bool inside = col >= 0 && col < 1024 && row >= 0 && row < 512;
      dbg_textf(&hex, "%04x", inside ? gpu_vram_peek(static_cast<u32>(col), static_cast<u32>(row)) : 0u);
    }
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w, h,
                   hex.c_str());
}
