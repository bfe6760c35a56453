// Stand-in for the precision shadows and the geometry-correction table,
// replaced by the geometry subsystem's precision modules: no shadow and no
// table exist, so every notice is dropped and every query answers off.
#include "geometry/geometry_services.h"

i32 pgxp_overlay_suspended = 0;

void pgxp_invalidate_word(u32) {}
void pgxp_gte_data_write(u32, u32) {}
void pgxp_gte_command_begin(u32) {}
void pgxp_push_sxy(i32, i32, u32, u32) {}
void pgxp_perspective_record(float, float, float, float) {}
int pgxp_preserve_projection_on() { return 0; }
int pgxp_perspective_texturing_on() { return 0; }
void pgxp_mvmva(const pgxp_mvmva_report*) {}
void pgxp_capture_sxy_store(u32, u32) {}
void pgxp_invalidate_all() {}

int geom_correction_accepts_positions() { return 0; }
void geom_correction_record(i32, i32, i64, i64) {}
void geom_correction_invalidate() {}
