// Stand-in for the host frame, replaced by the frame loop: nothing is
// presented, paced or polled; the frame is only counted so that frame
// stamps advance.
#include "frontend/frame_loop.h"

#include "diag/recorders.h"

void frame_loop_host_frame() { host_frame_count++; }
