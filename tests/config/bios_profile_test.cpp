/*
 * Checks how cfg_load_bios_profile turns a TOML profile into a bios_profile, and which error text
 * it gives when it refuses one. Most tests start from the complete valid text in k_base, change a
 * single part with replace, and put the result on disk with write. The loaded record is then
 * compared field by field, or failure returns the error message, with an empty string meaning
 * success. All tests write to the same profile.toml in their scratch directory, so each text has
 * to be loaded before the next is written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "config/bios_profile.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The tests search this text for exact fragments, so a change in spacing, quoting or order can
// break their replacements. Since replace changes the first match, load_address has to stay the
// first place where "0xBFC00000" occurs.
const char* const k_base = R"([program]
name = "Test BIOS"
id = "TB-1"
rom = "bios/BIOS1.BIN"
load_address = "0xBFC00000"
text_size = "0x80000"
[program.image]
sha256 = "not-checked"
redistributable = true

[recompiler]
seeds = "seeds.txt"
strict = false

[[recompiler.bios_vectors]]
ram_addr = "0xA0"
index_reg = 9
table_rom_addr = "0xBFC10000"
table_count = 192
table_ram_addr = "0x200"

[[recompiler.bios_vectors]]
ram_addr = "0xB0"
index_reg = 9
table_rom_addr = "0xBFC10300"
table_count = 0x1_0000_0010

[[recompiler.bios_aliases]]
ram_addr = "0x80001000"
target_key = "0xBFC01000"

[recompiler.address_model]
normalize_mask = "0x1FFFFFFF"
[[recompiler.address_model.copy]]
name = "kernel"
rom_lo = "0xBFC10000"
rom_hi = "0xBFC20000"
ram_lo = "0x500"
runtime_base = "0x500"
dispatch_key = "ram"
kernel_bless = true
[[recompiler.address_model.copy]]
name = "shell"
rom_lo = "0xBFC20000"
rom_hi = "0xBFC30000"
ram_lo = "0x30000"
runtime_base = "0x30000"
dispatch_key = "rom"

[[recompiler.install_slots]]
ram_addr = "0x80001230"
[[recompiler.install_slots]]
ram_addr = "0x80001240"
len = "0x20"
resume = "none"

[recompiler.runtime_exports]
shell_entry_phys = "0x30000"
deliver_event_ret = "0x1234"
)";

class BiosProfile : public ::testing::Test {
 protected:
  // The image is stored as bios1.bin while k_base asks for BIOS1.BIN, so a plain open by name
  // misses it on a case-sensitive file system. One byte is enough because the loader does not hold
  // the file against text_size or sha256.
  void SetUp() override {
    fs::create_directories(dir_ / "licenses");
    std::ofstream(dir_ / "licenses/tarnwick-LICENSE") << "";
    fs::create_directories(dir_ / "bios");
    std::ofstream(dir_ / "bios/bios1.bin") << "x";
  }
  // The unnamed stream is closed at the end of its statement, so the text is on disk before the
  // path is returned. Binary mode keeps line ends unchanged on every platform.
  fs::path write(const std::string& text) {
    std::ofstream(dir_ / "profile.toml", std::ios::binary) << text;
    return dir_ / "profile.toml";
  }
  // The message of the load's failure, or "" when it loads.
  std::string failure(const std::string& text) {
    try {
      cfg_load_bios_profile(write(text));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Works on a copy and changes the first occurrence only. A fragment that is not found is
  // reported as a test failure, since the test would otherwise load the unchanged text. It has to
  // be EXPECT_NE: the ASSERT macros return without a value and do not compile in a function that
  // returns a string.
  static std::string replace(std::string s, const std::string& from, const std::string& to) {
    std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  }
  // Must be declared before dir_, which is initialised from it; members are built in declaration
  // order.
  tw_test::scratch_dir scratch_{"bios_profile"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(BiosProfile, WholeRecord) {
  bios_profile p = cfg_load_bios_profile(write(k_base));
  EXPECT_EQ(p.path, dir_ / "profile.toml");
  EXPECT_EQ(p.project_root, dir_);
  EXPECT_EQ(p.name, "Test BIOS");
  EXPECT_EQ(p.id, "TB-1");
  EXPECT_EQ(p.image_path, dir_ / "bios/bios1.bin") << "through the BIOS directory look-up";
  EXPECT_EQ(p.load_address, 0xBFC00000u);
  EXPECT_EQ(p.entry_pc, 0xBFC00000u) << "default: load_address";
  EXPECT_EQ(p.text_size, 0x80000u);
  EXPECT_EQ(p.image_sha256, "not-checked");
  EXPECT_TRUE(p.image_redistributable);
  EXPECT_EQ(p.seeds_path, dir_ / "seeds.txt");
  // k_base names no output directory, so this is the default, placed next to the profile.
  EXPECT_EQ(p.out_dir, dir_ / "generated");
  EXPECT_FALSE(p.strict);
  // The stem comes from the rom name as written in the profile, not from the lower-case file found
  // on disk.
  EXPECT_EQ(p.out_stem, "BIOS1");
  // ASSERT stops the test here if the count is wrong; the indexing below would otherwise run past
  // the end.
  ASSERT_EQ(p.bios_vectors.size(), 2u);
  EXPECT_EQ(p.bios_vectors[0].ram_addr, 0xA0u);
  EXPECT_EQ(p.bios_vectors[0].index_reg, 9);
  EXPECT_EQ(p.bios_vectors[0].table_rom_addr, 0xBFC10000u);
  EXPECT_EQ(p.bios_vectors[0].table_count, 192);
  EXPECT_EQ(p.bios_vectors[0].table_ram_addr, 0x200u);
  EXPECT_EQ(p.bios_vectors[1].table_ram_addr, 0u) << "absent: 0";
  // 0x1_0000_0010 is 4294967296 + 16, which leaves 16.
  EXPECT_EQ(p.bios_vectors[1].table_count, 0x10) << "integers keep their low 32 bits";
  ASSERT_EQ(p.bios_aliases.size(), 1u);
  EXPECT_EQ(p.bios_aliases[0].target_key, 0xBFC01000u);
  ASSERT_EQ(p.copies.size(), 2u);
  EXPECT_EQ(p.copies[0].name, "kernel");
  // dispatch_key is reduced to a number: "ram" becomes 1 and "rom" becomes 0.
  EXPECT_EQ(p.copies[0].dispatch_ram, 1);
  EXPECT_TRUE(p.copies[0].kernel_bless);
  EXPECT_EQ(p.copies[1].dispatch_ram, 0);
  EXPECT_FALSE(p.copies[1].kernel_bless);
  EXPECT_EQ(p.copies[1].rom_hi, 0xBFC30000u);
  ASSERT_EQ(p.install_slots.size(), 2u);
  // The first slot gives only its address, so it shows both defaults: a length of 0x10 and the
  // JALR resume.
  EXPECT_EQ(p.install_slots[0].len, 0x10u);
  EXPECT_EQ(p.install_slots[0].resume, INSTALL_RESUME_JALR);
  EXPECT_EQ(p.install_slots[1].len, 0x20u);
  EXPECT_EQ(p.install_slots[1].resume, INSTALL_RESUME_NONE);
  EXPECT_EQ(p.shell_entry_phys, 0x30000u);
  EXPECT_EQ(p.deliver_event_ret, 0x1234u);
}

TEST_F(BiosProfile, OutStemDefaults) {
  struct stem_case {
    const char* key;
    const char* value;
    const char* stem;
  };
  const stem_case cases[] = {{"rom", "bios/BIOS1.BIN", "BIOS1"}, {"rom", "bios/x.Rom", "x.Rom"},
                             {"exe", "abc", "abc"},              {"exe", "a.exe", "a"},
                             {"exe", "x/bin", "bin"}};
  for (const stem_case& c : cases) {
    // The whole rom line is replaced and not just its value, because some cases switch the key to
    // exe.
    std::string t = replace(k_base, "rom = \"bios/BIOS1.BIN\"", std::string(c.key) + " = \"" + c.value + "\"");
    EXPECT_EQ(cfg_load_bios_profile(write(t)).out_stem, c.stem) << c.value;
  }
}

TEST_F(BiosProfile, GameSectionAndPrecedence) {
  std::string game = replace(k_base, "[program]", "[game]");
  game = replace(game, "[program.image]", "[game.image]");
  EXPECT_EQ(cfg_load_bios_profile(write(game)).name, "Test BIOS") << "[game] alone is accepted";
  EXPECT_EQ(failure(replace(game, "load_address = \"0xBFC00000\"", "load_address = \"zz\"")),
            "config field 'program.load_address': expected hex string, got 'zz' (stoul: no conversion)")
      << "[game] still says program.";
  // The added [game] has a name but no image, address or size, so the load succeeds only if
  // [program] supplies the record.
  std::string both = std::string(k_base) + "\n[game]\nname = \"Other\"\n";
  EXPECT_EQ(cfg_load_bios_profile(write(both)).name, "Test BIOS") << "[program] wins";
  // With rom removed and no exe present the message still speaks of [program], although the block
  // is called [game] here.
  EXPECT_EQ(failure(replace(game, "rom = \"bios/BIOS1.BIN\"", "")),
            (dir_ / "profile.toml").string() + ": [program] missing 'rom' or 'exe' field");
}

TEST_F(BiosProfile, EdgeCases) {
  const std::string file = (dir_ / "profile.toml").string();
  struct edge {
    const char* from;
    const char* to;
    std::string expected;  // "" = loads
  };
  // Each row makes one replacement in k_base. text_size = "0x100000000" is one above the 32-bit
  // maximum and is refused, whereas an integer field such as table_count is cut to its low bits.
  // An install_slots error names the slot by its ram_addr, so the row that changes the second slot
  // expects 0x80001240.
  const edge cases[] = {
      {"load_address = \"0xBFC00000\"", "load_address = \"bfc00000\"", ""},
      {"normalize_mask = \"0x1FFFFFFF\"", "normalize_mask = \"0x1FFFFF\"",
       file + ": address_model.normalize_mask must be 0x1FFFFFFF"},
      {"dispatch_key = \"ram\"", "dispatch_key = \"RAM\"",
       file + ": address_model.copy 'kernel': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
      {"resume = \"none\"", "resume = \"fall\"",
       file + ": install_slots 0x80001240: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'fall'"},
      {"resume = \"none\"", "resume = \"fallthrough\"", ""},
      {"[recompiler]\nseeds = \"seeds.txt\"", "[recompiler]", file + ": [recompiler] missing 'seeds' field"},
      {"text_size = \"0x80000\"", "text_size = \"0x100000000\"",
       "config field 'program.text_size': expected hex string, got '0x100000000' (stoul: out of range)"},
      {"target_key = \"0xBFC01000\"", "target_key = \"q\"",
       "config field 'bios_aliases.target_key': expected hex string, got 'q' (stoul: no conversion)"},
      {"deliver_event_ret = \"0x1234\"", "deliver_event_ret = \"-\"",
       "config field 'runtime_exports.deliver_event_ret': expected hex string, got '-' (stoul: no conversion)"},
  };
  for (const edge& c : cases) EXPECT_EQ(failure(replace(k_base, c.from, c.to)), c.expected) << c.to;
  // The table only shows that digits without 0x load; this line shows that they are still read as
  // hexadecimal.
  EXPECT_EQ(cfg_load_bios_profile(write(replace(k_base, "\"0xBFC00000\"", "\"bfc00000\""))).load_address,
            0xBFC00000u);
}

TEST_F(BiosProfile, ReaderErrorsForKindsAndMissingKeys) {
  // Each of these fails with the TOML reader's own error, naming the key.
  struct kind_case {
    const char* from;
    const char* to;
    const char* key;
  };
  // The cases are a number where a hex string is required, a missing required key, an integer in
  // place of a boolean, and a single table in place of an array of tables.
  const kind_case cases[] = {
      {"load_address = \"0xBFC00000\"", "load_address = 0xBFC00000", "load_address"},
      {"index_reg = 9\ntable_rom_addr = \"0xBFC10000\"", "table_rom_addr = \"0xBFC10000\"", "index_reg"},
      {"strict = false", "strict = 0", "strict"},
      {"[[recompiler.bios_aliases]]\nram_addr = \"0x80001000\"\ntarget_key = \"0xBFC01000\"",
       "[recompiler.bios_aliases]\nram_addr = \"0x80001000\"", "bios_aliases"},
  };
  for (const kind_case& c : cases) {
    std::string msg = failure(replace(k_base, c.from, c.to));
    EXPECT_NE(msg, "") << c.to;
    // Only the key name is looked for, because the rest of the wording belongs to the TOML
    // library.
    EXPECT_NE(msg.find(c.key), std::string::npos) << msg;
  }
}

TEST_F(BiosProfile, RuntimeSectionAndMissingFileAndSyntax) {
  const std::string file = (dir_ / "profile.toml").string();
  EXPECT_EQ(failure(std::string("[runtime]\n") + k_base),
            file + ": a BIOS profile has no [runtime] block — it describes an image, not a preference. "
                   "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
                   "expressed by [recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
                   "deliver_event_ret enables the kernel-call HLE tier.)")
      << "even empty";
  EXPECT_EQ(failure(std::string(k_base) + "\n[recompiler.runtime]\n"), "") << "only a top-level [runtime]";
  // This text has a complete [recompiler], so the missing program block is the only thing to
  // report; the next text is the reverse.
  EXPECT_EQ(failure("[prog]\nname = \"x\"\n[recompiler]\nseeds = \"s\"\n"),
            file + ": missing [program] (or [game]) block");
  EXPECT_EQ(failure("[program]\nname = \"x\"\nrom = \"b.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n"),
            file + ": missing [recompiler] block");
  std::string syntax = failure("[program\n");
  // rfind with position 0 tests for a prefix. The parser's own detail after it is left open.
  EXPECT_EQ(syntax.rfind("TOML syntax error in " + file + ": ", 0), 0u) << syntax;
  tw_test::scratch_dir cwd("bios_profile_cwd", true);
  try {
    cfg_load_bios_profile("missing/profile.toml");
    // Without this line a load that succeeds would pass unnoticed, as the checks sit in the
    // handler.
    ADD_FAILURE() << "loaded a missing file";
  } catch (const std::exception& e) {
    // The loader is given a relative path, but the message has to show the full one.
    EXPECT_EQ(std::string(e.what()), "config file not found: " + (cwd.path() / "missing/profile.toml").string());
  }
}

}  // namespace
