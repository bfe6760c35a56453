// Render passes as the debug client steers them: arming dumps of pass
// images and forcing every pass to be refused.
#include "debug/dbg_picture_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "gl/render_pass.h"
#include "gl/render_pass_gl.h"
#include "present/pass_dumps.h"

void dbg_cmd_render_pass_dump(i32 id, const char* line) {
  char path[400];
  if (dbg_request_arg(line, "path", path, sizeof path) == nullptr) {
    dbg_reply_error(id, "missing path");
    return;
  }
  const i32 count = dbg_arg_int(line, "count", 1);
  // A count of 0 or less, or a path the dump folder refuses, disarms.
  pass_dump_arm(path, count);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void dbg_cmd_render_pass_refuse(i32 id, const char* line) {
  const int on = dbg_arg_int(line, "on", 1) != 0 ? 1 : 0;
  pass_force_refuse(on);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on,
                   static_cast<u32>(render_pass_available()));
}
