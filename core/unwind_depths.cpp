#include "core/device_calls.h"
#include "core/unwind_depths.h"

#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/device_deadlines.h"
#include "core/interp.h"
#include "core/irq_service.h"
#include "core/mod_hook_port.h"
#include "core/native_gates.h"

void unwind_depths_save(unwind_depths* out) {
  if (out == nullptr) return;
  out->host_call = host_call_depth;
  out->nesting = exec_nesting_depth;
  out->device_access = device_deadlines_access_depth;
  out->dma = dma_access_depth;
  out->host_write = bus_host_write_depth;
  out->bios_dispatch = bios_dispatch_depth;
  out->reentry = exec_dispatch_reentry;
  out->scheduler_busy = clock_scheduler_busy;
  out->native_call = ovl_native_call_depth;
  core_mods().context_save(&out->mod_hook);
}

void unwind_depths_restore(const unwind_depths* in) {
  if (in == nullptr) return;
  host_call_depth = in->host_call;
  exec_nesting_depth = in->nesting;
  device_deadlines_access_depth = in->device_access;
  dma_access_depth = in->dma;
  bus_host_write_depth = in->host_write;
  bios_dispatch_depth = in->bios_dispatch;
  exec_dispatch_reentry = in->reentry;
  clock_scheduler_busy = in->scheduler_busy;
  ovl_native_call_depth = in->native_call;
  core_mods().context_restore(&in->mod_hook);
}
