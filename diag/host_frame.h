// The host frame counter: how many host frames the frame loop has begun.
// Every layer reads it to stamp what it records; only the frame loop
// advances it (diag_frame_begin), and the start-up and the rollback
// self-check set it back.
#pragma once

#include "core/types.h"

extern u64 host_frame_count;

// Called by the frame loop as a host frame begins.
void diag_frame_begin();
