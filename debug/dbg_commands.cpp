// Running one debug request and the handlers of the server's own commands
// (see debug/dbg_commands.h).
#include "debug/dbg_commands.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/lockstep.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/debug_server.h"
#include "diag/recorders.h"
#include "diag/run_report.h"

// Turns a request line into a reply: the name is looked up in the table, its handler resolved and
// run, and the reply closed even when nothing ran. Quitting is split in two: the handler only sets
// this flag, and dbg_quit_finish ends the process later, once the reply could go out.
static std::atomic<bool> s_quit{false};

int dbg_command_find(const char* name) {
  const dbg_command_entry* t = dbg_command_table();
  for (int i = 0; name != nullptr && t[i].name != nullptr; ++i)
    if (std::strcmp(t[i].name, name) == 0) return i;
  return -1;
}

dbg_command_handler dbg_command_handler_of(int entry) {
  if (entry < 0 || entry >= k_dbg_command_count) return nullptr;
  const dbg_command_entry& e = dbg_command_table()[entry];
  if (e.same_as == nullptr) return e.handler;
  // Sharing is followed for one step only: the target must have a handler of its own, or the
  // request is answered as an unknown command.
  const int target = dbg_command_find(e.same_as);
  return target >= 0 ? dbg_command_table()[target].handler : nullptr;
}

void dbg_run_request(const char* line) {
  dbg_reply_begin();
  if (line != nullptr && line[0] != '\0') {
    char name[64];
    dbg_request_command(line, name);
    const i32 id = dbg_request_id(line);
    const dbg_command_handler h = dbg_command_handler_of(dbg_command_find(name));
    if (h != nullptr) {
      // The handler has to return normally for the capture to resume, which is one reason quit
      // sets a flag instead of exiting.
      lockstep_capture_suspend();
      h(id, line);
      lockstep_capture_resume();
    } else {
      dbg_reply_error(id, "unknown command");
    }
  }
  dbg_reply_end();
}

std::string dbg_exec_line(const char* line) {
  dbg_run_request(line);
  std::string reply;
  dbg_reply_take(&reply);
  return reply;
}

bool dbg_quit_pending() { return s_quit.load(); }

void dbg_quit_finish() {
  debug_server_stop();
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(0);
}

void dbg_cmd_frame(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, static_cast<unsigned long long>(host_frame_count));
}

// The reply is appended first; the server sends it before the run ends
// (debug_server_poll finishes the quit once the I/O thread has it).
void dbg_cmd_quit(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
  run_report_set_exit_origin("tcp_quit");
  // Set last, so whoever sees the flag finds the exit origin already recorded.
  s_quit.store(true);
}
