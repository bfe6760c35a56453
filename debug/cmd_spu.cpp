// The SPU's registers, voices, sound RAM and event ring, and the audio
// path's taps, output statistics and event ring. These commands answer a
// failure with the key "err".
#include <memory>
#include <new>
#include <string>

#include "debug/dbg_device_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "devices/spu.h"
#include "frontend/audio_output.h"

using ull = unsigned long long;

// Answers queries about the sound hardware and the audio output, and can also clear the SPU event
// ring or capture a tap to a WAV file. Snapshot calls fill zeroed local reports, which are then
// formatted, so no state is kept here between commands. Longer replies are built in one string and
// sent whole at the end. Where a reply's size depends on the request, memory is obtained before
// any text is sent, so a failed allocation can still be answered as an error. The event commands
// copy records into a heap array first and then size the text by the number copied.
static void reply_err(i32 id, const char* what) {
  dbg_reply_printf("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, what);
}

// A text buffer of `size` bytes, or the "alloc" failure.
static bool reserve(i32 id, std::string* text, std::size_t size) {
  // reserve reports failure by throwing, so the exception is turned into a reply here. Callers
  // must only return on false, since the error has already been sent.
  try {
    text->reserve(size);
  } catch (const std::bad_alloc&) {
    reply_err(id, "alloc");
    return false;
  }
  return true;
}

// Returns null on failure instead of throwing, and the caller sends the error. A count of 0 still
// allocates one element. The elements are not cleared, so callers read only those a copy call has
// filled.
template <typename T>
static std::unique_ptr<T[]> records(u32 n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n == 0 ? 1 : n]);
}

// Joins two separate reports: levels and frame counters come from the status report, voice masks,
// reverb and sweep state from the register report.
void dbg_cmd_spu_status(i32 id, const char*) {
  spu_status_report s{};
  spu_regs_report r{};
  spu_status_fill(&s);
  spu_regs_snapshot(&r);
  // A width such as %06X is a minimum and does not cut longer values, so the masks do that: 24
  // bits for the one-bit-per-voice masks, 20 bits for five-digit addresses and 12 bits for the
  // capture position.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
      "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
      "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
      "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
      "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
      "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
      "\"sweep_main\":%u}",
      id, s.ctrl, s.active_mask & 0xFFFFFFu, s.main_l, s.main_r, s.cd_l, s.cd_r, s.key_on_count,
      static_cast<ull>(s.render_frames), static_cast<ull>(s.nonzero_frames), s.last_peak, s.peak, s.cd_frames,
      static_cast<ull>(s.cd_push_frames), static_cast<ull>(s.cd_overflow_frames),
      static_cast<ull>(s.cd_underflow_frames), r.pmon & 0xFFFFFFu, r.non & 0xFFFFFFu, r.eon & 0xFFFFFFu,
      r.endx & 0xFFFFFFu, static_cast<unsigned>(r.irq_flag), r.irq_addr & 0xFFFFFu,
      static_cast<unsigned>(r.reverb_on), r.reverb_mbase & 0xFFFFFu, r.reverb_cur & 0xFFFFFu,
      r.capture_pos & 0xFFFu, r.noise_lfsr, r.sweep_l_mask & 0xFFFFFFu, r.sweep_r_mask & 0xFFFFFFu, r.sweep_main);
}

void dbg_cmd_spu_voices(i32 id, const char*) {
  // Leaves about 680 bytes for each of the 24 voices, header included. The string can still grow
  // past this, but that growth would be outside the handler in reserve.
  constexpr std::size_t k_size = 16384;
  std::string text;
  if (!reserve(id, &text, k_size)) return;
  spu_regs_report r{};
  spu_regs_snapshot(&r);
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
            "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
            "\"active_mask\":\"0x%06X\",\"voices\":[",
            id, r.ctrl, r.main_vol_l, r.main_vol_r, r.kon & 0xFFFFFFu, r.koff & 0xFFFFFFu, r.pmon & 0xFFFFFFu,
            r.non & 0xFFFFFFu, r.eon & 0xFFFFFFu, r.endx & 0xFFFFFFu, r.active_mask & 0xFFFFFFu);
  for (u32 v = 0; v < 24; ++v) {
    // A fresh zeroed report per voice keeps one voice's values from showing up under the next.
    spu_voice_report o{};
    spu_voice_snapshot(v, &o);
    // The start and loop registers count units of 8 bytes, so 0x0200 is printed as 0x01000.
    // cur_addr and repeat_addr are printed without scaling.
    dbg_textf(&text,
              "%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
              "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
              "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,"
              "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
              dbg_sep(v == 0), static_cast<int>(v), o.active, o.vol_l, o.vol_r, o.pitch, o.start * 8u,
              o.repeat * 8u, o.adsr_lo, o.adsr_hi, o.cur_addr, o.repeat_addr, o.flags,
              static_cast<int>(o.sample_idx), o.phase, o.env, static_cast<int>(o.env_phase), o.cur_vol_l,
              o.cur_vol_r);
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_spu_ram(i32 id, const char* line) {
  const i32 addr = dbg_arg_int(line, "addr", 0);
  // The limit must not exceed the size of the stack buffer below, because len is passed on as the
  // room available in it.
  const i32 len = dbg_arg_count(line, "len", 16, 4096);
  u8 bytes[4096];
  // A negative address skips the read and gives a successful reply with length 0 and empty hex.
  // The length reported is what was read, which may be less than what was asked for.
  const u32 n = addr < 0 ? 0u : spu_ram_read(static_cast<u32>(addr), bytes, static_cast<u32>(len));
  std::string text;
  // At the full 4096 bytes this is 4096 * 2 + 128 = 8320 characters.
  if (!reserve(id, &text, static_cast<std::size_t>(n) * 2 + 128)) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"", id, static_cast<u32>(addr), n);
  for (u32 i = 0; i < n; ++i) dbg_textf(&text, "%02X", bytes[i]);
  text += "\"}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_spu_events(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 256, 4096);
  std::unique_ptr<spu_event[]> ev = records<spu_event>(static_cast<u32>(count));
  if (!ev) return reply_err(id, "alloc");
  const u32 copied = spu_events_copy(ev.get(), static_cast<u32>(count));
  std::string text;
  // Allows 256 characters per event, sized by the events copied and not by the count asked for, so
  // a nearly empty ring costs little. The largest case is 4096 * 256 + 256 = 1048832.
  if (!reserve(id, &text, static_cast<std::size_t>(copied) * 256 + 256)) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
            static_cast<ull>(spu_events_total()), copied);
  for (u32 i = 0; i < copied; ++i) {
    const spu_event& e = ev[i];
    dbg_textf(&text,
              "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
              "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
              dbg_sep(i == 0), static_cast<ull>(e.seq), e.frame, spu_event_kind_name(e.kind),
              static_cast<int>(e.voice), e.pitch, e.addr, e.adsr_lo, e.adsr_hi, e.vol_l, e.vol_r);
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_spu_events_reset(i32 id, const char*) {
  spu_events_clear();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}\n", id);
}

void dbg_cmd_audio_stats(i32 id, const char*) {
  audio_stats a{};
  audio_stats_snapshot(&a);
  // These values stand in the reply if audio_out_stats_get leaves them untouched.
  double fill = 0, target = 0, correction = 0;
  u64 underruns = 0, overflows = 0;
  bool legacy = false;
  i32 rate = 0;
  const i32 active = audio_out_stats_get(&fill, &target, &underruns, &overflows, &correction, &legacy, &rate);
  std::string text;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"taps\":[", id);
  // The order follows the tap numbers that audio_tap_rate takes, which are also those of the
  // audio_wav command: 0 is spu_out, 1 is cd_in and 2 is host.
  static const char* const names[3] = {"spu_out", "cd_in", "host"};
  for (u32 t = 0; t < 3; ++t)
    dbg_textf(&text, "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}",
              dbg_sep(t == 0), names[t], static_cast<ull>(a.frames[t]), static_cast<ull>(a.nonzero[t]),
              static_cast<ull>(a.audible[t]), a.peak[t], audio_tap_rate(t));
  // "underruns" appears twice from different sources: the outer one comes from the audio_stats
  // snapshot, the one inside "out" from audio_out_stats_get.
  dbg_textf(&text,
            "],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,\"queue_lowater\":%u,"
            "\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,\"out\":{\"active\":%d,\"mode\":\"%s\","
            "\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,\"overflow_drops\":%llu,"
            "\"correction\":%.5f},\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
            static_cast<ull>(a.pump_calls), static_cast<ull>(a.pump_skips), static_cast<ull>(a.underruns),
            a.queue_hiwater, a.queue_lowater, static_cast<ull>(a.mutes), static_cast<ull>(a.unmutes),
            static_cast<ull>(a.events_total), active, legacy ? "legacy-push" : "bridge-pull", rate, fill, target,
            static_cast<ull>(underruns), static_cast<ull>(overflows), correction, spu_out_ring_count(),
            static_cast<ull>(spu_out_drops_get()));
  dbg_reply_append(text.c_str());
}

void dbg_cmd_audio_wav(i32 id, const char* line) {
  char path[512];
  if (dbg_request_arg(line, "path", path, sizeof path) == nullptr) return reply_err(id, "missing path");
  const i32 tap = dbg_arg_int(line, "tap", 0);
  // The default of -1 is passed to the capture unchanged and is not treated as an error here.
  const i32 start = dbg_arg_int(line, "start", -1);
  // "count" is accepted and ignored: the capture writes from "start" on.
  const int frames = audio_wav_capture(tap, path, start);
  // Only a negative frame count is a failure, so a capture of 0 frames is answered as a success.
  // The range test on tap comes before the casts to u32 below, where a negative number would turn
  // into a huge index.
  if (frames < 0 || tap < 0 || tap > 2) return reply_err(id, "dump failed (bad tap/path or empty ring)");
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                   static_cast<long long>(frames), audio_tap_rate(static_cast<u32>(tap)),
                   static_cast<ull>(audio_tap_frames(static_cast<u32>(tap))));
}

void dbg_cmd_audio_events(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 256, 8192);
  std::unique_ptr<audio_event[]> ev = records<audio_event>(static_cast<u32>(count));
  if (!ev) return reply_err(id, "alloc");
  // Only the first "copied" records hold data, so the loop below stops there and not at count.
  const u32 copied = audio_events_copy(ev.get(), static_cast<u32>(count));
  std::string text;
  // Allows 192 characters per event; at the limit of 8192 events this is 8192 * 192 + 256 =
  // 1573120.
  if (!reserve(id, &text, static_cast<std::size_t>(copied) * 192 + 256)) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
            static_cast<ull>(audio_events_total()), copied);
  for (u32 i = 0; i < copied; ++i) {
    const audio_event& e = ev[i];
    dbg_textf(&text, "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
              dbg_sep(i == 0), static_cast<ull>(e.seq), static_cast<ull>(e.smp), e.frame,
              audio_event_kind_name(e.kind), e.a, e.b);
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}
