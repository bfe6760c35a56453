// The debug command server (see debug/debug_server.h).
#include "debug/debug_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/fn_entry_hook.h"
#include "debug/dbg_access.h"
#include "debug/dbg_commands.h"
#include "debug/dbg_device_handlers.h"
#include "diag/guest_watch.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_state.h"
#include "debug/debug_presets.h"
#include "debug/phase_sampler.h"
#include "diag/debug_frame_port.h"
#include "diag/debug_poll_port.h"
#include "platform/env_switches.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr std::size_t k_line_max = 8191;
const char k_busy_error[] = "emu busy or frozen";
const char k_token_error[] = "missing or wrong token";

// The one exchange between the I/O thread and the emulation thread.
struct request_slot {
  std::mutex lock;
  std::condition_variable posted;  // a request waits
  std::condition_variable done;    // a reply is ready, or was sent
  int state = 0;                   // 0 idle, 1 request pending, 2 reply done
  u64 number = 0;                  // the request in the slot
  u64 sent = 0;                    // the last request whose reply went out
  bool taken = false;              // the emulation thread runs it now
  bool abandoned = false;          // its client was told busy: drop the reply
  char line[k_line_max + 1] = {};
  std::string reply;
};

request_slot* s_slot = nullptr;
std::atomic<bool> s_running{false};
std::atomic<bool> s_in_poll{false};
std::atomic<int> s_listen_fd{-1};
std::atomic<int> s_port{0};
std::atomic<int> s_last_error{0};
std::atomic<u64> s_stall_ms{0};
bool s_io_started = false;
pthread_t s_io_thread;
debug_server_options s_options;
std::string s_token;
std::string s_token_path;

u64 ms_since(steady::time_point t0) {
  return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t0).count());
}

void send_text(int fd, const char* text) { s_stall_ms += dbg_send_reply(fd, text, std::strlen(text)); }

// The I/O thread's own refusal, in the form of a handler's: the request's
// id (0 where the line gives none) and the key "error".
void send_refusal(int fd, const char* line, const char* error) {
  char text[128];
  std::snprintf(text, sizeof text, "{\"id\":%d,\"ok\":false,\"error\":\"%s\"}\n",
                static_cast<int>(dbg_request_id(line)), error);
  send_text(fd, text);
}

// Hands one request to the emulation thread and sends its answer.
void serve_request(int fd, const char* line) {
  request_slot& s = *s_slot;
  std::unique_lock<std::mutex> hold(s.lock);
  const auto deadline = steady::now() + std::chrono::milliseconds(s_options.busy_timeout_ms);
  // A request whose client gave up may still be running: wait until the
  // slot is free again.
  while (s.state != 0 && s_running.load()) {
    if (s.done.wait_until(hold, deadline) == std::cv_status::timeout && s.state != 0) break;
  }
  if (s.state != 0 || !s_running.load()) {
    hold.unlock();
    send_refusal(fd, line, k_busy_error);
    return;
  }
  const u64 number = ++s.number;
  std::snprintf(s.line, sizeof s.line, "%s", line);
  s.reply.clear();
  s.abandoned = false;
  s.taken = false;
  s.state = 1;
  s.posted.notify_all();
  // Waits in steps of at most a second until the reply of this request is
  // done, the server stops or the time is up.
  while (!(s.state == 2 && s.number == number) && s_running.load()) {
    const auto step = std::min(deadline, steady::now() + std::chrono::seconds(1));
    s.done.wait_until(hold, step);
    if (steady::now() >= deadline) break;
  }
  if (s.state == 2 && s.number == number) {
    std::string reply;
    reply.swap(s.reply);
    s.state = 0;
    hold.unlock();
    if (!reply.empty()) s_stall_ms += dbg_send_reply(fd, reply.data(), reply.size());
    hold.lock();
    s.sent = number;
    s.done.notify_all();
    return;
  }
  // Not answered: a request not yet taken is withdrawn; one that runs now
  // finishes, and its reply is dropped.
  if (s.state == 1 && !s.taken) s.state = 0;
  else if (s.state == 1) s.abandoned = true;
  else if (s.state == 2) s.state = 0;
  s.done.notify_all();
  hold.unlock();
  send_refusal(fd, line, k_busy_error);
}

// A connection the I/O thread holds: accepted, reading its line, or with
// its line complete and waiting for its turn.
struct held_connection {
  int fd = -1;
  steady::time_point since;     // its accept
  steady::time_point deadline;  // the whole line must have arrived by then
  u64 accepted = 0;             // accept order: the oldest has the lowest
  u64 completed = 0;            // completion order once the line is whole, else 0
  std::string line;             // the bytes so far, at most 8,191
  bool heard = false;           // a byte has arrived
};

// Reads what the client has sent: up to a line feed (a carriage return
// before it dropped) or 8,191 characters, whichever comes first. False
// when the client closed or failed before its line was whole.
bool read_available(held_connection& c, u64* completions) {
  char buf[k_line_max];
  while (c.completed == 0) {
    const ssize_t got = recv(c.fd, buf, k_line_max - c.line.size(), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) return false;
    c.heard = true;
    const char* lf = static_cast<const char*>(std::memchr(buf, '\n', static_cast<std::size_t>(got)));
    c.line.append(buf, lf != nullptr ? static_cast<std::size_t>(lf - buf) : static_cast<std::size_t>(got));
    if (lf != nullptr) {
      if (!c.line.empty() && c.line.back() == '\r') c.line.pop_back();
      c.completed = ++*completions;
    } else if (c.line.size() >= k_line_max) {
      c.completed = ++*completions;
    }
  }
  return true;
}

// Answers a whole line: a refusal without the token and "ping" on this
// thread, anything else through the request slot.
void serve_line(int fd, const char* line) {
  if (!dbg_token_matches(line, s_token)) {
    send_refusal(fd, line, k_token_error);
    return;
  }
  char name[64];
  dbg_request_command(line, name);
  if (std::strcmp(name, "ping") == 0) {
    char pong[96];
    std::snprintf(pong, sizeof pong, "{\"id\":%d,\"ok\":true,\"pong\":true,\"io_thread\":true}\n",
                  static_cast<int>(dbg_request_id(line)));
    send_text(fd, pong);
    return;
  }
  serve_request(fd, line);
}

// The connections of the I/O thread. Every connection is taken as soon
// as there is room for it and read through one poll with the others, each
// against the line deadline counted from its own accept. At most
// `max_connections` are held. When all places are taken, a new connection
// closes the oldest one that has sent nothing and has been held for the
// minimum age; one that has begun its line, or is younger, is never closed
// to make room. While none can go, new connections wait in the listening
// queue until a place frees: a client closed to make room that connects
// again at once thus costs one accept per minimum age, not a loop. Whole
// lines are answered in the order they were completed, one at a time.
class connection_set {
 public:
  connection_set(std::size_t max, int min_age_ms) : max_(max < 2 ? 2 : max), min_age_(min_age_ms) {}
  ~connection_set() {
    for (held_connection& c : held_) close(c.fd);
  }

  // One round: wait for input (or the nearest deadline, or the moment a
  // silent connection may be let go), read, drop the connections out of
  // time, accept, then answer one whole line.
  void round(int listen_fd) {
    std::vector<pollfd> polled;
    std::vector<std::size_t> index;
    auto now = steady::now();
    const bool room = held_.size() < max_ || oldest_silent(now) != held_.end();
    if (room) polled.push_back(pollfd{listen_fd, POLLIN, 0});
    long long wait_ms = next_complete() != held_.end() ? 0 : 100;
    auto wait_until = [&](steady::time_point t) {
      const long long left = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
      wait_ms = std::max(0LL, std::min(wait_ms, left));
    };
    for (std::size_t i = 0; i < held_.size(); ++i) {
      const held_connection& c = held_[i];
      if (c.completed != 0) continue;
      polled.push_back(pollfd{c.fd, POLLIN, 0});
      index.push_back(i);
      wait_until(c.deadline);
      if (!room && !c.heard) wait_until(c.since + min_age_);
    }
    const int ready = poll(polled.data(), polled.size(), static_cast<int>(wait_ms));
    if (ready < 0 && errno != EINTR) {
      const timespec pause{0, 5000000};
      nanosleep(&pause, nullptr);
      return;
    }
    const std::size_t first = room ? 1 : 0;
    std::vector<bool> gone(held_.size(), false);
    for (std::size_t k = first; ready > 0 && k < polled.size(); ++k) {
      if (polled[k].revents == 0) continue;
      held_connection& c = held_[index[k - first]];
      if (!read_available(c, &completions_)) gone[index[k - first]] = true;
    }
    now = steady::now();
    for (std::size_t i = 0; i < held_.size(); ++i)
      if (held_[i].completed == 0 && held_[i].deadline <= now) gone[i] = true;
    remove(gone);
    if (room && ready > 0 && (polled[0].revents & POLLIN) != 0) accept_pending(listen_fd);
    answer_one();
  }

 private:
  using iterator = std::vector<held_connection>::iterator;

  // The connection that may be closed to make room: the oldest that has
  // sent nothing and has been held for the minimum age; none gives end().
  iterator oldest_silent(steady::time_point now) {
    iterator best = held_.end();
    for (iterator it = held_.begin(); it != held_.end(); ++it) {
      if (it->heard || it->completed != 0 || now - it->since < min_age_) continue;
      if (best == held_.end() || it->accepted < best->accepted) best = it;
    }
    return best;
  }
  iterator next_complete() {
    iterator best = held_.end();
    for (iterator it = held_.begin(); it != held_.end(); ++it)
      if (it->completed != 0 && (best == held_.end() || it->completed < best->completed)) best = it;
    return best;
  }
  void remove(const std::vector<bool>& gone) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < held_.size(); ++i) {
      if (gone[i]) {
        close(held_[i].fd);
        continue;
      }
      if (out != i) held_[out] = std::move(held_[i]);
      ++out;
    }
    held_.resize(out);
  }

  // Takes what waits in the listening queue while there is room, at most
  // half the bound in one round, so that reading goes on between accepts.
  void accept_pending(int listen_fd) {
    for (std::size_t n = 0; n < max_ / 2; ++n) {
      const auto now = steady::now();
      if (held_.size() >= max_) {
        const iterator silent = oldest_silent(now);
        if (silent == held_.end()) return;  // the rest wait in the queue
        close(silent->fd);
        held_.erase(silent);
      }
      const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          const timespec pause{0, 5000000};  // out of descriptors, say: try again later
          nanosleep(&pause, nullptr);
        }
        return;
      }
      held_connection c;
      c.fd = fd;
      c.since = now;
      c.deadline = now + std::chrono::milliseconds(s_options.receive_timeout_ms);
      c.accepted = ++accepts_;
      c.line.reserve(256);
      // A client usually sends its line with the connection: take it now.
      if (!read_available(c, &completions_)) {
        close(fd);
        continue;
      }
      held_.push_back(std::move(c));
    }
  }

  void answer_one() {
    const iterator next = next_complete();
    if (next == held_.end()) return;
    held_connection c = std::move(*next);
    held_.erase(next);
    serve_line(c.fd, c.line.c_str());
    close(c.fd);
  }

  std::size_t max_;
  std::chrono::milliseconds min_age_;
  std::vector<held_connection> held_;
  u64 accepts_ = 0;
  u64 completions_ = 0;
};

void* io_main(void*) {
  connection_set connections(static_cast<std::size_t>(s_options.max_connections), s_options.min_age_ms);
  while (s_running.load()) {
    const int listen_fd = s_listen_fd.load();
    if (listen_fd < 0) break;
    connections.round(listen_fd);
  }
  return nullptr;
}

int listening_port() { return s_listen_fd.load() >= 0 ? s_port.load() : -1; }

// Says which step failed and why (the error is kept as the last one); the
// caller goes on without the server.
void say_socket_failure(const std::string& step, int error) {
  s_last_error = error;
  std::fprintf(stderr, "tarnwick: debug server %s FAILED: %s; the run goes on without the debug server\n", step.c_str(),
               std::strerror(error));
}

bool open_socket(u16 port, bool any_port) {
  // Non-blocking: the I/O thread takes what waits and goes back to its poll.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    const int error = errno;
    say_socket_failure("socket()", error);
    return false;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(any_port ? 0 : port);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!bound || listen(fd, 16) != 0) {
    const int error = errno;
    say_socket_failure((bound ? "listen(" : "bind(") + std::to_string(any_port ? 0 : port) + ")", error);
    close(fd);
    return false;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  s_port = ntohs(addr.sin_port);
  s_listen_fd = fd;
  std::printf("tarnwick: debug server LISTENING on 127.0.0.1:%d\n", s_port.load());
  std::fflush(stdout);
  return true;
}

}  // namespace

u64 dbg_send_reply(int fd, const char* data, std::size_t length) {
  const auto t0 = steady::now();
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const timeval snd{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
  std::size_t done = 0;
  while (done < length && ms_since(t0) < 15000) {
    const std::size_t piece = std::min<std::size_t>(length - done, 1u << 20);
    const ssize_t n = send(fd, data + done, piece, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
  return ms_since(t0);
}

bool debug_server_start(const debug_server_options& options) {
  if (s_running.load()) return true;
  s_options = options;
  if (s_options.port == 0) s_options.port = 4370;
  if (s_options.busy_timeout_ms < 1) s_options.busy_timeout_ms = 1;
  if (s_options.receive_timeout_ms < 1) s_options.receive_timeout_ms = 1;
  if (s_options.max_connections < 2) s_options.max_connections = 2;
  s_options.min_age_ms = std::clamp(s_options.min_age_ms, 0, s_options.receive_timeout_ms);
  // The environment's presets.
  dbg_pad_type_preset(env_switch_value("PSX_DEBUG_INITIAL_PAD_TYPE"), stdout, stderr);
  dbg_pc_probe_from_env(env_switch_value("PSX_ND_INTRO_PROBE"), env_switch_value("PSX_PC_PROBE"), stdout);
  dbg_wtrace_boot_ranges_from_env(env_switch_value("PSX_WTRACE_BOOT_RANGES"), stdout);
  dbg_record_frame_from_env(env_switch_value("PSX_RECORD_FRAME"), env_switch_value("PSX_READ_WATCH"));
  dbg_cyc_watch_from_env(env_switch_value("PSX_CYC_WATCH"), env_switch_value("PSX_CYC_WATCH_N"), stdout);
  dbg_run_state_start(env_switch_value("PSX_FN_FILTER"));
  fntrace_init_from_env("PSX_FNTRACE_ARM");
  if (const char* all = env_switch_value("PSX_FNTRACE_ALL"); all != nullptr && all[0] != '\0' && all[0] != '0')
    fntrace_arm(0xFFFFFFFFu);
  std::string error;
  const std::string dir = dbg_runtime_dir(s_options.runtime_dir, &error);
  const std::string output = s_options.output_dir.empty() ? "psx_debug_output" : s_options.output_dir;
  if (dir.empty() || !dbg_output_folder_open(output, &error)) {
    std::fprintf(stderr, "tarnwick: debug server not started: %s\n", error.c_str());
    return false;
  }
  if (!open_socket(s_options.port, s_options.any_free_port)) {
    dbg_output_folder_close();
    return false;
  }
  s_token_path = dir + "/debug-" + std::to_string(s_port.load()) + ".token";
  if (!dbg_token_create(s_token_path, &s_token, &error)) {
    std::fprintf(stderr, "tarnwick: debug server not started: %s\n", error.c_str());
    close(s_listen_fd.exchange(-1));
    dbg_output_folder_close();
    s_token_path.clear();
    return false;
  }
  std::printf("tarnwick: debug server token in %s\n", s_token_path.c_str());
  std::fflush(stdout);
  phase_sampler_start();
  dbg_evcb_ring_allocate();
  interp_last_records_on = 1;  // the last interpreted instruction and transfer
  if (s_slot == nullptr) s_slot = new request_slot;
  s_running = true;
  if (pthread_create(&s_io_thread, nullptr, io_main, nullptr) != 0) {
    s_running = false;
  } else {
    pthread_setname_np(s_io_thread, "psx-dbg-io");
    s_io_started = true;
  }
  static const debug_server_port port{debug_server_poll_now, listening_port};
  debug_set_server_port(&port);
  static const debug_frame_port frame_port{dbg_input_pads_apply, dbg_frame_tick};
  debug_set_frame_port(&frame_port);
  return s_running.load();
}

bool debug_server_start_if_asked(bool port_set, u16 port) {
  const char* env = env_switch_value("PSX_DEBUG_SERVER");
  if (!port_set || env == nullptr || std::strcmp(env, "1") != 0) return false;
  debug_server_options options;
  options.port = port;
  return debug_server_start(options);
}

void debug_server_stop() {
  s_running = false;
  debug_set_server_port(nullptr);
  debug_set_frame_port(nullptr);
  const int fd = s_listen_fd.exchange(-1);
  if (fd >= 0) close(fd);
  if (s_io_started && !pthread_equal(pthread_self(), s_io_thread)) {
    {
      std::lock_guard<std::mutex> hold(s_slot->lock);
      s_slot->done.notify_all();
    }
    pthread_join(s_io_thread, nullptr);
    s_io_started = false;
  }
  phase_sampler_stop();
  dbg_output_folder_close();
  if (!s_token_path.empty()) unlink(s_token_path.c_str());
  s_token_path.clear();
  s_token.clear();
}

void debug_server_status(int* listening, int* port, int* last_error) {
  if (listening != nullptr) *listening = s_listen_fd.load() >= 0 ? 1 : 0;
  if (port != nullptr) *port = s_port.load();
  if (last_error != nullptr) *last_error = s_last_error.load();
}

int debug_server_threads() { return (s_io_started ? 1 : 0) + (phase_sampler_running() ? 1 : 0); }
std::string debug_server_token() { return s_token; }
std::string debug_server_token_path() { return s_token_path; }
u64 dbg_send_stall_ms() { return s_stall_ms.load(); }

void debug_server_poll_now() {
  request_slot* s = s_slot;
  if (s == nullptr || s_in_poll.load(std::memory_order_relaxed)) return;
  static char line[k_line_max + 1];
  u64 number = 0;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->state != 1 || s->taken) return;
    std::memcpy(line, s->line, sizeof line);
    number = s->number;
    s->taken = true;
  }
  s_in_poll.store(true, std::memory_order_relaxed);
  dbg_run_request(line);
  s_in_poll.store(false, std::memory_order_relaxed);
  std::string reply;
  dbg_reply_take(&reply);
  bool sent_wait = false;
  {
    std::unique_lock<std::mutex> hold(s->lock);
    s->taken = false;
    if (s->state == 1 && s->number == number) {
      if (s->abandoned) {
        s->state = 0;
        s->abandoned = false;
      } else {
        s->reply.swap(reply);
        s->state = 2;
        sent_wait = true;
      }
      s->done.notify_all();
    }
    // "quit" ends the run only once its reply is out (or its client gone).
    if (dbg_quit_pending() && sent_wait) {
      const auto until = steady::now() + std::chrono::seconds(3);
      while (s->sent < number && s_running.load() && steady::now() < until) s->done.wait_until(hold, until);
    }
  }
  if (dbg_quit_pending()) dbg_quit_finish();
}
