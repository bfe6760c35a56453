// The ELF export reader on shard libraries built by gcc and tcc (the fuzz
// seeds): exported names in table order, the ABI tag read from the file, and
// refusal of truncated or altered files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "native/ovl_identity.h"
#include "platform/elf_dynsym.h"

namespace {

std::vector<u8> read_seed(const char* name) {
  std::ifstream f(std::string(TW_SOURCE_DIR) + "/tests/fuzz/seeds/elf_exports/" + name, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

TEST(elf_dynsym, exports_and_tag_of_gcc_and_tcc_shards) {
  for (const char* name : {"gcc_shard.so", "tcc_shard.so"}) {
    std::vector<u8> bytes = read_seed(name);
    ASSERT_FALSE(bytes.empty()) << name;
    elf_export_table t;
    std::string why;
    ASSERT_TRUE(elf_read_exports(bytes.data(), bytes.size(), &t, &why)) << name << ": " << why;
    for (const char* sym : {"overlay_abi", "overlay_init", "overlay_flush_cycles", "func_80010000"})
      EXPECT_NE(elf_find_symbol(t, sym), nullptr) << name << " " << sym;
    EXPECT_EQ(elf_find_symbol(t, "api"), nullptr) << name;  // static: not exported
    const elf_symbol* tag = elf_find_symbol(t, OVL_SHARD_ABI_TAG_SYMBOL);
    ASSERT_NE(tag, nullptr) << name;
    u32 v = 0;
    ASSERT_TRUE(elf_symbol_u32(t, bytes.data(), bytes.size(), *tag, &v)) << name;
    EXPECT_EQ(v, OVL_ABI_TAG) << name;
    // A function symbol's bytes are code, but a symbol too small is refused.
    elf_symbol small = *tag;
    small.size = 2;
    EXPECT_FALSE(elf_symbol_u32(t, bytes.data(), bytes.size(), small, &v));
  }
}

TEST(elf_dynsym, refuses_damaged_files) {
  std::vector<u8> bytes = read_seed("tcc_shard.so");
  ASSERT_GT(bytes.size(), 64u);
  elf_export_table t;
  std::string why;
  // Every truncation either parses to a table whose reads stay inside the
  // prefix or is refused; the prefix without its section headers is refused.
  for (std::size_t n = 0; n < bytes.size(); n += 7) {
    std::vector<u8> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    if (elf_read_exports(cut.data(), cut.size(), &t, &why)) {
      for (const elf_symbol& s : t.symbols) {
        u32 v;
        (void)elf_symbol_u32(t, cut.data(), cut.size(), s, &v);
      }
    }
  }
  EXPECT_FALSE(elf_read_exports(bytes.data(), 63, &t, &why));
  const struct {
    const char* name;
    std::size_t at;
    u8 value;
    const char* reason;
  } cases[] = {
      {"magic", 1, 'X', "not an ELF file"},
      {"32-bit class", 4, 1, "not a 64-bit little-endian ELF file"},
      {"big-endian", 5, 2, "not a 64-bit little-endian ELF file"},
      {"relocatable object", 16, 1, "not a shared object"},
      {"section headers far away", 47, 0x7F, "section headers outside the file"},
  };
  for (const auto& c : cases) {
    std::vector<u8> b = bytes;
    b[c.at] = c.value;
    EXPECT_FALSE(elf_read_exports(b.data(), b.size(), &t, &why)) << c.name;
    EXPECT_EQ(why, c.reason) << c.name;
  }
}

}  // namespace
