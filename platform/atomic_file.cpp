#include "platform/atomic_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static void set_error(std::string* error, const std::string& what, const std::string& path,
                      int err) {
  if (error) *error = what + " " + path + ": " + std::strerror(err);
}
static void set_error(std::string* error, const std::string& what, const std::string& path) {
  set_error(error, what, path, errno);
}

static std::string folder_of(const std::string& target) {
  const std::size_t slash = target.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return target.substr(0, slash);
}

// The rename is durable only once the folder that holds the name is synced.
static bool sync_folder(const std::string& target) {
  const int fd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
  close(fd);
  return ok;
}

static constexpr char TEMP_SUFFIX[] = ".tmpXXXXXX";
static constexpr std::size_t TEMP_SUFFIX_LEN = sizeof TEMP_SUFFIX - 1;

bool atomic_file_open(atomic_file* f, const std::string& target, std::string* error) {
  atomic_file_abort(f);
  f->target = target;
  f->failed = false;
  f->failed_errno = 0;
  std::string templ = target + TEMP_SUFFIX;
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
  if (std::fwrite(data, 1, size, f->fp) != size) {
    f->failed = true;
    f->failed_errno = errno != 0 ? errno : EIO;
  }
}

// The process's umask, read without changing it (umask() sets it for every
// thread while it is asked); 022 when the kernel does not say.
static mode_t process_umask() {
  mode_t mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned value = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    std::fclose(status);
  }
  return mask;
}

// Gives the temporary (made 0600 by mkstemp) the permissions of the file
// `like`: its mode and, where this user may give it, its group; a group the
// user cannot give loses the group's access instead. With no such file, what
// the umask leaves of 0666.
static void give_permissions(int fd, const char* like) {
  struct stat st;
  if (stat(like, &st) != 0 || !S_ISREG(st.st_mode)) {
    fchmod(fd, 0666 & ~process_umask());
    return;
  }
  mode_t mode = st.st_mode & 0777;
  struct stat mine;
  if (fstat(fd, &mine) == 0 && mine.st_gid != st.st_gid && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0)
    mode &= ~static_cast<mode_t>(0070);
  fchmod(fd, mode);
}

// Puts the finished temporary in the target's place: over it, or (`keep`)
// only where no file of that name is yet (*exists says so when there is).
static int put_in_place(const std::string& temp, const std::string& target, bool keep, bool* exists) {
  if (!keep) return std::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
  int err = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system that cannot rename without replacing: a second name,
    // which is never made over an existing one, then the temporary's goes.
    err = link(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (err == 0) unlink(temp.c_str());
  }
  if (err == EEXIST && exists != nullptr) *exists = true;
  return err;
}

static bool commit(atomic_file* f, bool write_through, bool keep, bool* exists, const char* mode_of,
                   std::string* error) {
  if (exists != nullptr) *exists = false;
  if (f->fp == nullptr) {
    if (error) *error = "atomic file not open";
    return false;
  }
  // The first failure's errno is kept: fclose and unlink may change it.
  int err = f->failed ? f->failed_errno : 0;
  if (err == 0 && std::fflush(f->fp) != 0) err = errno;
  if (err == 0 && write_through && fsync(fileno(f->fp)) != 0) err = errno;
  if (err == 0) give_permissions(fileno(f->fp), mode_of != nullptr ? mode_of : f->target.c_str());
  if (std::fclose(f->fp) != 0 && err == 0) err = errno;
  f->fp = nullptr;
  if (err != 0) {
    set_error(error, "cannot write", f->target, err);
    unlink(f->temp.c_str());
    f->temp.clear();
    return false;
  }
  if ((err = put_in_place(f->temp, f->target, keep, exists)) != 0) {
    set_error(error, keep ? "cannot make" : "cannot replace", f->target, err);
    unlink(f->temp.c_str());
    f->temp.clear();
    return false;
  }
  f->temp.clear();
  if (write_through && !sync_folder(f->target)) {
    // The new contents are in place; only their survival of a power cut is
    // not certain.
    set_error(error, "cannot sync the folder of", f->target);
    return false;
  }
  return true;
}

bool atomic_file_commit(atomic_file* f, bool write_through, std::string* error) {
  return commit(f, write_through, false, nullptr, nullptr, error);
}

static bool temp_name_of(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + TEMP_SUFFIX_LEN) return false;
  if (name.compare(0, base.size(), base) != 0) return false;
  if (name.compare(base.size(), 4, ".tmp") != 0) return false;
  for (std::size_t i = base.size() + 4; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

int atomic_file_sweep(const std::string& target) {
  const std::size_t slash = target.find_last_of('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) return 0;
  const std::string folder = folder_of(target);
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (!temp_name_of(name, base)) continue;
    const std::string path = (folder == "/" ? "" : folder) + "/" + name;
    struct stat st;
    // Only plain files: a folder or link of that name is nothing this writer made.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlink(path.c_str()) == 0) ++removed;
  }
  closedir(d);
  return removed;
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

bool atomic_write_new_file(const std::string& target, const void* data, std::size_t size, bool write_through,
                           bool* exists, std::string* error, const char* mode_of) {
  if (exists != nullptr) *exists = false;
  atomic_file f;
  if (!atomic_file_open(&f, target, error)) return false;
  atomic_file_write(&f, data, size);
  return commit(&f, write_through, true, exists, mode_of, error);
}
