// The generated BIOS tables against the translator's table manifest and the
// image's own manifest: sorted unique keys, resume values and containing
// functions, kernel extents, patch ranges, the image identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "bios_boot_support.h"
#include "platform/hash.h"

namespace {

// GoogleTest builds a new fixture for each test, so the map starts empty every time. A fatal
// assertion in SetUp keeps the test body from running, so the bodies can index the parsed lines
// without checking for a missing manifest.
struct Tables : ::testing::Test {
  void SetUp() override {
    tables = manifest_read(TW_BIOS_TABLES);
    image_manifest = manifest_read(TW_BIOS_MANIFEST);
    ASSERT_FALSE(tables.empty()) << TW_BIOS_TABLES;
    ASSERT_FALSE(image_manifest.empty()) << TW_BIOS_MANIFEST;
    rows = manifest_kind(tables, "row");
    // Fields 3 and 4 of a function line are its guest start and exclusive end, which the tests
    // below compare with. A repeated key would keep only the last line.
    for (const auto& f : manifest_kind(tables, "function")) functions[f.num(2)] = f;
  }
  // The function of the table manifest with the greatest key not above key
  // (within the same region).
  const manifest_line* containing(u32 key, const std::string& region) const {
    const manifest_line* best = nullptr;
    // The map iterates in ascending key order, so the last match wins: with functions at 0x500 and
    // 0x600, key 0x5F0 gives the one at 0x500. The function's end is not looked at here, so
    // callers check it themselves. The result points into the map and is null when nothing
    // matches.
    for (const auto& [k, f] : functions)
      if (k <= key && f.w[1] == region) best = &f;
    return best;
  }
  std::vector<manifest_line> tables, image_manifest, rows;
  std::map<u32, manifest_line> functions;  // by key
};

TEST_F(Tables, RowsAreTheManifestsSortedUniqueWithOwnHostFunctions) {
  // Fatal, because the loop indexes the manifest rows by the generated count.
  ASSERT_EQ(bios_generated_table_rows, rows.size());
  ASSERT_EQ(manifest_kind(tables, "rows")[0].num(1), rows.size());
  std::set<void (*)(cpu_state*)> hosts;
  for (u32 i = 0; i < bios_generated_table_rows; ++i) {
    const bios_dispatch_entry& e = bios_generated_table[i];
    EXPECT_EQ(e.key, rows[i].num(1)) << i;
    EXPECT_EQ(e.zero, 0u) << i;
    ASSERT_NE(e.fn, nullptr) << i;
    // Strictly less rejects a duplicate key as well as a wrong order.
    if (i > 0) EXPECT_LT(bios_generated_table[i - 1].key, e.key) << std::hex << e.key;
    EXPECT_TRUE(hosts.insert(e.fn).second) << "host function shared by key 0x" << std::hex << e.key;
    // Compares addresses: the lookup has to answer this very entry, not one with equal contents.
    EXPECT_EQ(bios_dispatch_find(e.key), &e);
  }
}

TEST_F(Tables, ResumeRowsStoreTheRomCopyValueAndEnterTheContainingFunction) {
  const bios_backend_info& info = bios_builtin_info;
  u32 kernel_resumes = 0, rom_resumes = 0, shell_resumes = 0;
  for (const auto& r : rows) {
    const u32 key = r.num(1);
    const std::string& kind = r.w[2];
    const std::string& region = r.w[5];
    if (kind == "function") {
      ASSERT_TRUE(functions.count(key)) << std::hex << key;
      EXPECT_EQ(r.num(4), key);
      continue;
    }
    if (kind != "resume") continue;
    // A kernel key is a RAM address, moved to its place in the ROM copy: with kernel_start 0x500
    // and kernel_rom_offset 0x10000, key 0x540 would give 0xBFC10040. Other keys only gain the
    // uncached segment bits, so 0x1FC01234 becomes 0xBFC01234.
    const u32 expect = key < info.kernel_end ? 0xBFC00000u + info.kernel_rom_offset +
                                                   (key - info.kernel_start)
                                             : (0xA0000000u | key);
    EXPECT_EQ(r.num(3), expect) << std::hex << key;
    const manifest_line* f = containing(key, region);
    ASSERT_NE(f, nullptr) << std::hex << key;
    EXPECT_EQ(r.num(4), f->num(2)) << std::hex << key;
    // The point lies inside the code of that function.
    const u32 entry = f->num(3), end = f->num(4);
    // Function bounds are guest addresses while shell keys are ROM locations, so a shell key is
    // rebased to the RAM address it runs at before the comparison.
    const u32 guest = region == "kernel" ? key
                      : region == "shell" ? key - BIOS_SHELL_ROM + 0x80000000u + BIOS_SHELL_RAM
                                          : (key | 0xA0000000u);
    // The entry itself is excluded, since that address belongs to the function row.
    EXPECT_TRUE(guest > entry && guest < end) << std::hex << key;
    (region == "kernel" ? kernel_resumes : region == "shell" ? shell_resumes : rom_resumes)++;
  }
  // Without these counts the loop would also pass on a manifest with no resume rows for a region.
  EXPECT_GT(kernel_resumes, 0u);
  EXPECT_GT(rom_resumes, 0u);
  EXPECT_GT(shell_resumes, 0u);
}

TEST_F(Tables, KernelExtentsMatchTheKernelRows) {
  // Holds function and resume rows alike, in table order, so index i pairs a row with its extent.
  // Rows of one function share the same bounds and differ only in key.
  std::vector<manifest_line> krows;
  for (const auto& r : rows)
    if (r.w[5] == "kernel") krows.push_back(r);
  const auto extents = manifest_kind(tables, "kernel_extent");
  ASSERT_EQ(bios_generated_kernel_extent_count, krows.size());
  ASSERT_EQ(extents.size(), krows.size());
  ASSERT_EQ(bios_builtin_backend.kernel_extents, bios_generated_kernel_extents);
  ASSERT_EQ(bios_builtin_backend.kernel_extent_count, krows.size());
  for (u32 i = 0; i < krows.size(); ++i) {
    const bios_kernel_extent& e = bios_generated_kernel_extents[i];
    EXPECT_EQ(e.key, krows[i].num(1)) << i;
    EXPECT_EQ(e.start, extents[i].num(2)) << i;
    EXPECT_EQ(e.end, extents[i].num(3)) << i;
    const manifest_line* f = containing(e.key, "kernel");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(e.start, f->num(3)) << std::hex << e.key;
    EXPECT_EQ(e.end, f->num(4)) << std::hex << e.key;
    EXPECT_TRUE(e.key >= e.start && e.key < e.end) << std::hex << e.key;
  }
}

TEST_F(Tables, PatchRangesAreTheImagesAndHoldNoRow) {
  const auto declared = manifest_kind(image_manifest, "patch_range");
  ASSERT_EQ(bios_generated_patch_range_count, declared.size());
  ASSERT_EQ(bios_builtin_backend.patch_range_count, declared.size());
  for (u32 i = 0; i < declared.size(); ++i) {
    EXPECT_EQ(bios_generated_patch_ranges[i].start, declared[i].num(1));
    EXPECT_EQ(bios_generated_patch_ranges[i].end, declared[i].num(2));
  }
  // Ranges are half-open: a row at a range's end is allowed, and the next loop may require it.
  for (u32 i = 0; i < bios_generated_table_rows; ++i) {
    const u32 k = bios_generated_table[i].key;
    for (u32 p = 0; p < bios_generated_patch_range_count; ++p)
      EXPECT_FALSE(k >= bios_generated_patch_ranges[p].start && k < bios_generated_patch_ranges[p].end)
          << std::hex << k;
  }
  // The slow path returns to translated code at each range's end, so the end
  // is dispatchable when translated code continues there.
  for (u32 p = 0; p < bios_generated_patch_range_count; ++p) {
    const u32 end = bios_generated_patch_ranges[p].end;
    const manifest_line* f = containing(end, "kernel");
    // For a function spanning 0x500 to 0x580, a range ending at 0x540 needs a row there, but one
    // ending at 0x580 does not, because no code of that function follows.
    if (f != nullptr && end < f->num(4)) EXPECT_NE(bios_dispatch_find(end), nullptr) << std::hex << end;
  }
}

TEST_F(Tables, InfoRecordIdentifiesTheImageItWasTranslatedFrom) {
  const std::vector<u8> image = file_bytes(TW_BIOS_IMAGE_PATH);
  ASSERT_EQ(image.size(), 0x80000u);
  const bios_backend_info& i = bios_builtin_info;
  EXPECT_STREQ(i.name, "OPENBIOS");
  EXPECT_EQ(i.native, 1);
  EXPECT_EQ(i.image_size, image.size());
  EXPECT_EQ(i.deliver_event_return, 0u);
  EXPECT_EQ(i.shell_entry, manifest_kind(image_manifest, "shell_entry")[0].num(1));
  const manifest_line k = manifest_kind(image_manifest, "kernel").at(0);
  EXPECT_EQ(i.kernel_start, k.num(1));
  EXPECT_EQ(i.kernel_end, k.num(2));
  EXPECT_EQ(i.kernel_rom_offset, k.num(3));
  u8 digest[32];
  // 64 hex digits and the terminating zero.
  char hex[65];
  util_sha256(image.data(), image.size(), digest);
  util_sha256_hex(digest, hex);
  EXPECT_STREQ(i.sha256, hex);
  // The cast checks only the low 32 bits against the CRC of the image; the next line compares the
  // whole fingerprint with the table manifest.
  EXPECT_EQ(static_cast<u32>(i.fingerprint), util_crc32(image.data(), image.size()));
  EXPECT_EQ(i.fingerprint, manifest_kind(tables, "fingerprint")[0].num64(1));
  EXPECT_EQ(bios_builtin_backend.enter, &bios_dispatch);
  EXPECT_EQ(bios_builtin_backend.call, &bios_dispatch_until);
  EXPECT_EQ(exec_translated_code_present, 1);
}

}  // namespace
