// The settings of the overlay capture store that the native code set-up
// makes: the store's path (at most 767 characters), whether loads are
// recorded, the durable history (its game tag, session id, addendum path and
// immutable folder) and whether the periodic autocapture runs.
#pragma once

#include <string>

// An empty path means "overlay_captures.json"; 768 characters or more is
// refused with a line on standard error.
bool ovl_capture_set_path(const std::string& path);
const std::string& ovl_capture_store_path();
void ovl_capture_set_enabled(bool on);
bool ovl_capture_enabled();

struct ovl_capture_history_state {
  bool enabled = false;
  std::string immutable_dir;  // empty: no immutable copies
  std::string game_tag;       // letters, digits and '-' of the game id, others '_'
  std::string session_id;     // "<UTC %Y%m%dT%H%M%SZ>-p<pid>"
  std::string addendum_path;  // <store folder>/overlay_captures.addendum.jsonl
};
// Resets and configures the history (after ovl_capture_set_path); prints a
// line when enabled. `immutable_dir` may be null.
void ovl_capture_enable_history(bool enabled, const char* immutable_dir, const std::string& game_id);
const ovl_capture_history_state& ovl_capture_history();
// The game tag rule: "UNKNOWN" for an empty id, at most 63 characters.
std::string ovl_capture_game_tag(const std::string& game_id);

void ovl_autocapture_set_enabled(bool on);
bool ovl_autocapture_enabled();

// Back to the start state (tests).
void ovl_capture_settings_reset();
