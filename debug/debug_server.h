// The debug command server: one TCP connection on 127.0.0.1 carries one
// request line and gets its reply; the request runs on the emulation thread
// between guest blocks (`debug_server_poll` at its safe points).
//
// Nothing starts it unless the user asks: `[runtime] debug_port` in the
// game configuration together with PSX_DEBUG_SERVER=1 in the environment.
// Loopback alone would let any local user write guest RAM, load states and
// quit the run, so a started server also makes a random token, stores it in
// a file only its user can read (a 0700 per-user runtime folder, the file
// 0600) and prints that file's path; every request line carries it as the
// member "token" and a line without the right one is refused with one reply
// and the connection closed. Files that commands write all go into one
// output folder, opened through `dbg_output_open`.
//
// Threads: the I/O thread "psx-dbg-io" accepts connections as they come and
// reads them together, through one poll (8,191 characters at most, the
// whole line within a time-out counted from its own accept; a client that
// is slower is closed without a reply). It holds a bounded number of
// connections: when a new one comes and all places are taken, the oldest
// that has sent nothing for a minimum age is closed, so clients that
// connect and send nothing cannot keep a valid one out; one that has begun
// its line, or is younger, is never closed to make room, and while only
// such are held a new connection waits its turn in the listening queue.
// Whole lines are answered in the order they arrived; it answers "ping"
// itself and hands everything else to the emulation thread through the
// request slot (a mutex and two condition variables). Its own answers
// carry the request's id, and its refusals (no token, no answer in time)
// the key "error", as a handler's. Requests are numbered: a reply always
// goes to the client that asked, a request whose client gave up is dropped
// (or its late reply discarded), and the next request waits until the
// slot is free. The I/O thread takes the reply out of the slot before
// sending, so the handler's buffer is never shared.
// The phase sampler thread counts once a millisecond what the guest
// executes. `debug_server_stop` ends both.
#pragma once

#include <cstddef>
#include <string>

#include "core/types.h"

struct debug_server_options {
  u16 port = 4370;               // 0 keeps the default 4370
  bool any_free_port = false;    // let the system choose (tests)
  int busy_timeout_ms = 30000;   // how long a client waits for the emulation thread
  int receive_timeout_ms = 2000; // how long a connection may take, from its accept, to send its whole line
  int max_connections = 64;      // connections held at once (at least 2)
  int min_age_ms = 500;          // held that long without a byte, a connection may be closed to make room
  std::string runtime_dir;       // token folder; empty: the per-user default
  std::string output_dir;        // command output; empty: "psx_debug_output"
};

// Starts the server. False (with the reason printed in one line) when the
// token, the output folder or the socket cannot be made; nothing of the
// server runs then, and the caller goes on without it.
bool debug_server_start(const debug_server_options& options);
// Starts it only when the configuration gave a port and PSX_DEBUG_SERVER
// is "1"; answers whether it runs.
bool debug_server_start_if_asked(bool port_set, u16 port);
// Stops the threads, closes the socket, removes the token file. Safe to
// call when not started and more than once.
void debug_server_stop();
// listening: 1 while the socket is open; port; the last socket error (errno).
void debug_server_status(int* listening, int* port, int* last_error);
// The server's threads that are running now (0 when never started).
int debug_server_threads();
// The token and the path of its file (empty while not started).
std::string debug_server_token();
std::string debug_server_token_path();
// Milliseconds spent in sends, over all replies.
u64 dbg_send_stall_ms();

// The emulation thread's poll: runs the pending request, if any, and hands
// its reply to the I/O thread. Returns at once when nothing is pending, the
// server was never started, or a handler is already running.
void debug_server_poll_now();

// Sends `length` bytes in pieces of at most 1 MiB, each send waiting at
// most 2 s and the whole at most 15 s; answers the milliseconds spent.
u64 dbg_send_reply(int socket, const char* data, std::size_t length);
