#include "frontend/port_ini_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/file_read.h"

std::string port_ini_format(const port_ini_table& table) {
  std::string text = PORT_INI_HEADER;
  for (const auto& [key, value] : table.entries) {
    text += key;
    text += '=';
    text += value;
    text += '\n';
  }
  return text;
}

static bool read_whole(const std::string& path, std::string* out, std::string* reason);

// Makes "<target>.bak" a whole copy of the current target: a hard link under
// a temporary name renamed over the old backup (so the backup, too, is
// always whole), else a copy through the atomic writer. True when there was
// nothing to keep or the backup is in place.
static bool keep_backup(const std::string& target, std::string* error) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    if (error) *error = "cannot read " + target + ": " + std::strerror(errno);
    return false;
  }
  const std::string backup = target + ".bak";
  const std::string link_name = backup + ".link";
  unlink(link_name.c_str());
  if (link(target.c_str(), link_name.c_str()) == 0) {
    if (std::rename(link_name.c_str(), backup.c_str()) == 0) return true;
    unlink(link_name.c_str());
  }
  std::string old, reason;
  if (!read_whole(target, &old, &reason)) {
    if (error) *error = "cannot read " + target + ": " + reason;
    return false;
  }
  return atomic_write_file(backup, old.data(), old.size(), true, error);
}

// The whole file, checked on its descriptor and at most 64 MiB; false with
// *reason set when it cannot be read so.
static bool read_whole(const std::string& path, std::string* out, std::string* reason) {
  constexpr std::uint64_t k_cap = 64u << 20;
  const file_read_status st = file_read_capped(path, file_links::follow, k_cap, out);
  if (st == file_read_status::ok) return true;
  *reason = file_read_reason(st, k_cap);
  return false;
}

// Nothing or a plain file may stand at the target: anything else (a folder,
// a device) is refused before any file is made.
static bool target_writable(const std::string& target, std::string* error) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    if (error) *error = "cannot read " + target + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISREG(st.st_mode)) return true;
  if (error) *error = target + " is not a file";
  return false;
}

bool port_ini_write_table(const port_ini_table& table, std::string* error) {
  const std::string target = table.path.string();
  if (target.empty()) {
    if (error) *error = "no port settings path";
    return false;
  }
  if (!target_writable(target, error)) return false;
  // The temporary is created first, so a folder that cannot take it (read
  // only, missing) fails before anything else is touched.
  atomic_file f;
  if (!atomic_file_open(&f, target, error)) return false;
  const std::string text = port_ini_format(table);
  atomic_file_write(&f, text.data(), text.size());
  if (!keep_backup(target, error)) {
    atomic_file_abort(&f);
    return false;
  }
  return atomic_file_commit(&f, true, error);
}

bool port_ini_write() { return port_ini_write_table(port_ini, nullptr); }
