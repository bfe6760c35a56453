/*
 * Turns a BIOS profile in TOML into a bios_profile record. cfg_load_bios_profile settles the
 * profile's path and project root, parses the file and passes the program table to read_program,
 * then the recompiler table to read_recompiler. Both resolve relative paths against the project
 * root, so that must be set first. The second reader may replace the output stem the first one
 * derived, so their order matters. Optional keys overwrite a value only when present; a failure
 * leaves by exception before the record is returned.
 */
#include "config/bios_profile.h"

#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "config/bios_lookup.h"
#include "config/game_config.h"
#include "platform/toml_read.h"
#include "platform/exe_path.h"

namespace fs = std::filesystem;

namespace {

// An optional hex-text key; false when absent.
bool hex_key(const toml::value& t, const char* key, const char* label, u32* out) {
  // `*out` stays untouched when the key is absent, so callers store the default there before the
  // call.
  if (!t.contains(key)) return false;
  *out = cfg_hex_field(toml::find<std::string>(t, key), label);
  return true;
}

// A missing key is not tested here: toml::find throws for it. `label` is the dotted name handed to
// cfg_hex_field along with the text.
u32 hex_required(const toml::value& t, const char* key, const char* label) {
  return cfg_hex_field(toml::find<std::string>(t, key), label);
}

// Keeps the low 32 bits without a range check: 4294967295 becomes -1 and 4294967301 becomes 5. The
// unsigned steps make the cut well defined for negative input too.
i32 int_low32(const toml::value& t, const char* key) {
  return static_cast<i32>(static_cast<u32>(static_cast<u64>(toml::find<toml::integer>(t, key))));
}

// The array under `key` when present (a non-array is the reader's type error).
const toml::array* array_of(const toml::value& t, const char* key) {
  // The returned pointer refers into `t`, so it is valid only while the parsed document lives.
  if (!t.contains(key)) return nullptr;
  return &toml::find<toml::array>(t, key);
}

void read_program(bios_profile* p, const toml::value& prog, const std::string& file) {
  p->name = toml::find<std::string>(prog, "name");
  if (prog.contains("id")) p->id = toml::find<std::string>(prog, "id");
  std::string image_text;
  // "rom" wins when both keys are given; "exe" is then not read.
  if (prog.contains("rom")) image_text = toml::find<std::string>(prog, "rom");
  else if (prog.contains("exe")) image_text = toml::find<std::string>(prog, "exe");
  else throw std::runtime_error(fmt::format("{}: [program] missing 'rom' or 'exe' field", file));
  p->image_path = bios_dir_lookup(path_resolve_against(p->project_root, image_text));
  // Taken from the name as written in the profile, not from the file the lookup found, so the
  // output stem does not depend on which image is on disk.
  p->out_stem = cfg_strip_exe_extension(fs::path(image_text).filename().string());
  p->load_address = hex_required(prog, "load_address", "program.load_address");
  // The default goes in first; hex_key replaces it only when entry_pc is given.
  p->entry_pc = p->load_address;
  hex_key(prog, "entry_pc", "program.entry_pc", &p->entry_pc);
  p->text_size = hex_required(prog, "text_size", "program.text_size");
  if (prog.contains("image")) {
    const toml::value& image = toml::find(prog, "image");
    if (image.contains("sha256")) p->image_sha256 = toml::find<std::string>(image, "sha256");
    if (image.contains("redistributable")) p->image_redistributable = toml::find<bool>(image, "redistributable");
  }
}

void read_recompiler(bios_profile* p, const toml::value& rec, const std::string& file) {
  if (!rec.contains("seeds")) throw std::runtime_error(fmt::format("{}: [recompiler] missing 'seeds' field", file));
  p->seeds_path = path_resolve_against(p->project_root, toml::find<std::string>(rec, "seeds"));
  p->out_dir = path_resolve_against(
      p->project_root, rec.contains("out_dir") ? toml::find<std::string>(rec, "out_dir") : std::string("generated"));
  if (rec.contains("strict")) p->strict = toml::find<bool>(rec, "strict");
  // Overrides the stem that read_program took from the image name.
  if (rec.contains("out_stem")) p->out_stem = toml::find<std::string>(rec, "out_stem");

  if (const toml::array* a = array_of(rec, "bios_vectors")) {
    for (const toml::value& e : *a) {
      // A fresh record per entry, so an absent table_ram_addr reads as 0 and not as the previous
      // entry's value.
      bios_vector v;
      v.ram_addr = hex_required(e, "ram_addr", "bios_vectors.ram_addr");
      v.index_reg = int_low32(e, "index_reg");
      v.table_rom_addr = hex_required(e, "table_rom_addr", "bios_vectors.table_rom_addr");
      v.table_count = int_low32(e, "table_count");
      hex_key(e, "table_ram_addr", "bios_vectors.table_ram_addr", &v.table_ram_addr);
      p->bios_vectors.push_back(v);
    }
  }
  if (const toml::array* a = array_of(rec, "bios_aliases")) {
    for (const toml::value& e : *a) {
      bios_alias v;
      v.ram_addr = hex_required(e, "ram_addr", "bios_aliases.ram_addr");
      v.target_key = hex_required(e, "target_key", "bios_aliases.target_key");
      p->bios_aliases.push_back(v);
    }
  }
  if (rec.contains("address_model")) {
    const toml::value& model = toml::find(rec, "address_model");
    u32 mask = 0;
    // An absent mask passes, since hex_key returns false and the comparison is skipped. A given
    // mask is only checked, never stored in the profile.
    if (hex_key(model, "normalize_mask", "address_model.normalize_mask", &mask) && mask != 0x1FFFFFFFu)
      throw std::runtime_error(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", file));
    if (const toml::array* a = array_of(model, "copy")) {
      for (const toml::value& e : *a) {
        address_copy c;
        c.name = toml::find<std::string>(e, "name");
        c.rom_lo = hex_required(e, "rom_lo", "address_model.copy.rom_lo");
        c.rom_hi = hex_required(e, "rom_hi", "address_model.copy.rom_hi");
        c.ram_lo = hex_required(e, "ram_lo", "address_model.copy.ram_lo");
        c.runtime_base = hex_required(e, "runtime_base", "address_model.copy.runtime_base");
        const std::string key = toml::find<std::string>(e, "dispatch_key");
        if (key != "ram" && key != "rom")
          throw std::runtime_error(fmt::format(
              "{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", file, c.name, key));
        // The check above leaves just "ram" and "rom", so 0 here surely means "rom".
        c.dispatch_ram = key == "ram" ? 1 : 0;
        if (e.contains("kernel_bless")) c.kernel_bless = toml::find<bool>(e, "kernel_bless");
        p->copies.push_back(c);
      }
    }
  }
  if (const toml::array* a = array_of(rec, "install_slots")) {
    for (const toml::value& e : *a) {
      install_slot s;
      s.ram_addr = hex_required(e, "ram_addr", "install_slots.ram_addr");
      // Without "len" the slot keeps its default of 0x10.
      hex_key(e, "len", "install_slots.len", &s.len);
      // An absent "resume" keeps INSTALL_RESUME_JALR; any other text than the three names is
      // refused, the empty one included.
      if (e.contains("resume")) {
        const std::string r = toml::find<std::string>(e, "resume");
        if (r == "jalr") s.resume = INSTALL_RESUME_JALR;
        else if (r == "fallthrough") s.resume = INSTALL_RESUME_FALLTHROUGH;
        else if (r == "none") s.resume = INSTALL_RESUME_NONE;
        else
          throw std::runtime_error(fmt::format(
              "{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got '{}'", file,
              s.ram_addr, r));
      }
      p->install_slots.push_back(s);
    }
  }
  // Both anchors are optional on their own; one that is absent stays 0, which means none.
  if (rec.contains("runtime_exports")) {
    const toml::value& ex = toml::find(rec, "runtime_exports");
    hex_key(ex, "shell_entry_phys", "runtime_exports.shell_entry_phys", &p->shell_entry_phys);
    hex_key(ex, "deliver_event_ret", "runtime_exports.deliver_event_ret", &p->deliver_event_ret);
  }
}

}  // namespace

bios_profile cfg_load_bios_profile(const fs::path& path) {
  bios_profile p;
  std::error_code ec;
  p.path = path.is_absolute() ? path : fs::absolute(path, ec);
  // If no absolute form can be made, the path is used as given.
  if (ec) p.path = path;
  const std::string file = p.path.string();
  // symlink_status looks at the link itself, so a link with a missing target gets past this test
  // and is left to toml_parse_file. Any other status error is reported as not found as well.
  if (fs::symlink_status(p.path, ec).type() == fs::file_type::not_found || ec)
    throw std::runtime_error(fmt::format("config file not found: {}", file));
  p.project_root = cfg_project_root(p.path);

  const toml::value root = toml_parse_file(p.path);
  // Tested before the other blocks, so a profile with [runtime] gets this message even if
  // [program] is missing too. Only the top-level key counts; runtime_exports inside [recompiler]
  // is unaffected.
  if (root.contains("runtime"))
    throw std::runtime_error(fmt::format(
        "{}: a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime "
        "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
        "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables "
        "the kernel-call HLE tier.)",
        file));
  // [program] takes precedence over [game]. The pointer refers into `root`, which outlives its
  // use.
  const toml::value* prog = root.contains("program") ? &root.at("program")
                            : root.contains("game")  ? &root.at("game")
                                                     : nullptr;
  if (prog == nullptr) throw std::runtime_error(fmt::format("{}: missing [program] (or [game]) block", file));
  read_program(&p, *prog, file);
  if (!root.contains("recompiler")) throw std::runtime_error(fmt::format("{}: missing [recompiler] block", file));
  read_recompiler(&p, root.at("recompiler"), file);
  return p;
}
