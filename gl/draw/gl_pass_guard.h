// The render-pass write guard of the OpenGL renderer: while a render pass
// re-runs guest drawing in a sandbox, a fill, copy, poke or upload outside
// the pass's area either has its rectangle backed up first (the pass puts it
// back when it ends) or is refused, so the re-run cannot change VRAM outside
// its area for good. A backup holds the scaled colour and mask stencil (at
// hr_scale) and the raw 1x words of its rectangle. Context thread only.
#pragma once

#include "core/types.h"
#include "gl/gl_resources.h"

// One rectangle's GL backup.
struct gl_pass_backup {
  gl_surface scaled;  // RGBA8 + depth-stencil, w x hr_scale by h x hr_scale
  u32 raw_texture;    // R16UI, w x h
  u32 raw_fbo;
  i32 raw_w, raw_h;   // allocated size of the raw texture
};
struct gl_pass_guard_state {
  gl_pass_backup backups[64];  // by saved-rectangle index
  u64 saved;                   // rectangles backed up
  u64 refused;                 // writes refused (only the first 8 are printed)
};
extern gl_pass_guard_state gl_pass_guard;

// 0: the write may go ahead (no pass, inside its area, already saved, or
// saved now); 1: refused, the caller drops it. `name` names the operation
// in the refusal line; the rectangle is clipped to VRAM first.
int gl_pass_refuse_check(const char* name, i32 x, i32 y, i32 w, i32 h);
// Makes sure of the backup's targets at the rectangle's size and copies the
// rectangle's scaled colour and stencil and its raw words into them; false
// when a target cannot be made.
bool gl_pass_backup_take(gl_pass_backup* b, i32 x, i32 y, i32 w, i32 h);
// Copies a backup back: the scaled colour and stencil (only the stencil
// when stencil_only) and the raw words.
void gl_pass_backup_put(const gl_pass_backup* b, i32 x, i32 y, i32 w, i32 h, bool stencil_only);
// Puts every saved rectangle back, newest first (surfaces, then the 1x
// pixels of the VRAM image), and empties the list.
void gl_pass_journal_restore();
// Deletes every backup's GL objects (the counters stay).
void gl_pass_backups_release();
