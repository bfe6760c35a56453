// Texture dump files: one RGBA picture written as a PNG under a temporary
// name beside its target and then published under the target's name without
// ever replacing a file there, so a reader of the dumps folder never sees
// half a picture and a dump, once made, is never rewritten. A target that
// already exists (another writer won) counts as success.
#pragma once

#include <string>

#include "core/types.h"

// Writes rgba (height rows of width x 4 bytes) to target. 1 when the target
// exists afterwards (written now or already there; an existing target is not
// touched and no temporary file is made); 0 with *error set to one of
// "cannot create texture dump directory: <system text>",
// "cannot create temporary texture dump PNG", "cannot write texture dump PNG"
// or "cannot publish texture dump PNG". No temporary file stays behind.
// With a `pack_root`, the target's folder must resolve inside that pack
// (hdtex/hd_containment.h): a dumps folder that is a link out of the pack
// gets "texture dump folder leads outside the texture pack: <folder>" and
// nothing is written.
int hd_dump_file_write(const std::string& target, const u8* rgba, i32 width, i32 height,
                       std::string* error, const std::string& pack_root = std::string());

// Moves temp to target unless target exists: 1 published, 0 target already
// there, -1 failure (errno kept). temp is gone afterwards in every case but a
// failure. allow_rename 0 skips renameat2 and uses the link-and-unlink form
// that file systems without RENAME_NOREPLACE need.
int hd_dump_file_publish(const char* temp, const char* target, int allow_rename);

// The temporary name for target: target + ".partial-" + a process-wide
// counter (seeded from the steady clock) after its increment.
std::string hd_dump_temp_name(const std::string& target);
