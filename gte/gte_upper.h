// The installed calls of the GTE's port to the widescreen engine and the GPU
// (gte/gte_upper_port.h), as one record the perspective transform and NCLIP
// read directly, so a call through the port costs one indirect call.
#pragma once

#include "gte/gte_upper_port.h"

// Never holds a null member (gte_set_upper_port fills them).
extern gte_upper_port gte_upper_calls;
