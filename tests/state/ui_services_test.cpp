// The left-out features' fixed answers and the master volume.
#include <gtest/gtest.h>

#include <string>

#include "core/cpu_state.h"
#include "state/ui_services.h"

namespace {

// Pins the master volume's clamping and the constant answers that the rewind, rollback and overlay
// calls give. Volume and the rewind title flag are process-wide, so the tests put them back to 100
// and 0.
TEST(master_volume, clamps_table) {
  struct row {
    i32 start, step, want;
  };
  // The last two steps are the limits of i32: 10 + 2147483647 does not fit in 32 bits, so a
  // wrapped sum would clamp to 0 instead of 100.
  const row rows[] = {{98, 5, 100}, {3, -5, 0}, {50, 5, 55}, {100, 5, 100}, {0, -5, 0},
                      {10, 2147483647, 100}, {10, -2147483647 - 1, 0}};
  for (const row& r : rows) {
    master_volume_set(r.start);
    master_volume_adjust(r.step);
    EXPECT_EQ(master_volume_get(), r.want) << r.start << " + " << r.step;
  }
  master_volume_set(250);
  EXPECT_EQ(master_volume_get(), 100);
  master_volume_set(-3);
  EXPECT_EQ(master_volume_get(), 0);
  master_volume_set(100);
}

TEST(rewind, status_and_title_flag) {
  // Any nonzero value is stored as 1.
  EXPECT_EQ(rewind_set_title_blocked(7), 1);
  EXPECT_EQ(rewind_title_blocked(), 1);
  char json[256];
  rewind_status_json(4, json, sizeof json);
  EXPECT_STREQ(json,
               "{\"id\":4,\"ok\":true,\"enabled\":false,\"open\":false,\"title_blocked\":true,"
               "\"snaps\":0}");
  EXPECT_EQ(rewind_set_title_blocked(0), 0);
  rewind_status_json(5, json, sizeof json);
  EXPECT_NE(std::string(json).find("\"title_blocked\":false"), std::string::npos);
  EXPECT_EQ(rewind_open_menu(), 0);
  EXPECT_EQ(rewind_menu_open(), 0);
}

TEST(rollback_side, fixed_answers) {
  cpu_state cpu{};
  u32 pc = 0x1234;
  // With no restart to offer, the caller's pc must stay untouched.
  EXPECT_EQ(rb_restart_query(&cpu, &pc), 0);
  EXPECT_EQ(pc, 0x1234u);
  EXPECT_EQ(rb_catchup_active(), 0);
  EXPECT_EQ(rb_boot_mismatch_ms(), 0u);
  EXPECT_EQ(rb_sticky_resume_pc(), 0u);
}

TEST(host_overlays, no_images) {
  // A dummy non-null address, compared but never dereferenced, proves that the call overwrites the
  // pointer.
  const u32* px = reinterpret_cast<const u32*>(1);
  i32 w = 5, h = 6;
  EXPECT_EQ(ui_bottom_panel_image(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w + h, 0);
  // Null outputs are allowed.
  EXPECT_EQ(ui_osd_text_image(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ui_bottom_panel_slide(), 0.0);
}

}  // namespace
