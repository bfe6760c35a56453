// The debug server over a real loopback socket: the token, the exchange with
// a polling emulation thread, the I/O thread's own answers, the time-outs,
// sends of large replies, the output folder, and that nothing runs unless
// the user asked for it.
#include "debug/debug_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debug/dbg_access.h"
#include "diag/debug_poll_port.h"
#include "diag/exit_handlers.h"
#include "diag/recorders.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u16>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  const timeval t{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  return fd;
}

// Sends one line and reads the reply until the server closes.
std::string round_trip(int port, const std::string& line) {
  const int fd = connect_to(port);
  if (fd < 0) return "(no connection)";
  const std::string text = line + "\n";
  send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[65536];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return reply;
}

std::string with_token(const std::string& body) {
  return "{" + body + ",\"token\":\"" + debug_server_token() + "\"}";
}

// The emulation thread of a test: polls until told to stop.
struct poller {
  std::atomic<bool> on{true};
  std::thread t;
  poller() {
    t = std::thread([this] {
      while (on.load()) {
        debug_server_poll();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  ~poller() {
    on = false;
    t.join();
  }
};

struct server_fixture {
  tw_test::scratch_dir dir{"dbg_server"};
  int port = -1;
  explicit server_fixture(int busy_ms = 30000, int receive_ms = 500) {
    debug_server_options o;
    o.busy_timeout_ms = busy_ms;
    o.receive_timeout_ms = receive_ms;
    start(o);
  }
  explicit server_fixture(debug_server_options o) { start(o); }
  ~server_fixture() { debug_server_stop(); }
  void start(debug_server_options o) {
    o.any_free_port = true;
    o.runtime_dir = (dir.path() / "run").string();
    o.output_dir = (dir.path() / "out").string();
    if (debug_server_start(o)) debug_server_status(nullptr, &port, nullptr);
  }
};

bool thread_named(const char* name) {
  DIR* d = opendir("/proc/self/task");
  bool found = false;
  for (dirent* e; d != nullptr && (e = readdir(d)) != nullptr;) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string n;
    std::getline(comm, n);
    if (n == name) found = true;
  }
  if (d != nullptr) closedir(d);
  return found;
}

TEST(debug_server, nothing_runs_unless_the_user_asked) {
  struct row {
    bool port_set;
    const char* env;  // null: unset
  } rows[] = {{false, nullptr}, {false, "1"}, {true, nullptr}, {true, "0"}, {true, "yes"}, {true, ""}};
  for (const row& r : rows) {
    if (r.env != nullptr) setenv("PSX_DEBUG_SERVER", r.env, 1);
    else unsetenv("PSX_DEBUG_SERVER");
    EXPECT_FALSE(debug_server_start_if_asked(r.port_set, 0));
    int listening = -1;
    debug_server_status(&listening, nullptr, nullptr);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(debug_server_threads(), 0);
    EXPECT_FALSE(thread_named("psx-dbg-io"));
    EXPECT_EQ(debug_server_listening_port(), -1);
    EXPECT_TRUE(debug_server_token_path().empty());
  }
  unsetenv("PSX_DEBUG_SERVER");
  // The poll returns at once with nothing started.
  debug_server_poll();
}

TEST(debug_server, requests_with_the_token_run_on_the_polling_thread) {
  server_fixture s;
  ASSERT_GT(s.port, 0);
  EXPECT_TRUE(thread_named("psx-dbg-io"));
  EXPECT_EQ(debug_server_threads(), 2);
  // The token file: the owner's alone, in a folder only the owner can enter.
  struct stat st {};
  ASSERT_EQ(stat(debug_server_token_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((s.dir.path() / "run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream tf(debug_server_token_path());
  std::string token_text;
  std::getline(tf, token_text);
  EXPECT_EQ(token_text, debug_server_token());
  EXPECT_EQ(token_text.size(), 32u);

  host_frame_count = 77;
  poller p;
  struct row {
    std::string line;
    std::string reply;
  } rows[] = {
      {with_token("\"cmd\":\"frame\",\"id\":7"), "{\"id\":7,\"ok\":true,\"frame\":77}\n"},
      {with_token("\"cmd\":\"Frame\",\"id\":8"), "{\"id\":8,\"ok\":false,\"error\":\"unknown command\"}\n"},
      // "ping" is answered on the I/O thread, with the request's id.
      {with_token("\"cmd\":\"ping\",\"id\":9"), "{\"id\":9,\"ok\":true,\"pong\":true,\"io_thread\":true}\n"},
      {with_token("\"cmd\":\"ping\",\"id\":\"0x20\""), "{\"id\":32,\"ok\":true,\"pong\":true,\"io_thread\":true}\n"},
      // Refused without the token, with a wrong one, or with it inside
      // another value: with the request's id where the line gives one, and
      // the key every refusal uses.
      {"{\"cmd\":\"frame\",\"id\":7}", "{\"id\":7,\"ok\":false,\"error\":\"missing or wrong token\"}\n"},
      {"{\"cmd\":\"ping\"}", "{\"id\":0,\"ok\":false,\"error\":\"missing or wrong token\"}\n"},
      {"{\"cmd\":\"frame\",\"id\":\"0x11\",\"token\":\"00000000000000000000000000000000\"}",
       "{\"id\":17,\"ok\":false,\"error\":\"missing or wrong token\"}\n"},
      {"{\"cmd\":\"frame\",\"id\":-4,\"note\":\"\\\"token\\\":\\\"" + debug_server_token() + "\\\"\"}",
       "{\"id\":-4,\"ok\":false,\"error\":\"missing or wrong token\"}\n"},
      {"frame", "{\"id\":0,\"ok\":false,\"error\":\"missing or wrong token\"}\n"},
  };
  for (const row& r : rows) EXPECT_EQ(round_trip(s.port, r.line), r.reply) << r.line;
  // A client that sends no line and waits past the receive time-out gets
  // nothing and is closed.
  const int fd = connect_to(s.port);
  char c;
  EXPECT_EQ(recv(fd, &c, 1, 0), 0);
  close(fd);
  // Still serving after that.
  EXPECT_EQ(round_trip(s.port, with_token("\"cmd\":\"frame\",\"id\":1")), "{\"id\":1,\"ok\":true,\"frame\":77}\n");
}

// A client that sends one byte a second, never finishing its line, is
// closed once its line time is up; the client behind it is answered then,
// not when the slow one gives up.
TEST(debug_server, a_client_that_trickles_bytes_is_dropped_at_its_line_deadline) {
  server_fixture s(30000, 2000);
  ASSERT_GT(s.port, 0);
  host_frame_count = 12;
  poller p;
  const int slow = connect_to(s.port);
  ASSERT_GE(slow, 0);
  std::atomic<bool> closed{false};
  std::string slow_got;
  std::thread trickle([&] {
    for (int i = 0; i < 9 && !closed.load(); ++i) {
      if (send(slow, "{", 1, MSG_NOSIGNAL) != 1) break;
      pollfd pf{slow, POLLIN, 0};
      if (poll(&pf, 1, 1000) > 0) {
        char buf[256];
        const ssize_t n = recv(slow, buf, sizeof buf, 0);
        if (n > 0) slow_got.append(buf, static_cast<std::size_t>(n));
        closed = true;
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(round_trip(s.port, with_token("\"cmd\":\"frame\",\"id\":4")), "{\"id\":4,\"ok\":true,\"frame\":12}\n");
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(waited, 3500) << "the valid client waited behind the slow one";
  trickle.join();
  close(slow);
  EXPECT_TRUE(closed.load()) << "the slow client was never closed";
  EXPECT_EQ(slow_got, "") << "the slow client got a reply";
}

// Clients that connect, send nothing and connect again as soon as the
// server closes them, each counting how often it was closed and whether it
// ever got a byte.
struct idle_crowd {
  std::atomic<bool> stop{false};
  std::atomic<int> drops{0};
  std::atomic<int> replies{0};
  std::vector<std::thread> clients;
  idle_crowd(int port, int count) {
    for (int i = 0; i < count; ++i) {
      clients.emplace_back([this, port] {
        while (!stop.load()) {
          const int fd = connect_to(port);
          if (fd < 0) continue;
          for (;;) {
            pollfd pf{fd, POLLIN, 0};
            if (poll(&pf, 1, 50) > 0) {
              char c;
              if (recv(fd, &c, 1, 0) > 0) replies.fetch_add(1);
              drops.fetch_add(1);
              break;
            }
            if (stop.load()) break;
          }
          close(fd);
        }
      });
    }
  }
  ~idle_crowd() { end(); }
  void end() {
    stop = true;
    for (std::thread& t : clients)
      if (t.joinable()) t.join();
  }
  // Waits until the crowd has been closed `n` times (each of its clients
  // has been held and let go at least once, say); false after a minute.
  bool closed_at_least(int n) {
    for (int i = 0; i < 6000 && drops.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return drops.load() >= n;
  }
};

// 64 clients that connect, send nothing and connect again as soon as they
// are dropped (more than the server holds): a valid client is still
// answered at once, request after request, and the idle ones are dropped
// (by their deadline or to make room) and come back.
TEST(debug_server, idle_clients_that_reconnect_do_not_keep_a_valid_one_waiting) {
  server_fixture s(30000, 2000);
  ASSERT_GT(s.port, 0);
  host_frame_count = 31;
  poller p;
  idle_crowd idle(s.port, 64);
  // Past the first deadline: the idle clients have been dropped and are back.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  long long worst = 0;
  for (int i = 0; i < 6; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(round_trip(s.port, with_token("\"cmd\":\"frame\",\"id\":" + std::to_string(i))),
              "{\"id\":" + std::to_string(i) + ",\"ok\":true,\"frame\":31}\n");
    worst = std::max<long long>(
        worst, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  idle.end();
  EXPECT_LT(worst, 3000) << "a valid request waited behind the idle clients";
  EXPECT_GE(idle.drops.load(), 64) << "the idle clients were never dropped";
  EXPECT_EQ(idle.replies.load(), 0) << "an idle client got a reply";
}

// The same crowd against a valid client that sends half its line, waits
// half a second, then sends the rest: it has begun its line, so it is never
// the one closed to make room, and it is answered every time. The idle
// ones are closed to make room only once they have sat silent for the
// minimum age, so the server does not spin closing and taking them back: a
// connection lives at least that age when closed for room, and at most 64
// are held, so in a window of T the closes for room are at most
// 64 x (T + age) / age, and the closes at the line deadline at most
// 64 x (T / deadline + 1); one more close per client may have been seen
// late.
TEST(debug_server, a_client_that_has_begun_its_line_is_never_closed_to_make_room) {
  server_fixture s(30000, 2000);
  ASSERT_GT(s.port, 0);
  host_frame_count = 44;
  poller p;
  idle_crowd idle(s.port, 64);
  ASSERT_TRUE(idle.closed_at_least(64)) << "the idle clients were never dropped";
  const int drops_before = idle.drops.load();
  const auto t0 = std::chrono::steady_clock::now();
  int answered = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string line = with_token("\"cmd\":\"frame\",\"id\":" + std::to_string(100 + i)) + "\n";
    const std::size_t half = line.size() / 2;
    const int fd = connect_to(s.port);
    ASSERT_GE(fd, 0);
    send(fd, line.data(), half, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    send(fd, line.data() + half, line.size() - half, MSG_NOSIGNAL);
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    close(fd);
    if (reply == "{\"id\":" + std::to_string(100 + i) + ",\"ok\":true,\"frame\":44}\n") ++answered;
    else ADD_FAILURE() << "request " << i << " got: " << reply;
  }
  const int drops = idle.drops.load() - drops_before;
  const double window_ms =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  idle.end();
  EXPECT_EQ(answered, 10);
  EXPECT_EQ(idle.replies.load(), 0) << "an idle client got a reply";
  const double age_ms = 500, deadline_ms = 2000;
  const double bound = 64 * ((window_ms + age_ms) / age_ms + window_ms / deadline_ms + 1) + 64;
  EXPECT_LE(drops, bound) << "the server closed and took back idle clients " << drops << " times in " << window_ms
                          << " ms";
}

// A server with a small bound and long line deadlines.
debug_server_options small_bound(int max_connections, int min_age_ms) {
  debug_server_options o;
  o.receive_timeout_ms = 20000;
  o.max_connections = max_connections;
  o.min_age_ms = min_age_ms;
  return o;
}

// Whether the server closes `fd` (without a byte) within `ms`.
bool closed_within(int fd, int ms) {
  pollfd pf{fd, POLLIN, 0};
  if (poll(&pf, 1, ms) <= 0) return false;
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Reads until the server closes.
std::string reply_of(int fd) {
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  return reply;
}

// With every place taken, a new connection closes the oldest one that has
// sent nothing; one that has begun its line stays however old it is, and
// is answered once it sends the rest.
TEST(debug_server, when_full_the_oldest_silent_connection_is_closed_never_one_that_has_begun) {
  server_fixture s(small_bound(3, 1));
  ASSERT_GT(s.port, 0);
  host_frame_count = 8;
  poller p;
  const std::string begun = with_token("\"cmd\":\"frame\",\"id\":5") + "\n";
  const int a = connect_to(s.port);
  ASSERT_GE(a, 0);
  send(a, begun.data(), 6, MSG_NOSIGNAL);  // a partial line
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int b = connect_to(s.port);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int c = connect_to(s.port);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(closed_within(a, 200)) << "closed with a place free";
  // A fourth: b, the oldest silent one, goes; a has begun and stays.
  const int d = connect_to(s.port);
  EXPECT_TRUE(closed_within(b, 2000)) << "the oldest silent connection was kept";
  EXPECT_FALSE(closed_within(a, 200)) << "a connection that had begun its line was closed";
  // A valid client takes c's place and is answered; a and d stay.
  EXPECT_EQ(round_trip(s.port, with_token("\"cmd\":\"frame\",\"id\":2")), "{\"id\":2,\"ok\":true,\"frame\":8}\n");
  EXPECT_TRUE(closed_within(c, 2000));
  EXPECT_FALSE(closed_within(a, 200));
  EXPECT_FALSE(closed_within(d, 200));
  // a sends the rest of its line and gets its answer.
  send(a, begun.data() + 6, begun.size() - 6, MSG_NOSIGNAL);
  EXPECT_EQ(reply_of(a), "{\"id\":5,\"ok\":true,\"frame\":8}\n");
  for (int fd : {a, b, c, d}) close(fd);
}

// While every place is held by a connection that has begun its line or is
// younger than the minimum age, a new one is not taken: it waits in the
// listening queue, none of the held ones is closed for it, and it is
// answered once a place frees.
TEST(debug_server, when_full_of_young_or_begun_connections_a_new_one_waits_its_turn) {
  server_fixture s(small_bound(2, 20000));
  ASSERT_GT(s.port, 0);
  host_frame_count = 9;
  poller p;
  const int a = connect_to(s.port);
  ASSERT_GE(a, 0);
  send(a, "{\"cmd\"", 6, MSG_NOSIGNAL);  // begun
  const int b = connect_to(s.port);     // young and silent
  ASSERT_GE(b, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int v = connect_to(s.port);
  ASSERT_GE(v, 0);
  const std::string line = with_token("\"cmd\":\"frame\",\"id\":3") + "\n";
  send(v, line.data(), line.size(), MSG_NOSIGNAL);
  pollfd pf{v, POLLIN, 0};
  EXPECT_EQ(poll(&pf, 1, 300), 0) << "the new connection was answered or closed with no place free";
  EXPECT_FALSE(closed_within(a, 100)) << "a connection that had begun its line was closed";
  EXPECT_FALSE(closed_within(b, 100)) << "a young connection was closed";
  // b's client leaves: its place goes to the waiting one.
  close(b);
  EXPECT_EQ(reply_of(v), "{\"id\":3,\"ok\":true,\"frame\":9}\n");
  EXPECT_FALSE(closed_within(a, 100));
  close(v);
  close(a);
}

// A port another program holds: one line says what failed, why, and that
// the run goes on without the server; nothing of the server runs.
TEST(debug_server, a_port_in_use_is_named_with_its_reason_and_the_run_goes_on) {
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t len = sizeof a;
  getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  const int taken = ntohs(a.sin_port);
  tw_test::scratch_dir dir("dbg_server_taken");
  debug_server_options o;
  o.port = static_cast<u16>(taken);
  o.runtime_dir = (dir.path() / "run").string();
  o.output_dir = (dir.path() / "out").string();
  testing::internal::CaptureStderr();
  const bool started = debug_server_start(o);
  const std::string said = testing::internal::GetCapturedStderr();
  close(holder);
  EXPECT_FALSE(started);
  EXPECT_EQ(said, "tarnwick: debug server bind(" + std::to_string(taken) +
                      ") FAILED: Address already in use; the run goes on without the debug server\n");
  int listening = -1, last_error = 0;
  debug_server_status(&listening, nullptr, &last_error);
  EXPECT_EQ(listening, 0);
  EXPECT_EQ(last_error, EADDRINUSE);
  EXPECT_EQ(debug_server_threads(), 0);
  EXPECT_TRUE(debug_server_token_path().empty());
  debug_server_stop();
}

TEST(debug_server, ping_answers_and_busy_times_out_while_nobody_polls) {
  server_fixture s(300);
  ASSERT_GT(s.port, 0);
  host_frame_count = 5;
  EXPECT_EQ(round_trip(s.port, with_token("\"cmd\":\"ping\"")), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
  EXPECT_EQ(round_trip(s.port, with_token("\"cmd\":\"frame\",\"id\":1")), "{\"id\":1,\"ok\":false,\"error\":\"emu busy or frozen\"}\n");
  // The request that timed out was withdrawn: a later poll runs nothing,
  // and the next client gets its own reply, not the old one.
  debug_server_poll();
  poller p;
  EXPECT_EQ(round_trip(s.port, with_token("\"cmd\":\"frame\",\"id\":2")), "{\"id\":2,\"ok\":true,\"frame\":5}\n");
}

TEST(debug_server, a_reply_of_three_mib_arrives_whole) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string data(3u * 1024u * 1024u, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = recv(sv[1], buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  });
  dbg_send_reply(sv[0], data.data(), data.size());
  close(sv[0]);
  reader.join();
  close(sv[1]);
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

TEST(debug_server, output_files_stay_inside_the_output_folder) {
  tw_test::scratch_dir dir("dbg_out");
  std::string error;
  ASSERT_TRUE(dbg_output_folder_open((dir.path() / "out").string(), &error)) << error;
  // A folder outside the output folder, reached through a link inside it.
  tw_test::scratch_dir outside("dbg_outside");
  symlink(outside.path().c_str(), (dir.path() / "out" / "link").c_str());
  struct row {
    const char* name;
    bool opens;
  } rows[] = {{"shot.png", true},   {"dumps/a/b.bin", true}, {"/etc/passwd", false}, {"../x", false},
              {"a/../b", false},    {"..", false},           {"", false},            {"dir/", false},
              {"./x", false},       {"link", false},         {"link/x", false}};
  for (const row& r : rows) {
    const int fd = dbg_output_open(r.name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(fd >= 0, r.opens) << r.name;
    if (fd >= 0) close(fd);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "dumps" / "a" / "b.bin"));
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "x"));
  dbg_output_folder_close();
}

// An output folder found in place is taken only when it is the user's own
// and closed to others, as the token's folder; a link is never followed.
TEST(debug_server, the_output_folder_must_be_the_users_own_and_private) {
  tw_test::scratch_dir dir("dbg_out_owner");
  struct row {
    const char* name;
    int mode;    // -1: not made beforehand; -2: a link to a private folder
    int owner;   // -1: the user
    bool taken;
  } rows[] = {{"fresh", -1, -1, true},      {"own_private", 0700, -1, true}, {"group_reads", 0750, -1, false},
              {"world_writes", 0777, -1, false}, {"others_own", 0700, 4242, false}, {"link", -2, -1, false}};
  for (const row& r : rows) {
    const std::string path = (dir.path() / r.name).string();
    if (r.mode >= 0) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
      chmod(path.c_str(), static_cast<mode_t>(r.mode));
    }
    if (r.mode == -2) {
      const std::string target = (dir.path() / "link_target").string();
      ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    }
    if (r.owner >= 0 && chown(path.c_str(), static_cast<uid_t>(r.owner), static_cast<gid_t>(-1)) != 0) {
      continue;  // only the superuser can give a folder away
    }
    std::string error;
    EXPECT_EQ(dbg_output_folder_open(path, &error), r.taken) << r.name << ": " << error;
    if (!r.taken) {
      EXPECT_FALSE(error.empty()) << r.name;
      EXPECT_EQ(dbg_output_open("x.txt", O_WRONLY | O_CREAT, 0600), -1) << r.name;
    }
    if (r.mode >= 0 && r.owner < 0 && !r.taken) {
      EXPECT_EQ(error, path + " belongs to another user or is open to others");
    }
    struct stat st {};
    if (r.mode == -1 && stat(path.c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    dbg_output_folder_close();
  }
}

// "quit" over the socket: the client gets the reply, then the run ends with
// exit 0 and names "tcp_quit" in its report.
TW_CHILD_ROLE(quit_server) {
  const std::string dir = std::getenv("TW_CHILD_DIR");
  chdir(dir.c_str());
  install_exit_handlers();
  debug_server_options o;
  o.any_free_port = true;
  o.runtime_dir = dir + "/run";
  o.output_dir = dir + "/out";
  if (!debug_server_start(o)) std::_Exit(7);
  int port = 0;
  debug_server_status(nullptr, &port, nullptr);
  {
    std::ofstream f(dir + "/server.tmp");
    f << port << "\n" << debug_server_token() << "\n";
  }
  std::rename((dir + "/server.tmp").c_str(), (dir + "/server.txt").c_str());
  for (int i = 0; i < 20000; ++i) {
    debug_server_poll();
    usleep(1000);
  }
  std::_Exit(6);
}

TEST(debug_server, quit_sends_its_reply_then_ends_the_run) {
  tw_test::scratch_dir dir("dbg_quit");
  const pid_t pid = tw_test::spawn_role("quit_server", dir.path().string());
  ASSERT_GT(pid, 0);
  const auto info = dir.path() / "server.txt";
  for (int i = 0; i < 2000 && !std::filesystem::exists(info); ++i) usleep(5000);
  std::ifstream in(info);
  int port = 0;
  std::string token;
  in >> port >> token;
  ASSERT_GT(port, 0);
  const std::string reply = round_trip(port, "{\"cmd\":\"quit\",\"id\":3,\"token\":\"" + token + "\"}");
  EXPECT_EQ(reply, "{\"id\":3,\"ok\":true}\n");
  const tw_test::child_end end = tw_test::wait_child(pid, 30);
  EXPECT_EQ(end.code, 0);
  std::ifstream report_in(dir.path() / "psx_last_run_report.json");
  std::stringstream report;
  report << report_in.rdbuf();
  EXPECT_NE(report.str().find("\"exit_origin\": \"tcp_quit\""), std::string::npos);
  // The stopped server removed its token file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "run" / ("debug-" + std::to_string(port) + ".token")));
}

}  // namespace
