#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static void set_error(std::string* error, const std::string& what, const std::string& path) {
  if (error) *error = what + " " + path + ": " + std::strerror(errno);
}

bool atomic_file_open(atomic_file* f, const std::string& target, std::string* error) {
  atomic_file_abort(f);
  f->target = target;
  f->failed = false;
  std::string templ = target + ".tmpXXXXXX";
  int fd = mkstemp(templ.data());
  if (fd < 0) {
    set_error(error, "cannot create temporary for", target);
    return false;
  }
  f->fp = fdopen(fd, "wb");
  if (f->fp == nullptr) {
    set_error(error, "cannot open temporary for", target);
    close(fd);
    unlink(templ.c_str());
    return false;
  }
  f->temp = templ;
  return true;
}

void atomic_file_write(atomic_file* f, const void* data, std::size_t size) {
  if (f->fp == nullptr || f->failed || size == 0) return;
  if (std::fwrite(data, 1, size, f->fp) != size) f->failed = true;
}

bool atomic_file_commit(atomic_file* f, bool write_through, std::string* error) {
  if (f->fp == nullptr) {
    if (error) *error = "atomic file not open";
    return false;
  }
  bool ok = !f->failed && std::fflush(f->fp) == 0;
  if (ok && write_through) ok = fsync(fileno(f->fp)) == 0;
  // mkstemp creates 0600; give the file the usual permissions.
  if (ok) fchmod(fileno(f->fp), 0644);
  if (std::fclose(f->fp) != 0) ok = false;
  f->fp = nullptr;
  if (!ok) {
    set_error(error, "cannot write", f->target);
    unlink(f->temp.c_str());
    f->temp.clear();
    return false;
  }
  if (std::rename(f->temp.c_str(), f->target.c_str()) != 0) {
    set_error(error, "cannot replace", f->target);
    unlink(f->temp.c_str());
    f->temp.clear();
    return false;
  }
  f->temp.clear();
  return true;
}

void atomic_file_abort(atomic_file* f) {
  if (f->fp) {
    std::fclose(f->fp);
    f->fp = nullptr;
  }
  if (!f->temp.empty()) {
    unlink(f->temp.c_str());
    f->temp.clear();
  }
}

bool atomic_write_file(const std::string& target, const void* data, std::size_t size,
                       bool write_through, std::string* error) {
  atomic_file f;
  if (!atomic_file_open(&f, target, error)) return false;
  atomic_file_write(&f, data, size);
  return atomic_file_commit(&f, write_through, error);
}
