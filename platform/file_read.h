// Whole-file reads of files that others may have given or placed: a pack's
// index, a translation, a package's payload. Such a path can name a FIFO
// (an open that waits for a writer for ever), a device, a folder, or a link
// to something else; a file can be far larger than anything it should hold.
//
// So the file is opened without blocking (O_NONBLOCK: a FIFO opens at once),
// optionally without following a link at its last component (O_NOFOLLOW),
// never inherited by a child (O_CLOEXEC); the opened descriptor must be a
// regular file (fstat), and everything after is read through that one
// descriptor. The read is bounded: a file whose size is past the cap is
// refused before anything is read, and at most cap + 1 bytes are ever read,
// so a file that grows while it is read is refused too.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

enum class file_read_status {
  ok,
  cannot_open,  // missing, unreadable, or a socket's kind of node that does not open
  link,         // a symbolic link, where links are not followed
  not_regular,  // a FIFO, a folder, a device, a socket
  too_large,    // its size, or what was read of it, is past the cap
  cannot_read,  // a read failed, or it holds fewer bytes than its size said
  changed,      // it held more bytes than its size said (it grew while read)
};

enum class file_links { follow, refuse };

// No bound on the size: for files read a piece at a time (disc images).
inline constexpr std::uint64_t k_file_any_size = UINT64_MAX;

// Opens `path` as above and checks the descriptor: the descriptor (the
// caller closes it) with *st filled, or -1 with *why set. A size past `cap`
// is too_large.
int file_open_regular(const std::filesystem::path& path, file_links links, std::uint64_t cap, struct stat* st,
                      file_read_status* why);

// Reads the whole of a descriptor from file_open_regular into *out: exactly
// the st_size bytes fstat gave (fewer is cannot_read, more is changed).
// *out is untouched unless the answer is ok.
file_read_status file_read_all(int fd, const struct stat& st, std::string* out);

// file_open_regular, then file_read_all; the descriptor is closed.
file_read_status file_read_capped(const std::filesystem::path& path, file_links links, std::uint64_t cap,
                                  std::string* out);
file_read_status file_read_capped(const std::filesystem::path& path, file_links links, std::uint64_t cap,
                                  std::vector<std::uint8_t>* out);

// file_open_regular, then a binary stdio stream over the checked descriptor
// (the caller closes it with fclose), for files read a piece at a time or
// line by line: nullptr with *why set (when given) otherwise. *size_out
// (when given) gets the size fstat gave.
std::FILE* file_open_stream(const std::filesystem::path& path, file_links links, std::uint64_t cap,
                            file_read_status* why = nullptr, std::uint64_t* size_out = nullptr);

// file_read_capped, then the text before its first line feed: false when
// the file is refused.
bool file_read_first_line(const std::filesystem::path& path, file_links links, std::uint64_t cap,
                          std::string* line);

// A few words for a refusal: "it is not a regular file", "it is a symbolic
// link", "it cannot be opened", "it is larger than <cap> bytes", "it cannot
// be read", "it changed while it was read"; "" for ok.
std::string file_read_reason(file_read_status status, std::uint64_t cap);
