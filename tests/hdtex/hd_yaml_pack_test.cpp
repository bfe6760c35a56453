// config.yaml-kind packs: root settling, the walk and its warnings, the
// replacement index and duplicates, the YAML subset (options, comments,
// quotes, aliases and block targets), and alias paths that leave the pack.
#include "hdtex/hd_yaml_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <future>
#include <thread>

#include "hdtex/hd_pack_handover.h"
#include "hdtex/hd_replacement_cache.h"
#include "tests/hdtex/hd_test_images.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/special_files.h"

namespace fs = std::filesystem;

namespace {

// These stems serve both as file names, with the extension appended by the tests, and as alias
// keys. The walk test shows where their fields go: this one lands in upload_index[0] under its
// first hash, C16_NAME in upload_index[2] under 0xFF, and PAGE_NAME in page_index[1] by its box
// 0-0-64x32 and its hash 0xAA.
const char* const P4_NAME = "texupload-P4-0123456789ABCDEF-00000000000013A7-16x32-8-4-32x16-P1-14";
const char* const C16_NAME = "texupload-C16-00000000000000FF-320x240-0-0-320x240";
const char* const PAGE_NAME =
    "texpage-P8-00000000000000AA-00000000000000BB-128x256-0-0-64x32-P0-200";

// Parent folders are made first because an ofstream does not create them. An existing file is cut
// and rewritten, which lets a loop reuse one config.yaml path, and the temporary stream closes at
// the end of the statement, so the bytes are written out before the next scan.
void touch(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file whose content fits its name: a whole image for an image name.
void touch(const fs::path& p) { touch(p, hd_test::image_file_text(p.filename().string())); }

// Runs the scan in its constructor and owns the pack until its destructor. A copy would destroy
// the same pack twice, so code that hands one on holds it in a unique_ptr. When the scan refuses
// the root, pack is null and the destructor passes that null along.
struct opened {
  config_yaml_pack* pack = nullptr;
  int ok = 0;
  std::string error;
  explicit opened(const fs::path& root) {
    char buf[256] = "";
    ok = texture_pack_scan(root.string().c_str(), &pack, buf, sizeof buf);
    error = buf;
  }
  ~opened() { config_yaml_pack_destroy(pack); }
};

// Opens a pack whose only content is the given config.yaml.
struct yaml_only {
  // dir is declared before o, so the pack is destroyed first, while its folder object still
  // exists.
  tw_test::scratch_dir dir{"yaml_cfg"};
  std::unique_ptr<opened> o;
  explicit yaml_only(const std::string& text) {
    touch(dir.path() / "config.yaml", text);
    // The scan waits for the constructor body because config.yaml has to exist before the pack is
    // opened.
    o = std::make_unique<opened>(dir.path());
  }
  config_yaml_pack* pack() const { return o->pack; }
};

}  // namespace

TEST(HdYamlPack, ScalarsAndTrim) {
  // A # starts a comment after a blank, and quotes come off when one matching pair encloses the
  // whole value. So the quoted a # b keeps its #, #word and a#b stay whole, and 'off' # c loses
  // its comment but keeps its quotes.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  off \r\n", "off"},
      {"'off'", "off"},
      {"\"a # b\"", "a # b"},
      {"'off' # c", "'off'"},
      {"off # comment", "off"},
      {"#word", "#word"},
      {"'", "'"},
      {"'a\"", "'a\""},
      {"a#b", "a#b"},
  };
  for (const auto& c : cases) EXPECT_EQ(hd_yaml_scalar(c.in), c.out) << c.in;
  EXPECT_EQ(hd_yaml_trim("\t x y \n"), "x y");
}

TEST(HdYamlPack, RootSettling) {
  tw_test::scratch_dir dir("yaml_root");
  touch(dir.path() / "P/Replacements" / (std::string(P4_NAME) + ".png"));
  {
    // Opening the replacements folder itself settles the root one level up, at P. The path keeps
    // its capital R, and dumps_dir is filled in although no such folder was made.
    opened o(dir.path() / "P/Replacements");
    ASSERT_EQ(o.ok, 1) << o.error;
    EXPECT_EQ(o.pack->root, (dir.path() / "P").string());
    EXPECT_EQ(o.pack->replacements_dir, (dir.path() / "P/Replacements").string());
    EXPECT_EQ(o.pack->dumps_dir, (dir.path() / "P/dumps").string());
    EXPECT_EQ(o.pack->entries.size(), 1u);
  }
  {
    // A root that does not exist gives success and an empty pack, whereas the plain file below is
    // refused.
    opened o(dir.path() / "missing");
    ASSERT_EQ(o.ok, 1) << o.error;
    EXPECT_TRUE(o.pack->entries.empty());
  }
  touch(dir.path() / "file");
  {
    opened o(dir.path() / "file");
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.pack, nullptr);
    EXPECT_EQ(o.error, "texture pack root is not a directory");
  }
  char buf[64] = "";
  // The pointer starts non-null and is not dereferenced, so the null check after the call proves
  // that a refused scan still writes its out parameter.
  config_yaml_pack* pack = reinterpret_cast<config_yaml_pack*>(1);
  EXPECT_EQ(texture_pack_scan("", &pack, buf, sizeof buf), 0);
  EXPECT_EQ(pack, nullptr);
  EXPECT_STREQ(buf, "texture pack root is unset");
  EXPECT_EQ(texture_pack_scan("x", nullptr, buf, sizeof buf), 0);
  // Eight bytes hold seven characters and the terminator, so the message is cut to "texture" and
  // still ends properly.
  char small[8];
  EXPECT_EQ(texture_pack_scan(nullptr, &pack, small, sizeof small), 0);
  EXPECT_STREQ(small, "texture");
}

TEST(HdYamlPack, WalkIndexAndDuplicates) {
  tw_test::scratch_dir dir("yaml_walk");
  const fs::path r = dir.path() / "replacements";
  // Three spellings of .png give one name three times. The file under a wins, and ambiguous_count
  // rises once for the name, not once for each extra file.
  touch(r / "a" / (std::string(P4_NAME) + ".png"));
  touch(r / "b" / (std::string(P4_NAME) + ".PNG"));
  touch(r / "c" / (std::string(P4_NAME) + ".Png"));
  touch(r / (std::string(PAGE_NAME) + ".webp"));
  touch(r / (std::string(C16_NAME) + ".jpg"));
  touch(r / "vram-write-0000000000000001-16x16.png");
  touch(r / "notes.txt");
  touch(r / "texupload-bogus.png");
  touch(r / (std::string(C16_NAME) + ".bmp"));
  opened o(dir.path());
  ASSERT_EQ(o.ok, 1) << o.error;
  config_yaml_pack* p = o.pack;
  ASSERT_EQ(p->entries.size(), 3u);
  EXPECT_EQ(p->ambiguous_count, 1u);
  const auto p4 = p->name_map.find(hd_texture_name_key(&p->entries[0].name));
  ASSERT_NE(p4, p->name_map.end());
  // The order of the entries is not assumed, so the P4 entry is looked up by its mode, 0.
  u32 p4_at = 0;
  for (u32 i = 0; i < p->entries.size(); ++i)
    if (p->entries[i].name.mode == 0) p4_at = i;
  EXPECT_EQ(p->entries[p4_at].path, (r / "a" / (std::string(P4_NAME) + ".png")).string());
  EXPECT_EQ(p->entries[p4_at].ambiguous, 1);
  ASSERT_EQ(p->upload_index[0].count(0x0123456789ABCDEFull), 1u);
  // The index holds entry numbers, and the losing duplicates add none, so the hash leads to a
  // single entry.
  EXPECT_EQ(p->upload_index[0].at(0x0123456789ABCDEFull), std::vector<u32>{p4_at});
  ASSERT_EQ(p->upload_index[2].count(0xFF), 1u);
  // The page key packs four 16-bit fields of the name, highest first: 0, 0, 64 and 32 give
  // 0x400020. Within that box the textures are keyed by the name's first hash, 0xAA.
  const u64 box = (0ull << 48) | (0ull << 32) | (64ull << 16) | 32ull;
  ASSERT_EQ(p->page_index[1].count(box), 1u);
  const page_placement& pl = p->page_index[1].at(box);
  EXPECT_EQ(pl.width, 64u);
  EXPECT_EQ(pl.height, 32u);
  EXPECT_EQ(pl.by_texture.count(0xAA), 1u);
  // vram-write name, bogus name, .bmp: three warnings; notes.txt none.
  EXPECT_EQ(p->warning_count, 3u);
  // The texts are joined with "; ". Their order matches the byte order of the names: the C16 .bmp,
  // then texupload-bogus, then vram-write, as a capital C sorts before a small b.
  EXPECT_EQ(p->warnings,
            "unsupported replacement image format; invalid or unsupported replacement filename; "
            "invalid or unsupported replacement filename");
}

// Replacement files that are links leading out of the pack are passed over,
// each named in a line of its own.
TEST(HdYamlPack, FilesLinkedFromOutsideAreNamedOneByOne) {
  tw_test::scratch_dir dir("yaml_walk_out");
  tw_test::scratch_dir outside("yaml_walk_out_target");
  const fs::path r = dir.path() / "replacements";
  fs::create_directories(r / "sub");
  // The link targets are whole images, so they are refused for where they lie and not for what
  // they hold.
  touch(outside.path() / "a.png");
  touch(outside.path() / "b.png");
  const fs::path first = r / (std::string(P4_NAME) + ".png");
  const fs::path second = r / "sub" / (std::string(C16_NAME) + ".png");
  fs::create_symlink(outside.path() / "a.png", first);
  fs::create_symlink(outside.path() / "b.png", second);
  touch(r / (std::string(PAGE_NAME) + ".png"));
  opened o(dir.path());
  ASSERT_EQ(o.ok, 1) << o.error;
  EXPECT_EQ(o.pack->entries.size(), 1u);
  EXPECT_EQ(o.pack->warning_count, 2u);
  // Both lists are sorted, so the test does not depend on which link the walk meets first.
  std::vector<std::string> lines = o.pack->warning_lines;
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> want = {"replacement file outside the texture pack: " + first.string(),
                                         "replacement file outside the texture pack: " + second.string()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want);
}

TEST(HdYamlPack, NestingLimit) {
  tw_test::scratch_dir dir("yaml_deep");
  fs::path d = dir.path() / "replacements";
  for (int i = 0; i < 16; ++i) d /= "d";
  touch(d / (std::string(C16_NAME) + ".png"));  // depth 16: still taken
  touch(d / "e" / (std::string(P4_NAME) + ".png"));  // inside a depth-16 folder: not entered
  opened o(dir.path());
  ASSERT_EQ(o.ok, 1) << o.error;
  EXPECT_EQ(o.pack->entries.size(), 1u);
  // The text comes twice, matching the two entries at depth 16: the C16 file, which is still
  // indexed, and the folder e, whose P4 file is not.
  EXPECT_EQ(o.pack->warnings,
            "replacement nesting exceeds 16 levels; replacement nesting exceeds 16 levels");
}

TEST(HdYamlPack, OptionLines) {
  // Each row is a whole config.yaml with the exact warnings it must give. The value 'off' # c is
  // no boolean because its quotes stay when the comment goes. Option names are matched with their
  // case and boolean words without it, so reducepaletterange is unknown while YES passes.
  const struct {
    const char* text;
    const char* warnings;
  } cases[] = {
      {"ReducePaletteRange: 'off'\n", ""},
      {"ReducePaletteRange: 'off' # c\n", "invalid config.yaml boolean: ReducePaletteRange"},
      {"DumpTexturePages: #word\n", "invalid config.yaml boolean: DumpTexturePages"},
      {"DumpTexturePages: YES # a comment\n", ""},
      {"MaxVRAMWriteSplits: -1\n", "invalid config.yaml integer: MaxVRAMWriteSplits"},
      {"MaxVRAMWriteSplits: 70000\n", "invalid config.yaml integer: MaxVRAMWriteSplits"},
      {"MaxHashCacheEntries: x\n", "invalid config.yaml cache limit: MaxHashCacheEntries"},
      {"reducepaletterange: off\n", "unsupported config.yaml option: reducepaletterange"},
      {"just words\n", "unsupported config.yaml syntax"},
      {"  Nested: 1\n", "unsupported nested config.yaml option: Nested"},
      {"# comment\n\n   \r\n", ""},
  };
  for (const auto& c : cases) {
    yaml_only y(c.text);
    ASSERT_EQ(y.o->ok, 1) << y.o->error;
    EXPECT_EQ(y.pack()->warnings, c.warnings) << c.text;
  }
  // Cache limits that are too large are lowered without a warning, unlike the integer 70000 above:
  // 5000 entries become 4096, and 100 becomes 64 MiB, or 67108864 bytes. Zero stays zero, and
  // leading zeros as in 007 are accepted.
  yaml_only y(
      "ReducePaletteRange: off\nMaxHashCacheEntries: 5000\nMaxHashCacheVRAMUsageMB: 100\n"
      "MaxReplacementCacheVRAMUsage: 0\nDumpTexturePages: yes\nDumpC16Textures: 1\n"
      "DumpVRAMWriteForceAlphaChannel: FALSE\nDumpTextureWidthThreshold: 007\n"
      "DumpTextureWidthThreshold: 8\n");
  const config_yaml_options& o = y.pack()->options;
  EXPECT_EQ(y.pack()->warnings, "");
  EXPECT_EQ(o.reduce_palette_range, 0);
  EXPECT_EQ(o.max_hash_cache_entries, 4096u);
  EXPECT_EQ(o.max_hash_cache_vram_bytes, 64ull << 20);
  EXPECT_EQ(o.max_replacement_cache_vram_bytes, 0u);
  EXPECT_EQ(o.dump_texture_pages, 1);
  EXPECT_EQ(o.dump_c16_textures, 1);
  EXPECT_EQ(o.dump_vram_write_force_alpha_channel, 0);
  EXPECT_EQ(o.dump_texture_width_threshold, 8);  // the later line wins
  EXPECT_EQ(o.dump_texture_height_threshold, 16);
  yaml_only small("MaxHashCacheVRAMUsageMB: 3\n");
  EXPECT_EQ(small.pack()->options.max_hash_cache_vram_bytes, 3ull << 20);
}

TEST(HdYamlPack, LongLinesAndBigFile) {
  {
    // The long option line is reported, and the long comment line after it adds no second warning.
    yaml_only y(std::string(5000, 'a') + ": 1\n#" + std::string(4999, 'b') + "\n");
    EXPECT_EQ(y.pack()->warnings, "oversized config.yaml line");
    EXPECT_EQ(y.pack()->warning_count, 1u);
  }
  {
    // 0x100001 is 1048577, one byte more than 1 MiB. The text is one long comment, so the warning
    // comes from the size alone.
    yaml_only y(std::string(0x100001, '#'));
    EXPECT_EQ(y.pack()->warnings, "config.yaml exceeds 1 MiB");
  }
}

// A pack's config.yaml that is a FIFO or a folder is named and passed over;
// the pack still opens (it would wait for a writer for ever before).
TEST(HdYamlPack, ConfigThatIsNotAFileIsNamedWithoutBlocking) {
  {
    tw_test::scratch_dir dir("yaml_fifo");
    const fs::path cfg = dir.path() / "config.yaml";
    ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, so the scan runs on a thread of its
    // own, where a wait can be noticed and reported. The future is declared after dir and waits
    // for its task when destroyed, so the captured reference to dir stays valid.
    std::future<std::unique_ptr<opened>> done =
        std::async(std::launch::async, [&] { return std::make_unique<opened>(dir.path()); });
    ASSERT_TRUE(tw_test::finishes_by_itself(done, cfg)) << "the open waited on the FIFO";
    const std::unique_ptr<opened> o = done.get();
    EXPECT_EQ(o->ok, 1) << o->error;
    EXPECT_EQ(o->pack->warnings, "config.yaml is not a regular file");
  }
  {
    tw_test::scratch_dir dir("yaml_folder");
    fs::create_directories(dir.path() / "config.yaml");
    opened o(dir.path());
    EXPECT_EQ(o.ok, 1) << o.error;
    EXPECT_EQ(o.pack->warnings, "config.yaml is not a regular file");
  }
}

TEST(HdYamlPack, WarningsKeptUpToTheirLimit) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Unknown" + std::to_string(i) + ": 1\n";
  yaml_only y(text);
  EXPECT_EQ(y.pack()->warning_count, 200u);
  EXPECT_LE(y.pack()->warnings.size(), 2047u + 2 + 40);
  EXPECT_GT(y.pack()->warnings.size(), 2047u);
  EXPECT_EQ(y.pack()->warnings.rfind("unsupported config.yaml option: Unknown", 0), 0u);
}

TEST(HdYamlPack, Aliases) {
  tw_test::scratch_dir dir("yaml_alias");
  const fs::path r = dir.path() / "replacements";
  // button.png and background.png are not texture names, so the walk passes over them silently and
  // they enter the pack through aliases alone.
  touch(r / "shared/button.png");
  touch(r / "title/background.png");
  touch(r / (std::string(PAGE_NAME) + ".png"));
  touch(dir.path() / "x.png");
  // P4 has its target on the same line, while C16 takes it from a block line indented deeper than
  // the key. DumpTexturePages, back at the first column, ends the alias list and is read as an
  // option again.
  touch(dir.path() / "config.yaml",
        std::string("ReducePaletteRange: off\nAliases:\n  ") + P4_NAME +
            ": shared/button.png\n  " + C16_NAME + ": |\n      title/background.png\n  " +
            PAGE_NAME + ": shared/button.png\nDumpTexturePages: yes\n");
  opened o(dir.path());
  ASSERT_EQ(o.ok, 1) << o.error;
  config_yaml_pack* p = o.pack;
  EXPECT_EQ(p->warnings, "");
  ASSERT_EQ(p->entries.size(), 3u);
  EXPECT_EQ(p->ambiguous_count, 0u);  // the file-based page entry wins silently
  // Walked files come first, then the aliases in the order of config.yaml. The page alias finds
  // its name already taken by a file and adds nothing.
  EXPECT_EQ(p->entries[0].path, (r / (std::string(PAGE_NAME) + ".png")).string());
  EXPECT_EQ(p->entries[1].path, (r / "shared/button.png").string());
  EXPECT_EQ(p->entries[2].path, (r / "title/background.png").string());
  EXPECT_EQ(p->options.reduce_palette_range, 0);
  EXPECT_EQ(p->options.dump_texture_pages, 1);
}

TEST(HdYamlPack, AliasRefusals) {
  tw_test::scratch_dir dir("yaml_alias_bad");
  const fs::path r = dir.path() / "replacements";
  touch(r / "in.png");
  // x.png exists at the pack root, so ../x.png is refused for its spelling and not because the
  // file is missing.
  touch(dir.path() / "x.png");
  touch(dir.path().parent_path() / (dir.path().filename().string() + "_outside.png"));
  fs::create_directories(r);
  // Links that spell a path inside but lead out of the pack.
  fs::create_symlink(dir.path().parent_path(), r / "up");
  fs::create_symlink(dir.path().parent_path() / (dir.path().filename().string() + "_outside.png"),
                     r / "out.png");
  const std::string outside_name = dir.path().filename().string() + "_outside.png";
  // The spelling is judged apart from the lookup: parent steps, drive letters, backslashes, a
  // leading slash, a wrong extension and an empty value are refused as paths. The lookup follows
  // links, so out.png and the path through up are caught although they look inside. A block target
  // indented by 3 is refused, one indented by 4 is taken.
  const struct {
    std::string value;
    std::string warning;
  } cases[] = {
      {"../x.png", "unsupported alias path"},
      {"C:x.png", "unsupported alias path"},
      {"\\x.png", "unsupported alias path"},
      {"/x.png", "unsupported alias path"},
      {"a\\..\\..\\x.png", "unsupported alias path"},
      {"in.txt", "unsupported alias path"},
      {"''", "unsupported alias path"},
      {"missing.png", "alias target missing"},
      {"out.png", "alias target outside the texture pack: " + (r / "out.png").string()},
      {"up/" + outside_name, "alias target outside the texture pack: " + (r / "up" / outside_name).string()},
      {"|\n   in.png", "unsupported alias block"},
      {"|", "unsupported alias block"},
      {"in.png", ""},
      {">-\n    in.png", ""},
  };
  for (const auto& c : cases) {
    touch(dir.path() / "config.yaml",
          std::string("Aliases:\n  ") + P4_NAME + ": " + c.value + "\n");
    opened o(dir.path());
    ASSERT_EQ(o.ok, 1) << o.error;
    // The exact match also shows that the walk adds no warning of its own for the links up and
    // out.png.
    EXPECT_EQ(o.pack->warnings, c.warning) << c.value;
    EXPECT_EQ(o.pack->entries.size(), c.warning.empty() ? 1u : 0u) << c.value;
  }
  // Below Aliases an indented line is an alias key, so Other: 1 gives the alias warning and not
  // the one for nested options.
  touch(dir.path() / "config.yaml", "Aliases:\n  texupload-nope: in.png\n  Other: 1\n");
  opened o(dir.path());
  EXPECT_EQ(o.pack->warnings, "invalid alias key; invalid alias key");
}

TEST(HdYamlPack, AliasBlockConsumesItsLine) {
  tw_test::scratch_dir dir("yaml_alias_block");
  touch(dir.path() / "replacements/in.png");
  // Read again as a key, the Bogus line would add "invalid alias key" to the warnings.
  touch(dir.path() / "config.yaml",
        std::string("Aliases:\n  ") + P4_NAME + ": |\n   Bogus: 1\n");
  opened o(dir.path());
  ASSERT_EQ(o.ok, 1);
  EXPECT_EQ(o.pack->warnings, "unsupported alias block");  // "Bogus" is not read again
}

TEST(HdYamlPack, EntryLimit) {
  config_yaml_pack* pack = new config_yaml_pack();
  config_yaml_pack_init(pack);
  hd_texture_name n;
  ASSERT_TRUE(hd_dump_name_parse(C16_NAME, &n));
  // The hash is part of what tells names apart, so changing it alone fills the table exactly, with
  // hashes 0 up to the limit minus one.
  for (u32 i = 0; i < HD_YAML_ENTRY_LIMIT; ++i) {
    n.texture_hash = i;
    ASSERT_NE(hd_entry_table_add(pack, &n, "p"), nullptr);
  }
  n.texture_hash = 0;
  EXPECT_NE(hd_entry_table_add(pack, &n, "p"), nullptr);  // an existing name still answers
  EXPECT_EQ(pack->ambiguous_count, 1u);
  n.texture_hash = HD_YAML_ENTRY_LIMIT;
  EXPECT_EQ(hd_entry_table_add(pack, &n, "p"), nullptr);
  config_yaml_pack_destroy(pack);
}

// A replacement that is empty, random or cut short, walked or an alias's
// target, is not opened when the pack opens: the worker finds it when it is
// first decoded, counts it as ignored and names it once, on a line of its own.
TEST(HdYamlPack, BrokenReplacementImagesAreIgnored) {
  tw_test::scratch_dir dir("yaml_broken");
  const fs::path r = dir.path() / "replacements";
  const std::string png = hd_test::image_file_text("a.png");
  const char* const alias_name = "texupload-C16-00000000000000EE-320x240-0-0-320x240";
  // The text is given explicitly because the one-argument touch would write a whole image under
  // this name.
  touch(r / (std::string(P4_NAME) + ".png"), "");
  touch(r / (std::string(C16_NAME) + ".png"), "\x89PNG but nothing more");
  touch(r / (std::string(PAGE_NAME) + ".png"), png.substr(0, png.size() / 2));
  // cut.png lacks just its last byte and is no texture name, so it can be reached through the
  // alias alone.
  touch(r / "cut.png", png.substr(0, png.size() - 1));
  touch(dir.path() / "config.yaml", std::string("Aliases:\n  ") + alias_name + ": cut.png\n");
  opened o(dir.path());
  ASSERT_EQ(o.ok, 1) << o.error;
  ASSERT_EQ(o.pack->entries.size(), 4u);
  EXPECT_EQ(o.pack->warning_count, 0u);
  EXPECT_EQ(o.pack->warnings, "");

  testing::internal::CaptureStderr();
  // Entries are asked for by numbers that start at 1. An answer of 0 means the load is still under
  // way, so the request is repeated; -1 is final. Entry 2 comes back at the end to show that
  // asking again neither counts nor prints it twice.
  for (u64 entry : {1u, 2u, 3u, 4u, 2u}) {
    int answer = 0;
    while (answer == 0) {  // however long a busy machine makes the load take
      answer = config_yaml_request_replacement(o.pack, entry);
      if (answer == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(answer, -1) << entry;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // The figures are read after the loop, when every load is settled, so five requests leave
  // ignored at 4.
  config_yaml_stats stats;
  hd_dump_stats(o.pack, &stats);
  EXPECT_EQ(stats.ignored, 4u);
  EXPECT_EQ(stats.replacements, 0u);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = err.find('\n', at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 4u) << err;  // one each, the one asked for twice named once
  for (const std::string& name : {std::string(P4_NAME) + ".png", std::string(C16_NAME) + ".png",
                                 std::string(PAGE_NAME) + ".png", std::string("cut.png")}) {
    // The reason stands in parentheses before the path, so searching from "): " checks that the
    // path follows it directly.
    EXPECT_NE(stats.message.find("): " + (r / name).string()), std::string::npos) << name << "\n" << stats.message;
    EXPECT_NE(err.find("tarnwick: texture pack: unreadable replacement image ("), std::string::npos) << err;
    EXPECT_NE(err.find("): " + (r / name).string() + "\n"), std::string::npos) << name << "\n" << err;
  }
  EXPECT_NE(stats.message.find("unreadable replacement image (texture image is empty): " +
                               (r / (std::string(P4_NAME) + ".png")).string()),
            std::string::npos)
      << stats.message;
  EXPECT_NE(err.find("unreadable replacement image (PNG texture image is cut short (it does not end with IEND)): " +
                     (r / "cut.png").string()),
            std::string::npos)
      << err;
}
