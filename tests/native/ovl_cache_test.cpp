// The shard cache: shard names, the index of a cache folder, the ABI
// preflight read from the file, the trust checks (owner, permissions,
// publication digest) and the codegen-hash warning.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/shlib.h"
#include "platform/user_cache.h"
#include "shard_kit.h"

namespace {

using shard_kit::cache_tree;

// One F line and one R line for the address whose function plain_shard() defines. The single F
// line is what makes indexed_functions come out as 1 further down.
const char* k_ranges = "F 80010000 0\nR 80010000 10\n";

// Returns source text, not a library: publish() takes it and hands back a path, which is empty on
// failure. The tests therefore check that path before they go on.
std::string plain_shard() {
  return shard_kit::shard_head() + "void func_80010000(struct ovl_cpu* c) { c->gpr[2] = 1; c->pc = 0; }\n";
}

class ovl_cache : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so no two tests share a tree. The member is
  // destroyed after TearDown() has run, so the runtime is reset before the tree goes away.
  cache_tree tree;
  void SetUp() override { shard_kit::reset_all(); }
  void TearDown() override { shard_kit::reset_all(); }
  void init() { overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config); }
  // Keeps the part of each path behind the last slash, and sorts it because the order in which a
  // folder is read is not fixed. A path without a slash stays whole: npos + 1 wraps to 0.
  std::vector<std::string> indexed_names() {
    std::vector<std::string> out;
    for (const ovl_dll_index_entry& e : ovl_cache_index()) out.push_back(e.path.substr(e.path.find_last_of('/') + 1));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(ovl_shard_names, shape_table) {
  // The accepted shape is eight hex digits, an underscore, eight more, an optional third group of
  // exactly eight, then ".so" at the very end. The refused rows each break one part: a group of
  // five digits, a G, a dash, another suffix, a third group of seven digits, and text behind
  // ".so".
  const struct {
    const char* name;
    int ok;
    u32 region, second;
  } cases[] = {
      {"0001000A_80010000.so", 1, 0x0001000Au, 0x80010000u},
      {"0001000a_80010000_DEADBEEF.so", 1, 0x0001000Au, 0x80010000u},
      {"1000A_80010000.so", 0, 0, 0},
      {"0001000G_80010000.so", 0, 0, 0},
      {"0001000A-80010000.so", 0, 0, 0},
      {"0001000A_80010000.dll", 0, 0, 0},
      {"0001000A_80010000_1234567.so", 0, 0, 0},
      {"0001000A_80010000.so.1", 0, 0, 0},
  };
  for (const auto& c : cases) {
    u32 r = 0, s = 0;
    EXPECT_EQ(ovl_shard_name_parse(c.name, &r, &s), c.ok) << c.name;
    // The two outputs are compared for accepted names only, so the table fixes nothing about what
    // they hold after a refusal.
    if (c.ok) {
      EXPECT_EQ(r, c.region) << c.name;
      EXPECT_EQ(s, c.second) << c.name;
    }
  }
  u32 v = 0;
  // Exactly eight digits of either case are read and what follows is ignored, so "xyz" does no
  // harm. With seven digits the terminator stands where the eighth should be, and the parse fails.
  EXPECT_EQ(ovl_hex8_parse("89abCDEFxyz", &v), 1);
  EXPECT_EQ(v, 0x89ABCDEFu);
  EXPECT_EQ(ovl_hex8_parse("89abCDE", &v), 0);
}

TEST_F(ovl_cache, indexes_shaped_names_only) {
  // The two misshapen names must publish without error as well. Only then does their absence below
  // show that the indexing step dropped them.
  for (const char* n : {"0001000A_80010000", "1000A_80010000", "0001000G_80010000"})
    ASSERT_FALSE(tree.publish("gcc", n, plain_shard(), k_ranges).empty()) << n;
  init();
  EXPECT_EQ(indexed_names(), std::vector<std::string>{"0001000A_80010000.so"});
  const ovl_dll_index_entry& e = ovl_cache_index()[0];
  EXPECT_EQ(e.region, 0x0001000Au);
  EXPECT_EQ(e.second, 0x80010000u);
  EXPECT_EQ(e.rank, 2);
  EXPECT_EQ(e.manifest_accepted, 1);
  EXPECT_EQ(e.indexed_functions, 1);
  // This lookup takes the address without its segment bits, 0x10000 for 0x80010000. The next word,
  // 0x10004, has no F line of its own and so is no entry.
  EXPECT_EQ(ovl_has_native_entry(0x10000), 1);
  EXPECT_EQ(ovl_has_native_entry(0x10004), 0);
  // The exact lookup compares the whole address. 0xA0010000 names the same physical word through
  // kseg1 and is still not found.
  EXPECT_GE(ovl_lazy_find_exact(0x80010000u), 0);
  EXPECT_LT(ovl_lazy_find_exact(0xA0010000u), 0);
}

TEST_F(ovl_cache, abi_preflight_reads_the_tag_from_the_file) {
  std::string good = tree.publish("gcc", "00010000_80010000", plain_shard(), k_ranges);
  // The tag passed to shard_head() differs from that of this build; plain_shard() leaves the
  // argument out and gets the matching one.
  std::string stale_src = shard_kit::shard_head("0x0002001Du") +
                          "void func_80010000(struct ovl_cpu* c) { c->pc = 0; }\n";
  std::string stale = tree.publish("gcc", "00020000_80020000", stale_src, "F 80020000 0\nR 80020000 10\n");
  ASSERT_FALSE(good.empty());
  ASSERT_FALSE(stale.empty());
  init();
  EXPECT_EQ(indexed_names(), std::vector<std::string>{"00010000_80010000.so"});
  std::string dir = tree.toolchain_dir("gcc");
  // The message of the preflight; later steps of start-up may record others,
  // so rerun the preflight of that folder alone.
  ovl_cache_reset();
  // The preflight works on the entries that indexing has put there, so the order is reset, index,
  // preflight. Without the reset, entries from init() would still be in the index.
  ovl_cache_index_dir(dir, 2);
  ovl_abi_preflight(dir);
  EXPECT_EQ(std::string(ovl_last_message()), "abi preflight: rejected 1 stale DLL(s), kept 1 in " + dir);
  char marker[64];
  // The tag is part of the marker's name, as eight lower-case hex digits, so a build with another
  // tag looks for another file. A tag of 0x1C, for example, would give "/.abi_0000001c.ok".
  std::snprintf(marker, sizeof marker, "/.abi_%08x.ok", OVL_ABI_TAG);
  struct stat st;
  EXPECT_NE(stat((dir + marker).c_str(), &st), 0);  // no marker after a rejection
  EXPECT_EQ(stat(stale.c_str(), &st), 0);            // nothing is deleted

  // With the stale one gone the marker is written, and while it stands no
  // library of the folder is read for the preflight.
  std::remove(stale.c_str());
  ovl_cache_reset();
  ovl_cache_index_dir(dir, 2);
  ovl_abi_preflight(dir);
  ASSERT_EQ(stat((dir + marker).c_str(), &st), 0);
  // The stale shard comes back while the marker stands. Had the preflight read the files again it
  // would have dropped this one and left a single entry, so the size of 2 below proves that the
  // reading was skipped.
  ASSERT_FALSE(tree.publish("gcc", "00020000_80020000", stale_src, "F 80020000 0\nR 80020000 10\n").empty());
  ovl_cache_reset();
  ovl_cache_index_dir(dir, 2);
  ovl_abi_preflight(dir);
  EXPECT_EQ(ovl_cache_index().size(), 2u);
}

// A shard cut short whose digest record was made for the cut bytes passes
// the trust checks but has no readable ABI tag: it leaves the index with one
// line naming it.
TEST_F(ovl_cache, cut_shard_with_a_matching_record_is_refused_aloud) {
  std::string good = tree.publish("gcc", "00010000_80010000", plain_shard(), k_ranges);
  std::string cut = tree.publish("gcc", "00030000_80030000", plain_shard(), "F 80030000 0\nR 80030000 10\n");
  ASSERT_FALSE(good.empty());
  ASSERT_FALSE(cut.empty());
  // The cut happens after publication, so the record made there no longer fits the bytes.
  // Recording the digest again makes the trust checks pass and leaves the unreadable tag as the
  // only ground for refusal.
  ASSERT_EQ(truncate(cut.c_str(), 200), 0);
  std::string why;
  ASSERT_TRUE(ovl_shard_record_digest(cut, &why)) << why;
  const std::string dir = tree.toolchain_dir("gcc");
  // Only the indexing and the preflight run under the capture. The text is compared as a whole, so
  // a second line on stderr would fail the test too.
  testing::internal::CaptureStderr();
  ovl_cache_reset();
  ovl_cache_index_dir(dir, 2);
  ovl_abi_preflight(dir);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(indexed_names(), std::vector<std::string>{"00010000_80010000.so"});
  EXPECT_EQ(err, "tarnwick: native shard " + cut +
                     " refused: its ABI tag cannot be read (the library is cut short or not a shard)\n");
}

TEST_F(ovl_cache, untrusted_libraries_are_refused_before_any_open) {
  std::string lib = tree.publish("gcc", "00010000_80010000", plain_shard(), k_ranges);
  ASSERT_FALSE(lib.empty());
  // Each case damages the same library and must undo it again, because the next case starts from
  // that file. The lambdas capture nothing, which lets them convert to plain function pointers.
  struct trust_case {
    const char* name;
    void (*spoil)(const std::string& lib);
    void (*mend)(const std::string& lib);
    const char* reason;
  };
  const trust_case cases[] = {
      {"writable by others", [](const std::string& l) { chmod(l.c_str(), 0666); },
       [](const std::string& l) { chmod(l.c_str(), 0755); }, "writable by others"},
      {"foreign owner",
       [](const std::string& l) {
         // The negation in front of chown() is there for the compiler: GCC still warns about an
         // ignored result when it is merely cast to void.
         if (geteuid() == 0) (void)!chown(l.c_str(), 4242, 4242);
       },
       [](const std::string& l) { (void)!chown(l.c_str(), geteuid(), getegid()); }, "not owned by this user"},
      {"tampered bytes",
       [](const std::string& l) {
         // One appended zero byte changes the digest but neither the owner nor the mode, so no
         // other check can be the one that refuses.
         FILE* f = std::fopen(l.c_str(), "ab");
         std::fputc(0, f);
         std::fclose(f);
       },
       [](const std::string& l) {
         // The extra byte is not taken off again; the digest of the longer file is recorded
         // instead. The cases after this one work on that longer file.
         std::string why;
         ovl_shard_record_digest(l, &why);
       },
       "SHA-256 differs from the one recorded at publication"},
      {"no publication record", [](const std::string& l) { std::rename(ovl_sidecar_path(l, ".sha256").c_str(), (l + ".keep").c_str()); },
       [](const std::string& l) { std::rename((l + ".keep").c_str(), ovl_sidecar_path(l, ".sha256").c_str()); },
       "no trusted .sha256 record of its publication"},
      {"symbolic link",
       [](const std::string& l) {
         // The link points at the intact library under its new name, so the refusal is due to the
         // link itself and not to what it leads to.
         std::rename(l.c_str(), (l + ".real").c_str());
         (void)!symlink((l + ".real").c_str(), l.c_str());
       },
       [](const std::string& l) {
         std::remove(l.c_str());
         std::rename((l + ".real").c_str(), l.c_str());
       },
       "cannot be opened (or is a symbolic link)"},
  };
  for (const trust_case& c : cases) {
    if (std::string(c.name) == "foreign owner" && geteuid() != 0) continue;  // only root can give a file away
    c.spoil(lib);
    shlib_file f;
    EXPECT_FALSE(ovl_shard_open_trusted(lib, &f)) << c.name;
    // A refused open leaves no descriptor behind, which is why shlib_close() is called only after
    // the successful open at the end of the loop.
    EXPECT_EQ(f.fd, -1);
    EXPECT_EQ(std::string(ovl_last_message()), "native shard " + lib + " refused: " + c.reason) << c.name;
    // The whole start-up leaves it out of the index and loads nothing.
    shard_kit::reset_all();
    init();
    EXPECT_TRUE(ovl_cache_index().empty()) << c.name;
    c.mend(lib);
    shard_kit::reset_all();
    // Stops the whole test if the repair failed, since each later case would then be refused for
    // the reason of this one.
    ASSERT_TRUE(ovl_shard_open_trusted(lib, &f)) << c.name << ": " << ovl_last_message();
    shlib_close(&f);
  }
}

TEST_F(ovl_cache, hash_mismatch_warning) {
  std::string other = tree.root() + "/" + shard_kit::k_game + "/gcc/" + OVL_ARCH_NAME + "/cg0_00000000_gc00000000_f2";
  tree.make_dirs(other);
  // The content is a single letter and no library at all, so the warning cannot depend on loading
  // what the other folder holds.
  shard_kit::write_text(other + "/00010000_80010000.so", "x");
  init();
  // rfind() with position 0 can match only at the start, so this tests for a prefix; the rest of
  // the message is left open.
  EXPECT_EQ(std::string(ovl_last_message()).rfind("*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/", 0), 0u)
      << ovl_last_message();
}

TEST(ovl_user_cache, default_root_is_private) {
  tw_test::scratch_dir d("xdgroot");
  const char* old = std::getenv("XDG_CACHE_HOME");
  // The value is copied because setenv() may invalidate the pointer that getenv() returned. After
  // that the old pointer serves only to tell an unset variable from an empty one.
  std::string saved = old ? old : "";
  setenv("XDG_CACHE_HOME", d.path().c_str(), 1);
  shard_kit::reset_all();
  overlay_native_init("", shard_kit::k_game, shard_kit::k_config);
  EXPECT_EQ(std::string(ovl_cache_root), d.path().string() + "/tarnwick/overlays");
  struct stat st;
  ASSERT_EQ(stat(ovl_cache_root, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A root another user may write is not used.
  chmod(ovl_cache_root, 0777);
  shard_kit::reset_all();
  overlay_native_init(nullptr, shard_kit::k_game, shard_kit::k_config);
  EXPECT_STREQ(ovl_cache_root, "");
  // A refused root is not fatal: the runtime still reports itself ready, with an empty cache root.
  EXPECT_EQ(ovl_native_ready.load(), 1);
  shard_kit::reset_all();
  if (old)
    setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

TEST(ovl_user_cache, private_folder_under_xdg_cache_home) {
  tw_test::scratch_dir d("xdg");
  // The test does not create this folder, so user_cache_dir() has to make the parent as well as
  // its own folder.
  std::string base = d.path().string() + "/xdg";
  const char* old = std::getenv("XDG_CACHE_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_CACHE_HOME", base.c_str(), 1);
  std::string dir, why;
  ASSERT_TRUE(user_cache_dir("tarnwick", &dir, &why)) << why;
  EXPECT_EQ(dir, base + "/tarnwick");
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  chmod(dir.c_str(), 0777);
  // A folder that exists with too wide a mode is refused with a reason; the call does not quietly
  // narrow the mode.
  EXPECT_FALSE(user_cache_dir("tarnwick", &dir, &why));
  EXPECT_NE(why.find("writable by others"), std::string::npos) << why;
  // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules ask, and the folder
  // falls back to .cache under HOME.
  setenv("XDG_CACHE_HOME", "relative/path", 1);
  setenv("HOME", d.path().c_str(), 1);
  ASSERT_TRUE(user_cache_dir("tarnwick", &dir, &why)) << why;
  EXPECT_EQ(dir, d.path().string() + "/.cache/tarnwick");
  if (old)
    setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
