// Render passes as the debug client sees and steers them: the full
// statistics, arming dumps of pass images and forcing every pass to be
// refused.
#include <cstdio>
#include <string>

#include "core/dispatch_slow.h"
#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "gl/render_pass/render_pass.h"
#include "gl/render_pass/render_pass_gl.h"
#include "present/pass_dumps.h"

// Arms the dump of pass images. Without a path it answers with an error before touching the dump
// state, so an earlier arming stays in place.
void dbg_cmd_render_pass_dump(i32 id, const char* line) {
  char path[400];
  if (dbg_request_arg(line, "path", path, sizeof path) == nullptr) {
    dbg_reply_error(id, "missing path");
    return;
  }
  const i32 count = dbg_arg_int(line, "count", 1);
  // A count of 0 or less, or a path the dump folder refuses, disarms.
  pass_dump_arm(path, count);
  // count is the number from the request, so the reply reads the same whether the call armed or
  // disarmed the dump.
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

// Without "on" the command switches the refusal on, and any non-zero value counts as 1. The status
// is read after the switch, so it is the one that holds under the new setting.
void dbg_cmd_render_pass_refuse(i32 id, const char* line) {
  const int on = dbg_arg_int(line, "on", 1) != 0 ? 1 : 0;
  pass_force_refuse(on);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on,
                   static_cast<u32>(render_pass_available()));
}

using ull = unsigned long long;

// Turns a null pointer into an empty string, since reasons and object names may be unset. The
// result is a temporary: callers may use its c_str() only within the same statement, as the
// snprintf call below does.
static std::string text_or_empty(const char* text) { return text != nullptr ? dbg_json_escape(text) : std::string(); }

// Copies the figures of several sources into locals, formats the nested objects as text first, and
// then sends everything in one reply. failure and admission are inserted without quotes, so each
// must be a complete JSON value.
void dbg_cmd_render_pass_stats(i32 id, const char*) {
  render_pass_stats st{};
  render_pass_stats_copy(&st);
  // The details of a dispatch span, reported as "span_fail" at the end of the reply. The counts of
  // spans run and failed come from st instead.
  dispatch_span_record span{};
  dispatch_span_stats(&span);
  // The report is handed over with the size of its array and an output limit of 1152, which bounds
  // what it can add to the reply. The escaping matters because the text is placed between quotes.
  const std::string detail = dbg_json_escape_capped(st.last_fault_report, sizeof st.last_fault_report, 1152);
  // Stays the bare JSON null while no failure is recorded, so a client can tell that from a
  // failure whose fields are zero.
  std::string failure = "null";
  const render_pass_failure& f = st.last_failure;
  // The reason pointer doubles as the flag for a recorded failure; the other fields are read only
  // when it is set.
  if (f.reason != nullptr) {
    const render_pass_begin_diag& g = f.begin;
    char text[2048];
    // The outer object describes the refused pass and the nested "gl" object what happened while
    // beginning it. Both have a "reason" and a "status": the outer pair comes from f, the inner
    // one from g.
    std::snprintf(
        text, sizeof text,
        "{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,\"alpha_q16\":%u,"
        "\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},\"gl\":{\"reason\":\"%s\","
        "\"resource\":\"%s\",\"status\":%u,\"active\":%d,\"open_gen\":%d,\"generation\":%d,\"valid\":%d,"
        "\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,\"source_path\":%d,\"wide\":%d,\"requested_w\":%d,"
        "\"requested_h\":%d,\"capture_w\":%d,\"capture_h\":%d,\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,"
        "\"h\":%d},\"fbo_status\":%u,\"gl_error_before\":%u,\"gl_error\":%u}}",
        text_or_empty(f.reason).c_str(), static_cast<ull>(f.pass), static_cast<ull>(f.plan), static_cast<ull>(f.clock),
        static_cast<u32>(f.status), f.phase, f.request_size, f.x, f.y, f.width, f.height,
        text_or_empty(g.reason).c_str(), text_or_empty(g.object).c_str(), static_cast<u32>(g.status), g.active,
        g.open_gen, g.generation, g.valid, g.promoted, g.hr_scale, g.out_scale, g.source_path, g.wide,
        g.requested_w, g.requested_h, g.capture_w, g.capture_h, g.gen_x, g.gen_y, g.gen_w, g.gen_h, g.fbo_status,
        g.gl_error_before, g.gl_error_after);
    failure = text;
  }
  pass_plan_record plan{};
  // Despite its name this fills the record of the pass planning, not the pass counters, which are
  // already in st.
  render_pass_stats_snapshot(&plan);
  char admission[768];
  // Several keys differ from the fields behind them: "idle_ms" prints present_ms, "present_ms"
  // prints compose_ms, "spare_ms" prints other_ms and "frame_ms" prints window_ms. Match values to
  // keys by argument position, not by name.
  std::snprintf(admission, sizeof admission,
                "{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,\"present_ms\":%.3f,"
                "\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,"
                "\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u}",
                static_cast<ull>(plan.plans), static_cast<ull>(plan.frame), static_cast<ull>(plan.budget_starved),
                plan.present_ms, plan.compose_ms, plan.pass_ms, plan.compose_cost2_ms, plan.other_ms, plan.window_ms,
                plan.cost_ms, plan.budget_ms, plan.candidates, plan.planned);
  // Counters from the presenting side, such as blended, late and early presents and unmatched
  // flips. They fill the middle of the reply, between the figures from st.
  pass_diag_record d{};
  pass_diag(&d);
  const u64 journaled = pass_journaled();
  u64 image_bytes = 0;
  // Called in a statement of its own because it also sets image_bytes. As an argument of the reply
  // call it could run after image_bytes was read, since C++ leaves the order of argument
  // evaluation open.
  const u32 image_textures = pass_image_textures(&image_bytes);
  const u32 status = static_cast<u32>(render_pass_available());
  const u64 reused = pass_backups_reused();
  // The same kind of status as above but from the netplay query, reported apart as "local_status"
  // beside the local view counters.
  const u32 local_status = static_cast<u32>(render_pass_available_netplay());
  // Keys and arguments are matched by position alone, so a new field needs its place in both
  // lists. The casts to ull make each 64-bit value fit %llu, whatever type u64 is. refused_writes
  // is printed in index order 0 to 5 as spu, cd, timer, dma, gpu and other, and a change in that
  // order would mislabel the counts.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
      "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,"
      "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,\"verify_checks\":%llu,"
      "\"verify_mismatch\":%llu,\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,"
      "\"other\":%llu},\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,"
      "\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,\"promotions\":%llu,"
      "\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,\"late_presents\":%llu,"
      "\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,\"cost_rewarms\":%llu,"
      "\"frame_images\":%llu,\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,\"status\":%u,"
      "\"backups_reused\":%llu,\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,"
      "\"begin_refused\":%llu,\"checkpoint_refused\":%llu,\"spans\":%llu,\"span_failures\":%llu,"
      "\"local_views\":%llu,\"local_attempts\":%llu,\"local_status\":%u,\"admission\":%s,\"last_failure\":%s,"
      "\"last_abort_detail\":\"%s\",\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\","
      "\"stop\":\"0x%08X\",\"ra\":\"0x%08X\",\"after\":\"0x%08X\",\"insns\":%llu}}",
      id, static_cast<ull>(st.plans), static_cast<ull>(st.planned_passes), static_cast<ull>(st.candidate_phases),
      static_cast<ull>(st.plans_without_pass), static_cast<ull>(st.succeeded), static_cast<ull>(st.rollbacks),
      static_cast<ull>(st.discarded), static_cast<ull>(st.watchdog_faults), static_cast<ull>(st.vram_leaks),
      static_cast<ull>(st.nesting_repairs), static_cast<ull>(st.device_read_faults), st.refused_address,
      st.refused_width, static_cast<ull>(st.verify_checks), static_cast<ull>(st.verify_mismatches),
      static_cast<ull>(st.refused_writes[0]), static_cast<ull>(st.refused_writes[1]),
      static_cast<ull>(st.refused_writes[2]), static_cast<ull>(st.refused_writes[3]),
      static_cast<ull>(st.refused_writes[4]), static_cast<ull>(st.refused_writes[5]), st.last_ms, st.smoothed_ms,
      st.checkpoint_ms, st.routine_ms, st.close_ms, st.restore_ms, static_cast<ull>(st.last_routine_cycles),
      static_cast<int>(st.disabled), static_cast<ull>(st.promotions), static_cast<ull>(st.pass_presents),
      static_cast<ull>(d.blended_presents), static_cast<ull>(d.slots_expired), static_cast<ull>(d.late_presents),
      static_cast<ull>(d.unmatched_flips), static_cast<ull>(d.early_presents), static_cast<ull>(d.cost_us),
      static_cast<ull>(d.cost_probes), static_cast<ull>(d.frame_images), static_cast<ull>(journaled),
      image_textures, static_cast<ull>(image_bytes), status, static_cast<ull>(reused),
      static_cast<ull>(st.attempts), static_cast<ull>(st.argument_refusals), static_cast<ull>(st.status_refusals),
      static_cast<ull>(st.open_refusals), static_cast<ull>(st.checkpoint_failures), static_cast<ull>(st.spans_run),
      static_cast<ull>(st.spans_failed), static_cast<ull>(st.local_views_committed),
      static_cast<ull>(st.local_view_requests), local_status, admission, failure.c_str(), detail.c_str(),
      span.outcome, span.pc, span.start, span.end, span.ra, span.stray_pc, static_cast<ull>(span.used));
}
