// What the CD-ROM drive asks of the console devices above it: its interrupt
// line, whether a CD-ROM DMA transfer waits, the SPU's CD-audio input and its
// audio event ring, and the VBlank's progress.
// The devices fill the port (devices_install, devices/devices.h) and app/ installs it at
// start-up. Until then the defaults stand: no interrupt is raised, no
// transfer waits and CD audio goes nowhere.
#pragma once

#include "core/types.h"

struct spu_frame;  // one stereo sample pair (core/stereo_frame.h)

// The drive's line in the interrupt controller (its event records name it).
constexpr u32 CDROM_IRQ_LINE = 2;

struct cdrom_devices_port {
  // Raises the drive's interrupt line; `flags` are the interrupt flags that
  // raised it (for the interrupt controller's trace).
  void (*raise_irq)(u32 flags);
  // True while a CD-ROM DMA transfer waits for sector data.
  bool (*dma_pending)();
  // Appends decoded CD audio (XA or CD-DA) to the SPU's CD input.
  void (*audio_push)(const spu_frame* frames, i32 n);
  // Empties the SPU's CD input.
  void (*audio_clear)();
  // Notes a run of silent XA frames in the audio event ring (`detail`: run
  // length, first frame and the caller's bits).
  void (*note_xa_silence)(u32 lba, u32 detail);
  // Guest cycles toward the next VBlank (the drive's read-timing log).
  u32 (*vblank_progress)();
};

// Installs the calls; null restores the defaults. The port keeps the pointer.
void cdrom_set_devices_port(const cdrom_devices_port* port);

// The installed calls (never null).
const cdrom_devices_port& cdrom_devices();
