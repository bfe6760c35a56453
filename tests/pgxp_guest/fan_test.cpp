// Precision tracking from guest code (fan.c): the GPU's lookups return the
// shadowed sub-pixel vertices for every drawn vertex, computed again here in
// doubles; precision leaves the software renderer's VRAM as it is; the
// translated program gives the interpreter's shadows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/app_ports.h"
#include "bios_boot_support.h"
#include "core/bus_io.h"
#include "core/code_valid.h"
#include "core/game_dispatch.h"
#include "devices/devices.h"
#include "g_pgxp_fan.h"
#include "gte/geom_correction.h"
#include "gte/pgxp.h"
#include "gpu/gpu.h"
#include "gpu/gpu_prim_ws.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"

#include "fan_scene.h"

namespace {

// What one boot of the fan program leaves behind, copied out of the emulator's globals so that a
// later run cannot change it. When finished is false the other members may be empty, so the tests
// assert it before they look at them.
struct run_result {
  bool finished = false;
  std::vector<gpu_tri_record> tris;  // every drawn triangle (ring index zeroed)
  std::vector<u8> vram;
  // Every frame rewrites the same six packets and the shadows are read after the run, so the
  // records of all eight frames lead to the last frame's words: with every shadow present, the
  // same 18 values eight times over.
  std::vector<pgxp_value> packet_shadows;  // the last frame's vertex words
};

// Boots the fan program once from a full reset. A null table leaves the program to the
// interpreter, g_pgxp_fan_table runs its translation; precision arms the tracking that fills the
// triangle ring.
run_result run(const game_dispatch_table* table, bool precision) {
  run_result r;
  cpu_state ctx;
  bios_guest_reset(&ctx);
  game_dispatch_set_table(nullptr);
  devices_install();
  devices_reset();
  renderer_select(RENDERER_SOFTWARE);
  soft_set_scale(1);
  gpu_test_reset();
  gpu_install_io();
  vblank_set_gpu_port(gpu_vblank_port());
  dma_set_gpu_port(gpu_dma_port());
  irq_set_gpu_port(gpu_irq_port());
  app_install_ports();
  pgxp_test_reset();
  geom_correction_test_reset();
  if (precision) {
    pgxp_set_tolerance(-1);
    pgxp_set_position_fallback(0);  // every answer must come from the data flow
    geom_set_correction(1);         // arms tracking
    EXPECT_EQ(pgxp_active(), 1);
  }
  // The count before the boot, so that the loop after it copies this run's triangles and no
  // earlier ones.
  const u64 ring_start = pgxp_tri_ring_view(nullptr, nullptr);

  std::vector<u8> exe = file_bytes(TW_FAN_EXE);
  // A file shorter than the 0x800-byte header returns with finished still false.
  if (exe.size() < 0x800u) return r;
  bios_devboot_place(exe);
  bios_run_modules_reset();
  bios_devboot_as_game(exe, table);
  bios_boot_watchdog_arm();
  ctx.pc = 0xBFC00000u;
  sched_run(&ctx);
  bios_boot_watchdog_disarm();

  // The guest clears this word at its start and stores the magic last, after the DMA of the final
  // frame has ended.
  r.finished = guest_ram32(FAN_RESULT) == FAN_MAGIC;
  const u8* ring = nullptr;
  const u64 end = pgxp_tri_ring_view(&ring, nullptr);
  // The indices count on without wrapping and the mask finds the slot, which needs PGXP_TRI_RING
  // to be a power of two.
  for (u64 i = ring_start; i < end && ring != nullptr; ++i) {
    gpu_tri_record t;
    std::memcpy(&t, ring + (i & (PGXP_TRI_RING - 1)) * sizeof t, sizeof t);
    // Records of two runs are compared by memcmp, so their place in the ring must not count.
    t.index = 0;
    r.tris.push_back(t);
  }
  r.vram.assign(reinterpret_cast<const u8*>(&gpu_vram), reinterpret_cast<const u8*>(&gpu_vram) + sizeof gpu_vram);
  // Words 2 to 4 of a packet are its vertices, after the list header and the colour. This has to
  // come before tracking is switched off below.
  for (const gpu_tri_record& t : r.tris)
    for (u32 w = 2; w <= 4; ++w)
      if (const pgxp_value* s = pgxp_shadow_at(t.address + 4 * w)) r.packet_shadows.push_back(*s);
  geom_set_correction(0);
  pgxp_set_tracking(0);
  game_dispatch_set_table(nullptr);
  bus_io_devices_clear();
  return r;
}

// The projected position of vertex v of triangle k in frame f, in doubles
// from the GTE's integer view-space coordinates.
void expected(int f, int k, int v, double* x, double* y, int* sz) {
  // The shifts drop the fraction as the GTE does, so only the division yields sub-pixels. For f 0,
  // k 0, v 1 the vertex is (89, 11, -2): ir1 = 361656 >> 12 = 88, ir2 = 64036 >> 12 = 15, z = 611,
  // giving x = 160 + 26400 / 611 = 203.21 and y = 127.36.
  int m[3];
  fan_vertex(k, v, m);
  const i64 c = fan_rotation[f][0], s = fan_rotation[f][1];
  const i64 ir1 = (c * m[0] - s * m[1]) >> 12;
  const i64 ir2 = (s * m[0] + c * m[1]) >> 12;
  const i64 z = ((static_cast<i64>(FAN_TZ) << 12) + 4096 * m[2]) >> 12;
  *x = FAN_OFX + static_cast<double>(ir1) * FAN_H / static_cast<double>(z);
  *y = FAN_OFY + static_cast<double>(ir2) * FAN_H / static_cast<double>(z);
  *sz = static_cast<int>(z);
}

TEST(pgxp_guest, every_drawn_vertex_has_its_precise_position) {
  const run_result r = run(nullptr, true);
  ASSERT_TRUE(r.finished);
  ASSERT_EQ(r.tris.size(), static_cast<size_t>(FAN_FRAMES * FAN_TRIANGLES));
  int fractional = 0;
  for (size_t i = 0; i < r.tris.size(); ++i) {
    const gpu_tri_record& t = r.tris[i];
    // The list links the packets in order and each frame waits for its DMA, so records come in
    // drawing order: record 13 is frame 2, triangle 1.
    const int f = static_cast<int>(i) / FAN_TRIANGLES, k = static_cast<int>(i) % FAN_TRIANGLES;
    EXPECT_EQ(t.precise, 3) << "triangle " << i;
    for (int v = 0; v < 3; ++v) {
      double x, y;
      int sz;
      expected(f, k, v, &x, &y, &sz);
      const gpu_tri_vertex& tv = t.v[v];
      ASSERT_EQ(tv.kind, PGXP_PRECISE) << "triangle " << i << " vertex " << v;
      // The sent positions are 16.16 fixed point, hence the division by 65536 here and the shift
      // by 16 for the whole pixel.
      EXPECT_NEAR(tv.sent_x / 65536.0, x, 1.0 / 256) << "triangle " << i << " vertex " << v;
      EXPECT_NEAR(tv.sent_y / 65536.0, y, 1.0 / 256) << "triangle " << i << " vertex " << v;
      EXPECT_EQ(tv.depth, sz);
      EXPECT_EQ(tv.x, tv.sent_x >> 16) << "the word holds the precise position's pixel";
      EXPECT_EQ(tv.y, tv.sent_y >> 16);
      fractional += std::fabs(x - std::round(x)) > 0.05;
    }
  }
  // More than 48 of the 144 vertices must lie over 0.05 from a whole pixel in x; otherwise rounded
  // positions could pass the checks above.
  EXPECT_GT(fractional, FAN_FRAMES * FAN_TRIANGLES);  // sub-pixel positions, not whole pixels
  // The fan turns: vertex 1 of triangle 0 moves between the first and last frame.
  EXPECT_NE(r.tris.front().v[1].sent_x, r.tris[(FAN_FRAMES - 1) * FAN_TRIANGLES].v[1].sent_x);
}

TEST(pgxp_guest, precision_leaves_the_software_vram_unchanged) {
  const run_result off = run(nullptr, false);
  const run_result on = run(nullptr, true);
  ASSERT_TRUE(off.finished);
  ASSERT_TRUE(on.finished);
  // No records shows that tracking was really off in the first run, so the two images do come from
  // different settings.
  EXPECT_TRUE(off.tris.empty());
  // Something was drawn, and the same pixels both times.
  size_t lit = 0;
  // A VRAM pixel is 16 bits, so bytes are taken in pairs and a pixel counts once if either is set.
  for (size_t i = 0; i < off.vram.size(); i += 2) lit += (off.vram[i] | off.vram[i + 1]) != 0;
  EXPECT_GT(lit, 1000u);
  EXPECT_TRUE(off.vram == on.vram);
}

TEST(pgxp_guest, translated_and_interpreted_runs_give_the_same_shadows) {
  const run_result interpreted = run(nullptr, true);
  const run_result translated = run(&g_pgxp_fan_table, true);
  ASSERT_TRUE(interpreted.finished);
  ASSERT_TRUE(translated.finished);
  ASSERT_EQ(interpreted.tris.size(), translated.tris.size());
  for (size_t i = 0; i < interpreted.tris.size(); ++i)
    EXPECT_EQ(std::memcmp(&interpreted.tris[i], &translated.tris[i], sizeof(gpu_tri_record)), 0) << i;
  ASSERT_EQ(interpreted.packet_shadows.size(), translated.packet_shadows.size());
  // Without this, two runs that both lost their shadows would pass the loop below.
  ASSERT_FALSE(interpreted.packet_shadows.empty());
  for (size_t i = 0; i < interpreted.packet_shadows.size(); ++i) {
    const pgxp_value &a = interpreted.packet_shadows[i], &b = translated.packet_shadows[i];
    EXPECT_EQ(a.value, b.value) << i;
    EXPECT_EQ(a.x, b.x) << i;
    EXPECT_EQ(a.y, b.y) << i;
    EXPECT_EQ(a.flags, b.flags) << i;
    EXPECT_EQ(a.z, b.z) << i;
  }
  EXPECT_TRUE(interpreted.vram == translated.vram);
}

}  // namespace
