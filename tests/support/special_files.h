// Nodes that are not regular files, for tests of readers that must refuse
// them: a socket node, and a guard for a reader that might block on a FIFO.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>

namespace tw_test {

// Makes a Unix socket node at `path` (it stays after the socket is closed).
inline bool make_socket_node(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof addr.sun_path) return false;
  std::strcpy(addr.sun_path, path.c_str());
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return false;
  const bool ok = ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);
  return ok;
}

// Waits up to two seconds for `done`. A reader still blocked then (opening
// `fifo` and waiting for a writer) is freed by opening the FIFO for writing,
// so the test fails instead of hanging. True when it finished by itself.
template <typename T>
bool finishes_by_itself(std::future<T>& done, const std::filesystem::path& fifo) {
  if (done.wait_for(std::chrono::seconds(2)) == std::future_status::ready) return true;
  const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (w >= 0) ::close(w);
  done.wait();
  return false;
}

}  // namespace tw_test
