// The start-up mod resolution and the imports folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "modrt/mod_startup_resolve.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;
using TarnwickV4::ModPlan;

namespace {

// Sets an environment variable for one scope.
struct env_set {
  std::string name;
  bool had;
  std::string old;
  // A null value unsets the variable, while an empty string sets it to empty. The folder tests
  // need both cases, so the two must stay distinct.
  env_set(const char* n, const char* value) : name(n) {
    const char* v = std::getenv(n);
    // Kept apart from the old text because a variable that was unset and one that was empty both
    // leave old as "". Without this flag the destructor would turn an unset variable into an empty
    // one.
    had = v != nullptr;
    old = had ? v : "";
    if (value != nullptr) setenv(n, value, 1);
    else unsetenv(n);
  }
  // Locals are destroyed in reverse order, so two guards on the same variable unwind correctly:
  // the inner one puts back the outer one's value, then the outer one puts back what was there
  // before the test.
  ~env_set() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  // lstat does not follow a link, so the mode is that of the path itself. If the call fails, st
  // stays zeroed and the result is 0, which matches none of the modes expected here.
  lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(ModImports, PerUserPrivateFolder) {
  tw_test::scratch_dir dir("modrt_imports");
  {
    env_set local("LOCALAPPDATA", dir.path().c_str());
    std::string error;
    const fs::path got = mod_imports_folder(&error);
    ASSERT_EQ(got, dir.path() / "tarnwick" / "imports") << error;
    EXPECT_EQ(mode_of(got), 0700u);
    // Opens the folder to everyone, so the next call has to tighten an existing folder and not
    // just create a new one with the right mode.
    chmod(got.c_str(), 0777);
    EXPECT_EQ(mod_imports_folder(&error), got);
    EXPECT_EQ(mode_of(got), 0700u);
  }
  {
    // Empty LOCALAPPDATA: the user's cache folder, never the shared temp.
    env_set local("LOCALAPPDATA", "");
    env_set xdg("XDG_CACHE_HOME", (dir.path() / "cache").c_str());
    std::string error;
    EXPECT_EQ(mod_imports_folder(&error), dir.path() / "cache" / "tarnwick" / "imports") << error;
  }
  {
    // With both variables unset the choice falls through to HOME, and the folder then gains a
    // ".cache" level that the two cases above do not have.
    env_set local("LOCALAPPDATA", nullptr);
    env_set xdg("XDG_CACHE_HOME", nullptr);
    env_set home("HOME", (dir.path() / "home").c_str());
    std::string error;
    EXPECT_EQ(mod_imports_folder(&error), dir.path() / "home" / ".cache" / "tarnwick" / "imports") << error;
  }
  {
    // A link planted where the folder goes is refused.
    const fs::path base = dir.path() / "planted";
    fs::create_directories(base / "elsewhere");
    // The link leads to a real folder, so a check that followed links would accept it. The refusal
    // shows that the link itself is examined.
    fs::create_directory_symlink(base / "elsewhere", base / "tarnwick");
    env_set local("LOCALAPPDATA", base.c_str());
    std::string error;
    EXPECT_TRUE(mod_imports_folder(&error).empty());
    EXPECT_EQ(error, "cannot use the imports folder " + (base / "tarnwick" / "imports").string() + ": not a folder");
  }
}

// A cache folder that others may enter is closed, and a line says so.
TEST(ModImports, FolderOpenToOthersIsClosedWithALine) {
  tw_test::scratch_dir dir("modrt_imports_open");
  env_set local("LOCALAPPDATA", dir.path().c_str());
  fs::create_directory(dir.path() / "tarnwick");
  // The mode is set explicitly because the one create_directory gives depends on the process
  // umask, and the message below quotes 0775 exactly.
  chmod((dir.path() / "tarnwick").c_str(), 0775);
  std::string error;
  testing::internal::CaptureStderr();
  const fs::path got = mod_imports_folder(&error);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(got, dir.path() / "tarnwick" / "imports") << error;
  EXPECT_EQ(mode_of(dir.path() / "tarnwick"), 0700u);
  EXPECT_EQ(said, "tarnwick: " + (dir.path() / "tarnwick").string() +
                      " was open to other users (mode 0775); made it private (0700)\n");
  // Already private: nothing to say.
  testing::internal::CaptureStderr();
  // The first call already closed the folder, so the same folder comes back and stderr must stay
  // empty. The warning belongs to the change, not to each use.
  EXPECT_EQ(mod_imports_folder(&error), got);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A base that is a file, or below one, is named with the reason.
TEST(ModImports, BaseThatIsNoFolderIsNamed) {
  tw_test::scratch_dir dir("modrt_imports_file");
  const fs::path file = dir.path() / "cache";
  { std::ofstream(file) << "x"; }
  env_set local("LOCALAPPDATA", nullptr);
  env_set xdg("XDG_CACHE_HOME", file.c_str());
  std::string error;
  EXPECT_TRUE(mod_imports_folder(&error).empty());
  EXPECT_EQ(error, "cannot use the imports folder " + (file / "tarnwick" / "imports").string() + ": cannot make " +
                       file.string() + ": Not a directory");
  // This guard saves the file path that xdg set, and is destroyed first, so xdg still restores the
  // value from before the test.
  env_set xdg_unset("XDG_CACHE_HOME", nullptr);
  env_set home("HOME", file.c_str());
  EXPECT_TRUE(mod_imports_folder(&error).empty());
  // Searching with rfind from position 0 is a prefix test: the message must start with this text,
  // but more may follow the reason.
  EXPECT_EQ(error.rfind("cannot use the imports folder " + (file / ".cache" / "tarnwick" / "imports").string() +
                            ": cannot make " + (file / ".cache").string() + ": Not a directory",
                        0),
            0u)
      << error;
}

// Start-up state plus service doubles that count their calls. The lambdas capture this, so a
// fixture has to stay where it was built; copying or moving it would leave them pointing at the
// old object.
struct resolve_fixture {
  tw_test::scratch_dir dir{"modrt_resolve"};
  mod_startup_state st;
  mod_startup_services sv;
  int fingerprints = 0, prepares = 0, resolves = 0, hashes = 0;
  bool prepare_ok = true;
  // Declared after dir, so it is destroyed first and the variable is restored before the scratch
  // folder object goes away. The pointer lets the constructor body create the guard once dir has a
  // path.
  std::unique_ptr<env_set> local;

  resolve_fixture() {
    local = std::make_unique<env_set>("LOCALAPPDATA", dir.path().c_str());
    st.mods_started = true;
    st.mods_root = dir.path() / "mods";
    st.exe_fingerprint = "exe";
    // Three outcomes: "bad.iso" fails and leaves *fp alone, an empty path succeeds with an empty
    // fingerprint, and "game.iso" gives "fp:game.iso". The call is counted before the outcome is
    // known, so failures count too.
    sv.fingerprint = [this](const std::string& path, std::string* fp, std::string*) {
      ++fingerprints;
      if (path == "bad.iso") return false;
      *fp = path.empty() ? "" : "fp:" + path;
      return true;
    };
    sv.prepare_media = [this](const std::string&, const fs::path& imports, std::string* why) {
      ++prepares;
      EXPECT_EQ(imports, dir.path() / "tarnwick" / "imports");
      if (!prepare_ok) *why = "preparer failed";
      return prepare_ok;
    };
    // The plan is valid, yet carries its two inputs in errors, as in "exe|fp:game.iso". Tests read
    // them back from the active plan to see which fingerprints resolution was given.
    sv.resolve = [this](const std::string& exe, const std::string& disc) {
      ++resolves;
      ModPlan p;
      p.ok = true;
      p.fingerprint = std::string(64, 'e');
      p.errors = {exe + "|" + disc};
      return p;
    };
    // Adds the amount passed in, not the number of calls, and fails the test on a counter of
    // another name.
    sv.counter_add = [this](const char* name, u64 n) {
      EXPECT_STREQ(name, "startup.disc_hash");
      hashes += int(n);
    };
  }
};

TEST(ModResolveStartup, NotStartedDoesNothing) {
  resolve_fixture f;
  f.st.mods_started = false;
  f.st.blocked_flag = true;
  f.st.disc_fingerprint = "kept";
  std::string error = "as it was";
  EXPECT_TRUE(mod_resolve_startup(&f.st, f.sv, "game.iso", &error, true));
  EXPECT_EQ(error, "as it was");
  // The blocked flag is cleared even when mods are not started, while the disc fingerprint and the
  // caller's error text are left as they were.
  EXPECT_FALSE(f.st.blocked_flag);
  EXPECT_EQ(f.st.disc_fingerprint, "kept");
  EXPECT_EQ(f.fingerprints + f.prepares + f.resolves, 0);
}

TEST(ModResolveStartup, DiscIsFingerprintedOncePerPath) {
  resolve_fixture f;
  std::string error;
  ASSERT_TRUE(mod_resolve_startup(&f.st, f.sv, "game.iso", &error, true)) << error;
  // The same path again must reuse the stored fingerprint, so both counts below stay at 1 although
  // resolution runs for each call.
  ASSERT_TRUE(mod_resolve_startup(&f.st, f.sv, "game.iso", &error, true)) << error;
  EXPECT_EQ(f.fingerprints, 1);
  EXPECT_EQ(f.hashes, 1);
  EXPECT_EQ(f.st.disc_fingerprint, "fp:game.iso");
  EXPECT_EQ(f.st.media.active.errors, std::vector<std::string>{"exe|fp:game.iso"});
  // An empty path differs from the stored one: fingerprinted, not counted.
  ASSERT_TRUE(mod_resolve_startup(&f.st, f.sv, "", &error, true)) << error;
  EXPECT_EQ(f.fingerprints, 2);
  EXPECT_EQ(f.hashes, 1);
  EXPECT_EQ(f.st.disc_fingerprint, "");
  // A disc that cannot be fingerprinted resolves with an empty fingerprint.
  ASSERT_TRUE(mod_resolve_startup(&f.st, f.sv, "bad.iso", &error, true)) << error;
  EXPECT_EQ(f.st.media.active.errors, std::vector<std::string>{"exe|"});
}

TEST(ModResolveStartup, FailingPreparerStopsBeforeResolution) {
  resolve_fixture f;
  std::string error;
  // Puts a first plan in force, so the failing second call has something it could wrongly drop. It
  // also accounts for the single resolve expected below.
  ASSERT_TRUE(mod_resolve_startup(&f.st, f.sv, "game.iso", &error, true));
  f.prepare_ok = false;
  f.st.blocked_flag = true;
  EXPECT_FALSE(mod_resolve_startup(&f.st, f.sv, "game.iso", &error, true));
  EXPECT_EQ(error, "preparer failed");
  EXPECT_EQ(f.resolves, 1);
  EXPECT_FALSE(f.st.blocked_flag);
  EXPECT_TRUE(f.st.media.has_active);  // the earlier plan stays in force
}

// A selection without preparers neither makes nor needs the imports folder:
// a cache that cannot be used does not stop it.
TEST(ModResolveStartup, NothingToPrepareNeedsNoImportsFolder) {
  resolve_fixture f;
  const fs::path file = f.dir.path() / "not_a_folder";
  { std::ofstream(file) << "x"; }
  // Overrides the value the fixture set, so the folder would now have to be made below a regular
  // file.
  env_set local("LOCALAPPDATA", file.c_str());
  bool needed = false;
  // Captured by reference, so setting needed further down changes the answer without installing a
  // new service.
  f.sv.needs_media = [&needed] { return needed; };
  std::string error;
  EXPECT_TRUE(mod_prepare_imports(&f.st, f.sv, "game.iso", &error)) << error;
  EXPECT_EQ(f.prepares, 0);
  // The file still stands, so the call did not replace it with a folder on the way.
  EXPECT_TRUE(fs::is_regular_file(file));
  // A selection with one: the folder is required and its failure named.
  needed = true;
  EXPECT_FALSE(mod_prepare_imports(&f.st, f.sv, "game.iso", &error));
  // The folder is checked before the preparer runs, so a bad folder means no preparer call at all.
  EXPECT_EQ(f.prepares, 0);
  EXPECT_EQ(error, "cannot use the imports folder " + (file / "tarnwick" / "imports").string() + ": cannot make " +
                       file.string() + ": Not a directory");
}

TEST(ModResolveStartup, InvalidPlanFailsInTheMediaBuild) {
  resolve_fixture f;
  f.sv.resolve = [](const std::string&, const std::string&) {
    ModPlan p;
    p.errors = {"e1", "e2"};
    return p;
  };
  std::string error;
  // Keeps whatever the failing start prints out of the test log; the text is dropped, since only
  // the joined error matters here.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(mod_resolve_startup(&f.st, f.sv, "game.iso", &error, true));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "e1\ne2");
}

TEST(ModResolveStartup, OrdinaryStartRemovesDerivedDiscsOfOtherPlans) {
  resolve_fixture f;
  bool resolves = false;
  f.sv.resolve = [&resolves](const std::string&, const std::string&) {
    ModPlan p;
    p.ok = resolves;
    p.fingerprint = std::string(64, 'e');
    if (!resolves) p.errors = {"not this time"};
    return p;
  };
  const fs::path cache = f.st.mods_root / "cache";
  fs::create_directories(cache);
  // Named with 64 '1' characters, while the plan's fingerprint is 64 'e' characters, so this disc
  // belongs to another plan.
  const fs::path old_plan = cache / (std::string(64, '1') + ".bin");
  tw_test::write_text(old_plan, "an old plan's disc");
  std::string error;
  // A start whose plan fails keeps the cache; one that puts its plan in
  // force cleans it.
  testing::internal::CaptureStdout();
  // The plan fails here, so the cached disc must survive: cleaning waits until a new plan is
  // really in force.
  EXPECT_FALSE(mod_resolve_startup(&f.st, f.sv, "game.iso", &error, true));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(old_plan));
  resolves = true;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mod_resolve_startup(&f.st, f.sv, "game.iso", &error, true)) << error;
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(old_plan));
  // Looks for the line anywhere in the output, since a successful start may print other lines as
  // well.
  EXPECT_NE(printed.find("tarnwick: removed derived disc cache " + old_plan.string()), std::string::npos) << printed;
}

}  // namespace
