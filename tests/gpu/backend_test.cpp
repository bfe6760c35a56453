// Backend table, selection, the dispatch layer and its reports.
#include <cstring>

#include "gl/gl_services.h"
#include "gpu_fixture.h"

using backend = gpu_test;

TEST_F(backend, software_table_fills_every_slot_but_the_optional_four) {
  // The name pointer is the table's first member, so stepping one pointer past it lets the
  // function pointers be read as a plain array. This holds only while every later member is a
  // single pointer-sized slot.
  const void* const* slots = reinterpret_cast<const void* const*>(&soft_backend_ops) + 1;
  EXPECT_STREQ(soft_backend_ops.name, "software");
  for (int i = 0; i < RENDERER_SLOT_COUNT; i++) {
    const bool empty = i == 11 || i == 40 || i == 41 || i == 42;
    // Comparing both ways means a filled optional slot fails the test just as an empty required
    // one does.
    EXPECT_EQ(slots[i] == nullptr, empty) << "slot " << i;
  }
}

TEST_F(backend, selection_falls_back_to_software) {
  // Only kind 2 is announced; the out-of-range 7 ends on software as silently as the plain request
  // 0.
  struct row { i32 kind; const char* text; } rows[] = {
      {2, "tarnwick: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n"},
      {7, ""},
      {0, ""}};
  for (const row& r : rows) {
    testing::internal::CaptureStdout();
    renderer_select(r.kind);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.text) << r.kind;
    EXPECT_EQ(gpu_backend_ops, &soft_backend_ops);
    EXPECT_EQ(renderer_kind(), RENDERER_SOFTWARE);
  }
}

TEST_F(backend, opengl_selects_the_opengl_table) {
  testing::internal::CaptureStdout();
  renderer_select(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tarnwick: renderer = opengl (opengl)\n");
  EXPECT_EQ(gpu_backend_ops, gl_ops_table());
  EXPECT_STREQ(gpu_backend_ops->name, "opengl");
  EXPECT_EQ(renderer_kind(), RENDERER_OPENGL);
  // Going back to 0 has to replace the OpenGL table in the global pointer, not just leave a
  // default in place.
  renderer_select(0);
  EXPECT_EQ(gpu_backend_ops, &soft_backend_ops);
}

TEST_F(backend, vulkan_entry_points_are_inert) {
  EXPECT_EQ(vk_backend_ops(), nullptr);
  EXPECT_EQ(vk_presenter_init(), 0);
  EXPECT_EQ(vk_present(), 0);
  char buf[4] = "xyz";
  // "[]" needs three bytes with its terminator: size 2 returns 0 and leaves the buffer as it was,
  // size 3 returns the length 2.
  EXPECT_EQ(format_empty_list(buf, 2), 0);
  EXPECT_STREQ(buf, "xyz");
  EXPECT_EQ(format_empty_list(buf, 3), 2);
  EXPECT_STREQ(buf, "[]");
}

TEST_F(backend, optional_slots_and_remembered_values) {
  renderer_set_dither(1);
  renderer_set_vertex_depth(1, 1, 2, 3);
  EXPECT_EQ(renderer_has_wide_display(), 1);
  // One w of 0 is enough to turn down all three, so the active flag stays 0.
  renderer_set_vertex_w(1, 1.0f, 0.0f, 2.0f);
  EXPECT_EQ(renderer_vertex_w_active, 0);
  renderer_set_vertex_w(1, 1.0f, 0.5f, 2.0f);
  EXPECT_EQ(renderer_vertex_w_active, 1);
  // The w values serve a single triangle: drawing it clears the flag.
  renderer_draw_flat_triangle(0, 0, 1, 0, 0, 1, 0);
  EXPECT_EQ(renderer_vertex_w_active, 0);
  renderer_set_draw_offset(3, 4);
  renderer_set_texture_window(0x12345);
  renderer_set_blend_mode(1, 2);
  EXPECT_EQ(renderer_memory.draw_offset_x, 3);
  EXPECT_EQ(renderer_memory.draw_offset_y, 4);
  EXPECT_EQ(renderer_memory.texture_window, 0x12345);
  EXPECT_EQ(renderer_memory.semi_transparent, 1);
  renderer_init(&gpu_vram);
  EXPECT_EQ(renderer_memory.draw_offset_x, 0);
}

TEST_F(backend, drawn_rectangle_is_reported_once_offset) {
  hd_tap_tracking = 1;
  gp0({0xE5000000u | (240u << 11)});  // offset (0, 240)
  // Emptied after the offset command so that the count below covers the triangle alone.
  hd_tap_log_count = 0;
  // The executor has added the offset: the vertices arrive at y 250..270.
  renderer_draw_flat_triangle(10, 250, 20, 250, 10, 270, 0x1F);
  ASSERT_EQ(hd_tap_log_count, 1);
  EXPECT_EQ(hd_tap_log[0].kind, 0);
  EXPECT_EQ(hd_tap_log[0].args[0], 10);
  EXPECT_EQ(hd_tap_log[0].args[1], 250);
  // Sizes count both end pixels: x 10..20 is 11 wide and y 250..270 is 21 high. Adding the offset
  // a second time would have put y at 490.
  EXPECT_EQ(hd_tap_log[0].args[2], 11);
  EXPECT_EQ(hd_tap_log[0].args[3], 21);
}

TEST_F(backend, drawn_rectangle_is_clipped_to_the_area) {
  hd_tap_tracking = 1;
  // The area's corners are inclusive, (100,100) to (199,199), with x in the low ten bits and y
  // from bit 10.
  gp0({0xE3000000u | (100u << 10) | 100u, 0xE4000000u | (199u << 10) | 199u});
  hd_tap_log_count = 0;
  // Covers x 50..149 and y 150..249; the area leaves 100..149 and 150..199, hence 50 x 50 at
  // (100,150).
  renderer_draw_flat_rect(50, 150, 100, 100, 1);
  renderer_draw_flat_rect(0, 0, 10, 10, 1);  // clipped away: no report
  ASSERT_EQ(hd_tap_log_count, 1);
  EXPECT_EQ(hd_tap_log[0].args[0], 100);
  EXPECT_EQ(hd_tap_log[0].args[1], 150);
  EXPECT_EQ(hd_tap_log[0].args[2], 50);
  EXPECT_EQ(hd_tap_log[0].args[3], 50);
}

TEST_F(backend, transfer_reports_and_copy_bracket) {
  renderer_copy_rect(0, 0, 10, 10, 4, 4);
  EXPECT_EQ(hd_tap_log_count, 0);  // no tracking: only the slot call
  hd_tap_tracking = 1;
  renderer_copy_rect(1, 2, 10, 11, 4, 5);
  renderer_fill_rect(0, 0, 16, 1, 0);
  renderer_poke(5, 6, 1);
  // An upload of 2 x 1 pixels at (0,0), whose single data word holds both.
  gp0({0xA0000000u, 0, (1u << 16) | 2u, 0});
  // The copy gives two entries, kind 3 with its first four arguments and then an all-zero kind 4.
  // Fill and poke share kind 0, the poke as a 1 x 1 rectangle, and the upload reports the same
  // rectangle under kind 2 and then kind 1.
  struct row { int kind; i32 a, b, c, d; } want[] = {
      {3, 1, 2, 10, 11}, {4, 0, 0, 0, 0}, {0, 0, 0, 16, 1}, {0, 5, 6, 1, 1},
      {2, 0, 0, 2, 1}, {1, 0, 0, 2, 1}};
  ASSERT_EQ(hd_tap_log_count, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(hd_tap_log[i].kind, want[i].kind) << i;
    EXPECT_EQ(hd_tap_log[i].args[0], want[i].a) << i;
    EXPECT_EQ(hd_tap_log[i].args[1], want[i].b) << i;
    EXPECT_EQ(hd_tap_log[i].args[2], want[i].c) << i;
    EXPECT_EQ(hd_tap_log[i].args[3], want[i].d) << i;
  }
}

TEST_F(backend, texture_use_boxes) {
  hd_tap_dumping = 1;
  // u varies along x only: left to right notes 0..62, mirrored 1..63.
  renderer_draw_textured_triangle(0, 0, 0, 0, 63, 0, 63, 0, 0, 10, 0, 0, 0, 0, 0);
  // Here u is 63 - x. The right edge's column x = 63 is not drawn, so u stops at 1, just as it
  // stops at 62 above.
  renderer_draw_textured_triangle(63, 0, 0, 0, 0, 0, 63, 0, 63, 10, 0, 0, 0, 0, 0);
  ASSERT_EQ(hd_tap_log_count, 2);
  EXPECT_EQ(hd_tap_log[0].args[0], 0);
  EXPECT_EQ(hd_tap_log[0].args[2], 62);
  EXPECT_EQ(hd_tap_log[1].args[0], 1);
  EXPECT_EQ(hd_tap_log[1].args[2], 63);
  i32 box[4];
  // The end coordinates are exclusive, so v 0..16 gives 0..15. In u, 250..265 wraps past 255 to 9,
  // which one low-to-high range can only cover as 0..255.
  renderer_rect_uv_box(250, 0, 266, 16, box);  // crosses 255: whole range
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[2], 255);
  EXPECT_EQ(box[3], 15);
}
