/*
 * Turns a BIOS request into an active backend and a loaded image. startup_select_bios drives the
 * rest: it takes a candidate from the command line, the settings or the remembered file, resolves
 * it on disk and tries it with bios_activate, falling back to the bundled image or a dialog. An
 * image without a registered backend can still be built by the module toolchain if its profile is
 * known. The toolchain checks read startup_exe_dir_text, so that global must be set first. Once a
 * path is chosen, the run state is reset, the backend activated again and the image loaded.
 */
#include "app/bios_select.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <system_error>

#include "app/disc_select.h"
#include "app/file_dialog.h"
#include "frontend/pacing.h"
#include "app/remembered_path.h"
#include "app/startup.h"
#include "app/startup_lookups.h"
#include "core/bus.h"
#include "platform/hash.h"
#include "diag/exit_handlers.h"
#include "diag/recorders.h"
#include "native/bios_module.h"
#include "core/native_gates.h"
#include "platform/exe_path.h"
#include "platform/file_read.h"
#include "state/console_reset.h"

namespace fs = std::filesystem;

const char* const bios_shipped_path = "bios/openbios.bin";
std::string startup_exe_dir_text;
u32 bios_load_count = 0;

static const char* const k_bios_dialog_filter[5] = {"PlayStation BIOS (*.bin)", "*.bin", "All Files (*.*)",
                                                    "*.*", nullptr};

u32 bios_backend_image_crc(const bios_backend_info* info) { return static_cast<u32>(info->fingerprint); }

const bios_backend* bios_image_identify(const std::string& path, u32* crc, u64* size) {
  *crc = 0;
  *size = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(
      file_open_stream(path, file_links::follow, k_file_any_size, nullptr, size), std::fclose);
  if (!f) return nullptr;
  // Only an image of the one size a backend exists for is read at all.
  if (*size != BIOS_IMAGE_BYTES) return nullptr;
  // One byte more than an image is requested, so a file that grew after its size was taken shows
  // up as 524289 bytes read instead of passing as a full image.
  std::unique_ptr<u8[]> bytes(new u8[BIOS_IMAGE_BYTES + 1]);
  std::size_t got = std::fread(bytes.get(), 1, BIOS_IMAGE_BYTES + 1, f.get());
  if (got != BIOS_IMAGE_BYTES) {  // the file changed under us
    *size = got;
    // The caller gets the count actually read and a CRC of 0.
    return nullptr;
  }
  *crc = util_crc32(bytes.get(), BIOS_IMAGE_BYTES);
  bios_backend_find_native();  // registers the built-in backends on first use
  for (u32 i = 0; i < bios_backend_count; ++i) {
    const bios_backend_info* info = bios_backend_registry[i]->info;
    if (info->image_size == *size && bios_backend_image_crc(info) == *crc) return bios_backend_registry[i];
  }
  return nullptr;
}

// An empty folder text, its state until startup_select_bios fills it, counts as having no
// toolchain.
static bool toolchain_usable() {
  return !startup_exe_dir_text.empty() && bios_module_toolchain_available(startup_exe_dir_text);
}

bool bios_activate(const std::string& path) {
  u32 crc = 0;
  u64 size = 0;
  // A registered match settles the call either way: if selecting it fails, false is returned
  // without a message and the toolchain is not tried.
  if (const bios_backend* b = bios_image_identify(path, &crc, &size)) return bios_backend_select(b) != 0;
  // Without a usable toolchain the profile stays null even for a known image, so the call ends in
  // the mismatch message instead of starting a build.
  const char* profile = toolchain_usable() ? bios_profile_for_crc(crc, size) : nullptr;
  if (profile != nullptr) {
    if (!bios_module_cached_path(path, startup_exe_dir_text)) {
      std::string text = std::string(profile) +
                         " is not part of this build, so it will be compiled from your own image now. "
                         "This happens once and can take a minute; the game starts when it finishes.";
      startup_show_message(msgbox_icon::information, "Preparing your BIOS", text.c_str());
    }
    // Zero-filled, so the message below is well formed even if no error text is written.
    char error[256] = {};
    if (const bios_backend* b = bios_module_ensure(path, startup_exe_dir_text, true, error, sizeof error))
      return bios_backend_select(b) != 0;
    // An exit signal ends the compilers: the run ends here, as asked.
    exit_handlers_poll();
    std::string text = std::string("Could not build a backend for this BIOS: ") + error +
                       "\n\nSee the log beside the executable. Clear the BIOS field to play on the "
                       "bundled OpenBIOS.";
    startup_show_error("BIOS Not Prepared", text.c_str());
    return false;
  }
  // snprintf cuts a long accepted list to fit and still terminates the text.
  char text[512];
  std::snprintf(text, sizeof text,
                "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\n"
                "This build accepts: %s\n\nThe compiled-in code would execute against mismatched data "
                "and crash.",
                static_cast<unsigned long long>(size), crc, bios_accepted_list_text().c_str());
  startup_show_error("BIOS Mismatch", text);
  return false;
}

std::string bios_accepted_list_text() {
  std::string text;
  bios_backend_find_native();
  for (u32 i = 0; i < bios_backend_count; ++i) {
    const bios_backend_info* info = bios_backend_registry[i]->info;
    // Native backends are skipped, so a build with no others and no toolchain ends with the fixed
    // phrase below.
    if (info->native != 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(info->name != nullptr ? info->name : "?") + " (" +
            std::to_string(info->image_size / 1024u) + " KB)";
  }
  if (toolchain_usable()) {
    for (const char* name : bios_known_profiles) {
      // Avoids naming a profile twice: if a backend already added "SCPH1001 (512 KB)", the profile
      // "SCPH1001" is found in the text and skipped.
      if (text.find(name) != std::string::npos) continue;
      if (!text.empty()) text += ", ";
      text += std::string(name) + " (" + std::to_string(BIOS_PROFILE_IMAGE_SIZE / 1024u) +
              " KB, built on first use)";
    }
  }
  return text.empty() ? std::string("(this build ships its own BIOS)") : text;
}

// The error_code overload makes a failed query read as "absent" instead of throwing during
// start-up.
static bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The order decides which of several files wins: the literal path, a name variant of it, the same
// two searches upward from the executable's folder, then the versioned folder.
fs::path bios_path_resolve(const std::string& requested, const fs::path& exe_dir) {
  const fs::path req(requested);
  std::error_code ec;
  if (entry_exists(req)) {
    fs::path abs = fs::absolute(req, ec);
    return ec ? req : abs;
  }
  fs::path looked = bios_dir_lookup(req);
  // An unchanged result was already tested above, so it is not probed again.
  if (looked != req && entry_exists(looked)) return looked;
  // Joining an absolute path to a folder discards the folder, so the upward searches could add
  // nothing.
  if (path_is_absolute(requested)) return req;
  fs::path base = fs::absolute(exe_dir, ec);
  if (ec) base = exe_dir;
  // The search returns the folder that holds the match, which is why the request is appended to
  // it.
  fs::path found = path_search_upward(base, req);
  if (!found.empty()) return found / req;
  // Climbs one folder at a time, for example /a/b, /a, /. The exit tests follow the lookup, so the
  // root is searched too; the root is its own parent, and a relative base ends at an empty parent.
  for (fs::path dir = base;; dir = dir.parent_path()) {
    fs::path want = dir / req;
    fs::path hit = bios_dir_lookup(want);
    if (hit != want && entry_exists(hit)) return hit;
    if (dir.parent_path() == dir || dir.parent_path().empty()) break;
  }
  fs::path v4 = path_search_upward(base, fs::path("tarnwick-v4") / req);
  if (!v4.empty()) return v4 / "tarnwick-v4" / req;
  // The result may name no file, so callers test for existence themselves.
  return req;
}

void bios_run_reset() {
  console_reset(nullptr);
  frontend_run_reset();
  // The netplay layer keeps no per-run state: nothing to reset there.
  host_frame_count = 0;
  ovl_native_call_depth = 0;
}

// The shipped-BIOS check: the bundled image, when it is the native backend's.
static std::string shipped_bios_check(const bios_backend* native, const fs::path& exe_dir) {
  fs::path p = bios_path_resolve(bios_shipped_path, exe_dir);
  u32 crc = 0;
  u64 size = 0;
  // The match must be the native backend itself; an image of another registered backend at this
  // path is refused. Selection comes last, so nothing is selected for a file that failed the
  // earlier tests.
  if (!p.empty() && entry_exists(p) && bios_image_identify(p.string(), &crc, &size) == native &&
      bios_backend_select(native) != 0)
    return p.string();
  std::string text = std::string("This build ships its own BIOS (") +
                     (native->info->name != nullptr ? native->info->name : "?") +
                     "), but the bundled image is missing or does not match.\n\nExpected next to the "
                     "executable:\n" +
                     bios_shipped_path + "\n\nReinstall or rebuild.";
  startup_show_error("Bundled BIOS Missing", text.c_str());
  return {};
}

// The notice and the dialog loop; the accepted file, stored in "bios.cfg".
static std::string bios_ask(const startup_held* held, const char* argv0) {
  const std::string title = startup_game_title(held);
  const std::string accepted = bios_accepted_list_text();
  std::string notice = title +
                       " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next "
                       "window, select your PlayStation BIOS dump. This build requires the exact image "
                       "it was compiled from: " +
                       accepted +
                       ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console or "
                       "otherwise legally obtain it.\n\n(This is NOT the game disc — that is asked for "
                       "next.)";
  startup_show_message(msgbox_icon::information, (title + " — PlayStation BIOS needed").c_str(),
                       notice.c_str());
  const std::string dialog_title = title + " — Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
  // Repeats until a choice activates or the dialog hook returns false, when the empty result makes
  // the caller end the run. The path is remembered after activation, so a rejected file never
  // reaches bios.cfg.
  for (;;) {
    std::string chosen;
    if (!file_dialog_hook(dialog_title, k_bios_dialog_filter, &chosen, "--bios")) return {};
    if (bios_activate(chosen)) {
      remembered_path_write(argv0, "bios.cfg", chosen);
      return chosen;
    }
  }
}

// Returns 0 with the image loaded and held->bios_path set, or 1 when the run cannot continue.
int startup_select_bios(const startup_choices* c, startup_held* held, const char* argv0) {
  const fs::path exe_dir = path_next_to_exe(argv0);
  startup_exe_dir_text = exe_dir.string();
  const bios_backend* native = bios_backend_find_native();
  const bool module_possible = bios_backend_any_non_native() != 0 || toolchain_usable();
  const bool shipped = held->shipped_bios && native != nullptr;
  std::string selected;

  if (bios_backend_count == 0) {
    startup_show_error(
        "Setup host — finish Generate & rebuild",
        "This executable is the first-run setup host (no game/BIOS code linked).\n\n"
        "Use Generate & rebuild in the launcher. After that succeeds, open this same shortcut "
        "again — it starts the game from build-release/ (where bios/, mods/, and settings "
        "live).\n\nOr run build-release/<game>.exe directly.");
  } else {
    // The explicit path: the command line's, else settings.toml's.
    std::string explicit_path;
    const char* source = "--bios";
    // bios_path has a non-null default, so bios_chosen is what tells a real request from that
    // default.
    if (c->bios_chosen && c->bios_path != nullptr && c->bios_path[0] != '\0') {
      explicit_path = c->bios_path;
    } else if (!held->user_bios_path.empty()) {
      explicit_path = held->user_bios_path;
      source = "settings.toml [bios]";
    }
    fs::path candidate;
    // candidate stays empty in this branch, which leads to the bundled image below.
    if (shipped && !module_possible) {
      if (!explicit_path.empty())
        std::fprintf(stderr, "tarnwick: %s %s ignored: this build runs its bundled BIOS (%s)\n", source,
                     explicit_path.c_str(), bios_shipped_path);
    } else if (!explicit_path.empty()) {
      candidate = bios_path_resolve(explicit_path, exe_dir);
    } else {
      fs::path remembered = remembered_path_read(argv0, "bios.cfg");
      // A remembered file that no longer exists is dropped without a message.
      if (!remembered.empty() && entry_exists(remembered)) candidate = remembered;
    }
    // An explicit path that resolves to no file lands here too, so a mistyped --bios leads to the
    // bundled image or the dialog.
    if (candidate.empty() || !entry_exists(candidate)) {
      selected = shipped ? shipped_bios_check(native, exe_dir) : bios_ask(held, argv0);
    } else if (bios_activate(candidate.string())) {
      selected = candidate.string();
    } else if (shipped) {
      // Without a bundled image, an existing candidate that fails to activate leaves selected
      // empty: the run ends with 1 and no dialog opens.
      selected = shipped_bios_check(native, exe_dir);
    }
  }
  if (selected.empty()) {
    std::fprintf(stderr, "tarnwick: no BIOS selected; exiting.\n");
    return 1;
  }

  held->mount_disc = disc_mount_path(held->selected_disc);
  // Read before the increment below: the first load sees 0 and prints no suffix, the second sees 1
  // and prints "(rematch)".
  const char* rematch = bios_load_count > 0 ? " (rematch)" : "";
  std::printf("tarnwick runtime: loading BIOS from %s%s\n", selected.c_str(), rematch);
  std::fflush(stdout);
  ++bios_load_count;
  bios_run_reset();
  // Selection has already activated this path once; repeating it after the reset makes the backend
  // current for the fresh run.
  if (!bios_activate(selected)) {
    std::fprintf(stderr, "tarnwick: BIOS activate failed for %s%s\n", selected.c_str(), rematch);
    return 1;
  }
  if (rematch[0] != '\0') {
    const bios_backend_info& i = bios_backend_current_info;
    std::printf("tarnwick: rematch BIOS activated id=%s bundled=%d deliver_event_ret=0x%x shell_entry=0x%x\n",
                bios_backend_current != nullptr && i.name != nullptr ? i.name : "?", i.native != 0 ? 1 : 0,
                i.deliver_event_return, i.shell_entry);
    std::fflush(stdout);
  }
  // Loaded after the reset, which also covers guest memory.
  bus_load_bios(selected.c_str());
  held->bios_path = selected;
  return 0;
}
