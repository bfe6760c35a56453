// A fresh folder for one test, removed with everything in it when the test
// ends; optionally the working directory while it lives.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tw_test {

class scratch_dir {
 public:
  // base: the folder it is made in (a fuzz target's scratch lies in memory).
  explicit scratch_dir(const char* tag, bool enter = false, const char* base = "/tmp") {
    std::string tmpl = std::string(base) + "/tw_" + std::string(tag) + "_XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    if (enter && !path_.empty()) {
      old_cwd_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~scratch_dir() {
    std::error_code ec;
    if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_, ec);
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_cwd_;
};

}  // namespace tw_test
