// The GPU save block: layout, refusals, a checked loader that leaves the GPU
// untouched, checkpoints, the hash, and a save/load in the middle of a
// golden fixture with a CPU-to-VRAM transfer in flight.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hash.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_prim_ws.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ui_groups.h"
#include "gpu_fixture.h"

namespace {

class gpu_state_test : public gpu_test {};

std::vector<u8> save_block() {
  std::vector<u8> b(GPU_STATE_BYTES);
  gpu_state_save(b.data());
  return b;
}

TEST_F(gpu_state_test, block_is_300_bytes_and_wrong_sizes_are_refused) {
  EXPECT_EQ(gpu_state_size(), 300u);
  gp0({0xE1000245u, 0xE5000000u | (5u << 11) | 7u});
  const std::vector<u8> before = save_block();
  std::vector<u8> other = before;
  other[0] ^= 1;  // texpage_x differs
  for (size_t size : {287u, 289u, 299u, 301u}) {
    std::vector<u8> b(size, 0);
    std::memcpy(b.data(), other.data(), std::min<size_t>(size, 300));
    EXPECT_EQ(gpu_state_load(b.data(), size), 0) << size;
    EXPECT_EQ(save_block(), before) << size;
  }
  EXPECT_EQ(gpu_state_load(other.data(), other.size()), 1);
  EXPECT_EQ(save_block(), other);
}

// The GP1(09h) permission and the rectangle flips travel at 288..299; a
// block of a run before them (288 bytes) still loads, flips off, and keeps
// the texture-disable bit it carries.
TEST_F(gpu_state_test, permission_and_flips_travel_and_old_blocks_still_load) {
  gpu_gp1_write(0x09000001u);
  gp0({0xE1000000u | (1u << 11) | (1u << 12) | (1u << 13)});
  std::vector<u8> saved = save_block();
  EXPECT_EQ(saved[288], 1);
  EXPECT_EQ(saved[292], 1);
  EXPECT_EQ(saved[296], 1);
  gpu_test_reset();
  ASSERT_EQ(gpu_state_load(saved.data(), saved.size()), 1);
  EXPECT_EQ(gpu.texture_disable_allowed, 1u);
  EXPECT_EQ(gpu.rect_flip_x, 1u);
  EXPECT_EQ(gpu.rect_flip_y, 1u);
  EXPECT_EQ((gpu_read_status() >> 15) & 1, 1u);

  std::vector<u8> old(saved.begin(), saved.begin() + 288);
  gpu_test_reset();
  ASSERT_EQ(gpu_state_load(old.data(), old.size()), 1);
  EXPECT_EQ(gpu.texture_disable, 1u);
  EXPECT_EQ(gpu.texture_disable_allowed, 1u);
  EXPECT_EQ(gpu.rect_flip_x, 0u);
  EXPECT_EQ(gpu.rect_flip_y, 0u);

  // A texture-disable bit without the permission, or a flag above 1, is no
  // state of this GPU.
  gpu_test_reset();
  const std::vector<u8> idle = save_block();
  for (size_t at : {288u, 292u, 296u}) {
    std::vector<u8> bad = saved;
    bad[at] = 2;
    EXPECT_EQ(gpu_state_load(bad.data(), bad.size()), 0) << at;
  }
  std::vector<u8> unallowed = saved;
  unallowed[288] = 0;
  EXPECT_EQ(gpu_state_load(unallowed.data(), unallowed.size()), 0);
  EXPECT_EQ(save_block(), idle);
}

int s_hd_upload_last = -1;
void record_hd_upload(i32 flag) { s_hd_upload_last = flag; }

// A load with a transfer open tells the backend an upload is running.
TEST_F(gpu_state_test, load_reports_an_open_upload_to_the_backend) {
  renderer_backend_ops ops = soft_backend_ops;
  ops.hd_upload = record_hd_upload;
  const renderer_backend_ops* saved_ops = gpu_backend_ops;
  gp0({0xA0000000u, 0x00000000u, 0x00020002u});
  const std::vector<u8> uploading = save_block();
  gpu_test_reset();
  const std::vector<u8> idle = save_block();
  gpu_backend_ops = &ops;
  EXPECT_EQ(gpu_state_load(uploading.data(), uploading.size()), 1);
  EXPECT_EQ(s_hd_upload_last, 1);
  EXPECT_EQ(gpu_state_load(idle.data(), idle.size()), 1);
  EXPECT_EQ(s_hd_upload_last, 0);
  gpu_backend_ops = saved_ops;
}

TEST_F(gpu_state_test, unaligned_fields_sit_at_their_offsets) {
  gpu.polyline_color = 0x1234;
  gpu.polyline_prev_x = -2;
  gpu.vram_write_w = 0x0ABC;
  gpu.draw_offset_x = -1;
  const std::vector<u8> b = save_block();
  EXPECT_EQ(b[224], 0x34);
  EXPECT_EQ(b[225], 0x12);
  EXPECT_EQ(b[226], 0xFE);  // polyline_prev_x begins at 226
  EXPECT_EQ(b[229], 0xFF);
  EXPECT_EQ(b[248], 0xBC);
  EXPECT_EQ(b[249], 0x0A);
  for (int i = 64; i < 68; i++) EXPECT_EQ(b[i], 0xFF);  // -1 stays all ones
}

// Every count and index is checked before anything is committed.
TEST_F(gpu_state_test, out_of_range_indices_are_refused_untouched) {
  gp0({0xA0000000u, 0x00100010u, 0x00040004u, 0x11112222u});  // upload in flight
  ASSERT_EQ(gpu.gp0_state, (u32)GP0_CPU_TO_VRAM);
  const std::vector<u8> good = save_block();
  ASSERT_EQ(gpu_state_check(good.data(), good.size()), 1);
  struct bad_case {
    const char* what;
    u32 offset, width, value;
  };
  const bad_case cases[] = {
      {"gp0_state", 140, 4, 9},
      {"gp0_words_collected", 208, 4, 17},
      {"gp0_words_needed", 212, 4, 40},
      {"vram_write_w 0 in a transfer", 248, 2, 0},
      {"vram_write_w", 248, 2, 1025},
      {"vram_write_h", 250, 2, 513},
      {"vram_write_col past the width", 252, 2, 4},
      {"vram_write_row past the height", 254, 2, 4},
      {"vram_write_remaining", 256, 4, 100000},
      {"polyline_has_prev", 240, 4, 7},
      {"polyline_prev_x far out", 226, 4, 0x80000000u},
      {"polyline_color past 15 bits", 224, 2, 0x8000},
      {"vram_read_w", 268, 2, 2000},
      {"draw_area_right", 56, 4, 1024},
      {"texpage_colors", 12, 4, 4},
  };
  for (const bad_case& c : cases) {
    std::vector<u8> b = good;
    for (u32 i = 0; i < c.width; i++) b[c.offset + i] = (u8)(c.value >> (8 * i));
    EXPECT_EQ(gpu_state_load(b.data(), b.size()), 0) << c.what;
    EXPECT_EQ(save_block(), good) << c.what;
  }
  // A command half gathered: collected must stay below the opcode's count.
  gpu_test_reset();
  gp0({0x20FFFFFFu, 0x00000000u});
  ASSERT_EQ(gpu.gp0_state, (u32)GP0_PARAMETERS);
  std::vector<u8> b = save_block();
  b[208] = 4;  // collected 4 of 4
  EXPECT_EQ(gpu_state_load(b.data(), b.size()), 0);
}

TEST_F(gpu_state_test, checkpoint_restores_once_and_hash_sees_the_read_count) {
  gp0({0xE1000123u});
  EXPECT_EQ(gpu_checkpoint_restore(), 0);
  ASSERT_EQ(gpu_checkpoint_save(), 1);
  const std::vector<u8> held = save_block();
  const u64 h = gpu_state_hash();
  gp0({0xE1000000u, 0xE6000003u});
  EXPECT_NE(save_block(), held);
  EXPECT_EQ(gpu_checkpoint_restore(), 1);
  EXPECT_EQ(save_block(), held);
  EXPECT_EQ(gpu_state_hash(), h);
  gp0({0xE1000000u});
  EXPECT_EQ(gpu_checkpoint_restore(), 0);  // released by the first restore
  EXPECT_NE(save_block(), held);
  const u64 h2 = gpu_state_hash();
  gpustat_read_count++;
  EXPECT_NE(gpu_state_hash(), h2);
}

// The checkpoint carries the side tables and the UI-group state whole.
TEST_F(gpu_state_test, checkpoint_carries_tag_tables_and_ui_groups) {
  gpu_prim_tag_write(&gpu_hud_tags, 0x100, 7, -1, gpu.gp0_cmd_buf, 2);
  gpu_ws_backdrop_stretch_tags[3].valid = 1;
  ui_item_count = 1;
  ui_items[0].anchor = 77;
  ASSERT_EQ(gpu_checkpoint_save(), 1);
  gpu_tags_reset();
  gpu_ws_backdrop_stretch_tags[3].valid = 0;
  ui_item_count = 0;
  ui_items[0].anchor = 0;
  ASSERT_EQ(gpu_checkpoint_restore(), 1);
  i32 v = 0;
  EXPECT_EQ(gpu_prim_tag_lookup(&gpu_hud_tags, 0x100, 2, 7, &v), 1);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(gpu_ws_backdrop_stretch_tags[3].valid, 1);
  EXPECT_EQ(ui_item_count, 1u);
  EXPECT_EQ(ui_items[0].anchor, 77);
  // A save-state load marks the tag tables stale instead.
  const std::vector<u8> b = save_block();
  ASSERT_EQ(gpu_state_load(b.data(), b.size()), 1);
  EXPECT_EQ(gpu_prim_tag_lookup(&gpu_hud_tags, 0x100, 2, 7, &v), 0);
  EXPECT_EQ(gpu_ws_backdrop_stretch_tags[3].valid, 0);
  gpu_ui_groups_test_reset();
  gpu_ws_test_reset();
}

TEST_F(gpu_state_test, dump_text_names_fields_and_truncates) {
  gpu.draw_offset_x = -1;
  char buf[8192];
  gpu_state_dump_text(buf, sizeof buf);
  EXPECT_NE(std::strstr(buf, " draw_offset_x ffffffff"), nullptr);
  EXPECT_NE(std::strstr(buf, " gp0_cmd_buf15 "), nullptr);
  EXPECT_EQ(std::strstr(buf, "last_display_height"), nullptr);
  EXPECT_EQ(buf[std::strlen(buf) - 1], '\n');
  char small[10];
  gpu_state_dump_text(small, sizeof small);
  EXPECT_EQ(std::strlen(small), 9u);
}

// ---- save and load in the middle of a golden fixture ----

struct word_op {
  bool gp1;
  u32 word;
};

std::vector<word_op> read_fixture(const std::string& path) {
  std::ifstream in(path);
  std::vector<word_op> ops;
  std::string line;
  while (std::getline(in, line)) {
    if (auto h = line.find('#'); h != std::string::npos) line.resize(h);
    std::istringstream ls(line);
    std::string tok;
    if (!(ls >> tok)) continue;
    bool gp1 = false;
    if (tok == "GP1") {
      gp1 = true;
      ls >> tok;
    }
    ops.push_back({gp1, (u32)std::stoul(tok, nullptr, 16)});
  }
  return ops;
}

void play(const std::vector<word_op>& ops, size_t from, size_t to) {
  for (size_t i = from; i < to; i++) {
    if (ops[i].gp1) gpu_gp1_write(ops[i].word);
    else gpu_gp0_write(ops[i].word);
  }
}

std::string vram_sha() {
  u8 d[32];
  util_sha256(&gpu_vram, sizeof gpu_vram, d);
  char hex[65];
  util_sha256_hex(d, hex);
  return hex;
}

TEST_F(gpu_state_test, load_in_mid_transfer_finishes_the_fixture_identically) {
  const std::vector<word_op> ops = read_fixture(std::string(TW_SOURCE_DIR) + "/tests/gpu/golden/tex.gp0");
  ASSERT_GT(ops.size(), 100u);
  // In one go, from the harness's start state.
  gpu_test_reset();
  play(ops, 0, ops.size());
  const std::string whole = vram_sha();
  EXPECT_EQ(whole, "3cae249b2f7304be553ca90c799fd7e01b437d37664c6061e2390fdb26c47d65");

  // The point nearest to halfway at which an upload is in flight (some
  // rows written, more to come).
  gpu_test_reset();
  size_t cut = 0;
  for (size_t i = 0; i < ops.size(); i++) {
    play(ops, i, i + 1);
    if (gpu.gp0_state == GP0_CPU_TO_VRAM && gpu.vram_write_row > 0) {
      const auto dist = [&](size_t k) { return k > ops.size() / 2 ? k - ops.size() / 2 : ops.size() / 2 - k; };
      if (cut == 0 || dist(i + 1) < dist(cut)) cut = i + 1;
    }
  }
  ASSERT_NE(cut, 0u) << "no upload in flight";
  gpu_test_reset();
  play(ops, 0, cut);
  ASSERT_EQ(gpu.gp0_state, (u32)GP0_CPU_TO_VRAM);
  const std::vector<u8> saved = save_block();
  std::vector<u16> vram(&gpu_vram.px[0][0], &gpu_vram.px[0][0] + 1024 * 512);

  // Another state in between, then the load.
  gpu_test_reset();
  gp0({0x02FF00FFu, 0x00000000u, 0x01FF03FFu, 0xE1000200u});
  std::memcpy(&gpu_vram, vram.data(), sizeof gpu_vram);
  ASSERT_EQ(gpu_state_load(saved.data(), saved.size()), 1);
  EXPECT_EQ(save_block(), saved);
  play(ops, cut, ops.size());
  EXPECT_EQ(vram_sha(), whole);
}

}  // namespace
