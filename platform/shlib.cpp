#include "platform/shlib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/elf_dynsym.h"

namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The owner and mode rule shared by files and folders.
bool stat_trusted(const struct stat& st, std::string* error) {
  if (st.st_uid != geteuid()) return fail(error, "not owned by this user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return fail(error, "writable by others");
  return true;
}

}  // namespace

bool shlib_dir_trusted(const std::string& dir, std::string* error) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(error, "folder cannot be opened");
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  close(fd);
  if (!ok) return fail(error, "not a folder");
  return stat_trusted(st, error);
}

bool shlib_open_checked(const std::string& path, shlib_file* out, std::string* error) {
  shlib_close(out);
  // The folder is opened and checked first and the file is opened inside
  // that very folder, so neither can be swapped between check and open.
  std::string::size_type slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return fail(error, "its folder cannot be opened");
  struct stat st;
  if (fstat(dfd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    close(dfd);
    return fail(error, "its folder is not a folder");
  }
  std::string why;
  if (!stat_trusted(st, &why)) {
    close(dfd);
    return fail(error, "its folder is " + why);
  }
  int fd = openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  close(dfd);
  if (fd < 0) return fail(error, "cannot be opened (or is a symbolic link)");
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(error, "not a regular file");
  }
  if (!stat_trusted(st, error)) {
    close(fd);
    return false;
  }
  if (!elf_read_fd(fd, &out->bytes, error)) {
    close(fd);
    out->bytes.clear();
    return false;
  }
  out->fd = fd;
  return true;
}

void shlib_close(shlib_file* f) {
  if (f->fd >= 0) close(f->fd);
  f->fd = -1;
  f->bytes.clear();
}

void* shlib_load(shlib_file* f, std::string* error) {
  if (f->fd < 0) {
    fail(error, "no checked file");
    return nullptr;
  }
  std::string proc = "/proc/self/fd/" + std::to_string(f->fd);
  // A library of that name still loaded would be answered instead of this
  // file: refuse rather than run the wrong code.
  if (void* old = dlopen(proc.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(old);
    fail(error, "descriptor name already taken by a loaded library");
    return nullptr;
  }
  void* h = dlopen(proc.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* e = dlerror();
    fail(error, e ? e : "dlopen failed");
    return nullptr;
  }
  f->bytes.clear();
  f->bytes.shrink_to_fit();
  return h;
}

void* shlib_symbol(void* handle, const char* name) { return handle ? dlsym(handle, name) : nullptr; }

void shlib_unload(void* handle, shlib_file* f) {
  if (handle == nullptr) {
    shlib_close(f);
    return;
  }
  dlclose(handle);
  if (f->fd < 0) return;
  std::string proc = "/proc/self/fd/" + std::to_string(f->fd);
  if (void* still = dlopen(proc.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    // Still mapped (another reference holds it): its name must stay unique,
    // so the descriptor stays open with it.
    dlclose(still);
    f->fd = -1;
    f->bytes.clear();
    return;
  }
  shlib_close(f);
}
