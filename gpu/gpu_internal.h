// Hand-offs between the GPU's own files (not for other subsystems).
#pragma once

#include "core/types.h"

// An unknown command the console ignores: counted, the first of each
// command logged with its text, nothing else done.
void gpu_note_unknown_gp0(u32 opcode, u32 word);
void gpu_note_unknown_gp1(u32 command, u32 word);
// Counts one drawing command (polylines are counted by the port).
void gpu_count_draw_command();
// The reset's share of the dispatcher's statistics and of the tag tables.
void gpu_dispatch_reset_stats();
void gpu_tags_reset();
// The reset's share of the VBlank handler (half-screen ages to 255).
void gpu_vblank_reset_marks();

// The calls of the widescreen engine and the precision tracker
// (gpu/gpu_geometry_port.h): the installed port, or its defaults.
struct gpu_geometry_port;
extern gpu_geometry_port gpu_geometry;
