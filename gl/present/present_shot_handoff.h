// The screenshot hand-off between whoever asks for a screenshot (a debug
// command, a hotkey, a frame schedule) and the present that takes it: the
// folder shots go into, the one pending path, and the count and result of
// the shots taken. Any thread (locked).
#pragma once

#include <string>

#include "core/types.h"

// The folder screenshots are written into ("screenshots" at start).
void present_shot_set_folder(const std::string& folder);
// Why a request was not taken.
enum class present_shot_refusal {
  none,
  bad_name,  // not a bare file name (a folder, a separator, "..", a control character, over 255 bytes)
  headless,  // a headless run presents nothing
  vulkan,    // the Vulkan backend has no present readback
  too_long,  // the screenshots folder and the name exceed 511 bytes
};
// Asks for a screenshot named `name`: a bare file name (no folder, no
// separator, no ".."), kept under the screenshots folder. False for any
// other name, when headless, or with the Vulkan backend; `why` (when
// given) then says which.
bool present_shot_request(const char* name, present_shot_refusal* why = nullptr);
// The same for a debugging client: the shot goes into the debug output
// folder (platform/output_folder.h) under `name`, not the screenshots
// folder.
bool present_shot_request_in_output_folder(const char* name, present_shot_refusal* why = nullptr);
// The pending path (cut to size - 1), once per request.
bool present_shot_take(char* buffer, i32 size);
// The same, telling whether the path names a file in the debug output
// folder (a client's request) rather than a path under the screenshots
// folder.
bool present_shot_take_from(char* buffer, i32 size, bool* in_output_folder);
// True while a request waits to be taken.
bool present_shot_pending();
void present_shot_done(int ok);
u32 present_shot_count();
i32 present_shot_result();
// True for a name present_shot_request accepts.
bool present_shot_name_ok(const char* name);
