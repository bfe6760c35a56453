// The texture-pack session: the pack folder the user chose, the two pack
// kinds found there (a Hashes.ini-kind pack when the folder is one, and the
// config.yaml-kind pack that every session has, since dumps go through it),
// the replacement and dumping switches, the compositions the per-draw lookup
// builds, the history of uploads that name a replacement, and the counters
// diagnostics report.
//
// At most one session is current. Opening builds a whole new session and
// only then replaces the current one, so a failed open leaves the old one as
// it was; reopening the same folder while it replaces or dumps carries the
// upload tracking over. Every open and close raises the generation counter,
// which each lookup result carries, so the renderer never reuses a texture
// cached under an older session.
//
// Main-thread operations (open, close, reload, dump switch, diagnostics)
// first make the render thread idle through the renderer port's named syncs;
// the session itself has no lock.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "core/types.h"
#include "hdtex/hd_composition.h"

struct hashes_ini_pack;
struct config_yaml_pack;

// A VRAM rectangle of a past upload (x + w may pass 1024, y + h 512; reads
// wrap).
struct hd_reseed_rect {
  u16 x = 0, y = 0, w = 0, h = 0;
  bool operator==(const hd_reseed_rect& o) const {
    return x == o.x && y == o.y && w == o.w && h == o.h;
  }
};

// The diagnostics record; the names are the keys the debug command reports.
struct hd_diag_info {
  const char* root = "";
  i32 active = 0;        // replacements or dumping on
  i32 replacements = 0;
  i32 dump = 0;          // dumping on and not failed
  i32 format = 0;        // 1 Hashes.ini kind, 2 config.yaml kind
  u64 draw_queries = 0, matched_draws = 0, ready_draws = 0, applied_draws = 0;
  u64 dumped_textures = 0;
  u64 replacement_count = 0;
  const char* diagnostic = "";
  u64 pending_dump_sources = 0;
  u64 composition_hits = 0, composition_builds = 0, composition_pixels = 0;
  u64 gl_uploads = 0, gl_evictions = 0;
  u64 decoded_images = 0, decode_evictions = 0, decoded_bytes = 0;
};

struct texture_pack_session {
  std::string root;                     // as the caller gave it
  hashes_ini_pack* pack = nullptr;      // owned; null for a config.yaml-kind folder
  config_yaml_pack* yaml_pack = nullptr;  // owned; never null in a current session
  u8 replacements = 0;
  u8 dumping = 0;
  u8 dump_failed = 0;
  u8 copy_pending = 0;
  hd_composition_cache compositions;
  std::string last_message;
  std::deque<std::string> message_log;  // interned diagnostic texts, never shrinks
  std::vector<hd_reseed_rect> upload_history;
  hd_diag_info counters;  // only the counter fields are kept
};

extern texture_pack_session* hd_current_session;
extern u64 hd_session_generation;  // 1 at start

constexpr std::size_t HD_HISTORY_MAX = 256;
constexpr u64 HD_HISTORY_MAX_PIXELS = 0x80000;

// Opens (or reopens) the pack at root: 1, or 0 with the reason in the
// buffer and the current session untouched. A null or empty root with both
// switches off closes the session.
int texture_pack_open(const char* root, int replacements, int dumping, char* error,
                      std::size_t capacity);
void texture_pack_close();
// Reopens the current root with the current switches.
int texture_pack_reload(char* error, std::size_t capacity);
// Stores the session in the slot and destroys the one that was there.
void texture_pack_session_swap(texture_pack_session** slot, texture_pack_session* session);
void hd_set_dump(int on);
void hd_diag(hd_diag_info* out);
// Drops the renderer's replacement textures, the compositions, a pending
// copy, the pack's upload store and the dump tracking; the upload history
// stays.
void hd_flush_all();
int hd_replacements_active();
int hd_dumping_active();
int hd_tracking_wanted();

// The HD-textures mod feature.
int mod_hd_textures_apply(const char* resource_id, int replacements, int dumping);
int mod_hd_textures_set_dump(int on);
int mod_hd_textures_reload();

// What the feature asks of the mod runtime: the folder of the selected
// resource (1 with the path in the buffer). Null until start-up installs it
// (app_install_ports).
extern int (*hd_mod_resource_path)(const char* resource_id, char* path, std::size_t capacity);

// The root's kind as the open decides it: 1 when "Hashes.ini" exists in the
// root or its parent, or the root's last component ends in
// "-texture-replacements".
int hd_root_is_hashes_ini(const std::string& root);
