// The debug command table and the running of one request on the emulation
// thread.
//
// The table holds the 356 command names in their fixed lookup order; four
// of them ("dump_ram", "wtrace_add", "wtrace_del", "wtrace_clear") run the
// handler of an earlier entry, so the table has 352 handler slots. Names
// are compared exactly (case-sensitive), first match wins. A name the table
// does not hold, and a name whose handler is not built into this program
// yet, answers {"id":N,"ok":false,"error":"unknown command"}.
#pragma once

#include <string>

#include "core/types.h"

// A handler: the request's id and its whole line; it appends its reply.
using dbg_command_handler = void (*)(i32 id, const char* line);

struct dbg_command_entry {
  const char* name;             // null ends the table
  dbg_command_handler handler;  // null when the name runs another entry's
  const char* same_as;          // name of the entry whose handler it runs, else null
};

inline constexpr int k_dbg_command_count = 356;

// The table, ended by an entry with a null name.
const dbg_command_entry* dbg_command_table();
// The entry index of `name`, or -1.
int dbg_command_find(const char* name);
// The handler an entry runs (its own, or that of the entry it shares), or
// null when it is not built.
dbg_command_handler dbg_command_handler_of(int entry);

// Runs one request line as the server's poll does, on the calling thread:
// empties the reply, finds the command and the id, runs the handler (the
// lockstep capture suspended around it) or appends the unknown-command
// reply. An empty line runs nothing. Returns with the reply in
// debug/dbg_reply.h.
void dbg_run_request(const char* line);
// The same for tests and tools without a socket: the reply's text.
std::string dbg_exec_line(const char* line);

// "quit" asked the run to end once its reply is out (set by the handler).
bool dbg_quit_pending();
// Ends the run for "quit": the exit origin "tcp_quit" was recorded by the
// handler; stops the server and exits with 0 (the exit hooks run).
[[noreturn]] void dbg_quit_finish();

// The handlers built here.
void dbg_cmd_frame(i32 id, const char* line);
void dbg_cmd_quit(i32 id, const char* line);
