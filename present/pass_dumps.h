// Arming of the render-pass picture dumps (generation slot textures and
// stereo pairs as PNG files). The folder a debug command names is taken
// only as a relative name inside the diagnostics folder of the debug output
// folder (platform/output_folder.h, where the files are written without
// following links): no absolute path, no ".." component, no backslash or
// drive letter, at most 400 characters once joined. Emulation thread only.
#pragma once

#include "core/types.h"

// The folder every dump lands in ("diagnostics", inside the output folder).
const char* pass_dump_root();
// 1 when `name` may name a dump folder or file inside the diagnostics folder.
int pass_dump_name_ok(const char* name);

// Generation-slot dumps: with an accepted folder and count > 0 stores
// "<root>/<folder>" and the count, else the count becomes 0; returns it.
int pass_dump_arm(const char* folder, int count);
// Stereo pair dumps: the same rule, at most 100 dumps; clears the capture
// records. The number of dumps armed.
int stereo_dump_arm(const char* folder, int count);

struct pass_dump_arming {
  char folder[401];  // joined folder, empty when none
  u32 left;          // dumps left
  u64 serial;        // arming attempts so far (records of an older one are dropped)
};
void pass_dump_state(pass_dump_arming* generation, pass_dump_arming* stereo);
// Counts one dump done (when any are left).
void pass_dump_taken(int stereo);
