// Delivery of one interrupt to the guest's exception handler, under the
// delivery frame that the exception return, abort and thread-switch unwinds
// of irq_service.h land in. The interrupt service decides when to deliver;
// this module runs the delivery and its exit.
//
// Main thread only.
#pragma once

#include "core/types.h"

struct cpu_state;

// Delivers the interrupt taken at resume pc take_pc with the lines pending
// (I_STAT & I_MASK), runs the handler and its exit: the interrupted
// registers restored by the same-thread rule, SR popped, a thread switch the
// handler made handed to the scheduler (which does not return) or deferred.
void irq_deliver(cpu_state* ctx, u32 take_pc, u32 lines);

// Forgets the delivery's switches read from the environment, so that the
// next delivery reads them again.
void irq_deliver_forget_switches();
