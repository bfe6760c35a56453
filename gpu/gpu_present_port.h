// What the GPU asks of presentation and the OpenGL renderer above it: the
// screen-preset colour table of the read-out, the texture-bank switch, the
// projected-oversize triangles of widened polygons and frame generation's
// per-triangle provenance.
//
// app/ fills the port at start-up (app/gpu_ports.h). Until then the
// read-out keeps the plain 5-to-8-bit colours, banks are not allowed, no
// polygon is drawn projected and frame generation is off.
#pragma once

#include "core/types.h"

struct projected_oversize_record;

struct gpu_present_port {
  // 1 and the preset's number for a preset name, else 0 (*preset unchanged).
  int (*screen_preset_by_name)(const char* name, i32* preset);
  // The colour table of the preset (32,768 entries of red, green, blue
  // bytes indexed by the 15-bit colour), or null when the preset keeps the
  // plain colours or memory runs out. Freed with screen_table_free.
  u8* (*screen_table_build)(i32 preset);
  void (*screen_table_free)(u8* table);
  // OpenGL texture banks are usable.
  int (*texture_banks_allowed)();
  // A widened textured polygon may be drawn in homogeneous coordinates, and
  // the drawing of one of its triangles.
  int (*projected_oversize_enabled)();
  void (*projected_oversize)(const projected_oversize_record* rec, u16 texpage, u16 clut_x,
                             u16 clut_y, i32 raw, i32 semi, i32 perspective);
  // Frame generation is on, and the provenance of the triangle about to be
  // drawn: source identities, view-space positions, projection distances and
  // screen positions.
  int (*framegen_enabled)();
  void (*framegen_capture)(const u32 ids[3], const i32 positions[9], const i32 h[3], const i32 xs[3],
                           const i32 ys[3]);
};

// Installs the calls; null restores the defaults. The port keeps a copy.
void gpu_set_present_port(const gpu_present_port* port);
// The installed calls (never null, every member set).
const gpu_present_port& gpu_present_calls();
