/*
 * Defines the host frame counter, zero at start, and its increment.
 */
#include "diag/host_frame.h"

u64 host_frame_count = 0;

void diag_frame_begin() { ++host_frame_count; }
