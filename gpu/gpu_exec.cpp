// GP0 command executor: one complete command in gp0_cmd_buf.
#include "gpu/gpu.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_internal.h"

// Routes the complete GP0 command in the buffer to its handler by opcode, testing the ranges in
// ascending order so that each test needs only its upper bound.
void gpu_gp0_execute(u8 op) {
  if (op == 0x1F) {
    gpu_note_unknown_gp0(op, gpu.gp0_cmd_buf[0]);
    return;
  }
  if (op < 0x20) {
    // The other opcodes below 20h, such as 00h and 01h, end here without any effect.
    if (op == 0x02) gpu_fill_rect_cmd();
    return;
  }
  if (op < 0x40) return gpu_exec_polygon(op);
  if (op < 0x60) return gpu_exec_line(op);
  if (op < 0x80) return gpu_exec_rect(op);
  if (op < 0xA0) return gpu_copy_cmd();
  if (op < 0xC0) return gpu_cpu_to_vram_cmd();
  if (op < 0xE0) return gpu_vram_to_cpu_cmd();
  switch (op) {
    case 0xE1: gpu_draw_mode_cmd(); break;
    case 0xE2: gpu_texture_window_cmd(); break;
    case 0xE3: gpu_draw_area_top_left_cmd(); break;
    case 0xE4: gpu_draw_area_bottom_right_cmd(); break;
    case 0xE5: gpu_draw_offset_cmd(); break;
    case 0xE6: gpu_mask_bits_cmd(); break;
    default: break;  // E0, E7-EF and FF are ignored
  }
}
