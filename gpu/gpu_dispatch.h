// GP0 dispatch statistics and their debug accessors.
#pragma once

#include "core/types.h"

struct gpu_class_counters {
  u64 nop;    // 00-01
  u64 fill;   // 02
  u64 draw;   // 20-7F, polylines included
  u64 env;    // E1-E6
  u64 other;  // 03-1F, 80-DF
};
extern gpu_class_counters gpu_command_classes;

u32 gpu_opcode_count(u32 opcode);
void gpu_state_counters(u64* nop, u64* fill, u64* draw, u64* env, u64* other);
struct gpu_draw_area_record {
  i32 left, top, right, bottom, offset_x, offset_y;
};
void gpu_state_draw_area(gpu_draw_area_record* out);
