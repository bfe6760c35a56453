// Code-validity tracking: dirty and written pages, the pristine image and
// extent checks, kernel blessing, watch generations, executed-code bitmaps
// and the sandbox journal.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "memory_fixture.h"
#include "present/render_pass_bus.h"

namespace {

// RAM address x in [KSTART, KEND) has its ROM copy at KROM + (x - KSTART), so 0x1200 pairs with
// ROM offset 0x1F1D4.
constexpr u32 KSTART = 0x500, KEND = 0x4BA0, KROM = 0x1E4D4;
// A row's index here is also its index in bus_kernel_bless_states, so reordering the rows breaks
// the tests that read states 0 and 2.
const bios_kernel_extent k_extents[] = {
    {0x1200, 0x1200, 0x1300},  // holds 0x1234
    {0x2700, 0x2700, 0x2900},  // holds two patch ranges
    {0x3000, 0x3000, 0x3100},
};
// The first two ranges lie inside the 0x2700 extent. The third lies in no extent, so it adds to
// the range count but never to the skipped count.
const bios_patch_range k_patches[] = {{0x27B4, 0x27E4}, {0x281C, 0x282C}, {0x357C, 0x358C}};
const bios_backend_view k_view = {0x1234ABCD, KSTART, KEND, KROM, k_extents, 3, k_patches, 3};

class code_valid_test : public memory_test {
 protected:
  // The bus works on this buffer itself once it is registered: bus_pristine_image_patch changes
  // its bytes. Do not resize it after bus_set_pristine_image.
  std::vector<u8> image;
  void SetUp() override {
    memory_test::SetUp();
    unsetenv("PSX_FORCE_INTERP");
    unsetenv("PSX_SHELLWIN_INTERP");
    unsetenv("PSX_KERNEL_BLESS");
    unsetenv("PSX_KERNEL_PATCH_RANGES");
    // A kernel copy in ROM and the same bytes in RAM, as the BIOS leaves them.
    for (u32 x = KSTART; x < KEND; ++x) {
      // The multiplier is odd, so the pattern runs through all 256 byte values before repeating;
      // 0x1234 gets 0xA9. RAM and ROM are filled directly rather than through bus writes, which
      // would mark pages dirty.
      const u8 b = static_cast<u8>(x * 13 + 5);
      bus_bios_rom[KROM + (x - KSTART)] = b;
      bus_ram[x] = b;
    }
    bios_backend_view_set(&k_view);
    // A 16 KiB executable image at 0x20000, loaded into RAM.
    image.resize(0x4000);
    for (u32 i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 3 + 1);
    std::memcpy(bus_ram + 0x20000, image.data(), image.size());
    // These two bounds frame the translated text: clean RAM below 0x20000 or from 0x98000 up needs
    // the interpreter, and needs_interp_layout probes both sides.
    text_image_lo = 0x20000;
    overlay_region_floor = 0x98000;
  }
  // Environment variables belong to the whole process, so a switch left set would reach the tests
  // that run later.
  void TearDown() override {
    unsetenv("PSX_FORCE_INTERP");
    unsetenv("PSX_KERNEL_PATCH_RANGES");
    memory_test::TearDown();
  }
  bus_kernel_bless_stats_record stats() {
    bus_kernel_bless_stats_record s{};
    bus_kernel_bless_stats(&s);
    return s;
  }
};

// Follows one extent through its states: 0 is not compared, 1 is matched and 2 is differing. A
// successful check counts as a hit whether it compared or remembered, hence two hits for one
// compare.
TEST_F(code_valid_test, low_store_dirties_page_and_unblesses) {
  EXPECT_EQ(bus_kernel_bless_check(0x1200), 1);
  EXPECT_EQ(stats().checks, 1u);
  EXPECT_EQ(bus_kernel_bless_check(0x1200), 1);  // remembered: no compare
  EXPECT_EQ(stats().checks, 1u);
  EXPECT_EQ(stats().hits, 2u);
  const u32 gen = bus_dirty_generation;
  bus_write8(0x80001234, bus_ram[0x1234]);  // same byte: still unblesses
  // 0x1234 >> 12 is page 1, which is bit 1 of the first word, mask 2.
  EXPECT_EQ(bus_dirty_page_first_word() & 2u, 2u);
  EXPECT_EQ(bus_dirty_generation, gen + 1);
  EXPECT_EQ(bus_kernel_bless_states[0], 0);
  EXPECT_EQ(stats().unbless_events, 1u);
  EXPECT_EQ(bus_kernel_bless_check(0x1200), 1);  // compares again
  EXPECT_EQ(stats().checks, 2u);
  bus_write8(0x80001234, bus_ram[0x1234] ^ 0xFF);  // a different byte
  EXPECT_EQ(bus_kernel_bless_check(0x1200), 0);
  EXPECT_EQ(bus_kernel_bless_states[0], 2);
  EXPECT_EQ(stats().failed, 1u);
  EXPECT_EQ(bus_dirty_generation, gen + 1);  // bit was already set
}

// Lookups are exact. A key must equal an entry's address, and a patch range is found only by its
// exclusive end, so 0x27E0, inside the range, gives 0.
TEST_F(code_valid_test, unknown_keys_and_outside_window) {
  EXPECT_EQ(bus_kernel_bless_check(0x1204), 0);  // not an entry
  EXPECT_EQ(bus_kernel_bless_check(0x5000), 0);  // outside the window
  EXPECT_EQ(bus_kernel_patch_range_end(0x27E4), 1);
  EXPECT_EQ(bus_kernel_patch_range_end(0x27E0), 0);
}

TEST_F(code_valid_test, patch_range_bytes_are_skipped) {
  bus_ram[0x27C0] ^= 0xFF;  // inside [0x27B4, 0x27E4)
  EXPECT_EQ(bus_kernel_bless_check(0x2700), 1);
  EXPECT_EQ(stats().patch_ranges_skipped, 2u);  // both ranges inside the extent
  EXPECT_EQ(stats().patch_range_count, 3u);
  setenv("PSX_KERNEL_PATCH_RANGES", "0", 1);
  // The variable is read when blessing is configured, so without this reset the new value would go
  // unnoticed and the flipped byte would still be skipped.
  bus_kernel_bless_reset();  // read again at the next configuration
  EXPECT_EQ(bus_kernel_bless_check(0x2700), 0);
  EXPECT_EQ(stats().patch_range_count, 0u);
}

TEST_F(code_valid_test, bless_switch_off) {
  setenv("PSX_KERNEL_BLESS", "0", 1);
  bus_kernel_bless_reset();
  // The bytes still match the ROM here, so the 0 comes from the switch alone.
  EXPECT_EQ(bus_kernel_bless_check(0x1200), 0);
  // This class's TearDown does not clear this switch, so the test does it.
  unsetenv("PSX_KERNEL_BLESS");
}

// With ranges [4,8) and [12,14) over [0,16), only bytes 0-3, 8-11 and 14-15 are compared.
// Differences at 5 and 13 are therefore hidden, while one at 10 is found. The skip counter may be
// null, and the empty extent [16,16) never differs.
TEST_F(code_valid_test, extent_differs_walks_ranges) {
  u8 ram[32] = {}, rom[32] = {};
  const bios_patch_range ranges[] = {{4, 8}, {12, 14}};
  u64 skipped = 0;
  ram[5] = 1;
  ram[13] = 1;
  EXPECT_EQ(bus_kernel_extent_differs(ranges, 2, ram, rom, 0, 0, 0, 16, &skipped), 0);
  EXPECT_EQ(skipped, 2u);
  ram[10] = 1;
  EXPECT_EQ(bus_kernel_extent_differs(ranges, 2, ram, rom, 0, 0, 0, 16, nullptr), 1);
  EXPECT_EQ(bus_kernel_extent_differs(ranges, 2, ram, rom, 0, 0, 16, 16, nullptr), 0);
}

// Blessing is dropped for the whole window at once: a mark at 0x3050 also resets the extent at
// 0x1200. An invalidate that misses the window leaves the states alone.
TEST_F(code_valid_test, mark_dirty_and_invalidate_reset_all_states) {
  EXPECT_EQ(bus_kernel_bless_check(0x1200), 1);
  EXPECT_EQ(bus_kernel_bless_check(0x3000), 1);
  bus_mark_dirty(0x3050, 4);
  EXPECT_EQ(bus_kernel_bless_states[0], 0);
  EXPECT_EQ(bus_kernel_bless_states[2], 0);
  EXPECT_EQ(bus_kernel_bless_check(0x3000), 1);
  bus_kernel_bless_invalidate(0x10000, 0x100);  // outside the window
  EXPECT_EQ(bus_kernel_bless_states[2], 1);
  bus_kernel_bless_invalidate(0, bus_ram_size());
  EXPECT_EQ(bus_kernel_bless_states[2], 0);
}

// The written bit records a difference from the pristine image, not the mere fact of a store.
TEST_F(code_valid_test, same_value_image_store_leaves_written_bit_clear) {
  bus_set_pristine_image(0x20000, image.data(), static_cast<u32>(image.size()));
  bus_write8(0x80020000, image[0]);
  // Four image bytes are joined in little-endian order, here 0x0A070401, so the word store also
  // leaves RAM unchanged.
  bus_write32(0x80021000, image[0x1000] | image[0x1001] << 8 | image[0x1002] << 16 | image[0x1003] << 24);
  EXPECT_EQ(bus_written_page_word(1), 0u);
  bus_write8(0x80020000, image[0] ^ 1);
  EXPECT_EQ(bus_written_page_word(1), 1u);  // page 0x20 = word 1, bit 0
}

// Extent lists are pairs of start and length. An empty list, a zero length or an extent leaving
// the image is refused; 0x80023F00 + 0x200 ends at 0x80024100, past the image end 0x80024000.
TEST_F(code_valid_test, extent_checks) {
  bus_set_pristine_image(0x20000, image.data(), static_cast<u32>(image.size()));
  const u32 zero_first[] = {0x80020000, 0, 0x80020000, 0x100};
  EXPECT_EQ(bus_code_extents_intact(zero_first, 2), 0);
  const u32 good[] = {0x80020000, 0x100, 0x80021000, 0x2000};
  EXPECT_EQ(bus_code_extents_intact(good, 2), 1);
  EXPECT_EQ(bus_code_extents_intact(good, 0), 0);
  const u32 past_end[] = {0x80023F00, 0x200};
  EXPECT_EQ(bus_code_extents_intact(past_end, 1), 0);
  // Taken after the refused lists above, so the check below measures the byte mismatch alone,
  // whatever those added.
  const u64 fails = bus_code_check_fail_count();
  bus_write8(0x80021010, image[0x1010] ^ 0x40);
  EXPECT_EQ(bus_code_extents_intact_alt(good, 2), 0);
  EXPECT_EQ(bus_code_check_fail_count(), fails + 1);
  u64 count = 0;
  bus_mismatch_detail d{};
  bus_dirty_stats(&count, &d);
  // Only the byte mismatch is counted here; the lists refused earlier for their shape are not.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(d.extent_start, 0x80021000u);
  EXPECT_EQ(d.address, 0x80021010u);
  EXPECT_EQ(d.ram_byte, static_cast<u32>(image[0x1010] ^ 0x40));
  EXPECT_EQ(d.image_byte, image[0x1010]);
  // Extent checks compare afresh, so restoring the byte is enough. Page checks keep their verdict,
  // as page_intact_remembers_mismatch shows.
  bus_write8(0x80021010, image[0x1010]);  // restored: compares equal again
  EXPECT_EQ(bus_code_extents_intact(good, 2), 1);
}

// A mismatch bit outlives the repair of RAM and goes away only when a patch really changes the
// image. Here byte 0x10 is 0x31: patching in 0x31 keeps the bit, 0x33 clears it.
TEST_F(code_valid_test, page_intact_remembers_mismatch) {
  bus_set_pristine_image(0x20000, image.data(), static_cast<u32>(image.size()));
  EXPECT_EQ(bus_code_page_intact(0x20000), 1);
  bus_write8(0x80020010, image[0x10] ^ 1);
  EXPECT_EQ(bus_code_page_intact(0x20000), 0);
  EXPECT_EQ(bus_code_mismatch_page_count(), 1u);
  EXPECT_EQ(bus_mismatch_page_word(1), 1u);
  bus_write8(0x80020010, image[0x10]);
  EXPECT_EQ(bus_code_page_intact(0x20000), 0);  // the mismatch bit holds
  const u8 same = image[0x10];
  bus_pristine_image_patch(0x20010, &same, 1);  // no change: bit stays
  EXPECT_EQ(bus_mismatch_page_word(1), 1u);
  const u8 other = static_cast<u8>(same ^ 2);
  bus_pristine_image_patch(0x20010, &other, 1);
  EXPECT_EQ(bus_mismatch_page_word(1), 0u);
  EXPECT_EQ(image[0x10], other);
}

// Forcing overrides an image that matches byte for byte, but kernel RAM still follows its dirty
// bit and ROM addresses stay exempt.
TEST_F(code_valid_test, force_interp_switch) {
  setenv("PSX_FORCE_INTERP", "1", 1);
  // The switch must be in the environment before this reset, and the view and image are installed
  // again after it.
  bus_code_test_reset();
  bios_backend_view_set(&k_view);
  bus_set_pristine_image(0x20000, image.data(), static_cast<u32>(image.size()));
  const u32 good[] = {0x80020000, 0x100};
  EXPECT_EQ(bus_code_extents_intact(good, 1), 0);
  EXPECT_EQ(bus_addr_needs_interp(0x80010000), 1);
  EXPECT_EQ(bus_addr_needs_interp(0x80020000), 1);
  EXPECT_EQ(bus_code_page_intact(0x20000), 0);
  EXPECT_EQ(bus_addr_needs_interp(0x80001000), 0);  // kernel: dirty bit
  bus_write32(0x80001000, 1);
  EXPECT_EQ(bus_addr_needs_interp(0x80001000), 1);
  EXPECT_EQ(bus_addr_needs_interp(0xBFC00000), 0);
}

TEST_F(code_valid_test, needs_interp_layout) {
  EXPECT_EQ(bus_addr_needs_interp(0x80010000), 1);  // below text_image_lo
  EXPECT_EQ(bus_addr_needs_interp(0x80020000), 0);
  EXPECT_EQ(bus_addr_needs_interp(0x80098000), 1);  // overlay region
  EXPECT_EQ(bus_addr_needs_interp(0x1F800000), 0);
  bus_mark_dirty(0x20000, 1);
  EXPECT_EQ(bus_addr_needs_interp(0x80020000), 1);
  bus_clean_image_pages();
  EXPECT_EQ(bus_addr_needs_interp(0x80020000), 0);
}

TEST_F(code_valid_test, page_ranges_clamp) {
  const u32 gen = bus_dirty_generation;
  // 0x1FF000 + 0xFFFFFFFF wraps to 0x1FEFFF, below the start, so the end must be clamped. The page
  // is 511, which is word 15, bit 31.
  bus_mark_dirty(0x1FF000, 0xFFFFFFFF);  // overflowing sum: last page only
  EXPECT_EQ(bus_dirty_page_word(15), 0x80000000u);
  EXPECT_EQ(bus_dirty_page_word(16), 0u);
  bus_mark_dirty(0x200000, 16);  // beyond 2 MiB: nothing
  bus_mark_dirty(0x1000, 0);
  // Only the first of the three marks reached a page, hence a single step.
  EXPECT_EQ(bus_dirty_generation, gen + 1);
  EXPECT_EQ(bus_dirty_page_word(64), 0u);
  // 2 MiB is 512 pages of 4 KiB, or 16 words of 32 bits; the expanded size below needs 64.
  EXPECT_EQ(bus_dirty_page_word_count(), 16u);
  bus_set_expanded_ram(1);
  bus_reset_memory();
  EXPECT_EQ(bus_dirty_page_word_count(), 64u);
}

TEST_F(code_valid_test, dirty_pages_load_copies_active_words) {
  u32 words[64];
  for (u32 i = 0; i < 64; ++i) words[i] = 0xFFFFFFFF;
  bus_dirty_pages_load(words, 64);
  EXPECT_EQ(bus_dirty_page_word(15), 0xFFFFFFFFu);
  EXPECT_EQ(bus_dirty_page_word(16), 0u);  // 2 MiB: 16 words
}

// The instruction bitmaps hold 32 words per page, one bit for each of its 1024 instructions. The
// store at offset 0xFFE falls under word 31 yet also clears words 0 and 3, so clearing works on
// whole pages.
TEST_F(code_valid_test, store_clears_executed_code_bitmaps_and_bumps_watch) {
  const u32 page = 0x30;  // RAM 0x30000
  interp_page_bitmap[page / 32] |= 1u << (page % 32);
  interp_insn_bitmap[page * 32 + 3] = 0xF0;
  dispatch_entry_bitmap[page * 32 + 31] = 1;
  dispatch_segment_bitmaps[2][page * 32] = 1;
  interp_insn_bitmap[(page + 1) * 32] = 7;  // the next page keeps its bits
  bus_code_watch_pages(0x30000, 0x1000);
  // The range spans two pages but only the first is watched, and the sum rises by one for one
  // store.
  const u32 gen = bus_code_watch_generation(0x30000, 0x2000);
  bus_write16(0x80030FFE, 0x1234);
  EXPECT_EQ(interp_insn_bitmap[page * 32 + 3], 0u);
  EXPECT_EQ(dispatch_entry_bitmap[page * 32 + 31], 0u);
  EXPECT_EQ(dispatch_segment_bitmaps[2][page * 32], 0u);
  EXPECT_EQ(interp_page_bitmap[page / 32] & (1u << (page % 32)), 0u);
  EXPECT_EQ(interp_insn_bitmap[(page + 1) * 32], 7u);
  EXPECT_EQ(bus_code_watch_generation(0x30000, 0x2000), gen + 1);
  bus_code_unwatch_pages(0x30000, 0x1000);
  bus_write16(0x80030FFE, 0x1);
  EXPECT_EQ(bus_code_watch_generation(0x30000, 0x2000), gen + 1);
  EXPECT_EQ(bus_code_watch_generation(0x30000, 0), 0u);
}

TEST_F(code_valid_test, state_after_load_recomputes_written_pages) {
  bus_set_pristine_image(0x20000, image.data(), static_cast<u32>(image.size()));
  // Writing the array directly skips tracking, so only the recompute below can find this change.
  bus_ram[0x22000] ^= 1;  // changed behind the bus (state load)
  EXPECT_EQ(bus_kernel_bless_check(0x1200), 1);
  const u32 gen = bus_code_watch_generation(0, 0x1000);
  bus_code_state_after_load();
  EXPECT_EQ(bus_written_page_word(1), 1u << 2);  // page 0x22
  EXPECT_EQ(bus_kernel_bless_states[0], 0);
  // Page 0 was never watched in this test, yet its generation moves: a load counts as a change
  // there too.
  EXPECT_EQ(bus_code_watch_generation(0, 0x1000), gen + 1);
}

// The first sandboxed write to a 4 KiB page saves the page, and later writes to it add nothing.
// Undo puts the saved pages back and empties the journal but leaves the running total.
TEST_F(code_valid_test, journal_saves_page_once_and_undoes) {
  ASSERT_EQ(bus_arena_alloc_small(0x2000, 0), 0x9F000000u);
  // Written before the sandbox starts, so this is the value undo must bring back.
  bus_write32(0x9F000100, 0x11111111);
  exec_sandbox_active = 1;
  bus_write32(0x9F000100, 0x22222222);
  bus_write8(0x9F000104, 0x33);
  EXPECT_EQ(bus_journal_count(), 1u);
  bus_write16(0x9F001000, 0x4444);  // second page
  EXPECT_EQ(bus_journal_count(), 2u);
  exec_sandbox_active = 0;
  EXPECT_EQ(bus_read32(0x9F000100), 0x22222222u);
  bus_journal_undo();
  EXPECT_EQ(bus_journal_count(), 0u);
  EXPECT_EQ(bus_read32(0x9F000100), 0x11111111u);
  EXPECT_EQ(bus_read8(0x9F000104), 0u);
  EXPECT_EQ(bus_read16(0x9F001000), 0u);
  EXPECT_EQ(bus_journal_total(), 2u);
}

// When the journal has no room to save a page, the store is discarded, since it could not be
// undone.
TEST_F(code_valid_test, journal_full_drops_the_write) {
  ASSERT_NE(bus_arena_alloc_large(0x3000, 0), 0u);
  bus_journal_set_limit(1);
  exec_sandbox_active = 1;
  bus_write32(0x80800000, 1);
  bus_write32(0x80801000, 2);  // needs a second page: dropped
  exec_sandbox_active = 0;
  EXPECT_EQ(bus_read32(0x80800000), 1u);
  EXPECT_EQ(bus_read32(0x80801000), 0u);
  bus_journal_undo();
  bus_journal_set_limit(0);
}

// The store lands in RAM but marks no page dirty, while the device store is refused and counted.
TEST_F(code_valid_test, sandbox_ram_store_goes_to_writer_not_tracking) {
  exec_sandbox_active = 1;
  bus_write32(0x80001000, 0xAB);
  const u64 refusals = render_pass_refusals[0];
  bus_write32(0x1F801C00, 1);  // SPU: refused, class 0
  exec_sandbox_active = 0;
  EXPECT_EQ(bus_read32(0x80001000), 0xABu);
  EXPECT_EQ(bus_dirty_page_first_word(), 0u);
  EXPECT_EQ(render_pass_refusals[0], refusals + 1);
}

TEST(code_valid_death, kernel_window_past_rom_is_fatal) {
  // 0x7FF00 + 0x46A0 is 0x845A0, past the ROM end at 0x80000.
  static const bios_backend_view bad = {0, KSTART, KEND, 0x7FF00, k_extents, 3, nullptr, 0};
  bios_backend_view_set(&bad);
  bus_kernel_bless_reset();
  // The fatal exit happens in a child process, so the parent goes on and must detach the bad view
  // itself.
  EXPECT_EXIT(bus_kernel_bless_check(0x1200), ::testing::ExitedWithCode(1),
              "^FATAL: psx_bios_image kbless window \\[0x7FF00,\\+0x46A0\\) exceeds the 524288-byte ROM\n$");
  bios_backend_view_set(nullptr);
}

}  // namespace
