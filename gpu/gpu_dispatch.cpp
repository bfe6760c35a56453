// GP0 dispatch: per-opcode and per-class counters, then the executor.
#include "gpu/gpu.h"
#include "gpu/gpu_dispatch.h"
#include "gpu/gpu_internal.h"

gpu_class_counters gpu_command_classes;

void gpu_count_draw_command() { gpu_command_classes.draw++; }

void gpu_dispatch_reset_stats() {}

void gpu_gp0_dispatch() {
  const u8 op = (u8)(gpu.gp0_cmd_buf[0] >> 24);
  gpu_opcode_counts[op]++;
  if (op <= 0x01)
    gpu_command_classes.nop++;
  else if (op == 0x02)
    gpu_command_classes.fill++;
  else if (op < 0x20 || (op >= 0x80 && op < 0xE0))
    gpu_command_classes.other++;
  else if (op >= 0x20 && op < 0x80)
    gpu_command_classes.draw++;
  else if (op >= 0xE1 && op <= 0xE6)
    gpu_command_classes.env++;
  gpu_gp0_execute(op);
}

u32 gpu_opcode_count(u32 opcode) { return gpu_opcode_counts[opcode & 0xFF]; }

void gpu_state_counters(u64* nop, u64* fill, u64* draw, u64* env, u64* other) {
  if (nop) *nop = gpu_command_classes.nop;
  if (fill) *fill = gpu_command_classes.fill;
  if (draw) *draw = gpu_command_classes.draw;
  if (env) *env = gpu_command_classes.env;
  if (other) *other = gpu_command_classes.other;
}

void gpu_state_draw_area(gpu_draw_area_record* out) {
  *out = {gpu.draw_area_left, gpu.draw_area_top, gpu.draw_area_right, gpu.draw_area_bottom,
          gpu.draw_offset_x, gpu.draw_offset_y};
}
