// Feeding the present image ring: at the end of a present, while the ring
// records (see diag/present_image_ring.h), the shown image is read back
// through the presenter and pushed as a 120-row thumbnail with the host
// frame. Runs on the thread that presents; idle, it costs one load.
#pragma once

#include "core/types.h"

// The present-finish step: pushes the shown image when the ring records.
// Returns 1 when an image was pushed.
i32 present_image_capture(u64 host_frame);

// Nanoseconds spent reading images back for the ring so far (a running
// total, like the shots' time: work of the diagnostics, not of the frame).
u64 present_image_capture_busy_ns();
