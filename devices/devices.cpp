// The devices' entries in the clock's and the bus's tables.
//
// The clock asks each query for its stepping and its deadline alike (with
// every line in the mask); DMA answers with its progress query, which names
// every cycle at which a transfer moves, so the steps land on its events.
#include "devices/devices.h"

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "cdrom/cdrom_events.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"

static void raise_cdrom_irq(u32 flags) { irq_raise(IRQ_CDROM, flags); }
static_assert(IRQ_CDROM == CDROM_IRQ_LINE);
static void note_xa_silence(u32 lba, u32 detail) { audio_event_note(AUDIO_EV_XA_ZERO, lba, detail); }

static const cdrom_devices_port k_cdrom_port = {raise_cdrom_irq, dma_cdrom_pending, spu_cd_audio_push,
                                                spu_cd_audio_clear, note_xa_silence, vblank_accum_get};

const cdrom_devices_port* devices_cdrom_port() { return &k_cdrom_port; }

static u32 dma_query(u32) { return dma_cycles_to_next_progress(); }
static u32 vblank_query(u32) { return vblank_cycles_left(); }
static void spu_step(u32) { spu_sample_event(); }
static u32 spu_query(u32) { return spu_sample_cycles_to_next(); }

void devices_install() {
  sched_set_device(SCHED_DEV_SIO, {sio_card_timer_advance, sio_cycles_to_next_event, sio_quiet_until_now});
  sched_set_device(SCHED_DEV_CDROM, {cdrom_event, cdrom_cycles_to_next_event});
  sched_set_device(SCHED_DEV_DMA, {dma_advance, dma_query});
  sched_set_device(SCHED_DEV_TIMERS, {timers_advance, timers_cycles_to_next_irq});
  sched_set_device(SCHED_DEV_VBLANK, {vblank_accum_add, vblank_query});
  sched_set_device(SCHED_DEV_SPU, {spu_step, spu_query});
  sched_set_vblank_pace(vblank_pace);
  bus_io_devices.dma_read_reg = dma_read_reg;
  bus_io_devices.dma_read_quiet = dma_read_is_quiet;
  bus_io_devices.dma_write_reg = dma_write_reg;
  bus_io_devices.dma_write_reg32 = dma_write_reg32;
  bus_io_devices.timer_read_reg = timer_read_reg;
  bus_io_devices.timer_write_reg = timer_write_reg;
  bus_io_devices.cdrom_read_reg = cdrom_read_reg;
  bus_io_devices.cdrom_read_quiet = cdrom_read_is_quiet;
  bus_io_devices.cdrom_write_reg = cdrom_write_reg;
  bus_io_devices.mdec_read_reg = mdec_read_reg;
  bus_io_devices.mdec_write_reg = mdec_write_reg;
  spu_install_io();
  sio_install_io();
}

void devices_reset() {
  sio_reset();
  pad_reset_slots();
  timers_reset();
  dma_reset();
  mdec_init();
  spu_reset();
}
