// The recorders the guest memory bus feeds, gathered for the bus's store
// and read paths: the frame-read log, the watched-word latches of the
// parity trace and the card data-write trace. Each path tests the
// recorder's flag before calling its note, so an idle recorder costs one
// test.
#pragma once

#include "core/types.h"
#include "diag/capture.h"
#include "diag/card_trace.h"
#include "diag/host_frame.h"
#include "diag/parity_trace.h"

