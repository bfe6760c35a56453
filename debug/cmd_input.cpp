// Driving the game's controllers from a debugging client: held and pulsed
// pad words on port 1 or 2, analog sticks and triggers, the host input
// layer, and the input route that feeds port 1 a list of (frames, word)
// steps. The frame loop asks dbg_input_* each host frame.
#include <string>
#include <string_view>

#include "core/types.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_run_state.h"
#include "debug/dbg_text.h"
#include "debug/debug_presets.h"
#include "devices/sio.h"
#include "diag/recorders.h"

// Handlers here steer input by writing two shared states, the input override and the input route;
// they do not pass a word to a pad themselves. In the override, a buttons value of -1 stands for
// no override, and set_input stores a frame count of 0 where press stores the length of the pulse.
// A route is built with append, begun with start, halted with stop and emptied with clear.
static void reply_ok(i32 id) { dbg_reply_printf("{\"id\":%d,\"ok\":true}", id); }
static const char* yes_no(bool b) { return b ? "true" : "false"; }

// A byte argument: 0 or more clamps to 255, absent or negative gives `none`.
static u8 byte_arg(const char* line, const char* key, u8 none) {
  const i32 v = dbg_arg_int(line, key, -1);
  return v < 0 ? none : static_cast<u8>(v > 255 ? 255 : v);
}

static bool pad_type_ok(i32 t) { return t >= -1 && t <= 2; }
static const char k_pad_type_error[] = "pad_type must be -1 (automatic), 0, 1, or 2";

// The port-1 word with its frames and pad type, and the sticks when any is
// given.
static void set_port1(const char* line, i32 word, i32 frames, i32 pad_type) {
  dbg_input_override& o = *dbg_input_overrides();
  o.pad_type = pad_type;
  o.port1_buttons = word;
  o.port1_frames_left = frames;
  static const char* const k_axes[4] = {"lx", "ly", "rx", "ry"};
  // Cleared first so that sticks from an earlier request do not carry over. One axis is enough to
  // make the four valid, and the others rest at the centre: lx=0 alone gives 0, 128, 128, 128.
  o.axes_valid = false;
  for (int i = 0; i < 4; ++i) {
    const i32 v = dbg_arg_int(line, k_axes[i], -1);
    if (v >= 0) o.axes_valid = true;
    o.axes[i] = v < 0 ? 128 : static_cast<u8>(v > 255 ? 255 : v);
  }
}

void dbg_cmd_set_input(i32 id, const char* line) {
  dbg_input_override& o = *dbg_input_overrides();
  const i32 pad_type = dbg_arg_int(line, "pad_type", -1);
  char layer[16];
  if (dbg_request_arg(line, "layer", layer, sizeof layer) != nullptr && std::string_view(layer) == "host") {
    // Buttons may be left out for the host layer. The default has the 16 bits set, and in a
    // PlayStation pad word a set bit is a released button.
    u64 word = 0xFFFF;
    dbg_arg_hex(line, "buttons", &word);
    o.host_buttons = static_cast<i32>(word & 0xFFFFu);
    o.host_axes[0] = byte_arg(line, "lx", 128);
    o.host_axes[1] = byte_arg(line, "ly", 128);
    o.host_axes[2] = byte_arg(line, "rx", 128);
    o.host_axes[3] = byte_arg(line, "ry", 128);
    o.host_lt = byte_arg(line, "lt", 0);
    o.host_rt = byte_arg(line, "rt", 0);
    o.host_active = true;
    return reply_ok(id);
  }
  u64 word = 0;
  if (!dbg_arg_hex(line, "buttons", &word)) return dbg_reply_error(id, "missing buttons");
  // The checks stand before the first write, so a refused request leaves the override as it was.
  if (!pad_type_ok(pad_type)) return dbg_reply_error(id, k_pad_type_error);
  // Port 2 takes the word alone; sticks, triggers and pad type are not stored for it, though a bad
  // pad_type is still refused.
  if (dbg_arg_int(line, "port", 1) == 2) {
    o.port2_buttons = static_cast<i32>(word & 0xFFFFu);
    o.port2_frames_left = 0;
    return reply_ok(id);
  }
  set_port1(line, static_cast<i32>(static_cast<u32>(word)), 0, pad_type);
  const i32 lt = dbg_arg_int(line, "lt", -1), rt = dbg_arg_int(line, "rt", -1);
  // One trigger is enough to mark both valid, and the other then counts as 0.
  o.triggers_valid = lt >= 0 || rt >= 0;
  o.lt = static_cast<u8>(lt < 0 ? 0 : (lt > 255 ? 255 : lt));
  o.rt = static_cast<u8>(rt < 0 ? 0 : (rt > 255 ? 255 : rt));
  reply_ok(id);
}

void dbg_cmd_press(i32 id, const char* line) {
  const i32 word = dbg_arg_int(line, "buttons", -1);
  if (word < 0) return dbg_reply_error(id, "missing buttons");
  const i32 pad_type = dbg_arg_int(line, "pad_type", -1);
  if (!pad_type_ok(pad_type)) return dbg_reply_error(id, k_pad_type_error);
  i32 frames = dbg_arg_int(line, "frames", 2);
  // A negative count becomes 0, the value set_input stores for a held word.
  if (frames < 0) frames = 0;
  if (dbg_arg_int(line, "port", 1) == 2) {
    dbg_input_override& o = *dbg_input_overrides();
    o.port2_buttons = word & 0xFFFF;
    o.port2_frames_left = frames;
    return reply_ok(id);
  }
  set_port1(line, word, frames, pad_type);
  reply_ok(id);
}

static void slot_text(std::string* text, u32 slot) {
  u8 sticks[4] = {}, negcon[3] = {};
  pad_sticks_get(slot, sticks);
  pad_negcon_get(slot, negcon);
  const u8 type = pad_type_get(slot);
  dbg_textf(text,
            "{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
            "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
            pad_buttons_get(slot), yes_no(pad_connected_get(slot)), yes_no(type != 0), type, sticks[0], sticks[1],
            sticks[2], sticks[3], negcon[0], negcon[1], negcon[2], yes_no(pad_mode_locked_get(slot) != 0));
}

void dbg_cmd_pad_status(i32 id, const char*) {
  const dbg_input_override& o = *dbg_input_overrides();
  std::string text;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":", id, pad_buttons_slot0_get());
  slot_text(&text, 0);
  text += ",\"slot1\":";
  slot_text(&text, 1);
  // host_buttons is masked to 16 bits, so an unset -1 prints as 0xFFFF and host_layer tells
  // whether the layer is on. The port overrides print as plain numbers and show -1 when unset.
  dbg_textf(&text,
            ",\"override\":%d,\"override_frames\":%d,\"override_pad_type\":%d,\"override_p2\":%d,"
            "\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s,"
            "\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],\"host_lt\":%u,"
            "\"host_rt\":%u}\n",
            o.port1_buttons, o.port1_frames_left, o.pad_type, o.port2_buttons, o.port2_frames_left, o.axes[0],
            o.axes[1], o.axes[2], o.axes[3], yes_no(o.axes_valid), yes_no(o.host_active),
            static_cast<u32>(o.host_buttons) & 0xFFFFu, o.host_axes[0], o.host_axes[1], o.host_axes[2],
            o.host_axes[3], o.host_lt, o.host_rt);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_clear_input(i32 id, const char* line) {
  dbg_input_override& o = *dbg_input_overrides();
  // No port, or 0, clears both ports; 2 clears port 2 alone; another number, such as 1, clears
  // port 1, the route's progress and the host layer but leaves port 2.
  const i32 port = dbg_arg_int(line, "port", 0);
  if (port == 2 || port == 0) {
    o.port2_buttons = -1;
    o.port2_frames_left = 0;
  }
  if (port == 2) return reply_ok(id);
  // The route is stopped and rewound but its count stays, so the same steps can be started again
  // without appending them anew.
  dbg_input_route_state& r = *dbg_input_route();
  r.active = false;
  r.index = 0;
  r.remaining = 0;
  o.port1_buttons = -1;
  o.port1_frames_left = 0;
  o.axes_valid = false;
  o.pad_type = -1;
  for (u8& a : o.axes) a = 128;
  o.host_active = false;
  o.host_buttons = -1;
  for (u8& a : o.host_axes) a = 128;
  o.host_lt = o.host_rt = 0;
  reply_ok(id);
}

void dbg_cmd_input_route_clear(i32 id, const char*) {
  dbg_input_route_state& r = *dbg_input_route();
  r.active = false;
  // The steps are not erased; a count of 0 makes the next append write from steps[0] again and
  // makes start refuse the route.
  r.count = 0;
  r.index = 0;
  r.remaining = 0;
  reply_ok(id);
}

void dbg_cmd_input_route_append(i32 id, const char* line) {
  dbg_input_route_state& r = *dbg_input_route();
  // Steps stay fixed while the route is active; stop or clear it before adding more.
  if (r.active) return dbg_reply_error(id, "input route is active");
  const i32 frames = dbg_arg_int(line, "frames", 0);
  if (frames < 1) return dbg_reply_error(id, "frames must be positive");
  const i32 word = dbg_arg_int(line, "buttons", -1);
  if (word < 0 || word > 0xFFFF) return dbg_reply_error(id, "buttons must be a 16-bit pad word");
  // Tested before the write, because count is the index of the next free step.
  if (r.count >= k_dbg_route_steps) return dbg_reply_error(id, "input route is full");
  r.steps[r.count++] = {static_cast<u32>(frames), static_cast<u32>(word)};
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, r.count);
}

void dbg_cmd_input_route_start(i32 id, const char* line) {
  dbg_input_route_state& r = *dbg_input_route();
  if (r.count == 0) return dbg_reply_error(id, "input route is empty");
  dbg_input_override& o = *dbg_input_overrides();
  // A held or pulsed port-1 word is dropped so that it does not compete with the route; port 2 and
  // the host layer keep their state.
  o.port1_buttons = -1;
  o.port1_frames_left = 0;
  o.axes_valid = false;
  o.pad_type = -1;
  r.index = 0;
  r.remaining = r.steps[0].frames;
  const i32 at = dbg_arg_int(line, "at_frame", -1);
  // With host_frame_count at 500, at_frame 600 is stored as the start; 500, 400 or no value stores
  // 0, and the reply then names 500.
  const bool later = at >= 0 && static_cast<u64>(at) > host_frame_count;
  r.start_frame = later ? static_cast<u64>(at) : 0;
  r.active = true;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}\n", id, r.count,
                   static_cast<unsigned long long>(later ? r.start_frame : host_frame_count));
}

void dbg_cmd_input_route_stop(i32 id, const char*) {
  dbg_input_route_state& r = *dbg_input_route();
  // index is left as it was, so the status still shows where the route halted; start goes back to
  // step 0.
  r.active = false;
  r.remaining = 0;
  reply_ok(id);
}

void dbg_cmd_input_route_status(i32 id, const char*) {
  const dbg_input_route_state& r = *dbg_input_route();
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}\n", id,
                   yes_no(r.active), r.count, r.index, r.remaining);
}
