// The disc patch path against a Python model written from the rules alone
// (mod_disc_patch_model.py): seeded random plans of raw and user-data
// patches (some across a sector boundary, some sparse, some with a wrong
// guard) and overlays, read raw and as user data from sectors of every form.
#include <gtest/gtest.h>

#include <sstream>

#include "modrt/mod_patches.h"
#include "tests/modrt/modrt_fixture.h"
#include "tests/support/model_lines.h"

using namespace tw_test;

namespace {

// Splits one model line at its tabs. Empty fields in the middle are kept, so positions stay fixed,
// but an empty line gives no fields and a trailing tab adds none.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, '\t')) out.push_back(f);
  return out;
}

// Reads two hex digits per byte, so "0aff" gives 0x0a, 0xff. A lone "-" means no bytes, and an odd
// last digit is dropped.
std::vector<u8> unhex(const std::string& s) {
  std::vector<u8> out;
  if (s == "-") return out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<u8>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

using mod_disc_model_test = modrt_test;

TEST_F(mod_disc_model_test, reads_agree_with_the_model) {
  const auto lines = python_model_lines(std::string(TW_SOURCE_DIR) + "/tests/modrt/mod_disc_patch_model.py 20261228 400");
  TarnwickV4::ModPlan plan;
  bool in_force = false;
  int reads = 0, changed = 0;
  std::string current;
  // Installs the plan lazily, at a case's first read, once its write and overlay lines have been
  // gathered. Later reads of the case reuse it. A failed ASSERT leaves only the lambda.
  const auto put_in_force = [&] {
    if (in_force) return;
    start();
    std::string error;
    ASSERT_TRUE(mod_runtime_set_plan(plan, nullptr, nullptr, &error)) << error;
    mod_runtime_mark_booted();
    in_force = true;
  };
  testing::internal::CaptureStderr();  // the guard failures' messages
  for (const std::string& line : lines) {
    const std::vector<std::string> f = fields(line);
    if (f[0] == "C") {
      plan = plan_named("model");
      in_force = false;
      current = f[1];
    } else if (f[0] == "W" && f.size() == 6) {
      TarnwickV4::ModPlanWrite w =
          write(static_cast<u32>(std::stoul(f[1])), std::stoull(f[2]), unhex(f[3]), unhex(f[4]));
      // The sparse pieces come as offset:hex pairs joined by commas: "16:0aff,40:01" adds two
      // bytes at 16 and one at 40.
      if (f[5] != "-") {
        std::stringstream in(f[5]);
        std::string piece;
        while (std::getline(in, piece, ',')) {
          const std::size_t colon = piece.find(':');
          w.pieces.push_back({std::stoull(piece.substr(0, colon)), unhex(piece.substr(colon + 1))});
        }
      }
      plan.writes.push_back(w);
    } else if (f[0] == "O" && f.size() == 4) {
      TarnwickV4::ModPlanOverlay o;
      o.target = static_cast<u32>(std::stoul(f[1]));
      o.offset = std::stoull(f[2]);
      o.data = unhex(f[3]);
      plan.overlays.push_back(o);
    } else if (f[0] == "R" && f.size() == 5) {
      put_in_force();
      std::vector<u8> buf = unhex(f[3]);
      const std::vector<u8> want = unhex(f[4]);
      mod_disc_read_patch(static_cast<u32>(std::stoul(f[1])), std::stoi(f[2]), buf.data(), buf.size());
      EXPECT_EQ(buf, want) << "case " << current << " read " << f[1] << " raw " << f[2];
      ++reads;
      // Counts reads that altered their input. Without it, a runtime and a model that both patch
      // nothing would agree and pass.
      changed += buf != unhex(f[3]);
    }
  }
  testing::internal::GetCapturedStderr();
  // 400 matches the case count on the script's command line, with six reads per case. A script
  // that fails or stops early is caught here.
  EXPECT_EQ(reads, 400 * 6);
  EXPECT_GT(changed, 0);
}

}  // namespace
