// read_manifest: the top-level keys and their order, targets, and the
// feature, option, resource, dependency, conflict, constraint, requirement
// plug-in, patch, overlay and derived-disc sections, each rule with the message it gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "mods/mod_file.h"
#include "mods/mod_manager.h"
#include "mods/mod_text.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace TarnwickV4;
namespace fs = std::filesystem;

namespace {

// The identity keys, `extra` top-level keys, then one target.
std::string top(int format_version, const std::string& extra = "") {
  return "format_version = " + std::to_string(format_version) +
         "\nid = \"mods.alpha\"\nversion = \"1.0.0\"\nname = \"Alpha\"\n" + extra +
         "[[target]]\ngame_id = \"SLUS-00001\"\n";
}

const char k_main[] = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";

// Builds an integer option with the range 0 to 10. The default is written as given, so a caller
// can pass one that the reader must refuse. An empty feature leaves the key out, as legacy
// packages do, and more goes last so that its keys (step, disabled_by) still fall in this
// [[option]] table.
std::string int_option(const std::string& feature, const std::string& id, const std::string& label, int def,
                       const std::string& more = "") {
  return "[[option]]\n" + (feature.empty() ? "" : "feature = \"" + feature + "\"\n") + "id = \"" + id +
         "\"\nlabel = \"" + label + "\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = " + std::to_string(def) +
         "\n" + more;
}

// Writes a manifest text to one file in a scratch folder and reads it back through
// ModPackageManager::read_manifest. The members are public because the tests form the pointer
// &Manifest::read: each TEST_F body lives in a derived class, and C++ does not allow a pointer to
// a protected base member to be named through the base there.
class Manifest : public ::testing::Test {
 public:
  tw_test::scratch_dir dir{"mod_manifest"};
  // One name for every call of read(): the file is overwritten each time, while payloads a test
  // puts beside it stay. The path also forms the head of the expected messages, through prefix().
  std::filesystem::path path() const { return dir.path() / "manifest.toml"; }

  // Reads `text` as a manifest; the error text, or "" on success.
  std::string read(const std::string& text, ModPackage* out = nullptr) {
    // Mode wb truncates the file, so no tail of a longer manifest from an earlier row survives,
    // and it keeps the bytes as they are, which the rows with ill-formed UTF-8 need.
    std::FILE* f = std::fopen(path().c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // A new record for each read, so a field that this manifest does not set holds its default and
    // not the value of an earlier one.
    ModPackage p;
    std::string error;
    // Payload mode and notes are left to their defaults. With that default the payloads of
    // overlays are read and hashed, as the row "edited payload" in OverlaysAndDerivedDiscs shows.
    const bool ok = ModPackageManager::read_manifest(path(), p, &error);
    // Copied even when the read failed, so a caller has to check for an empty error before it
    // looks at the fields.
    if (out) *out = p;
    EXPECT_EQ(ok, error.empty());
    return error;
  }
  std::string prefix() const { return path().string() + ": "; }
};

struct Case {
  const char* name;
  std::string text;
  std::string message;  // empty: accepted
};

// Runs the rows one after another with EXPECT, so a wrong row does not hide those behind it. The
// whole error text is compared, which also pins down which rule fires first when a manifest breaks
// more than one. The reader is handed in as a pointer to member and called on the fixture m.
void run_cases(Manifest* m, const std::vector<Case>& cases, std::string (Manifest::*read)(const std::string&, ModPackage*),
               const std::string& prefix) {
  for (const Case& c : cases) {
    const std::string got = (m->*read)(c.text, nullptr);
    EXPECT_EQ(got, c.message.empty() ? "" : prefix + c.message) << c.name << "\n" << c.text;
  }
}

// Format versions 0 and 10 are refused, while 1 and 9 are read. The row with version 10 and
// channel "beta" breaks two rules and must get the channel message, so the channel is looked at
// before the range of the version; swapping the two checks in the reader would change the reported
// text.
TEST_F(Manifest, TopLevel) {
  // The id rows probe both sides of the length limit: 96 characters pass and 97 fail. An absent
  // target key and an empty target array give the same message. The prepare rows show what a wrong
  // type means here: the integer 5 counts as no value at all, even at version 8, while a string at
  // version 8 is refused by the version and "Prep" at version 9 by its upper-case letter.
  const std::vector<Case> cases = {
      {"minimal legacy", top(1), ""},
      {"channel read before the range", top(10, "channel = \"beta\"\n"),
       "channel must be stable, experimental or developer"},
      {"version range", top(10), "unsupported format_version"},
      {"version zero", top(0), "unsupported format_version"},
      {"upper-case id", "format_version = 1\nid = \"Mods\"\nversion = \"1.0.0\"\nname = \"A\"\n[[target]]\ngame_id = \"G\"\n",
       "invalid package id"},
      {"id with leading dot", "format_version = 1\nid = \".a\"\nversion = \"1.0.0\"\nname = \"A\"\n[[target]]\ngame_id = \"G\"\n",
       "invalid package id"},
      {"97-character id",
       "format_version = 1\nid = \"" + std::string(97, 'a') + "\"\nversion = \"1.0.0\"\nname = \"A\"\n[[target]]\ngame_id = \"G\"\n",
       "invalid package id"},
      {"96-character id",
       "format_version = 1\nid = \"" + std::string(96, 'a') + "\"\nversion = \"1.0.0\"\nname = \"A\"\n[[target]]\ngame_id = \"G\"\n",
       ""},
      {"two-number version", "format_version = 1\nid = \"a\"\nversion = \"1.2\"\nname = \"A\"\n[[target]]\ngame_id = \"G\"\n",
       "invalid semantic version"},
      {"empty name", "format_version = 1\nid = \"a\"\nversion = \"1.2.3\"\nname = \"\"\n[[target]]\ngame_id = \"G\"\n",
       "package name is empty"},
      {"source url scheme", top(1, "source_url = \"ftp://x\"\n"), "source URL must use http or https"},
      {"resolver case", top(1, "resolver = \"Declarative\"\n"), "resolver must be declarative or builtin:<id>"},
      {"bare builtin resolver", top(1, "resolver = \"builtin:\"\n"), ""},
      {"save compatibility", top(1, "save_compatibility = \"own\"\n"), "save_compatibility must be shared or isolated"},
      {"prepare of another type is absent", top(8, "prepare = 5\n"), ""},
      {"prepare before version 9", top(8, "prepare = \"prep\"\n"),
       "media preparation requires format_version 9 and a valid provider id"},
      {"prepare with a bad id", top(9, "prepare = \"Prep\"\n"),
       "media preparation requires format_version 9 and a valid provider id"},
      {"no target", "format_version = 1\nid = \"a\"\nversion = \"1.0.0\"\nname = \"A\"\n", "package has no [[target]] entries"},
      {"empty target array", "format_version = 1\nid = \"a\"\nversion = \"1.0.0\"\nname = \"A\"\ntarget = []\n",
       "package has no [[target]] entries"},
      {"empty game id", "format_version = 1\nid = \"a\"\nversion = \"1.0.0\"\nname = \"A\"\n[[target]]\ngame_id = \"\"\n",
       "target game_id is empty"},
      {"duplicate author link",
       top(1) + "[[author_link]]\nname = \"x\"\nurl = \"https://a\"\n[[author_link]]\nname = \"x\"\nurl = \"https://b\"\n",
       "empty or duplicate author link name"},
      {"author link url", top(1) + "[[author_link]]\nname = \"x\"\nurl = \"www\"\n", "author link URL must use http or https"},
  };
  run_cases(this, cases, &Manifest::read, prefix());
  // A format_version that would wrap into the range in 32 bits is refused.
  EXPECT_EQ(read("format_version = 4294967297\nid = \"a\"\nversion = \"1.0.0\"\nname = \"A\"\n[[target]]\ngame_id = \"G\"\n"),
            prefix() + "unsupported format_version");
}

// Follows values from the text into the record, above all those the reader fills in itself. The
// manifest declares no [[feature]], so one implicit feature with the id legacy is made up, and it
// takes its name, author and channel from the package.
TEST_F(Manifest, RecordFields) {
  ModPackage p;
  // The appended exe_sha256 falls into the [[target]] table that top() ends with; an empty digest
  // there is accepted.
  ASSERT_EQ(read(top(9, "author = \"Au\"\ndescription = \"D\"\nsource_url = \"https://x\"\nchannel = \"experimental\"\n") +
                    "exe_sha256 = \"\"\n",
                &p),
            "");
  EXPECT_EQ(p.format_version, 9u);
  EXPECT_EQ(p.source_name, "Project page");
  EXPECT_EQ(p.channel, 1u);
  EXPECT_EQ(p.origin, 1u);
  EXPECT_EQ(p.root, dir.path());
  ASSERT_EQ(p.targets.size(), 1u);
  EXPECT_EQ(p.targets[0].game_id, "SLUS-00001");
  ASSERT_EQ(p.features.size(), 1u);
  EXPECT_EQ(p.features[0].id, "legacy");
  EXPECT_TRUE(p.features[0].implicit);
  EXPECT_EQ(p.features[0].name, "Alpha");
  EXPECT_EQ(p.features[0].author, "Au");
  EXPECT_EQ(p.features[0].channel, 1u);

  ASSERT_EQ(read(top(1, "source_name = \"Home\"\n"), &p), "");
  EXPECT_EQ(p.source_name, "Home");
}

// Four inputs fail for different causes: a key is missing, a value has the wrong type, the syntax
// is broken, the bytes are no UTF-8. In each case the error must begin with the path and have
// something after it; ErrorNamesItsPathOnceInOneLine below looks at the wording.
TEST_F(Manifest, TomlErrorsCarryThePath) {
  // A missing key and a wrong type are the TOML library's messages.
  for (const std::string& text : {std::string("format_version = 1\nid = \"a\"\nversion = \"1.0.0\"\n"),
                                  std::string("format_version = \"1\"\nid = \"a\"\nversion = \"1.0.0\"\nname = \"A\"\n"),
                                  std::string("format_version = = 1\n"), std::string("\xff\xfe")}) {
    const std::string error = read(text);
    EXPECT_EQ(error.rfind(prefix(), 0), 0u) << error;
    EXPECT_GT(error.size(), prefix().size());
  }
  EXPECT_NE(read("format_version = 1\nid = \"a\"\nversion = \"1.0.0\"\n").find("name"), std::string::npos);
  ModPackage p;
  EXPECT_FALSE(ModPackageManager::read_manifest(dir.path() / "absent.toml", p, nullptr));
}

// A manifest's error is one line that names the file once, with the line it
// points at when it points at one.
TEST_F(Manifest, ErrorNamesItsPathOnceInOneLine) {
  const struct {
    const char* what;
    std::string text;
    std::string message;  // after "<path>: "; "..." at the end: the rest is the library's
  } rows[] = {
      {"syntax error", "format_version = 1\nid = = \"a\"\n", "line 2: not valid TOML: ..."},
      {"ill-formed UTF-8", "format_version = 1\nname = \"\xff\"\n", "line 2: not valid TOML: ..."},
      {"missing key", "format_version = 1\nid = \"a\"\nversion = \"1.0.0\"\n",
       "line 1: key \"name\" not found in the top-level table"},
      {"wrong type at the root", "format_version = \"1\"\nid = \"a\"\nversion = \"1.0.0\"\nname = \"A\"\n",
       "line 1: format_version is a string, where an integer is expected"},
      {"wrong type in an array of tables",
       "format_version = 1\nid = \"mods.alpha\"\nversion = \"1.0.0\"\nname = \"Alpha\"\n[[target]]\ngame_id = 3\n",
       "line 6: target[0].game_id is an integer, where a string is expected"},
      {"a rule of the manifest", top(0), "unsupported format_version"},
  };
  for (const auto& r : rows) {
    const std::string error = read(r.text);
    ASSERT_EQ(error.rfind(prefix(), 0), 0u) << r.what << ": " << error;
    const std::string message = error.substr(prefix().size());
    if (r.message.size() > 3 && r.message.compare(r.message.size() - 3, 3, "...") == 0)
      EXPECT_EQ(message.rfind(r.message.substr(0, r.message.size() - 3), 0), 0u) << r.what << ": " << message;
    else
      EXPECT_EQ(message, r.message) << r.what;
    EXPECT_EQ(message.find(path().string()), std::string::npos) << r.what << ": the path once: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << r.what << ": one line: " << error;
  }
}

// Every key or table no reader looks up is named with its file and line,
// one line each, in file order; the manifest is read as before.
TEST_F(Manifest, UnknownKeysAreNamedWithFileAndLine) {
  const std::string feature = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> notes;  // after "<path> line "
    bool ok;
  } rows[] = {
      {"typo in a feature", top(1) + feature + "defualt_enabled = true\n",
       {"10: unknown key [[feature]] defualt_enabled; ignored"}, true},
      {"root key", top(1, "licence = \"MIT\"\n"), {"5: unknown key licence; ignored"}, true},
      {"root table", top(1) + "[extras]\nx = 1\n", {"7: unknown section [extras]; ignored"}, true},
      {"root array of tables", top(1) + "[[overlays]]\nfile = \"a\"\n", {"7: unknown section [[overlays]]; ignored"},
       true},
      {"keys of a target and an option choice",
       top(1) + "[[option]]\nid = \"o\"\nlabel = \"O\"\ntype = \"choice\"\ndefault = \"a\"\n"
                "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\ncolour = \"red\"\n",
       {"15: unknown key [[option.choice]] colour; ignored"}, true},
      {"a typo of a required key also fails the read",
       "format_version = 1\nid = \"mods.alpha\"\nverison = \"1.0.0\"\nname = \"A\"\n[[target]]\ngame_id = \"G\"\n",
       {"3: unknown key verison; ignored"}, false},
      {"option ids in a when table are the file's own",
       top(1) + "[[option]]\nid = \"hd\"\nlabel = \"HD\"\ntype = \"boolean\"\ndefault = \"false\"\n"
                "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00\"\nreplace = \"01\"\n"
                "when = { hd = \"true\" }\n",
       {}, true},
      {"a known manifest", top(1) + feature, {}, true},
  };
  for (const auto& r : rows) {
    std::FILE* f = std::fopen(path().c_str(), "wb");
    std::fwrite(r.text.data(), 1, r.text.size(), f);
    std::fclose(f);
    ModPackage p;
    std::string error;
    std::vector<std::string> notes;
    EXPECT_EQ(ModPackageManager::read_manifest(path(), p, &error, MOD_PAYLOADS_HASHED, &notes), r.ok)
        << r.what << ": " << error;
    std::vector<std::string> want;
    // A note has the form path, " line ", number, while an error has a colon after the path; the
    // prefix() of the fixture therefore does not fit here.
    for (const std::string& n : r.notes) want.push_back(path().string() + " line " + n);
    EXPECT_EQ(notes, want) << r.what << "\n" << r.text;
  }
}

// The manifests the project ships read without a note: a key the readers
// know is never called unknown.
TEST(ManifestKeys, EveryProjectManifestHasNoUnknownKey) {
  const fs::path src(TW_SOURCE_DIR);
  std::size_t seen = 0;
  std::error_code ec;
  // The error_code overloads keep a missing data folder from throwing: ec is set, the loop body
  // does not run, and the count of manifests seen fails the test at the end instead of letting it
  // pass on nothing.
  for (auto it = fs::recursive_directory_iterator(src / "data", ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file() || it->path().filename() != "manifest.toml") continue;
    ++seen;
    ModPackage p;
    std::string error;
    std::vector<std::string> notes;
    EXPECT_TRUE(ModPackageManager::read_manifest(it->path(), p, &error, MOD_PAYLOADS_HASHED, &notes)) << error;
    for (const std::string& n : notes) ADD_FAILURE() << n;
  }
  EXPECT_GT(seen, 0u) << "no manifest found under " << (src / "data");
}

// Rules for [[feature]] and [[option]]. An integer default must lie within min and max and on the
// grid of the step: with min 0, max 10 and step 3 the values are 0, 3, 6 and 9, so 9 passes and 10
// is refused though it equals max.
TEST_F(Manifest, FeaturesAndOptions) {
  // Version 9 is the highest the reader takes, so no version gate can get in the way of the rule a
  // row is about.
  const std::string fs9 = top(9) + k_main;
  // Option ids need to be unique within their feature, not within the package: n may exist in main
  // and in two. disabled_by is resolved after the options have been read, since the row with the
  // later boolean passes. In the row where n names itself, n is an integer as well, yet the
  // message is about the self-reference, so that test comes before the one for a boolean.
  const std::vector<Case> cases = {
      {"empty feature array", top(9, "feature = []\n"), "package has no [[feature]] entries"},
      {"duplicate feature", fs9 + k_main, "invalid or duplicate feature id"},
      {"feature name", top(9) + "[[feature]]\nid = \"f\"\nname = \"\"\n", "feature name is empty"},
      {"feature channel gate", top(5) + "[[feature]]\nid = \"f\"\nname = \"F\"\nchannel = \"stable\"\n",
       "per-feature channel requires format_version 6"},
      {"feature channel name", top(6) + "[[feature]]\nid = \"f\"\nname = \"F\"\nchannel = \"nightly\"\n",
       "channel must be stable, experimental or developer"},
      {"integer on the grid", fs9 + int_option("main", "n", "N", 9, "step = 3\n"), ""},
      {"integer off the grid", fs9 + int_option("main", "n", "N", 10, "step = 3\n"), "invalid integer bounds/default"},
      {"step zero", fs9 + int_option("main", "n", "N", 0, "step = 0\n"), "invalid integer bounds/default"},
      {"max below min", fs9 + "[[option]]\nfeature = \"main\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 5\nmax = 4\ndefault = 5\n",
       "invalid integer bounds/default"},
      {"unknown option feature", fs9 + int_option("other", "n", "N", 1), "option references unknown feature"},
      {"duplicate option", fs9 + int_option("main", "n", "N", 1) + int_option("main", "n", "N", 1),
       "invalid or duplicate option id"},
      {"same option id in two features",
       fs9 + "[[feature]]\nid = \"two\"\nname = \"Two\"\n" + int_option("main", "n", "N", 1) + int_option("two", "n", "N", 1), ""},
      {"bad option id", fs9 + int_option("main", "N", "N", 1), "invalid or duplicate option id"},
      {"boolean default text", fs9 + "[[option]]\nfeature = \"main\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = \"yes\"\n",
       "boolean default must be true or false"},
      {"empty choice list",
       fs9 + "[[option]]\nfeature = \"main\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"x\"\nchoice = []\n",
       "choice default is not declared"},
      {"unknown type", fs9 + "[[option]]\nfeature = \"main\"\nid = \"c\"\nlabel = \"C\"\ntype = \"float\"\n", "unknown option type"},
      {"disabled_by itself", fs9 + int_option("main", "n", "N", 1, "disabled_by = \"n\"\n"),
       "option disabled_by references itself"},
      {"disabled_by an integer", fs9 + int_option("main", "m", "M", 1) + int_option("main", "n", "N", 1, "disabled_by = \"m\"\n"),
       "option disabled_by must name a boolean option in the same feature"},
      {"disabled_by a later boolean",
       fs9 + int_option("main", "n", "N", 1, "disabled_by = \"off\"\n") +
           "[[option]]\nfeature = \"main\"\nid = \"off\"\nlabel = \"Off\"\ntype = \"boolean\"\n",
       ""},
      {"legacy options need no feature", top(1) + int_option("", "n", "N", 4), ""},
  };
  run_cases(this, cases, &Manifest::read, prefix());

  ModPackage p;
  ASSERT_EQ(read(fs9 +
                     "[[option]]\nfeature = \"main\"\nid = \"b1\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = true\n"
                     "[[option]]\nfeature = \"main\"\nid = \"b2\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = \"true\"\n"
                     "[[option]]\nfeature = \"main\"\nid = \"neg\"\nlabel = \"N\"\ntype = \"integer\"\nmin = -10\nmax = 0\ndefault = -4\n"
                     "[[option]]\nfeature = \"main\"\nid = \"ch\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"b\"\n"
                     "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"Bee\"\n",
                 &p),
            "");
  ASSERT_EQ(p.options.size(), 4u);
  EXPECT_EQ(p.options[0].default_value, "false");  // an unquoted true is no string
  EXPECT_EQ(p.options[1].default_value, "true");
  EXPECT_EQ(p.options[2].default_value, "-4");
  EXPECT_EQ(p.options[3].type, MOD_OPTION_CHOICE);
  ASSERT_EQ(p.options[3].choices.size(), 2u);
  EXPECT_EQ(p.options[3].choices[1].label, "Bee");
  EXPECT_EQ(p.features[0].group, "General");
}

// Feature, id and label are fixed here, and TOML refuses a key given twice, so the rows that need
// another feature or an empty label spell out their own table.
std::string resource(const std::string& body) {
  return "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n" + body;
}
// Valid in form alone: 64 lower-case hex digits. No file has to match it, because the resource
// rows put no media on disk and are still accepted.
const std::string k_sha(64, 'a');

// Each gate row stays one version below its gate: resources need 5 and are tried at 4, verified
// media needs 8 and is tried at 7, source inputs need 9 and are tried at 8.
TEST_F(Manifest, Resources) {
  // The prepare key has to be in the file for the input_only rows to pass; the row "input without
  // preparer" leaves it out and is refused at the same version.
  const std::string fs9 = top(9, "prepare = \"prep\"\n") + k_main;
  // A psx-disc may have up to 536870912 bytes, which is 512 MiB; one byte more is refused, and so
  // is size 0. A folder cannot carry a size and digest. A default path may contain a dot-dot that
  // stays inside, as in a/../b/c.png, but not climb out, end in a separator or begin with a drive.
  // It need not exist on disk, and it cannot be combined with verified media.
  const std::vector<Case> cases = {
      {"gate", top(4) + k_main + resource(""), "resources require format_version 5"},
      {"plain file", top(5) + k_main + resource(""), ""},
      {"largest disc", fs9 + resource("format = \"psx-disc\"\nsize = 536870912\nsha256 = \"" + k_sha + "\"\n"), ""},
      {"disc too large", fs9 + resource("format = \"psx-disc\"\nsize = 536870913\nsha256 = \"" + k_sha + "\"\n"),
       "invalid verified media identity or format"},
      {"zero size", fs9 + resource("size = 0\nsha256 = \"" + k_sha + "\"\n"), "invalid verified media identity or format"},
      {"upper-case digest", fs9 + resource("size = 4\nsha256 = \"" + std::string(64, 'A') + "\"\n"),
       "invalid verified media identity or format"},
      {"verified folder", fs9 + resource("format = \"folder\"\nsize = 4\nsha256 = \"" + k_sha + "\"\n"),
       "invalid verified media identity or format"},
      {"verified gate", top(7) + k_main + resource("format = \"n64-rom\"\n"), "verified media requires format_version 8"},
      {"climbing default", fs9 + resource("default = \"../x\"\n"),
       "resource default must be a safe package-relative file or folder"},
      {"trailing separator", fs9 + resource("default = \"a/\"\n"),
       "resource default must be a safe package-relative file or folder"},
      {"drive default", fs9 + resource("default = \"C:x\"\n"),
       "resource default must be a safe package-relative file or folder"},
      {"inner dot-dot", fs9 + resource("default = \"a/../b/c.png\"\nformat = \"folder\"\n"), ""},
      {"default of verified media",
       fs9 + resource("default = \"a\"\nformat = \"file\"\nsize = 4\nsha256 = \"" + k_sha + "\"\n"),
       "resource default must be a safe package-relative file or folder"},
      {"input without preparer", top(9) + k_main + resource("input_only = true\n"),
       "source inputs require a trusted preparer"},
      {"input before version 9", top(8) + k_main + resource("input_only = true\n"),
       "source bindings require format_version 9"},
      {"shared source needs input", fs9 + resource("shared_source = \"disc\"\n"),
       "shared_source requires an input resource and valid id"},
      {"shared source input", fs9 + resource("shared_source = \"disc\"\ninput_only = true\n"), ""},
      {"unknown feature", fs9 + "[[resource]]\nfeature = \"x\"\nid = \"r\"\nlabel = \"R\"\n", "resource references unknown feature"},
      {"duplicate", fs9 + resource("") + resource(""), "invalid or duplicate resource id"},
      {"empty label", fs9 + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"\"\n", "resource label is empty"},
      {"format", fs9 + resource("format = \"archive\"\n"), "unsupported resource format"},
  };
  run_cases(this, cases, &Manifest::read, prefix());
  // A digest without a size is the TOML library's missing-key error.
  const std::string error = read(fs9 + resource("sha256 = \"" + k_sha + "\"\n"));
  EXPECT_EQ(error.rfind(prefix(), 0), 0u);
  EXPECT_NE(error.find("size"), std::string::npos) << error;
}

// Rules for tables that refer to other things: dependencies, conflicts, constraints, requirements
// and plug-ins. References inside the manifest (features, options, option values) are resolved
// here, but another package is judged by the form of its id: mods.beta exists nowhere and the
// requirement is accepted.
TEST_F(Manifest, Relations) {
  const std::string fs9 = top(9) + k_main;
  // The defaults tell the directions apart: lo is 5 and hi is 3, so nondecreasing over lo, hi
  // fails as 5 is not at most 3, and nonincreasing passes. The labels differ from the ids, so the
  // expected message proves that it shows the labels, First and Second.
  const std::string two = int_option("main", "lo", "First", 5) + int_option("main", "hi", "Second", 3);
  // Has neither direction nor options; rows append them. The gate row uses it as it is at version
  // 2 and gets the version message, so the gate comes before the check for the other keys.
  const std::string ordered = "[[constraint]]\nfeature = \"main\"\nkind = \"ordered_integer\"\n";
  // Rows append further keys to this table. An unknown one, such as enabled, is an error here, in
  // contrast to the unknown keys in a [[feature]], which are noted and ignored.
  const std::string req = "[[requirement]]\nfeature = \"main\"\npackage = \"mods.beta\"\nrequires_feature = \"fonts\"\n";
  const std::string mode = "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"boolean\"\n";
  // A condition can be written as when_option with when_value or as a when table. Both may appear
  // and are merged: the same value twice is fine, different values for mode are a conflict, and
  // half of the pair is refused. The requirement at version 6 without a [[feature]] gets the
  // ownership message, not the one about version 7, so ownership is tested first.
  const std::vector<Case> cases = {
      {"dependency id", top(1) + "[[dependency]]\nid = \"Beta\"\n", "invalid dependency id"},
      {"conflict id", top(1, "conflicts = [\"\"]\n"), "invalid conflict id"},
      {"no conflicts", top(1, "conflicts = []\n"), ""},
      {"constraint gate", top(2) + k_main + ordered, "constraints require format_version 3"},
      {"requires_feature gate", top(3) + k_main + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\n",
       "requires_feature constraints require format_version 4"},
      {"requires own feature", fs9 + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\n", ""},
      {"requires option pair", fs9 + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\nrequires_option = \"x\"\n",
       "requires_feature option constraint requires both requires_option and requires_value"},
      {"requires unknown option", fs9 + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\nrequires_option = \"x\"\nrequires_value = \"1\"\n",
       "requires_feature references unknown option"},
      {"requires bad value", fs9 + mode + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\nrequires_option = \"mode\"\nrequires_value = \"1\"\n",
       "requires_feature references invalid option value"},
      {"constraint feature", fs9 + "[[constraint]]\nfeature = \"x\"\nkind = \"ordered_integer\"\n", "constraint references unknown feature"},
      {"kind", fs9 + "[[constraint]]\nfeature = \"main\"\nkind = \"sum\"\n", "unknown constraint kind"},
      {"defaults out of order", fs9 + two + ordered + "direction = \"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n",
       "constraint defaults are invalid: First must be less than or equal to Second"},
      {"defaults in order", fs9 + two + ordered + "direction = \"nonincreasing\"\noptions = [\"lo\", \"hi\"]\n", ""},
      {"direction", fs9 + two + ordered + "direction = \"up\"\noptions = [\"lo\", \"hi\"]\n",
       "ordered_integer direction must be nondecreasing or nonincreasing"},
      {"one option", fs9 + two + ordered + "direction = \"nonincreasing\"\noptions = [\"lo\"]\n",
       "ordered_integer requires at least two options"},
      {"boolean option", fs9 + two + mode + ordered + "direction = \"nonincreasing\"\noptions = [\"mode\", \"lo\"]\n",
       "ordered_integer must reference same-feature integer options"},
      {"duplicate option", fs9 + two + ordered + "direction = \"nonincreasing\"\noptions = [\"lo\", \"lo\"]\n",
       "ordered_integer contains a duplicate option"},
      {"requirement in a legacy package", top(6) + "[[requirement]]\nfeature = \"legacy\"\n",
       "requirements require explicit [[feature]] ownership"},
      {"requirement gate", top(6) + k_main + req, "requirements require format_version 7"},
      {"requirement", fs9 + req, ""},
      {"requirement field", fs9 + req + "enabled = true\n", "requirement has unknown field: enabled"},
      {"requirement feature", fs9 + "[[requirement]]\nfeature = \"x\"\npackage = \"b\"\nrequires_feature = \"f\"\n",
       "requirement references unknown feature"},
      {"requirement ids", fs9 + "[[requirement]]\nfeature = \"main\"\npackage = \"B\"\nrequires_feature = \"f\"\n",
       "requirement references an invalid id"},
      {"own package", fs9 + "[[requirement]]\nfeature = \"main\"\npackage = \"mods.alpha\"\nrequires_feature = \"f\"\n",
       "requirement names its own package; use a requires_feature [[constraint]] instead"},
      {"empty version", fs9 + req + "version = \"\"\n", "requirement version is empty"},
      {"half a condition", fs9 + mode + req + "when_option = \"mode\"\n",
       "requirement condition requires both when_option and when_value"},
      {"conflicting conditions", fs9 + mode + req + "when_option = \"mode\"\nwhen_value = \"true\"\nwhen = { mode = \"false\" }\n",
       "requirement has conflicting conditions for mode"},
      {"agreeing conditions", fs9 + mode + req + "when_option = \"mode\"\nwhen_value = \"true\"\nwhen = { mode = \"true\" }\n", ""},
      {"condition on unknown option", fs9 + req + "when = { other = \"true\" }\n", "requirement references unknown option"},
      {"condition value", fs9 + mode + req + "when = { mode = \"on\" }\n", "requirement condition has invalid option value"},
      {"plugin in a legacy package", top(9) + "[[plugin]]\nfeature = \"legacy\"\nid = \"psx.pgxp\"\n",
       "plugins require explicit [[feature]] ownership"},
      {"plugin gate", top(4) + k_main + "[[plugin]]\nfeature = \"main\"\nid = \"psx.pgxp\"\n", "plugins require format_version 5"},
      {"plugin netplay", fs9 + "[[plugin]]\nfeature = \"main\"\nid = \"psx.pgxp\"\nnetplay = \"view\"\n",
       "plugin netplay must be \"local_view\", \"input\" or \"host_output\""},
      {"plugin id", fs9 + "[[plugin]]\nfeature = \"main\"\nid = \"PSX\"\n", "invalid plugin id"},
      {"plugin feature", fs9 + "[[plugin]]\nfeature = \"x\"\nid = \"psx.pgxp\"\n", "plugin references unknown feature"},
      {"plugin condition", fs9 + "[[plugin]]\nfeature = \"main\"\nid = \"psx.pgxp\"\nwhen_value = \"x\"\n",
       "plugin condition requires both when_option and when_value"},
  };
  run_cases(this, cases, &Manifest::read, prefix());

  ModPackage p;
  // Each when or netplay key belongs to the table opened last, so the order of the pieces matters:
  // the when table has to follow req directly to become its condition.
  ASSERT_EQ(read(top(9, "conflicts = [\"mods.gamma\"]\n") + "[[dependency]]\nid = \"mods.beta\"\n" + k_main + mode +
                     req + "when = { mode = \"true\" }\n" +
                     "[[plugin]]\nfeature = \"main\"\nid = \"psx.pgxp\"\nnetplay = \"input\"\n"
                     "[[plugin]]\nfeature = \"main\"\nid = \"psx.bezel\"\n"
                     "[[plugin]]\nfeature = \"main\"\nid = \"psx.cd-speed\"\norder = -7\n",
                 &p),
            "");
  ASSERT_EQ(p.dependencies.size(), 1u);
  EXPECT_EQ(p.dependencies[0].version, "*");
  EXPECT_EQ(p.conflicts, std::vector<std::string>{"mods.gamma"});
  ASSERT_EQ(p.requirements.size(), 1u);
  // A requirement or dependency without a version key gets "*". An empty version is not the same
  // as an absent one: the row "empty version" is refused.
  EXPECT_EQ(p.requirements[0].version, "*");
  EXPECT_EQ(p.requirements[0].conditions, (ModConditions{{"mode", "true"}}));
  ASSERT_EQ(p.plugins.size(), 3u);
  // netplay is spread over three flags. The value "input" sets its own flag and leaves the other
  // two clear; without the key none is set, as plugins[1] shows.
  EXPECT_TRUE(p.plugins[0].input);
  EXPECT_FALSE(p.plugins[0].local_view || p.plugins[0].host_output);
  // Without an order key a plug-in gets its index in the file, so the second one gets 1. A given
  // order is taken as it is, and may be negative.
  EXPECT_EQ(p.plugins[1].order, 1);
  EXPECT_FALSE(p.plugins[1].input || p.plugins[1].local_view || p.plugins[1].host_output);
  EXPECT_EQ(p.plugins[2].order, -7);
}

// One patch table of a feature-style package with an integer option "n"
// (0..10 unless `option_more` says otherwise).
std::string patch_manifest(int format_version, const std::string& patch, const std::string& option_more = "") {
  // An option_more that is not empty replaces the bounds as a whole, so it has to bring its own
  // min, max and default. The option stands before the patch, and the patch table is last, so a
  // caller's text may end with further keys or with another [[patch]], as in PatchRecords.
  return top(format_version) + k_main +
         "[[option]]\nfeature = \"main\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\n" +
         (option_more.empty() ? "min = 0\nmax = 10\ndefault = 0\n" : option_more) + "[[patch]]\nfeature = \"main\"\n" +
         patch;
}

// A patch guards its place with the expected bytes and takes its new bytes from exactly one of
// replace, replace_from or fields. The gates are version 2 for replace_from, 3 for typed MIPS
// encodings and omit_when_default, and 4 for sparse fields and when_integer; each gate row is
// written one version below its gate.
TEST_F(Manifest, PatchRules) {
  // Guest words are little-endian: the bytes 00 80 02 3C are the word 0x3C028000 and 54 A9 42 34
  // are 0x3442A954. The pair is linked because ori reads and writes the register that lui loads.
  // The row "typed unrelated" changes 42 to 63, which makes ori work on register 3, and "typed
  // register 0" uses the register that is fixed at zero; both are refused.
  const std::string lui = "expected = \"0080023C 54A94234\"\n";  // lui v0,0x8000 ; ori v0,v0,0xA954
  // guard is a number of bytes, hence twice as many hex digits. expected and replace get the same
  // length, so the equal-length rule holds and a row can fail for its target or position alone.
  const auto disc = [](const char* target, long long offset, int guard) {
    return std::string("target = \"") + target + "\"\noffset = " + std::to_string(offset) + "\nexpected = \"" +
           std::string(std::size_t(guard) * 2, '0') + "\"\nreplace = \"" + std::string(std::size_t(guard) * 2, '1') +
           "\"\n";
  };
  // An inline table with option n filled in; body has to bring the encoding and may add offset,
  // addend or other keys.
  const auto rf = [](const std::string& body) { return "replace_from = { option = \"n\", " + body + " }\n"; };
  // A disc patch has to stay in one sector. With 2048 bytes per disc_user sector, 2040 + 8 ends at
  // 2048 and passes, 2040 + 9 crosses, and a start at 2048 opens the next sector. disc and
  // disc_raw count 2352 bytes: 2344 + 8 fits, 2345 + 8 does not. Offset 2048 * 2^32 is sector
  // 2^32, one past the last index, and 2048 bytes less is accepted. For main_exe the end may reach
  // 2^32 but not pass it: 0xFFFFFFFC + 4 passes, + 5 fails.
  const std::vector<Case> cases = {
      {"disc_user at 2040, guard 8", patch_manifest(4, disc("disc_user", 2040, 8)), ""},
      {"disc_user at 2040, guard 9", patch_manifest(4, disc("disc_user", 2040, 9)),
       "disc patch may not cross a sector boundary"},
      {"disc_user at 2048, guard 9", patch_manifest(4, disc("disc_user", 2048, 9)), ""},
      {"disc_raw at 2344, guard 8", patch_manifest(4, disc("disc_raw", 2344, 8)), ""},
      {"disc at 2345, guard 8", patch_manifest(4, disc("disc", 2345, 8)), "disc patch may not cross a sector boundary"},
      {"upper-case target", patch_manifest(4, disc("DISC_RAW", 0, 1)),
       "patch target must be main_exe, disc_raw, or disc_user"},
      {"disc LBA 2^32", patch_manifest(4, disc("disc_user", 2048LL << 32, 1)), "disc patch LBA exceeds runtime index range"},
      {"disc LBA 2^32 - 1", patch_manifest(4, disc("disc_user", (2048LL << 32) - 2048, 1)), ""},
      {"main_exe top, guard 4", patch_manifest(4, "target = \"main_exe\"\naddress = 0xFFFFFFFC\nexpected = \"00000000\"\nreplace = \"01020304\"\n"), ""},
      {"main_exe top, guard 5", patch_manifest(4, "target = \"main_exe\"\naddress = 0xFFFFFFFC\nexpected = \"0000000000\"\nreplace = \"0102030405\"\n"),
       "main_exe patch exceeds 32-bit guest address space"},
      {"negative address", patch_manifest(4, "target = \"main_exe\"\naddress = -4\nexpected = \"00\"\nreplace = \"01\"\n"),
       "patch address is negative"},
      {"negative offset", patch_manifest(4, "target = \"disc_raw\"\noffset = -1\nexpected = \"00\"\nreplace = \"01\"\n"),
       "patch offset is negative"},
      {"unknown feature", top(4) + k_main + "[[patch]]\nfeature = \"x\"\ntarget = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\n",
       "patch references unknown feature"},
      {"empty guard", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"\"\nreplace = \"\"\n"),
       "patch expected must be non-empty hex"},
      {"odd guard digits", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"000\"\nreplace = \"01\"\n"),
       "patch expected must be non-empty hex"},
      {"spaced hex", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00 11_22\"\nreplace = \"01_02 03\"\n"), ""},
      {"length mismatch", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"0011\"\nreplace = \"01\"\n"),
       "patch expected/replace must be equal-length non-empty hex"},
      {"replace and fields", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\nfields = []\n"),
       "patch requires exactly one of replace, replace_from, or fields"},
      {"no replacement", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\n"),
       "patch requires exactly one of replace, replace_from, or fields"},
      {"replace_from gate", patch_manifest(1, "target = \"disc\"\noffset = 0\nexpected = \"00\"\n" + rf("encoding = \"u8\"")),
       "replace_from requires format_version 2"},
      {"replace_from unknown key", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\n" + rf("encoding = \"u8\", width = 1")),
       "replace_from has unknown field: width"},
      {"u8 at 3 of 4", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00000000\"\n" + rf("encoding = \"u8\", offset = 3")), ""},
      {"u8 at 4 of 4", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00000000\"\n" + rf("encoding = \"u8\", offset = 4")),
       "replace_from value exceeds expected byte range"},
      {"negative value offset", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\n" + rf("encoding = \"u8\", offset = -1")),
       "replace_from offset must not be negative"},
      {"unknown encoding", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\n" + rf("encoding = \"u64le\"")),
       "replace_from encoding is unsupported"},
      {"range 0..255 + 1", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\n" + rf("encoding = \"u8\", addend = 1"),
                                          "min = 0\nmax = 255\ndefault = 0\n"),
       "replace_from option range/addend does not fit encoding"},
      {"range 0..254 + 1", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\n" + rf("encoding = \"u8\", addend = 1"),
                                          "min = 0\nmax = 254\ndefault = 0\n"), ""},
      {"negative min", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\n" + rf("encoding = \"u8\""),
                                      "min = -1\nmax = 5\ndefault = 0\n"),
       "replace_from option range/addend does not fit encoding"},
      {"not an integer option", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace_from = { option = \"m\", encoding = \"u8\" }\n"),
       "replace_from must reference a same-feature integer option"},
      {"typed gate", patch_manifest(2, "target = \"main_exe\"\naddress = 0x80010000\n" + lui + rf("encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS encodings and omit_when_default require format_version 3"},
      {"omit gate", patch_manifest(2, "target = \"disc\"\noffset = 0\nexpected = \"00\"\n" + rf("encoding = \"u8\", omit_when_default = true")),
       "typed MIPS encodings and omit_when_default require format_version 3"},
      {"typed pair", patch_manifest(3, "target = \"main_exe\"\naddress = 0x80010000\n" + lui + rf("encoding = \"mips_lui_ori_u32\"")), ""},
      {"typed on disc", patch_manifest(3, "target = \"disc\"\noffset = 0\n" + lui + rf("encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
      {"typed unaligned", patch_manifest(3, "target = \"main_exe\"\naddress = 0x80010002\n" + lui + rf("encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
      {"typed unrelated", patch_manifest(3, "target = \"main_exe\"\naddress = 0x80010000\nexpected = \"0080023C 54A96334\"\n" + rf("encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
      {"typed register 0", patch_manifest(3, "target = \"main_exe\"\naddress = 0x80010000\nexpected = \"0080003C 54A90034\"\n" + rf("encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
      {"sparse gate", patch_manifest(3, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nfields = [{ replace = \"01\" }]\n"),
       "sparse patch fields require format_version 4"},
      {"sparse empty", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nfields = []\n"),
       "sparse patch fields must not be empty"},
      {"sparse overlap", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"000000\"\nfields = [{ replace = \"0102\" }, { offset = 1, replace = \"0304\" }]\n"),
       "sparse patch fields overlap"},
      {"sparse typed and literal at 2", patch_manifest(4, "target = \"main_exe\"\naddress = 0x80010000\n" + lui +
                                                          "fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 2, replace = \"02\" }]\n"), ""},
      {"sparse typed unaligned", patch_manifest(4, "target = \"main_exe\"\naddress = 0x80010000\nexpected = \"00\" \n" +
                                                   std::string("fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }]\n")),
       "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
      {"sparse replace and addend", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nfields = [{ replace = \"01\", addend = 1 }]\n"),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"sparse nothing", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nfields = [{ offset = 0 }]\n"),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"sparse only addend", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nfields = [{ addend = 1 }]\n"),
       "sparse dynamic field requires option and encoding"},
      {"sparse unknown key", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nfields = [{ replace = \"01\", mask = 1 }]\n"),
       "sparse patch field has unknown field: mask"},
      {"sparse negative offset", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nfields = [{ offset = -1, replace = \"01\" }]\n"),
       "sparse patch field offset must not be negative"},
      {"sparse past guard", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"0000\"\nfields = [{ offset = 1, option = \"n\", encoding = \"u16le\" }]\n"),
       "sparse patch field exceeds expected guard"},
      {"sparse empty literal", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nfields = [{ replace = \"\" }]\n"),
       "sparse patch literal field must be non-empty hex"},
      {"sparse encoding", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nfields = [{ option = \"n\", encoding = \"u4\" }]\n"),
       "sparse dynamic field encoding is unsupported"},
      {"sparse range", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nfields = [{ option = \"n\", encoding = \"u8\", addend = 250 }]\n"),
       "sparse dynamic field option range/addend does not fit encoding"},
      {"when_integer gate", patch_manifest(3, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"eq\", value = 5 }\n"),
       "when_integer requires format_version 4"},
      {"when_integer eq off grid", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"eq\", value = 7 }\n",
                                                  "min = 0\nmax = 10\nstep = 5\ndefault = 0\n"),
       "when_integer equality value is not selectable"},
      {"when_integer lt off grid", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"lt\", value = 7 }\n",
                                                  "min = 0\nmax = 10\nstep = 5\ndefault = 0\n"), ""},
      {"when_integer op", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"=\", value = 5 }\n"),
       "when_integer op must be eq, ne, lt, le, gt, or ge"},
      {"when_integer bounds", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"gt\", value = 11 }\n"),
       "when_integer value is outside option bounds"},
      {"when_integer key", patch_manifest(4, "target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"gt\", value = 1, x = 1 }\n"),
       "when_integer has unknown field: x"},
  };
  // The whole option range must fit the encoding: for u8, 254 + 1 passes, 255 + 1 fails, a min of
  // -1 fails, and so does 10 + 250 in a sparse field. Sparse fields may not share a byte: two
  // bytes at 0 and two at 1 both take byte 1. A typed pair leaves byte 2 free, so a literal there
  // is accepted. With step 5 the value 7 cannot be selected, so eq 7 is refused, while lt 7 still
  // divides 0 and 5 from 10 and is accepted.
  run_cases(this, cases, &Manifest::read, prefix());
}

TEST_F(Manifest, PatchRecords) {
  ModPackage p;
  ASSERT_EQ(read(patch_manifest(4,
                                "target = \"main_exe\"\naddress = 0x80010000\nexpected = \"0080023C 54A94234\"\n"
                                "fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 2, replace = \"02\" }]\n"
                                "order = 10\nwhen_integer = { option = \"n\", op = \"ge\", value = 2 }\n"
                                "[[patch]]\nfeature = \"main\"\ntarget = \"disc\"\noffset = 930\nexpected = \"0a\"\n"
                                "replace_from = { option = \"n\", encoding = \"u8\", addend = 3, omit_when_default = true }\n"
                                "when = { n = \"4\" }\n"),
                 &p),
            "");
  ASSERT_EQ(p.patches.size(), 2u);
  const ModPatch& a = p.patches[0];
  EXPECT_EQ(a.target, MOD_TARGET_MAIN_EXE);
  // One field holds both kinds of place: the address of a main_exe patch and the byte offset of a
  // disc patch.
  EXPECT_EQ(a.offset, 0x80010000u);
  EXPECT_EQ(a.expected, (std::vector<std::uint8_t>{0x00, 0x80, 0x02, 0x3C, 0x54, 0xA9, 0x42, 0x34}));
  ASSERT_EQ(a.fields.size(), 2u);
  EXPECT_EQ(a.fields[0], (ModPatchField{0, {}, "n", 3, 0}));
  EXPECT_EQ(a.fields[1], (ModPatchField{2, {0x02}, "", 0, 0}));
  EXPECT_EQ(a.order, 10);
  EXPECT_TRUE(a.has_when_integer);
  EXPECT_EQ(a.when_integer_op, MOD_OP_GE);
  EXPECT_EQ(a.when_integer_value, 2);
  const ModPatch& b = p.patches[1];
  // The target name disc is stored as the raw one, which agrees with the 2352-byte sectors it got
  // in PatchRules.
  EXPECT_EQ(b.target, MOD_TARGET_DISC_RAW);
  EXPECT_EQ(b.offset, 930u);
  EXPECT_EQ(b.order, 1) << "the running index, whatever the first patch's order";
  EXPECT_EQ(b.replace_option, "n");
  EXPECT_EQ(b.encoding, MOD_ENCODING_U8);
  EXPECT_EQ(b.addend, 3);
  EXPECT_TRUE(b.omit_when_default);
  // The single entry of the when table arrives in the when_option and when_value fields, with the
  // integer choice as text.
  EXPECT_EQ(b.when_option, "n");
  EXPECT_EQ(b.when_value, "4");
  EXPECT_FALSE(b.has_when_integer);

  // A legacy package's patches belong to its "legacy" feature.
  ASSERT_EQ(read(top(4) + "[[patch]]\ntarget = \"disc_user\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\n", &p), "");
  ASSERT_EQ(p.patches.size(), 1u);
  EXPECT_EQ(p.patches[0].feature, "legacy");
  EXPECT_EQ(p.patches[0].target, MOD_TARGET_DISC_USER);
}

// Overlays belong to feature-style packages and derived discs to legacy ones, and both name files
// in the package. The test lays out real files and links, because the reader checks containment,
// kind of file and, for overlays, the content.
TEST_F(Manifest, OverlaysAndDerivedDiscs) {
  const fs::path pkg = dir.path();
  tw_test::write_text(pkg / "data/title.bin", "TITLE");
  tw_test::write_text(pkg / "data/empty.bin", "");
  // For a derived disc the reader looks at the place and kind of the patch file and the form of
  // its hashes; the three bytes written here need not match patch_sha256.
  tw_test::write_text(pkg / "delta.vcdiff", "VCD");
  fs::create_directories(pkg / "folder.vcdiff");
  // The file outside exists and holds the right bytes, so a link to it is refused for where it
  // leads and not for a missing file or a wrong hash.
  tw_test::scratch_dir outside{"mod_manifest_out"};
  tw_test::write_text(outside.path() / "payload.bin", "TITLE");
  ASSERT_EQ(symlink((outside.path() / "payload.bin").c_str(), (pkg / "data/link.bin").c_str()), 0);
  ASSERT_EQ(symlink((outside.path() / "payload.bin").c_str(), (pkg / "escape.vcdiff").c_str()), 0);
  // This link stays inside the package and so passes the test of the path; it is the opening of
  // the file that refuses it, with a message of its own.
  ASSERT_EQ(symlink((pkg / "data/title.bin").c_str(), (pkg / "data/inner.bin").c_str()), 0);
  const std::string title = mod_sha256_hex("TITLE", 5);
  const std::string hash = std::string(64, 'a');
  // No table header: it is placed right after top(), where it becomes a field of [[target]].
  // Feature overlays need the hash on every target.
  const std::string disc_target = "disc_sha256 = \"" + hash + "\"\n";
  // An empty sha selects the hash of the real payload. The keys before file have the same length
  // whatever the arguments, and the rows below rely on it: they find "disc_user", "4096" or "main"
  // in overlay("") and replace at that position in overlay("data/title.bin").
  const auto overlay = [&](const std::string& file, const std::string& more = "", const std::string& sha = "") {
    return "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 4096\nfile = \"" + file +
           "\"\nsha256 = \"" + (sha.empty() ? title : sha) + "\"\n" + more;
  };
  const std::string fs4 = top(4) + disc_target + k_main;
  // Takes no feature key, as a derived disc is refused in a feature-style package. kind is left
  // out too, which the record check at the end uses to see the default.
  const auto derived = [&](const std::string& patch, const std::string& more = "") {
    return "[[derived_disc]]\npatch = \"" + patch + "\"\npatch_sha256 = \"" + hash + "\"\noutput_size = 10\n" +
           "output_sha256 = \"" + hash + "\"\n" + more;
  };
  // Replaces the first occurrence, and from must be in s, since replace throws when find returns
  // npos. In the row "derived hash" the first match is patch_sha256; output_sha256 keeps its good
  // value.
  const auto swap = [](std::string s, const std::string& from, const std::string& to) {
    return s.replace(s.find(from), from.size(), to);
  };
  // Several rows fix the order of the checks. An upper-case hash on a missing file gives the hash
  // message, so the form is tested before the file is opened. The payload of zero bytes has its
  // correct hash and is still refused as empty. An empty overlay array is accepted in a
  // feature-style package, but in a legacy one the key alone is enough for the ownership message.
  const std::vector<Case> cases = {
      {"overlay", fs4 + overlay("data/title.bin"), ""},
      {"overlay through an inner link", fs4 + overlay("data/inner.bin"),
       "cannot open " + (pkg / "data/inner.bin").string() +
           ": it is a symbolic link, and package files are not read through links"},
      {"overlay through a link outside", fs4 + overlay("data/link.bin"), "overlay file path is unsafe"},
      {"overlay climbing out", fs4 + overlay("../x/payload.bin"), "overlay file path is unsafe"},
      {"edited payload", fs4 + overlay("data/title.bin", "", mod_sha256_hex("TITLF", 5)), "overlay payload checksum failed"},
      {"empty payload", fs4 + overlay("data/empty.bin", "", mod_sha256_hex("", 0)), "overlay payload is empty"},
      {"missing payload", fs4 + overlay("data/none.bin"), "cannot open " + (pkg / "data/none.bin").string()},
      {"upper-case hash before the read", fs4 + overlay("data/none.bin", "", std::string(64, 'A')),
       "overlay hashes must be lowercase SHA-256"},
      {"bad expected hash", fs4 + overlay("data/title.bin", "expected_sha256 = \"abc\"\n"), "overlay hashes must be lowercase SHA-256"},
      {"no disc hash on the target", top(4) + k_main + overlay("data/title.bin"),
       "feature disc overlays require an exact disc_sha256 on every [[target]]"},
      {"empty overlay array", top(4, "overlay = []\n") + k_main, ""},
      {"legacy overlay", top(4, "overlay = []\n") + disc_target, "disc overlays require explicit [[feature]] ownership"},
      {"overlay on main_exe", fs4 + overlay("data/title.bin").replace(overlay("").find("disc_user"), 9, "main_exe"),
       "overlay target must be disc_raw or disc_user"},
      {"overlay on disc", fs4 + overlay("data/title.bin").replace(overlay("").find("disc_user"), 9, "disc"),
       "overlay target must be disc_raw or disc_user"},
      {"negative overlay offset", fs4 + overlay("data/title.bin").replace(overlay("").find("4096"), 4, "-1"),
       "overlay offset is negative"},
      {"overlay range", fs4 + overlay("data/title.bin").replace(overlay("").find("4096"), 4, "9223372036854775807"), ""},
      {"unknown overlay feature", fs4 + overlay("data/title.bin").replace(overlay("").find("main"), 4, "x"),
       "overlay references unknown feature"},
      {"when_feature gate", top(3) + disc_target + k_main +
           overlay("data/title.bin", "when_feature = { package = \"mods.beta\", feature = \"f\", enabled = true }\n"),
       "overlay when_feature requires format_version 4"},
      {"when_feature key", fs4 + overlay("data/title.bin", "when_feature = { package = \"mods.beta\", feature = \"f\", enabled = true, x = 1 }\n"),
       "overlay when_feature has unknown field: x"},
      {"when_feature id", fs4 + overlay("data/title.bin", "when_feature = { package = \"Mods\", feature = \"f\", enabled = true }\n"),
       "overlay when_feature references an invalid id"},
      {"when_feature not installed", fs4 + overlay("data/title.bin", "when_feature = { package = \"mods.none\", feature = \"f\", enabled = false }\n"), ""},
      {"derived disc", top(1) + derived("delta.vcdiff"), ""},
      {"derived disc in a feature-style package", fs4 + derived("delta.vcdiff"),
       "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
      {"derived patch is a folder", top(1) + derived("folder.vcdiff"), "derived_disc patch asset is missing: folder.vcdiff"},
      {"derived patch missing", top(1) + derived("none.vcdiff"), "derived_disc patch asset is missing: none.vcdiff"},
      {"derived patch through a link outside", top(1) + derived("escape.vcdiff"), "derived_disc patch path is unsafe"},
      {"derived patch climbing out", top(1) + derived("a/../../delta.vcdiff"), "derived_disc patch path is unsafe"},
      {"derived patch absolute", top(1) + derived((outside.path() / "payload.bin").string()),
       "derived_disc patch path is unsafe"},
      {"derived patch like an option", top(1) + derived("-delta.vcdiff"), "derived_disc patch path is unsafe"},
      {"derived kind", top(1) + derived("delta.vcdiff", "kind = \"bsdiff\"\n"), "derived_disc kind must be vcdiff"},
      {"derived size", top(1) + swap(derived("delta.vcdiff"), "= 10", "= 0"),
       "derived_disc output_size must be positive"},
      {"derived size a CD holds", top(1) + swap(derived("delta.vcdiff"), "= 10", "= 1058400000"), ""},
      {"derived size past a CD", top(1) + swap(derived("delta.vcdiff"), "= 10", "= 1058400001"),
       "derived_disc output_size is larger than a CD image (1058400000 bytes)"},
      {"derived size of 1 GiB", top(1) + swap(derived("delta.vcdiff"), "= 10", "= 1073741824"),
       "derived_disc output_size is larger than a CD image (1058400000 bytes)"},
      {"derived hash", top(1) + swap(derived("delta.vcdiff"), hash, "ab"),
       "derived_disc hashes must be lowercase SHA-256"},
  };
  // The rows for derived discs bound output_size on both sides: 0 is refused, 1058400000 passes
  // and one byte more fails. A when_feature that names a package which is not installed is
  // accepted, because the reader judges just the form of its ids.
  run_cases(this, cases, &Manifest::read, prefix());

  ModPackage p;
  // One overlay sets its order and the other does not, so the second shows the default: its index
  // in the file, 1, and not a value counted on from 7.
  ASSERT_EQ(read(fs4 + overlay("data/title.bin", "order = 7\n") + overlay("data/title.bin", "when_feature = { package = \"mods.b\", feature = \"f\", enabled = true }\n"), &p), "");
  ASSERT_EQ(p.overlays.size(), 2u);
  EXPECT_EQ(p.overlays[0].path, pkg / "data/title.bin");
  EXPECT_EQ(p.overlays[0].size, 5u);
  EXPECT_EQ(p.overlays[0].sha256, title);
  EXPECT_EQ(p.overlays[0].offset, 4096u);
  EXPECT_EQ(p.overlays[0].target, MOD_TARGET_DISC_USER);
  EXPECT_EQ(p.overlays[0].order, 7);
  EXPECT_EQ(p.overlays[1].order, 1);
  EXPECT_TRUE(p.overlays[1].has_when_feature);
  EXPECT_EQ(p.overlays[1].when_feature_package, "mods.b");
  EXPECT_TRUE(p.overlays[1].when_feature_enabled);
  ASSERT_EQ(read(top(1) + "[[option]]\nid = \"hd\"\nlabel = \"HD\"\ntype = \"boolean\"\ndefault = \"false\"\n" +
                     derived("delta.vcdiff", "when_option = \"hd\"\nwhen_value = \"true\"\n"),
                 &p),
            "");
  ASSERT_EQ(p.derived_discs.size(), 1u);
  EXPECT_EQ(p.derived_discs[0].kind, "vcdiff");
  EXPECT_EQ(p.derived_discs[0].patch, pkg / "delta.vcdiff");
  EXPECT_EQ(p.derived_discs[0].output_size, 10);
  EXPECT_EQ(p.derived_discs[0].when_option, "hd");
  EXPECT_EQ(p.derived_discs[0].when_value, "true");
}

}  // namespace
