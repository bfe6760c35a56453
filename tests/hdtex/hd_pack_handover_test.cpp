// Pack object hand-over: a same-root reopen keeps the history (nothing is
// dumped twice), another root dumps again into its own folder, shared
// Sources stay shared as one clone, a lowered snapshot budget refuses the
// hand-over; statistics and option queries.
#include "hdtex/hd_pack_handover.h"

#include <gtest/gtest.h>

#include "hdtex/hd_dump_track.h"
#include "hdtex/hd_texture_use.h"
#include "tests/hdtex/hd_dump_fixture.h"

using namespace hd_fixture;

namespace {

// An uploaded 4-bit texture drawn once: one palette record.
void upload_and_draw(config_yaml_pack* pack, vram_image* v) {
  v->fill(0, 0, 16, 64, 4);
  // The upload has to be noted before the draw, because the draw attaches its palette record to
  // the source that the upload made. The ASSERT macros return without a value, so this helper must
  // stay void.
  ASSERT_EQ(hd_dump_note_upload(pack, 0, 0, 16, 64, v->data(), v->size()), 1);
  const hd_draw_request q = request(*v, 0, 0, 0, 0, 63, 0, 15);
  ASSERT_EQ(hd_dump_record_texture_use(pack, &q, 0, nullptr, 0), 1);
}

// Waits until the worker has written everything queued so far.
void wait_idle(config_yaml_pack* pack) {
  // The lock guards both the queue and the busy flag. An empty queue alone would not do, since the
  // worker may still be writing an item it has already taken off. The condition is tested before
  // the first sleep, so an idle worker causes no wait.
  std::unique_lock<std::mutex> held(pack->worker.lock);
  pack->worker.wake.wait(held, [&] { return pack->worker.dump_queue.empty() && !pack->worker.busy; });
}

}  // namespace

// The dumped file is deleted between the two packs. If the history were lost in the hand-over, the
// finalize of the second pack would write the file again and the folder would not be empty.
TEST(HdPackHandover, SameRootReopenDoesNotDumpAgain) {
  tw_test::scratch_dir dir("handover");
  vram_image v;
  auto old = open_pack(dir.path());
  upload_and_draw(old.get(), &v);
  ASSERT_EQ(hd_dump_checkpoint(old.get(), nullptr, 0), 1);  // keeps the record
  // The files are written by the worker thread, so listing the folder any earlier could miss the
  // file, and a late write could bring it back after the removal.
  wait_idle(old.get());
  const auto first = files_in(dir.path() / "dumps");
  ASSERT_EQ(first.size(), 1u);
  fs::remove(dir.path() / "dumps" / first[0]);

  auto next = open_pack(dir.path());
  ASSERT_TRUE(hd_dump_carry_over(next.get(), old.get()));
  EXPECT_EQ(next->dump.history, old->dump.history);
  // The old pack is destroyed before the new one is used, so the checks below also show that the
  // carried sources do not lean on it. Their owner must already be the new pack.
  old.reset();
  ASSERT_EQ(next->dump.regions.size(), 1u);
  const source_ref& s = next->dump.regions.front().source;
  EXPECT_EQ(s->owner, next.get());
  ASSERT_EQ(s->palette_records.size(), 1u);
  // Marks the source as changed so that finalize has a reason to look at it. Without this the
  // empty folder would prove nothing about the history.
  s->dirty = 1;
  ASSERT_EQ(hd_dump_finalize(next.get(), nullptr, 0), 1);
  EXPECT_TRUE(files_in(dir.path() / "dumps").empty());
}

// With a different root the history is not shared, so the carried source is dirty again even
// though the old pack had already handled it at its checkpoint.
TEST(HdPackHandover, AnotherRootDumpsIntoItsOwnFolder) {
  tw_test::scratch_dir a("handover");
  tw_test::scratch_dir b("handover");
  vram_image v;
  auto old = open_pack(a.path());
  upload_and_draw(old.get(), &v);
  ASSERT_EQ(hd_dump_checkpoint(old.get(), nullptr, 0), 1);
  auto next = open_pack(b.path());
  ASSERT_TRUE(hd_dump_carry_over(next.get(), old.get()));
  EXPECT_NE(next->dump.history, old->dump.history);
  EXPECT_EQ(next->dump.regions.front().source->dirty, 1);
  EXPECT_EQ(next->dump.palette_records, 1u);
  config_yaml_stats st;
  hd_dump_stats(next.get(), &st);
  EXPECT_EQ(st.pending_dump_sources, 1u);
  EXPECT_EQ(st.pending_palette_records, 1u);
  // 16 by 64 units of two bytes each, 2048 bytes in all.
  EXPECT_EQ(st.held_bytes, 16u * 64 * 2);
  ASSERT_EQ(hd_dump_finalize(next.get(), nullptr, 0), 1);
  // The old pack is finalized too, so that its file is on disk before the two folders are
  // compared.
  ASSERT_EQ(hd_dump_finalize(old.get(), nullptr, 0), 1);
  EXPECT_EQ(files_in(a.path() / "dumps"), files_in(b.path() / "dumps"));
  // Two empty folders would also compare equal, so the count is checked as well.
  EXPECT_EQ(files_in(b.path() / "dumps").size(), 1u);
}

TEST(HdPackHandover, SharedSourcesBecomeOneSharedClone) {
  tw_test::scratch_dir dir("handover");
  vram_image v;
  auto old = open_pack(dir.path(), "MaxVRAMWriteSplits: 2\n");
  ASSERT_EQ(hd_dump_note_upload(old.get(), 0, 0, 64, 64, v.data(), v.size()), 1);
  // An 8 by 8 write in the middle of the 64 by 64 upload leaves the parts above, below, left and
  // right of it. These four regions go on sharing one source.
  hd_dump_note_write(old.get(), 16, 16, 8, 8);
  ASSERT_EQ(old->dump.regions.size(), 4u);
  auto next = open_pack(dir.path());
  ASSERT_TRUE(hd_dump_carry_over(next.get(), old.get()));
  ASSERT_EQ(next->dump.regions.size(), 4u);
  // The carry-over must copy a source once and point its regions at that copy. A copy for each
  // region would multiply the held memory and put the same source into pending four times.
  const source_ref clone = next->dump.regions.front().source;
  EXPECT_NE(clone, old->dump.regions.front().source);
  for (const dump_region& r : next->dump.regions) EXPECT_EQ(r.source, clone);
  ASSERT_EQ(next->dump.pending.size(), 1u);
  EXPECT_EQ(next->dump.pending.front(), clone);
  EXPECT_EQ(clone->pixels, old->dump.regions.front().source->pixels);
  // Handing a pack over to itself succeeds, while a null on either side is refused.
  EXPECT_TRUE(hd_dump_carry_over(next.get(), next.get()));
  EXPECT_FALSE(hd_dump_carry_over(nullptr, next.get()));
  EXPECT_FALSE(hd_dump_carry_over(next.get(), nullptr));
}

TEST(HdPackHandover, ALoweredBudgetRefusesTheHandOver) {
  tw_test::scratch_dir dir("handover");
  vram_image v;
  auto old = open_pack(dir.path());
  // 1024 by 512 units of two bytes is 1 MiB, which cannot fit the budget of 0 MB given to the next
  // pack.
  ASSERT_EQ(hd_dump_note_upload(old.get(), 0, 0, 1024, 512, v.data(), v.size()), 1);
  tw_test::scratch_dir other("handover");
  auto next = open_pack(other.path(), "MaxHashCacheVRAMUsageMB: 0\n");
  // Read beforehand to show that a refused hand-over leaves the receiving pack as it was, with no
  // regions, nothing pending and the same generation.
  const u64 gen = hd_dump_vram_generation(next.get());
  EXPECT_FALSE(hd_dump_carry_over(next.get(), old.get()));
  EXPECT_TRUE(next->dump.regions.empty());
  EXPECT_TRUE(next->dump.pending.empty());
  EXPECT_EQ(hd_dump_vram_generation(next.get()), gen);
}

TEST(HdPackHandover, StatisticsAndOptionQueries) {
  config_yaml_stats st;
  // A stale value that the call must clear: without a pack the statistics are reset and not left
  // alone.
  st.replacements = 5;
  hd_dump_stats(nullptr, &st);
  EXPECT_EQ(st.replacements, 0u);
  hd_dump_stats(nullptr, nullptr);
  tw_test::scratch_dir dir("handover");
  auto pack = open_pack(dir.path(), "ReplacementScaleLinearFilter: on\nMaxVRAMWriteSplits: 3\n"
                                    "DumpVRAMWriteWidthThreshold: 99\n");
  // The messages are set by hand to see how they are joined. The error stands alone at first, and
  // once there are warnings it follows them after "; ".
  pack->dump.engine_error = "texture dump could not be finalized";
  hd_dump_stats(pack.get(), &st);
  EXPECT_EQ(st.message, "texture dump could not be finalized");
  EXPECT_EQ(st.root, pack->root);
  pack->warnings = "unsupported config.yaml option: X";
  hd_dump_stats(pack.get(), &st);
  EXPECT_EQ(st.message, "unsupported config.yaml option: X; texture dump could not be finalized");
  EXPECT_TRUE(config_yaml_linear_filter(pack.get()));
  EXPECT_FALSE(config_yaml_linear_filter(nullptr));
  hd_dump_options o;
  hd_dump_options_get(pack.get(), &o);
  EXPECT_EQ(o.max_vram_write_splits, 3);
  EXPECT_EQ(o.dump_vram_write_width_threshold, 99);
  // From here on the values are for options that the text above does not set.
  EXPECT_EQ(o.dump_texture_width_threshold, 16);
  EXPECT_EQ(o.dump_vram_write_force_alpha_channel, 1);
  EXPECT_EQ(o.reduce_palette_range, 1);
  EXPECT_EQ(o.replacement_scale_linear_filter, 1);
  hd_dump_options_get(nullptr, &o);
  // Without a pack the options read as off, unlike the 1 that an open pack gives for the same
  // option.
  EXPECT_EQ(o.reduce_palette_range, 0);
  EXPECT_EQ(hd_dump_vram_generation(nullptr), 0u);
  // A fresh pack starts at generation 1, which keeps it apart from the 0 returned for no pack.
  EXPECT_EQ(hd_dump_vram_generation(pack.get()), 1u);
  config_yaml_pack_free(nullptr);
}
