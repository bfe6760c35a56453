/*
 * Keeps the settings that the capture store reads when it writes: two on/off switches held as
 * atomics, and the store path and history record, which are set under one mutex. Configuring the
 * history derives the addendum's folder from the path in force at that moment, so a later path
 * change does not move the addendum. It also restarts the store's session counters, so that they
 * belong to the new session id.
 */
#include "native/ovl_capture_settings.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/interp.h"
#include "native/ovl_capture_store.h"

namespace {

std::mutex s_mu;
std::string s_path = "overlay_captures.json";
std::atomic<bool> s_enabled{false};
std::atomic<bool> s_autocapture{false};
ovl_capture_history_state s_history;

bool tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

bool ovl_capture_set_path(const std::string& path) {
  if (path.size() >= 768) {
    std::fprintf(stderr, "tarnwick: overlay capture path is too long (%zu bytes)\n", path.size());
    return false;
  }
  std::lock_guard<std::mutex> lock(s_mu);
  s_path = path.empty() ? "overlay_captures.json" : path;
  return true;
}

const std::string& ovl_capture_store_path() { return s_path; }

void ovl_capture_set_enabled(bool on) {
  s_enabled.store(on, std::memory_order_release);
  exec_evidence_set_enabled(on);  // the core feeds the bitmaps only while this records
}
bool ovl_capture_enabled() { return s_enabled.load(std::memory_order_acquire); }

std::string ovl_capture_game_tag(const std::string& game_id) {
  if (game_id.empty()) return "UNKNOWN";
  std::string tag;
  for (char c : game_id) {
    // A longer id is cut here, which bounds the file names built from the tag. For example,
    // "AB_123.45" becomes "AB-" only where the id has a '-' itself; its '_' and '.' both come out
    // as '_', giving "AB_123_45".
    if (tag.size() == 63) break;
    tag += tag_char(c) ? c : '_';
  }
  return tag;
}

void ovl_capture_enable_history(bool enabled, const char* immutable_dir, const std::string& game_id) {
  ovl_capture_history_state h;
  h.enabled = enabled;
  if (immutable_dir != nullptr) h.immutable_dir = std::string(immutable_dir).substr(0, 599);
  h.game_tag = ovl_capture_game_tag(game_id);
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  h.session_id = std::string(stamp) + "-p" + std::to_string(static_cast<long>(getpid()));
  {
    std::lock_guard<std::mutex> lock(s_mu);
    // Either slash ends the folder part: "saves/caps.json" puts the addendum in "saves", and a
    // bare file name puts it in ".".
    std::size_t cut = s_path.find_last_of("/\\");
    std::string folder = cut == std::string::npos ? "." : s_path.substr(0, cut).substr(0, 511);
    h.addendum_path = folder + "/overlay_captures.addendum.jsonl";
    s_history = h;
  }
  // Called after the lock above is released; the store takes its own mutex, so the two are not
  // held together here.
  ovl_capture_store_history_reset();
  if (enabled) {
    std::printf("tarnwick: durable overlay capture history enabled (%s%s%s)\n", h.addendum_path.c_str(),
                h.immutable_dir.empty() ? "" : "; immutable dir=", h.immutable_dir.c_str());
    std::fflush(stdout);
  }
}

const ovl_capture_history_state& ovl_capture_history() { return s_history; }

void ovl_autocapture_set_enabled(bool on) { s_autocapture.store(on, std::memory_order_release); }
bool ovl_autocapture_enabled() { return s_autocapture.load(std::memory_order_acquire); }

void ovl_capture_settings_reset() {
  std::lock_guard<std::mutex> lock(s_mu);
  s_path = "overlay_captures.json";
  s_enabled.store(false);
  s_autocapture.store(false);
  s_history = {};
  exec_evidence_set_enabled(false);
}
