// Test helper: every depth of the unwind record at its outermost value.
#pragma once

#include <gtest/gtest.h>

#include "core/unwind_depths.h"

// Checks each depth of the record against 0 (the mod hook context against a
// value-initialised one), naming the depth that differs.
inline void expect_unwind_depths_outermost(const char* where) {
  unwind_depths d{};
  unwind_depths_save(&d);
  EXPECT_EQ(d.host_call, 0) << where;
  EXPECT_EQ(d.nesting, 0) << where;
  EXPECT_EQ(d.device_access, 0) << where;
  EXPECT_EQ(d.dma, 0) << where;
  EXPECT_EQ(d.host_write, 0) << where;
  EXPECT_EQ(d.bios_dispatch, 0) << where;
  EXPECT_EQ(d.reentry, 0) << where;
  EXPECT_EQ(d.scheduler_busy, 0) << where;
  EXPECT_EQ(d.native_call, 0) << where;
  EXPECT_EQ(d.mod_hook.depth, 0) << where;
  EXPECT_EQ(d.mod_hook.package, 0) << where;
  EXPECT_EQ(d.mod_hook.ctx, nullptr) << where;
  EXPECT_EQ(d.mod_hook.skip, 0) << where;
}
