// BIOS profile: a TOML file describing one BIOS image for the translator
// (image file, load and entry addresses, text size, translation seeds and
// outputs, call vectors, aliases, ROM-to-RAM copies, install slots and the
// two runtime anchors). A profile describes an image, never a preference, so
// it carries no [runtime] section.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/types.h"

struct bios_vector {
  u32 ram_addr = 0;
  i32 index_reg = 0;
  u32 table_rom_addr = 0;
  i32 table_count = 0;
  u32 table_ram_addr = 0;  // 0 when absent
};

struct bios_alias {
  u32 ram_addr = 0;
  u32 target_key = 0;
};

struct address_copy {
  std::string name;
  u32 rom_lo = 0;
  u32 rom_hi = 0;
  u32 ram_lo = 0;
  u32 runtime_base = 0;
  u8 dispatch_ram = 0;  // dispatch_key: 1 "ram", 0 "rom"
  bool kernel_bless = false;
};

enum : u8 { INSTALL_RESUME_JALR = 0, INSTALL_RESUME_FALLTHROUGH = 1, INSTALL_RESUME_NONE = 2 };

struct install_slot {
  u32 ram_addr = 0;
  u32 len = 0x10;
  u8 resume = INSTALL_RESUME_JALR;
};

struct bios_profile {
  std::filesystem::path path;          // the profile file, absolute
  std::filesystem::path project_root;  // cfg_project_root of the profile
  std::string name;                    // required
  std::string id;                      // optional
  std::filesystem::path image_path;    // rom (else exe) against the root, then bios_dir_lookup
  u32 load_address = 0;
  u32 entry_pc = 0;                    // default load_address
  u32 text_size = 0;
  std::string image_sha256;            // [program.image] sha256, not validated
  bool image_redistributable = false;  // [program.image] redistributable
  std::filesystem::path seeds_path;    // [recompiler] seeds (required), against the root
  std::filesystem::path out_dir;       // [recompiler] out_dir, default "generated"
  bool strict = true;
  std::string out_stem;                // default: the image file name without .bin/.exe
  std::vector<bios_vector> bios_vectors;
  std::vector<bios_alias> bios_aliases;
  std::vector<address_copy> copies;
  std::vector<install_slot> install_slots;
  u32 shell_entry_phys = 0;            // 0 = none (no boot skip)
  u32 deliver_event_ret = 0;           // 0 = none (no kernel-call high-level tier)
};

// Reads and checks the profile at `path` (relative paths against the current
// folder). Every failure is thrown with its message; nothing partial is
// returned.
bios_profile cfg_load_bios_profile(const std::filesystem::path& path);
