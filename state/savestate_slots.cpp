// Save-state slots: names, folders, staged requests and the deferred
// executor that carries them out at block boundaries.
#include "state/savestate_slots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdrom_state.h"
#include "state/console_reset.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/guest_threads.h"
#include "core/irq_state.h"
#include "core/sched.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_vblank.h"
#include "hdtex/hd_tracking.h"
#include "modrt/mod_hooks.h"
#include "platform/atomic_file.h"
#include "state/pst_format.h"
#include "state/savestate_menu.h"
#include "state/savestate_test_seams.h"
#include "state/slot_host_port.h"
#include "state/startup_services.h"
#include "state/state_services.h"
#include "platform/env_switches.h"
#include "platform/file_read.h"

namespace fs = std::filesystem;

// Keeps twelve save slots as files and carries out requests to save or load them. Asking for a
// save or load only stages it in the shared record S; savestate_execute_pending, called with the
// running CPU, does the work once the console can be stopped there. Configuration must come first,
// since it fixes the folder and the identities that every file name and check is built from.
// Results come back through one-shot flags, a generation counter and calls to the slot host. A
// successful load ends by restarting the guest at the loaded address.
const savestate_bios_family savestate_bios_families[2] = {
    {"openbios", 0u},           // the bundled open BIOS: identity = its word sum
    {"scph1001", 0x37157331u},  // a console BIOS image (SCPH-1001)
};
// Relies on the order of the table: entry 0 is the open BIOS, entry 1 the console image.
const char* savestate_bios_folder_for(bool openbios) {
  return savestate_bios_families[openbios ? 0 : 1].folder;
}

namespace {
// All slot state in one record, so that a reset is one assignment. Slot numbers use -1 for "none",
// because 0 is a real slot.
struct slots_record {
  int blocked = 0;
  int configured = 0;
  u32 bios_id = 0, entry_id = 0;
  std::string base_dir, bios_folder, save_dir;
  u32 openbios_id = 0;
  i32 disc_index = 0;
  char disc_suffix[16] = "";
  // Stays set while a save is being deferred; savestate_execute_pending reads it after run_save to
  // learn whether the save is finished.
  i32 pending_save = -1;
  // The slot whose waiting time is running, with its start in defer_start. It differs from
  // pending_save until the first attempt has found no usable address.
  i32 defer_slot = -1;
  u64 defer_start = 0;
  i32 pending_load = -1;
  // A state held in memory. While has_blob is set, run_load takes it instead of the slot's file
  // and then drops it, whether or not it loaded.
  std::vector<u8> blob;
  int has_blob = 0;
  int pending = 0, last_ok = 0;
  // Goes up by one for each save or load the executor finishes, good or bad, so a poller can tell
  // a new result from the previous one.
  u32 generation = 0;
  // Points at string literals only, so nothing has to be freed.
  const char* last_op = "save";
  i32 last_slot = -1;
  // One-shot flags: the savestate_take_ functions read and clear them.
  int save_failed = 0, load_failed = 0, loaded = 0;
  u32 last_save_pc = 0;
  // What configuring the folder created, so a run that never boots can take
  // it back: the marker file, then the folders in the order made.
  std::string created_marker;
  std::vector<std::string> created_dirs;
};
slots_record S;

// A steady clock, so changing the system time neither cuts short nor stretches the wait of a
// deferred save.
u64 real_ms() {
  using clk = std::chrono::steady_clock;
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clk::now().time_since_epoch()).count());
}
[[noreturn]] void real_restart(u32 pc) { sched_restart_at(pc); }
}  // namespace

// Replaceable so that time and the restart can be steered from outside; savestate_slots_reset puts
// the real ones back.
u64 (*savestate_clock_ms)() = real_ms;
void (*savestate_restart_fn)(u32 pc) = real_restart;

// For the timings printed after a load. It does not go through savestate_clock_ms, so replacing
// that leaves these figures real.
static double ms_now() {
  using clk = std::chrono::steady_clock;
  return std::chrono::duration<double, std::milli>(clk::now().time_since_epoch()).count();
}

// Forgets everything in memory, including which folders were created, and touches no file. The
// folder has to be configured again before any slot can be used.
void savestate_slots_reset() {
  S = slots_record{};
  savestate_clock_ms = real_ms;
  savestate_restart_fn = real_restart;
}

// ---- configuration ----

void savestate_set_disc_suffix(i32 n) {
  S.disc_index = n > 0 ? n : 0;
  if (n >= 1)
    std::snprintf(S.disc_suffix, sizeof S.disc_suffix, "_disc%d", n);
  else
    S.disc_suffix[0] = '\0';
}
i32 savestate_disc_suffix() { return S.disc_index; }

// The longest folder path the slot files are named under.
constexpr std::size_t SAVE_DIR_MAX = 511;

// Creates a path one level at a time: "/a/b" tries "/a", then "/a/b". Levels that already exist
// make mkdir fail, which is ignored, so the call may be repeated freely. Only folders really
// created here are remembered, outermost first, for savestate_remove_new_files.
static void make_dirs(const std::string& path) {
  if (path.size() > SAVE_DIR_MAX) return;
  std::string p = path;
  while (p.size() >= 2 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i] != '/' && p[i] != '\\') continue;
    // A drive prefix such as "C:" is not a folder to create.
    if (i == 2 && p[1] == ':') continue;
    std::string part = p.substr(0, i);
    for (char& c : part)
      if (c == '\\') c = '/';
    if (::mkdir(part.c_str(), 0777) == 0) S.created_dirs.push_back(part);
  }
  if (!p.empty() && ::mkdir(p.c_str(), 0777) == 0) S.created_dirs.push_back(p);
}

// "state_" + 1..8 hex digits + "_slot" + 2 digits + ".pst".
static bool legacy_name(const std::string& n) {
  // With position 0 given, rfind only tests the start of the name.
  if (n.rfind("state_", 0) != 0) return false;
  std::size_t i = 6, hex = 0;
  while (i < n.size() && std::isxdigit(static_cast<unsigned char>(n[i]))) ++i, ++hex;
  // The loop counts all hex digits in a row, so a ninth one refuses the name instead of being cut
  // off.
  if (hex < 1 || hex > 8) return false;
  if (n.compare(i, 5, "_slot") != 0) return false;
  i += 5;
  if (i + 2 > n.size() || !std::isdigit(static_cast<unsigned char>(n[i])) ||
      !std::isdigit(static_cast<unsigned char>(n[i + 1])))
    return false;
  // Compares the whole rest, so a longer ending does not pass. In "state_1A2B_slot03.pst" the
  // digits end at 10, the slot number is at 15 and ".pst" starts at 17. A name with a disc suffix
  // already failed at "_slot".
  return n.compare(i + 2, std::string::npos, ".pst") == 0;
}

// Reads byte by byte, so the result does not depend on the host's byte order. The top byte is made
// unsigned before the shift because 0x80 or more would not fit a signed int.
static u32 le32(const u8* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24);
}

// Sorts old saves that lie directly in the base folder into one folder per BIOS family, judged by
// each file's header. The marker makes it run once per base folder; if it could not be written,
// the next configuration tries again.
static void isolate_legacy(const std::string& base) {
  const std::string marker = base + "/.pst_bios_isolated";
  std::error_code ec;
  if (fs::exists(marker, ec)) return;
  make_dirs(base);
  int moved = 0, skipped = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(base, ec)) {
    if (e.is_directory(ec)) continue;
    const std::string name = e.path().filename().string();
    if (!legacy_name(name)) continue;
    u8 head[12];
    bool ours = false;
    if (std::FILE* f = file_open_stream(e.path(), file_links::refuse, k_file_any_size)) {
      // The first 12 bytes hold magic, version and BIOS identity. A file that cannot be opened, is
      // too short or does not match the known open BIOS goes to the console BIOS folder; so does
      // everything when no open BIOS identity was given.
      if (std::fread(head, 1, 12, f) == 12) {
        const u32 version = le32(head + 4);
        ours = le32(head) == PST_MAGIC && version >= PST_VERSION_MIN && version <= PST_VERSION &&
               S.openbios_id != 0 && le32(head + 8) == S.openbios_id;
      }
      std::fclose(f);
    }
    const std::string dir = base + "/" + savestate_bios_folder_for(ours);
    make_dirs(dir);
    const std::string target = dir + "/" + name;
    // A save already in the target folder wins: the old file stays where it is and is counted as
    // skipped.
    if (fs::exists(target, ec)) {
      ++skipped;
      continue;
    }
    fs::rename(e.path(), target, ec);
    if (ec) {
      ++skipped;
      // The error code is shared with the checks of the following files, so it is cleared before
      // going on.
      ec.clear();
    } else {
      ++moved;
    }
  }
  char text[128];
  const int n = std::snprintf(text, sizeof text, "tarnwick-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n",
                              moved, skipped);
  std::string error;
  // Remembered only when this run wrote it, so that savestate_remove_new_files does not take away
  // a marker from an earlier run.
  if (atomic_write_file(marker, text, static_cast<std::size_t>(n), true, &error))
    S.created_marker = marker;
  if (moved != 0 || skipped != 0) {
    std::printf("tarnwick: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n",
                moved, skipped, base.c_str());
    std::fflush(stdout);
  }
}

static int slot_file(i32 slot, const char* ext, char* buf, std::size_t cap);

// Temporaries of slot files that a run ended while writing them.
static void sweep_slot_temporaries() {
  char path[600];
  for (i32 slot = 0; slot < SAVESTATE_SLOTS; ++slot)
    for (const char* ext : {"pst", "thumb", "hdres"})
      if (slot_file(slot, ext, path, sizeof path)) atomic_file_sweep(path);
}

static void configure_dir(const char* base_dir, u32 bios_id, u32 entry_id,
                          const char* bios_folder, u32 openbios_id);

void savestate_configure_dir(const char* base_dir, u32 bios_id, u32 entry_id,
                             const char* bios_folder, u32 openbios_id) {
  configure_dir(base_dir, bios_id, entry_id, bios_folder, openbios_id);
  // Skipped when configuration was refused, and also for an empty folder, where names are relative
  // to the current directory.
  if (S.configured && !S.save_dir.empty()) sweep_slot_temporaries();
}

void savestate_remove_new_files() {
  std::error_code ec;
  // The marker goes first, because a folder that still holds it could not be removed.
  if (!S.created_marker.empty()) fs::remove(S.created_marker, ec);
  S.created_marker.clear();
  // Innermost first; a folder that holds anything stays.
  for (auto it = S.created_dirs.rbegin(); it != S.created_dirs.rend(); ++it) ::rmdir(it->c_str());
  S.created_dirs.clear();
}

// Ends in one of four ways: no base folder (names relative to the current directory), a path too
// long (nothing usable), a base without BIOS folder (files directly in it) or base plus BIOS
// folder, the only case in which old saves are sorted.
static void configure_dir(const char* base_dir, u32 bios_id, u32 entry_id,
                          const char* bios_folder, u32 openbios_id) {
  S.bios_id = bios_id;
  S.entry_id = entry_id;
  S.configured = 1;
  std::string base = base_dir != nullptr ? base_dir : "";
  if (base.empty()) {
    S.base_dir.clear();
    S.save_dir.clear();
    return;
  }
  const std::string folder =
      bios_folder == nullptr || *bios_folder == '\0' ? std::string() : std::string(bios_folder).substr(0, 31);
  // A folder path that does not fit is refused whole: a shortened one would
  // name some other folder.
  if (base.size() + (folder.empty() ? 0 : folder.size() + 1) > SAVE_DIR_MAX) {
    std::fprintf(stderr,
                 "tarnwick: the save-state folder %s is longer than %zu characters; save states "
                 "are off for this run\n",
                 base.c_str(), SAVE_DIR_MAX);
    S.configured = 0;
    S.base_dir.clear();
    S.save_dir.clear();
    return;
  }
  if (folder.empty()) {
    S.base_dir = S.save_dir = base;
    S.bios_folder.clear();
    make_dirs(S.save_dir);
    return;
  }
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  S.base_dir = base;
  S.bios_folder = folder;
  // Must be set before isolate_legacy, which compares file headers with it.
  S.openbios_id = openbios_id;
  isolate_legacy(base);
  S.save_dir = base + "/" + S.bios_folder;
  make_dirs(S.save_dir);
  // With a suffix set, slot_file asks only for names that carry it, so "state_80010000_slot00.pst"
  // is no longer found. Such files are counted and reported, not renamed.
  if (S.disc_suffix[0] != '\0') {
    int old = 0;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(S.save_dir, ec)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("state_", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".pst") == 0 &&
          n.find("_disc") == std::string::npos)
        ++old;
    }
    if (old > 0) {
      std::printf(
          "tarnwick: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in "
          "them says which disc they were taken on, so rename with the disc token to use one.\n",
          old, S.save_dir.c_str());
      std::fflush(stdout);
    }
  }
}

// Blocking also drops what is staged. The failure flags are set first, while the slot numbers
// still tell whether a save or a load was waiting. Unblocking only lifts the refusal and brings no
// request back.
void savestate_set_blocked(int flag) {
  S.blocked = flag != 0;
  if (!S.blocked) return;
  if (S.pending_save >= 0 || S.defer_slot >= 0) S.save_failed = 1;
  if (S.pending_load >= 0) S.load_failed = 1;
  S.pending_save = S.defer_slot = S.pending_load = -1;
  S.last_save_pc = 0;
  S.pending = 0;
  S.blob.clear();
  S.has_blob = 0;
}
int savestate_is_blocked() { return S.blocked; }

void savestate_stage_start_slot(std::FILE* out) {
  const char* s = env_switch_value("PSX_LOAD_SLOT");
  if (s == nullptr || *s == '\0') return;
  // The whole value is the slot number: "abc" is no slot 0, "12" no slot at
  // all; either loads nothing and says so.
  char* end = nullptr;
  // strtol reports a number out of range through errno but does not clear it on success, so an
  // older error would refuse a good value.
  errno = 0;
  const long value = std::strtol(s, &end, 10);
  while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
  if (end == s || end == nullptr || *end != '\0' || errno != 0 || value < 0 || value >= SAVESTATE_SLOTS) {
    std::fprintf(stderr, "tarnwick: PSX_LOAD_SLOT=%s refused: the slot is a number from 0 to %d; nothing is loaded\n",
                 s, SAVESTATE_SLOTS - 1);
    return;
  }
  // Counts from 0 while the menu shows slots from 1, so 2 here is "SLOT 03" there.
  const int slot = static_cast<int>(value);
  // Nothing is staged during a session. Otherwise the request passes the usual checks, which print
  // their own reason when they refuse, so only success is reported here. The folder must be
  // configured before this call.
  if (net_session_active())
    std::fprintf(out,
                 "tarnwick: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay "
                 "starts)\n",
                 slot);
  else if (savestate_request_load(slot))
    std::fprintf(out, "tarnwick: PSX_LOAD_SLOT=%d staged\n", slot);
}

// ---- file names ----

static int slot_file(i32 slot, const char* ext, char* buf, std::size_t cap) {
  if (!S.configured || slot < 0 || slot >= SAVESTATE_SLOTS || buf == nullptr || cap == 0) return 0;
  const char* sep = S.save_dir.empty() ? "" : "/";
  const int n = std::snprintf(buf, cap, "%s%sstate_%08X%s_slot%02d.%s", S.save_dir.c_str(), sep,
                              S.entry_id, S.disc_suffix, slot, ext);
  return n > 0 && static_cast<std::size_t>(n) < cap;
}

int savestate_slot_path(i32 slot, char* buffer, std::size_t capacity) {
  return slot_file(slot, "pst", buffer, capacity);
}

// Says only that a regular file with something in it is there, not that it would load;
// savestate_slot_validate answers that.
int savestate_slot_exists(i32 slot) {
  char path[600];
  if (!slot_file(slot, "pst", path, sizeof path)) return 0;
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// An empty file counts as no save. out may be null when only the answer matters.
int savestate_slot_mtime(i32 slot, std::time_t* out) {
  char path[600];
  if (!slot_file(slot, "pst", path, sizeof path)) return 0;
  struct stat st;
  if (::stat(path, &st) != 0 || st.st_size <= 0) return 0;
  if (out != nullptr) *out = st.st_mtime;
  return 1;
}

// ---- companions ----

int savestate_write_thumbnail(i32 slot) {
  char path[600];
  if (!slot_file(slot, "thumb", path, sizeof path)) return 0;
  std::vector<u8> file(12 + 4 * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
  auto put = [&](std::size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<u8>(v >> (8 * i));
  };
  put(0, SAVESTATE_THUMB_MAGIC);
  put(4, SAVESTATE_THUMB_W);
  put(8, SAVESTATE_THUMB_H);
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  // A display size of zero falls back to 320 x 240, so there is still an area to sample.
  const i32 w = d.width != 0 ? d.width : 320, h = d.height != 0 ? d.height : 240;
  for (u32 r = 0; r < SAVESTATE_THUMB_H; ++r)
    for (u32 c = 0; c < SAVESTATE_THUMB_W; ++c) {
      u32 px = 0xFF000000u;
      // Picks the nearest source pixel; the shift by 7 and the division by 96 stand for the
      // thumbnail's width and height and must change with them. At 320 x 240, column 127 reads 127
      // * 320 / 128 = 317 and row 95 reads 95 * 240 / 96 = 237. A disabled display gives plain
      // black.
      if (!d.disabled)
        px = gpu_display_pixel_argb(&d, static_cast<i32>((c * static_cast<u32>(w)) >> 7),
                                    static_cast<i32>((static_cast<u32>(h) * r) / 96)) |
             0xFF000000u;
      put(12 + 4 * (r * SAVESTATE_THUMB_W + c), px);
    }
  std::string error;
  return atomic_write_file(path, file.data(), file.size(), false, &error) ? 1 : 0;
}

// Accepts only the exact stored size and does no scaling. pixels must have room for width * height
// entries.
int savestate_read_thumbnail(i32 slot, u32* pixels, u32 width, u32 height) {
  char path[600];
  if (pixels == nullptr || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H ||
      !slot_file(slot, "thumb", path, sizeof path))
    return 0;
  std::FILE* f = file_open_stream(path, file_links::follow, k_file_any_size);
  if (f == nullptr) return 0;
  u8 head[12];
  bool ok = std::fread(head, 1, 12, f) == 12 && le32(head) == SAVESTATE_THUMB_MAGIC &&
            le32(head + 4) == width && le32(head + 8) == height;
  if (ok) {
    // Read into a buffer first, so a file that ends early leaves the caller's pixels untouched.
    std::vector<u8> raw(4 * width * height);
    ok = std::fread(raw.data(), 1, raw.size(), f) == raw.size();
    if (ok)
      for (u32 i = 0; i < width * height; ++i) pixels[i] = le32(&raw[4 * i]);
  }
  std::fclose(f);
  return ok ? 1 : 0;
}

// An empty file counts as a failure, so callers always get at least one byte to work on.
static bool read_whole(const char* path, std::size_t max, std::vector<u8>* out) {
  return file_read_capped(path, file_links::follow, max, out) == file_read_status::ok && !out->empty();
}

// Checks against the configured BIOS and entry identities, so a sound file taken under another
// BIOS may be refused. reason may be null. "missing" here means that no file name could be formed;
// the file itself is left to pst_check_file.
int savestate_slot_validate(i32 slot, char* reason, std::size_t capacity) {
  auto say = [&](const char* t) {
    if (reason != nullptr && capacity != 0) std::snprintf(reason, capacity, "%s", t);
  };
  if (!S.configured) {
    say("not_configured");
    return 0;
  }
  char path[600];
  if (!slot_file(slot, "pst", path, sizeof path)) {
    say("missing");
    return 0;
  }
  return pst_check_file(path, S.bios_id, S.entry_id, reason, capacity);
}

// Optional extra: a slot without this companion is passed over silently, and a mismatch is only
// printed. Neither undoes the load that came before.
void savestate_restore_hd_residency(i32 slot) {
  char path[600];
  std::vector<u8> bytes;
  if (!slot_file(slot, "hdres", path, sizeof path) || !read_whole(path, PST_MAX_FILE, &bytes))
    return;
  if (!hd_tracking_load(bytes.data(), bytes.size()))
    std::printf(
        "savestate: slot %d HD texture residency not restored (different pack or VRAM); "
        "replacements resume on new uploads\n",
        slot);
}

static void write_hd_residency(i32 slot) {
  char path[600];
  if (!slot_file(slot, "hdres", path, sizeof path)) return;
  std::vector<u8> chunk;
  std::string error;
  if (hd_tracking_save(&chunk) && !chunk.empty())
    atomic_write_file(path, chunk.data(), chunk.size(), false, &error);
  else
    std::remove(path);
}

// ---- requests ----

static int refused(int is_load, i32 slot) {
  const char* text = nullptr;
  if (S.blocked)
    text = "Save states are unavailable in this game mode";
  else if (!title_profile_allows_savestates())
    text = "Save states are unavailable in this netplay mode";
  if (text == nullptr) return 0;
  std::fprintf(stderr, "savestate: %s\n", text);
  slot_host().request_note(is_load, slot, text);
  return 1;
}

static int unconfigured(int is_load, i32 slot) {
  if (S.configured) return 0;
  std::printf("savestate: not configured\n");
  slot_host().request_note(is_load, slot, "Save states are not available yet");
  return 1;
}

// Stages a save and returns 1 once it is accepted, not once it is written. A save still waiting is
// replaced.
int savestate_save_slot(i32 slot) {
  if (refused(0, slot)) return 0;
  if (unconfigured(0, slot)) return 0;
  if (slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
  S.save_failed = 0;
  S.last_save_pc = 0;
  // Gives the new request its full waiting time; otherwise asking again for the same slot would
  // inherit the old start and could time out at once.
  S.defer_slot = -1;
  S.pending_save = slot;
  S.pending = 1;
  S.last_op = "save";
  S.last_slot = slot;
  return 1;
}

// Stages a load, to be done by run_load. A load still waiting is replaced, while a staged save
// stays and is carried out first.
int savestate_load_slot(i32 slot) {
  if (refused(1, slot)) return 0;
  if (unconfigured(1, slot)) return 0;
  if (slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
  if (!sched_hle_enabled()) {
    std::printf(
        "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot "
        "load states.\n");
    slot_host().request_note(1, slot, "Cannot load: this run uses the legacy thread scheduler");
    return 0;
  }
  S.load_failed = 0;
  S.loaded = 0;
  S.pending_load = slot;
  S.pending = 1;
  S.last_op = "load";
  S.last_slot = slot;
  return 1;
}

// During a session only the synced path of the host saves and loads.
static bool session_refuses() {
  if (!net_session_active()) return false;
  std::printf(net_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                            : "savestate: netplay guest cannot save/load (host-only)\n");
  return true;
}

int savestate_request_save(i32 slot) { return session_refuses() ? 0 : savestate_save_slot(slot); }
int savestate_request_load(i32 slot) { return session_refuses() ? 0 : savestate_load_slot(slot); }

int savestate_request_pending() { return S.pending_save >= 0 || S.pending_load >= 0; }

// Writes the members without the surrounding braces, so the caller has to place them inside an
// object. Text that does not fit is cut.
void savestate_status_json(char* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  std::snprintf(buffer, capacity,
                "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
                S.generation, S.pending, S.last_ok, S.last_op, S.last_slot);
}

static int take(int* flag) {
  const int v = *flag;
  *flag = 0;
  return v;
}
int savestate_take_loaded() { return take(&S.loaded); }
int savestate_take_load_failed() { return take(&S.load_failed); }
int savestate_take_save_failed() { return take(&S.save_failed); }
u32 savestate_last_save_pc() { return S.last_save_pc; }
u32 savestate_generation() { return S.generation; }

// ---- the deferred executor ----

static bool pc_candidate_ok(u32 pc) {
  return pc != 0 && (pc & 3u) == 0 && pc != 0x80000000u && pc != 0x80000080u &&
         pc != 0xBFC00180u && cpu_resume_pc_valid(pc);
}

// Tries to write the staged save. A state is only useful if the guest can resume from its address,
// so one is looked for first; without one the request stays staged and is tried again on later
// calls until the waiting time is over.
static void run_save(cpu_state* ctx, u32 hint) {
  const i32 s = S.pending_save;
  const u32 site = cpu_irq_check_site_get();
  // In order of preference; the first that passes pc_candidate_ok wins. The latch counts only
  // while an interrupt check site is set, and the return address is the last resort.
  const u32 candidates[7] = {site != 0 ? cpu_resume_latch() : 0u, hint, ctx->pc,
                             irq_resume_pc_get(), irq_chk_pc_get(), 0u, ctx->gpr[31]};
  u32 pc = 0;
  for (u32 c : candidates)
    if (pc_candidate_ok(c)) {
      pc = c;
      break;
    }
  // Asked only about the chosen address. If it says no, the later candidates are not tried and the
  // save is deferred.
  const int safe = pc != 0 ? cpu_save_point_ok(pc) : 0;
  // Without a hint the address must be where the CPU stands now. The mask drops the segment bits,
  // so 0x80012340 and 0xA0012340 both become 0x00012340 and count as equal.
  const bool usable = pc != 0 && safe && (hint != 0 || (pc & 0x1FFFFFFFu) == (ctx->pc & 0x1FFFFFFFu));
  if (usable) {
    S.pending_save = -1;
    S.defer_slot = -1;
    if (hint == 0) std::printf("savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", s, pc);
    char path[600];
    int ok = 0;
    if (slot_file(s, "pst", path, sizeof path)) {
      // Made again in case the folder has gone since configuration; with an empty folder name this
      // does nothing.
      make_dirs(S.save_dir);
      // The chosen address goes into a copy, so the file resumes there while the running console
      // keeps its own pc.
      cpu_state copy = *ctx;
      copy.pc = pc;
      ok = pst_save_file(&copy, S.bios_id, S.entry_id, path);
      if (ok) {
        S.last_save_pc = pc;
        S.save_failed = 0;
        // Companions are written only after the state itself, so a failed save leaves the old ones
        // alone. Their own failure does not make the save fail.
        savestate_write_thumbnail(s);
        write_hd_residency(s);
      } else {
        S.last_save_pc = 0;
        S.save_failed = 1;
      }
      S.pending = 0;
      S.last_ok = ok;
      ++S.generation;
      std::printf("savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", s, pc,
                  path);
    } else {
      S.save_failed = 1;
      S.pending = 0;
      S.last_ok = 0;
      ++S.generation;
    }
    std::fflush(stdout);
    if (ok) savestate_menu_invalidate();
    slot_host().slot_result(false, s, ok != 0);
    return;
  }
  const u32 compiled = irq_resume_pc_get(), last = irq_chk_pc_get();
  // Starts the clock and prints once per request; later attempts find the slot already noted and
  // stay quiet.
  if (S.defer_slot != s) {
    S.defer_slot = s;
    S.defer_start = savestate_clock_ms();
    std::printf(
        "savestate: deferring slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
        "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
        s, hint, ctx->pc, compiled, last, 0u, ctx->gpr[31], safe, static_cast<int>(site));
    std::fflush(stdout);
  }
  // Still within the waiting time: returning with pending_save set is what tells the caller to try
  // again. After it, the save is given up and reported as failed.
  if (savestate_clock_ms() - S.defer_start < SAVESTATE_DEFER_MS) return;
  S.pending_save = -1;
  S.defer_slot = -1;
  S.last_save_pc = 0;
  S.save_failed = 1;
  S.pending = 0;
  S.last_ok = 0;
  ++S.generation;
  std::printf(
      "savestate: SAVE FAILED slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
      "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
      s, hint, ctx->pc, compiled, last, 0u, ctx->gpr[31], safe, static_cast<int>(site));
  std::fflush(stdout);
  slot_host().slot_result(false, s, false);
}

// Replaces the running console with the staged state and restarts the guest. The request is
// cleared first, so a load that fails is not tried again at the next boundary.
static void run_load(cpu_state* ctx) {
  const i32 l = S.pending_load;
  S.pending_load = -1;
  const double t0 = ms_now();
  u8* snapshot = nullptr;
  std::size_t snapshot_len = 0;
  const cpu_state before = *ctx;
  // Taken before anything is loaded, because the check of the resume address can only be made once
  // the loaded state is already in place.
  const int have_snapshot =
      pst_save_rollback_blob(ctx, S.bios_id, S.entry_id, &snapshot, &snapshot_len);
  const bool blob = S.has_blob != 0;
  int ok = 0;
  char path[600] = "";
  if (blob) {
    ok = pst_load(S.blob.data(), S.blob.size(), S.bios_id, S.entry_id, ctx);
    if (!ok)
      std::printf("savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", S.blob.size(),
                  S.entry_id);
    S.blob.clear();
    S.has_blob = 0;
  } else if (slot_file(l, "pst", path, sizeof path)) {
    ok = boot_state(path, S.bios_id, S.entry_id, ctx);
    if (!ok) std::printf("savestate: LOAD FAILED slot %d %s\n", l, path);
  } else {
    std::printf("savestate: LOAD FAILED slot %d (no path)\n", l);
  }
  // The file may be sound and still hold an address the guest cannot resume from. Then the load
  // counts as failed and the console goes back to the snapshot.
  if (ok && !pc_candidate_ok(ctx->pc)) {
    std::printf("savestate: LOAD FAILED slot %d — resume pc=0x%08X (null/undispatchable)%s\n", l,
                ctx->pc, blob ? " [blob]" : "");
    ok = 0;
    if (have_snapshot) {
      *ctx = before;
      pst_load(snapshot, snapshot_len, S.bios_id, S.entry_id, ctx);
      // The snapshot holds the running console exactly: keep its timing fields
      // and resume as if nothing had been loaded.
      *ctx = before;
      cpu_timing_restored = 0;
    }
  }
  // Freed here because the restart at the end does not return; a null pointer is fine for free.
  std::free(snapshot);
  if (!ok) {
    S.load_failed = 1;
    S.pending = 0;
    S.last_ok = 0;
    ++S.generation;
    std::fflush(stdout);
    slot_host().slot_result(true, l, false);
    return;
  }
  const double t1 = ms_now();
  // From here on the loaded state is final. The console's own reset comes before the host is told
  // and before texture residency is looked up.
  console_reset_after_load(ctx);
  cdrom_savestate_boost();
  S.loaded = 1;
  S.pending = 0;
  S.last_ok = 1;
  ++S.generation;
  slot_host().after_slot_load();
  // A state from memory has no companion file, and the slot's own would belong to a different
  // state.
  if (!blob) savestate_restore_hd_residency(l);
  const double t2 = ms_now();
  std::printf("savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
              l, ctx->pc, t1 - t0, t2 - t1, t2 - t0, blob ? " [blob]" : "");
  std::fflush(stdout);
  slot_host().slot_result(true, l, true);
  // Must stay last: the real restart does not return, so flags, messages and the host's result
  // call have to be finished by now.
  savestate_restart_fn(ctx->pc);
}

// Carries out staged requests. With no CPU, nothing staged or a mod hook running it returns at
// once and leaves the requests for a later call.
void savestate_execute_pending(cpu_state* ctx, u32 resume_pc) {
  if (ctx == nullptr || (S.pending_save < 0 && S.pending_load < 0) || mod_hook_in_progress()) return;
  // The save goes first, so when both are staged it stores the console as it was before the load
  // replaces it.
  if (S.pending_save >= 0) {
    run_save(ctx, resume_pc);
    if (S.pending_save >= 0) return;  // still deferred: a staged load waits too
  }
  if (S.pending_load >= 0) run_load(ctx);
}
