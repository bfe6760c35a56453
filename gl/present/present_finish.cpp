#include "gl/present/present_finish.h"

#include "diag/recorders.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_image_capture.h"
#include "gl/present/present_overlays.h"
#include "gl/present/present_shots.h"
#include "gl/present/present_state.h"

present_xr_handoff present_xr;

static void (*s_overlay_drawer)() = nullptr;

void present_finish(bool generated) {
  const present_backend* b = present_backend_current();
  // XR hand-off: the XR bridge never accepts a frame, so the
  // flag is only cleared.
  present_xr.pending = false;
  // Host overlays, after the capture so shots hold them and captures not.
  if (s_overlay_drawer != nullptr) s_overlay_drawer();
  // Present shots of what is shown.
  present_shots_schedule_poll(present_host_frame());
  present_shots_capture(generated);
  // The present image ring, while a debug client has it recording.
  present_image_capture(present_host_frame());
  // Swap.
  if (b != nullptr && b->swap != nullptr) b->swap();
}
