// The XR bridge and the stereo pass as the debug client sees them. This
// program has no XR runtime: the bridge reports "not compiled" state and
// zeros, refuses to be enabled, and no pose or view is ever tracked; the
// stereo pass reports its counters and eye-pair captures.
#include <cstring>
#include <string>

#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "gl/render_pass/openxr_bridge.h"
#include "gl/render_pass/render_pass.h"
#include "gl/render_pass/render_pass_gl.h"
#include "modrt/mod_pad_hooks.h"
#include "present/pass_dumps.h"

using ull = unsigned long long;

// Shared by the stats command and a successful control command, so both answer in the same form.
// Constants fill the fields that have no source here, and each must keep the place and type its
// format expects: 0ull for %llu, 0u for %u, 0.0 for %f.
static void reply_stats(i32 id) {
  openxr_bridge_state s{};
  openxr_state_get(&s);
  // The native settings supply just three fields of the reply: submitted_native_frame from the
  // last submitted pair, and the quad's distance and width. The other live values come from the
  // bridge state.
  openxr_native_settings n{};
  openxr_native_settings_get(&n);
  // Without a runtime nothing is waited for, predicted, measured or
  // submitted as a layer: those fields read 0.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
      "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\",\"last_failure\":\"%s\","
      "\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,"
      "\"failures\":%llu,\"predicted_time\":%llu,\"ipd_m\":%.6f,\"units_per_meter\":%.6f,\"gl_version\":%llu,"
      "\"min_gl_version\":%llu,\"max_gl_version\":%llu,\"swapchain_format\":%lld,\"submitted_layer\":%u,"
      "\"quad_submitted\":%llu,\"submitted_source\":%u,\"native_submitted\":%llu,\"submitted_native_frame\":%llu,"
      "\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,\"quad_height_m\":%.6f,\"losses\":%llu}",
      id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result,
      dbg_json_escape(s.stage != nullptr ? s.stage : "off").c_str(), "", "", 0, 0ull, 0ull,
      static_cast<ull>(s.frames_submitted), 0ull, 0ull, 0ull, 0.0, 0.0, 0ull, 0ull, 0ull,
      static_cast<long long>(s.swapchain_format), 0u, 0ull, 0u, 0ull, static_cast<ull>(n.last_submitted_pair),
      n.distance, n.width, 0.0, 0ull);
}

void dbg_cmd_openxr_stats(i32 id, const char*) { reply_stats(id); }

// Asks the bridge for nothing: the whole reply is constant apart from the id and the eye numbers.
// It is sent in pieces, so the opening, the two eyes and the closing brackets must follow in this
// order to form one JSON object.
void dbg_cmd_openxr_views(i32 id, const char*) {
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,\"submitted_guest_cycle\":%llu,"
      "\"submitted_predicted_time\":%llu,\"eyes\":[",
      id, 0ull, 0ull, 0ull, 0ull);
  // The orientation is four zeros, not the identity quaternion 0, 0, 0, 1, so a client must not
  // use it as a rotation. Each eye takes 11 floating-point zeros followed by 16 integer ones,
  // matching the format's groups.
  for (int eye = 0; eye < 2; ++eye)
    dbg_reply_printf(
        "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
        "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],\"translation\":[%d,%d,%d],"
        "\"projection_q16\":[%d,%d,%d,%d]}",
        eye == 0 ? "" : ",", eye, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0);
  dbg_reply_append("]}");
}

void dbg_cmd_openxr_control(i32 id, const char* line) {
  // Recentering comes first and does not depend on the enable step, so it has been requested even
  // when the reply is then a refusal.
  if (dbg_arg_int(line, "recenter", 0) != 0) openxr_recenter();
  const i32 enable = dbg_arg_int(line, "enable", -1);
  // A missing or negative "enable" leaves the setting alone, and any positive value is passed as
  // 1. A result of 0 counts as a refusal whether the request was to switch on or off.
  if (enable >= 0 && openxr_enable(enable != 0 ? 1 : 0) == 0) {
    dbg_reply_error(id, "OpenXR enable refused (not compiled or rendering)");
    return;
  }
  // The state is read after the change, so the reply shows its effect.
  reply_stats(id);
}

// Only two live values are reported: the record's sequence number, and p1_source, which comes from
// the mod controller hook for index 0 and not from the XR record. Sticks, triggers and buttons are
// constant zeros.
void dbg_cmd_openxr_input(i32 id, const char*) {
  openxr_input_record r{};
  // The size is filled in before the call, so the bridge receives a record that states its own
  // length; keep this order.
  r.size = sizeof r;
  openxr_input_get(&r);
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
      "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],"
      "\"trigger_active\":[%u,%u],\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],"
      "\"p1_source\":%d}",
      id, static_cast<ull>(r.sequence), 0u, 0u, 0u, 0u, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0u, 0u, 0u, 0u, 0u, 0u,
      0u, 0u, mod_controller_source_active(0) != 0 ? 1 : 0);
}

// A snapshot must be available even though the poses are constants: without one the client gets an
// error instead of zeros. From the record itself only the sequence and the marker are used, the
// latter shown as age_ms after a cast to 32 bits.
void dbg_cmd_openxr_hands(i32 id, const char*) {
  openxr_view_record r{};
  r.size = sizeof r;
  if (openxr_view_get(&r) == 0) {
    dbg_reply_error(id, "hand snapshot unavailable");
    return;
  }
  std::string text;
  if (!dbg_text_reserve(id, &text, 4096, "alloc failed")) return;
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
            "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
            "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
            id, static_cast<ull>(r.sequence), 0u, 0u, 0u, 0ull, static_cast<u32>(r.marker), 0.0, 0.0, 0.0, 0.0,
            0.0, 0.0, 0.0);
  // Builds a nested array indexed by hand and then by pose, two of each, so "pose" reads
  // [[{},{}],[{},{}]] with the objects filled in. The comma before the second hand is part of its
  // opening text, while dbg_sep places those between poses.
  for (int hand = 0; hand < 2; ++hand) {
    text += hand == 0 ? "[" : ",[";
    for (int pose = 0; pose < 2; ++pose)
      dbg_textf(&text,
                "%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],"
                "\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
                dbg_sep(pose == 0), 0u, 0u, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    text += "]";
  }
  text += "]}";
  dbg_reply_append(text.c_str());
}

// Joins three sources: the pair counters fill the top-level fields, the diagnostic record fills
// the "published" object, and the capture records fill the list at the end. They are fetched by
// separate calls, one after the other.
void dbg_cmd_stereo_stats(i32 id, const char*) {
  stereo_pair_stats p{};
  stereo_pair_stats_copy(&p);
  stereo_diag_record d{};
  stereo_diag(&d);
  // The array is not initialised, so only the first n entries may be read. Its length and the
  // limit passed to the call must change together.
  stereo_capture_record caps[100];
  const u32 n = stereo_capture_records(caps, 100);
  // The list is built before the main reply because it is inserted there as one finished string.
  std::string captures = "[";
  for (u32 i = 0; i < n; ++i) {
    dbg_textf(&captures,
              "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,\"right_eye\":1,"
              "\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
              dbg_sep(i == 0), static_cast<ull>(caps[i].pair), static_cast<ull>(caps[i].clock), caps[i].width,
              caps[i].height, 0, 0, 0, 0, 0, 0);
    // Going over the limit replaces the whole reply with an error, so a cut list is never sent. An
    // entry has 106 fixed characters and at most 60 digits, so 100 entries reach about 16600; the
    // test matters if the array or the entry grows.
    if (captures.size() > 32768) {
      dbg_reply_error(id, "capture metadata response overflow");
      return;
    }
  }
  captures += "]";
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
      "\"status\":%u,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%llu],"
      "\"eye_hashes\":[\"%016llx\",\"%016llx\"],\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,"
      "\"last_failure\":\"%s\",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":\"%s\","
      "\"retained_pair_id\":%llu,\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,\"published\":{\"valid\":%u,"
      "\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"staged_mask\":%u,\"mode\":%u,"
      "\"presents\":%llu},\"captures\":%s}",
      id, static_cast<ull>(p.attempts), static_cast<ull>(p.published), static_cast<ull>(p.refusals),
      static_cast<ull>(p.failures), static_cast<ull>(p.budget_skips), static_cast<u32>(stereo_pass_available()),
      static_cast<ull>(p.last_published), static_cast<ull>(p.last_published_clock), static_cast<ull>(p.eye_clock[0]),
      static_cast<ull>(p.eye_clock[1]), static_cast<ull>(p.eye_hash[0]), static_cast<ull>(p.eye_hash[1]), 0, 0, 0, 0,
      0, 0, p.current_eye, dbg_json_escape(p.reason != nullptr ? p.reason : "").c_str(),
      static_cast<ull>(p.failed_pair), p.failed_eye,
      dbg_json_escape(p.failed_reason != nullptr ? p.failed_reason : "").c_str(),
      static_cast<ull>(p.failed_last_published), p.last_ms, p.smoothed_ms, d.pair_available, static_cast<ull>(d.pair),
      static_cast<ull>(d.clock), d.width, d.height, d.eyes_captured, d.presentation,
      static_cast<ull>(d.pairs_presented), captures.c_str());
}

// Checks both arguments before anything is armed, so a rejected command leaves the capture state
// as it was.
void dbg_cmd_stereo_dump(i32 id, const char* line) {
  char path[400];
  if (dbg_request_arg(line, "path", path, sizeof path) == nullptr) {
    dbg_reply_error(id, "missing path");
    return;
  }
  const i32 count = dbg_arg_int(line, "count", 1);
  // Values out of range are refused, not clamped, so the count echoed in the reply is the one
  // requested. A missing count means 1.
  if (count < 1 || count > 100) {
    dbg_reply_error(id, "count must be 1..100");
    return;
  }
  stereo_dump_arm(path, count);
  // The reply confirms that the request was handed over; it says nothing about images written.
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}
