// Freezing the diagnostic history at a moment of interest (the capture
// mark), reading presented images back as PNG files, and the render
// thread's and frame generator's statistics. A client's first look at the
// capture mark or the present image ring sets the ring recording (the
// presents read nothing back before).
#include <cstring>
#include <memory>
#include <string>

#include "debug/dbg_display_ring.h"
#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_png.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "diag/capture.h"
#include "diag/gpu_timeline.h"
#include "diag/present_image_ring.h"
#include "diag/recorders.h"
#include "gl/framegen/framegen_control.h"
#include "gl/thread/gl_threads.h"
#include "gpu/gpu_tags.h"

using ull = unsigned long long;

// Passes client requests to the capture, ring and statistics modules and formats what they return
// as JSON. The three handlers that deal with presented images arm the ring before they look at
// their arguments, so even a request that ends in an error starts the recording. The display and
// image rings are read only after gl_sync_named has been called with their name. The capture mark
// handler performs mark or release first and then goes on to the common status reply, so all its
// operations answer in the same form.
void dbg_cmd_capture_mark(i32 id, const char* line) {
  present_image_ring_arm();
  char op[16];
  if (dbg_request_arg(line, "op", op, sizeof op) == nullptr) std::strcpy(op, "status");
  if (std::strcmp(op, "mark") == 0) {
    dbg_capture_mark();
  } else if (std::strcmp(op, "release") == 0) {
    // A missing op was set to "status", which passes the last test of this chain and changes
    // nothing.
    dbg_capture_release();
  } else if (std::strcmp(op, "status") != 0) {
    dbg_reply_error(id, "op must be status|mark|release");
    return;
  }
  u32 first = 0, last = 0;
  gpu_ring_range_none(&first, &last);
  gl_sync_named("display_ring");
  u64 oldest = 0, newest = 0;
  dbg_display_ring_range(&oldest, &newest);
  // Read after the operation, so a mark request reports the state that it has just produced.
  const capture_mark_state& m = dbg_capture_mark_state();
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\",\"wide_ok\":%d,"
      "\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],\"frame\":%llu}",
      id, m.frozen, static_cast<ull>(m.frame), static_cast<ull>(m.marks), dbg_json_escape(m.file).c_str(), m.shot_ok,
      static_cast<u32>(oldest), static_cast<u32>(newest), first, last, static_cast<ull>(host_frame_count));
}

void dbg_cmd_present_image_ring_stats(i32 id, const char*) {
  present_image_ring_arm();
  gl_sync_named("present_image_ring");
  // Zeroed first, since frame numbers and sequence numbers are two separate ranges filled by two
  // calls.
  u32 oldest = 0, newest = 0, count = 0, oldest_seq = 0, newest_seq = 0;
  present_image_ring_frame_range(&oldest, &newest, &count);
  present_image_ring_seq_range(&oldest_seq, &newest_seq);
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,\"newest_sequence\":%u,"
      "\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
      id, oldest, newest, static_cast<int>(count), oldest_seq, newest_seq, present_image_ring_frozen(),
      static_cast<int>(PRESENT_IMAGE_SLOTS), static_cast<int>(PRESENT_IMAGE_ROWS));
}

void dbg_cmd_render_thread(i32 id, const char*) {
  char members[4096];
  const int n = render_thread_stats_json(members, sizeof members);
  // A result that fills or exceeds the buffer was cut off and would break the JSON, so it is
  // replaced as a whole: 4095 characters still fit, 4096 do not. The length is tested first, so
  // the buffer is not read after a failed call.
  if (n <= 0 || members[0] == '\0' || static_cast<std::size_t>(n) >= sizeof members)
    std::strcpy(members, "\"active\":0");
  dbg_reply_printf("{\"id\":%d,\"ok\":true,%s}", id, members);
}

void dbg_cmd_frame_gen(i32 id, const char*) {
  char members[4096];
  const int n = framegen_stats_json(members, static_cast<int>(sizeof members));
  // Same rule as for the render thread, with a disabled generator as the substitute answer.
  if (n <= 0 || members[0] == '\0' || static_cast<std::size_t>(n) >= sizeof members)
    std::strcpy(members, "\"enabled\":0");
  dbg_reply_printf("{\"id\":%d,\"ok\":true,%s}", id, members);
}

void dbg_cmd_present_image_ring_get(i32 id, const char* line) {
  present_image_ring_arm();
  i32 frame = dbg_arg_int(line, "frame", -1);
  const i32 sequence = dbg_arg_int(line, "sequence", -1);
  char path[512];
  const bool has_path = dbg_request_arg(line, "path", path, sizeof path) != nullptr;
  // Either key will do, but the path is required. When both keys are given, sequence wins in the
  // lookup below.
  if ((frame < 0 && sequence < 0) || !has_path) {
    dbg_reply_error(id, "need frame or sequence and path");
    return;
  }
  gl_sync_named("present_image_ring");
  // Frame is -1 when only a sequence was given; 0 keeps the starting value of found_frame sensible
  // until the lookup by sequence fills it in.
  if (frame < 0) frame = 0;
  u8* rgb = nullptr;
  u32 width = 0, height = 0, found_frame = static_cast<u32>(frame);
  const int found = sequence >= 0
                        ? present_image_ring_get_by_seq(static_cast<u32>(sequence), &rgb, &width, &height, &found_frame)
                        : present_image_ring_get_by_frame(static_cast<u32>(frame), &rgb, &width, &height);
  // Takes ownership at once, so each return below frees the pixels. The ring must hand out memory
  // from new[], as this pointer releases it with delete[].
  std::unique_ptr<u8[]> pixels(rgb);
  if (found == 0 || !pixels) {
    dbg_reply_error(id, "image not in presented-image ring");
    return;
  }
  // A non-null result means failure here.
  if (dbg_png_save_output(path, pixels.get(), width, height) != nullptr) {
    dbg_reply_error(id, "png write failed");
    return;
  }
  // After a lookup by frame, sequence is echoed as -1 and found_frame is the requested number.
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d}", id, found_frame,
                   sequence, static_cast<int>(width), static_cast<int>(height));
}
