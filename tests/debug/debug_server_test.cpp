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
    o.any_free_port = true;
    o.busy_timeout_ms = busy_ms;
    o.receive_timeout_ms = receive_ms;
    o.runtime_dir = (dir.path() / "run").string();
    o.output_dir = (dir.path() / "out").string();
    if (debug_server_start(o)) debug_server_status(nullptr, &port, nullptr);
  }
  ~server_fixture() { debug_server_stop(); }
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
      // another value.
      {"{\"cmd\":\"frame\",\"id\":7}", "{\"id\":0,\"ok\":false,\"err\":\"missing or wrong token\"}\n"},
      {"{\"cmd\":\"ping\"}", "{\"id\":0,\"ok\":false,\"err\":\"missing or wrong token\"}\n"},
      {"{\"cmd\":\"frame\",\"token\":\"00000000000000000000000000000000\"}",
       "{\"id\":0,\"ok\":false,\"err\":\"missing or wrong token\"}\n"},
      {"{\"cmd\":\"frame\",\"note\":\"\\\"token\\\":\\\"" + debug_server_token() + "\\\"\"}",
       "{\"id\":0,\"ok\":false,\"err\":\"missing or wrong token\"}\n"},
      {"frame", "{\"id\":0,\"ok\":false,\"err\":\"missing or wrong token\"}\n"},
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

// 64 clients that connect, send nothing and connect again as soon as they
// are dropped (more than the server holds): a valid client is still
// answered at once, request after request, and the idle ones are dropped
// (by their deadline or to make room) and come back.
TEST(debug_server, idle_clients_that_reconnect_do_not_keep_a_valid_one_waiting) {
  server_fixture s(30000, 2000);
  ASSERT_GT(s.port, 0);
  host_frame_count = 31;
  poller p;
  std::atomic<bool> stop{false};
  std::atomic<int> drops{0};
  std::atomic<int> replies_to_idle{0};
  std::vector<std::thread> idle;
  for (int i = 0; i < 64; ++i) {
    idle.emplace_back([&] {
      while (!stop.load()) {
        const int fd = connect_to(s.port);
        if (fd < 0) continue;
        for (;;) {
          pollfd pf{fd, POLLIN, 0};
          if (poll(&pf, 1, 50) > 0) {
            char c;
            if (recv(fd, &c, 1, 0) > 0) replies_to_idle.fetch_add(1);
            drops.fetch_add(1);
            break;
          }
          if (stop.load()) break;
        }
        close(fd);
      }
    });
  }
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
  stop = true;
  for (std::thread& t : idle) t.join();
  EXPECT_LT(worst, 3000) << "a valid request waited behind the idle clients";
  EXPECT_GE(drops.load(), 64) << "the idle clients were never dropped";
  EXPECT_EQ(replies_to_idle.load(), 0) << "an idle client got a reply";
}

// With every place taken, a new connection closes the oldest one that has
// not sent a whole line (a partial line counts as none); the newer ones
// stay, and a valid client is answered.
TEST(debug_server, when_full_the_oldest_connection_without_a_whole_line_is_closed) {
  tw_test::scratch_dir dir("dbg_server_full");
  debug_server_options o;
  o.any_free_port = true;
  o.receive_timeout_ms = 20000;
  o.max_connections = 3;
  o.runtime_dir = (dir.path() / "run").string();
  o.output_dir = (dir.path() / "out").string();
  ASSERT_TRUE(debug_server_start(o));
  int port = 0;
  debug_server_status(nullptr, &port, nullptr);
  host_frame_count = 8;
  poller p;
  auto closed_within = [](int fd, int ms) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, ms) <= 0) return false;
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
  };
  const int a = connect_to(port);
  ASSERT_GE(a, 0);
  send(a, "{\"cmd\"", 6, MSG_NOSIGNAL);  // a partial line
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int b = connect_to(port);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int c = connect_to(port);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(closed_within(a, 200)) << "closed with a place free";
  // A fourth: the oldest, a, goes.
  const int d = connect_to(port);
  EXPECT_TRUE(closed_within(a, 2000)) << "the oldest was kept";
  EXPECT_FALSE(closed_within(b, 200));
  // A valid client takes b's place and is answered; c and d stay.
  EXPECT_EQ(round_trip(port, with_token("\"cmd\":\"frame\",\"id\":2")), "{\"id\":2,\"ok\":true,\"frame\":8}\n");
  EXPECT_TRUE(closed_within(b, 2000));
  EXPECT_FALSE(closed_within(c, 200));
  EXPECT_FALSE(closed_within(d, 200));
  for (int fd : {a, b, c, d}) close(fd);
  debug_server_stop();
}

TEST(debug_server, ping_answers_and_busy_times_out_while_nobody_polls) {
  server_fixture s(300);
  ASSERT_GT(s.port, 0);
  host_frame_count = 5;
  EXPECT_EQ(round_trip(s.port, with_token("\"cmd\":\"ping\"")), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
  EXPECT_EQ(round_trip(s.port, with_token("\"cmd\":\"frame\",\"id\":1")), "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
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
    if (r.mode >= 0 && r.owner < 0 && !r.taken)
      EXPECT_EQ(error, path + " belongs to another user or is open to others");
    struct stat st {};
    if (r.mode == -1 && stat(path.c_str(), &st) == 0) EXPECT_EQ(st.st_mode & 0777, 0700u);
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
