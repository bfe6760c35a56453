// Packet digests, tag tables, tagged sprite packets and the census file.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/bus.h"
#include "diag/recorders.h"
#include "gpu/gpu_dispatch.h"
#include "gpu_fixture.h"
#include "platform/output_folder.h"
#include "tests/support/scratch_dir.h"

using tags = gpu_test;

// The count alone must settle the result here, as there is no buffer to read.
TEST_F(tags, digest_of_no_words) { EXPECT_EQ(gpu_packet_digest(nullptr, 0), 0x44bd2bd473ccf799ull); }

// A tag written at frame 10 is found at ages 0 to 2. Age 3, or a frame before the write, gives -1,
// and changed packet words give -2. The lookup takes no buffer, so it compares against the words
// now in gpu.gp0_cmd_buf, which is why editing word 1 is enough to break the match.
TEST_F(tags, tag_lookup_freshness_and_words) {
  gpu.gp0_cmd_buf[0] = 0x20000000u;
  gpu.gp0_cmd_buf[1] = 0x00010002u;
  ASSERT_TRUE(gpu_prim_tag_write(&gpu_hud_tags, 0x400, 10, -3, gpu.gp0_cmd_buf, 2));
  i32 v = 0;
  for (u32 f : {10u, 11u, 12u}) EXPECT_EQ(gpu_prim_tag_lookup(&gpu_hud_tags, 0x400, 2, f, &v), 1) << f;
  EXPECT_EQ(v, -3);
  EXPECT_EQ(gpu_prim_tag_lookup(&gpu_hud_tags, 0x400, 2, 13, &v), -1);
  EXPECT_EQ(gpu_prim_tag_lookup(&gpu_hud_tags, 0x400, 2, 9, &v), -1);
  gpu.gp0_cmd_buf[1] = 0x00010003u;
  EXPECT_EQ(gpu_prim_tag_lookup(&gpu_hud_tags, 0x400, 2, 10, &v), -2);
  EXPECT_EQ(gpu_prim_tag_lookup(nullptr, 0x400, 2, 10, &v), 0);
}

// Addresses 0x4000 apart compete for the same run of slots. Once eight are held the write reports
// failure and drops the new tag rather than evicting an old one, so its lookup finds nothing. A
// GPU reset then empties the table, including address 0, which had been stored.
TEST_F(tags, ninth_tag_of_a_probe_run_is_not_stored) {
  for (u32 k = 0; k < 8; k++) EXPECT_TRUE(gpu_prim_tag_write(&gpu_hud_tags, (k << 14), 1, 0, nullptr, 0));
  EXPECT_FALSE(gpu_prim_tag_write(&gpu_hud_tags, 8u << 14, 1, 0, nullptr, 0));
  EXPECT_EQ(gpu_prim_tag_lookup(&gpu_hud_tags, 8u << 14, 0, 1, nullptr), 0);
  gpu_reset(0);
  EXPECT_EQ(gpu_prim_tag_lookup(&gpu_hud_tags, 0, 0, 1, nullptr), 0);
}

TEST_F(tags, tagged_sprite_packet_rule) {
  bus_reset_memory();
  const u32 base = 0x1000;
  gpu_sprite_region_configure(base, 64);
  // The tag word is the last of the 32-byte slot, at offset 28. The command starts at offset 4, so
  // source 0x80001004 maps to slot 0x1000 once the mirror bit is dropped, while 0x80001008 is no
  // packet start and gives 0.
  bus_write32(base + 4 + 24, 0xD8364248u);  // bit 31 ignored by the test, mirror set
  gpu.gp0_cmd_source_addr = 0x80000000u | (base + 4);
  EXPECT_EQ(gpu_sprite_tag_addr(), base);
  EXPECT_NE(gpu_sprite_tag_word() & 0x80000000u, 0u);
  gpu.gp0_cmd_source_addr = 0x80000000u | (base + 8);
  EXPECT_EQ(gpu_sprite_tag_addr(), 0u);
  // The refused base also removes the region configured earlier.
  gpu_sprite_region_configure(base + 4, 64);  // not a multiple of 32: no region
  EXPECT_FALSE(gpu_sprite_region_configured());
}

TEST_F(tags, census_csv_stays_inside_its_folder) {
  tw_test::scratch_dir dir("gpu_census");
  tw_test::scratch_dir outside("gpu_census_outside");
  output_folder_adopt(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Refused names are refused before anything was counted, too.
  EXPECT_EQ(gpu_census_write_csv(0, 100, "../../escape.csv"), -1);
  EXPECT_EQ(gpu_census_write_csv(0, 100, "never.csv"), 0);  // ring never allocated
  gpu_census_enable(1);
  // This frame number is what the range arguments select on, both ends included: 7 to 7 writes one
  // row, 8 to 9 writes none. The return value is the row count, or -1 on refusal.
  host_frame_count = 7;
  gp0({0x200000F8u, 0, 1, 1u << 16});
  // Turning the census off keeps the rows already recorded, which the writes below depend on.
  gpu_census_enable(0);
  EXPECT_EQ(gpu_census_write_csv(0, 100, "../escape.csv"), -1);
  EXPECT_EQ(gpu_census_write_csv(0, 100, (dir.path() / "escape.csv").string().c_str()), -1);  // absolute
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.csv"));
  // A link on the way out of the folder is not followed.
  std::filesystem::create_directories(dir.path() / "diagnostics");
  symlink(outside.path().c_str(), (dir.path() / "diagnostics" / "link").c_str());
  EXPECT_EQ(gpu_census_write_csv(0, 100, "link/x.csv"), -1);
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "x.csv"));
  EXPECT_EQ(gpu_census_write_csv(8, 9, "none.csv"), 0);
  // The "sub" folder does not exist yet; the writer creates it under "diagnostics".
  EXPECT_EQ(gpu_census_write_csv(7, 7, "sub/census.csv"), 1);
  std::ifstream in(dir.path() / "diagnostics" / "sub" / "census.csv");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().substr(0, 62), "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n");
  EXPECT_NE(text.str().find("\n7,0xFFFFFFFF,"), std::string::npos);
  EXPECT_NE(text.str().find(",0x20,0\n"), std::string::npos);
  // The frame counter is global, so it is put back for the tests that follow.
  host_frame_count = 0;
  output_folder_close();
  // Without an output folder nothing is written.
  EXPECT_EQ(gpu_census_write_csv(7, 7, "sub/census.csv"), -1);
}
