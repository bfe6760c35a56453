#include "gl/present/present_overlays.h"

#include "diag/recorders.h"
#include "gl/gl_diag_rings.h"
#include "gl/present/present_path.h"

thread_local present_overlay_state present_overlays = {};

namespace {
thread_local bool s_has_record_frame = false;
thread_local u64 s_record_frame = 0;
}  // namespace

u64 present_host_frame() {
  if (present_overlays.from_record != 0) return present_overlays.frame;
  return s_has_record_frame ? s_record_frame : host_frame_count;
}

void present_note_record_frame(u64 frame) {
  s_has_record_frame = true;
  s_record_frame = frame;
}

present_oversize_call present_oversize_last = {};

int present_oversize_from_record(i32 kind, const i32* a) {
  present_oversize_call c{kind, {a[0], a[1], a[2], a[3], 0, 0}, present_overlays};
  if (kind == 31) {
    c.args[4] = a[4];
    c.args[5] = a[5];
  }
  present_oversize_last = c;
  const int r = kind == 31 ? gl_present_oversize(a[0], a[1], a[2], a[3], a[4] != 0, a[5] != 0)
                           : gl_present_oversize_wide(a[0], a[1], a[2], a[3] != 0);
  // The event of a present the emulation thread queued and this thread
  // drew, stamped with the record's own frame (a record of the wide path
  // carries no source width).
  if (r != 0) {
    const u32 frame = static_cast<u32>(present_host_frame());
    if (kind == 31)
      present_gl_note(frame, GL_PRES_VRAM, a[2], a[3], a[0], a[1]);
    else
      present_gl_note(frame, GL_PRES_WIDE, 0, a[2], a[0], a[1]);
  }
  return r;
}
