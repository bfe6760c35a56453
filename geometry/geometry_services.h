// Services of the geometry precision layer and the geometry-correction
// table that the guest memory bus and the GTE call.
//
// Stand-in header: the precision subsystem replaces it.
#pragma once

#include "core/types.h"

// Drops the precision shadow of the RAM or scratchpad word that holds the
// given physical address (a device or host write replaced its value).
void pgxp_invalidate_word(u32 physical);

// Nonzero while a native overlay library runs with precision tracking
// suspended; the GTE then makes none of the calls below.
extern i32 pgxp_overlay_suspended;
// A transfer wrote SXY0, SXY1, SXY2 (reg 12-14) or pushed SXYP (15).
void pgxp_gte_data_write(u32 reg, u32 value);
// A GTE command ran (its number).
void pgxp_gte_command_begin(u32 number);
// The precise screen position (16.16, clamped) of the vertex pushed as sxy.
void pgxp_push_sxy(i32 x, i32 y, u32 sz3, u32 sxy);
// The perspective-texturing record of the SXY2 just pushed.
void pgxp_perspective_record(float xw, float yw, float w, float half_h);
// Precision tracking with the preserve-projection option; perspective
// texturing. Both off while no precision layer runs.
int pgxp_preserve_projection_on();
int pgxp_perspective_texturing_on();

// What MVMVA hands the precision layer.
struct pgxp_mvmva_report {
  u32 matrix, vector, translation;  // the selectors
  u32 shift;                        // 0 or 12
  i32 m[9];                         // the matrix elements
  i32 v[3];                         // the vector
  i64 t[3];                         // the translation times 0x1000
  i32 mac[3];                       // MAC1-MAC3
  i32 ir[3];                        // IR1-IR3
  u32 flag;                         // FLAG
};
void pgxp_mvmva(const pgxp_mvmva_report* report);
// After SWC2 of SXY0-SXYP: the register's shadow goes to the stored word.
void pgxp_capture_sxy_store(u32 address, u32 reg);
// Every shadow invalid (a generation bump); after a state load.
void pgxp_invalidate_all();

// The geometry-correction table: 1 while a vertex may be recorded (table
// on, position fallback on, no nested suspension); the record; and the
// invalidation after a state load.
int geom_correction_accepts_positions();
void geom_correction_record(i32 sx, i32 sy, i64 px, i64 py);
void geom_correction_invalidate();
