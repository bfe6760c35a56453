/*
 * Reads the game executable, drops its 2048-byte header and registers the rest with the bus as the
 * pristine image. The local file is tried first, then the disc, where the executable is looked up
 * by the local file's name and, failing that, by the boot name in SYSTEM.CNF. Both routes end in
 * arm, which keeps the buffer alive. The check for foreign game code compares against that image,
 * so it has to run after arming.
 */
#include "app/text_guard.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cdrom/disc_image.h"
#include "cdrom/iso9660.h"
#include "core/code_valid.h"
#include "core/game_dispatch.h"
#include "platform/file_read.h"

// The largest executable taken: its header and a text that fills 8 MiB of
// RAM. Larger files are not read at all.
constexpr u64 k_exe_max_bytes = 2048u + 8u * 1024u * 1024u;

// The buffers handed to the bus stay for the rest of the process.
static std::vector<std::unique_ptr<u8[]>> s_images;

static bool arm(u32 load_address, std::unique_ptr<u8[]> text, u32 size) {
  // The raw pointer is taken before the move empties text. It stays valid when s_images grows,
  // since growth moves the owning pointers and not the bytes.
  u8* bytes = text.get();
  s_images.push_back(std::move(text));
  // The mask strips the segment bits to give a physical address: 0x80010000 becomes 0x00010000.
  bus_set_pristine_image(load_address & 0x1FFFFFFFu, bytes, size);
  return true;
}

static bool from_local(const std::string& path, u32 load_address, std::FILE* out) {
  if (path.empty()) return false;
  u64 end = 0;
  std::FILE* f = file_open_stream(path, file_links::follow, k_exe_max_bytes, nullptr, &end);
  if (f == nullptr) return false;
  bool ok = false;
  {
    // Strictly greater, so a file that is only a header is refused and the subtraction below
    // cannot wrap or give 0.
    if (end > 2048 && std::fseek(f, 2048, SEEK_SET) == 0) {
      const u32 size = static_cast<u32>(end - 2048);
      // With nothrow a failed allocation gives null, so control still reaches fclose and the
      // caller can try the disc.
      std::unique_ptr<u8[]> text(new (std::nothrow) u8[size]);
      if (text && std::fread(text.get(), 1, size, f) == size) {
        arm(load_address, std::move(text), size);
        std::fprintf(out, "tarnwick: text image guard armed (0x%08X..0x%08X, local EXE)\n",
                     load_address, load_address + size);
        ok = true;
      }
    }
  }
  std::fclose(f);
  return ok;
}

// For example, "BOOT = cdrom:\DIR\GAME.EXE;1" yields "GAME.EXE": the scan stops at ";" and the
// directory is cut off last.
std::string text_guard_boot_name(const std::string& cnf) {
  static const char key[] = "cdrom:";
  size_t at = std::string::npos;
  // Written as i + 6 <= size because size - 6 would wrap around for a text shorter than six
  // characters. The first match wins.
  for (size_t i = 0; i + 6 <= cnf.size(); ++i) {
    size_t k = 0;
    while (k < 6 && std::tolower(static_cast<unsigned char>(cnf[i + k])) == key[k]) ++k;
    if (k == 6) {
      at = i + 6;
      break;
    }
  }
  if (at == std::string::npos) return {};
  while (at < cnf.size() && (cnf[at] == '/' || cnf[at] == '\\')) ++at;
  std::string name;
  // The limit counts directories too, as they are removed only after the loop.
  for (; at < cnf.size() && name.size() < 65; ++at) {
    char c = cnf[at];
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
    name += c;
  }
  size_t sep = name.find_last_of("/\\");
  return sep == std::string::npos ? name : name.substr(sep + 1);
}

static bool from_disc(const std::string& exe_path, const std::string& disc_path, u32 load_address,
                      std::FILE* out) {
  if (disc_path.empty()) return false;
  disc_image img;
  disc_image_init(&img);
  if (!disc_image_open(&img, disc_path)) {
    disc_image_close(&img);
    return false;
  }
  bool ok = false;
  // Only the last path component is used, as the host's directories mean nothing on the disc.
  size_t sep = exe_path.find_last_of("/\\");
  std::string candidate = sep == std::string::npos ? exe_path : exe_path.substr(sep + 1);
  iso_dir_entry entry;
  if (candidate.empty() || !disc_image_find_file(&img, candidate, &entry)) {
    // Cleared so that it stays empty, and the load below is skipped, when SYSTEM.CNF gives no name
    // found on the disc either.
    candidate.clear();
    std::vector<u8> cnf(2047);
    size_t n = disc_image_read_file(&img, "SYSTEM.CNF", cnf.data(), cnf.size());
    std::string name = text_guard_boot_name(std::string(reinterpret_cast<char*>(cnf.data()), n));
    if (!name.empty() && disc_image_find_file(&img, name, &entry)) candidate = name;
  }
  // Looks the final candidate up and bounds its size before any memory is taken for it.
  if (!candidate.empty() && disc_image_find_file(&img, candidate, &entry) && entry.size > 2048 &&
      entry.size <= k_exe_max_bytes) {
    std::vector<u8> file;
    // Running out of memory leaves the vector empty, which counts as zero bytes read, so the image
    // is still closed below.
    try {
      file.resize(entry.size);
    } catch (const std::bad_alloc&) {
      file.clear();
    }
    size_t got = file.empty() ? 0 : disc_image_read_file(&img, candidate, file.data(), file.size());
    if (got > 2048) {
      // The text length follows the bytes actually read, not the size in the directory entry.
      const u32 size = static_cast<u32>(got - 2048);
      std::unique_ptr<u8[]> text(new (std::nothrow) u8[size]);
      if (text) {
        std::memcpy(text.get(), file.data() + 2048, size);
        arm(load_address, std::move(text), size);
        std::fprintf(out, "tarnwick: text image guard armed (0x%08X..0x%08X, disc %s)\n",
                     load_address, load_address + size, candidate.c_str());
        ok = true;
      }
    }
  }
  disc_image_close(&img);
  return ok;
}

bool text_image_guard_arm(const std::string& exe_path, u32 load_address,
                          const std::string& disc_path, std::FILE* out) {
  if (from_local(exe_path, load_address, out)) return true;
  if (from_disc(exe_path, disc_path, load_address, out)) return true;
  std::fprintf(out,
               "tarnwick: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — "
               "native text dispatch will be conservative\n");
  return false;
}

bool text_image_guard_note_foreign_game(std::FILE* out) {
  // Without both translated code and an armed image there is nothing to compare, so the dispatcher
  // is not asked.
  if (game_dispatch_active_table() == nullptr || !bus_has_pristine_image()) return false;
  if (game_dispatch_source_ok()) return false;
  std::fprintf(out, "tarnwick: game code was translated from another executable; running it interpreted\n");
  return true;
}
