// The batch hooks the native-wide operations, the render-pass guard and the
// readbacks flush through reach the real batches: a queued primitive is
// drawn under the caller's reason, a line flush leaves triangles pending.
#include <gtest/gtest.h>

#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_batch_link.h"
#include "tests/gl/gl_fixture.h"

namespace {

using tw_test::GlRendererOnVram;

class BatchLink : public GlRendererOnVram {};

TEST_F(BatchLink, TheHooksFlushTheRealBatches) {
  const i32 xs[3] = {0, 20, 0}, ys[3] = {0, 0, 20};
  const u16 cs[3] = {0x7C00, 0x7C00, 0x7C00};
  gl_queue_primitive(GL_PRIM_TRIANGLES, xs, ys, cs, 3, -1);
  ASSERT_GT(gl_ub.count, 0);
  const u64 lines_before = gl_flush_stats_get(&gl_flush_stats_untextured, 4753);
  gl_batch_flush_lines(4753);  // triangles are not a line batch
  EXPECT_GT(gl_ub.count, 0);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_untextured, 4753), lines_before);
  const u64 before = gl_flush_stats_get(&gl_flush_stats_untextured, 7048);
  gl_batch_flush_both(7048, 7049);
  EXPECT_EQ(gl_ub.count, 0);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_untextured, 7048), before + 1);
  const i32 lx[2] = {0, 30}, ly[2] = {40, 40};
  gl_queue_primitive(GL_PRIM_LINES, lx, ly, cs, 2, -1);
  if (gl_ub.count > 0 || gl_ub.line_count > 0) {
    gl_batch_flush_lines(4753);
    EXPECT_EQ(gl_ub.count, 0);
    EXPECT_EQ(gl_ub.line_count, 0);
    EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_untextured, 4753), lines_before + 1);
  }
  gl_batch_replay_deferred();
  EXPECT_EQ(gl_deferred.count, 0);
}

}  // namespace
