/*
 * Opens, swaps, reloads, closes and reports on the session that hd_current_session points to.
 * texture_pack_open turns exceptions into an error text around open_session, which builds a
 * session aside, finishes the current one's dumps, carries tracking over for an unchanged root and
 * installs the result through texture_pack_session_swap. Closing and the exit handler use the same
 * swap to get rid of a session. Renderer calls go through the port, and on open and close the mode
 * and cache calls come before the swap, while the old session still exists. The mod functions at
 * the end wrap these operations for the mod feature.
 */
#include "hdtex/hd_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "hdtex/hd_containment.h"
#include "hdtex/hd_dump_emit.h"
#include "hdtex/hd_dump_track.h"
#include "hdtex/hd_notify.h"
#include "hdtex/hd_pack_handover.h"
#include "hdtex/hd_pack.h"
#include "hdtex/hd_renderer_port.h"
#include "hdtex/hd_tracking.h"
#include "hdtex/hd_yaml_pack.h"

namespace fs = std::filesystem;

texture_pack_session* hd_current_session = nullptr;
u64 hd_session_generation = 1;
int (*hd_mod_resource_path)(const char*, char*, std::size_t) = nullptr;

namespace {

// The session still current at exit goes with the process (its loader and
// worker threads are stopped), without touching the renderer; what it still
// had to dump is written first, so a dumping run that simply ends loses
// none of its dumps. Registered at the first open, the handler runs before
// the static objects the pack threads use are destroyed.
void exit_handler() {
  texture_pack_session* s = hd_current_session;
  // A dump already marked as failed is not tried again here. A failed write is only printed, and
  // the session is destroyed all the same.
  if (s != nullptr && s->dumping != 0 && s->dump_failed == 0 && s->yaml_pack != nullptr) {
    char message[256] = {0};
    if (hd_dump_finalize(s->yaml_pack, message, sizeof message) != 1)
      std::fprintf(stderr, "tarnwick: texture pack: %s\n", message);
  }
  texture_pack_session_swap(&hd_current_session, nullptr);
}

void register_exit_handler() {
  // A static local is initialised once, so however many packs are opened the handler is registered
  // a single time.
  static const bool registered = std::atexit(exit_handler) == 0;
  (void)registered;
}

void put(char* error, std::size_t capacity, const char* text) {
  if (error != nullptr && capacity > 0) std::snprintf(error, capacity, "%s", text);
}

void sync(const char* label) { hd_renderer_calls().sync_named(label); }
void clear_cache() { hd_renderer_calls().clear_cache(); }
void set_mode(int mode) { hd_renderer_calls().set_mode(mode); }

// Stops at one character so that a bare "/" survives: "packs//" becomes "packs", but "/" stays
// "/".
std::string without_trailing_separators(std::string s) {
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

std::string last_component(const std::string& root) {
  const std::string s = without_trailing_separators(root);
  const std::size_t cut = s.find_last_of("/\\");
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

bool object_exists(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  // An error such as a denied folder counts as absent.
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

int finalize(texture_pack_session* s, char* error, std::size_t capacity) {
  if (s->yaml_pack == nullptr) return 1;
  return hd_dump_finalize(s->yaml_pack, error, capacity) == 1 ? 1 : 0;
}

// Takes both half-built sessions from the open's guard and replaced ones from the swap; null is
// accepted because the guard passes it after a successful open.
void destroy(texture_pack_session* s) {
  if (s == nullptr) return;
  hashes_ini_pack_free(s->pack);
  s->pack = nullptr;
  config_yaml_pack_free(s->yaml_pack);
  s->yaml_pack = nullptr;
  delete s;
}

// Carries the tracking of the current session into the new one.
const char* carry_over(texture_pack_session* from, texture_pack_session* to) {
  if (!hd_dump_carry_over(to->yaml_pack, from->yaml_pack))
    return "Could not preserve texture-upload tracking during reload.";
  // The upload store and history move only between two Hashes.ini-kind packs; the dump tracking
  // above moves for either kind. The result is null on success, otherwise the text to report.
  if (from->pack != nullptr && to->pack != nullptr) {
    u8* data = nullptr;
    std::size_t size = 0;
    if (!hd_store_serialize(&from->pack->store, &data, &size))
      return "Could not save Zuvaru texture-upload tracking during reload.";
    const int ok = hd_store_deserialize(&to->pack->store, data, size);
    // The serialized bytes belong to this function, so they are freed before the result is tested
    // and neither path leaks them.
    std::free(data);
    if (!ok) return "Could not restore Zuvaru texture-upload tracking during reload.";
    to->upload_history = from->upload_history;
  }
  return nullptr;
}

int open_session(const char* root, int replacements, int dumping, char* error,
                 std::size_t capacity) {
  register_exit_handler();
  auto* s = new texture_pack_session;
  // Destroys the unfinished session on every early return and on an exception, until s is set to
  // null below.
  struct guard {
    texture_pack_session** s;
    ~guard() { destroy(*s); }
  } owned{&s};
  s->root = root;
  s->replacements = replacements != 0 ? 1 : 0;
  s->dumping = dumping != 0 ? 1 : 0;

  // For a root of the Hashes.ini kind a failed load ends the open with its error. For another root
  // the load is merely tried: its message is dropped and the session goes on with the
  // config.yaml-kind pack alone.
  if (hd_root_is_hashes_ini(s->root)) {
    if (!hashes_ini_pack_load(root, &s->pack, error, capacity)) return 0;
  } else {
    char dropped[256];
    if (!hashes_ini_pack_load(root, &s->pack, dropped, sizeof dropped)) s->pack = nullptr;
  }
  if (s->pack == nullptr) {
    // A config.yaml-kind pack folder is made only to dump into it: a
    // mistyped root that is only read from is refused, not created.
    fs::path dir = without_trailing_separators(s->root);
    // A root that names the replacements folder itself stands for the pack above it:
    // "mods/a/replacements/" gives "mods/a", so the dumps go to "mods/a/dumps".
    if (last_component(s->root) == "replacements") dir = dir.parent_path();
    std::error_code ec;
    if (s->dumping == 0) {
      if (!fs::is_directory(fs::path(without_trailing_separators(s->root)), ec)) {
        put(error, capacity, ("texture pack folder does not exist: " + s->root).c_str());
        return 0;
      }
    } else {
      fs::create_directories(dir, ec);
      if (!ec) fs::create_directory(dir / "dumps", ec);
      if (ec) {
        put(error, capacity, ec.message().c_str());
        return 0;
      }
      // The dumps folder follows the pack's one containment rule.
      if (!hd_resolves_inside(dir / "dumps", hd_canonical_folder(dir))) {
        put(error, capacity, ("texture dump folder leads outside the texture pack: " + (dir / "dumps").string()).c_str());
        return 0;
      }
    }
  }
  if (!texture_pack_scan(root, &s->yaml_pack, error, capacity)) return 0;

  if (texture_pack_session* cur = hd_current_session) {
    clear_cache();
    char message[256] = {0};
    // The old session's pending dumps are written before its tracking is copied or it is
    // destroyed. If that fails, it stays current and keeps the message for hd_diag.
    if (!finalize(cur, message, sizeof message)) {
      cur->last_message = message;
      put(error, capacity, message);
      return 0;
    }
    // Roots are compared as plain text, so "packs/a" and "packs/a/" count as different folders and
    // carry nothing over.
    if ((cur->replacements != 0 || cur->dumping != 0) && cur->root == s->root)
      if (const char* failure = carry_over(cur, s)) {
        put(error, capacity, failure);
        return 0;
      }
  }
  set_mode(s->replacements != 0 || s->dumping != 0 ? 1 : 0);
  clear_cache();
  texture_pack_session* installed = s;
  // Must come before the swap: were s still set, the guard would destroy the session just
  // installed.
  s = nullptr;  // the guard no longer owns it
  texture_pack_session_swap(&hd_current_session, installed);
  ++hd_session_generation;

  config_yaml_stats stats;
  hd_dump_stats(installed->yaml_pack, &stats);
  u64 count = stats.replacements, ambiguous = stats.ambiguous, ignored = stats.ignored;
  std::vector<std::string> lines = stats.open_lines;
  u64 unshown = stats.unshown_warnings;
  if (installed->pack != nullptr) {
    hashes_ini_summary sum;
    hashes_ini_pack_summary(installed->pack, &sum);
    // With a Hashes.ini-kind pack, its replacement and ambiguous counts take the place of the
    // other pack's, while ignored images and unshown warnings add up: 3 ignored there and 5 here
    // print as 8.
    count = sum.replacements;
    ambiguous = sum.ambiguous_keys;
    ignored += sum.images_ignored;
    lines.insert(lines.begin(), sum.warning_lines.begin(), sum.warning_lines.end());
    unshown += sum.unshown_warnings;
  }
  std::printf("tarnwick: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n",
              installed->root.c_str(), static_cast<std::size_t>(count),
              static_cast<std::size_t>(ambiguous), static_cast<std::size_t>(ignored));
  std::fflush(stdout);
  // One line per problem, as many as were kept, and then how many more.
  for (const std::string& line : lines) std::fprintf(stderr, "tarnwick: texture pack: %s\n", line.c_str());
  if (unshown != 0)
    std::fprintf(stderr, "tarnwick: texture pack: %zu more problems not shown\n", static_cast<std::size_t>(unshown));
  return 1;
}

}  // namespace

int hd_root_is_hashes_ini(const std::string& root) {
  const std::string r = without_trailing_separators(root);
  if (object_exists(fs::path(r) / "Hashes.ini")) return 1;
  if (object_exists(fs::path(r).parent_path() / "Hashes.ini")) return 1;
  static const char suffix[] = "-texture-replacements";
  const std::size_t n = sizeof suffix - 1;
  const std::string last = last_component(r);
  // The size test comes first because last.size() - n is unsigned and would wrap for a short name.
  // "packs/X-texture-replacements/" qualifies, since the trailing separator is already gone.
  return last.size() >= n && last.compare(last.size() - n, n, suffix) == 0 ? 1 : 0;
}

int texture_pack_open(const char* root, int replacements, int dumping, char* error,
                      std::size_t capacity) {
  if (error != nullptr && capacity > 0) error[0] = 0;
  if (root == nullptr || root[0] == 0) {
    // An empty root is a request to close only with both switches off; with either on, it is an
    // error and the current session stays.
    if (replacements == 0 && dumping == 0) {
      texture_pack_close();
      return 1;
    }
    put(error, capacity, "Select an external texture-pack directory.");
    return 0;
  }
  try {
    return open_session(root, replacements, dumping, error, capacity);
  } catch (const std::exception& e) {
    put(error, capacity, e.what());
  } catch (...) {
    put(error, capacity, "unknown error while opening the texture pack");
  }
  return 0;
}

void texture_pack_close() {
  // The renderer leaves replacement mode and drops its cache before the session goes. The
  // generation rises even if no session was open.
  set_mode(0);
  clear_cache();
  texture_pack_session_swap(&hd_current_session, nullptr);
  ++hd_session_generation;
}

int texture_pack_reload(char* error, std::size_t capacity) {
  if (hd_current_session == nullptr) {
    put(error, capacity, "No texture-pack session is active.");
    return 0;
  }
  // The root is copied because a successful open destroys the session that owns the string, while
  // open_session still needs the text.
  const std::string root = hd_current_session->root;
  return texture_pack_open(root.c_str(), hd_current_session->replacements,
                           hd_current_session->dumping, error, capacity);
}

void texture_pack_session_swap(texture_pack_session** slot, texture_pack_session* session) {
  if (slot == nullptr) return;
  texture_pack_session* old = *slot;
  *slot = session;
  // Tracking is bound to the new pack, or to none, before the old session is destroyed, so it is
  // never left pointing at a freed pack. Other slots leave the binding alone.
  if (slot == &hd_current_session)
    hd_tracking_bind(session != nullptr ? session->pack : nullptr, hd_vram);
  destroy(old);
}

void hd_flush_all() {
  texture_pack_session* s = hd_current_session;
  if (s == nullptr) return;
  clear_cache();
  hd_composition_clear(&s->compositions);
  s->copy_pending = 0;
  if (s->pack != nullptr) hd_store_reset(&s->pack->store);
  if (s->yaml_pack != nullptr) hd_dump_reset(s->yaml_pack);
}

void hd_set_dump(int on) {
  texture_pack_session* s = hd_current_session;
  const u8 want = on != 0 ? 1 : 0;
  if (s == nullptr || s->dumping == want) return;
  sync("hd_set_dump");
  if (want == 0) {
    char message[256] = {0};
    if (!finalize(s, message, sizeof message)) {
      s->last_message = message;
      // dumping stays 1 after a failed write, so asking for off again gets past the test above and
      // retries it. Asking for on returns early.
      s->dump_failed = 1;
      return;
    }
  } else if (s->replacements == 0) {
    hd_flush_all();
  }
  set_mode(want != 0 || s->replacements != 0 ? 1 : 0);
  s->dumping = want;
  s->dump_failed = 0;
}

void hd_diag(hd_diag_info* out) {
  if (out == nullptr) return;
  *out = hd_diag_info{};
  texture_pack_session* s = hd_current_session;
  if (s == nullptr) return;
  sync("hd_diag");
  *out = s->counters;
  // Set after the counters are copied, since that assignment overwrites the whole record. The
  // pointer leads into the session and is good only until the session is destroyed.
  out->root = s->root.c_str();
  out->active = s->replacements != 0 || s->dumping != 0 ? 1 : 0;
  out->replacements = s->replacements;
  out->dump = s->dumping != 0 && s->dump_failed == 0 ? 1 : 0;
  out->format = s->pack != nullptr ? 1 : 2;
  out->composition_hits = s->compositions.hits;
  out->composition_builds = s->compositions.builds;
  out->composition_pixels = s->compositions.pixels;
  config_yaml_stats stats;
  hd_dump_stats(s->yaml_pack, &stats);
  out->dumped_textures = stats.dumped_textures;
  out->pending_dump_sources = stats.pending_dump_sources;
  out->decoded_images = stats.decoded_images;
  out->decode_evictions = stats.decode_evictions;
  out->decoded_bytes = stats.decoded_bytes;
  if (s->pack != nullptr) {
    hashes_ini_summary sum;
    hashes_ini_pack_summary(s->pack, &sum);
    out->replacement_count = sum.replacements;
  } else {
    out->replacement_count = stats.replacements;
  }
  std::string text = stats.message;
  if (!s->last_message.empty()) {
    if (!text.empty()) text += "; ";
    text += s->last_message;
  }
  // Callers keep a bare pointer to the text. Appending to a deque leaves its existing strings in
  // place, so earlier pointers hold while the session lives; a text equal to the last one is
  // reused, so "A", "A", "B" stores two.
  if (s->message_log.empty() || s->message_log.back() != text) s->message_log.push_back(text);
  out->diagnostic = s->message_log.back().c_str();
}

int hd_replacements_active() { return hd_current_session != nullptr ? hd_current_session->replacements : 0; }

int mod_hd_textures_apply(const char* resource_id, int replacements, int dumping) {
  char path[4096] = {0};
  // An empty path is refused here because texture_pack_open would take it, with both switches off,
  // as a request to close the session.
  if (hd_mod_resource_path == nullptr || !hd_mod_resource_path(resource_id, path, sizeof path) ||
      path[0] == 0) {
    std::fprintf(stderr, "tarnwick: HD textures require a selected pack folder\n");
    return 0;
  }
  char error[512] = {0};
  if (!texture_pack_open(path, replacements, dumping, error, sizeof error)) {
    std::fprintf(stderr, "tarnwick: HD textures: %s\n", error);
    return 0;
  }
  std::printf("tarnwick: HD textures: %s (replacements %s, dumping %s)\n", path,
              replacements != 0 ? "on" : "off", dumping != 0 ? "on" : "off");
  return 1;
}

int mod_hd_textures_set_dump(int on) {
  hd_diag_info info;
  hd_diag(&info);
  // Reached only with a session, as hd_diag leaves root empty without one. The 1 returned says
  // that the switch was asked for; whether dumping is on is read from hd_diag.
  if (info.root == nullptr || info.root[0] == 0) return 0;
  hd_set_dump(on);
  return 1;
}

int mod_hd_textures_reload() {
  char error[512] = {0};
  if (!texture_pack_reload(error, sizeof error)) {
    std::fprintf(stderr, "tarnwick: HD textures: %s\n", error);
    return 0;
  }
  return 1;
}
