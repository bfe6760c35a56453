// The interrupt controller, the VBlank pacing counters with the video
// timing, the cycles to each device's next event and the root counters, as
// the guest would find them: why it takes or misses an interrupt. They read
// and change nothing.
#include "cdrom/cdrom_events.h"
#include "core/bus_io.h"
#include "core/cpu_state.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "debug/dbg_device_handlers.h"
#include "debug/dbg_reply.h"
#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "diag/capture.h"
#include "gpu/gpu.h"
#include "gpu/gpu_vblank.h"

void dbg_cmd_irq_state(i32 id, const char*) {
  // Both registers are read once into locals, so that pending is worked out from the same values
  // the reply prints.
  const u32 stat = irq_status, mask = irq_mask;
  // Register 12 of coprocessor 0 is the status register. Without a CPU context it is reported as
  // 0, so IEc, IM2 and BEV then read 0 as well.
  const u32 sr = cpu_context_ptr != nullptr ? cpu_context_ptr->cop0[12] : 0;
  // The guest can take a hardware interrupt when pending is non-zero and both IEc (bit 0) and IM2
  // (bit 10) are set. An sr of 0x00000401 gives IEc 1, IM2 1 and BEV 0; BEV, bit 22, selects the
  // boot exception vectors.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
      "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
      id, stat, mask, stat & mask, sr, static_cast<int>(sr & 1u), static_cast<int>((sr >> 10) & 1u),
      static_cast<int>((sr >> 22) & 1u), dma_dpcr_read(), dma_dicr_read());
}

void dbg_cmd_cycles_to_next_event(i32 id, const char*) {
  const u32 stat = irq_status, mask = irq_mask;
  // The four device estimates get the same mask the reply prints, so they can be judged against
  // it.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
      "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
      id, stat, mask, sched_cycles_to_next_event(), timers_cycles_to_next_irq(mask), cdrom_cycles_to_next_event(mask),
      dma_cycles_to_next_irq(mask), sio_cycles_to_next_event(mask));
}

void dbg_cmd_timers_state(i32 id, const char*) {
  // The arrays are left unset, so timers_state_get has to fill the three channels of each before
  // they are printed. It takes mode ahead of target.
  u16 counter[3], target[3];
  u32 mode[3], line[3], frac[3];
  timers_state_get(counter, mode, target, line, frac);
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"timers\":[{\"ch\":0,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,"
      "\"irq_line\":%d,\"frac\":%u},{\"ch\":1,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,"
      "\"frac\":%u},{\"ch\":2,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}]}",
      id, counter[0], mode[0], target[0], static_cast<int>(line[0]), frac[0], counter[1], mode[1], target[1],
      static_cast<int>(line[1]), frac[1], counter[2], mode[2], target[2], static_cast<int>(line[2]), frac[2]);
}

void dbg_cmd_vblank_rate(i32 id, const char*) {
  // The three doff values come from one copy of the record instead of separate reads of the
  // global.
  const gpu_prev_offset_stats_record d = gpu_prev_offset_stats;
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,\"doff_min\":%d,"
      "\"doff_max\":%d,\"doff_cnt\":%u,\"video_standard\":\"%s\",\"vblank_cycles\":%u,\"hblank_cycles\":%u,"
      "\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
      id, static_cast<unsigned long long>(vblank_paced_raises), static_cast<unsigned long long>(vblank_delivered),
      static_cast<unsigned long long>(gpu_pollhack_raises), d.min_y, d.max_y, d.count, cpu_is_pal() ? "PAL" : "NTSC",
      video_timing.vblank_cycles, video_timing.hblank_cycles, video_timing.lines_per_frame,
      cpu_video_standard_changes());
}
