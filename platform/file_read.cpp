/*
 * Opens a path once, checks the resulting descriptor, and takes every later byte from that
 * descriptor, so the checks and the data concern the same file. Both whole-file readers and the
 * first-line reader go through read_whole, which pairs file_open_regular with read_open; the
 * stream opener hands the checked descriptor to stdio instead. No state is kept between calls.
 */
#include "platform/file_read.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Closes the descriptor on each way out of read_whole; a negative fd, as after a refused open,
// leaves nothing to close.
struct fd_owner {
  int fd = -1;
  ~fd_owner() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads until `n` bytes are in or the file ends; the count read, or -1.
long long read_up_to(int fd, char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    // read may deliver less than was asked for, so each pass asks for the remainder at the
    // matching offset.
    const ssize_t r = ::read(fd, out + got, n - got);
    // A signal arrived before any byte was transferred: nothing is lost, and the same request is
    // made again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long long>(got);
}

template <typename Bytes>
file_read_status read_open(int fd, const struct stat& st, Bytes* out) {
  // Exactly the size fstat gave, then one byte more to see the end: a file
  // is never read past its cap, however it changes meanwhile.
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  Bytes bytes;
  bytes.resize(size + 1);
  const long long got = read_up_to(fd, reinterpret_cast<char*>(bytes.data()), size + 1);
  // With a size of 100 the request is for 101 bytes: 99 read is cannot_read, 101 is changed, and
  // exactly 100 goes on.
  if (got < 0 || static_cast<std::size_t>(got) < size) return file_read_status::cannot_read;
  if (static_cast<std::size_t>(got) > size) return file_read_status::changed;
  // Drops the spare byte, which was only there to detect growth.
  bytes.resize(size);
  *out = std::move(bytes);
  return file_read_status::ok;
}

template <typename Bytes>
file_read_status read_whole(const std::filesystem::path& path, file_links links, std::uint64_t cap, Bytes* out) {
  struct stat st {};
  file_read_status why = file_read_status::ok;
  fd_owner f;
  f.fd = file_open_regular(path, links, cap, &st, &why);
  if (f.fd < 0) return why;
  return read_open(f.fd, st, out);
}

}  // namespace

int file_open_regular(const std::filesystem::path& path, file_links links, std::uint64_t cap, struct stat* st,
                      file_read_status* why) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == file_links::refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    // Saved at once, because the lstat below may overwrite errno.
    const int open_errno = errno;
    // A socket does not open at all; it is named by its kind all the same.
    struct stat named {};
    const bool lstat_ok = ::lstat(path.c_str(), &named) == 0;
    // ELOOP also comes from a chain of too many links, so `link` can be the answer even when links
    // are followed.
    if (open_errno == ELOOP || (lstat_ok && links == file_links::refuse && S_ISLNK(named.st_mode)))
      *why = file_read_status::link;
    else if (lstat_ok && !S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode))
      *why = file_read_status::not_regular;
    else
      *why = file_read_status::cannot_open;
    return -1;
  }
  if (::fstat(fd, st) != 0) {
    ::close(fd);
    *why = file_read_status::cannot_open;
    return -1;
  }
  // A folder or a FIFO opens without error with these flags, so its kind is only caught here.
  if (!S_ISREG(st->st_mode) || st->st_size < 0) {
    ::close(fd);
    *why = file_read_status::not_regular;
    return -1;
  }
  // The size is known not to be negative here, so the cast keeps its value. A file of exactly
  // `cap` bytes passes.
  if (static_cast<std::uint64_t>(st->st_size) > cap) {
    ::close(fd);
    *why = file_read_status::too_large;
    return -1;
  }
  *why = file_read_status::ok;
  return fd;
}

file_read_status file_read_all(int fd, const struct stat& st, std::string* out) { return read_open(fd, st, out); }

file_read_status file_read_capped(const std::filesystem::path& path, file_links links, std::uint64_t cap,
                                  std::string* out) {
  return read_whole(path, links, cap, out);
}

file_read_status file_read_capped(const std::filesystem::path& path, file_links links, std::uint64_t cap,
                                  std::vector<std::uint8_t>* out) {
  return read_whole(path, links, cap, out);
}

std::FILE* file_open_stream(const std::filesystem::path& path, file_links links, std::uint64_t cap,
                            file_read_status* why, std::uint64_t* size_out) {
  struct stat st {};
  file_read_status status = file_read_status::ok;
  const int fd = file_open_regular(path, links, cap, &st, &status);
  if (fd >= 0) {
    // On success the stream owns the descriptor and fclose closes it; when fdopen fails it is
    // still owned here and must be closed.
    if (std::FILE* f = ::fdopen(fd, "rb")) {
      if (why != nullptr) *why = file_read_status::ok;
      if (size_out != nullptr) *size_out = static_cast<std::uint64_t>(st.st_size);
      return f;
    }
    ::close(fd);
    status = file_read_status::cannot_open;
  }
  if (why != nullptr) *why = status;
  return nullptr;
}

bool file_read_first_line(const std::filesystem::path& path, file_links links, std::uint64_t cap,
                          std::string* line) {
  std::string text;
  // The whole file must fit the cap, not just its first line. Without a line feed, find gives npos
  // and substr keeps the entire text.
  if (read_whole(path, links, cap, &text) != file_read_status::ok) return false;
  *line = text.substr(0, text.find('\n'));
  return true;
}

std::string file_read_reason(file_read_status status, std::uint64_t cap) {
  switch (status) {
    case file_read_status::ok: return "";
    case file_read_status::cannot_open: return "it cannot be opened";
    case file_read_status::link: return "it is a symbolic link";
    case file_read_status::not_regular: return "it is not a regular file";
    case file_read_status::too_large: return "it is larger than " + std::to_string(cap) + " bytes";
    case file_read_status::cannot_read: return "it cannot be read";
    case file_read_status::changed: return "it changed while it was read";
  }
  return "";
}
