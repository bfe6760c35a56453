// The internal-scale rule: GPU limit, memory budget, surface scale and the
// choice of high-resolution windows.
#include "gl/surfaces/gl_scale.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <string>

namespace {

// One row of the rule table: the four inputs for gl_scale_choose, the choice it must return, and
// the text gl_scale_report must print for that choice. Fields are filled by position in k_cases,
// so a new or moved field means editing every row.
struct scale_case {
  const char* name;
  i32 requested, max_dim;
  u64 budget;
  i32 hires_mode;
  // The window scale is expected even where the window is not used: the forbidden 32x row has 32
  // here with windowed false. It is 0 in rows where no window above 1x comes out.
  i32 surface, window;
  bool windowed;
  // With windowed true, effective equals the window scale and hr drops to 1; otherwise both equal
  // the surface scale. The reason is 0 when effective reaches the request, 1 for the texture
  // limit, 2 for the budget and 3 for both.
  i32 effective, hr, reason;
  const char* line;  // expected part of the printed line ("" = nothing printed)
};

constexpr u64 MIB = 1ull << 20;

// VRAM is 1024 wide, so a limit of 16384 stops the full surface at 16384 / 1024 = 16x and a limit
// of 4096 at 4x. A limit or budget of 0 does not restrict the scale, and the result never falls
// below 1x, even for a limit of 1000.
const scale_case k_cases[] = {
    {"request1", 1, 16384, GL_DEFAULT_BUDGET_BYTES, GL_HIRES_ALLOW, 1, 0, false, 1, 1, 0, ""},
    {"limit16384_request16", 16, 16384, GL_DEFAULT_BUDGET_BYTES, GL_HIRES_ALLOW, 16, 16, false,
     16, 16, 0, ""},
    {"limit16384_request32_forbidden", 32, 16384, GL_DEFAULT_BUDGET_BYTES, GL_HIRES_FORBID, 16,
     32, false, 16, 16, 3,
     "tarnwick: GL internal scale 32x clamped to 16x (texture limit memory budget ; GPU max "
     "texture 16384, budget 2048 MiB)\n"},
    {"limit16384_request32_allowed", 32, 16384, GL_DEFAULT_BUDGET_BYTES, GL_HIRES_ALLOW, 16, 32,
     true, 32, 1, 0,
     "tarnwick: GL internal scale 32x: the full-VRAM surface stops at 16x here (GPU max texture "
     "16384, budget 2048 MiB); keeping VRAM at 1x and the displayed area at 32x "
     "(high-resolution window)\n"},
    {"forced_even_when_it_fits", 4, 16384, GL_DEFAULT_BUDGET_BYTES, GL_HIRES_FORCE, 4, 4, true,
     4, 1, 0, "keeping VRAM at 1x and the displayed area at 4x"},
    {"forced_request1_stays", 1, 16384, GL_DEFAULT_BUDGET_BYTES, GL_HIRES_FORCE, 1, 0, false, 1,
     1, 0, ""},
    {"limit_only", 8, 4096, 0, GL_HIRES_FORBID, 4, 8, false, 4, 4, 1,
     "clamped to 4x (texture limit ; GPU max texture 4096, budget 0 MiB)"},
    {"budget_only", 4, 0, 32 * MIB, GL_HIRES_FORBID, 2, 4, false, 2, 2, 2,
     "clamped to 2x (memory budget ; GPU max texture 0"},
    {"window_below_request", 32, 8192, GL_DEFAULT_BUDGET_BYTES, GL_HIRES_ALLOW, 8, 16, true, 16,
     1, 1, "displayed area at 16x"},
    {"window_at_2_beside_a_1x_surface", 4, 1024, 0, GL_HIRES_ALLOW, 1, 2, true, 2, 1, 1,
     "the full-VRAM surface stops at 1x here (GPU max texture 1024, budget 0 MiB)"},
    {"nothing_fits", 4, 1000, 0, GL_HIRES_ALLOW, 1, 0, false, 1, 1, 1, "clamped to 1x"},
    {"no_limits", 32, 0, 0, GL_HIRES_ALLOW, 32, 32, false, 32, 32, 0, ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// scale_case. Without it a failure prints the row as raw bytes.
void PrintTo(const scale_case& c, std::ostream* os) { *os << c.name; }

class ScaleRule : public ::testing::TestWithParam<scale_case> {};

TEST_P(ScaleRule, ChoosesAndReports) {
  const scale_case& c = GetParam();
  gl_scale_choice got = gl_scale_choose(c.requested, c.max_dim, c.budget, c.hires_mode);
  EXPECT_EQ(got.surface_scale, c.surface);
  EXPECT_EQ(got.window_scale, c.window);
  EXPECT_EQ(got.windowed, c.windowed);
  EXPECT_EQ(got.effective_scale, c.effective);
  EXPECT_EQ(got.hr_scale, c.hr);
  EXPECT_EQ(got.clamp_reason, c.reason);
  // The stream gets one byte less than the zeroed buffer, so the text stays terminated even when
  // the report fills it.
  char buffer[1024] = {0};
  std::FILE* f = fmemopen(buffer, sizeof buffer - 1, "w");
  ASSERT_NE(f, nullptr);
  gl_scale_report(got, c.requested, c.max_dim, c.budget, f);
  // The stream is buffered: the text is sure to be in the buffer only after the close.
  std::fclose(f);
  std::string text = buffer;
  // Silence needs its own check, because find("") succeeds on any text.
  if (c.line[0] == '\0')
    EXPECT_EQ(text, "");
  else
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ScaleRule, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Zero and negative driver values count as unknown and are skipped.
TEST(ScaleLimit, SmallestPositiveDriverValueLoweredOnlyByTheSwitch) {
  EXPECT_EQ(gl_scale_max_dim(16384, 8192, 16384, 16384, nullptr), 8192);
  EXPECT_EQ(gl_scale_max_dim(0, -1, 4096, 0, nullptr), 4096);
  EXPECT_EQ(gl_scale_max_dim(0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(gl_scale_max_dim(16384, 16384, 16384, 16384, "2048"), 2048);
  EXPECT_EQ(gl_scale_max_dim(16384, 16384, 16384, 16384, "32768"), 16384);  // never raised
  EXPECT_EQ(gl_scale_max_dim(0, 0, 0, 0, "3000"), 3000);                    // no known limit
  EXPECT_EQ(gl_scale_max_dim(4096, 4096, 4096, 4096, "-5"), 4096);
  EXPECT_EQ(gl_scale_max_dim(4096, 4096, 4096, 4096, "abc"), 4096);
}

// Zero is a real setting, distinct from the default that malformed text gives. Eight digits still
// pass, nine fall back.
TEST(ScaleBudget, DigitsOnlyInMiB) {
  EXPECT_EQ(gl_scale_budget(nullptr), GL_DEFAULT_BUDGET_BYTES);
  EXPECT_EQ(gl_scale_budget(""), GL_DEFAULT_BUDGET_BYTES);
  EXPECT_EQ(gl_scale_budget("0"), 0u);
  EXPECT_EQ(gl_scale_budget("128"), 128ull << 20);
  EXPECT_EQ(gl_scale_budget("64k"), GL_DEFAULT_BUDGET_BYTES);
  EXPECT_EQ(gl_scale_budget(" 64"), GL_DEFAULT_BUDGET_BYTES);
  EXPECT_EQ(gl_scale_budget("16777217"), 16777217ull << 20);
  EXPECT_EQ(gl_scale_budget("99999999"), 99999999ull << 20);
  EXPECT_EQ(gl_scale_budget("167772170"), GL_DEFAULT_BUDGET_BYTES);
  EXPECT_EQ(gl_scale_budget("999999999999999999999"), GL_DEFAULT_BUDGET_BYTES);
}

TEST(ScaleHiresMode, FirstCharacterDecides) {
  EXPECT_EQ(gl_scale_hires_mode(nullptr), GL_HIRES_ALLOW);
  EXPECT_EQ(gl_scale_hires_mode(""), GL_HIRES_ALLOW);
  EXPECT_EQ(gl_scale_hires_mode("0"), GL_HIRES_FORBID);
  EXPECT_EQ(gl_scale_hires_mode("0x"), GL_HIRES_FORBID);
  EXPECT_EQ(gl_scale_hires_mode("1"), GL_HIRES_FORCE);
  EXPECT_EQ(gl_scale_hires_mode("yes"), GL_HIRES_ALLOW);
}

}  // namespace
