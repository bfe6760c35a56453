// The GPU's ports to the folders above it: what the GPU does with nothing
// installed, that a member left null falls back to its default, and that
// each installed call is reached with the GPU's own values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gpu/gpu_display.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_gl_port.h"
#include "gpu/gpu_hd_port.h"
#include "gpu/gpu_mod_port.h"
#include "gpu/gpu_present_port.h"
#include "gpu/gpu_vblank.h"
#include "gpu_fixture.h"

namespace {

struct rect_call {
  i32 x, y, w, h;
};
std::vector<rect_call> g_rects;
std::vector<int> g_values;
std::vector<u8*> g_freed;

int yes() { return 1; }
void note_rect(i32 x, i32 y, i32 w, i32 h) { g_rects.push_back({x, y, w, h}); }
int note_tracking(int on) {
  g_values.push_back(on);
  return on;
}

// A colour table whose entry for colour c is (c & 0xFF, c >> 8, 7).
u8* build_marked_table(i32 preset) {
  g_values.push_back(preset);
  u8* t = static_cast<u8*>(std::malloc(32768 * 3 + 1));
  for (u32 c = 0; c < 32768; c++) {
    t[c * 3] = static_cast<u8>(c & 0xFF);
    t[c * 3 + 1] = static_cast<u8>(c >> 8);
    t[c * 3 + 2] = 7;
  }
  t[32768 * 3] = 0;
  return t;
}
void free_table(u8* t) {
  if (t != nullptr) g_freed.push_back(t);
  std::free(t);
}

renderer_backend_ops g_double_table;
const renderer_backend_ops* double_table() { return &g_double_table; }

class upper_ports : public gpu_test {
 protected:
  void SetUp() override {
    gpu_test::SetUp();
    g_rects.clear();
    g_values.clear();
    g_freed.clear();
  }
  void TearDown() override {
    renderer_select(RENDERER_SOFTWARE);
    app_install_ports();
    gpu_test::TearDown();
  }
};

}  // namespace

TEST_F(upper_ports, vram_changes_stop_at_the_default_hd_port) {
  gpu_set_hd_port(nullptr);
  hd_tap_tracking = 1;  // the session would take every change
  hd_tap_log_count = 0;
  renderer_report_drawn_rect(10, 10, 20, 20);
  renderer_init(&gpu_vram);
  EXPECT_EQ(hd_tap_log_count, 0);
}

TEST_F(upper_ports, hd_port_members_left_null_keep_their_defaults) {
  gpu_hd_port p{};
  p.tracking_wanted = yes;
  p.write = note_rect;
  gpu_set_hd_port(&p);
  renderer_report_drawn_rect(-5, 10, 20, 30);  // clipped to the drawing area
  renderer_init(&gpu_vram);                     // no vram_reset installed
  ASSERT_EQ(g_rects.size(), 1u);
  EXPECT_EQ(g_rects[0].x, 0);
  EXPECT_EQ(g_rects[0].y, 10);
  EXPECT_EQ(g_rects[0].w, 21);
  EXPECT_EQ(g_rects[0].h, 21);
}

TEST_F(upper_ports, opengl_request_takes_the_table_of_the_gl_port) {
  gpu_set_gl_port(nullptr);
  renderer_select(RENDERER_OPENGL);
  EXPECT_EQ(gpu_backend_ops, &soft_backend_ops) << "no table: software";
  EXPECT_EQ(renderer_kind(), RENDERER_SOFTWARE);
  g_double_table = soft_backend_ops;
  g_double_table.name = "double";
  gpu_gl_port gl{};
  gl.ops_table = double_table;
  gpu_set_gl_port(&gl);
  renderer_select(RENDERER_OPENGL);
  EXPECT_EQ(gpu_backend_ops, &g_double_table);
  EXPECT_EQ(renderer_kind(), RENDERER_OPENGL);
}

TEST_F(upper_ports, read_out_looks_colours_up_in_the_present_port_table) {
  ASSERT_EQ(std::getenv("PSX_SCREEN"), nullptr);
  gpu_present_port p{};
  p.screen_table_build = build_marked_table;
  p.screen_table_free = free_table;
  gpu_set_present_port(&p);
  gpu_vram.px[3][5] = 0x7ABC;
  const gpu_display_state d{};
  u8 r = 0, g = 0, b = 0;
  gpu_set_screen_dump_mode(2);
  gpu_display_pixel_rgb(&gpu_vram, &d, 5, 3, &r, &g, &b);
  ASSERT_EQ(g_values, std::vector<int>{2});
  EXPECT_EQ(r, 0xBC);
  EXPECT_EQ(g, 0x7A);
  EXPECT_EQ(b, 7);
  // Back to plain colours: the table goes back to the port.
  gpu_set_screen_dump_mode(0);
  gpu_display_pixel_rgb(&gpu_vram, &d, 5, 3, &r, &g, &b);
  EXPECT_EQ(g_freed.size(), 1u);
  EXPECT_EQ(r, (0x7ABC & 0x1F) << 3);
  EXPECT_EQ(g, ((0x7ABC >> 5) & 0x1F) << 3);
  EXPECT_EQ(b, ((0x7ABC >> 10) & 0x1F) << 3);
}

TEST_F(upper_ports, finished_upload_reaches_the_mod_port) {
  gpu_mod_port m{};
  m.upload_patches_apply = note_rect;
  gpu_set_mod_port(&m);
  gp0({0xA0000000u, (6u << 16) | 4u, (2u << 16) | 2u, 0x11112222u, 0x33334444u});
  ASSERT_EQ(g_rects.size(), 1u);
  EXPECT_EQ(g_rects[0].x, 4);
  EXPECT_EQ(g_rects[0].y, 6);
  EXPECT_EQ(g_rects[0].w, 2);
  EXPECT_EQ(g_rects[0].h, 2);
}

TEST_F(upper_ports, precise_vertex_switch_asks_the_geometry_port_for_tracking) {
  struct table_case {
    int correction_table;  // the geometry correction table is on
    u32 precise_vertices;  // the GPU's own switch
    int tracking;          // what the port is asked for
  };
  const table_case cases[] = {{0, 1, 1}, {0, 0, 0}, {1, 0, 1}, {1, 1, 1}};
  gpu_set_native_wide_geometry(0);
  for (const table_case& c : cases) {
    gpu_geometry_port p{};
    p.pgxp_set_tracking = note_tracking;
    p.geom_correction_enabled = c.correction_table ? yes : nullptr;
    gpu_set_geometry_port(&p);
    g_values.clear();
    gpu_set_geometry_correction(c.precise_vertices);
    EXPECT_EQ(g_values, std::vector<int>{c.tracking})
        << "table " << c.correction_table << ", switch " << c.precise_vertices;
  }
  gpu_set_geometry_correction(0);
}
